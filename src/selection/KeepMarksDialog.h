#pragma once

#include "selection/RatingOperations.h"

class QString;
class QWidget;

// The question a tool asks before its marks would change marks the photographer already made.
namespace KeepMarksDialog {

// Asks, over `parent`'s window, what becomes of the `count` photos whose own rating, label or pick
// the tool `title` would change: keeping them (the default, also on Escape) fills only what is
// empty. Modal.
RatingOperations::Existing ask(QWidget* parent, const QString& title, int count);

} // namespace KeepMarksDialog
