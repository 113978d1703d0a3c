/*
 * Checks and completes Spanish identity numbers and bank account codes by recomputing their check
 * characters. An identity text is cleaned by Compacta, classified by Forma and judged in
 * ControlNIF, whose TControlNIF result feeds ValidaCIF and NIFIncorrecto, and through the latter
 * ConfirmaNIF. Account codes take a separate path: DigitosControlCCC computes the pair that
 * ValidaCCC compares, and CalculaIBAN works alone. CompletaNIF, ConfirmaNIF and ValidaCCC may open
 * a dialog; the other public functions just return a value.
 */
#include "app/data/funciones_identidad.h"

#include <QString>

#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

// Trims spaces only, not tabs. A blank text has no first character to cut from, hence the early
// return.
std::string Recorta(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// True for an empty text as well, so callers test for emptiness or length themselves.
bool TodoDigitos(const std::string& s) {
  for (char c : s)
    if (!EsDigito(c)) return false;
  return true;
}

// Weights from the rightmost digit leftwards.
char DigitoControl(const std::string& digitos) {
  // Ten weights allow at most ten digits; a shorter text uses the first ones.
  static const int pesos[] = {6, 3, 7, 9, 10, 5, 8, 4, 2, 1};
  int suma = 0;
  for (std::size_t i = 0; i < digitos.size(); ++i)
    suma += (digitos[digitos.size() - 1 - i] - '0') * pesos[i];
  // d runs from 1 to 11, and the two values that aren't a single digit are mapped: 10 to 1 and 11
  // to 0. For "12345678" the sum is 231, a multiple of 11, so d is 11 and the digit is 0.
  const int d = 11 - suma % 11;
  return static_cast<char>('0' + (d == 10 ? 1 : d == 11 ? 0 : d));
}

void Aviso(const std::string& texto) {
  MessageDlg(QStringLiteral("Atención"), QString::fromStdString(texto), TMsgDlgType::mtWarning,
             mbOK);
}

// The test is needed because substr throws when the start lies past the end; a short account gives
// empty or cut parts instead.
std::string Tramo(const std::string& s, std::size_t desde, std::size_t n) {
  return desde < s.size() ? s.substr(desde, n) : std::string();
}

}  // namespace

char LetraNIF(std::int64_t numero) {
  static const char letras[] = "TRWAGMYFPDXBNJZSQVHLCKE";
  // Adding 23 before the second remainder keeps the index in 0 to 22 for negative numbers too.
  // 12345678 leaves 14, which is Z.
  return letras[((numero % 23) + 23) % 23];
}

std::string CompletaNIF(const std::string& nif) {
  // A DNI has at most eight digits: a longer run is no DNI to complete.
  if (Recorta(nif).empty() || !TodoDigitos(nif) || nif.size() > 8) return nif;
  // The limit of eight digits above keeps this repeat count from going below zero. "1234567" is
  // padded to "01234567" and offered as "01234567L"; Cancel returns the text as typed.
  const std::string numero = std::string(8 - nif.size(), '0') + nif;
  const std::string completo = numero + LetraNIF(std::stoll(numero));
  const TModalResult r = MessageDlg(
      QStringLiteral("Confirmación"),
      QString::fromStdString("¿Desea completar el N.I.F. " + nif + " como " + completo + "?"),
      TMsgDlgType::mtConfirmation, mbOKCancel);
  return r == mrOk ? completo : nif;
}

namespace {

// Blanks and separators dropped, letters upper-cased (ñ and ç included, so
// that they are seen for what they are): "b-50.000.009" is B50000009.
QString Compacta(const std::string& nif) {
  // Built as QString, not bytes, because the lengths and positions tested in Forma count
  // characters and a UTF-8 ñ takes two bytes.
  QString r;
  for (QChar c : QString::fromStdString(nif)) {
    if (c == ' ' || c == '-' || c == '.' || c == '/' || c == '\t') continue;
    r += c.toUpper();
  }
  return r;
}

// Tests the half-open range from desde up to but not including hasta, which must lie inside s. An
// empty range counts as digits.
bool DigitosEn(const QString& s, qsizetype desde, qsizetype hasta) {
  for (qsizetype i = desde; i < hasta; ++i)
    if (s[i] < QChar('0') || s[i] > QChar('9')) return false;
  return true;
}

bool SoloAZ09(const QString& s) {
  for (QChar c : s)
    if (!((c >= QChar('A') && c <= QChar('Z')) || (c >= QChar('0') && c <= QChar('9'))))
      return false;
  return true;
}

// The control digit of a legal person's code from its seven digits: the
// digits in even places summed, those in odd places doubled and their
// figures summed, and what takes the total to the next ten.
int DigitoControlCIF(const std::string& siete) {
  // i counts from 0, so an odd i is an even place. For "5000000" the 5 doubles to 10, its figures
  // add 1, and 10 - 1 gives 9, as in B50000009. The last remainder turns 10 into 0.
  int suma = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    const int d = siete[i] - '0';
    if (i % 2 == 1) {
      suma += d;
    } else {
      suma += (2 * d) / 10 + (2 * d) % 10;
    }
  }
  return (10 - suma % 10) % 10;
}

