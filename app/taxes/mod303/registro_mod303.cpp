/*
 * Writes the quarter's figures as one fixed-width line, in the layout of up to 2013 or the tagged
 * one from 2014. A table of widths defines the fields, which are named C1, C2 and so on by
 * position; the Genera functions declare that schema, fill fields by number and finish with Graba.
 * The numbers are literals, so a width inserted in a table shifts the later fields and the calls
 * that fill them must change too. Company data arrives already copied in a TEmpresaMod303, so the
 * writers do not touch the database.
 */
#include "app/taxes/mod303/registro_mod303.h"

#include <array>
#include <vector>

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_fechas.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Builds the schema entries from the widths, numbering from 1: {2, 3} gives "C1=2" and "C2=3".
std::vector<std::string> Esquema(const std::vector<int>& anchos) {
  std::vector<std::string> r;
  r.reserve(anchos.size());
  for (size_t i = 0; i < anchos.size(); ++i)
    r.push_back("C" + std::to_string(i + 1) + "=" + std::to_string(anchos[i]));
  return r;
}

// Field widths in record order, as the agency's designs give them.
const std::vector<int>& Anchos303() {
  // The widths add up to 1353: the 1351 characters of the line and the two of its CR LF.
  static const std::vector<int> anchos = {
      2,  3,  2,   1,  1,  1,  9,  30, 15, 1,  4,  2,           // C1-C12
      17, 5,  17,  17, 5,  17, 17, 5,  17,                      // C13-C21 VAT bands
      17, 5,  17,  17, 5,  17, 17, 5,  17,                      // C22-C30 surcharge bands
      17, 17, 17,                                               // C31-C33
      17, 17, 17,  17, 17, 17, 17, 17, 17, 17, 17, 17,          // C34-C45 slots 0-5
      17, 17, 17,  17, 17, 5,  17, 17, 17, 17, 17, 17, 17, 17,  // C46-C59
      17, 17, 1,   17, 4,  4,  2,  10, 1,  17, 4,  4,  2,  10,  // C60-C73
      1,  13, 400, 16, 2,  10, 4,  9,  2};                      // C74-C82
  return anchos;
}

const std::vector<int>& Anchos303_2014() {
  // Built once, on the first call. The widths add up to 2159, the length of the line without its
  // CR LF.
  static const std::vector<int> anchos = [] {
    std::vector<int> a = {
        2,  3,  1,  4,  2,  5,  5,  70, 4,  4,  9,  213, 6,  8,  300, 9,  // C1-C16
        2,  3,  2,  1,  1,  9,  30, 15, 1,  1,  1,  1,   8,  1,  1,   1,  // C17-C32
        1,  1,  4,  2,                                                    // C33-C36
        17, 5,  17, 17, 5,  17, 17, 5,  17,                               // C37-C45
        17, 17, 17, 17, 17, 17,                                           // C46-C51
        17, 5,  17, 17, 5,  17, 17, 5,  17,                               // C52-C60
        17, 17, 17,                                                       // C61-C63
        17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,                   // C64-C75
        17, 17, 17, 17, 17, 17, 17, 93, 9,                                // C76-C84
        2,  3,  2,  1,  17, 17, 17, 17, 5,  17, 17, 17,  17, 17, 17,      // C85-C99
        17, 17, 17, 17, 1,  13, 1,  34,                                   // C100-C107
        31};                                                              // C108
    // Page 03's boxes [80] to [88], [76] and [77] of the 2014 revision.
    for (int i = 0; i < 11; ++i) a.push_back(17);
    // C120 to C122, after the eleven boxes C109 to C119 added by the loop.
    a.insert(a.end(), {71, 9, 18});
    return a;
  }();
  return anchos;
}

std::string C(int n) { return "C" + std::to_string(n); }

// 15 integer and 2 decimal digits fill the 17 positions of an amount field; the 3 and 2 of Tipo
// fill the 5 of a rate and leave room for 100.00.
void Importe(TEscritorAEAT& w, int campo, double valor) { w.Numero(C(campo), 15, 2, valor); }
void Tipo(TEscritorAEAT& w, int campo, double valor) { w.Numero(C(campo), 3, 2, valor); }

