// The shipped binary on a private X server, marked with real key presses and killed with SIGKILL
// the moment the window shows the marks, well inside the save delay; started again, it shows every
// mark, and the sidecars (exiftool), the selection file and the settings hold them.
//
// KORVANEL_KILL_ROUNDS sets the rounds of the random-moment test (1 by default; scripts/crash-test
// runs 20).
#include "AppProcess.h"
#include "XSession.h"
#include "model/ColorLabel.h"
#include "platform/UserDefaults.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include <csignal>
#include <sys/types.h>

namespace {

struct Marks {
    int rating = 0;
    QString label;  // as the list shows it (the colour's Korean name), empty for none
    friend bool operator==(const Marks&, const Marks&) = default;
};

std::ostream& operator<<(std::ostream& os, const Marks& m) {
    return os << "(" << m.rating << ", " << m.label.toStdString() << ")";
}

// What a sidecar says of marks shown: the rating and the label's English text.
ExifTool::SidecarMarks inSidecar(const Marks& m) {
    const std::optional<ColorLabel> label = fromRaw<ColorLabel>(m.label);
    return {m.rating, label ? XMPService::labelText(*label).value_or(QString()) : QString()};
}

// The application on the session's X server, over the same settings and data at every start.
class KeyedApp {
public:
    explicit KeyedApp(const XSession& x) : x_(x) {}

    QString shoot(int count) {
        folder_ = app_.path("data") + QStringLiteral("/../shoot");
        folder_ = QDir::cleanPath(folder_);
        Fixtures::FolderSpec spec;
        spec.jpgOnly = count;
        spec.firstNumber = 1001;
        spec.jpeg.size = QSize(160, 120);
        Fixtures::makeFolder(folder_, spec);
        count_ = count;
        QDir().mkpath(QFileInfo(app_.settingsFile()).path());
        UserDefaults defaults(app_.settingsFile());
        defaults.setString(QStringLiteral("lastFolderPath"), folder_);
        defaults.setString(QStringLiteral("savedSortMode"), QStringLiteral("파일명 (ㄱ→ㅎ)"));
        defaults.synchronize();
        return folder_;
    }
    QString folder() const { return folder_; }
    QString journalFolder() const { return app_.path("data") + QStringLiteral("/Korvanel/marks-journal"); }

    // Started with the folder open, its window active and with the keyboard; then settled.
    bool start() {
        app_.environment() = x_.environment(app_.environment());
        if (!app_.start()) return false;
        return app_.waitForState([&](const QJsonObject& s) {
            return s.value(QStringLiteral("folder")).toString() == folder_ && !s.value(QStringLiteral("loading")).toBool() &&
                   s.value(QStringLiteral("photos")).toArray().size() == count_ &&
                   !s.value(QStringLiteral("focus")).toString().isEmpty() && s.value(QStringLiteral("active")).toBool() &&
                   !s.value(QStringLiteral("keys")).toString().isEmpty() && s.value(QStringLiteral("settled")).toBool();
        });
    }
    void kill() { app_.kill(); }
    QJsonObject state() { return app_.state(); }
    bool waitFor(const std::function<bool(const QJsonObject&)>& done) { return app_.waitForState(done); }

    static QHash<QString, Marks> marksOf(const QJsonObject& s) {
        QHash<QString, Marks> out;
        for (const QJsonValue& v : s.value(QStringLiteral("photos")).toArray()) {
            const QJsonObject p = v.toObject();
            out.insert(p.value(QStringLiteral("name")).toString(),
                       Marks{p.value(QStringLiteral("rating")).toInt(), p.value(QStringLiteral("label")).toString()});
        }
        return out;
    }
    // A key pressed on the keyboard; true once the window shows `expect` on `photo`.
    bool press(const QString& key, const QString& photo, const Marks& expect) {
        return x_.tap(key) &&
               app_.waitForState([&](const QJsonObject& s) { return marksOf(s).value(photo) == expect; }, 20000);
    }
    qint64 pid() { return app_.process().processId(); }

