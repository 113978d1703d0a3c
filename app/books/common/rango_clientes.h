// The range of clients a listing covers: the client table on its code and on
// its name, and a "Desde:"/"Hasta:" page of lookups for each order. Choosing
// clients, suppliers or both filters both tables and moves each range to its
// first and last row.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QStackedWidget;
class QWidget;

namespace quarix {
class TDBLookupCombo;
}

namespace quarix::app {

class TRangoClientes {
 public:
  // Opens both tables of the company's clients.
  TRangoClientes();

  // The stacked pages "Parametros": page 0 by code, page 1 by name.
  QStackedWidget* CreaParametros(QWidget* padre);

  // 0 clients, 1 suppliers, 2 both.
  void AplicaTipo(int tipo);

  TQuarixTable& Clientes() { return *clientes_; }
  db::TDataSource& DSClientes() { return ds_; }
  QStackedWidget* Parametros() const { return parametros_; }
  TDBLookupCombo* DesdeCodigo() const { return desdeCodigo_; }
  TDBLookupCombo* HastaCodigo() const { return hastaCodigo_; }
  TDBLookupCombo* DesdeNombre() const { return desdeNombre_; }
  TDBLookupCombo* HastaNombre() const { return hastaNombre_; }
  // The keys of the range shown for the order chosen.
  std::string Desde(bool porNombre) const;
  std::string Hasta(bool porNombre) const;

 private:
  std::unique_ptr<TQuarixTable> clientes_, nombres_;
  db::TDataSource ds_, dsNombres_;
  QStackedWidget* parametros_ = nullptr;
  TDBLookupCombo *desdeCodigo_ = nullptr, *hastaCodigo_ = nullptr;
  TDBLookupCombo *desdeNombre_ = nullptr, *hastaNombre_ = nullptr;
};

}  // namespace quarix::app
