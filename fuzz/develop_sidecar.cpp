// A folder's develop sidecar, whatever another copy of the application, a sync tool or a person
// left in it: a photo's record reads as one the application can keep and read again, and after a
// new record is written every member and photo the file held is still there, or the file is kept
// aside as it was.
#include "FuzzSupport.h"
#include "adjustments/DevelopStore.h"
#include "platform/DataFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

nlohmann::json parsed(const QByteArray& bytes) {
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// Names of photos the file has a member for, as lookups in its folder can meet them.
QStringList names(const nlohmann::json& doc) {
    QStringList out{QStringLiteral("a.jpg")};
    if (!doc.is_object() || !doc.contains("photos") || !doc["photos"].is_object()) return out;
    for (auto it = doc["photos"].begin(); it != doc["photos"].end() && out.size() < 8; ++it) {
        const QString name = QString::fromStdString(it.key());
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String(".."))
            out << name;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QString root = FuzzSupport::freshFolder();
    const QString folder = root + QStringLiteral("/shoot");
    QDir().mkpath(folder);
    const QString sidecar = folder + QLatin1Char('/') + QLatin1String(DevelopStore::sidecarFilename);
    {
        QFile file(sidecar);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const nlohmann::json before = DataFile::jsonNestingWithin(bytes) ? parsed(bytes) : nlohmann::json();

    DevelopSettings mine;
    mine.exposure = 0.25 * double(1 + size % 7);
    {
        UserDefaults defaults(root + QStringLiteral("/defaults.json"));
        DevelopStore store(defaults);
        for (const QString& name : names(before)) {
            const DevelopSettings record = store.get(folder + QLatin1Char('/') + name);
            const QByteArray json = record.toJSON();
            FUZZ_CHECK(!json.isEmpty());
            const auto again = DevelopSettings::fromJSON(json);
            FUZZ_CHECK(again && again->toJSON() == json);
        }
        store.set(mine, folder + QStringLiteral("/new.jpg"));
        store.flushNow();
    }

    const QStringList aside =
        QDir(folder).entryList({QLatin1String(DevelopStore::sidecarFilename) + QStringLiteral(".bad-*")}, QDir::Files | QDir::Hidden);
    if (!aside.isEmpty()) {
        FUZZ_CHECK(aside.size() == 1 && readFile(folder + QLatin1Char('/') + aside.first()) == bytes);
    } else {
        // Written over the file: everything it held is still there.
        FUZZ_CHECK(before.is_object());
        nlohmann::json after = parsed(readFile(sidecar));
        FUZZ_CHECK(after.is_object() && after.contains("photos") && after["photos"].contains("new.jpg"));
        nlohmann::json was = before;
        was["photos"].erase("new.jpg");
        after["photos"].erase("new.jpg");
        if (after != was) FuzzSupport::fail("the rewrite lost or changed what the sidecar held");
    }
    // The new record reads back in a store that starts afresh.
    UserDefaults defaults(root + QStringLiteral("/other-defaults.json"));
    DevelopStore store(defaults);
    FUZZ_CHECK(store.get(folder + QStringLiteral("/new.jpg")).exposure == mine.exposure);
    return 0;
}
