/*
 * Acts on widgets the way a user's hands would, by sending Qt events straight to them, and reports
 * what a window shows. Keys go to whichever widget has the focus, so TypeText calls FocusWidget
 * before it presses anything. The input functions process pending events before they return, so
 * the effects of one action are normally in place before the next.
 */
#include "platform/ui/testing/widget_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

namespace quarix {

// The root is tested separately because findChild looks at descendants and not at the object
// itself.
QWidget* FindWidget(QWidget* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  return root->findChild<QWidget*>(name);
}

void FocusWidget(QWidget* widget) {
  QWidget* window = widget->window();
  if (!window->isVisible()) window->show();
  window->activateWindow();
  // Focus takes effect in the active window, and setting it here avoids waiting for the window
  // system to grant the activation.
  QApplication::setActiveWindow(window);
  widget->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
}

namespace {

QWidget* KeyTarget() {
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  return QApplication::activeWindow();
}

}  // namespace

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QWidget* target = KeyTarget();
  if (!target) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(target, &press);
  // Looked up again because the press may have moved the focus, as Tab does, or closed the window.
  // The release then goes to the new holder, and is dropped if there is none.
  if (QWidget* now = KeyTarget()) {
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(now, &release);
  }
  QCoreApplication::processEvents();
}

void ReleaseKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = KeyTarget();
  if (!target) return;
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QCoreApplication::sendEvent(target, &release);
  QCoreApplication::processEvents();
}

void TypeText(QWidget* widget, const QString& text) {
  FocusWidget(widget);
  for (QChar ch : text) {
    Qt::Key key = Qt::Key_unknown;
    // Qt's key codes for printable ASCII equal the upper-case character: 'a' (0x61) becomes 0x41,
    // Key_A. Other characters, such as 'ñ', go out as Key_unknown and are carried by the event's
    // text, which keeps the original case.
    if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F)
      key = static_cast<Qt::Key>(ch.toUpper().unicode());
    PressKey(key, Qt::NoModifier, QString(ch));
  }
}

void Click(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // click() does nothing on a disabled button, so a test cannot press what a user could not.
    button->click();
  } else {
    QPointF local = QRectF(widget->rect()).center();
    QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
  }
  QCoreApplication::processEvents();
}

void ProcessEventsFor(int ms) {
  QDeadlineTimer deadline(ms);
  // processEvents can return before its time is up, hence the loop. The lower bound of 1 ms covers
  // a deadline that passes between the two checks.
  while (!deadline.hasExpired())
    QCoreApplication::processEvents(
        QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
        static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
}

bool GrabToPng(QWidget* window, const QString& path) {
  if (!window) return false;
  if (!window->testAttribute(Qt::WA_WState_Polished)) window->ensurePolished();
  QPixmap picture = window->grab();
  return !picture.isNull() && picture.save(path, "PNG");
}

QStringList VisibleWidgetNames(QWidget* window) {
  QStringList out;
  if (!window) return out;
  if (!window->objectName().isEmpty() && window->isVisible()) out << window->objectName();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
    // In a hidden window no child counts as visible, so isVisibleTo asks instead which ones would
    // appear if the window were shown.
    if (window->isVisible() ? w->isVisible() : w->isVisibleTo(window)) out << w->objectName();
  }
  return out;
}

QStringList MissingVisibleWidgets(QWidget* window, const QStringList& names) {
  QStringList visible = VisibleWidgetNames(window);
  QStringList missing;
  for (const QString& n : names)
    if (!visible.contains(n)) missing << n;
  return missing;
}

}  // namespace quarix
