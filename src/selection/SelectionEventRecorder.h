#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What kind of culling decision a ledger row records. Raw values are the case names.
enum class SelectionEventKind {
    rated,
    colorLabel,
    spacePick,
    gSelect,
    exported,
    uploaded,
    deleted,
    aiPick,
    aiReject,
    manualPick,
    manualReject,
};
QString rawValue(SelectionEventKind kind);

// The selection event ledger as the mark operations see it. The learning area installs the real
// ledger; until then rows are dropped. record() must return at once (the ledger inserts later on
// its own queue).
class SelectionEventRecorder {
public:
    virtual ~SelectionEventRecorder() = default;
    virtual void record(const QString& photoUUID, const QString& photoPath, const QString& folderPath,
                        const std::optional<QString>& sessionID, SelectionEventKind kind,
                        const std::optional<QString>& payload, const std::optional<QString>& extraJSON,
                        const QDateTime& at) = 0;

    // The installed ledger or null. Install on the main thread before use; the caller keeps it
    // alive until it installs null again.
    static SelectionEventRecorder* shared();
    static void install(SelectionEventRecorder* recorder);
};
