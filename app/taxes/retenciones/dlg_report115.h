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
#include "app/taxes/common/dlg_trimestral.h"
#include "app/taxes/retenciones/detalle_retenciones.h"
#include "app/taxes/retenciones/registro_mod115.h"
#include "app/taxes/retenciones/retenciones_trimestre.h"

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TPageControl;
}

namespace quarix::app {

class TDlgReport115 : public TDlgTrimestral, public IVentanaConPaginas {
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
  void BtnAceptarClick() { Acepta(); }
  // The proposed presentation name of the quarter.
  std::string NombrePresentacion() const override;

  TRetencionesTrimestre Retenciones;
  TResumenRetenciones Resumen;
  std::unique_ptr<quintaral::report::TReport> Report115;

  TPageControl* Notebook1 = nullptr;
  TDetalleRetenciones Detalle;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnCerrar = nullptr;
  QPushButton* BtnAceptar = nullptr;

 protected:
  // The year facsimile, as without the official box.
  void ImprimeBorrador(int) override { ImprimeNormal(); }
  // The official path stops, the dialog left open and nothing confirmed,
  // when the quarter's withheld amount is negative (after the reason).
  bool PreparaOficial(int trimestre) override;
  int SignoResultado() const override { return Resumen.retenciones > 0 ? 1 : 0; }
  double ResultadoModelo() const override { return Resumen.Retenciones(); }
  bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime presentacion) override;

 private:
  QWidget* cabecera_ = nullptr;
  QFont fuenteTitulo_;
};

}  // namespace quarix::app