enum class TForma { Ninguna, DNI, NIE, CIF };

// X, Y and Z are absent because they open a NIE. Any other letter missing here leaves the text
// without a Spanish shape.
const QString kLetrasCIF = QStringLiteral("ABCDEFGHJNPQRSUVW");

// Which Spanish shape a compacted text has. Only the control character may
// be out of A-Z and 0-9 here, so that a DNI ending in Ñ is judged a DNI.
TForma Forma(const QString& n) {
  const qsizetype t = n.size();
  if (t >= 2 && t <= 9 && DigitosEn(n, 0, t - 1) && !DigitosEn(n, t - 1, t))
    return TForma::DNI;  // up to eight digits and the control
  // Eight digits are a DNI without its letter, and nine have a digit in the letter's place; both
  // get judged and fail. Seven digits or fewer with no letter fall through to Ninguna and aren't
  // judged.
  if ((t == 8 || t == 9) && DigitosEn(n, 0, t)) return TForma::DNI;  // no letter, or a digit
  if (t != 9 || !DigitosEn(n, 1, 8)) return TForma::Ninguna;
  if (n[0] == 'X' || n[0] == 'Y' || n[0] == 'Z') return TForma::NIE;
  if (kLetrasCIF.contains(n[0])) return TForma::CIF;
  return TForma::Ninguna;
}

}  // namespace

bool ValidaCIF(const std::string& entrada) {
  const TControlNIF c = ControlNIF(entrada);
  // Correcto starts out true for numbers that aren't judged, so Espanol has to be tested with it.
  return c.Espanol && c.Correcto;
}

TControlNIF ControlNIF(const std::string& nif) {
  TControlNIF r;
  QString n = Compacta(nif);
  // "ES" before a Spanish number is the country of an intra-EU VAT number:
  // the number is the one after it.
  if (Forma(n) == TForma::Ninguna && n.startsWith(QLatin1String("ES")) &&
      Forma(n.mid(2)) != TForma::Ninguna)
    n = n.mid(2);
  const TForma forma = Forma(n);
  // Without a Spanish shape the defaults stand, so a foreign or empty text passes as correct. One
  // with a character outside A-Z and 0-9 is marked Spanish and wrong, with Motivo in place of a
  // control character.
  if (forma == TForma::Ninguna) {
    r.Numero = n.toStdString();
    if (!SoloAZ09(n)) {
      r.Espanol = true;
      r.Correcto = false;
      r.Motivo = "solo puede contener letras de la A a la Z y dígitos";
    }
    return r;
  }
  std::string cuerpo, control;
  if (forma == TForma::DNI) {
    // Eight bare digits have no control: it stays empty, never equals the letter due, and the
    // number is reported wrong with the completed one in Propuesto.
    const bool conControl = n.size() == 9 || !DigitosEn(n, n.size() - 1, n.size());
    const QString digitos = conControl ? n.left(n.size() - 1) : n;
    cuerpo = QString(8 - digitos.size(), QChar('0')).toStdString() + digitos.toStdString();
    control = conControl ? n.right(1).toStdString() : std::string();
  } else {
    cuerpo = n.left(8).toStdString();
    control = n.right(1).toStdString();
  }
  r.Numero = cuerpo + control;
  const char primero = cuerpo[0];
  // Fills the verdict from the one control character due; the last CIF case below then overrides
  // part of it.
  auto fija = [&](const std::string& debido, bool letra) {
    r.Espanol = true;
    r.Letra = letra;
    r.Control = debido;
    r.Correcto = control == debido;
    r.Propuesto = cuerpo + debido;
  };
  if (forma == TForma::DNI) {
    fija(std::string(1, LetraNIF(std::stoll(cuerpo))), true);
  } else if (forma == TForma::NIE) {  // X, Y and Z stand for 0, 1 and 2
    // Y1234567 is computed as 11234567, which leaves 10 and so the letter X.
    fija(std::string(1, LetraNIF(std::stoll(std::to_string(primero - 'X') + cuerpo.substr(1)))),
         true);
  } else {
    static const std::string kConDigito = "ABEH", kConLetra = "NPQRSW";
    // The computed figure also picks the letter form by position: 0 is J, 1 is A, 9 is I. The
    // first letter of the code decides which form is accepted.
    const int d = DigitoControlCIF(cuerpo.substr(1, 7));
    const std::string digito(1, static_cast<char>('0' + d)), letra(1, "JABCDEFGHI"[d]);
    if (kConDigito.find(primero) != std::string::npos) {
      fija(digito, false);
    } else if (kConLetra.find(primero) != std::string::npos) {
      fija(letra, true);
    } else {
      // Either form is right: the digit is proposed as the usual one.
      fija(digito, false);
      // Replaces the verdict set by fija. Two numbers would be right, so none is proposed, and the
      // longer Control text makes NIFIncorrecto speak of a control character rather than a digit
      // or letter.
      r.Correcto = control == digito || control == letra;
      r.Control = digito + " o " + letra;
      r.Propuesto.clear();
    }
  }
  return r;
}

