#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class UserDefaults;

// One finished client-selection session as the history keeps it. Stored as a JSON object whose
// keys are the field names; dates are seconds since 2001-01-01 00:00:00 UTC; absent optionals
// leave their key out.
struct ClientSession {
    QUuid id;
    QString sessionName;
    QString clientName;
    QString driveFolderID;
    QString viewerURL;                      // "" when none was made
    std::optional<QString> shareLink;
    int uploadedCount = 0;
    int selectionLimit = 0;
    QDateTime createdAt;
    std::optional<int> feedbackSelectedCount;
    std::optional<int> feedbackCommentCount;
    std::optional<QDateTime> feedbackReceivedAt;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or has the wrong type.
    static std::optional<ClientSession> fromJson(const QJsonObject& object);

    bool operator==(const ClientSession&) const = default;
};

// The session history, the last-session record and the selection-limit presets, kept in the user
// defaults. Pure functions over a UserDefaults store; the service publishes what they return.
// Thread-safe as UserDefaults is; callers use them on the main thread.
namespace ClientSessionHistory {

inline constexpr const char* historyKey = "cs_sessionHistory_v1";
inline constexpr const char* lastFolderIDKey = "cs_lastFolderID";
inline constexpr const char* lastSessionNameKey = "cs_lastSessionName";
inline constexpr const char* lastClientNameKey = "cs_lastClientName";
inline constexpr const char* lastViewerLinkKey = "cs_lastViewerLink";
inline constexpr const char* customPresetsKey = "cs_customSelectionPresets";
inline constexpr int maxSessions = 100;
inline constexpr int maxCustomPresets = 10;

// Seconds since 2001-01-01 00:00:00 UTC, and back.
double toReferenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);

// The stored history, newest first (stable for equal dates). Entries that do not decode are
// skipped; the others are kept. Empty when nothing usable is stored.
QList<ClientSession> load(const UserDefaults& defaults);
// Writes the list as a compact JSON array (the order given).
void store(UserDefaults& defaults, const QList<ClientSession>& sessions);
// `history` with `session` in front: earlier entries of its Drive folder removed, at most
// maxSessions kept.
QList<ClientSession> inserting(QList<ClientSession> history, const ClientSession& session);

// ---- last session ----
struct LastSession {
    QString folderID;
    QString sessionName;
    QString clientName;
    std::optional<QString> viewerLink;
};
// Writes the four keys; a missing folder id or viewer link removes its key.
void saveLastSession(UserDefaults& defaults, const std::optional<QString>& folderID, const QString& sessionName,
                     const QString& clientName, const std::optional<QString>& viewerLink);
// Nothing unless a non-empty folder id is stored.
std::optional<LastSession> lastSession(const UserDefaults& defaults);

// ---- selection-limit presets ----
// 5, 10, 20, 30, 50, 100 and 0 (no limit), in this order.
const QList<int>& builtInPresets();
bool isBuiltInPreset(qint64 value);
// The stored custom list, ascending; empty when any element is not an integer.
QList<int> loadCustomPresets(const UserDefaults& defaults);
// Adds `value` unless it is built in, already stored or not positive; keeps the ten smallest.
// Returns the list as stored afterwards (unchanged, and nothing written, when not added).
QList<int> saveCustomPreset(UserDefaults& defaults, int value);
// Removes every occurrence and stores the list (also when it was not there).
QList<int> removeCustomPreset(UserDefaults& defaults, int value);

}  // namespace ClientSessionHistory
