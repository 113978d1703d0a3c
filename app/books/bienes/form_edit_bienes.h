// The editor of an investment good and its amortization plan, on the shared
// row of `Bienes` in insert or edit state. The plan is worked on in a table
// of the in-memory database and reaches `Amortizaciones` only on "Grabar",
// which stores the good and replaces its plan in one transaction: a failure
// leaves both as they were and the editor open with the working plan.
#pragma once

#include <memory>
#include <string>

#include "app/books/common/form_edicion.h"
#include "app/common/ventanas_registradas.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace quarix {
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormEditBienes : public TFormEdicion, public IBienDesdeFactura {
  Q_OBJECT

 public:
  explicit TFormEditBienes(QWidget* padre = nullptr);
  ~TFormEditBienes() override;

  // The good comes from an investment invoice being entered: its data are
  // given and locked. Set by the caller before showing.
  bool DesdeFactura = false;
  std::string DescripcionFactura;
  TDateTime FechaFactura = 0;
  double BaseFactura = 0;
  double CuotaIVAFactura = 0;
  // The same, as the entry form hands them over.
  void DatosFactura(const QString& descripcion, double fecha, double base,
                    double cuotaIVA) override;

  // "Generar Cuadro" with its checks; GeneraCuadro builds the plan alone.
  void BtnGenerar();
  void GeneraCuadro();
  void BorraCuadro();
  void CargaAmortizaciones();
  void GrabaAmortizaciones(double codigo);
  void CalculaIVA();
  // "Grabar" and "Salir".
  void GrabarBien();
  void Salir();

  QTabWidget* Paginas() const { return paginas_; }
  TQuarixTable& Cuadro() { return cuadro_; }
  TDBGrid* RejillaAnual() const { return rejillaAnual_; }
  TDBGrid* RejillaTrimestral() const { return rejillaTrimestral_; }
  QRadioButton* VerTrimestral() const { return verTrimestral_; }
  TDBEdit* Descripcion() const { return descripcion_; }
  TDBDateEdit* FechaInicio() const { return fecha_; }
  TDBEdit* Base() const { return base_; }
  TDBEdit* IVA() const { return iva_; }
  TDBEdit* CuotaIVA() const { return cuota_; }
  TDBLookupCombo* TipoBien() const { return tipoBien_; }
  TDBRadioGroup* Metodo() const { return metodo_; }
  TDBEdit* Valor() const { return valor_; }
  QLabel* EtiquetaValor() const { return etiquetaValor_; }
  QLabel* UnidadValor() const { return unidadValor_; }
  QLabel* CoeficienteMaximo() const { return coeficiente_; }
  QLabel* PeriodoMaximo() const { return periodo_; }
  QLabel* AvisoGenerar() const { return aviso_; }
  QPushButton* Generar() const { return generar_; }

 protected:
  void showEvent(QShowEvent* evento) override;
  bool CloseQuery() override;

 private:
  // The window is built one page and group at a time, in the order they
  // stand.
  void AbreCuadros();
  void CreaPaginaDatos();
  void CreaDatosBien(QVBoxLayout* ld);
  void CreaGrupoAmortizacion(QVBoxLayout* ld);
  void CreaPaginaCuadro();
  void CreaPaginaBaja();
  void ConectaControles();

  // Shows the check's message, the first page and the focus on the field.
  void Falla(const QString& mensaje, QWidget* campo);
  // The labels and bold maxima of the method shown.
  void MuestraMetodo();
  void MuestraMaximos();
  void EligeTipo();
  void CambiaValor();
  TDateTime Fecha() const;

  TQuarixTable cuadro_;   // the working plan, in memory
  TQuarixTable almacen_;  // the stored plan of the current good
  db::TDataSource dsCuadro_, dsAlmacen_;
  bool preparado_ = false;
  bool grabado_ = false;
  bool cargando_ = false;

  QTabWidget* paginas_;
  TDBEdit* descripcion_;
  TDBDateEdit* fecha_;
  TDBEdit* base_;
  TDBEdit* iva_;
  TDBEdit* cuota_;
  TDBLookupCombo* tipoBien_;
  QLabel* coeficiente_;
  QLabel* periodo_;
  TDBRadioGroup* metodo_;
  QLabel* etiquetaValor_;
  TDBEdit* valor_;
  QLabel* unidadValor_;
  QLabel* etiquetaActividad_;
  TDBLookupCombo* actividad_;
  QLabel* aviso_;
  QPushButton* generar_;
  QPushButton* borrar_;
  QStackedWidget* rejillas_;
  TDBGrid* rejillaAnual_;
  TDBGrid* rejillaTrimestral_;
  QRadioButton* verTrimestral_;
};

}  // namespace quarix::app
