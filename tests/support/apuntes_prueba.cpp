/*
 * Turns lines of text into book rows and posts them in a test company's journal, and also adds the
 * clients and concepts such rows refer to. Each line is cut into fields, converted by Lee into a
 * TValoresApunte, completed by the shared row rules and then posted by AnadeApunte. Concepts have
 * to be stored before a load begins, because their VAT marks are read once at its start. Errors in
 * the text travel as TErrorLinea and leave as std::runtime_error with the line's number and
 * content. Inserts go through the data module's tables, while the concept lookup and the NaN
 * damage open tables of their own on the same company folder.
 */
#include "tests/support/apuntes_prueba.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "app/books/common/reglas_apunte.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::app::prueba {

namespace {

// Carriage returns count as blanks, so lines ending in CR LF read the same as those ending in LF.
// Text made only of blanks gives "".
std::string Recorta(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// getline yields nothing after a final separator, so that last empty field is added by hand:
// "a|b|" gives "a", "b" and "", while empty text gives no fields at all.
std::vector<std::string> Parte(const std::string& s, char separador) {
  std::vector<std::string> r;
  std::string campo;
  std::istringstream in(s);
  while (std::getline(in, campo, separador)) r.push_back(Recorta(campo));
  if (!s.empty() && s.back() == separador) r.push_back("");
  return r;
}

// Kept apart from other exceptions so that the callers can catch bad text alone and add the line
// number, which Lee does not know.
struct TErrorLinea : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// stod stops quietly at the first character it cannot use, so the count of characters read is
// compared with the length: "12x" reads 12 from 2 of 3 characters and is refused. Empty text is
// refused as well, so callers test for it first.
double Numero(const std::string& s) {
  size_t usado = 0;
  double r = 0;
  try {
    r = std::stod(s, &usado);
  } catch (const std::exception&) {
    throw TErrorLinea("número no válido: '" + s + "'");
  }
  if (usado != s.size()) throw TErrorLinea("número no válido: '" + s + "'");
  return r;
}

// The field at i, "" when the line stops before it.
std::string En(const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : ""; }

// The stream reads decimal by default, so "08" is 8. A date of the right shape that does not
// exist, such as 31/02/2023, is left to TryEncodeDate to refuse.
TDateTime FechaTexto(const std::string& s) {
  int d = 0, m = 0, a = 0;
  char x = 0, y = 0;
  std::istringstream in(s);
  TDateTime r = 0;
  if (!(in >> d >> x >> m >> y >> a) || x != '/' || y != '/' || !TryEncodeDate(a, m, d, r))
    throw TErrorLinea("fecha no válida: '" + s + "'");
  return r;
}

std::map<std::string, bool> ConceptosConIVA(TDM& dm) {
  std::map<std::string, bool> r;
  TQuarixTable t;
  t.SetDatabaseName(dm.RutaEmpresa);
  t.SetTableName("Conceptos");
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    r[t.FieldByName("Codigo")->AsString()] = t.FieldByName("IVA")->AsBoolean();
  return r;
}

// The row of one line with the concept's VAT mark known.
TValoresApunte Lee(const std::string& linea, const std::string& moneda, bool conIVA) {
  // Indexes start at 0 while the table's columns are numbered from 1 in the header, so column 6,
  // the concept, is c[5].
  const std::vector<std::string> c = Parte(linea, '|');
  TValoresApunte v;
  v.Fecha = FechaTexto(En(c, 0));
  v.Tipo = En(c, 1);
  if (v.Tipo != "I" && v.Tipo != "G" && v.Tipo != "B")
    throw TErrorLinea("tipo no válido: '" + v.Tipo + "'");
  v.TipoIVA = En(c, 2);
  v.ClasedeIVA = En(c, 3).empty() ? 0 : static_cast<int>(Numero(En(c, 3)));
  v.Cliente = En(c, 4);
  v.TipoGasto = En(c, 5);
  v.Factura = En(c, 6);
  // These flags remember which quotas were written, since a written 0 and an empty field would
  // look alike in v.
  std::array<bool, 3> cuotaIVA{}, cuotaRE{};
  for (int i = 0; i < 3; ++i) {
    // With "100/21" the quota is absent and gets computed later; with "100/21/20.99" the 20.99 is
    // kept. Both leave the mark empty, which counts as deductible.
    const std::vector<std::string> l = Parte(En(c, 7 + i), '/');
    v.Base[i] = En(l, 0).empty() ? 0 : Numero(En(l, 0));
    v.IVA[i] = En(l, 1).empty() ? 0 : Numero(En(l, 1));
    cuotaIVA[i] = !En(l, 2).empty();
    if (cuotaIVA[i]) v.CuotaIVA[i] = Numero(En(l, 2));
    v.RE[i] = En(l, 3).empty() ? 0 : Numero(En(l, 3));
    cuotaRE[i] = !En(l, 4).empty();
    if (cuotaRE[i]) v.CuotaRE[i] = Numero(En(l, 4));
    const std::string marca = En(l, 5);
    if (marca != "" && marca != "D" && marca != "N")
      throw TErrorLinea("marca de deducible no válida: '" + marca + "'");
    v.Deducible[i] = marca != "N";
  }
  const std::vector<std::string> r = Parte(En(c, 10), '/');
  v.TipoRetencion = En(r, 0);
  v.Retencion = En(r, 1).empty() ? 0 : Numero(En(r, 1));
  const bool cuotaRetencion = !En(r, 2).empty();
  if (cuotaRetencion) v.CuotaRetencion = Numero(En(r, 2));
  v.Actividad = En(c, 11).empty() ? 1 : static_cast<int>(Numero(En(c, 11)));
  const bool total = !En(c, 12).empty();
  if (total) v.Total = Numero(En(c, 12));
  v.Concepto = En(c, 13);

  // Written amounts stay as written; the rules fill the rest.
  TValoresApunte calculado = v;
  // The rules work on a copy, so whatever they overwrite there, the written quotas survive in v
  // and only the missing ones are copied back.
  CalculaImportes(calculado, moneda);
  for (int i = 0; i < 3; ++i) {
    if (!cuotaIVA[i]) v.CuotaIVA[i] = calculado.CuotaIVA[i];
    if (!cuotaRE[i]) v.CuotaRE[i] = calculado.CuotaRE[i];
  }
  if (!cuotaRetencion) v.CuotaRetencion = calculado.CuotaRetencion;
  // Comes after the quotas are filled in, so that the total is worked out from the row as it will
  // be stored, written quotas included.
  if (!total) v.Total = TotalApunte(v, moneda);
  if (!conIVA) {
    LimpiaApunteSinIVA(v);
    // A written Total is set again after the clearing, so it stands whatever the clearing did to
    // it.
    if (total) v.Total = Numero(En(c, 12));
  }
  return v;
}

std::string ConLinea(int n, const std::string& linea, const std::string& motivo) {
  return "Línea " + std::to_string(n) + " de la tabla de apuntes (" + linea + "): " + motivo;
}

}  // namespace

void AnadeCliente(TDM& dm, const std::string& codigo, const std::string& nombre,
                  const std::string& nif) {
  // rfind with position 0 tests the prefix only. A code with neither prefix is refused before
  // Append, so the table is not left in the middle of an insert.
  const bool cliente = codigo.rfind("430", 0) == 0;
  if (!cliente && codigo.rfind("400", 0) != 0)
    throw std::invalid_argument("código de cliente o proveedor no válido: " + codigo);
  TQuarixTable& t = dm.Clientes;
  t.Append();
  t.FieldByName("CODIGO")->SetAsString(codigo);
  t.FieldByName("TIPO")->SetAsString(cliente ? "C" : "P");
  t.FieldByName("NOMBRE")->SetAsString(nombre);
  t.FieldByName("NIF")->SetAsString(nif);
  t.FieldByName("ClaseIVA")->SetAsInteger(cliente ? 5 : 0);
  t.Post();
}

void AnadeConcepto(TDM& dm, const std::string& codigo, const std::string& descripcion,
                   const std::string& tipo, bool iva, bool deducible) {
  TQuarixTable& t = dm.Conceptos;
  t.Append();
  t.FieldByName("Codigo")->SetAsString(codigo);
  t.FieldByName("Descripcion")->SetAsString(descripcion);
  t.FieldByName("Tipo")->SetAsString(tipo);
  t.FieldByName("IVA")->SetAsBoolean(iva);
  t.FieldByName("Deducible")->SetAsBoolean(deducible);
  t.Post();
}

void AnadeApunte(TDM& dm, const TValoresApunte& v) {
  TQuarixTable& t = dm.Diario;
  t.Append();
  try {
    EscribeApunte(t, v);
    t.Post();
  } catch (...) {
    // A refused post can leave the table in insert state; cancelling drops the half-made row so
    // that the next Append starts clean. The original exception still reaches the caller.
    if (t.State() == db::dsInsert) t.Cancel();
    throw;
  }
}

TValoresApunte LineaApunte(const std::string& linea, const std::string& moneda) {
  try {
    return Lee(linea, moneda, true);
  } catch (const TErrorLinea& e) {
    throw std::runtime_error(ConLinea(1, linea, e.what()));
  }
}

int CargaApuntes(TDM& dm, const std::string& texto) {
  const std::map<std::string, bool> conIVA = ConceptosConIVA(dm);
  std::istringstream in(texto);
  std::string linea;
  int n = 0, filas = 0;
  while (std::getline(in, linea)) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line's place in the text.
    ++n;
    const std::string limpia = Recorta(linea);
    if (limpia.empty() || limpia[0] == '#') continue;
    TValoresApunte v;
    try {
      // The concept is needed before Lee can run, so the line is split once here just for it. An
      // empty or unknown concept counts as carrying VAT.
      const auto c = conIVA.find(Recorta(En(Parte(limpia, '|'), 5)));
      v = Lee(limpia, dm.MonedaEjercicio, c == conIVA.end() || c->second);
    } catch (const TErrorLinea& e) {
      throw std::runtime_error(ConLinea(n, limpia, e.what()));
    }
    // Handled apart from the parsing, so the message tells a refused post from a malformed line.
    // Rows posted before the failing one stay in the book.
    try {
      AnadeApunte(dm, v);
    } catch (const std::exception& e) {
      throw std::runtime_error(ConLinea(n, limpia, std::string("no se ha grabado: ") + e.what()));
    }
    ++filas;
  }
  return filas;
}

int CargaApuntesDeFichero(TDM& dm, const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw std::runtime_error("No se puede abrir la tabla de apuntes " + ruta);
  return CargaApuntes(dm, {std::istreambuf_iterator<char>(f), {}});
}

void ImporteNoNumerico(TDM& dm, const std::string& factura, const std::string& campo) {
  TQuarixTable t;
  t.SetDatabaseName(dm.RutaEmpresa);
  t.SetTableName("Diario");
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    // Only the first row with this invoice is changed, as the function returns right after it.
    if (t.FieldByName("Factura")->AsString() != factura) continue;
    // The field refuses a value that is not a number; its bytes are set
    // raw, as a damaged record holds them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    t.Edit();
    t.FieldByName(campo)->SetData(&nan);
    t.Post();
    t.Close();
    // The change was made through another table object, so an open journal in the data module has
    // to reread its data to see it.
    if (dm.Diario.Active()) dm.Diario.Refresh();
    return;
  }
  throw std::runtime_error("No hay ningún apunte con la factura " + factura);
}

}  // namespace quarix::app::prueba
