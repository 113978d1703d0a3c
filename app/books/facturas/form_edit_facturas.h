// The one window through which incomes, expenses and purchases of investment
// goods are entered and changed: up to three VAT lines with surcharge, a
// withholding and five due dates, on the shared book row in insert or edit
// state. In add mode it stays open after each stored row with a fresh one
// of the same kind (continuous entry); a change closes after storing. The
// arithmetic and the checks are the rule classes beside it
// (calculo_factura.h, comprobacion_factura.h, reglas_apunte.h).
#pragma once

#include <QDate>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/books/common/form_edicion.h"
#include "app/books/facturas/calculo_factura.h"
#include "app/books/facturas/comprobacion_factura.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace quarix {
class TDBCheckBox;
class TDBDateEdit;
class TDBEdit;
class TDBLookupCombo;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormEditFacturas : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditFacturas(QWidget* padre = nullptr);
  ~TFormEditFacturas() override;

  // The kinds of " Tipo de Operación ", in order.
  enum { kIngreso, kGasto, kBienes };

  bool EsFacturaActual() const { return esFacturaActual_; }
  const std::string& ClienteAnterior() const { return clienteAnterior_; }
  TDateTime FechaAnterior() const { return fechaAnterior_; }
  double TotalAnterior() const { return totalAnterior_; }
  int AlturaCompleta() const { return alturaCompleta_; }
  int AlturaReducida() const { return alturaReducida_; }

  // The operations of the window, public so that callers and tests drive
  // them as the controls do.
  void CambiaTipo(int indice);
  void FiltraComboIVA(const std::string& libro);
  void FiltraTipo();
  void SalidaConcepto();
  void ConfiguraVentana();
  void SalidaCliente();
  void SalidaClaseIVA();
  void RevisaEstado();
  void Calcula();
  void CalculaBases();
  void GeneraVencimientos();
  void BorraVencimientos();
  void RevisaVencimientos();
  void GrabarFactura();
  // The amount edit whose typed text the field refuses, if any.
  TDBEdit* ImporteRechazado() const;
  void Salir();
  // "Añadir" of the client/supplier lookup: the client editor of the main
  // window in add mode, then the list again.
  void AnadeCliente();

  TRadioGroup* RadioTipo() const { return radioTipo_; }
  TDBLookupCombo* EditTipo() const { return editTipo_; }
  TDBLookupCombo* EditProveedor() const { return editProveedor_; }
  TDBLookupCombo* ComboIVA() const { return comboIVA_; }
  TDBLookupCombo* ComboActividad() const { return comboActividad_; }
  TDBDateEdit* EditFecha() const { return editFecha_; }
  TDBEdit* EditConcepto() const { return editConcepto_; }
  TDBEdit* EditFactura() const { return editFactura_; }
  TDBEdit* EditImporte() const { return editImporte_; }
  TDBEdit* EditBase(int n) const { return lineas_[n - 1].base; }
  TDBEdit* EditIVA(int n) const { return lineas_[n - 1].iva; }
  TDBEdit* EditRE(int n) const { return lineas_[n - 1].re; }
  TDBEdit* EditRetencion() const { return editRetencion_; }
  TDBEdit* EditTotal() const { return editTotal_; }
  QComboBox* ComboTipoRetencion() const { return comboTipoRetencion_; }
  TDBCheckBox* CheckBoxFactura() const { return checkFactura_; }
  TDBCheckBox* CheckBoxRecc() const { return checkRecc_; }
  QLabel* LabelIVA() const { return labelIVA_; }
  QGroupBox* PanelIVA() const { return panelIVA_; }
  QTabWidget* Paginas() const { return paginas_; }
  TRadioGroup* RadioVtos() const { return radioVtos_; }
  TDBEdit* EditImporteVto(int n) const { return importesVto_[n - 1]; }
  TDBDateEdit* EditFechaVto(int n) const { return fechasVto_[n - 1]; }
  QLabel* Titulo() const { return titulo_; }

 protected:
  bool AnadeOtro() const override { return Alta(); }
  void AntesDeGrabar() override;
  void TrasAnadirOtro() override;
  bool CloseQuery() override;
  void showEvent(QShowEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  struct TLinea {
    TDBEdit *base, *iva, *cuotaIVA, *re, *cuotaRE;
    TDBCheckBox* deducible;
  };
  // The window is built one row, panel and page at a time, in the order
  // they stand.
  void AbreListas();
  TDBEdit* CreaEdit(QWidget* padre, const QString& nombre, const std::string& campo, bool importe);
  TDBLookupCombo* CreaLookup(QWidget* padre, const char* nombre, db::TDataSource* lista,
                             const char* clave, const char* columnas, std::vector<int> anchos,
                             const char* campo);
  void CreaPaginaEntrada();
  void CreaFilaTipo(QWidget* entrada, QVBoxLayout* layEntrada);
  void CreaDatosFila(QWidget* entrada, QVBoxLayout* layEntrada);
  void CreaPanelIVA(QWidget* entrada, QVBoxLayout* layEntrada);
  void CreaPaginaVencimientos();
  void CreaBotones(QVBoxLayout* lay);
  void ConectaControles();

  bool Editando() const;
  void PonEnEdicion();
  std::string Moneda() const;
  std::string Tipo() const;
  // Whether the focus is on its way to "&Salir": leaving a field then runs
  // none of its rules.
  bool HaciaSalir() const;
  bool ConceptoConIVA() const;
  void AplicaLayout(bool conIVA);
  void MuestraLibro(const TValoresApunte& v);
  void ClaseSinPanel(TValoresApunte& v) const;
  void PonFechaPropuesta(TDateTime porDefecto);
  void HabilitaVencimientos();
  QWidget* Campo(TCampoFactura c) const;
  TEstadoFormFactura Estado() const;
  void RellenaDatosBien();
  // What is typed into an amount or a rate reaches its field and the row is
  // computed at once, the edit keeping its text and caret.
  void SigueTecleo(TDBEdit* e);
  // Due dates generated in this window follow the total they were made from.
  void SigueVencimientos(TValoresApunte& v) const;
  void MuestraTotalVto(double total);
  void Notifica(const std::string& cliente, TDateTime fecha, double total);

  TQuarixTable clientes_, dataSetClientes_, conceptos_;
  db::TDataSource dsClientes_, dsDataSetClientes_, dsConceptos_;

  QLabel* titulo_;
  QLabel* etiquetaCliente_;
  QLabel* etiquetaConcepto_;
  QLabel* etiquetaFactura_;
  QLabel* etiquetaImporte_;
  QLabel* etiquetaActividad_;
  QLabel* labelIVA_;
  TRadioGroup* radioTipo_;
  TDBLookupCombo* comboActividad_;
  TDBLookupCombo* editTipo_;
  TDBLookupCombo* editProveedor_;
  TDBDateEdit* editFecha_;
  TDBEdit* editConcepto_;
  TDBEdit* editFactura_;
  TDBEdit* editImporte_;
  TDBLookupCombo* comboIVA_;
  QGroupBox* panelIVA_;
  std::array<TLinea, 3> lineas_{};
  TDBEdit* editRetencion_;
  TDBEdit* editCuotaRetencion_;
  QComboBox* comboTipoRetencion_;
  TDBEdit* editTotal_;
  TDBCheckBox* checkFactura_;
  TDBCheckBox* checkRecc_;
  QTabWidget* paginas_;
  QWidget* paginaVtos_;
  TRadioGroup* radioVtos_;
  std::array<TDBDateEdit*, 5> fechasVto_{};
  std::array<TDBEdit*, 5> importesVto_{};
  QLabel* totalVto_;
  QLabel* fechaVto_;
  QPushButton* generar_;
  QPushButton* borrar_;
  QPushButton* grabar_;
  QPushButton* salir_;

  bool esFacturaActual_ = false;
  std::string clienteAnterior_;
  TDateTime fechaAnterior_ = 0;
  double totalAnterior_ = 0;
  int alturaCompleta_ = 0;
  int alturaReducida_ = 0;
  // The row being stored, for the notice to the client's figures once it is.
  std::string clienteGrabado_;
  TDateTime fechaGrabada_ = 0;
  double totalGrabado_ = 0;
  int tipoGrabado_ = kGasto;
  // The concept the row had when it was shown or its field last left.
  std::string conceptoVisto_;
  // The term of the due dates generated here, until a slot is typed into or
  // they are cleared.
  std::optional<TPlazos> plazosGenerados_;
};

}  // namespace quarix::app
