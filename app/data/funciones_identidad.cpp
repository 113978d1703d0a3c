#include "app/data/funciones_identidad.h"

#include <QString>

#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

std::string Recorta(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool TodoDigitos(const std::string& s) {
  for (char c : s)
    if (!EsDigito(c)) return false;
  return true;
}

// Weights from the rightmost digit leftwards.
char DigitoControl(const std::string& digitos) {
  static const int pesos[] = {6, 3, 7, 9, 10, 5, 8, 4, 2, 1};
  int suma = 0;
  for (std::size_t i = 0; i < digitos.size(); ++i)
    suma += (digitos[digitos.size() - 1 - i] - '0') * pesos[i];
  const int d = 11 - suma % 11;
  return static_cast<char>('0' + (d == 10 ? 1 : d == 11 ? 0 : d));
}

void Aviso(const std::string& texto) {
  MessageDlg(QStringLiteral("Atención"), QString::fromStdString(texto), TMsgDlgType::mtWarning,
             mbOK);
}

std::string Tramo(const std::string& s, std::size_t desde, std::size_t n) {
  return desde < s.size() ? s.substr(desde, n) : std::string();
}

}  // namespace

char LetraNIF(std::int64_t numero) {
  static const char letras[] = "TRWAGMYFPDXBNJZSQVHLCKE";
  return letras[((numero % 23) + 23) % 23];
}

std::string CompletaNIF(const std::string& nif) {
  if (Recorta(nif).empty() || !TodoDigitos(nif)) return nif;
  // Read digit by digit, so no length overflows.
  int resto = 0;
  for (char c : nif) resto = (resto * 10 + (c - '0')) % 23;
  const std::string completo = nif + LetraNIF(resto);
  const TModalResult r = MessageDlg(
      QStringLiteral("Confirmación"),
      QString::fromStdString("¿Desea completar el N.I.F. " + nif + " como " + completo + "?"),
      TMsgDlgType::mtConfirmation, mbOKCancel);
  return r == mrOk ? completo : nif;
}

namespace {

std::string Mayusculas(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Letters and digits alone, upper-cased: "b-50.000.009" is B50000009.
std::string Compacta(const std::string& nif) {
  std::string r;
  for (char c : Mayusculas(nif))
    if (EsLetra(c) || EsDigito(c)) r += c;
  return r;
}

bool DigitosEn(const std::string& s, std::size_t desde, std::size_t hasta) {
  for (std::size_t i = desde; i < hasta; ++i)
    if (!EsDigito(s[i])) return false;
  return true;
}

// The control digit of a legal person's code from its seven digits: the
// digits in even places summed, those in odd places doubled and their
// figures summed, and what takes the total to the next ten.
int DigitoControlCIF(const std::string& siete) {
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

}  // namespace

bool ValidaCIF(const std::string& entrada) {
  const std::string cif = Mayusculas(entrada);
  if (cif.size() != 9 || !DigitosEn(cif, 1, 8)) return false;
  const int d = DigitoControlCIF(cif.substr(1, 7));
  if (cif[0] == 'X' || cif[0] == 'P') return cif[8] == "JABCDEFGHI"[d];
  return EsDigito(cif[8]) && cif[8] - '0' == d;
}

TControlNIF ControlNIF(const std::string& nif) {
  TControlNIF r;
  const std::string n = Compacta(nif);
  if (n.size() != 9 || !DigitosEn(n, 1, 8)) return r;
  const char primero = n[0], ultimo = n[8];
  const std::string cuerpo = n.substr(0, 8);
  auto fija = [&](const std::string& control, bool letra) {
    r.Espanol = true;
    r.Letra = letra;
    r.Control = control;
    r.Correcto = std::string(1, ultimo) == control;
    r.Propuesto = cuerpo + control;
  };
  if (EsDigito(primero)) {  // DNI
    if (!EsLetra(ultimo)) return r;
    fija(std::string(1, LetraNIF(std::stoll(cuerpo))), true);
  } else if (primero == 'X' || primero == 'Y' || primero == 'Z') {  // NIE
    if (!EsLetra(ultimo)) return r;
    const std::string numero = std::to_string(primero - 'X') + n.substr(1, 7);
    fija(std::string(1, LetraNIF(std::stoll(numero))), true);
  } else {
    static const std::string kConDigito = "ABEH", kConLetra = "NPQRSW", kCualquiera = "CDFGJUV";
    const int d = DigitoControlCIF(n.substr(1, 7));
    const char digito = static_cast<char>('0' + d), letra = "JABCDEFGHI"[d];
    if (kConDigito.find(primero) != std::string::npos) {
      fija(std::string(1, digito), false);
    } else if (kConLetra.find(primero) != std::string::npos) {
      fija(std::string(1, letra), true);
    } else if (kCualquiera.find(primero) != std::string::npos) {
      // Either form is right: the digit is proposed as the usual one.
      fija(std::string(1, digito), false);
      r.Correcto = ultimo == digito || ultimo == letra;
      r.Control = std::string(1, digito) + " o " + letra;
      r.Propuesto.clear();
    }
  }
  return r;
}

std::string NIFIncorrecto(const std::string& nif, const std::string& titular) {
  const TControlNIF c = ControlNIF(nif);
  if (c.Correcto) return "";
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

std::string CCCEntidad(const std::string& ccc) { return Tramo(ccc, 0, 4); }
std::string CCCOficina(const std::string& ccc) { return Tramo(ccc, 5, 4); }
std::string CCCDigitosControl(const std::string& ccc) { return Tramo(ccc, 10, 2); }
std::string CCCCuenta(const std::string& ccc) { return Tramo(ccc, 13, 10); }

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

bool EsLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool EsDigito(char c) { return c >= '0' && c <= '9'; }

}  // namespace quarix::app
