/*
 * Scrambles a code with a running 16-bit state that takes in each output byte, so the same input
 * gives the same result and later bytes depend on the earlier ones.
 */
#include "app/schemas/cifra_clave.h"

#include <cstdint>

#include "platform/db/charset.h"

namespace quarix::app {

namespace {

// Any fixed values serve; they must never change once codes are stored.
constexpr std::uint16_t kEstadoInicial = 0x3B91;
constexpr std::uint16_t kMultiplicador = 0x8E45;
constexpr std::uint16_t kSumando = 0x2F17;

}  // namespace

std::string CifraClave(const std::string& clave) {
  std::string bytes = Utf8ToCp1252(clave);
  if (bytes.size() > 255) bytes.resize(255);
  std::uint16_t estado = kEstadoInicial;
  std::string salida(bytes.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Only the state's high byte is used: a first byte 'A' gives 0x41 ^ 0x3B = 0x7A, while ';'
    // (0x3B) gives zero, which ClaveGuardableEntera refuses.
    const auto o = static_cast<unsigned char>(c ^ (estado >> 8));
    salida[i] = static_cast<char>(o);
    // Unsigned 32-bit arithmetic holds the largest product; the cast keeps the low 16 bits.
    estado = static_cast<std::uint16_t>((static_cast<std::uint32_t>(estado) + o) * kMultiplicador +
                                        kSumando);
  }
  return Cp1252ToUtf8(salida);
}

bool ClaveGuardableEntera(const std::string& clave) {
  return Utf8ToCp1252(CifraClave(clave)).find('\0') == std::string::npos;
}

}  // namespace quarix::app
