// The shipped binary on a private X server, marked with real key presses and killed with SIGKILL
// the moment the window shows the marks, well inside the save delay; started again, it shows every
// mark, and the sidecars (exiftool), the selection file and the settings hold them.
//
// KORVANEL_KILL_ROUNDS sets the rounds of the random-moment test (1 by default; scripts/crash-test
// runs 20).
#include "RealWindow.h"
#include "model/ColorLabel.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"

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

using ListedMarks = WindowMarks;

// What a sidecar says of marks shown: the rating and the label's English text.
ExifTool::SidecarMarks inSidecar(const ListedMarks& m) {
    const std::optional<ColorLabel> label = fromRaw<ColorLabel>(m.label);
    return {m.rating, label ? XMPService::labelText(*label).value_or(QString()) : QString()};
}

QString baseShownMarks(const QString& name) {
    return QFileInfo(name).completeBaseName();
}

// The application on the session's X server, over the same settings, data and folder at every start.
class ShownMarks : public RealWindow {
protected:
    void shoot(int count) {
        folder_ = dir_.filePath(QStringLiteral("shoot"));
        Fixtures::FolderSpec spec;
        spec.jpgOnly = count;
        spec.firstNumber = 1001;
        spec.jpeg.size = QSize(160, 120);
        Fixtures::makeFolder(folder_, spec);
        count_ = count;
    }
    // Started with the folder open, its window active and with the keyboard; then settled.
    ::testing::AssertionResult start() {
        return RealWindow::start(folder_, count_, [](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool(); });
    }
    QString journalFolder() const { return app_.path("data") + QStringLiteral("/Korvanel/marks-journal"); }
    QStringList journalFiles() const { return QDir(journalFolder()).entryList(QDir::Files | QDir::Hidden); }

    // A key pressed on the keyboard; true once the window shows `expect` on `photo`.
    bool press(const QString& key, const QString& photo, const ListedMarks& expect) {
        return x_->tap(key) && waitFor([&](const QJsonObject& s) { return AppProcess::marksOf(s).value(photo) == expect; }, 20000);
    }

    // Every store and the window agree with `want` (file name -> marks); the faults, one a line.
    QStringList disagreements(const QHash<QString, ListedMarks>& want) {
        QStringList faults;
        const QMap<QString, ListedMarks> shown = app_.marks();
        const auto sidecars = ExifTool::sidecarMarks(folder_);
        const SelectionBackupFile::Marks file = SelectionBackupFile::read(folder_).value_or(SelectionBackupFile::Marks{});
        for (auto it = want.cbegin(); it != want.cend(); ++it) {
            const QString b = baseShownMarks(it.key());
            const ListedMarks& w = *it;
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
            const QString fileLabel =
                fromRaw<ColorLabel>(file.colorLabels.value(b)) == ColorLabel::none ? QString() : file.colorLabels.value(b);
            if (file.ratings.value(b, 0) != w.rating || fileLabel != w.label)
                faults << QStringLiteral("%1 selection file (%2,%3)").arg(b).arg(file.ratings.value(b, 0)).arg(file.colorLabels.value(b));
        }
        return faults;
    }

    QString folder_;
    int count_ = 0;
};

} // namespace

// Keys pressed and the process killed as soon as the window shows their marks: the next start
// shows them and writes them to every store; a line the kill cut short in the journal is passed
// over; once written, the journal keeps nothing.
TEST_F(ShownMarks, KilledTheMomentTheMarksShowTheyComeBackEverywhere) {
    shoot(4);
    ASSERT_TRUE(start());

    ASSERT_TRUE(press(QStringLiteral("3"), QStringLiteral("IMG_1001.JPG"), {3, {}}));
    ASSERT_TRUE(x_->tap(QStringLiteral("Right")));
    ASSERT_TRUE(waitFor([](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == "IMG_1002.JPG"; }));
    ASSERT_TRUE(press(QStringLiteral("9"), QStringLiteral("IMG_1002.JPG"), {0, QStringLiteral("파랑")}));
    ASSERT_TRUE(press(QStringLiteral("2"), QStringLiteral("IMG_1002.JPG"), {2, QStringLiteral("파랑")}));
    app_.kill();
    const QHash<QString, ListedMarks> want{{QStringLiteral("IMG_1001.JPG"), {3, {}}},
                                     {QStringLiteral("IMG_1002.JPG"), {2, QStringLiteral("파랑")}},
                                     {QStringLiteral("IMG_1003.JPG"), {}},
                                     {QStringLiteral("IMG_1004.JPG"), {}}};

    // The kill came in the middle of a line about another photo.
    const QString journalName =
        QString::fromLatin1(QCryptographicHash::hash(folder_.toUtf8(), QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".jsonl");
    QDir().mkpath(journalFolder());
    QFile journal(journalFolder() + QLatin1Char('/') + journalName);
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write("{\"file\":\"" + folder_.toUtf8() + "/IMG_1003.JPG\",\"rat");
    journal.close();

    ASSERT_TRUE(start());
    const QStringList faults = disagreements(want);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_TRUE(journalFiles().isEmpty()) << journalFiles().join(' ').toStdString();
}

// What a culling key does to a photo's marks: a rating or label it already has is cleared, Space
// gives five stars or takes them.
ListedMarks afterKey(const QString& key, ListedMarks m) {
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
    shoot(photos);
    QStringList names;
    for (int i = 0; i < photos; ++i) names << QStringLiteral("IMG_%1.JPG").arg(1001 + i);
    QHash<QString, ListedMarks> want;
    for (const QString& name : names) want.insert(name, ListedMarks{});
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
        ASSERT_TRUE(start());
        QString focus = state().value(QStringLiteral("focus")).toString();
        // SIGKILL at a random moment, whatever the keys are doing then.
        const qint64 pid = app_.process().processId();
        const int killAfter = killAfterMs(rng);
        std::thread killer([pid, killAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfter));
            ::kill(pid_t(pid), SIGKILL);
        });
        // A key whose marks the window had not shown when the kill came: either marks may come back.
        std::optional<std::tuple<QString, ListedMarks, ListedMarks>> unsure;
        for (;;) {
            const QString key = markKeys[pickKey(rng)];
            const ListedMarks was = want.value(focus), now = afterKey(key, was);
            if (now == was) continue;
            unsure = std::make_tuple(focus, was, now);
            if (!press(key, focus, now)) break;  // killed
            unsure.reset();
            want.insert(focus, now);
            ++changes;
            if (chance(rng) < 0.8) {
                const bool right = chance(rng) < 0.75;
                const qsizetype at = names.indexOf(focus);
                const QString next = names[std::clamp<qsizetype>(at + (right ? 1 : -1), 0, photos - 1)];
                x_->tap(right ? QStringLiteral("Right") : QStringLiteral("Left"));
                if (!waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == next; }))
                    break;  // killed
                focus = next;
            }
        }
        killer.join();
        app_.kill();
        ASSERT_TRUE(start());
        if (unsure) {
            const auto& [name, was, now] = *unsure;
            const ListedMarks shown = app_.marks().value(name);
            EXPECT_TRUE(shown == was || shown == now) << name.toStdString() << " shows " << shown;
            want.insert(name, shown);
        }
        const QStringList faults = disagreements(want);
        lost += int(faults.size());
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        app_.kill();
    }
    std::cout << "[ kill -9  ] " << rounds << " rounds, " << changes << " changes, " << lost << " lost" << std::endl;
}
