#pragma once

#include <QString>

class QWidget;

// The notice shown when compare is asked for with other than 2 to 4 photos selected.
namespace DisabledGuide {

QString compareDisabledText(int currentCount);
// Modal; returns once the notice is closed.
void showCompareDisabled(QWidget* parent, int currentCount);

}  // namespace DisabledGuide
