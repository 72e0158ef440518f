#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QPointF>
#include <QTest>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <vector>

namespace {

QByteArray readAllUserDefaults(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(UserDefaults, EveryTypeSurvivesAReload) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/sub/defaults.json";
    const QByteArray blob("\x00\x01\xfe\xff bytes", 10);
    {
        UserDefaults d(path);
        d.setBool("flagFalse", false);
        d.setBool("flagTrue", true);
        d.setInteger("count", 42);
        d.setInteger("big", Q_INT64_C(9007199254740993));  // not exact as a double
        d.setDouble("wholeDouble", 1.0);
        d.setDouble("ratio", 0.375);
        d.setString("develop:/a/b", "한글 text");
        d.setStringArray("recent", {"/x", "/y"});
        d.setArray("mixed", {1, 2.5, "s", true});
        d.setDictionary("dict", {{"n", 3}, {"blob", blob}, {"inner", QVariantMap{{"k", false}}}});
        d.setData("data", blob);
        d.setData("empty", QByteArray());
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults d(path);
    EXPECT_TRUE(d.contains("flagFalse"));
    EXPECT_FALSE(d.contains("missing"));
    EXPECT_EQ(d.object("flagFalse").metaType().id(), QMetaType::Bool);
    EXPECT_FALSE(d.object("missing").isValid());
    EXPECT_FALSE(d.boolValue("flagFalse"));
    EXPECT_TRUE(d.boolValue("flagTrue"));
    EXPECT_FALSE(d.boolValue("missing"));
    EXPECT_EQ(d.object("count").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(d.integer("count"), 42);
    EXPECT_EQ(d.integer("big"), Q_INT64_C(9007199254740993));
    EXPECT_EQ(d.object("wholeDouble").metaType().id(), QMetaType::Double);
    EXPECT_EQ(d.doubleValue("wholeDouble"), 1.0);
    EXPECT_EQ(d.doubleValue("ratio"), 0.375);
    EXPECT_EQ(d.string("develop:/a/b"), QString("한글 text"));
    EXPECT_EQ(d.stringArray("recent"), QStringList({"/x", "/y"}));
    EXPECT_FALSE(d.stringArray("mixed").has_value());
    const QVariantList mixed = *d.array("mixed");
    ASSERT_EQ(mixed.size(), 4);
    EXPECT_EQ(mixed[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(mixed[1].metaType().id(), QMetaType::Double);
    const QVariantMap dict = *d.dictionary("dict");
    EXPECT_EQ(dict["blob"].metaType().id(), QMetaType::QByteArray);
    EXPECT_EQ(dict["blob"].toByteArray(), blob);
    EXPECT_EQ(dict["inner"].toMap()["k"].metaType().id(), QMetaType::Bool);
    EXPECT_EQ(d.data("data"), blob);
    EXPECT_EQ(d.data("empty"), QByteArray());
    EXPECT_FALSE(d.data("count").has_value());
    EXPECT_FALSE(d.dictionary("data").has_value());
    EXPECT_FALSE(d.string("missing").has_value());
}

TEST(UserDefaults, FileIsPlainReadableJson) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    {
        UserDefaults d(path);
        d.setBool("b", false);
        d.setInteger("i", 3);
        d.setDouble("d", 2.0);
        d.setData("blob", "hi");
    }
    const QByteArray text = readAllUserDefaults(path);
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    EXPECT_TRUE(o["b"].isBool());
    EXPECT_EQ(o["i"].toInteger(), 3);
    EXPECT_EQ(o["blob"].toObject()["$data"].toString(), QString("aGk="));
    EXPECT_TRUE(text.contains("\"d\": 2.0")) << text.constData();
    EXPECT_TRUE(text.contains("\"i\": 3\n") || text.contains("\"i\": 3,")) << text.constData();
}

TEST(UserDefaults, ConversionsOfTheTypedReaders) {
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/defaults.json");
    d.setDouble("d", 2.9);
    d.setString("s", "17");
    d.setInteger("i", 0);
    d.setString("yes", "YES");
    EXPECT_EQ(d.integer("d"), 2);
    EXPECT_EQ(d.integer("s"), 17);
    EXPECT_EQ(d.doubleValue("s"), 17.0);
    EXPECT_EQ(d.string("d"), QString("2.9"));
    EXPECT_FALSE(d.boolValue("i"));
    EXPECT_TRUE(d.boolValue("yes"));
    EXPECT_EQ(d.integer("missing"), 0);
    EXPECT_EQ(d.doubleValue("missing"), 0.0);
}

TEST(UserDefaults, SetObjectNormalisesAndRemoves) {
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/defaults.json");
    EXPECT_TRUE(d.setObject("int", QVariant(int(5))));
    EXPECT_EQ(d.object("int").metaType().id(), QMetaType::LongLong);
    EXPECT_TRUE(d.setObject("float", QVariant(0.5f)));
    EXPECT_EQ(d.object("float").metaType().id(), QMetaType::Double);
    EXPECT_TRUE(d.setObject("list", QStringList{"a"}));
    EXPECT_EQ(d.stringArray("list"), QStringList{"a"});
    EXPECT_FALSE(d.setObject("date", QDateTime::currentDateTime()));
    EXPECT_FALSE(d.contains("date"));
    EXPECT_TRUE(d.setObject("int", QVariant()));
    EXPECT_FALSE(d.contains("int"));
    d.removeObject("float");
    EXPECT_FALSE(d.contains("float"));
}

TEST(UserDefaults, MalformedFileIsKeptAsideAndStoreStartsEmpty) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    for (const QByteArray& bad : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe{}")}) {
        writeAll(path, bad);
        {
            UserDefaults d(path);
            EXPECT_FALSE(d.contains("a"));
            d.setBool("fresh", true);
        }
        const QStringList aside = QDir(dir.path()).entryList({"defaults.json.bad-*"}, QDir::Files);
        ASSERT_FALSE(aside.isEmpty()) << bad.constData();
        bool kept = false;
        for (const QString& name : aside)
            kept = kept || readAllUserDefaults(dir.path() + "/" + name) == bad;
        EXPECT_TRUE(kept) << bad.constData();
        EXPECT_TRUE(UserDefaults(path).boolValue("fresh"));
        for (const QString& name : aside)
            QFile::remove(dir.path() + "/" + name);
    }
}

// 100,000 levels in 200 KB used to overflow the stack at every start. Nesting deeper than 64 is
// set aside like any malformed file; 64 itself still reads.
TEST(UserDefaults, ADeeplyNestedFileIsSetAsideInsteadOfCrashing) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    const auto nested = [](int levels) {
        return "{\"keep\": true, \"deep\": " + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
    };
    writeAll(path, nested(64));
    EXPECT_TRUE(UserDefaults(path).boolValue("keep"));

    const QByteArray hostile = nested(100000);
    writeAll(path, hostile);
    {
        UserDefaults d(path);
        EXPECT_FALSE(d.contains("keep"));
        d.setBool("fresh", true);
    }
    const QStringList aside = QDir(dir.path()).entryList({"defaults.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAllUserDefaults(dir.path() + "/" + aside.first()), hostile);
    EXPECT_TRUE(UserDefaults(path).boolValue("fresh"));
}

// A full disk while saving: the previous file stays whole (it used to be replaced by an empty
// one), the failure is reported and the change is written once there is room again.
TEST(UserDefaults, AFailedSaveKeepsThePreviousFileAndIsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    UserDefaults d(path);
    d.setInteger("thumbnailSize", 240);
    ASSERT_TRUE(d.synchronize());
    const QByteArray before = readAllUserDefaults(path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const AtomicFile::Step step : {AtomicFile::Step::write, AtomicFile::Step::sync, AtomicFile::Step::flush,
                                        AtomicFile::Step::rename}) {
        AtomicFile::setFaultHookForTesting([step](AtomicFile::Step s, const QString&) { return s == step ? ENOSPC : 0; });
        d.setInteger("thumbnailSize", 300 + int(step));
        EXPECT_FALSE(d.synchronize());
        EXPECT_EQ(readAllUserDefaults(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
    }
    AtomicFile::setFaultHookForTesting({});
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(path).integer("thumbnailSize"), 300 + int(AtomicFile::Step::rename));
}

// The case seen in the field: a nearly full disk, a settings file small enough to sit in the write
// buffer, so the failing write came only when the file was closed and the short file replaced
// the good one. Needs the right to mount a tmpfs.
TEST(UserDefaults, ANearlyFullDiskNeverReplacesTheSettingsWithAShortFile) {
    QTemporaryDir dir;
    const QString mountPoint = dir.path() + "/tiny";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    MOUNT_SMALL_DISK(disk_, mountPoint, "size=64k");

    const QString path = mountPoint + "/defaults.json";
    {
        UserDefaults d(path);
        d.setString("lastFolderPath", "/photos/wedding");
        ASSERT_TRUE(d.synchronize());
    }
    const QByteArray good = readAllUserDefaults(path);
    // Fill the disk up to a few hundred bytes.
    QFile filler(mountPoint + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(512, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    UserDefaults d(path);
    d.setString("folderRatings", QString(6000, QLatin1Char('r')));
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(readAllUserDefaults(path), good);
    EXPECT_EQ(UserDefaults(path).string("lastFolderPath"), QStringLiteral("/photos/wedding"));
}

TEST(UserDefaults, HandEditedFileIsRead) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    writeAll(path, R"({"thumbnailSize": 140, "zoom": 1.5, "gone": null, "whole": 3.0, "names": ["a"]})");
    UserDefaults d(path);
    EXPECT_EQ(d.object("thumbnailSize").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(d.object("whole").metaType().id(), QMetaType::Double);
    EXPECT_EQ(d.doubleValue("zoom"), 1.5);
    EXPECT_FALSE(d.contains("gone"));
    EXPECT_EQ(d.stringArray("names"), QStringList{"a"});
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    {
        UserDefaults d(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 200; ++i) {
                    d.setInteger(QString("t%1_%2").arg(t).arg(i), i);
                    (void)d.integer(QString("t%1_%2").arg((t + 1) % 4).arg(i));
                    if (i % 50 == 0)
                        d.synchronize();
                }
            });
        }
        for (auto& th : threads)
            th.join();
    }
    UserDefaults d(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(d.contains(QString("t%1_%2").arg(t).arg(i))) << t << " " << i;
    EXPECT_EQ(d.integer("t3_199"), 199);
}

TEST(UserDefaults, SavesShortlyAfterAChangeWithoutExplicitSync) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    UserDefaults d(path);
    d.setString("lastFolderPath", "/photos");
    EXPECT_TRUE(QTest::qWaitFor([&] { return UserDefaults(path + "").contains("lastFolderPath"); }, 5000));
    // The atomic writer leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
}

TEST(UserDefaults, AnnouncesEveryWrite) {
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/defaults.json");
    QStringList signalled;
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) { signalled << key; });
    QStringList posted;
    auto& nc = NotificationCenter::defaultCenter();
    const auto token = nc.addObserver(UserDefaults::didChangeNotification, d.filePath(), Delivery::Direct,
                                      [&](const Notification& n) { posted << n.userInfo["key"].toString(); });
    d.setBool("a", true);
    d.setBool("a", true);  // same value: still a write
    d.removeObject("a");
    nc.removeObserver(token);
    EXPECT_EQ(signalled, QStringList({"a", "a", "a"}));
    EXPECT_EQ(posted, signalled);
}

TEST(UserDefaults, StandardLivesInTheConfigFolder) {
    auto& d = UserDefaults::standard();
    EXPECT_EQ(d.filePath(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Korvanel/defaults.json");
    EXPECT_EQ(&d, &UserDefaults::standard());
    d.setBool("skipDeleteConfirm", false);
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(UserDefaults(d.filePath()).contains("skipDeleteConfirm"));
}

TEST(UserDefaults, StoreOwnedByAThreadWithoutEventLoopWritesOnDestruction) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    std::thread([&] {
        UserDefaults d(path);
        d.setInteger("n", 1);
    }).join();
    EXPECT_EQ(UserDefaults(path).integer("n"), 1);
}

TEST(UserDefaults, FailedWriteIsReportedAndRetriedLater) {
    QTemporaryDir dir;
    // A plain file where the settings folder should be: nothing can be written below it.
    const QString blocker = dir.path() + "/Korvanel";
    writeAll(blocker, "not a folder");
    const QString path = blocker + "/defaults.json";
    UserDefaults d(path);
    d.setInteger("thumbnailSize", 240);
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.integer("thumbnailSize"), 240);  // the value is still held

    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(d.synchronize());  // still pending, so the next attempt writes it
    EXPECT_EQ(UserDefaults(path).integer("thumbnailSize"), 240);
}

// Marks of every folder and the develop record of every photo used to sit in the one settings
// file, rewritten whole at every change. They now live in record files beside it: a settings file
// of the old layout is moved out at the first write without losing a value, a change rewrites
// only its own record, and a record that cannot be written stays in the settings file.
TEST(UserDefaults, ValuesThatGrowWithThePhotosLiveInRecordsOfTheirOwn) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    const QByteArray develop("{\"exposure\":0.5}");
    writeAll(path, R"({"lastFolderPath": "/a", "folderRatings": {"/a": {"X": 3}, "/b": {"Y": 2}}, )"
                   R"("develop:/a/X.jpg": {"$data": ")" + develop.toBase64() + R"("}})");
    const QVariantMap ratings{{"/a", QVariantMap{{"X", 3}}}, {"/b", QVariantMap{{"Y", 2}}}};
    const auto records = [&] {
        return QDir(dir.path() + "/defaults.d").entryList({"*.json"}, QDir::Files);
    };
    {
        UserDefaults d(path);
        d.storeMembersSeparately("folderRatings");
        d.storeKeysSeparately("develop:");
        EXPECT_EQ(d.dictionary("folderRatings"), ratings);
        ASSERT_TRUE(d.synchronize());
    }
    const QJsonObject settings = QJsonDocument::fromJson(readAllUserDefaults(path)).object();
    EXPECT_EQ(settings.keys(), QStringList{"lastFolderPath"});
    EXPECT_EQ(records().size(), 3);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/defaults.d").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    {
        UserDefaults d(path);  // read back without being told the layout
        EXPECT_EQ(d.dictionary("folderRatings"), ratings);
        EXPECT_EQ(d.data("develop:/a/X.jpg"), develop);
        d.storeMembersSeparately("folderRatings");
        d.storeKeysSeparately("develop:");
        QHash<QString, QByteArray> before;
        for (const QString& name : records()) before.insert(name, readAllUserDefaults(dir.path() + "/defaults.d/" + name));
        QVariantMap changed = ratings;
        changed.insert("/a", QVariantMap{{"X", 5}});
        d.setDictionary("folderRatings", changed);
        ASSERT_TRUE(d.synchronize());
        int rewritten = 0;
        for (const QString& name : records()) rewritten += readAllUserDefaults(dir.path() + "/defaults.d/" + name) != before.value(name);
        EXPECT_EQ(rewritten, 1);

        d.removeObject("develop:/a/X.jpg");
        changed.remove("/b");
        d.setDictionary("folderRatings", changed);
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(records().size(), 1);

        // A record that cannot be written is kept in the settings file meanwhile, and read over
        // the older record.
        AtomicFile::setFaultHookForTesting([](AtomicFile::Step step, const QString& target) {
            return step == AtomicFile::Step::create && target.contains("/defaults.d/") ? EACCES : 0;
        });
        changed.insert("/c", QVariantMap{{"Z", 1}});
        d.setDictionary("folderRatings", changed);
        EXPECT_FALSE(d.synchronize());
        AtomicFile::setFaultHookForTesting({});
        EXPECT_EQ(UserDefaults(path).dictionary("folderRatings"), changed);
        ASSERT_TRUE(d.synchronize());
    }
    EXPECT_FALSE(QJsonDocument::fromJson(readAllUserDefaults(path)).object().contains("folderRatings"));
    EXPECT_EQ(UserDefaults(path).dictionary("folderRatings"), (QVariantMap{{"/a", QVariantMap{{"X", 5}}}, {"/c", QVariantMap{{"Z", 1}}}}));

