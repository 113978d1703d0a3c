/*
 * Writes a quarter's figures and the company's data as one fixed-width line. A generator opens the
 * record with Registro and a width table, fills numbered fields through the small helpers, and
 * ends with Graba. EmpresaMod300 collects the company's row beforehand, and DisenoMod300_2008
 * tells the caller which generator fits the year. The two designs share the helpers but number
 * their fields differently after the heading.
 */
#include "app/taxes/mod300/registro_mod300.h"

#include <vector>

#include "app/data/funciones_fechas.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/mod300/calculo_mod300.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Widths {3, 2} become "C1=3" and "C2=2", so a field's number is its place in the table.
std::vector<std::string> Esquema(const std::vector<int>& anchos) {
  std::vector<std::string> r;
  r.reserve(anchos.size());
  for (size_t i = 0; i < anchos.size(); ++i)
    r.push_back("C" + std::to_string(i + 1) + "=" + std::to_string(anchos[i]));
  return r;
}

// Field widths in record order, as the agency's designs give them; the last
// field is the line end.
const std::vector<int>& Anchos2007() {
  // The widths before the line end add up to 1087. Inserting or removing one renumbers the later
  // fields, so the numbers used in Genera300_2007 have to move with it.
  static const std::vector<int> anchos = {
      3,   2,  1,   1,  5,  9,  4,  30, 15,          // C1-C9
      2,   17, 4,   2,  2,  2,  5,  20, 15, 9,       // C10-C19 address
      4,   2,                                        // C20-C21
      13,  4,  13,  13, 4,  13, 13, 4,  13,          // C22-C30 VAT entries
      13,  3,  13,  13, 3,  13, 13, 3,  13,          // C31-C39 surcharge entries
      13,  13, 13,  13, 13, 13, 13, 13, 13, 13,      // C40-C49
      5,   13, 13,  13, 13, 13, 13, 13,              // C50-C57
      4,   4,  2,   10, 1,  1,  13, 4,  4,  2,  10,  // C58-C68
      100, 9,  350, 2,  10, 4,                       // C69-C74
      2};                                            // C75
  return anchos;
}

const std::vector<int>& Anchos2008() {
  // These add up to 1092 before the line end. With no address block after the heading, the VAT
  // entries start at C12 instead of C22.
  static const std::vector<int> anchos = {
      3,  2,  1,   1,  5,   9,  4,  30, 15,          // C1-C9
      4,  2,                                         // C10-C11
      13, 4,  13,  13, 4,   13, 13, 4,  13,          // C12-C20 VAT entries
      13, 3,  13,  13, 3,   13, 13, 3,  13,          // C21-C29 surcharge entries
      13, 13, 13,  13, 13,  13, 13, 13, 13, 13, 13,  // C30-C40
      5,                                             // C41 the rate 100
      13, 13, 13,  13, 13,  13, 13, 13, 13,          // C42-C50
      4,  4,  2,   10, 1,   13, 4,  4,  2,  10,      // C51-C60
      16, 13, 100, 9,  350, 16, 2,  10, 4,           // C61-C69
      2};                                            // C70
  return anchos;
}

std::string C(int n) { return "C" + std::to_string(n); }

void Importe(TEscritorAEAT& w, int campo, double valor) { w.Importe(C(campo), valor); }
// Two whole digits and two decimals fill the four places of a VAT rate; the surcharge rate below
// has three places and so one whole digit.
void TipoIVA(TEscritorAEAT& w, int campo, double valor) { w.Numero(C(campo), 2, 2, valor); }
void TipoRecargo(TEscritorAEAT& w, int campo, double valor) { w.Numero(C(campo), 1, 2, valor); }
void Cien(TEscritorAEAT& w, int campo) { w.Numero(C(campo), 3, 2, 100); }