    // The stores by file name (sidecars and the selection file by base name).
    QHash<QString, ExifTool::SidecarMarks> sidecars() const {
        QHash<QString, ExifTool::SidecarMarks> out;
        for (const auto& [base, m] : ExifTool::sidecarMarks(folder_).asKeyValueRange()) out.insert(base, m);
        return out;
    }
    SelectionBackupFile::Marks selectionFile() const {
        return SelectionBackupFile::read(folder_).value_or(SelectionBackupFile::Marks{});
    }
    QStringList journalFiles() const {
        return QDir(journalFolder()).entryList(QDir::Files | QDir::Hidden);
    }

private:
    const XSession& x_;
    AppProcess app_;
    QString folder_;
    int count_ = 0;
};

QString base(const QString& name) {
    return QFileInfo(name).completeBaseName();
}

// Every store and the window agree with `want` (file name -> marks); the faults, one a line.
QStringList disagreements(KeyedApp& app, const QHash<QString, Marks>& want) {
    QStringList faults;
    const QHash<QString, Marks> shown = KeyedApp::marksOf(app.state());
    const auto sidecars = app.sidecars();
    const SelectionBackupFile::Marks file = app.selectionFile();
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        const QString b = base(it.key());
        const Marks& w = *it;
        if (shown.value(it.key()) != w)
            faults << QStringLiteral("%1 shown (%2,%3), made (%4,%5)")
                          .arg(it.key())
                          .arg(shown.value(it.key()).rating)
                          .arg(shown.value(it.key()).label)
                          .arg(w.rating)
                          .arg(w.label);
        const ExifTool::SidecarMarks side = sidecars.value(b);
        if (!(side == inSidecar(w))) faults << QStringLiteral("%1 sidecar (%2,%3)").arg(b).arg(side.rating).arg(side.label);
        // A label taken away may stay in the file as "none".
        const QString fileLabel = fromRaw<ColorLabel>(file.colorLabels.value(b)) == ColorLabel::none ? QString() : file.colorLabels.value(b);
        if (file.ratings.value(b, 0) != w.rating || fileLabel != w.label)
            faults << QStringLiteral("%1 selection file (%2,%3)").arg(b).arg(file.ratings.value(b, 0)).arg(file.colorLabels.value(b));
    }
    return faults;
}

class ShownMarks : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList missing = XSession::missingTools();
        REQUIRE_INSTALLED(missing.isEmpty(), missing.join(QStringLiteral(", ")).toStdString());
        REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
        x_ = std::make_unique<XSession>();
        ASSERT_TRUE(x_->ready()) << x_->log().toStdString();
    }
    std::unique_ptr<XSession> x_;
};

} // namespace

