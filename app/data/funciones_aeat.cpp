#include "app/data/funciones_aeat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/data/funciones_identidad.h"
#include "platform/db/charset.h"
#include "platform/ui/controls/refused_key_hint.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

const char* const kOverflow =
    "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT.";

[[noreturn]] void Desborda() { throw EDesbordamientoAEAT(kOverflow); }

// The decimal digits of |x| × 10^decimales, rounded half away from zero on
// the value's 15 significant digits (so 2.675 counts as 2.675, not as the
// binary number just below it). Empty for zero.
std::string DigitosRedondeados(double x, int decimales) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  std::string mantisa;
  for (const char* p = buf; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantisa += *p;
  const int exponente = std::atoi(std::strchr(buf, 'e') + 1);
  const int guardados = exponente + 1 + decimales;
  if (guardados < 0) return "";
  std::string d;
  for (int i = 0; i < guardados; ++i) d += i < static_cast<int>(mantisa.size()) ? mantisa[i] : '0';
  if (guardados < static_cast<int>(mantisa.size()) && mantisa[guardados] >= '5') {
    int i = static_cast<int>(d.size()) - 1;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i < 0)
      d.insert(d.begin(), '1');
    else
      ++d[i];
  }
  const std::size_t primero = d.find_first_not_of('0');
  return primero == std::string::npos ? "" : d.substr(primero);
}

// Zero-padded to `enteros` integer digits and `decimales` decimals, without
// separator; empty when the integer part needs more digits.
std::string Cifras(const std::string& digitos, int enteros, int decimales) {
  const int total = enteros + decimales;
  if (static_cast<int>(digitos.size()) > total) return "";
  return std::string(total - digitos.size(), '0') + digitos;
}

bool EnConjuntoAEAT(unsigned char c, bool barraYRetroceso) {
  if (c == ' ' || c == '&' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' || c == '_')
    return true;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return true;
  if (c == 0xC7 || c == 0xD1) return true;  // Ç Ñ
  return barraYRetroceso && (c == '/' || c == 8);
}

// An accented capital vowel of Windows-1252 as its plain letter, so that
// "JOSÉ GARCÍA" reaches the agency as "JOSE GARCIA" rather than losing the
// letters; any other byte as it is.
unsigned char SinAcento(unsigned char c) {
  if (c >= 0xC0 && c <= 0xC5) return 'A';
  if (c >= 0xC8 && c <= 0xCB) return 'E';
  if (c >= 0xCC && c <= 0xCF) return 'I';
  if (c >= 0xD2 && c <= 0xD6) return 'O';
  if (c >= 0xD9 && c <= 0xDC) return 'U';
  return c;
}

std::string Filtra(const std::string& texto, bool barraYRetroceso) {
  const std::string mayus = UpperCase(Utf8ToCp1252(texto));
  std::string r;
  for (unsigned char c : mayus) {
    c = SinAcento(c);
    if (EnConjuntoAEAT(c, barraYRetroceso)) r += static_cast<char>(c);
  }
  return Cp1252ToUtf8(r);
}

QChar Mayuscula(QChar tecla) {
  if (tecla == QChar(0xF1)) return QChar(0xD1);
  if (tecla == QChar(0xE7)) return QChar(0xC7);
  return tecla.toUpper();
}

}  // namespace

void DesbordamientoAEAT() { Desborda(); }

std::string ImporteAEAT(double x) {
  if (x > 99999999999.99 || x < -9999999999.99) Desborda();
  const std::string d = DigitosRedondeados(x, 2);
  const bool negativo = x < 0 && !d.empty();
  const std::string c = Cifras(d, negativo ? 10 : 11, 2);
  if (c.empty()) Desborda();
  return (negativo ? "N" : "") + c;
}

std::string NumeroAEAT(int enteros, int decimales, double x) {
  if (enteros < 1 || enteros > 32 || decimales < 0)
    throw std::invalid_argument("Formato numérico de la AEAT no válido");
  const std::string d = DigitosRedondeados(x, decimales);
  const bool negativo = x < 0 && !d.empty();
  // The "N" takes the place of the first integer digit.
  const std::string c = Cifras(d, negativo ? enteros - 1 : enteros, decimales);
  if (c.empty()) Desborda();
  return (negativo ? "N" : "") + c;
}

std::string NumeroSignoAEAT(int enteros, int decimales, double x) {
  if (enteros < 1 || enteros > 31 || decimales < 0)
    throw std::invalid_argument("Formato numérico de la AEAT no válido");
  const std::string d = DigitosRedondeados(x, decimales);
  const std::string c = Cifras(d, enteros, decimales);
  if (c.empty()) Desborda();
  return (x < 0 && !d.empty() ? "N" : " ") + c;
}

std::string FiltraTextoAEAT(const std::string& texto) { return Filtra(texto, true); }
std::string FiltraNIFAEAT(const std::string& texto) {
  // A NIF carried from older data may hold blanks or separators
  // ("51234567-c"): the field takes only its letters and digits, or the
  // control letter would be cut off.
  std::string r;
  for (unsigned char c : Utf8ToCp1252(Filtra(texto, false)))
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == 0xC7 || c == 0xD1)
      r += static_cast<char>(c);
  return Cp1252ToUtf8(r);
}

QChar CaracterAEAT(QChar tecla) {
  const QChar m = Mayuscula(tecla);
  if (m.unicode() < 256) {
    const unsigned char c = SinAcento(static_cast<unsigned char>(m.unicode()));
    if (EnConjuntoAEAT(c, true)) return QChar(c);
  }
  // No box: a modal one would take the keys typed after this one.
  Beep();
  return QChar(0);
}

QString CaracteresValidosAEAT() {
  return QStringLiteral("CARACTERES VÁLIDOS: A-Z Ñ Ç / 0-9 , - . : ; _ &");
}

TTeclaFiltrada CaracterAlfanumerico(QChar tecla) {
  const QChar m = Mayuscula(tecla);
  const char16_t u = m.unicode();
  if (u == 8 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')) return {m, QString()};
  Beep();
  return {QChar(0), QStringLiteral("CARÁCTER INVÁLIDO")};
}

std::function<QChar(QChar)> FiltroNIF(TRefusedKeyHint* aviso) {
  return [aviso](QChar k) {
    const TTeclaFiltrada r = CaracterAlfanumerico(k);
    if (!r.Aviso.isEmpty()) aviso->Flash(r.Aviso + QStringLiteral(": sólo A-Z y 0-9"));
    return r.Tecla;
  };
}

std::string TipoPersona(const std::string& texto) {
  // The number as judged: "ES12345678Z" is a person's.
  const std::string nif = ControlNIF(texto).Numero;
  if (nif.empty()) return "J";
  const char c = nif[0];
  if ((c >= '0' && c <= '9') || c == 'K' || c == 'L' || c == 'M' || c == 'X' || c == 'Y' ||
      c == 'Z')
    return "P";
  return "J";
}

}  // namespace quarix::app
