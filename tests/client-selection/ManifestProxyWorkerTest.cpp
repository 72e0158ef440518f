// Runs the manifest proxy's source under Node against a stubbed file host: the
// application only shows and copies the text, so this is the one place its answers are checked.
#include "client-selection/ManifestProxyWorker.h"
#include "support/SetupTools.h"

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
const bodies = {
  manifest: JSON.stringify({ photos: [1, 2] }),
  indented: '{\n  "version": "1.0",\n  "photos": [ { "b": 1, "a": 2 } ]\n}',
  text: "plain words",
  nul: "null",
  empty: "",
};
globalThis.fetch = async (url, init) => {
  fetched = { url: String(url), init };
  const id = new URL(url).searchParams.get("id");
  if (id === "broken") throw new Error("host unreachable");
  if (id === "page404") return new Response("<html>not found</html>", { status: 404 });
  return new Response(id in bodies ? bodies[id] : bodies.manifest);
};
async function run(method, url) {
  fetched = null;
  const r = await worker.fetch(new Request(url, { method }));
  const headers = Object.fromEntries(r.headers.entries());
  results.push({ status: r.status, headers, body: await r.text(), fetched });
}
await run("OPTIONS", "https://proxy.test/deep/path?id=a");
await run("GET", "https://proxy.test/");
await run("GET", "https://proxy.test/?id=");
await run("GET", "https://proxy.test/?id=a%20b%26c%3Dd%EC%A0%9C");
await run("GET", "https://proxy.test/?id=text");
await run("GET", "https://proxy.test/?id=broken");
await run("GET", "https://proxy.test/?id=indented");
await run("POST", "https://proxy.test/some/where?x=1&id=indented&id=other");
await run("GET", "https://proxy.test/?id=nul");
await run("GET", "https://proxy.test/?id=empty");
await run("GET", "https://proxy.test/?id=page404");
console.log(JSON.stringify(results));
)JS";

QJsonObject headersOf(const QJsonValue& r) { return r.toObject()["headers"].toObject(); }

} // namespace

TEST(ManifestProxyWorker, IsPlainAsciiModuleText) {
    const QString code = ManifestProxyWorker::workerCode();
    EXPECT_TRUE(code.startsWith(QStringLiteral("// ")));
    EXPECT_TRUE(code.contains(QStringLiteral("export default {")));
    for (QChar c : code) EXPECT_LT(c.unicode(), 128) << "non-ASCII character in the worker text";
    EXPECT_EQ(code.count(QLatin1Char('\n')) + 1, 35);
}