std::string NIFIncorrecto(const std::string& nif, const std::string& titular) {
  const TControlNIF c = ControlNIF(nif);
  if (c.Correcto) return "";
  if (!c.Motivo.empty())
    return "El N.I.F. " + Recorta(nif) + (titular.empty() ? "" : " " + titular) +
           " no es correcto: " + c.Motivo + ".";
  std::string que = c.Control.size() > 1 ? "el carácter de control"
                    : c.Letra            ? "la letra"
                                         : "el dígito de control";
  std::string texto = "El N.I.F. " + Recorta(nif) + (titular.empty() ? "" : " " + titular) +
                      " no es correcto: " + que + " debería ser " + c.Control;
  if (!c.Propuesto.empty()) texto += " (" + c.Propuesto + ")";
  return texto + ".";
}

bool ConfirmaNIF(const std::string& nif, QWidget* parent) {
  const std::string aviso = NIFIncorrecto(nif);
  if (aviso.empty()) return true;
  return MessageDlg(QStringLiteral("Atención:"),
                    QString::fromStdString(aviso + "\n¿Desea grabarlo de todas formas?"),
                    TMsgDlgType::mtWarning, mbYesNo, parent) == mrYes;
}

std::string DigitosControlCCC(const std::string& entidadOficina, const std::string& cuenta) {
  if (entidadOficina.size() < 8 || cuenta.size() < 10) return "";
  const std::string eo = entidadOficina.substr(0, 8), c = cuenta.substr(0, 10);
  if (!TodoDigitos(eo) || !TodoDigitos(c)) return "";
  // The first digit covers bank and office, the second the account number.
  return std::string{DigitoControl(eo), DigitoControl(c)};
}

bool ValidaCCC(const std::string& ccc) {
  if (ccc.empty()) return true;
  const char* const kLongitud =
      "El C.C.C. debe contener 20 dígitos o estar completamente en blanco.";
  if (ccc.size() < 20 || !TodoDigitos(ccc.substr(0, 20))) {
    Aviso(kLongitud);
    return false;
  }
  // The twenty digits run without hyphens: bank and office in the first eight, the control pair
  // next, then the account. The check above means the computed pair can't be empty here.
  const std::string tecleados = ccc.substr(8, 2);
  const std::string calculados = DigitosControlCCC(ccc.substr(0, 8), ccc.substr(10, 10));
  if (tecleados != calculados) {
    Aviso("El dígito de control de la cuenta no es correcto. Ha introducido " + tecleados +
          " y el dígito de control calculado es " + calculados +
          ". Por favor, compruebe el C.C.C.");
    return false;
  }
  return true;
}

// These offsets step over the hyphens, unlike ValidaCCC, which takes the digits in one run;
// QuitaGuiones turns one form into the other.
std::string CCCEntidad(const std::string& ccc) { return Tramo(ccc, 0, 4); }
std::string CCCOficina(const std::string& ccc) { return Tramo(ccc, 5, 4); }
std::string CCCDigitosControl(const std::string& ccc) { return Tramo(ccc, 10, 2); }
std::string CCCCuenta(const std::string& ccc) { return Tramo(ccc, 13, 10); }

// Returns only the country and its two check digits, not the whole IBAN. The length limit counts
// separators too, as it is tested before they are dropped.
std::string CalculaIBAN(const std::string& pais, const std::string& cuenta) {
  if (Recorta(cuenta).empty() || cuenta.size() >= 35) return "";
  std::string limpia;
  for (char c : cuenta) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (EsLetra(c) || EsDigito(c)) limpia += c;
  }
  std::string codigoPais = Recorta(pais);
  if (codigoPais.empty()) codigoPais = "ES";
  for (char& c : codigoPais)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  limpia += codigoPais + "00";
  // The remainder is reduced at each character, so the long number never has to fit an integer.
  // Letters count as two digits, A as 10, hence the factor 100. Account "1" becomes "1ES00", the
  // remainder is 43 and the result "ES55".
  int r = 0;
  for (char c : limpia) {
    if (EsDigito(c)) {
      r = (r * 10 + (c - '0')) % 97;
    } else if (EsLetra(c)) {
      const int v = c - 55;
      r = (r * 100 + v) % 97;
    }
  }
  const int control = 98 - r;
  return codigoPais + static_cast<char>('0' + control / 10) + static_cast<char>('0' + control % 10);
}

std::string QuitaGuiones(const std::string& texto) {
  std::string r;
  for (char c : texto)
    if (c != '-') r += c;
  return Recorta(r);
}

// Both tests are plain ASCII ranges: bytes of accented letters fail, and CalculaIBAN relies on
// that for its letter values.
bool EsLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool EsDigito(char c) { return c >= '0' && c <= '9'; }

}  // namespace quarix::app
