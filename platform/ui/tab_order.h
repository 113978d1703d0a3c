// The Tab key follows the eye: the fields of a window are chained in the
// order they stand on the screen, rows from top to bottom and each row from
// left to right, so that a user who types in screen order fills the fields
// they see in that order.
#pragma once

#include <QList>

class QWidget;

namespace quarix {

// The widgets in screen order within `frame`: a widget whose middle lies
// within the height of a row's first widget is in that row.
QList<QWidget*> ScreenOrder(QList<QWidget*> widgets, QWidget* frame);

// Chains the Tab order of the window's fields in screen order now, and
// again whenever the window is shown or one of its tab pages comes up (a
// page is laid out only when it shows).
void KeepTabOrderOnScreen(QWidget* window);

}  // namespace quarix