// Keys pressed and the process killed as soon as the window shows their marks: the next start
// shows them and writes them to every store; a line the kill cut short in the journal is passed
// over; once written, the journal keeps nothing.
TEST_F(ShownMarks, KilledTheMomentTheMarksShowTheyComeBackEverywhere) {
    KeyedApp app(*x_);
    app.shoot(4);
    ASSERT_TRUE(app.start());

    ASSERT_TRUE(app.press(QStringLiteral("3"), QStringLiteral("IMG_1001.JPG"), {3, {}}));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(app.waitFor([](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == "IMG_1002.JPG"; }));
    ASSERT_TRUE(app.press(QStringLiteral("9"), QStringLiteral("IMG_1002.JPG"), {0, QStringLiteral("파랑")}));
    ASSERT_TRUE(app.press(QStringLiteral("2"), QStringLiteral("IMG_1002.JPG"), {2, QStringLiteral("파랑")}));
    app.kill();
    const QHash<QString, Marks> want{{QStringLiteral("IMG_1001.JPG"), {3, {}}},
                                     {QStringLiteral("IMG_1002.JPG"), {2, QStringLiteral("파랑")}},
                                     {QStringLiteral("IMG_1003.JPG"), {}},
                                     {QStringLiteral("IMG_1004.JPG"), {}}};

    // The kill came in the middle of a line about another photo.
    const QString journalName =
        QString::fromLatin1(QCryptographicHash::hash(app.folder().toUtf8(), QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".jsonl");
    QDir().mkpath(app.journalFolder());
    QFile journal(app.journalFolder() + QLatin1Char('/') + journalName);
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write("{\"file\":\"" + app.folder().toUtf8() + "/IMG_1003.JPG\",\"rat");
    journal.close();

    ASSERT_TRUE(app.start());
    const QStringList faults = disagreements(app, want);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_TRUE(app.journalFiles().isEmpty()) << app.journalFiles().join(' ').toStdString();
}

// What a culling key does to a photo's marks: a rating or label it already has is cleared, Space
// gives five stars or takes them.
Marks afterKey(const QString& key, Marks m) {
    static const QStringList labels{QStringLiteral("빨강"), QStringLiteral("노랑"), QStringLiteral("초록"), QStringLiteral("파랑")};
    if (key == QStringLiteral("space")) m.rating = m.rating == 5 ? 0 : 5;
    else if (key.toInt() <= 5) m.rating = m.rating == key.toInt() ? 0 : key.toInt();
    else m.label = m.label == labels[key.toInt() - 6] ? QString() : labels[key.toInt() - 6];
    return m;
}

// Real keys on 30 photos, the process killed at a random moment, started again: every mark the
// window showed before the kill is shown and in every store. Rounds follow one another on the
// same folder and settings.
TEST_F(ShownMarks, KilledAtRandomMomentsWhileKeysArePressedNoShownMarkIsLost) {
    bool ok = false;
    const int rounds = std::max(1, qEnvironmentVariableIntValue("KORVANEL_KILL_ROUNDS", &ok));
    constexpr int photos = 30;
    KeyedApp app(*x_);
    app.shoot(photos);
    QStringList names;
    for (int i = 0; i < photos; ++i) names << QStringLiteral("IMG_%1.JPG").arg(1001 + i);
    QHash<QString, Marks> want;
    for (const QString& name : names) want.insert(name, Marks{});
    std::mt19937 rng(20261216);
    const QStringList markKeys{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                               QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("6"), QStringLiteral("7"),
                               QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("space")};
    std::uniform_int_distribution<int> pickKey(0, int(markKeys.size()) - 1);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> killAfterMs(200, 4000);
    int changes = 0, lost = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app.start());
        QString focus = app.state().value(QStringLiteral("focus")).toString();
        // SIGKILL at a random moment, whatever the keys are doing then.
        const qint64 pid = app.pid();
        const int killAfter = killAfterMs(rng);
        std::thread killer([pid, killAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfter));
            ::kill(pid_t(pid), SIGKILL);
        });
        // A key whose marks the window had not shown when the kill came: either marks may come back.
        std::optional<std::tuple<QString, Marks, Marks>> unsure;
        for (;;) {
            const QString key = markKeys[pickKey(rng)];
            const Marks was = want.value(focus), now = afterKey(key, was);
            if (now == was) continue;
            unsure = std::make_tuple(focus, was, now);
            if (!app.press(key, focus, now)) break;  // killed
            unsure.reset();
            want.insert(focus, now);
            ++changes;
            if (chance(rng) < 0.8) {
                const bool right = chance(rng) < 0.75;
                const qsizetype at = names.indexOf(focus);
                const QString next = names[std::clamp<qsizetype>(at + (right ? 1 : -1), 0, photos - 1)];
                x_->tap(right ? QStringLiteral("Right") : QStringLiteral("Left"));
                if (!app.waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == next; }))
                    break;  // killed
                focus = next;
            }
        }
        killer.join();
        app.kill();
        ASSERT_TRUE(app.start());
        if (unsure) {
            const auto& [name, was, now] = *unsure;
            const Marks shown = KeyedApp::marksOf(app.state()).value(name);
            EXPECT_TRUE(shown == was || shown == now) << name.toStdString() << " shows " << shown;
            want.insert(name, shown);
        }
        const QStringList faults = disagreements(app, want);
        lost += int(faults.size());
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        app.kill();
    }
    std::cout << "[ kill -9  ] " << rounds << " rounds, " << changes << " changes, " << lost << " lost" << std::endl;
}
