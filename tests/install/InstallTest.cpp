// `make install` staged into a folder of its own (DESTDIR), as a package build does it: the installed
// program starts from there and reads its models beside it, and the desktop entry that puts it in
// the desktop's menus is valid, starts that program and names an icon that was installed.
#include "app/AppProcess.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(30000) || !p.waitForFinished(300000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The keys of the entry's [Desktop Entry] group as written (no locale fallback, no unescaping).
QMap<QString, QString> desktopEntry(const QString& path) {
    QMap<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) inGroup = line == QStringLiteral("[Desktop Entry]");
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

}  // namespace

TEST(Install, TheStagedProgramStartsAndTheDesktopListsIt) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    REQUIRE_INSTALLED(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils)");

    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage.path());
    const Outcome install = run(QStringLiteral(KORVANEL_CMAKE), {QStringLiteral("--install"), QStringLiteral(KORVANEL_BUILD_DIR)}, env);
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString prefix = stage.path() + QStringLiteral(KORVANEL_INSTALL_PREFIX);
    const QString program = prefix + QStringLiteral("/bin/korvanel");
    const QString entry = prefix + QStringLiteral("/share/applications/korvanel.desktop");
    const QString icon = prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/korvanel.svg");
    const QString models = prefix + QStringLiteral("/share/korvanel/models");
    EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    EXPECT_TRUE(QFileInfo(models).isDir()) << models.toStdString();
    QFile svg(icon);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << icon.toStdString();
    EXPECT_TRUE(svg.readAll().contains("<svg")) << icon.toStdString();

    // The freedesktop checks pass without a word; the entry starts the installed program, takes no
    // files (the program takes no arguments), and is listed under graphics and photography.
    const Outcome validated = run(validator, {entry});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_TRUE(validated.output.trimmed().isEmpty()) << validated.output.toStdString();
    const QMap<QString, QString> keys = desktopEntry(entry);
    EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral(KORVANEL_INSTALL_PREFIX "/bin/korvanel"));
    EXPECT_FALSE(keys.contains(QStringLiteral("MimeType")));
    EXPECT_EQ(keys.value(QStringLiteral("Name[ko]")), QStringLiteral("코르바넬"));
    EXPECT_EQ(keys.value(QStringLiteral("Icon")), QFileInfo(icon).completeBaseName());
    const QStringList categories = keys.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(categories.contains(QStringLiteral("Graphics")) && categories.contains(QStringLiteral("Photography")))
        << categories.join(QLatin1Char(';')).toStdString();

    // The staged copy comes up with its window and looks for models in the folder installed beside
    // it first, not in the source tree it was built from.
    AppProcess app;
    ASSERT_TRUE(app.start(program));
    QJsonObject state;
    ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) {
        state = s;
        return !s.value(QStringLiteral("window")).toString().isEmpty();
    })) << "the installed program did not come up";
    const QJsonArray folders = state.value(QStringLiteral("modelFolders")).toArray();
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(QFileInfo(folders.first().toString()).canonicalFilePath(), QFileInfo(models).canonicalFilePath());
}
