/*
 * Writes a return's record into the work file, asks for a name and copies the file there, telling
 * the user how the copy ended. GrabaModeloAEAT runs the whole path and GrabaPresentacionAEAT its
 * second half, which needs the work file already written.
 */
#include "app/taxes/comun/presentacion_aeat.h"

#include <QString>
#include <memory>

#include "tools/files/form_copy.h"
#include "app/taxes/comun/escritor_aeat.h"
#include "app/taxes/comun/form_boe.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

bool GrabaPresentacionAEAT(const std::string& modelo, const std::string& propuesto,
                           QWidget* parent) {
  const std::optional<std::string> nombre = PideNombreBOE(propuesto, parent);
  // Cancelling ends quietly, with no message, since nothing has been copied yet.
  if (!nombre) return false;
  // Creating the form and copying both sit inside the try, so a failure of either shows its
  // message and skips the confirmation.
  try {
    auto copia = std::make_unique<TFormCopy>(parent);
    copia->CopyFichero(QString::fromStdString(FicheroTrabajoAEAT()),
                       QString::fromStdString(*nombre), false);
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK,
               parent);
    return false;
  }
  MessageDlg(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo " + modelo + " ha sido grabado en el fichero " + *nombre),
      TMsgDlgType::mtInformation, mbOK, parent);
  return true;
}

bool GrabaModeloAEAT(const std::function<void(TEscritorAEAT&)>& escribe, const std::string& modelo,
                     const std::string& propuesto, QWidget* parent) {
  TEscritorAEAT escritor(FicheroTrabajoAEAT());
  if (!escritor.Escribe(escribe)) return false;
  return GrabaPresentacionAEAT(modelo, propuesto, parent);
}

}  // namespace quarix::app
