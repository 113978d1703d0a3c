// The VAT of one quarter as the summary window shows it: the issued VAT and
// surcharge by band with their mean rates, the intra-community
// acquisitions, the deductible VAT by class, and the difference. It walks
// the data module's shared book with the main window's activity filter and
// gives the table back as it found it.
#pragma once

#include <array>
#include <string>

#include "app/taxes/mod303/calculo_mod303.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TDM;

class TCalculoIVA {
 public:
  // The quarter (1 to 4) over the data module's Diario, with its activity
  // filter; Diario's index, filter, switch and row are restored after.
  void CalculaDatos(TDM& dm, int trimestre);

  std::array<TBandaMod303, 3> IVA{};
  std::array<TBandaMod303, 3> Recargo{};
  TSoportadoMod303 AdquisicionesIntracom{};
  std::array<double, 5> Soportado{};  // deductible quota of classes 0 to 4
  double TotalRepercutido = 0, TotalSoportado = 0, Diferencia = 0;
};

}  // namespace quarix::app
