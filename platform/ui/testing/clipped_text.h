// Finds the texts a window cuts off: a label, button, check box, group box
// title, tab or column heading whose text is wider than the room it is
// shown in, once the window is shown and laid out. Each finding reads
// "<window class>/<widget name>: \"<text>\" needs <n> px, shows <m>".
#pragma once

#include <QStringList>

class QWidget;

namespace quarix {

// The visible widgets of the window as they stand now.
QStringList ClippedTexts(QWidget* window);
// The same on every page of every tab widget of the window (each page made
// current in turn, then the first ones put back), without repeats.
QStringList ClippedTextsOnEveryPage(QWidget* window);

// The visible line edits whose whole text does not fit the room inside
// their frame and margins (an amount shown with its leading digits cut).
QStringList ClippedLineEdits(QWidget* window);

}  // namespace quarix