    // Moved out with a change, but the settings file could not be written: it still holds the
    // older value, and the records are read over it.
    const QString old = dir.path() + "/old.json";
    writeAll(old, R"({"folderRatings": {"/a": {"X": 3}, "/b": {"Y": 2}}})");
    UserDefaults d(old);
    d.storeMembersSeparately("folderRatings");
    d.setDictionary("folderRatings", {{"/a", QVariantMap{{"X", 4}}}, {"/b", QVariantMap{{"Y", 2}}}});
    AtomicFile::setFaultHookForTesting([](AtomicFile::Step step, const QString& target) {
        return step == AtomicFile::Step::create && target.endsWith("/old.json") ? EACCES : 0;
    });
    EXPECT_FALSE(d.synchronize());
    AtomicFile::setFaultHookForTesting({});
    EXPECT_EQ(UserDefaults(old).dictionary("folderRatings").value_or(QVariantMap()).value("/a"), (QVariantMap{{"X", 4}}));
}

// Many folders remembered, each in its record: a change of some members writes their records and
// nothing else, whether the whole dictionary is set again or only those members. A record another
// version wrote in its own layout of the text stays as it is while its member does not change.
TEST(UserDefaults, AChangeOfSomeMembersWritesOnlyTheirRecords) {
    const QString key = "folderRatings";
    const QVariantMap initial{{"/a", QVariantMap{{"X", 3}}}, {"/b", QVariantMap{{"Y", 2}}}, {"/c", QVariantMap{{"Z", 1}}}};
    const auto recordOf = [&](const QString& member) {
        return QString::fromLatin1(QCryptographicHash::hash((key + QChar(0) + member).toUtf8(), QCryptographicHash::Sha1).toHex()) +
               ".json";
    };
    struct Case {
        const char* name;
        std::function<void(UserDefaults&, QVariantMap& expected)> change;
        int writes;  // record files written
        int files;   // record files afterwards
    };
    const QList<Case> cases{
        {"whole dictionary set, one member changed",
         [&](UserDefaults& d, QVariantMap& m) {
             m.insert("/a", QVariantMap{{"X", 5}});
             d.setDictionary(key, m);
         },
         1, 3},
        {"one member set",
         [&](UserDefaults& d, QVariantMap& m) {
             m.insert("/a", QVariantMap{{"X", 5}});
             EXPECT_TRUE(d.setDictionaryMembers(key, {{"/a", QVariantMap{{"X", 5}}}}));
         },
         1, 3},
        {"one member added",
         [&](UserDefaults& d, QVariantMap& m) {
             m.insert("/d", QVariantMap{{"W", 4}});
             EXPECT_TRUE(d.setDictionaryMembers(key, {{"/d", QVariantMap{{"W", 4}}}}));
         },
         1, 4},
        {"one member removed",
         [&](UserDefaults& d, QVariantMap& m) {
             m.remove("/a");
             EXPECT_TRUE(d.setDictionaryMembers(key, {{"/a", QVariant()}}));
         },
         0, 2},
        {"one member left out of the whole dictionary",
         [&](UserDefaults& d, QVariantMap& m) {
             m.remove("/a");
             d.setDictionary(key, m);
         },
         0, 2},
        {"a member set to what it holds",
         [&](UserDefaults& d, QVariantMap&) { EXPECT_TRUE(d.setDictionaryMembers(key, {{"/a", QVariantMap{{"X", 3}}}})); }, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/defaults.json";
        const QString records = dir.path() + "/defaults.d/";
        {
            UserDefaults d(path);
            d.storeMembersSeparately(key);
            d.setDictionary(key, initial);
            ASSERT_TRUE(d.synchronize());
        }
        writeAll(records + recordOf("/b"), R"({"key":"folderRatings","member":"/b","value":{"Y":2}})");
        const QByteArray b = readAllUserDefaults(records + recordOf("/b"));
        const QByteArray cBytes = readAllUserDefaults(records + recordOf("/c"));

        UserDefaults d(path);
        d.storeMembersSeparately(key);
        static std::atomic<int> writes{0};
        writes = 0;
        AtomicFile::setFaultHookForTesting([](AtomicFile::Step step, const QString& target) {
            if (step == AtomicFile::Step::create && target.contains("/defaults.d/")) ++writes;
            return 0;
        });
        QVariantMap expected = initial;
        c.change(d, expected);
        const bool written = d.synchronize();
        AtomicFile::setFaultHookForTesting({});
        ASSERT_TRUE(written);
        EXPECT_EQ(writes.load(), c.writes);
        EXPECT_EQ(QDir(records).entryList({"*.json"}, QDir::Files).size(), c.files);
        EXPECT_EQ(readAllUserDefaults(records + recordOf("/b")), b);
        EXPECT_EQ(readAllUserDefaults(records + recordOf("/c")), cBytes);
        EXPECT_EQ(d.dictionary(key), expected);
        EXPECT_EQ(UserDefaults(path).dictionary(key), expected);
    }
}

// A key's whole record (an empty dictionary) and its member records both left on disk, as a write
// cut short between them leaves them: the members are read, whichever file name comes first.
TEST(UserDefaults, AWholeRecordLeftBesideMemberRecordsNeverWipesThem) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    QDir().mkpath(dir.path() + "/defaults.d");
    writeAll(dir.path() + "/defaults.d/0000.json", R"({"key": "folderRatings", "member": "/a", "value": {"X": 3}})");
    writeAll(dir.path() + "/defaults.d/ffff.json", R"({"key": "folderRatings", "value": {}})");
    EXPECT_EQ(UserDefaults(path).dictionary("folderRatings"), (QVariantMap{{"/a", QVariantMap{{"X", 3}}}}));
}

