#include "platform/ui/form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>

#include "platform/ui/application.h"
#include "platform/ui/icon_theme.h"
#include "platform/ui/modal_dialog.h"

namespace quarix {

TForm::TForm(const QString& class_name, const QString& name, QWidget* parent)
    : QWidget(parent, parent ? Qt::Window : Qt::WindowFlags()), class_name_(class_name) {
  setObjectName(name);
  setProperty("quarixClassName", class_name);
}

TForm::~TForm() = default;

QMdiSubWindow* TForm::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

void TForm::SetModalResult(TModalResult result) {
  modal_result_ = result;
  emit ModalResultSet(result);
  if (modal_ && result != mrNone) {
    if (!Close()) modal_result_ = mrNone;
  }
}

TModalResult TForm::ShowModal() {
  modal_result_ = mrNone;
  return ExecuteModal(*this);
}

void TForm::AttachToOwner() {
  if (SubWindow()) return;
  // A modal window belongs to the window that opened it, else to the main
  // window: the window manager then keeps it over its owner, out of the task
  // bar, and it opens centred over the owner instead of at a screen corner.
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner) {
    QWidget* active = QApplication::activeModalWidget();
    if (!active) active = QApplication::activeWindow();
    owner = active && active != this && active->isVisible() ? active : TApplication::MainForm();
    if (owner == this) owner = nullptr;
    if (!owner) return;
    setParent(owner, (windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
  } else if (windowType() == Qt::Window) {
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
  }
  if (!owner->isVisible()) return;
  if (!testAttribute(Qt::WA_Resized)) adjustSize();
  QRect place(QPoint(0, 0), size());
  place.moveCenter(owner->geometry().center());
  move(place.topLeft());
}

void TForm::BeginModal() {
  modal_ = true;
  closing_ = false;
}

void TForm::EndModal() { modal_ = false; }

bool TForm::Close() {
  if (QMdiSubWindow* sub = SubWindow()) return sub->close();
  if (!isVisible() && !modal_) {
    // A form that was never shown still runs its close handling, so that a
    // free-on-close window created and closed by code goes away.
    QCloseEvent event;
    closeEvent(&event);
    return event.isAccepted();
  }
  return close();
}

bool TForm::CloseQuery() { return on_close_query ? on_close_query() : true; }

void TForm::FormClose(TCloseAction& action) {
  if (on_close) on_close(action);
}

void TForm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  // A modal run always ends in a hide; the caller frees the form.
  TCloseAction action = modal_ ? TCloseAction::caHide : close_action_;
  FormClose(action);
  if (modal_ && action == TCloseAction::caNone) action = TCloseAction::caHide;
  switch (action) {
    case TCloseAction::caNone:
      event->ignore();
      return;
    case TCloseAction::caMinimize:
      event->ignore();
      if (QMdiSubWindow* sub = SubWindow())
        sub->showMinimized();
      else
        showMinimized();
      return;
    case TCloseAction::caHide:
      event->accept();
      break;
    case TCloseAction::caFree:
      event->accept();
      closing_ = true;
      if (QMdiSubWindow* sub = SubWindow()) {
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // When the form itself was closed (not through its sub-window) the
        // sub-window must still go.
        sub->hide();
        sub->deleteLater();
      } else {
        deleteLater();
      }
      break;
  }
  emit Closed();
}

bool TForm::event(QEvent* event) {
  // Before the first layout pass, so that the size the window takes and the
  // place it opens at count the glyphs.
  if (event->type() == QEvent::Polish) ApplyButtonGlyphs(this);
  return QWidget::event(event);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (on_show) on_show();
}

QPushButton* AddButtonRowWithCancel(QBoxLayout* layout, TForm* form, const QString& caption,
                                    const QString& name) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* first = new QPushButton(caption);
  first->setObjectName(name);
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"));
  cancel->setObjectName(QStringLiteral("BtnCancelar"));
  buttons->addWidget(first);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  SetButtonModalResult(cancel, form, mrCancel);
  return first;
}

void SetButtonModalResult(QAbstractButton* button, TForm* form, TModalResult result) {
  button->setProperty("quarixModalResult", static_cast<int>(result));
  QObject::connect(button, &QAbstractButton::clicked, form,
                   [form, result] { form->SetModalResult(result); });
}

void FocusControlOnItsPage(QWidget* control) {
  // A tab page sits in the tab widget's stack; bring up every page on the
  // way from the control to its window, outermost last.
  for (QWidget* w = control; w && !w->isWindow(); w = w->parentWidget()) {
    QWidget* stack = w->parentWidget();
    if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
      tabs->setCurrentWidget(w);
  }
  control->setFocus();
}

TForm* ParentForm(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* form = qobject_cast<TForm*>(w)) return form;
  return nullptr;
}

}  // namespace quarix
