/*
 * Puts a question or notice to the user, through an installed handler or a real QMessageBox.
 * MessageDlg packs its arguments into a request and picks between the two; the handler sits in one
 * static slot shared by the whole process. The real box adds the flagged buttons in a fixed order,
 * maps the clicked one back to its modal result, and uses EscapeResult when none of them was
 * clicked.
 */
#include "platform/ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace quarix {

namespace {

// The slot is built on first use, so it can be reached before other statics are set up.
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

// The first of these present in a request also becomes the default button: mbYesNoCancel defaults
// to Yes, mbAbortRetryIgnore to Abort.
constexpr TMsgDlgBtn kOrder[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore};

// The role influences where the platform places the button; the result comes from ButtonResult,
// not from here.
QMessageBox::ButtonRole Role(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
    case mbOK:
    case mbRetry:
      return QMessageBox::AcceptRole;
    case mbNo:
      return QMessageBox::NoRole;
    case mbCancel:
    case mbAbort:
      return QMessageBox::RejectRole;
    case mbIgnore:
      return QMessageBox::DestructiveRole;
  }
  return QMessageBox::ActionRole;
}

}  // namespace

QString ButtonCaption(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return QStringLiteral("Sí");
    case mbNo:
      return QStringLiteral("No");
    case mbOK:
      return QStringLiteral("Aceptar");
    case mbCancel:
      return QStringLiteral("Cancelar");
    case mbAbort:
      return QStringLiteral("Anular");
    case mbRetry:
      return QStringLiteral("Reintentar");
    case mbIgnore:
      return QStringLiteral("Ignorar");
  }
  return {};
}

TModalResult ButtonResult(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return mrYes;
    case mbNo:
      return mrNo;
    case mbOK:
      return mrOk;
    case mbCancel:
      return mrCancel;
    case mbAbort:
      return mrAbort;
    case mbRetry:
      return mrRetry;
    case mbIgnore:
      return mrIgnore;
  }
  return mrNone;
}

// The tests run in order of preference: mbYesNo has no Cancel and gives mrNo, mbAbortRetryIgnore
// gives mrAbort, and mbRetry with mbIgnore falls through to mrCancel.
TModalResult EscapeResult(TMsgDlgButtons buttons) {
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbAbort) return mrAbort;
  if (buttons == mbOK || buttons == 0) return mrOk;
  return mrCancel;
}

TModalResult DefaultMessageBox(const TMessageBoxRequest& request) {
  QMessageBox box(request.parent ? request.parent : QApplication::activeWindow());
  box.setWindowTitle(request.caption);
  box.setText(request.text);
  switch (request.type) {
    case TMsgDlgType::mtWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TMsgDlgType::mtError:
      box.setIcon(QMessageBox::Critical);
      break;
    case TMsgDlgType::mtInformation:
      box.setIcon(QMessageBox::Information);
      break;
    case TMsgDlgType::mtConfirmation:
      box.setIcon(QMessageBox::Question);
      break;
    case TMsgDlgType::mtCustom:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  // A request with no buttons gets Aceptar, so the box has something to press.
  TMsgDlgButtons buttons = request.buttons ? request.buttons : TMsgDlgButtons(mbOK);
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
  for (TMsgDlgBtn b : kOrder) {
    if (!(buttons & b)) continue;
    QPushButton* button = box.addButton(ButtonCaption(b), Role(b));
    made.emplace_back(button, b);
    if (made.size() == 1) box.setDefaultButton(button);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [button, b] : made)
    if (button == clicked) return ButtonResult(b);
  return EscapeResult(buttons);
}

TModalResult MessageDlg(const QString& caption, const QString& text, TMsgDlgType type,
                        TMsgDlgButtons buttons, QWidget* parent) {
  TMessageBoxRequest request{caption, text, type, buttons, parent};
  // A copy, so that a handler that replaces itself while answering stays alive.
  TMessageBoxHandler handler = Handler();
  if (handler) return handler(request);
  return DefaultMessageBox(request);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  // Handing back the old handler lets a caller restore it afterwards.
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace quarix
