/*
 * Builds the common frame of the listing dialogs and runs their reports. The constructor stacks
 * the header, an empty body and the report buttons; a button press reaches the derived class
 * through the virtual Imprime, which can pass its filled report to ImprimeInforme.
 */
#include "app/common/dlg_listado.h"

#include <QVBoxLayout>

#include "app/data/prepara_informe.h"
#include "app/common/cabecera_ventana.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

void AvisoListadoVacio(QWidget* padre) {
  MessageDlg(QStringLiteral("Atención:"),
             QStringLiteral("No existe ningún registro dentro de los parámetros seleccionados "
                            "para confeccionar el listado."),
             TMsgDlgType::mtInformation, mbOK, padre);
}

void AvisoFicheroVacio(QWidget* padre) {
  MessageDlg(
      QStringLiteral("Atención:"),
      QStringLiteral("No existe ningún registro en el fichero para confeccionar el listado."),
      TMsgDlgType::mtInformation, mbOK, padre);
}

TDlgListado::TDlgListado(const QString& clase, const QString& nombre, const QString& titulo,
                         int icono, QWidget* padre)
    : TForm(clase, nombre, padre) {
  SetCaption(titulo);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, titulo, icono));
  // The body takes all the stretch, so spare height goes to it and not to the header or the
  // buttons.
  cuerpo_ = new QVBoxLayout;
  lay->addLayout(cuerpo_, 1);
  // The lambda calls Imprime only on a press, when the derived object is complete; during this
  // constructor the function is still pure virtual.
  lay->addLayout(BotonesInforme(this, [this](bool pantalla) { Imprime(pantalla); }));
}

void TDlgListado::ImprimeInforme(quintaral::report::TReport& informe, bool pantalla) {
  PreparaInforme(informe, pantalla ? "Screen" : "Printer");
  // Only the printing is guarded: an exception from PreparaInforme reaches the caller.
  try {
    quintaral::report::PrintReport(informe);
  } catch (const std::exception& error) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(error.what()), TMsgDlgType::mtError,
               mbOK, this);
  }
}

}  // namespace quarix::app
