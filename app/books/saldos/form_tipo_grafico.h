// "Seleccione el tipo de gráfico": the two gallery pages; the type picked
// is given at once to every series of the chart the caller names, and the
// dialog closes.
#pragma once

#include "platform/ui/form.h"

namespace quarix {
class TChartGallery;
class TDBChart;
}  // namespace quarix

namespace quarix::app {

class TFormTipoGrafico : public TForm {
  Q_OBJECT

 public:
  TFormTipoGrafico(TDBChart* destino, QWidget* padre = nullptr);

  TChartGallery* Galeria() const { return galeria_; }

 private:
  TDBChart* destino_;
  TChartGallery* galeria_;
};

}  // namespace quarix::app
