// The settings file and a record file beside it, as a person or another version may leave them:
// a file that cannot be used is kept aside byte for byte and the store says so, and every value a
// usable file holds is written back and read again with its value and its type.
#include "FuzzSupport.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) { FUZZ_CHECK(FuzzSupport::writeFile(path, bytes)); }

using FuzzSupport::readFile;

// Keys the text may give values to: its members, and a record's key.
QStringList keysOf(const QByteArray& bytes) {
    QStringList out;
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object()) return out;
    for (auto it = json.begin(); it != json.end() && out.size() < 64; ++it) {
        out << QString::fromStdString(it.key());
        if (it.key() == "key" && it->is_string()) out << QString::fromStdString(it->get<std::string>());
    }
    return out;
}

bool sameValue(const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && a == b; }

// A file the store could not use is beside its old name, as it was.
void keptAside(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QStringList aside =
        info.dir().entryList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files | QDir::Hidden);
    if (aside.size() != 1 || readFile(info.dir().filePath(aside.first())) != bytes)
        FuzzSupport::fail("an unusable %s is not kept aside as it was", qPrintable(info.fileName()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::isolate();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QString folder = FuzzSupport::freshFolder();
    const QString path = folder + QStringLiteral("/defaults.json");
    const QString record = folder + QStringLiteral("/defaults.d/record.json");
    writeFile(path, bytes);
    QDir().mkpath(folder + QStringLiteral("/defaults.d"));
    writeFile(record, bytes);
    const QStringList keys = keysOf(bytes);

    QVariantMap values;
    {
        UserDefaults store(path);
        for (const QString& key : keys)
            if (store.contains(key)) values.insert(key, store.object(key));
        const bool troubled = !store.takeTroubles().isEmpty();
        if (!QFile::exists(path)) keptAside(path, bytes);
        if (!QFile::exists(record)) keptAside(record, bytes);
        FUZZ_CHECK(troubled == (!QFile::exists(path) || !QFile::exists(record)));
        store.setString(QStringLiteral("fuzz.written"), QStringLiteral("yes"));
        FUZZ_CHECK(store.synchronize());
    }
    UserDefaults again(path);
    FUZZ_CHECK(again.takeTroubles().isEmpty());
    FUZZ_CHECK(again.string(QStringLiteral("fuzz.written")) == QStringLiteral("yes"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!sameValue(again.object(it.key()), it.value()))
            FuzzSupport::fail("a value of the key \"%s\" reads back otherwise", qPrintable(it.key()));
    return 0;
}
