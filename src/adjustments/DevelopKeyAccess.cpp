#include "adjustments/DevelopKeyAccess.h"

#include "adjustments/AdjustmentNotifications.h"
#include "adjustments/DevelopStore.h"

DevelopKeyFields DevelopKeyAccess::get(const QString& url) {
    const DevelopSettings s = store_.get(url);
    DevelopKeyFields f;
    f.exposure = s.exposure;
    f.temperature = s.temperature;
    f.exposureAuto = s.exposureAuto;
    f.wbAuto = s.wbAuto;
    f.curveAuto = s.curveAuto;
    f.isDefault = s.isDefault();
    return f;
}

void DevelopKeyAccess::set(const QString& url, const DevelopKeyFields& f) {
    DevelopSettings s = store_.get(url);
    const bool stepped = s.exposure != f.exposure || s.temperature != f.temperature;
    s.exposure = f.exposure;
    s.temperature = f.temperature;
    s.exposureAuto = f.exposureAuto;
    s.wbAuto = f.wbAuto;
    s.curveAuto = f.curveAuto;
    store_.set(s, url);
    if (stepped) AdjustmentNotifications::postActivity();
}

void DevelopKeyAccess::resetToDefault(const QString& url) { store_.set(DevelopSettings(), url); }

bool DevelopKeyAccess::hasClipboard() const { return store_.clipboard().has_value(); }

void DevelopKeyAccess::copyToClipboard(const QString& url) { store_.copyToClipboard(store_.get(url)); }

int DevelopKeyAccess::pasteFromClipboard(const QStringList& urls) {
    const auto& all = DevelopSettings::allMasks();
    return store_.pasteFromClipboard(urls, DevelopComponents(all.begin(), all.end()));
}
