// The one message box of the program. Every question and notice goes
// through MessageDlg, so that tests answer it by caption and text and the
// buttons read in Spanish whatever the machine's language.
#pragma once

#include <QString>
#include <functional>

#include "platform/ui/modal_result.h"

class QWidget;

namespace quarix {

struct TMessageBoxRequest {
  QString caption;
  QString text;
  TMsgDlgType type = TMsgDlgType::mtInformation;
  TMsgDlgButtons buttons = mbOK;
  QWidget* parent = nullptr;
};

using TMessageBoxHandler = std::function<TModalResult(const TMessageBoxRequest&)>;

// Shows the box and answers the button pressed; closing the box without a
// button answers Cancel when offered, else No, else the only button.
TModalResult MessageDlg(const QString& caption, const QString& text, TMsgDlgType type,
                        TMsgDlgButtons buttons = mbOK, QWidget* parent = nullptr);

// Installs a replacement (an empty handler restores the real box) and
// answers the one it replaced.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// The real box, for a replacement that wants to pass a request through.
TModalResult DefaultMessageBox(const TMessageBoxRequest& request);

// "Aceptar", "Cancelar", "Sí", "No", "Reintentar", "Anular", "Ignorar".
QString ButtonCaption(TMsgDlgBtn button);
TModalResult ButtonResult(TMsgDlgBtn button);
// The result a box gives when the user closes it with Esc or the title bar.
TModalResult EscapeResult(TMsgDlgButtons buttons);

}  // namespace quarix