std::string Trimestre(const TCalculoMod303& c) { return std::to_string(c.Trimestre) + "T"; }

}  // namespace

// Moves to the active company before reading, as the fields give the current row. The values are
// copied, so later moves of the table do not affect the record.
TEmpresaMod303 EmpresaMod303(TDM& dm) {
  dm.ReposicionaEmpresaActiva();
  const TQuarixTable& t = dm.Empresas;
  TEmpresaMod303 e;
  e.NIF = t.FieldByName("NIF")->AsString();
  e.Nombre = t.FieldByName("NOMBRE")->AsString();
  e.Localidad = t.FieldByName("LOCALIDAD")->AsString();
  e.FormaPago = t.FieldByName("FormaPago")->AsInteger();
  e.DevComp = t.FieldByName("DevComp")->AsInteger();
  e.CCCPago = t.FieldByName("CCCPago")->AsString();
  e.IBANPagos = t.FieldByName("IBANPagos")->AsString();
  e.CCCCobro = t.FieldByName("CCCCobro")->AsString();
  e.IBANCobros = t.FieldByName("IBANCobros")->AsString();
  return e;
}

bool DisenoMod303Anterior2014(int ano) { return ano <= 2013; }

void Genera303(TEscritorAEAT& w, const TCalculoMod303& c, const TEmpresaMod303& e, int ano,
               TDateTime presentacion) {
  w.Registro(Esquema(Anchos303()), true);
  const int signo = c.SignoResultado();
  // A negative result is refunded only in the fourth quarter and if the company chose refund;
  // otherwise it is left to compensate. With -250 in quarter 4 and DevComp 1, C63 gets 250 and C61
  // zero; in quarter 3 it is the other way round.
  const bool devolucion = signo < 0 && c.Trimestre == 4 && e.DevComp == 1;
  w.Texto("C1", "<T");
  w.Texto("C2", "303");
  w.Texto("C3", "01");
  w.Texto("C4", ">");
  w.Texto("C6", c.TipoDeclaracion(c.Trimestre, e.DevComp));
  w.NIF("C7", e.NIF);
  w.Mayusculas("C8", e.Nombre);
  w.Texto("C9", TipoPersona(e.NIF) == "P" ? "." : "");
  w.Texto("C10", "2");
  w.Texto("C11", std::to_string(ano));
  w.Texto("C12", Trimestre(c));
  // Each band takes three consecutive fields: b = 2 writes VAT to C19, C20 and C21 and the
  // surcharge to C28, C29 and C30.
  for (int b = 0; b < 3; ++b) {
    Importe(w, 13 + 3 * b, c.IVA[b].Base);
    Tipo(w, 14 + 3 * b, c.IVA[b].Tipo);
    Importe(w, 15 + 3 * b, c.IVA[b].Cuota);
    Importe(w, 22 + 3 * b, c.Recargo[b].Base);
    Tipo(w, 23 + 3 * b, c.Recargo[b].Tipo);
    Importe(w, 24 + 3 * b, c.Recargo[b].Cuota);
  }
  Importe(w, 31, c.AdquisicionesIntracom.Base);
  Importe(w, 32, c.AdquisicionesIntracom.Cuota);
  Importe(w, 33, c.TotalDevengada);
  // Base and cuota alternate, from C34 and C35 for slot 0 to C44 and C45 for slot 5. Slots 6 and 7
  // follow with their cuota alone.
  for (int s = 0; s < 6; ++s) {
    Importe(w, 34 + 2 * s, c.Soportado[s].Base);
    Importe(w, 35 + 2 * s, c.Soportado[s].Cuota);
  }
  Importe(w, 46, c.Soportado[6].Cuota);
  Importe(w, 47, c.Soportado[7].Cuota);
  Importe(w, 48, 0);
  Importe(w, 49, c.TotalDeducir);
  Importe(w, 50, c.Diferencia);
  // The whole difference is attributed at 100 per cent, which is why C52 repeats C50.
  Tipo(w, 51, 100);
  Importe(w, 52, c.Diferencia);
  Importe(w, 53, c.Compensacion);
  Importe(w, 54, c.EntregasIntracom);
  Importe(w, 55, c.Exportaciones);
  Importe(w, 56, 0);
  Importe(w, 57, 0);
  Importe(w, 58, c.Resultado);
  Importe(w, 59, 0);
  Importe(w, 60, c.Resultado);
  Importe(w, 61, signo < 0 && !devolucion ? -c.Resultado : 0);
  // The design's yes/no marks are "1" and "2".
  w.Texto("C62", c.SinActividad ? "1" : "2");
  Importe(w, 63, devolucion ? -c.Resultado : 0);
  if (devolucion) {
    w.Texto("C64", CCCEntidad(e.CCCCobro));
    w.Texto("C65", CCCOficina(e.CCCCobro));
    w.Texto("C66", CCCDigitosControl(e.CCCCobro));
    w.Texto("C67", CCCCuenta(e.CCCCobro));
  }
  // "0" means nothing to pay, "1" a payment in cash and "2" a direct debit; the account in C70 to
  // C73 is filled for the debit alone.
  w.Texto("C68", signo > 0 ? (e.FormaPago == 1 ? "2" : "1") : "0");
  Importe(w, 69, signo > 0 ? c.Resultado : 0);
  if (signo > 0 && e.FormaPago == 1) {
    w.Texto("C70", CCCEntidad(e.CCCPago));
    w.Texto("C71", CCCOficina(e.CCCPago));
    w.Texto("C72", CCCDigitosControl(e.CCCPago));
    w.Texto("C73", CCCCuenta(e.CCCPago));
  }
  w.Texto("C74", "0");
  w.Mayusculas("C77", e.Localidad);
  int a = 0, m = 0, d = 0;
  TryDecodeDate(presentacion, a, m, d);
  w.Texto("C78", std::to_string(d));
  w.Texto("C79", NombreMes(m));
  w.Texto("C80", std::to_string(a));
  w.Texto("C81", "</T30301>");
  w.Graba();
}

