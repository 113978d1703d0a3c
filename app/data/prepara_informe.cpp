#include "app/data/prepara_informe.h"

#include "app/data/tdm.h"
#include "platform/report/report_model.h"

namespace quarix::app {

void PreparaInforme(quintaral::report::TReport& informe, const std::string& dispositivo) {
  if (DM != nullptr) {
    DM->ReposicionaEmpresaActiva();
    informe.printer_name = DM->ImpresoraInformes;
  }
  informe.SetDeviceType(dispositivo);
  informe.preview_maximized = true;
  informe.preview_zoom_percent = 105;
}

}  // namespace quarix::app
