// The real application, killed with SIGKILL at random moments while marks are made with keys,
// then started again: every mark the application said it had saved is in the settings, the
// folder's selection file and the sidecars (read with exiftool) at the kill; after the restart the
// list shows every mark that was on screen, and once saved the three stores hold them too.
// A bulk mark of 2,000 photos killed mid-save (held after half its sidecars) leaves stores that
// agree after the restart's save.
//
// KORVANEL_CRASH_RUNS sets the number of seeded runs (2 by default; scripts/crash-test runs 30).
#include "AppProcess.h"
#include "model/ColorLabel.h"
#include "platform/UserDefaults.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <iostream>
#include <random>

#include <unistd.h>

namespace {

struct CrashMarks {
    int rating = 0;
    QString label;  // raw value, empty for none
    bool pick = false;
    friend bool operator==(const CrashMarks&, const CrashMarks&) = default;
};

QString describeMarksCrash(const CrashMarks& m) {
    return QStringLiteral("(%1,%2,%3)").arg(m.rating).arg(m.label.isEmpty() ? QStringLiteral("-") : m.label).arg(m.pick);
}

// What a sidecar says of some marks: the rating and the label text written for label or pick.
QPair<int, QString> sidecarForm(const CrashMarks& m) {
    QString label;
    if (!m.label.isEmpty()) label = XMPService::labelText(fromRaw<ColorLabel>(m.label).value_or(ColorLabel::none)).value_or(QString());
    else if (m.pick) label = QStringLiteral("Red");
    return {m.rating, label};
}

// The application on the test's own XDG folders, with a photo folder.
class MarksCrashSession : public AppProcess {
public:
    MarksCrashSession() { QDir().mkpath(path("shoot")); }

    QString folder() const { return path("shoot"); }

    // The folder opened at the next start, listed with `count` photos, everything settled.
    bool waitForShoot(int count, int timeoutMs = 60000) {
        return waitForFolder(folder(), count, [](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool(); },
                             timeoutMs);
    }

    QHash<QString, CrashMarks> shown() {
        QHash<QString, CrashMarks> out;
        for (const QJsonValue v : state().value(QStringLiteral("photos")).toArray()) {
            const QJsonObject p = v.toObject();
            out.insert(QFileInfo(p.value(QStringLiteral("name")).toString()).completeBaseName(),
                       CrashMarks{p.value(QStringLiteral("rating")).toInt(), p.value(QStringLiteral("label")).toString(),
                             p.value(QStringLiteral("pick")).toBool()});
        }
        return out;
    }

    // The three stores, each as marks by base name (a photo a store does not name is unmarked there).
    QHash<QString, CrashMarks> settings() const {
        const UserDefaults d(settingsFile());
        QHash<QString, CrashMarks> out;
        const auto member = [&](const char* key) {
            return d.dictionary(QString::fromLatin1(key)).value_or(QVariantMap()).value(folder()).toMap();
        };
        const QVariantMap r = member("folderRatings"), p = member("folderSpacePicks"), l = member("folderColorLabels");
        for (auto it = r.cbegin(); it != r.cend(); ++it) out[it.key()].rating = it->toInt();
        for (auto it = p.cbegin(); it != p.cend(); ++it) out[it.key()].pick = it->toBool();
        for (auto it = l.cbegin(); it != l.cend(); ++it) out[it.key()].label = it->toString();
        return out;
    }
    QHash<QString, CrashMarks> selectionFile() const {
        QHash<QString, CrashMarks> out;
        const auto marks = SelectionBackupFile::read(folder()).value_or(SelectionBackupFile::Marks{});
        for (auto it = marks.ratings.cbegin(); it != marks.ratings.cend(); ++it) out[it.key()].rating = it.value();
        for (auto it = marks.spPicks.cbegin(); it != marks.spPicks.cend(); ++it) out[it.key()].pick = it.value();
        for (auto it = marks.colorLabels.cbegin(); it != marks.colorLabels.cend(); ++it) out[it.key()].label = it.value();
        return out;
    }
    // Sidecars read by exiftool: base name -> (rating, label text).
    QHash<QString, QPair<int, QString>> sidecars() const {
        QHash<QString, QPair<int, QString>> out;
        const auto [code, json] = ExifTool::run({QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-XMP:Rating"),
                                                 QStringLiteral("-XMP:Label"), QStringLiteral("-ext"), QStringLiteral("xmp"),
                                                 folder()});
        for (const QJsonValue v : QJsonDocument::fromJson(json).array()) {
            const QJsonObject o = v.toObject();
            out.insert(QFileInfo(o.value(QStringLiteral("SourceFile")).toString()).completeBaseName(),
                       {o.value(QStringLiteral("Rating")).toInt(), o.value(QStringLiteral("Label")).toString()});
        }
        return out;
    }
};

// Every state a photo was seen in, with the journal number of the mark that made it.
struct History {
    QList<QPair<double, CrashMarks>> states{{-1e9, CrashMarks{}}};

