#pragma once

// Typed settings store, in place of the other platform's user defaults.
//
// One JSON object per file, one member per key. Value types and how they are stored:
//   Bool -> true/false        Integer -> 42 (qint64)       Double -> 0.5, 1.0 (always with a point)
//   String -> "text"          Array -> [...]               Dictionary -> {...}
//   Data -> {"$data": "<base64>"} (also inside arrays and dictionaries)
// Values read back keep their type: QVariant holding bool, qint64, double, QString, QVariantList,
// QVariantMap or QByteArray. A missing key and a stored false stay different (contains()).
//
// Values that grow with the photos (records per photo, marks per folder) can be kept out of the
// file, in files of their own in the folder "<file name without .json>.d" beside it, one per key
// or one per member of a dictionary (storeKeysSeparately, storeMembersSeparately): the settings
// file stays small, and a change rewrites only the record it touches: a write builds and writes
// the records of the members that changed since the last write, never those of the others. Each
// record file is a JSON object {"key", "member" (when split by member), "value"}; the record of a
// whole key is read before the member records of the same key. A value still found in the
// settings file (written before its key was stored separately) is moved out at the next write;
// the file keeps it until its records are on disk.
//
// The file is written atomically shortly after a change (on the thread that owns the object, via
// its event loop), on synchronize(), and when the object is destroyed; standard() writes for the
// last time while the application object still exists and never from a static destructor. A file
// that cannot be used (malformed, over the size cap, a pipe, a device, a folder, unreadable) is
// moved aside as "<file>.bad-<time>" and the store starts empty. What went wrong with the file
// is told in Korean through takeTroubles(). Every operation is thread-safe. Every write
// (set*/removeObject) emits changed(key) and posts the notification
// UserDefaults::didChangeNotification (object: the file path, userInfo {"key": key}) after the
// value has been stored.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <optional>

class QTimer;

class UserDefaults : public QObject {
    Q_OBJECT
public:
    static constexpr const char* didChangeNotification = "UserDefaultsDidChange";
    // Posted (object: the file path) when a new trouble can be taken with takeTroubles().
    static constexpr const char* troubleNotification = "UserDefaultsTrouble";

    // Something the person should be told about the settings file, once.
    struct Trouble {
        QString message;  // Korean, names the file and where the old one went
    };

    // $XDG_CONFIG_HOME/Korvanel/defaults.json
    static UserDefaults& standard();
    // An independent store on `filePath` (tests, tools). Loads the file now.
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return filePath_; }

    // ---- reading ----
    bool contains(const QString& key) const;
    // Every key that starts with `prefix`.
    QStringList keysStartingWith(const QString& prefix) const;
    // The stored value, or an invalid QVariant when the key is missing.
    QVariant object(const QString& key) const;
    // false when missing; numbers are true when non-zero; strings "true"/"yes"/"1" are true.
    bool boolValue(const QString& key) const;
    // 0 when missing or not convertible; doubles are truncated; numeric strings are parsed.
    qint64 integer(const QString& key) const;
    // 0.0 when missing or not convertible.
    double doubleValue(const QString& key) const;
    // The string; numbers give their text form; nullopt for other types and when missing.
    std::optional<QString> string(const QString& key) const;
    // nullopt unless an array is stored.
    std::optional<QVariantList> array(const QString& key) const;
    // nullopt unless an array of strings only is stored.
    std::optional<QStringList> stringArray(const QString& key) const;
    // nullopt unless a dictionary is stored.
    std::optional<QVariantMap> dictionary(const QString& key) const;
    // nullopt unless Data is stored.
    std::optional<QByteArray> data(const QString& key) const;

    // ---- writing ----
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setArray(const QString& key, const QVariantList& value);
    void setStringArray(const QString& key, const QStringList& value);
    void setDictionary(const QString& key, const QVariantMap& value);
    void setData(const QString& key, const QByteArray& value);
    // Any of the supported types (int/uint/float/QStringList are normalised); an invalid or null
    // QVariant removes the key. Unsupported types are refused with a warning (returns false).
    bool setObject(const QString& key, const QVariant& value);
    void removeObject(const QString& key);
    // Sets these members of the dictionary `key` and leaves its other members as they are; a
    // member given an invalid QVariant is removed. A key holding anything but a dictionary gets
    // one. Refuses (false) when a value has an unsupported type.
    bool setDictionaryMembers(const QString& key, const QVariantMap& members);

    // Every key that starts with `prefix` goes into a record file of its own.
    void storeKeysSeparately(const QString& prefix);
    // Each member of the dictionary `key` goes into a record file of its own.
    void storeMembersSeparately(const QString& key);
    // The folder of the record files.
    QString recordsFolder() const;
    // The application's layout (standard() has it): the develop record of every photo
    // ("develop:<path>") and each folder's member of the per-folder marks in records of their own.
    void separateGrowingValues();

    // Writes pending changes now. Returns false when the file could not be written.
    bool synchronize();

    // The troubles not told yet; each is returned once. A file that cannot be written (no
    // permission, a full disk) is told once until a write succeeds again.
    QList<Trouble> takeTroubles();

signals:
    void changed(const QString& key);

private:
    void load();
    void loadSettingsFile(QVariantMap& pending);
    void loadRecords();
    bool isSeparate(const QString& key) const;  // mutex_ held
    void moveOutInlineKeys();                   // mutex_ held
    bool setAside(const QString& path, const QString& why);
    void addTrouble(Trouble trouble);
    void store(const QString& key, QVariant value);
    void markChanged(const QString& key, const QVariant& before, const QVariant& after,
                     const QSet<QString>& members);  // mutex_ held
    void announce(const QString& key, bool modified);
    void scheduleSave();
    void finish();

    const QString filePath_;
    mutable std::mutex mutex_;   // guards values_ and dirty_
    QVariantMap values_;
    bool dirty_ = false;
    bool writable_ = true;       // false when an unusable file could not be moved aside
    bool finished_ = false;      // the application ended: the last write was made
    bool toldUnwritable_ = false;
    QList<Trouble> troubles_;
    QStringList separatePrefixes_;  // guarded by mutex_, like the three below
    QSet<QString> splitKeys_;
    QSet<QString> dirtyKeys_;       // changed since the last write, every member of them
    QHash<QString, QSet<QString>> dirtyMembers_;  // split keys -> the members changed since the last write
    QSet<QString> inlineKeys_;      // the keys the settings file holds
    QSet<QString> wholeRecordKeys_; // the keys a whole record was read for at the start
    QHash<QString, QByteArray> recordText_;     // guarded by writeMutex_: record file -> its text on disk
    QHash<QString, QSet<QString>> recordFiles_; // guarded by writeMutex_: key -> its record files
    std::mutex writeMutex_;      // orders snapshots and file writes
    QTimer* saveTimer_ = nullptr;
};
