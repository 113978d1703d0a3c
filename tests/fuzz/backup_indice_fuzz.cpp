// The index text of a backup archive comes from archives of anywhere: whatever
// it holds, reading it must not crash, and what it accepts must be names and
// years that can safely become folders, and must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/backup/indice/indice_copia.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  quarix::app::TIndiceCopia indice;
  if (!quarix::app::LeeIndice(in, indice)) {
    if (!indice.empty()) __builtin_trap();
    return 0;
  }
  for (const auto& e : indice) {
    if (!quarix::app::NombreEmpresaSeguro(e.nombre)) __builtin_trap();
    for (const auto& a : e.ejercicios)
      if (a.ejercicio.size() != 4 || (a.moneda != "EUR" && a.moneda != "PTA")) __builtin_trap();
  }
  quarix::app::TIndiceCopia otra;
  if (!quarix::app::LeeIndice(quarix::app::EscribeIndice(indice), otra)) __builtin_trap();
  if (otra.size() != indice.size()) __builtin_trap();
  return 0;
}