    // The states a store may hold when every mark up to `cutoff` must have been saved.
    QList<CrashMarks> allowedAfter(double cutoff) const {
        QList<CrashMarks> out;
        for (int i = 0; i < states.size(); ++i) {
            const bool last = i + 1 == states.size() || states[i + 1].first > cutoff;
            if (states[i].first > cutoff || last) out << states[i].second;
        }
        return out;
    }
};

void checkRun(unsigned seed, double runSeconds) {
    MarksCrashSession session;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 50;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(session.folder(), spec);
    session.rememberFolder(session.folder());
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitForShoot(50)) << "seed " << seed << ": the folder did not open";

    std::mt19937 rng(seed);
    const QList<QByteArray> markKeys{"1", "2", "3", "4", "5", "0", "6", "7", "8", "9", "Space"};
    std::uniform_int_distribution<int> pickKey(0, int(markKeys.size()) - 1);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_real_distribution<double> killAt(3.0, runSeconds);
    const double killTime = killAt(rng);

    QHash<QString, History> history;
    QElapsedTimer clock;
    clock.start();
    int marks = 0;
    // The newest mark the application said it had saved into every store: how soon that comes
    // after a mark depends on the machine, so it is asked, not assumed.
    double saved = 0;
    const auto askSaved = [&] { saved = std::max(saved, session.state().value(QStringLiteral("marksSaved")).toDouble()); };
    for (int step = 0; clock.elapsed() / 1000.0 < killTime; ++step) {
        askSaved();
        const QByteArray answer = session.command("key " + markKeys[pickKey(rng)]);
        const QList<QByteArray> f = answer.split(' ');
        ASSERT_EQ(f.size(), 5) << "seed " << seed << ": " << answer.constData();
        history[QFileInfo(QString::fromUtf8(f[1])).completeBaseName()].states.append(
            {session.state().value(QStringLiteral("marksMade")).toDouble(),
             CrashMarks{f[2].toInt(), f[3] == "-" ? QString() : QString::fromUtf8(f[3]), f[4] == "1"}});
        ++marks;
        session.command(chance(rng) < 0.75 ? "key Right" : "key Left");
        // One mark every 300 ms; the kill comes when it is due, not at the next mark.
        const qint64 wake = std::min<qint64>(qint64(step + 1) * 300, qint64(killTime * 1000));
        const qint64 now = clock.elapsed();
        if (wake > now) QThread::msleep(static_cast<unsigned long>(wake - now));
    }
    askSaved();
    session.kill();

    QStringList faults;
    const auto check = [&](const char* store, const QHash<QString, CrashMarks>& held, double cutoff) {
        for (auto it = history.cbegin(); it != history.cend(); ++it) {
            const QList<CrashMarks> allowed = it->allowedAfter(cutoff);
            const CrashMarks value = held.value(it.key());
            if (allowed.contains(value)) continue;
            QStringList a;
            for (const CrashMarks& m : allowed) a << describeMarksCrash(m);
            faults << QStringLiteral("%1 %2: %3, expected one of %4").arg(QString::fromLatin1(store), it.key(), describeMarksCrash(value), a.join(' '));
        }
    };
    const auto checkStores = [&](const char* when, double cutoff) {
        check(qPrintable(QStringLiteral("settings %1").arg(QLatin1String(when))), session.settings(), cutoff);
        check(qPrintable(QStringLiteral("selection file %1").arg(QLatin1String(when))), session.selectionFile(), cutoff);
        const auto sidecars = session.sidecars();
        for (auto it = history.cbegin(); it != history.cend(); ++it) {
            QList<QPair<int, QString>> allowed;
            for (const CrashMarks& m : it->allowedAfter(cutoff)) allowed << sidecarForm(m);
            const QPair<int, QString> value = sidecars.value(it.key(), {0, QString()});
            if (!allowed.contains(value))
                faults << QStringLiteral("sidecar %1 %2: (%3,%4)").arg(QLatin1String(when), it.key()).arg(value.first).arg(value.second);
        }
    };
    checkStores("at the kill", saved);

    // Started again, the application shows every mark that was on screen (each key's mark was
    // answered, so on screen, before the kill), and saves them into every store.
    constexpr double kLast = 1e9;
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitForShoot(50)) << "seed " << seed << ": the folder did not reopen";
    check("view after restart", session.shown(), kLast);
    checkStores("after restart", kLast);
    session.kill();
    int savedMarks = 0;
    for (const History& h : std::as_const(history))
        for (const auto& state : h.states) savedMarks += state.first > 0 && state.first <= saved;
    std::cout << "[ crash    ] seed " << seed << ": " << marks << " marks, killed at " << QString::number(killTime, 'f', 2).toStdString()
              << " s, " << savedMarks << " of them saved by then as the application said" << std::endl;
    EXPECT_TRUE(faults.isEmpty()) << "seed " << seed << " (" << marks << " marks, killed at " << killTime << " s):\n"
                                  << faults.join('\n').toStdString();
}