// A key stored whole before it was split per member (or by a write cut short) leaves its whole
// record on disk beside, or instead of, member records: a member removed afterwards stays gone
// after a reload, and no other member is lost.
TEST(UserDefaults, AMemberRemovedBesideAStaleWholeRecordStaysGone) {
    const QString key = "folderRatings";
    const auto recordOf = [&](const std::optional<QString>& member) {
        const QString id = member ? key + QChar(0) + *member : key;
        return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex()) + ".json";
    };
    const QByteArray whole = R"({"key":"folderRatings","value":{"/a":{"X":3},"/b":{"Y":2},"/c":{"Z":1}}})";
    struct Case {
        const char* name;
        QStringList members;  // member records beside the whole record
        QVariantMap expected;
    };
    const QList<Case> cases{
        {"whole record only", {}, {{"/b", QVariantMap{{"Y", 2}}}, {"/c", QVariantMap{{"Z", 1}}}}},
        {"whole record and every member", {"/a", "/b", "/c"}, {{"/b", QVariantMap{{"Y", 4}}}, {"/c", QVariantMap{{"Z", 4}}}}},
        {"whole record and some members", {"/a", "/b"}, {{"/b", QVariantMap{{"Y", 4}}}, {"/c", QVariantMap{{"Z", 1}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/defaults.json";
        const QString records = dir.path() + "/defaults.d/";
        QDir().mkpath(records);
        writeAll(records + recordOf(std::nullopt), whole);
        for (const QString& m : c.members)
            writeAll(records + recordOf(m), QStringLiteral(R"({"key":"folderRatings","member":"%1","value":{"%2":4}})")
                                                 .arg(m, m == "/a" ? "X" : m == "/b" ? "Y" : "Z")
                                                 .toUtf8());
        {
            UserDefaults d(path);
            d.storeMembersSeparately(key);
            ASSERT_TRUE(d.setDictionaryMembers(key, {{"/a", QVariant()}}));
            ASSERT_TRUE(d.synchronize());
            EXPECT_EQ(d.dictionary(key), c.expected);
        }
        EXPECT_EQ(UserDefaults(path).dictionary(key), c.expected);
        EXPECT_FALSE(QFileInfo::exists(records + recordOf(std::nullopt)));
    }
}

// Members set into a key that holds no dictionary (missing, or another type) or into one stored
// in the settings file itself: the other members stay, and the value survives a reload.
TEST(UserDefaults, MembersSetIntoAnyKeySurviveAReload) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    {
        UserDefaults d(path);
        d.setString("text", "old");
        d.setDictionary("map", {{"keep", 1}, {"drop", 2}});
        EXPECT_TRUE(d.setDictionaryMembers("missing", {{"a", 1}, {"gone", QVariant()}}));
        EXPECT_TRUE(d.setDictionaryMembers("text", {{"a", "b"}}));
        EXPECT_TRUE(d.setDictionaryMembers("map", {{"drop", QVariant()}, {"new", true}}));
        EXPECT_FALSE(d.setDictionaryMembers("map", {{"bad", QVariant::fromValue(QPointF(1, 2))}}));
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults d(path);
    EXPECT_EQ(d.dictionary("missing"), (QVariantMap{{"a", qint64(1)}}));
    EXPECT_EQ(d.dictionary("text"), (QVariantMap{{"a", "b"}}));
    EXPECT_EQ(d.dictionary("map"), (QVariantMap{{"keep", qint64(1)}, {"new", true}}));
}
