/*
 * Gives reports their common settings and their dialogs a common row of buttons; the bool passed
 * to the callback tells screen from printer.
 */
#include "app/data/prepara_informe.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/data/tdm.h"
#include "platform/report/report_model.h"
#include "platform/ui/form.h"

namespace quarix::app {

// Without a data module the report keeps the printer it had, and the other settings still apply.
void PreparaInforme(quintaral::report::TReport& informe, const std::string& dispositivo) {
  if (DM != nullptr) {
    DM->ReposicionaEmpresaActiva();
    informe.printer_name = DM->ImpresoraInformes;
  }
  informe.SetDeviceType(dispositivo);
  informe.preview_maximized = true;
  informe.preview_zoom_percent = 105;
}

// The buttons belong to dialogo, but the layout is returned without a parent, so the caller has to
// place it.
QHBoxLayout* BotonesInforme(TForm* dialogo, std::function<void(bool pantalla)> imprime) {
  auto* botones = new QHBoxLayout;
  auto* ver = new QPushButton(QStringLiteral("&Visualizar"), dialogo);
  ver->setObjectName(QStringLiteral("BitBtnVisualizar"));
  auto* imprimir = new QPushButton(QStringLiteral("Im&primir"), dialogo);
  imprimir->setObjectName(QStringLiteral("BitBtnImprimir"));
  auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), dialogo);
  cerrar->setObjectName(QStringLiteral("BitBtnCerrar"));
  botones->addWidget(ver);
  botones->addWidget(imprimir);
  botones->addWidget(cerrar);
  // The callback is captured by value because the clicks come after this function has returned.
  QObject::connect(ver, &QPushButton::clicked, dialogo, [imprime] { imprime(true); });
  QObject::connect(imprimir, &QPushButton::clicked, dialogo, [imprime] { imprime(false); });
  SetButtonModalResult(cerrar, dialogo, mrCancel);
  return botones;
}

}  // namespace quarix::app
