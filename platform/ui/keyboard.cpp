#include "platform/ui/keyboard.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include "platform/ui/application.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "platform/ui/printers.h"

namespace quarix {

namespace {

constexpr const char* kRoleProperty = "quarixKeyRole";

TAppKeyboard* g_instance = nullptr;

// The control a key event belongs to: the inner line edit of a spin box or
// combo stands for its owner.
QWidget* Control(QWidget* w) {
  if (!w) return nullptr;
  if (qobject_cast<QLineEdit*>(w) && w->parentWidget()) {
    QWidget* p = w->parentWidget();
    if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p)) return p;
    // Controls of this layer built around a line edit mark the owner.
    if (p->property(kRoleProperty).isValid() && !w->property(kRoleProperty).isValid()) return p;
  }
  return w;
}

TKeyRole Classify(QWidget* w) {
  TKeyRole role = KeyRoleOf(w);
  if (role != TKeyRole::krDefault) return role;
  if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return TKeyRole::krMultiline;
  if (qobject_cast<QComboBox*>(w)) return TKeyRole::krCombo;
  if (qobject_cast<QRadioButton*>(w)) {
    // A button of a radio group moves like the group.
    QWidget* p = w->parentWidget();
    if (p && KeyRoleOf(p) == TKeyRole::krEdit) return TKeyRole::krEdit;
    return TKeyRole::krRadioButton;
  }
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
      qobject_cast<QCheckBox*>(w))
    return TKeyRole::krEdit;
  return TKeyRole::krNone;
}

bool TakesTab(QWidget* w, QWidget* scope) {
  if (!w || !w->isEnabled() || !w->isVisibleTo(scope) || !(w->focusPolicy() & Qt::TabFocus))
    return false;
  if (w->focusProxy()) return false;
  if (!scope->isAncestorOf(w)) return false;
  // Parts of a compound control are reached through the control itself.
  for (QWidget* p = w->parentWidget(); p && p != scope; p = p->parentWidget())
    if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) || !p->isEnabled())
      return false;
  // Of an exclusive radio group only the checked button takes the Tab key.
  if (auto* radio = qobject_cast<QRadioButton*>(w))
    if (radio->autoExclusive() && !radio->isChecked()) {
      for (QObject* sibling : radio->parent()->children())
        if (auto* other = qobject_cast<QRadioButton*>(sibling);
            other && other != radio && other->autoExclusive() && other->isChecked())
          return false;
    }
  return true;
}

bool KeyIs(QKeyEvent* k, int key) {
  return k->key() == key && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

}  // namespace

void SetKeyRole(QWidget* widget, TKeyRole role) {
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

TKeyRole KeyRoleOf(QWidget* widget) {
  QVariant v = widget->property(kRoleProperty);
  return v.isValid() ? static_cast<TKeyRole>(v.toInt()) : TKeyRole::krDefault;
}

bool FocusNextControl(QWidget* from, bool forward) {
  if (!from) return false;
  QWidget* scope = ParentForm(from);
  if (!scope) scope = from->window();
  // The chain of a form inside an MDI frame still runs through the frame.
  QWidget* w = from;
  for (int guard = 0; guard < 10000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) return false;
    if (TakesTab(w, scope)) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

TAppKeyboard::TAppKeyboard() {
  on_print_screen = [] {
    QWidget* window = QApplication::activeWindow();
    if (!window) return;
    if (MessageDlg(QStringLiteral("Confirmación"),
                   QStringLiteral("¿Desea imprimir la ventana activa?"),
                   TMsgDlgType::mtConfirmation, mbOKCancel) == mrOk)
      PrintWindowPicture(window);
  };
}

TAppKeyboard* TAppKeyboard::Install() {
  if (!g_instance) {
    g_instance = new TAppKeyboard;
    qApp->installEventFilter(g_instance);
  }
  return g_instance;
}

TAppKeyboard* TAppKeyboard::Instance() { return g_instance; }

void TAppKeyboard::Uninstall() {
  if (!g_instance) return;
  qApp->removeEventFilter(g_instance);
  delete g_instance;
  g_instance = nullptr;
}

namespace {

// A window with a default button takes Enter in its fields as that button,
// as a dialog does (the login's "&Aceptar"); elsewhere Enter moves on.
bool PressDefaultButton(QWidget* widget) {
  QWidget* window = widget->window();
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->isDefault() && b->isEnabled() && b->isVisibleTo(window)) {
      b->click();
      return true;
    }
  return false;
}

}  // namespace

bool TAppKeyboard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  // A key travels up the parents when a widget ignores it; act once, on its
  // first delivery.
  QWidget* focus = QApplication::focusWidget();
  if (focus ? widget != focus : !widget->isWindow()) return false;
  auto* k = static_cast<QKeyEvent*>(event);

  if (event->type() == QEvent::KeyRelease) {
    if (k->key() == Qt::Key_Print && !k->isAutoRepeat() && on_print_screen) {
      on_print_screen();
      return true;
    }
    return false;
  }

  if (KeyIs(k, Qt::Key_Escape)) {
    // An open menu or drop-down list takes Esc to close itself, and no more.
    if (QApplication::activePopupWidget()) return false;
    // Only the program's forms close on Esc; message boxes and Qt's own
    // dialogs keep their meaning of the key.
    if (TForm* form = TApplication::ActiveForm();
        form && qobject_cast<TForm*>(QApplication::activeWindow() ? QApplication::activeWindow()
                                                                  : widget->window())) {
      form->Close();
      return true;
    }
    return false;
  }
  if (KeyIs(k, Qt::Key_F1)) {
    TForm* form = TApplication::ActiveForm();
    ShowHelp(TApplication::HelpFile(), form ? form->HelpContext() : 0);
    return true;
  }

  QWidget* control = Control(widget);
  bool enter = KeyIs(k, Qt::Key_Return) || KeyIs(k, Qt::Key_Enter);
  switch (Classify(control)) {
    case TKeyRole::krEdit:
      if (enter && PressDefaultButton(widget)) return true;
      if (enter || KeyIs(k, Qt::Key_Down)) return FocusNextControl(widget, true), true;
      if (KeyIs(k, Qt::Key_Up)) return FocusNextControl(widget, false), true;
      return false;
    case TKeyRole::krCombo:
    case TKeyRole::krRadioButton:
      if (enter) {
        // An open drop-down list takes Enter to pick its row.
        if (auto* combo = qobject_cast<QComboBox*>(control);
            combo && combo->view() && combo->view()->isVisible())
          return false;
        if (PressDefaultButton(widget)) return true;
        FocusNextControl(widget, true);
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool PrintWindowPicture(QWidget* window) {
  if (!window) return false;
  QPixmap picture = window->grab();
  std::unique_ptr<QPrinter> printer = OpenPrintTarget(QString(), window->windowTitle());
  if (!printer) return false;
  QPainter painter;
  if (!painter.begin(printer.get())) return false;
  QRect page = painter.viewport();
  QSize size = picture.size();
  size.scale(page.size(), Qt::KeepAspectRatio);
  painter.setViewport(page.x(), page.y(), size.width(), size.height());
  painter.setWindow(picture.rect());
  painter.drawPixmap(0, 0, picture);
  return painter.end();
}

}  // namespace quarix
