// The withholdings the company made in one quarter of the open year on one
// kind of payment ('A' rents for model 115, 'P' professionals for model
// 110/111): the expense rows that carry one, their base, the withheld
// amount and the number of payees. Models 115 and 110/111 show these
// figures per quarter and print them for the whole year.
#pragma once

#include <array>
#include <string>

#include "app/data/centimos.h"
#include "engine/components/quarix_query.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

namespace quarix::app {

// A quarter's figures, summed in cents (whole pesetas in a peseta year) so
// that a sign or a zero is never decided on a binary fraction.
struct TResumenRetenciones {
  int perceptores = 0;
  TCentimos base = 0;
  TCentimos retenciones = 0;

  // The amounts in the year's currency.
  double Base() const;
  double Retenciones() const;
};

class TRetencionesTrimestre {
 public:
  // `tipoRetencion` is 'A' or 'P'. Opens Diario and SumQuery on the open
  // company-year.
  explicit TRetencionesTrimestre(char tipoRetencion);
  ~TRetencionesTrimestre();
  TRetencionesTrimestre(const TRetencionesTrimestre&) = delete;
  TRetencionesTrimestre& operator=(const TRetencionesTrimestre&) = delete;

  // The filter of quarter q of the open year, without the activity part.
  std::string FiltroTrimestre(int q) const;
  // Filters Diario to the quarter's rows (with the activity condition of the
  // working scope) and gives SumQuery the same filter text.
  void Selecciona(int q);
  // Selects the quarter and sums it; Diario is left on its first row.
  TResumenRetenciones Calcula(int q);
  // The distinct CLIENTE texts among SumQuery's rows (rows without a
  // supplier count together as one).
  int CalculaPerceptores();
  // The four quarters, for the year facsimile; the quarter `restaura` is
  // selected again afterwards.
  std::array<TResumenRetenciones, 4> CalculaAno(int restaura);

  char TipoRetencion() const { return tipo_; }

  TQuarixTable Diario;
  TQuarixQuery SumQuery;
  db::TDataSource DSDiario;

 private:
  char tipo_;
  db::TComponent campos_;
};

}  // namespace quarix::app
