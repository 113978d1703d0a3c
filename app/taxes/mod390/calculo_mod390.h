// The figures of model 390, the annual VAT summary: every base and quota of
// the year's book accumulated by VAT code and rate into two in-memory
// tables, `IVA` (the thirteen codes with their descriptions) and
// `DetalleIVA` (one row per book, code and rate), which the printed summary
// walks. No window: the dialog binds it to its buttons and its report.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

namespace quarix::app {

class TCalculoMod390 {
  // Owns the persistent fields of DetalleIVA: it must outlive the table.
  db::TComponent campos_;

 public:
  // Creates and opens both tables on the 'Memory' database, under names of
  // this instance alone, and appends the thirteen codes to `IVA`. `moneda`
  // is the open year's currency, by which a zero base or quota is told.
  explicit TCalculoMod390(std::string moneda);
  // Closes and deletes both tables.
  ~TCalculoMod390();
  TCalculoMod390(const TCalculoMod390&) = delete;
  TCalculoMod390& operator=(const TCalculoMod390&) = delete;

  // The code of a book row: issued ('R') classes 5 to 8 give R0 to R3;
  // received ('S') classes 0 to 2 give S0, S1, S2, with "B" appended for an
  // investment good (Tipo 'B'); classes 3 and 4 give S3 and S4. Empty for a
  // class outside its book.
  static std::string CodigoIVA(const std::string& tipoIVA, int clase, const std::string& tipo);

  // The whole book over a table of it: received and issued rows in date
  // order, every activity, every date. `DetalleIVA` is emptied first. The
  // table's index, filter and row are put back afterwards.
  void CalculaDatos(TQuarixTable& diario);
  // One amount of book `clase` ('R' or 'S'): a received amount not
  // deductible is left out; otherwise it adds into the row of its book, code
  // and rate (rates equal to two decimals are one), or makes a new one.
  void GrabaIVA(const std::string& clase, const std::string& codigo, bool deducible, double cuota,
                double base, double tipo);
  // Writes the amounts gathered by GrabaIVA into `DetalleIVA`, in the
  // order their rows were first met.
  void VuelcaDetalle();

  const std::string& NombreIVA() const { return nombreIVA_; }
  const std::string& NombreDetalle() const { return nombreDetalle_; }

  std::string Moneda;
  TQuarixTable IVA, DetalleIVA;
  db::TDataSource DS_IVA, DS_DetalleIVA;

 private:
  void RellenaDataSetIVA();
  void BorraTablas() noexcept;

  struct TAcumulado {
    std::string clase, codigo;
    double tipo = 0, base = 0, cuota = 0;
  };
  std::string nombreIVA_, nombreDetalle_;
  std::vector<TAcumulado> acumulados_;
  std::map<std::tuple<std::string, std::string, long long>, std::size_t> posicion_;
};

}  // namespace quarix::app
