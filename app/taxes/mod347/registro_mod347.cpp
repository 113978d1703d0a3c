#include "app/taxes/mod347/registro_mod347.h"

#include <algorithm>
#include <vector>

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

std::vector<std::string> Esquema(const std::vector<int>& anchos) {
  std::vector<std::string> r;
  r.reserve(anchos.size());
  for (size_t i = 0; i < anchos.size(); ++i)
    r.push_back("C" + std::to_string(i + 1) + "=" + std::to_string(anchos[i]));
  return r;
}

// Field widths in record order, as the agency's designs give them.
const std::vector<int> kDeclarante2007 = {1, 3, 4,  9, 40, 1, 9,  40, 13,
                                          1, 1, 13, 9, 15, 9, 15, 54, 13};
const std::vector<int> kDeclarante2008 = {1, 3,  4, 9,  40, 1,  9,   40, 13, 1,
                                          1, 13, 9, 15, 9,  15, 207, 9,  101};
const std::vector<int> kDeclarante2011 = {1, 3,  4, 9,  40, 1,  9,   40, 13, 1,
                                          1, 13, 9, 16, 9,  15, 206, 9,  88, 13};
const std::vector<int> kDeclarado2007 = {1, 3, 4, 9, 9, 9, 40, 1, 2, 3, 1, 15, 1, 1, 99, 52};
const std::vector<int> kDeclarado2008 = {1, 3, 4,  9, 9, 9,  40, 1, 2,
                                         3, 1, 15, 1, 1, 15, 15, 4, 367};
const std::vector<int> kDeclarado2011 = {1, 3,  4,  9, 9,  9,  40, 1,  2,  2,  1,  1,  16, 1,
                                         1, 15, 16, 4, 16, 16, 16, 16, 16, 16, 16, 16, 237};
const std::vector<int> kAdicional = {1, 3, 4, 9, 2, 3, 2, 20, 5, 12, 2, 5, 8, 30, 25, 20};

std::string C(int n) { return "C" + std::to_string(n); }

// The first `n` characters of a UTF-8 text, counted as the record counts
// them (one byte each in Windows-1252).
std::string Primeros(const std::string& texto, std::size_t n) {
  const std::string b = Utf8ToCp1252(texto);
  return Cp1252ToUtf8(b.substr(0, std::min(n, b.size())));
}
std::string Desde(const std::string& texto, std::size_t desde, std::size_t n) {
  const std::string b = Utf8ToCp1252(texto);
  return desde >= b.size() ? std::string() : Cp1252ToUtf8(b.substr(desde, n));
}

void Nombre(TEscritorAEAT& w, int campo, const std::string& texto) {
  w.Texto(C(campo), FiltraTextoAEAT(texto));
}
void NIF(TEscritorAEAT& w, int campo, const std::string& texto) { w.NIF(C(campo), texto); }

}  // namespace

TDiseno347 DisenoMod347(const std::string& ejercicio) {
  if (ejercicio < "2008") return TDiseno347::Anterior2008;
  if (ejercicio < "2011") return TDiseno347::De2008a2010;
  return TDiseno347::Desde2011;
}

TEmpresaMod347 EmpresaMod347(TDM& dm) {
  dm.ReposicionaEmpresaActiva();
  const TQuarixTable& t = dm.Empresas;
  const auto campo = [&](const char* n) { return t.FieldByName(n)->AsString(); };
  TEmpresaMod347 e;
  e.NIF = campo("NIF");
  e.Nombre = campo("NOMBRE");
  e.Telefono = campo("TELEFONO");
  e.Representante = campo("REPRESENTANTE");
  e.Cargo = campo("CARGO");
  e.Admon = campo("ADMON");
  e.SiglaVia = campo("SIGLAVIA");
  e.Domicilio = campo("DOMICILIO");
  e.Numero = campo("NUMERO");
  e.Localidad = campo("LOCALIDAD");
  e.CodPost = campo("CODPOST");
  return e;
}

