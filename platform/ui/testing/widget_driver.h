// Driving windows in tests: widgets found by component name, typing, keys,
// clicks, the picture of a window and the list of its visible named widgets.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace quarix {

// The widget with this component name: the root itself or any widget below
// it. Null when there is none.
QWidget* FindWidget(QWidget* root, const QString& name);
template <typename T>
T* FindWidgetAs(QWidget* root, const QString& name) {
  return qobject_cast<T*>(FindWidget(root, name));
}

// Shows the window of the widget, makes it the active window and gives the
// widget the focus.
void FocusWidget(QWidget* widget);

// Key press and release delivered as the user's would be: to the widget
// with the focus (through the application's event filters).
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString());
void ReleaseKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Focuses the widget and types the text one key at a time.
void TypeText(QWidget* widget, const QString& text);
// Buttons are clicked; other widgets get a left click in their middle.
void Click(QWidget* widget);

// Runs the event loop for at most `ms` milliseconds of events.
void ProcessEventsFor(int ms);

// Renders the window (shown or not) into a PNG file.
bool GrabToPng(QWidget* window, const QString& path);

// The component names of the widgets of the window that are visible (the
// window itself included), in tree order.
QStringList VisibleWidgetNames(QWidget* window);
// Those of `names` that are not among the visible ones.
QStringList MissingVisibleWidgets(QWidget* window, const QStringList& names);

}  // namespace quarix