int runs() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KORVANEL_CRASH_RUNS", &ok);
    return ok && n > 0 ? n : 2;
}

} // namespace

TEST(MarksCrash, KilledWhileCullingNoSavedMarkIsLost) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const int count = runs();
    for (int seed = 1; seed <= count; ++seed) {
        SCOPED_TRACE(seed);
        checkRun(unsigned(seed), count > 2 ? 12.0 : 7.0);
        if (HasFatalFailure()) return;
    }
}

TEST(MarksCrash, KilledInABulkSaveTheStoresAgreeAfterTheRestart) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    // 2,000 photos with scripts/crash-test; fewer in the CTest run, which must stay short. Saving
    // 2,000 sidecars takes minutes on a slow, busy disk: the waits are only a bound.
    const int photos = runs() > 2 ? 2000 : 400;
    QElapsedTimer phase;
    phase.start();
    const auto lap = [&](const char* what) {
        std::cout << "[ bulk     ] " << what << ": " << phase.restart() << " ms" << std::endl;
    };
    MarksCrashSession session;
    const QString first = session.folder() + QStringLiteral("/IMG_0001.JPG");
    Fixtures::JpegSpec jpeg;
    jpeg.size = QSize(32, 24);
    ASSERT_TRUE(Fixtures::writeJpeg(first, jpeg));
    for (int i = 2; i <= photos; ++i) {
        // Hard links: the same small picture under 2,000 names, made in no time.
        const QString name = session.folder() + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) == 0 ||
                    QFile::copy(first, name));
    }
    session.rememberFolder(session.folder());
    lap("folder made");
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitForShoot(photos, 600000));
    lap("opened");

    // Everything rated 1 and saved, then everything rated 2 and killed while the sidecars are
    // written: the save is held after half of them, and the kill comes while it is held.
    session.command("key Ctrl+A");
    session.command("key 1");
    ASSERT_TRUE(session.waitForShoot(photos, 600000));
    lap("rated 1 and saved");
    const int written = photos / 2;
    ASSERT_EQ(session.command("hold-save " + QByteArray::number(written)), "ok");
    session.command("key Ctrl+A");
    session.command("key 2");
    ASSERT_TRUE(session.waitForState([](const QJsonObject& s) { return s.value(QStringLiteral("saveHeld")).toBool(); }, 600000))
        << "the save never reached its sidecars";
    session.kill();
    // Mid-save indeed: the settings and the selection file hold the bulk mark, the sidecars only
    // as far as the save came.
    int twos = 0;
    const auto before = session.sidecars();
    for (const auto& s : before) twos += s.first == 2;
    std::cout << "[ bulk     ] sidecars at the kill: " << twos << " of " << before.size() << " rated 2" << std::endl;
    EXPECT_EQ(twos, written);
    EXPECT_EQ(before.size(), photos);
    EXPECT_EQ(session.selectionFile().value(QStringLiteral("IMG_0001")).rating, 2);
    EXPECT_EQ(session.settings().value(QStringLiteral("IMG_0001")).rating, 2);
    lap("rated 2, killed mid-save");

    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.waitForShoot(photos, 600000));
    lap("restarted, restored and saved");
    const QHash<QString, CrashMarks> shown = session.shown();
    session.kill();
    const QHash<QString, CrashMarks> settings = session.settings();
    const QHash<QString, CrashMarks> file = session.selectionFile();
    const auto sidecars = session.sidecars();
    int faults = 0;
    for (auto it = shown.cbegin(); it != shown.cend() && faults < 10; ++it) {
        const bool agree = settings.value(it.key()) == *it && file.value(it.key()) == *it &&
                           sidecars.value(it.key(), {0, QString()}) == sidecarForm(*it);
        if (!agree) {
            ++faults;
            ADD_FAILURE() << it.key().toStdString() << ": shown " << describeMarksCrash(*it).toStdString() << ", settings "
                          << describeMarksCrash(settings.value(it.key())).toStdString() << ", file "
                          << describeMarksCrash(file.value(it.key())).toStdString() << ", sidecar " << sidecars.value(it.key()).first;
        }
    }
    EXPECT_EQ(shown.size(), photos);
    EXPECT_EQ(shown.value(QStringLiteral("IMG_0001")).rating, 2);  // the newer stores hold the bulk mark
}
