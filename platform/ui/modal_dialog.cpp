/*
 * Runs a form as a modal window by spinning a local event loop until the form reports Closed or is
 * destroyed, then reads its modal result. An installed handler can take over the whole run.
 */
#include "platform/ui/modal_dialog.h"

#include <QEventLoop>
#include <QPointer>
#include <utility>

#include "platform/ui/form.h"

namespace quarix {

namespace {

TModalDialogHandler& Handler() {
  static TModalDialogHandler handler;
  return handler;
}

}  // namespace

TModalResult DefaultModalDialog(TForm& form) {
  QPointer<TForm> guard(&form);
  QEventLoop loop;
  QObject::connect(&form, &TForm::Closed, &loop, &QEventLoop::quit);
  QObject::connect(&form, &QObject::destroyed, &loop, &QEventLoop::quit);
  form.BeginModal();
  form.setWindowModality(Qt::ApplicationModal);
  form.show();
  form.raise();
  form.activateWindow();
  // A form that closed while being shown has already sent Closed, and a loop started after that
  // would not be ended by it.
  if (form.isVisible()) loop.exec(QEventLoop::DialogExec);
  // Once the form is destroyed, nothing below may touch it.
  if (!guard) return mrCancel;
  form.EndModal();
  form.setWindowModality(Qt::NonModal);
  return form.ModalResult() == mrNone ? mrCancel : form.ModalResult();
}

TModalResult ExecuteModal(TForm& form) {
  // Whoever runs the form, it opens over its owner, not at a screen corner.
  form.AttachToOwner();
  TModalDialogHandler handler = Handler();
  if (handler) return handler(form);
  return DefaultModalDialog(form);
}

TModalDialogHandler SetModalDialogHandler(TModalDialogHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace quarix
