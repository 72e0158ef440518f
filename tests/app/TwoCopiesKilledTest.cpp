// Two copies of the shipped binary (two computers on a shared drive: settings, journal and caches
// of their own) mark one folder with real key presses on one X server, and one or both are killed
// with SIGKILL at random moments. Started again, both show, and every store holds, the mark each
// photo was given last, whichever copy gave it: none is lost, none replaced by an older one.
//
// KORVANEL_KILL_ROUNDS sets the rounds (1 by default; scripts/crash-test runs 20).
#include "AppProcess.h"
#include "XSession.h"
#include "model/ColorLabel.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace {

struct CopyMarks {
    int rating = 0;
    QString label;  // raw value; empty: none
    friend bool operator==(const CopyMarks&, const CopyMarks&) = default;
};

QString describeCopyMarks(const CopyMarks& m) {
    return QStringLiteral("(%1,%2)").arg(m.rating).arg(m.label.isEmpty() ? QStringLiteral("-") : m.label);
}

// What a culling key does to a photo's marks: a rating or label it has already is cleared, Space
// gives five stars or takes them.
CopyMarks afterKeyTwoCopies(const QString& key, CopyMarks m) {
    static const QStringList labels{QStringLiteral("빨강"), QStringLiteral("노랑"), QStringLiteral("초록"), QStringLiteral("파랑")};
    if (key == QStringLiteral("space")) m.rating = m.rating == 5 ? 0 : 5;
    else if (key.toInt() <= 5) m.rating = m.rating == key.toInt() ? 0 : key.toInt();
    else m.label = m.label == labels[key.toInt() - 6] ? QString() : labels[key.toInt() - 6];
    return m;
}

QHash<QString, CopyMarks> shownTwoCopies(const QJsonObject& s) {
    QHash<QString, CopyMarks> out;
    for (const QJsonValue v : s.value(QStringLiteral("photos")).toArray()) {
        const QJsonObject p = v.toObject();
        out.insert(p.value(QStringLiteral("name")).toString(),
                   CopyMarks{p.value(QStringLiteral("rating")).toInt(), p.value(QStringLiteral("label")).toString()});
    }
    return out;
}

bool savedTwoCopies(const QJsonObject& s) {
    return s.value(QStringLiteral("settled")).toBool() &&
           s.value(QStringLiteral("marksSaved")).toDouble() >= s.value(QStringLiteral("marksMade")).toDouble();
}

// Every value one mark of a photo (its rating, or its label) was given, oldest first.
struct CopyHistory {
    QStringList values{QString()};
    // A key whose result no window showed before the kill: either may stand.
    std::optional<QString> unsure;
};

QString ratingText(const CopyMarks& m) {
    return QString::number(m.rating);
}

class TwoCopiesKilled : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList missing = XSession::missingTools();
        REQUIRE_INSTALLED(missing.isEmpty(), missing.join(QStringLiteral(", ")).toStdString());
        REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
        x_ = std::make_unique<XSession>();
        ASSERT_TRUE(x_->ready()) << x_->log().toStdString();
        for (auto& copy : copies_) {
            copy = std::make_unique<AppProcess>();
            copy->environment() = x_->environment(copy->environment());
        }
        folder_ = copies_[0]->path("shoot");
        Fixtures::FolderSpec spec;
        spec.jpgOnly = kPhotos;
        spec.firstNumber = 1001;
        spec.jpeg.size = QSize(160, 120);
        Fixtures::makeFolder(folder_, spec);
        for (int i = 0; i < kPhotos; ++i) names_ << QStringLiteral("IMG_%1.JPG").arg(1001 + i);
    }

    // The copy started (again) with the folder open and settled.
    bool start(int c) {
        AppProcess& app = *copies_[c];
        app.rememberFolder(folder_, AppProcess::sortedByName());
        return app.start() && app.waitForFolder(folder_, kPhotos, [](const QJsonObject& s) {
            return savedTwoCopies(s) && !s.value(QStringLiteral("focus")).toString().isEmpty();
        });
    }
    bool running(int c) { return copies_[c]->process().state() == QProcess::Running; }

    // The copy's window gets the keyboard, as a click on it would give it, and the other copy's
    // window has let go of it.
    bool activate(int c) {
        const QJsonObject s = copies_[c]->state();
        if (s.isEmpty() || !x_->activate(s.value(QStringLiteral("window")).toString())) return false;
        const bool other = running(1 - c);
        return copies_[c]->waitForState(
            [&](const QJsonObject& now) {
                const bool otherLetGo = !other || !copies_[1 - c]->state().value(QStringLiteral("active")).toBool();
                return now.value(QStringLiteral("active")).toBool() && !now.value(QStringLiteral("keys")).toString().isEmpty() &&
                       otherLetGo;
            },
            10000);
    }

    static constexpr int kPhotos = 12;
    std::unique_ptr<XSession> x_;
    std::array<std::unique_ptr<AppProcess>, 2> copies_;
    QString folder_;
    QStringList names_;
};

} // namespace