std::optional<int> NumeroCalleMod347(const std::string& numero) {
  std::string t = numero;
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  const std::string m = UpperCase(t);
  if (m.empty() || m == "S/N" || m == "SN") return 0;
  if (t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(t);
}

std::string MensajeNumeroCalleMod347(const std::string& numero) {
  return "'" + numero + "' no es un valor entero válido";
}

void Genera347Declarante(TEscritorAEAT& w, TDiseno347 diseno, const TEmpresaMod347& e,
                         const std::string& ano, int personas, double total) {
  switch (diseno) {
    case TDiseno347::Anterior2008:
      w.Registro(Esquema(kDeclarante2007));
      break;
    case TDiseno347::De2008a2010:
      w.Registro(Esquema(kDeclarante2008));
      break;
    case TDiseno347::Desde2011:
      w.Registro(Esquema(kDeclarante2011));
      break;
  }
  w.Texto("C1", "1");
  w.Texto("C2", "347");
  w.Texto("C3", ano);
  NIF(w, 4, e.NIF);
  Nombre(w, 5, e.Nombre);
  // Paper before 2006, a file for the agency's own program after.
  w.Texto("C6", diseno == TDiseno347::Anterior2008 && ano > "2005" ? "T" : "P");
  w.Texto("C7", e.Telefono);
  Nombre(w, 8, e.Representante);
  // The number of a declaration of model 347 starts with its model.
  w.Texto("C9", "3470000000000");
  w.Texto("C12", "0000000000000");
  w.Numero("C13", 9, 0, personas);
  if (diseno == TDiseno347::Desde2011)
    w.NumeroSigno("C14", 13, 2, total);
  else
    w.Numero("C14", 13, 2, total);
  w.Numero("C15", 9, 0, 0);
  w.Numero("C16", 13, 2, 0);
  w.Graba();
}

void Empieza347Declarados(TEscritorAEAT& w, TDiseno347 diseno) {
  switch (diseno) {
    case TDiseno347::Anterior2008:
      w.Registro(Esquema(kDeclarado2007));
      break;
    case TDiseno347::De2008a2010:
      w.Registro(Esquema(kDeclarado2008));
      break;
    case TDiseno347::Desde2011:
      w.Registro(Esquema(kDeclarado2011));
      break;
  }
}

void Rellena347Declarado(TEscritorAEAT& w, TDiseno347 diseno, const TEmpresaMod347& e,
                         const std::string& ano, const TDeclarado347& d) {
  w.Texto("C1", "2");
  w.Texto("C2", "347");
  w.Texto("C3", ano);
  NIF(w, 4, e.NIF);
  NIF(w, 5, d.NIF);
  Nombre(w, 7, d.Nombre);
  w.Texto("C8", "D");
  w.Texto("C9", Primeros(d.CodPost, 2));
  if (diseno != TDiseno347::Desde2011) {
    w.Texto("C11", d.Clave);
    w.Numero("C12", 13, 2, d.Importe);
    if (diseno == TDiseno347::De2008a2010) {
      w.Numero("C15", 13, 2, 0);
      w.Numero("C16", 13, 2, 0);
      if (ano > "2009") w.Texto("C17", "0000");
    }
    return;
  }
  w.Texto("C12", d.Clave);
  w.NumeroSigno("C13", 13, 2, d.Importe);
  w.Numero("C16", 13, 2, 0);
  w.NumeroSigno("C17", 13, 2, 0);
  w.Texto("C18", "0000");
  for (int q = 0; q < 4; ++q) {
    w.NumeroSigno(C(19 + 2 * q), 13, 2, d.T[q]);
    w.NumeroSigno(C(20 + 2 * q), 13, 2, 0);
  }
}

void Genera347Adicional(TEscritorAEAT& w, const TEmpresaMod347& e, const std::string& ano,
                        int numero, TDateTime presentacion) {
  w.Registro(Esquema(kAdicional));
  w.Texto("C1", "1");
  w.Texto("C2", "347");
  w.Texto("C3", ano);
  NIF(w, 4, e.NIF);
  w.Texto("C5", Primeros(e.Admon, 2));
  w.Texto("C6", Desde(e.Admon, 2, 3));
  Nombre(w, 7, e.SiglaVia);
  Nombre(w, 8, e.Domicilio);
  w.Numero("C9", 5, 0, numero);
  Nombre(w, 10, e.Localidad);
  w.Texto("C11", Primeros(e.CodPost, 2));
  w.Texto("C12", e.CodPost);
  w.Texto("C13", FechaAAAAMMDD(presentacion));
  Nombre(w, 14, e.Representante);
  Nombre(w, 15, e.Cargo);
  w.Graba();
}

}  // namespace quarix::app
