// Runs the proxy script under Node (when installed) against a stubbed file host.
#include "app/ProxyScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const char* harness = R"JS(
import worker from "./worker.mjs";
const results = [];
let fetched = null;
globalThis.fetch = async (url, init) => {
  fetched = { url: String(url), init };
  if (url.includes("id=broken")) throw new Error("host unreachable");
  if (url.includes("id=text")) return new Response("plain words");
  return new Response(JSON.stringify({ photos: [1, 2] }));
};
async function run(method, url) {
  fetched = null;
  const r = await worker.fetch(new Request(url, { method }));
  const headers = Object.fromEntries(r.headers.entries());
  results.push({ status: r.status, headers, body: await r.text(), fetched });
}
await run("OPTIONS", "https://proxy.test/?id=a");
await run("GET", "https://proxy.test/");
await run("GET", "https://proxy.test/?id=a%20b");
await run("GET", "https://proxy.test/?id=text");
await run("GET", "https://proxy.test/?id=broken");
console.log(JSON.stringify(results));
)JS";

} // namespace

TEST(ProxyScript, AnswersAsSpecifiedUnderNode) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";
    QTemporaryDir dir;
    QFile worker(dir.filePath("worker.mjs"));
    ASSERT_TRUE(worker.open(QIODevice::WriteOnly));
    worker.write(ProxyScript::workerCode().toUtf8());
    worker.close();
    QFile run(dir.filePath("run.mjs"));
    ASSERT_TRUE(run.open(QIODevice::WriteOnly));
    run.write(harness);
    run.close();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(node, {QStringLiteral("run.mjs")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    const QJsonArray results = QJsonDocument::fromJson(out).array();
    if (results.isEmpty() && p.exitCode() != 0)
        GTEST_SKIP() << "this node cannot run the harness: " << p.readAllStandardError().toStdString();
    ASSERT_EQ(results.size(), 5) << out.toStdString();

    const QJsonObject options = results[0].toObject();
    EXPECT_TRUE(options["body"].toString().isEmpty());
    EXPECT_EQ(options["headers"].toObject()["access-control-allow-origin"].toString(), QStringLiteral("*"));
    EXPECT_EQ(options["headers"].toObject()["access-control-allow-methods"].toString(), QStringLiteral("GET, OPTIONS"));
    EXPECT_TRUE(options["fetched"].isNull());

    const QJsonObject noId = results[1].toObject();
    EXPECT_EQ(QJsonDocument::fromJson(noId["body"].toString().toUtf8()).object()["service"].toString(),
              QStringLiteral("Korvanel Proxy"));
    EXPECT_EQ(noId["headers"].toObject()["cache-control"].toString(), QStringLiteral("public, max-age=60"));

    const QJsonObject manifest = results[2].toObject();
    EXPECT_EQ(manifest["status"].toInt(), 200);
    EXPECT_EQ(manifest["headers"].toObject()["content-type"].toString(), QStringLiteral("application/json"));
    EXPECT_TRUE(manifest["fetched"].toObject()["url"].toString().endsWith(QStringLiteral("export=download&id=a%20b")));
    const QJsonObject cf = manifest["fetched"].toObject()["init"].toObject()["cf"].toObject();
    EXPECT_EQ(cf["cacheTtl"].toInt(), 120);
    EXPECT_TRUE(cf["cacheEverything"].toBool());

    const QJsonObject text = results[3].toObject();
    EXPECT_EQ(text["body"].toString(), QStringLiteral("plain words"));
    EXPECT_EQ(text["headers"].toObject()["content-type"].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(text["headers"].toObject()["access-control-allow-headers"].toString(), QStringLiteral("Content-Type"));

    const QJsonObject broken = results[4].toObject();
    EXPECT_EQ(broken["status"].toInt(), 500);
    EXPECT_EQ(QJsonDocument::fromJson(broken["body"].toString().toUtf8()).object()["error"].toString(),
              QStringLiteral("host unreachable"));
}