// The three entries of both lists from field `primero` on.
void Listas(TEscritorAEAT& w, const TCalculoMod300& c, int primero) {
  for (std::size_t n = 0; n < TCalculoMod300::kEntradasImpreso; ++n) {
    const TEntradaMod300 iva = TCalculoMod300::Entrada(c.IVA, n);
    // An entry takes three fields and the surcharge list starts nine after the VAT list: with
    // primero 22, n = 1 writes C25 to C27 and then C34 to C36.
    const int i = primero + 3 * static_cast<int>(n);
    Importe(w, i, iva.Base);
    TipoIVA(w, i + 1, iva.Tipo);
    Importe(w, i + 2, iva.Cuota);
    const TEntradaMod300 re = TCalculoMod300::Entrada(c.Recargo, n);
    const int r = primero + 9 + 3 * static_cast<int>(n);
    Importe(w, r, re.Base);
    TipoRecargo(w, r + 1, re.Tipo);
    Importe(w, r + 2, re.Cuota);
  }
}

// Four fields in a row, 4, 4, 2 and 10 wide in both designs, so primero has to be the first of
// such a block.
void Cuenta(TEscritorAEAT& w, int primero, const std::string& ccc) {
  w.Texto(C(primero), CCCEntidad(ccc));
  w.Texto(C(primero + 1), CCCOficina(ccc));
  w.Texto(C(primero + 2), CCCDigitosControl(ccc));
  w.Texto(C(primero + 3), CCCCuenta(ccc));
}

// C1 to C9 have the same widths in both designs, which lets them share this part.
void Cabecera(TEscritorAEAT& w, const TCalculoMod300& c, const TEmpresaMod300& e) {
  w.Texto("C1", "300");
  w.Texto("C2", "01");
  w.Texto("C4", c.TipoDeclaracion(e.DevComp));
  w.Texto("C5", e.Admon);
  w.NIF("C6", e.NIF);
  w.Texto("C7", e.Letras);
  w.Texto("C8", e.Nombre);
  w.Texto("C9", ".");
}

// Day without a leading zero, the month's name and the year, from `primero`.
void FechaPresentacion(TEscritorAEAT& w, int primero, TDateTime presentacion) {
  int a = 0, m = 0, d = 0;
  TryDecodeDate(presentacion, a, m, d);
  w.Texto(C(primero), std::to_string(d));
  w.Texto(C(primero + 1), NombreMes(m));
  w.Texto(C(primero + 2), std::to_string(a));
}

}  // namespace

TEmpresaMod300 EmpresaMod300(TDM& dm) {
  // Has to come before the reads below: the fields are taken from whatever row Empresas stands on.
  dm.ReposicionaEmpresaActiva();
  const TQuarixTable& t = dm.Empresas;
  const auto s = [&](const char* campo) { return t.FieldByName(campo)->AsString(); };
  TEmpresaMod300 e;
  e.Admon = s("ADMON");
  e.NIF = s("NIF");
  e.Letras = s("LETRAS");
  e.Nombre = s("NOMBRE");
  e.SiglaVia = s("SIGLAVIA");
  e.Domicilio = s("DOMICILIO");
  e.Numero = s("NUMERO");
  e.Escalera = s("ESCALERA");
  e.Piso = s("PISO");
  e.Puerta = s("PUERTA");
  e.CodPost = s("CODPOST");
  e.Localidad = s("LOCALIDAD");
  e.Provincia = s("PROVINCIA");
  e.Telefono = s("TELEFONO");
  e.FormaPago = t.FieldByName("FormaPago")->AsInteger();
  e.DevComp = t.FieldByName("DevComp")->AsInteger();
  e.CCCPago = s("CCCPago");
  e.CCCCobro = s("CCCCobro");
  return e;
}

bool DisenoMod300_2008(int ano) { return ano >= 2008; }

