// The generator of a periodic income batch, on the shared row of
// `IngresosAut` in insert or edit state: it lists the working days of the
// period, draws the daily amounts with the generator's rules into the day
// grid, and on "Grabar" stores the batch and replaces its book rows in one
// transaction.
#pragma once

#include <set>
#include <vector>

#include "app/books/common/form_edicion.h"
#include "app/books/ingresos/calendario_laborable.h"
#include "app/books/ingresos/generador_ingresos.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace quarix {
class TDBDateEdit;
class TDBEdit;
class TDBLookupCombo;
}  // namespace quarix

namespace quarix::app {

class TFormEditIngresos : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditIngresos(QWidget* padre = nullptr);
  ~TFormEditIngresos() override;

  void AsignaCliente();
  void CalculaLaborables();
  // "Genera Ingresos": the checks, then the days and their amounts.
  void BtnGeneraClick();
  // "Grabar".
  void BtnAceptarClick();

  QTableWidget* Diario() const { return diario_; }
  QLabel* DiasNaturales() const { return naturales_; }
  QLabel* DiasLaborables() const { return laborables_; }
  QLabel* Promedio() const { return promedio_; }
  QPushButton* BtnGenera() const { return genera_; }
  TDBEdit* Campo(TCampoIngresos c) const;

 protected:
  void showEvent(QShowEvent* evento) override;
  bool CloseQuery() override;

 private:
  TCalendarioLaborable Calendario() const;
  TParametrosIngresos Parametros() const;
  void Cabecera();
  void LlenaRejilla(const std::vector<TDiaIngreso>& dias);
  void CargaApuntes();
  void Avisa(const QString& mensaje);

  TGeneradorIngresos generador_;
  TQuarixTable listaClientes_;
  db::TDataSource dsClientes_;
  bool preparado_ = false;
  bool grabado_ = false;
  std::size_t numLaborables_ = 0;

  TDBEdit* importe_;
  TDBEdit* minimo_;
  TDBEdit* maximo_;
  TDBEdit* unidades_;
  TDBEdit* dias_;
  TDBEdit* concepto_;
  TDBEdit* iva_;
  TDBEdit* re_;
  TDBEdit* factura_;
  TDBDateEdit* desde_;
  TDBDateEdit* hasta_;
  TDBLookupCombo* cliente_;
  TDBLookupCombo* actividad_;
  QLabel* naturales_;
  QLabel* laborables_;
  QLabel* promedio_;
  QPushButton* genera_;
  QTableWidget* diario_;
};

}  // namespace quarix::app