// An empty letter, the zero result, becomes "N". C21 and IBANMod303 both take the letter from
// here, so the declared type and the account cannot disagree.
std::string TipoDeclaracion2014(const TCalculoMod303& c, int devComp) {
  const std::string tipo = c.TipoDeclaracion(c.Trimestre, devComp);
  return tipo.empty() ? "N" : tipo;
}

namespace {

// Rows stored before the company window kept the "ES.." prefix have none:
// it follows from the account, as that window computes it.
std::string IBAN(const std::string& prefijo, const std::string& ccc) {
  const std::string cuenta = QuitaGuiones(ccc);
  std::string p = prefijo;
  // Trims blanks at both ends. With a prefix of blanks alone the search finds nothing and erase
  // clears the string, so the prefix is calculated below.
  p.erase(0, p.find_first_not_of(' '));
  p.erase(p.find_last_not_of(' ') + 1);
  // The account is appended after the prefix, so CalculaIBAN has to supply just the leading
  // characters: 4 and the 20 of the account make the 24 of a Spanish IBAN.
  if (p.empty()) p = CalculaIBAN("ES", cuenta);
  return p + cuenta;
}

}  // namespace

// Letter "I" paid in cash, "C" and "N" give an empty text, so no account is declared without a
// bank movement.
std::string IBANMod303(const TCalculoMod303& c, const TEmpresaMod303& e) {
  const std::string tipo = TipoDeclaracion2014(c, e.DevComp);
  if (tipo == "I" && e.FormaPago == 1) return IBAN(e.IBANPagos, e.CCCPago);
  if (tipo == "D") return IBAN(e.IBANCobros, e.CCCCobro);
  return "";
}