void Genera300_2007(TEscritorAEAT& w, const TCalculoMod300& c, const TEmpresaMod300& e, int ano,
                    TDateTime presentacion) {
  w.Registro(Esquema(Anchos2007()), true);
  // The sign is counted in cents, so a result of 0.004 is not a payment and the payment fields get
  // no amount from it.
  const bool aPagar = c.SignoResultado() > 0;
  Cabecera(w, c, e);
  w.Texto("C10", e.SiglaVia);
  w.Texto("C11", e.Domicilio);
  w.Texto("C12", e.Numero);
  w.Texto("C13", e.Escalera);
  w.Texto("C14", e.Piso);
  w.Texto("C15", e.Puerta);
  w.Texto("C16", e.CodPost);
  w.Texto("C17", e.Localidad);
  w.Texto("C18", e.Provincia);
  w.Texto("C19", e.Telefono);
  w.Texto("C20", std::to_string(ano));
  w.Texto("C21", std::to_string(c.Trimestre) + "T");
  Listas(w, c, 22);
  Importe(w, 40, c.BaseIntracom);
  Importe(w, 41, c.CuotaIntracom);
  Importe(w, 42, c.TotalDevengada);
  for (int k = 0; k < 5; ++k) Importe(w, 43 + k, c.Deducible[k]);
  Importe(w, 48, c.TotalDeducir);
  Importe(w, 49, c.Diferencia);
  // The share is fixed at 100, so C51 repeats the whole difference.
  Cien(w, 50);
  Importe(w, 51, c.Diferencia);
  Importe(w, 52, c.Compensacion);
  Importe(w, 53, c.EntregasIntracom);
  Importe(w, 54, 0);
  Importe(w, 55, c.Resultado);
  Importe(w, 56, c.ACompensar(e.DevComp));
  Importe(w, 57, c.ADevolver(e.DevComp));
  // The refund account and the payment account further down exclude each other, since a refund
  // needs a negative result and a payment a positive one.
  if (c.Devolucion(e.DevComp)) Cuenta(w, 58, e.CCCCobro);
  // With a result to pay, FormaPago 0 marks C62 and 1 marks C63; another value marks neither.
  w.Texto("C62", aPagar && e.FormaPago == 0 ? "X" : "");
  w.Texto("C63", aPagar && e.FormaPago == 1 ? "X" : "");
  Importe(w, 64, aPagar ? c.Resultado : 0);
  if (aPagar && e.FormaPago == 1) Cuenta(w, 65, e.CCCPago);
  FechaPresentacion(w, 72, presentacion);
  w.Graba();
}

void Genera300_2008(TEscritorAEAT& w, const TCalculoMod300& c, const TEmpresaMod300& e, int ano,
                    TDateTime presentacion) {
  w.Registro(Esquema(Anchos2008()), true);
  const bool aPagar = c.SignoResultado() > 0;
  Cabecera(w, c, e);
  w.Texto("C10", std::to_string(ano));
  w.Texto("C11", std::to_string(c.Trimestre) + "T");
  Listas(w, c, 12);
  Importe(w, 30, c.BaseIntracom);
  Importe(w, 31, c.CuotaIntracom);
  Importe(w, 32, c.TotalDevengada);
  for (int k = 0; k < 5; ++k) Importe(w, 33 + k, c.Deducible[k]);
  // This design has one more field between the five classes and their total, written as zero, so
  // the total is C39 and not C38.
  Importe(w, 38, 0);
  Importe(w, 39, c.TotalDeducir);
  Importe(w, 40, c.Diferencia);
  Cien(w, 41);
  Importe(w, 42, c.Diferencia);
  Importe(w, 43, c.Compensacion);
  Importe(w, 44, c.EntregasIntracom);
  Importe(w, 45, 0);
  Importe(w, 46, c.Resultado);
  Importe(w, 47, 0);
  Importe(w, 48, c.Resultado);
  Importe(w, 49, c.ACompensar(e.DevComp));
  Importe(w, 50, c.ADevolver(e.DevComp));
  if (c.Devolucion(e.DevComp)) Cuenta(w, 51, e.CCCCobro);
  // One code takes the place of the two marks of the earlier design: "0" for nothing to pay, "2"
  // for direct debit, "1" for any other FormaPago.
  w.Texto("C55", aPagar ? (e.FormaPago == 1 ? "2" : "1") : "0");
  Importe(w, 56, aPagar ? c.Resultado : 0);
  if (aPagar && e.FormaPago == 1) Cuenta(w, 57, e.CCCPago);
  w.Texto("C66", e.Localidad);
  FechaPresentacion(w, 67, presentacion);
  w.Graba();
}

}  // namespace quarix::app
