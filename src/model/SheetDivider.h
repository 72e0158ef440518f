#pragma once

class QFrame;
class QWidget;

// The thin grey line between the groups of a sheet's column.
QFrame* sheetDivider(QWidget* parent);
