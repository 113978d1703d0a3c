#include "platform/ui/form.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPushButton>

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

TForm* ParentForm(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* form = qobject_cast<TForm*>(w)) return form;
  return nullptr;
}

}  // namespace quarix
