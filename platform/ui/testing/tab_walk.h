// Walking a window with the Tab key as a user does, to check that the
// keyboard goes where the eye goes: the fields in the order they stand on
// the screen, rows from top to bottom and each row from left to right.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace quarix {

struct TTabWalk {
  QList<QWidget*> visited;  // the widgets that took the keys, in the order Tab reached them
  QList<QWidget*> screen;   // the same widgets in screen order
  QString problem;          // what stopped the walk, when it stopped early
  // Empty when the walk followed the screen; else both orders, by name.
  QString Mismatch() const;
};

// Gives the focus to the window's first field on the screen and presses
// Tab (through the application, as a key from the keyboard) until the focus
// is back on it, at most `max_keys` times.
TTabWalk WalkTab(QWidget* window, int max_keys = 120);

// The component name of the field whose inner widget has the focus (the
// date or lookup edit of the line edit that takes its keys).
QString TabFieldName(QWidget* focused);

// The window painted with each visited widget framed and numbered in the
// order Tab reached it, saved as a PNG to look at.
bool GrabTabOrder(QWidget* window, const TTabWalk& walk, const QString& path);

}  // namespace quarix
