// The arithmetic of the entry form that goes beyond the row rules: the base
// worked back from a typed total, the due dates of the nine payment terms and
// the clearing of the states of empty due slots. Kept apart from the window so
// that it is tested on plain values.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/books/common/reglas_apunte.h"
#include "app/data/centimos.h"

namespace quarix::app {

// The payment terms of " Tipo Vencimientos ", in the order they are offered.
enum class TPlazos {
  Dias30,
  Dias60,
  Dias90,
  Dias120,
  Dias150,
  Dias180,
  Dias30y60,
  Dias30a90,
  Dias30a120,
};
constexpr int kNumPlazos = 9;

// The caption of each choice, as the window shows it.
const char* TextoPlazos(TPlazos p);

// "&Generar vencimientos": the five slots are cleared, then the choice fills
// them from the row's date and total (RepartePlazos); each slot with an
// amount is "Pendiente".
void GeneraVencimientos(TValoresApunte& v, TPlazos p, const std::string& moneda);

// A total in the currency's units shared among the slots: they add up to it,
// none has the other sign, and no empty slot stands ahead of a filled one.
// The last instalment takes the remainder of the rounded shares.
std::vector<TCentimos> RepartePlazos(TCentimos total, int plazos);

// "&Borrar vencimientos": no due dates and every amount 0. The states stay
// until the row is saved (RevisaVencimientos).
void BorraVencimientos(TValoresApunte& v);

// Before saving: a slot whose amount is 0 to the cent has no state.
void RevisaVencimientos(TValoresApunte& v, const std::string& moneda);

// Slot n + 1 (0-based slot index n + 1) may be typed in when slot n holds an
// amount greater than 0.
bool VencimientoSiguienteHabilitado(const TValoresApunte& v, int slot, const std::string& moneda);

// The base of a single-line row from a typed total: the total over
// (IVA1 + RE1 - Retencion) / 100 + 1. Line 1's quotas and the withholding
// follow from it; lines 2 and 3 are emptied. The total itself is left as it
// is (the next full computation recomputes it from the base). When the
// divisor is 0 to the cent (say a withholding of 100 % and no VAT) no base
// follows from the total: the row is left unchanged and false is answered.
bool CalculaBases(TValoresApunte& v, double totalTecleado, const std::string& moneda);

}  // namespace quarix::app
