// The browser of the book: incomes, expenses, issued and received invoices
// as four pages over the shared book table, each with its filter and the
// activity condition; adding and changing go through the entry form (opened
// by class name), deleting a generated income lowers its batch, and the
// invoice pages carry the collections or payments of the current invoice
// with what is collected and what is pending.
#pragma once

#include <array>
#include <map>
#include <string>

#include "app/books/common/form_libro.h"
#include "platform/db/data_source.h"

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;

namespace quarix {
class TDBCheckBox;
class TDBGrid;
class TDBText;
}  // namespace quarix

namespace quarix::app {

class TFormDiario : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormDiario(QWidget* padre = nullptr);
  ~TFormDiario() override;

  enum { kIngresos, kGastos, kEmitidas, kRecibidas };

  db::TDataSet* TablaPrincipal() const override;
  QTabWidget* Paginas() const { return paginas_; }
  TDBGrid* Rejilla(int pagina) const { return rejillas_[pagina]; }
  QLabel* Titulo() const { return titulo_; }
  QLabel* LabelGenerado() const { return generado_; }
  QGroupBox* PanelCobros() const { return panelCobros_; }
  QLabel* LabelTotalFactura() const { return totalFactura_; }
  QLabel* LabelCobrado() const { return cobrado_; }
  QLabel* LabelPendiente() const { return pendiente_; }
  double Pendiente() const { return pendienteImporte_; }

  void MuestraPagina(int pagina);
  // The collections of the current invoice: add one, change the current one.
  void AnadeCobro();
  void ModificaCobro();
  void EliminaCobro();
  // "COBRADO"/"PAGADO" and "PENDIENTE" for the current row.
  void ActualizaCobros();
  // "Búsqueda de clientes" over the book's fields.
  void Buscar();
  QTabWidget* Detalle() const { return detalle_; }
  // The description of the current row's VAT class.
  QLabel* LabelClaseIVA() const { return claseIVA_; }

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void FormClose(TCloseAction& accion) override;

 private:
  // The window is built one page, sheet and panel at a time, in the order
  // they stand.
  void CreaPaginasLibros();
  void CreaDetalle();
  void CreaHojaIVA();
  void CreaResumenIVA(QWidget* hojaIVA, QGridLayout* rejillaIVA);
  void CreaHojaVencimientos();
  void CreaPanelCobros();
  void CreaImportesCobros(QHBoxLayout* layCobros);
  void CreaNavegador();

  void AplicaFiltroPagina();
  void MuestraFila();
  void SueltaDiario();

  QTabWidget* paginas_;
  std::array<TDBGrid*, 4> rejillas_{};
  QLabel* titulo_;
  QLabel* generado_;
  QTabWidget* detalle_;
  std::array<TDBCheckBox*, 3> deducibles_{};
  QLabel* deducibleCabecera_;
  QLabel* claseIVA_;
  std::map<int, std::string> clasesIVA_;
  TDBText* totalDetalle_;
  QGroupBox* panelCobros_;
  TDBGrid* rejillaCobros_;
  QLabel* totalFactura_;
  QLabel* etiquetaCobrado_;
  QLabel* cobrado_;
  QLabel* pendiente_;
  double pendienteImporte_ = 0;
  bool cerrando_ = false;
  bool soltado_ = false;
  db::TDataSource::TDataChangeEvent previo_;
};

}  // namespace quarix::app
