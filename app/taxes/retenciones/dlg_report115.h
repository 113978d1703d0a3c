// "Modelo 115. Retenciones Arrendamientos": the withholdings the company
// made on the rents it paid, per quarter of the open year. Its detail page
// shows a quarter's figures and rows and prints the year facsimile; its
// return page writes the tax agency's record of one quarter for the
// agency's print program or saves it for presentation. The main window
// opens it on either page.
#pragma once

#include <QFont>
#include <memory>

#include "app/common/ventanas_registradas.h"
#include "app/taxes/retenciones/detalle_retenciones.h"
#include "app/taxes/retenciones/registro_mod115.h"
#include "app/taxes/retenciones/retenciones_trimestre.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TDatePicker;
class TPageControl;
}  // namespace quarix

namespace quarix::app {

class TDlgReport115 : public TForm, public IVentanaConPaginas {
  Q_OBJECT
  Q_PROPERTY(int Pagina READ Pagina WRITE SetPagina)

 public:
  explicit TDlgReport115(QWidget* padre = nullptr);
  ~TDlgReport115() override;

  int Pagina() const;
  // 0 the detail page, 1 the return page; the other page gives up its
  // room, so the return page fits the small window it is shown in.
  void SetPagina(int pagina) override;

  // The quarter of the page shown: the selected tab, or EditTrimestre.
  TResumenRetenciones Calcula();
  void TabControl1Change();
  // The year facsimile, previewed; the detail page's quarter is selected
  // again afterwards.
  void ImprimeNormal();
  void BtnImprimirClick();
  void BtnAceptarClick();
  void BtnGrabarClick();
  // The official path. False, with the dialog left open and nothing
  // confirmed, when the presentation date is no date, the quarter's
  // withheld amount is negative, or the record or its copy could not be
  // written (after the reason is shown).
  bool ImprimeOficial();
  // The proposed presentation name of the quarter.
  std::string NombrePresentacion() const;

  TRetencionesTrimestre Retenciones;
  TResumenRetenciones Resumen;
  std::unique_ptr<quintaral::report::TReport> Report115;

  TPageControl* Notebook1 = nullptr;
  TDetalleRetenciones Detalle;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnCerrar = nullptr;
  QComboBox* ComboEjercicio = nullptr;
  QSpinBox* EditTrimestre = nullptr;
  QLabel* LabelTrimestre = nullptr;
  QCheckBox* CheckBoxAEAT = nullptr;
  QLabel* LabelFecha = nullptr;
  TDatePicker* EditFecha = nullptr;
  QPushButton* BtnAceptar = nullptr;
  QPushButton* BtnCancelar = nullptr;
  QPushButton* BtnGrabar = nullptr;

 private:
  void EditTrimestreChange();
  void CheckBoxAEATClick();
  bool GrabaAEAT();

  bool grabar_ = false;
  QWidget* cabecera_ = nullptr;
  QFont fuenteTitulo_;
};

}  // namespace quarix::app
