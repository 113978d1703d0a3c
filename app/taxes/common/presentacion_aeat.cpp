#include "app/taxes/common/presentacion_aeat.h"

#include <QString>
#include <memory>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/nif_declarante.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"
#include "tools/files/form_copy.h"

namespace quarix::app {

bool MuestraResultadoAEAT(const TResultadoAEAT& resultado, QWidget* parent) {
  if (resultado.Escrito) return true;
  MessageDlg(QStringLiteral("Atención:"), QString::fromStdString(resultado.Error),
             TMsgDlgType::mtError, mbOK, parent);
  return false;
}

bool CompruebaNIFEmpresa(QWidget* parent) {
  const std::string falta = FaltaNIFEmpresa();
  if (falta.empty()) return true;
  MessageDlg(QStringLiteral("Atención:"), QString::fromStdString(falta), TMsgDlgType::mtWarning,
             mbOK, parent);
  return false;
}

std::optional<TDateTime> FechaPresentacion(TDatePicker* fecha, QWidget* parent) {
  TDateTime valor = TDatePicker::kEmptyDate;
  if (fecha->TryDate(valor) && valor >= 0) return valor;
  MessageDlg(QStringLiteral("Atención:"), QStringLiteral("Fecha vacía o incorrecta"),
             TMsgDlgType::mtWarning, mbOK, parent);
  fecha->setFocus();
  return std::nullopt;
}

bool GrabaPresentacionAEAT(const std::string& modelo, const std::string& propuesto,
                           QWidget* parent) {
  const std::optional<std::string> nombre = PideNombreBOE(propuesto, parent);
  // Cancelling the name is an answer too: nothing is copied.
  if (!nombre) return true;
  if (nombre->empty()) {
    MessageDlg(QStringLiteral("Atención:"),
               QString::fromStdString("No se ha indicado el nombre del fichero: el modelo " +
                                      modelo + " no se ha grabado."),
               TMsgDlgType::mtWarning, mbOK, parent);
    return false;
  }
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
  if (!MuestraResultadoAEAT(escritor.Escribe(escribe), parent)) return false;
  return GrabaPresentacionAEAT(modelo, propuesto, parent);
}

}  // namespace quarix::app