void Genera303_2014(TEscritorAEAT& w, const TCalculoMod303& c, const TEmpresaMod303& e, int ano,
                    const std::string& nifDesarrollador) {
  // The tags are nested and must close in order: the outer one opens in C1 to C6, the AUX and
  // VECTOR blocks follow, then page 01 (C17 to C84) and page 03 (C85 to C121), and C122 closes the
  // whole.
  w.Registro(Esquema(Anchos303_2014()));
  const std::string ejercicio = std::to_string(ano);
  w.Texto("C1", "<T");
  w.Texto("C2", "303");
  w.Texto("C3", "0");
  w.Texto("C4", ejercicio);
  w.Texto("C5", Trimestre(c));
  w.Texto("C6", "0000>");
  w.Texto("C7", "<AUX>");
  w.Texto("C9", "2014");
  w.Texto("C11", nifDesarrollador);
  w.Texto("C13", "</AUX>");
  w.Texto("C14", "<VECTOR>");
  w.Texto("C15", "00100010030001FIN");
  w.Texto("C16", "</VECTOR>");
  w.Texto("C17", "<T");
  w.Texto("C18", "303");
  w.Texto("C19", "01");
  w.Texto("C20", ">");
  w.Texto("C21", TipoDeclaracion2014(c, e.DevComp));
  w.NIF("C22", e.NIF);
  w.Mayusculas("C23", e.Nombre);
  w.Texto("C24", TipoPersona(e.NIF) == "P" ? "." : "");
  // Fixed answers: "2" is the mark that the older record writes for no.
  for (int n : {25, 26, 27, 28, 31, 32, 33, 34}) w.Texto(C(n), "2");
  w.Texto("C35", ejercicio);
  w.Texto("C36", Trimestre(c));
  // Same scheme as the older record with other starting fields: b = 2 writes C43 to C45 and C58 to
  // C60.
  for (int b = 0; b < 3; ++b) {
    Importe(w, 37 + 3 * b, c.IVA[b].Base);
    Tipo(w, 38 + 3 * b, c.IVA[b].Tipo);
    Importe(w, 39 + 3 * b, c.IVA[b].Cuota);
    Importe(w, 52 + 3 * b, c.Recargo[b].Base);
    Tipo(w, 53 + 3 * b, c.Recargo[b].Tipo);
    Importe(w, 54 + 3 * b, c.Recargo[b].Cuota);
  }
  Importe(w, 46, c.AdquisicionesIntracom.Base);
  Importe(w, 47, c.AdquisicionesIntracom.Cuota);
  // Boxes for which the calculation holds no figure are written as explicit zeros, here and
  // further down.
  for (int n : {48, 49, 50, 51, 61, 62}) Importe(w, n, 0);
  Importe(w, 63, c.TotalDevengada);
  for (int s = 0; s < 6; ++s) {
    Importe(w, 64 + 2 * s, c.Soportado[s].Base);
    Importe(w, 65 + 2 * s, c.Soportado[s].Cuota);
  }
  Importe(w, 76, 0);
  Importe(w, 77, 0);
  Importe(w, 78, c.Soportado[6].Cuota);
  Importe(w, 79, c.Soportado[7].Cuota);
  Importe(w, 80, 0);
  Importe(w, 81, c.TotalDeducir);
  Importe(w, 82, c.Diferencia);
  w.Texto("C84", "</T30301>");
  w.Texto("C85", "<T");
  w.Texto("C86", "303");
  w.Texto("C87", "03");
  w.Texto("C88", ">");
  Importe(w, 89, c.EntregasIntracom);
  Importe(w, 90, c.Exportaciones);
  Importe(w, 91, 0);
  // [64] holds the difference, so that [66] = [64] x [65] and [69] = [66] -
  // [67] hold once a compensation is entered.
  Importe(w, 92, c.Diferencia);
  Tipo(w, 93, 100);
  Importe(w, 94, c.Diferencia);
  Importe(w, 95, c.Compensacion);
  Importe(w, 96, 0);
  Importe(w, 97, c.Resultado);
  Importe(w, 98, 0);
  Importe(w, 99, c.Resultado);
  for (int n : {100, 101, 102, 103}) Importe(w, n, 0);
  // Here the no-activity mark is "X" or blank, not the "1" or "2" of the older record.
  w.Texto("C106", c.SinActividad ? "X" : "");
  w.Texto("C107", IBANMod303(c, e));
  for (int n = 109; n <= 119; ++n) Importe(w, n, 0);
  w.Texto("C121", "</T30303>");
  // Repeats the year and quarter of the opening tag: 2014 and quarter 1 give "</T303020141T0000>",
  // exactly the 18 positions of C122.
  w.Texto("C122", "</T3030" + ejercicio + Trimestre(c) + "0000>");
  w.Graba();
}

}  // namespace quarix::app
