#pragma once

#include "matching/RawMatchResult.h"

#include <QDialog>

#include <functional>

// Reports a JPG/RAW match copy: the counts, the files without a partner, the copies that failed
// and a way to open the destination folder.
class RawMatchResultView : public QDialog {
    Q_OBJECT
public:
    RawMatchResultView(const RawMatchResult& result, std::function<void(const QString&)> openFolder,
                       QWidget* parent = nullptr);
};
