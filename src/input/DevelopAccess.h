#pragma once

#include <QString>
#include <QStringList>

// What the key map reads and writes of a photo's adjustment record. The adjustments area keeps
// the full record; the map only steps these fields.
struct DevelopKeyFields {
    double exposure = 0;     // EV
    double temperature = 0;
    bool exposureAuto = false;
    bool wbAuto = false;
    bool curveAuto = false;
    // True when the whole record (not only these fields) holds no adjustment.
    bool isDefault = true;
};

// The per-photo adjustment settings as the key map needs them. Main thread.
class DevelopAccess {
public:
    virtual ~DevelopAccess() = default;

    // The photo's settings; the neutral record when it has none.
    virtual DevelopKeyFields get(const QString& url) = 0;
    // Writes these fields over the photo's record, keeping its other fields, and stores it.
    virtual void set(const QString& url, const DevelopKeyFields& fields) = 0;
    // Replaces the photo's record by the neutral one.
    virtual void resetToDefault(const QString& url) = 0;

    // The develop clipboard (in memory, not the system clipboard).
    virtual bool hasClipboard() const = 0;
    // Copies the photo's full record to the develop clipboard.
    virtual void copyToClipboard(const QString& url) = 0;
    // Writes the clipboard's white balance, exposure, curve and crop over each file's settings;
    // returns the number of files written (0 with an empty clipboard or list).
    virtual int pasteFromClipboard(const QStringList& urls) = 0;
};