TEST_F(TwoCopiesKilled, KilledAtRandomWhileBothMarkOneFolderNoMarkIsLostOrReplacedByAnOlderOne) {
    bool ok = false;
    const int rounds = std::max(1, qEnvironmentVariableIntValue("KORVANEL_KILL_ROUNDS", &ok));
    std::mt19937 rng(20260311);
    const QStringList keys{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                           QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("space")};
    std::uniform_int_distribution<int> pickKey(0, int(keys.size()) - 1);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> killAfterMs(300, 5000);
    // Per photo, the history of its rating and of its label: each key changes one of them.
    QHash<QString, std::array<CopyHistory, 2>> history;
    for (const QString& name : names_) history.insert(name, {CopyHistory{{QStringLiteral("0")}}, CopyHistory{{QString()}}});
    int made = 0, lost = 0, older = 0, unsureCount = 0;
    QStringList events;  // what happened, for a failure's message
    QElapsedTimer clock;
    clock.start();
    const auto note = [&](const QString& what) { events << QStringLiteral("%1 ms: ").arg(clock.elapsed()) + what; };

    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        for (int c = 0; c < 2; ++c)
            if (!running(c)) ASSERT_TRUE(start(c)) << "copy " << c;
        // Which copies the kill takes: the first, the second or both.
        const int victims = std::uniform_int_distribution<int>(1, 3)(rng);
        std::array<qint64, 2> pids{copies_[0]->process().processId(), copies_[1]->process().processId()};
        const int killAfter = killAfterMs(rng);
        std::atomic<bool> killed{false};
        std::thread killer([&, killAfter, victims, pids] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfter));
            for (int c = 0; c < 2; ++c)
                if (victims & (1 << c)) ::kill(pid_t(pids[c]), SIGKILL);
            killed = true;
        });
        while (!killed) {
            const int c = chance(rng) < 0.5 ? 0 : 1;
            if (!running(c) || !activate(c)) continue;
            AppProcess& app = *copies_[c];
            const QJsonObject before = app.state();
            if (before.isEmpty()) continue;
            const QString focus = before.value(QStringLiteral("focus")).toString();
            if (!names_.contains(focus)) {  // the row of the folder above: back to the photos
                x_->tap(QStringLiteral("Right"));
                continue;
            }
            const double madeBefore = before.value(QStringLiteral("marksMade")).toDouble();
            const QString key = keys[pickKey(rng)];
            const CopyMarks expect = afterKeyTwoCopies(key, shownTwoCopies(before).value(focus));
            const bool rating = key == QStringLiteral("space") || key.toInt() <= 5;
            CopyHistory& h = history[focus][rating ? 0 : 1];
            h.unsure = rating ? ratingText(expect) : expect.label;
            note(QStringLiteral("copy %1: %2 on %3 %4").arg(c).arg(key, focus, describeCopyMarks(shownTwoCopies(before).value(focus))));
            if (!x_->tap(key)) break;
            // The key is made once the copy's journal holds it.
            QJsonObject after;
            if (!app.waitForState(
                    [&](const QJsonObject& s) {
                        after = s;
                        return s.value(QStringLiteral("marksMade")).toDouble() > madeBefore;
                    },
                    10000))
            {
                note(QStringLiteral("copy %1: no answer").arg(c));
                continue;  // killed: the mark stays unsure
            }
            const CopyMarks got = shownTwoCopies(after).value(focus);
            note(QStringLiteral("copy %1: %2 now %3").arg(c).arg(focus, describeCopyMarks(got)));
            h.unsure.reset();
            // A mark the other copy's save brought in just before the key: the key worked on it.
            if (got != expect) ++unsureCount;
            h.values << (rating ? ratingText(got) : got.label);
            ++made;
            if (chance(rng) < 0.7) {
                const bool right = focus == names_.first() || (focus != names_.last() && chance(rng) < 0.75);
                x_->tap(right ? QStringLiteral("Right") : QStringLiteral("Left"));
            }
        }
        killer.join();
        note(QStringLiteral("killed %1").arg(victims == 3 ? QStringLiteral("both") : QString::number(victims - 1)));
        for (int c = 0; c < 2; ++c)
            if (victims & (1 << c)) copies_[c]->kill();
        for (int c = 0; c < 2; ++c)
            if (!running(c)) ASSERT_TRUE(start(c)) << "copy " << c;

        // Both settle on the same marks; an unsure key is settled by what they show.
        QHash<QString, CopyMarks> want;
        QHash<QString, CopyMarks> a, b;
        const bool agree = copies_[0]->waitForState(
            [&](const QJsonObject& s) {
                a = shownTwoCopies(s);
                const QJsonObject t = copies_[1]->state();
                b = shownTwoCopies(t);
                return savedTwoCopies(s) && savedTwoCopies(t) && a == b;
            },
            60000);
        EXPECT_TRUE(agree) << "the copies do not agree";
        QStringList faults;
        for (auto it = history.begin(); it != history.end(); ++it) {
            const CopyMarks now = a.value(it.key());
            for (int m = 0; m < 2; ++m) {
                CopyHistory& h = (*it)[m];
                const QString value = m == 0 ? ratingText(now) : now.label;
                if (h.unsure && value == *h.unsure) h.values << *h.unsure;
                h.unsure.reset();
                if (value == h.values.last()) continue;
                const bool wasOlder = h.values.mid(0, h.values.size() - 1).contains(value);
                (wasOlder ? older : lost) += 1;
                faults << QStringLiteral("%1 %2 shows %3, last made %4%5")
                              .arg(it.key(), m == 0 ? QStringLiteral("rating") : QStringLiteral("label"), value, h.values.last(),
                                   wasOlder ? QStringLiteral(" (an older mark)") : QString());
                h.values << value;  // the next round goes on from what is shown
            }
        }
        // Every store holds what the windows show.
        const auto sidecars = ExifTool::sidecarMarks(folder_);
        const SelectionBackupFile::Marks file = SelectionBackupFile::read(folder_).value_or(SelectionBackupFile::Marks{});
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            const QString base = QFileInfo(it.key()).completeBaseName();
            const std::optional<ColorLabel> label = fromRaw<ColorLabel>(it->label);
            const ExifTool::SidecarMarks side{it->rating, label ? XMPService::labelText(*label).value_or(QString()) : QString()};
            if (!(sidecars.value(base) == side))
                faults << QStringLiteral("%1 sidecar (%2,%3)").arg(base).arg(sidecars.value(base).rating).arg(sidecars.value(base).label);
            const QString fileLabel = fromRaw<ColorLabel>(file.colorLabels.value(base)) == ColorLabel::none ? QString() : file.colorLabels.value(base);
            if (file.ratings.value(base, 0) != it->rating || fileLabel != it->label)
                faults << QStringLiteral("%1 selection file (%2,%3)").arg(base).arg(file.ratings.value(base, 0)).arg(file.colorLabels.value(base));
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n" << events.join('\n').toStdString();
        events.clear();
    }
    for (auto& copy : copies_) copy->kill();
    std::cout << "[ kill -9  ] " << rounds << " rounds with two copies, " << made << " marks made, " << lost << " lost, " << older
              << " replaced by older ones (" << unsureCount << " keys worked on a mark the other copy had just brought)" << std::endl;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(older, 0);
}
