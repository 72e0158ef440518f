#pragma once

#include "input/DevelopAccess.h"

class DevelopStore;

// The key map's view of the develop store: steps and switches of the focused photo, reset, and
// the develop clipboard. Posts "korvanelAdjustmentActivity" after exposure and temperature steps.
class DevelopKeyAccess final : public DevelopAccess {
public:
    explicit DevelopKeyAccess(DevelopStore& store) : store_(store) {}

    DevelopKeyFields get(const QString& url) override;
    void set(const QString& url, const DevelopKeyFields& fields) override;
    void resetToDefault(const QString& url) override;
    bool hasClipboard() const override;
    void copyToClipboard(const QString& url) override;
    int pasteFromClipboard(const QStringList& urls) override;

private:
    DevelopStore& store_;
};
