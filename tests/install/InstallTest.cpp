// `make install` staged into a folder of its own (DESTDIR), as a package build does it, under a
// prefix given to the install alone: the installed program starts from there and reads its models
// beside it, never from the source tree; the desktop entry that puts it in the desktop's menus is
// valid, starts that program and names the icon installed at every hicolor size and as a drawing,
// which stands out on a light menu and on a dark one.
#include "app/AppProcess.h"
#include "model/AppTheme.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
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

// The menus an icon is shown on: light ones and dark ones.
const QList<QColor>& menuBackgrounds() {
    static const QList<QColor> colours{QColor(0xffffff), QColor(0xf6f5f4), QColor(0x2d2d2d), QColor(0x1e1e1e)};
    return colours;
}

// How an icon reads on a menu of `background`, or what is wrong with it: it covers most of its
// square; its body (the commonest colour it lays over the menu) stands out from the menu, and its
// drawing (the colour over at least 2% of the body that stands out most from it) from the body,
// each 3:1 as a control that is not text must.
QString unreadable(const QImage& icon, const QColor& background) {
    const QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> shown;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 128) continue;
            ++covered;
            ++shown[AppTheme::composite(QColor::fromRgba(p), background).rgb()];
        }
    const QString on = QStringLiteral(" on ") + background.name();
    if (covered * 2 < image.width() * image.height())
        return QStringLiteral("covers %1 of %2 pixels%3").arg(covered).arg(image.width() * image.height()).arg(on);
    QRgb body = 0;
    int most = -1;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (it.value() > most) most = it.value(), body = it.key();
    const double bodyContrast = AppTheme::contrast(QColor(body), background);
    if (bodyContrast < 3.0)
        return QStringLiteral("its body %1 stands %2:1 from the menu%3").arg(QColor(body).name()).arg(bodyContrast, 0, 'f', 2).arg(on);
    // Colours a step apart (the edges of antialiased strokes) count together: by boxes of 16
    // levels a channel, each with its neighbours, read in the commonest colour of the box.
    const auto box = [](QRgb c) { return (qRed(c) / 16) << 8 | (qGreen(c) / 16) << 4 | (qBlue(c) / 16); };
    QHash<int, int> inBox;
    QHash<int, QPair<QRgb, int>> boxColour;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        const int b = box(it.key());
        inBox[b] += it.value();
        if (it.value() > boxColour.value(b).second) boxColour[b] = {it.key(), it.value()};
    }
    double drawing = 1.0;
    for (auto it = inBox.cbegin(); it != inBox.cend(); ++it) {
        const int r = it.key() >> 8, g = (it.key() >> 4) & 15, bl = it.key() & 15;
        int count = 0;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dg = -1; dg <= 1; ++dg)
                for (int db = -1; db <= 1; ++db)
                    if (r + dr >= 0 && g + dg >= 0 && bl + db >= 0 && r + dr < 16 && g + dg < 16 && bl + db < 16)
                        count += inBox.value((r + dr) << 8 | (g + dg) << 4 | (bl + db));
        if (count * 50 >= covered)
            drawing = std::max(drawing, AppTheme::contrast(QColor(boxColour.value(it.key()).first), QColor(body)));
    }
    if (drawing < 3.0) return QStringLiteral("its drawing stands %1:1 from its body%2").arg(drawing, 0, 'f', 2).arg(on);
    return {};
}

QImage drawn(const QString& svg, int size) {
    QSvgRenderer renderer(svg);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!renderer.isValid()) return {};
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

}  // namespace

TEST(Install, TheStagedProgramStartsAndTheDesktopListsIt) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    REQUIRE_INSTALLED(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils)");

    // A prefix the build folder was not configured with: the install alone decides it.
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    const QString installPrefix = QStringLiteral("/opt/korvanel-staged");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage.path());
    const Outcome install = run(QStringLiteral(KORVANEL_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(KORVANEL_BUILD_DIR), QStringLiteral("--prefix"), installPrefix}, env);
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString prefix = stage.path() + installPrefix;
    const QString program = prefix + QStringLiteral("/bin/korvanel");
    const QString entry = prefix + QStringLiteral("/share/applications/korvanel.desktop");
    const QString icons = prefix + QStringLiteral("/share/icons/hicolor");
    const QString models = prefix + QStringLiteral("/share/korvanel/models");
    EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    EXPECT_TRUE(QFileInfo(models).isDir()) << models.toStdString();

    // The icon at every size the desktop asks for, and as a drawing for any other: each stands
    // out on light and dark menus (the drawing read at a menu's size and a dock's).
    QStringList faults;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString file = icons + QStringLiteral("/%1x%1/apps/korvanel.png").arg(size);
        const QImage image(file);
        if (image.isNull() || image.size() != QSize(size, size)) {
            faults << file + QStringLiteral(": no %1×%1 picture").arg(size);
            continue;
        }
        for (const QColor& background : menuBackgrounds())
            if (const QString why = unreadable(image, background); !why.isEmpty()) faults << QStringLiteral("%1 px: ").arg(size) + why;
    }
    const QString svg = icons + QStringLiteral("/scalable/apps/korvanel.svg");
    for (const int size : {24, 96}) {
        const QImage image = drawn(svg, size);
        if (image.isNull()) {
            faults << svg + QStringLiteral(": no drawing");
            break;
        }
        for (const QColor& background : menuBackgrounds())
            if (const QString why = unreadable(image, background); !why.isEmpty()) faults << QStringLiteral("drawing at %1 px: ").arg(size) + why;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    // The freedesktop checks pass without a word; the entry starts the installed program, takes no
    // files (the program takes no arguments), names the installed icon, and is listed under
    // graphics and photography.
    const Outcome validated = run(validator, {entry});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_TRUE(validated.output.trimmed().isEmpty()) << validated.output.toStdString();
    const QMap<QString, QString> keys = desktopEntry(entry);
    EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), installPrefix + QStringLiteral("/bin/korvanel"));
    EXPECT_EQ(keys.value(QStringLiteral("TryExec")), installPrefix + QStringLiteral("/bin/korvanel"));
    EXPECT_FALSE(keys.contains(QStringLiteral("MimeType")));
    EXPECT_EQ(keys.value(QStringLiteral("Name[ko]")), QStringLiteral("코르바넬"));
    EXPECT_EQ(keys.value(QStringLiteral("Icon")), QFileInfo(svg).completeBaseName());
    const QStringList categories = keys.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(categories.contains(QStringLiteral("Graphics")) && categories.contains(QStringLiteral("Photography")))
        << categories.join(QLatin1Char(';')).toStdString();

    // The staged copy comes up with its window and looks for models in the folder installed beside
    // it and in the user's data folder, not in the source tree it was built from.
    AppProcess app;
    ASSERT_TRUE(app.start(program));
    QJsonObject state;
    ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) {
        state = s;
        return !s.value(QStringLiteral("window")).toString().isEmpty();
    }, 120000)) << "the installed program did not come up";
    const auto plain = [](const QString& path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    };
    QStringList folders;
    for (const QJsonValue v : state.value(QStringLiteral("modelFolders")).toArray()) folders << plain(v.toString());
    EXPECT_EQ(folders, (QStringList{plain(models), plain(app.path("data") + QStringLiteral("/Korvanel/models"))}));
    const QString source = QDir(QStringLiteral(KORVANEL_SOURCE_DIR)).canonicalPath();
    for (const QString& folder : std::as_const(folders))
        EXPECT_FALSE(folder.startsWith(source + QLatin1Char('/'))) << folder.toStdString() << " is in the source tree";
}