TEST(ManifestProxyWorker, AnswersAsSpecifiedUnderNode) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    REQUIRE_INSTALLED(!node.isEmpty(), "node (nodejs)");
    // A node too old for modules and web requests is a set-up matter; once it passes this probe,
    // a harness that does not run means the worker's text is broken.
    {
        QProcess probe;
        probe.start(node, {QStringLiteral("--input-type=module"), QStringLiteral("-e"),
                           QStringLiteral("new Response(new Request('https://a.test/').url); console.log('ok');")});
        const bool runs = probe.waitForFinished(30000) && probe.exitCode() == 0 &&
                          probe.readAllStandardOutput().trimmed() == "ok";
        REQUIRE_INSTALLED(runs, "node 18 or later (nodejs)");
    }
    QTemporaryDir dir;
    QFile worker(dir.filePath("worker.mjs"));
    ASSERT_TRUE(worker.open(QIODevice::WriteOnly));
    worker.write(ManifestProxyWorker::workerCode().toUtf8());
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
    ASSERT_EQ(results.size(), 11) << "exit " << p.exitCode() << ": " << out.toStdString()
                                  << p.readAllStandardError().toStdString();

    // Preflight: empty, CORS only, no upstream request.
    const QJsonObject options = results[0].toObject();
    EXPECT_EQ(options["status"].toInt(), 200);
    EXPECT_TRUE(options["body"].toString().isEmpty());
    EXPECT_EQ(headersOf(options)["access-control-allow-origin"].toString(), QStringLiteral("*"));
    EXPECT_EQ(headersOf(options)["access-control-allow-methods"].toString(), QStringLiteral("GET, OPTIONS"));
    EXPECT_EQ(headersOf(options)["access-control-allow-headers"].toString(), QStringLiteral("Content-Type"));
    EXPECT_FALSE(headersOf(options).contains(QStringLiteral("content-type")));
    EXPECT_TRUE(options["fetched"].isNull());

    // No id or an empty one: the service name, cached for a minute.
    for (int i : {1, 2}) {
        const QJsonObject noId = results[i].toObject();
        EXPECT_EQ(noId["status"].toInt(), 200);
        EXPECT_EQ(noId["body"].toString(), QStringLiteral(R"({"service":"Korvanel Proxy"})"));
        EXPECT_EQ(headersOf(noId)["content-type"].toString(), QStringLiteral("application/json"));
        EXPECT_EQ(headersOf(noId)["cache-control"].toString(), QStringLiteral("public, max-age=60"));
        EXPECT_TRUE(noId["fetched"].isNull());
    }

    // The id reaches the file host encoded as one component: no query keys of its own.
    const QJsonObject manifest = results[3].toObject();
    EXPECT_EQ(manifest["status"].toInt(), 200);
    EXPECT_EQ(headersOf(manifest)["content-type"].toString(), QStringLiteral("application/json"));
    EXPECT_TRUE(manifest["fetched"].toObject()["url"].toString().endsWith(
        QStringLiteral("/uc?export=download&id=a%20b%26c%3Dd%EC%A0%9C")))
        << manifest["fetched"].toObject()["url"].toString().toStdString();
    const QJsonObject cf = manifest["fetched"].toObject()["init"].toObject()["cf"].toObject();
    EXPECT_EQ(cf["cacheTtl"].toInt(), 120);
    EXPECT_TRUE(cf["cacheEverything"].toBool());

    const QJsonObject text = results[4].toObject();
    EXPECT_EQ(text["status"].toInt(), 200);
    EXPECT_EQ(text["body"].toString(), QStringLiteral("plain words"));
    EXPECT_EQ(headersOf(text)["content-type"].toString(), QStringLiteral("text/plain"));
    EXPECT_FALSE(headersOf(text).contains(QStringLiteral("cache-control")));
    EXPECT_EQ(headersOf(text)["access-control-allow-headers"].toString(), QStringLiteral("Content-Type"));

    const QJsonObject broken = results[5].toObject();
    EXPECT_EQ(broken["status"].toInt(), 500);
    const QJsonObject error = QJsonDocument::fromJson(broken["body"].toString().toUtf8()).object();
    EXPECT_EQ(error.keys(), QStringList{QStringLiteral("error")});
    EXPECT_EQ(error["error"].toString(), QStringLiteral("host unreachable"));

    // Indented upstream JSON comes back compact, keys in their order; a POST on another path with
    // other keys answers exactly as the plain GET (the first id counts).
    const QString compact = QStringLiteral(R"({"version":"1.0","photos":[{"b":1,"a":2}]})");
    EXPECT_EQ(results[6].toObject()["body"].toString(), compact);
    EXPECT_EQ(results[7].toObject(), results[6].toObject());

    EXPECT_EQ(results[8].toObject()["body"].toString(), QStringLiteral("null"));
    EXPECT_EQ(headersOf(results[8])["content-type"].toString(), QStringLiteral("application/json"));
    EXPECT_EQ(results[9].toObject()["status"].toInt(), 200);
    EXPECT_EQ(results[9].toObject()["body"].toString(), QString());
    EXPECT_EQ(headersOf(results[9])["content-type"].toString(), QStringLiteral("text/plain"));
    // An upstream error page passes through as text with 200, not the upstream status.
    EXPECT_EQ(results[10].toObject()["status"].toInt(), 200);
    EXPECT_EQ(results[10].toObject()["body"].toString(), QStringLiteral("<html>not found</html>"));
}
