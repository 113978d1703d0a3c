/*
 * Writes the official record of model 130 in one of four layouts, chosen by year and quarter. Each
 * generator first puts the shared company table back on the active company, then lists the field
 * widths, and fills the fields by name through a callback run by Escribe. The names C1, C2 and so
 * on come from the position in the width list, so widths and field numbers must change together.
 * The two later layouts settle the result in whole cents through Liquida before writing it.
 */
#include "app/taxes/rendimiento/registro_mod130.h"

#include <vector>

#include "app/data/centimos.h"
#include "app/data/funciones_fechas.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// The widths {3, 2} become "C1=3" and "C2=2". Inserting a width renames all the fields after it.
std::vector<std::string> Esquema(const std::vector<int>& anchos) {
  std::vector<std::string> r;
  for (size_t i = 0; i < anchos.size(); ++i)
    r.push_back("C" + std::to_string(i + 1) + "=" + std::to_string(anchos[i]));
  return r;
}

// Joins the head, a run of amount fields 13 wide and the tail. With 11 head fields and 15 amounts,
// the amounts are C12 to C26 and the tail begins at C27.
std::vector<int> Anchos(std::vector<int> cabeza, int importes, std::vector<int> cola) {
  std::vector<int> r = std::move(cabeza);
  r.insert(r.end(), importes, 13);
  r.insert(r.end(), cola.begin(), cola.end());
  return r;
}

std::string C(int n) { return "C" + std::to_string(n); }

// Reads whichever row the shared table is on, which is why the generators reposition it before
// writing.
std::string Empresa(const char* campo) { return DM->Empresas.FieldByName(campo)->AsString(); }

struct TFecha {
  int dia = 0, mes = 0, ano = 0;
};

TFecha Presentacion(const TDatosMod130& d) {
  TFecha f;
  TryDecodeDate(d.fechaPresentacion, f.ano, f.mes, f.dia);
  return f;
}

// The head shared by the four layouts (C1 to C9); the declaration type
// goes in C4.
void Cabeza(TEscritorAEAT& w, const std::string& tipo) {
  w.Texto("C1", "130");
  w.Texto("C2", "01");
  w.Texto("C4", tipo);
  w.Texto("C5", Empresa("ADMON"));
  w.NIF("C6", Empresa("NIF"));
  w.Texto("C7", Empresa("LETRAS"));
  w.Texto("C8", Empresa("NOMBRE"));
  w.Texto("C9", ".");
}

// Locality, day, month name and year of the presentation date from field n.
void Pie(TEscritorAEAT& w, int n, const TDatosMod130& d) {
  const TFecha f = Presentacion(d);
  w.Texto(C(n), Empresa("LOCALIDAD"));
  w.Texto(C(n + 1), std::to_string(f.dia));
  w.Texto(C(n + 2), NombreMes(f.mes));
  w.Texto(C(n + 3), std::to_string(f.ano));
}

// The four parts of the payment account from field n.
void Cuenta(TEscritorAEAT& w, int n) {
  const std::string ccc = Empresa("CCCPago");
  w.Texto(C(n), CCCEntidad(ccc));
  w.Texto(C(n + 1), CCCOficina(ccc));
  w.Texto(C(n + 2), CCCDigitosControl(ccc));
  w.Texto(C(n + 3), CCCCuenta(ccc));
}

// Year, quarter and boxes 01 to 11 of the three later layouts (C10 to C22).
void Casillas(TEscritorAEAT& w, const TDatosMod130& d) {
  w.Texto("C10", std::to_string(d.ano));
  w.Texto("C11", std::to_string(d.trimestre) + "T");
  w.Importe("C12", d.TotalIngresos);
  w.Importe("C13", d.TotalGastos);
  w.Importe("C14", d.RendimientoNeto);
  w.Importe("C15", d.ImporteTributacion);
  w.Importe("C16", d.PagosAnteriores);
  w.Importe("C17", d.Retenciones);
  w.Importe("C18", d.Resultado);
  // Boxes 08 to 11 belong to farming and similar activities, which the program does not fill, so
  // they go out as zero.
  for (int n = 19; n <= 22; ++n) w.Importe(C(n), 0);
}

int FormaPago() { return DM->Empresas.FieldByName("FormaPago")->AsInteger(); }

// "0" means nothing to pay; otherwise a FormaPago of 0 gives "1" and any other value "2". The
// account, however, is written by the callers just when FormaPago is 1.
std::string TipoPago(bool aIngresar) {
  if (!aIngresar) return "0";
  return FormaPago() == 0 ? "1" : "2";
}

// The settlement chain of the layouts from the second quarter of 2008 on,
// in cents: P the positive result, D the deduction, N the earlier negative
// results set off, s what is left.
struct TLiquidacion {
  TCentimos P = 0, D = 0, PmenosD = 0, N = 0, s = 0;
};

// Works in whole cents so that the comparisons with zero are exact. Earlier negatives can use up
// what is left after the deduction but not go below zero: a result of 500, a deduction of 100 and
// negatives of 600 give PmenosD 400, N cut to 400 and s 0. With a result of -50 and the same
// deduction, P is 0, N is 0 and s is -100.
TLiquidacion Liquida(const TDatosMod130& d, double deduccion) {
  const std::string& moneda = DM->MonedaEjercicio;
  TLiquidacion l;
  l.P = std::max<TCentimos>(Centimos(d.Resultado, moneda), 0);
  l.D = Centimos(deduccion, moneda);
  l.PmenosD = l.P - l.D;
  l.s = l.PmenosD;
  l.N = Centimos(d.NegativosAnteriores, moneda);
  if (l.s <= 0)
    l.N = 0;
  else if (l.N > l.s)
    l.N = l.s;
  l.s -= l.N;
  return l;
}

// A negative remainder gives "B" in the first three quarters and "N" in the fourth. With s at -100
// euros, quarter 3 gives "B" and quarter 4 gives "N".
std::string TipoDeclaracion(const TLiquidacion& l, int trimestre) {
  if (l.s > 0) return "I";
  if (l.s == 0 || trimestre == 4) return "N";
  return "B";
}

double Euros(TCentimos c) { return static_cast<double>(c) / 100; }

// The fields must be declared with Registro before the callback fills them, and Graba comes last,
// once they all have their values.
TResultadoAEAT Escribe(const std::string& fichero, const std::vector<int>& anchos,
                       const std::function<void(TEscritorAEAT&)>& campos) {
  TEscritorAEAT e(fichero);
  return e.Escribe([&](TEscritorAEAT& w) {
    w.Registro(Esquema(anchos), true);
    campos(w);
    w.Graba();
  });
}

}  // namespace

// The first quarter of 2008 still uses the 2007 layout; the test for it must come before the plain
// 2008 one, which then covers quarters 2 to 4.
TDiseno130 Diseno130(int ano, int trimestre) {
  if (ano < 2007) return TDiseno130::Hasta2006;
  if (ano == 2007 || (ano == 2008 && trimestre == 1)) return TDiseno130::De2007;
  if (ano == 2008) return TDiseno130::De2008;
  return TDiseno130::Desde2009;
}

TResultadoAEAT GeneraRegistro130(const TDatosMod130& d, const std::string& fichero) {
  switch (Diseno130(d.ano, d.trimestre)) {
    case TDiseno130::Hasta2006:
      return Genera130_2006(d, fichero);
    case TDiseno130::De2007:
      return Genera130_2007(d, fichero);
    case TDiseno130::De2008:
      return Genera130_2008(d, fichero);
    case TDiseno130::Desde2009:
      break;
  }
  return Genera130_2009(d, fichero);
}

// This layout alone carries the full address, so its head has 21 fields and its amounts run from
// C22 to C36. The tail starts at C37.
TResultadoAEAT Genera130_2006(const TDatosMod130& d, const std::string& fichero) {
  DM->ReposicionaEmpresaActiva();
  const std::vector<int> anchos =
      Anchos({3, 2, 1, 1, 5, 9, 4, 30, 15, 2, 17, 4, 2, 2, 2, 5, 20, 15, 9, 4, 2}, 15,
             {1, 1, 4, 4, 2, 10, 16, 13, 100, 9, 350, 16, 2, 10, 4, 2});
  return Escribe(fichero, anchos, [&](TEscritorAEAT& w) {
    const bool positivo = EsPositivo(d.Resultado, DM->MonedaEjercicio);
    Cabeza(w, positivo ? "I" : "N");
    w.Texto("C10", Empresa("SIGLAVIA"));
    w.Texto("C11", Empresa("DOMICILIO"));
    w.Texto("C12", Empresa("NUMERO"));
    w.Texto("C13", Empresa("ESCALERA"));
    w.Texto("C14", Empresa("PISO"));
    w.Texto("C15", Empresa("PUERTA"));
    w.Texto("C16", Empresa("CODPOST"));
    w.Texto("C17", Empresa("LOCALIDAD"));
    w.Texto("C18", Empresa("PROVINCIA"));
    w.Texto("C19", Empresa("TELEFONO"));
    w.Texto("C20", std::to_string(d.ano));
    w.Texto("C21", std::to_string(d.trimestre) + "T");
    w.Importe("C22", d.TotalIngresos);
    w.Importe("C23", d.TotalGastos);
    w.Importe("C24", d.RendimientoNeto);
    w.Importe("C25", d.ImporteTributacion);
    w.Importe("C26", d.PagosAnteriores);
    w.Importe("C27", d.Retenciones);
    w.Importe("C28", d.Resultado);
    for (int n = 29; n <= 32; ++n) w.Importe(C(n), 0);
    w.Importe("C33", d.Resultado);
    w.Importe("C34", 0);
    w.Importe("C35", d.Resultado);
    w.Importe("C36", d.Resultado);
    if (positivo) {
      // The way of payment is an X in one of two fields here, not the digit that TipoPago gives in
      // the later layouts.
      w.Texto(FormaPago() == 0 ? "C37" : "C38", "X");
      if (FormaPago() == 1) Cuenta(w, 39);
    }
    Pie(w, 48, d);
  });
}

// The address fields are gone, leaving 11 in the head. The amounts take C12 to C26, the payment
// type is C27, the account C28 to C31 and the closing date block starts at C37.
TResultadoAEAT Genera130_2007(const TDatosMod130& d, const std::string& fichero) {
  DM->ReposicionaEmpresaActiva();
  const std::vector<int> anchos = Anchos({3, 2, 1, 1, 5, 9, 4, 30, 15, 4, 2}, 15,
                                         {1, 4, 4, 2, 10, 16, 13, 100, 9, 350, 16, 2, 10, 4, 2});
  return Escribe(fichero, anchos, [&](TEscritorAEAT& w) {
    const bool positivo = EsPositivo(d.Resultado, DM->MonedaEjercicio);
    Cabeza(w, positivo ? "I" : "N");
    Casillas(w, d);
    w.Importe("C23", d.CuotaIngresar);
    w.Importe("C24", 0);
    w.Importe("C25", d.CuotaIngresar);
    w.Importe("C26", d.CuotaIngresar);
    w.Texto("C27", TipoPago(positivo));
    if (positivo && FormaPago() == 1) Cuenta(w, 28);
    Pie(w, 37, d);
  });
}

TResultadoAEAT Genera130_2008(const TDatosMod130& d, const std::string& fichero) {
  DM->ReposicionaEmpresaActiva();
  const std::vector<int> anchos = Anchos({3, 2, 1, 1, 5, 9, 4, 30, 15, 4, 2}, 19,
                                         {1, 4, 4, 2, 10, 1, 16, 13, 100, 9, 350, 16, 2, 10, 4, 2});
  // The deduction is fixed by quarter in this layout: 200 in the second and 100 in the others.
  // GeneraRegistro130 does not send the first quarter of 2008 here.
  const TLiquidacion l = Liquida(d, d.trimestre == 2 ? 200 : 100);
  return Escribe(fichero, anchos, [&](TEscritorAEAT& w) {
    Cabeza(w, TipoDeclaracion(l, d.trimestre));
    Casillas(w, d);
    w.Importe("C23", Euros(l.P));
    w.Importe("C24", Euros(l.D));
    w.Importe("C25", Euros(l.PmenosD));
    w.Importe("C26", Euros(l.N));
    w.Importe("C27", Euros(l.s));
    w.Importe("C28", 0);
    w.Importe("C29", Euros(l.s));
    // Here s may be negative, while C30 holds the amount to pay and is never below zero: with s at
    // -100 euros, C29 gets -100 and C30 gets 0.
    w.Importe("C30", Euros(std::max<TCentimos>(l.s, 0)));
    w.Texto("C31", TipoPago(l.s > 0));
    if (l.s > 0 && FormaPago() == 1) Cuenta(w, 32);
    // The mark uses the same condition under which TipoDeclaracion returns "B", so the two must be
    // changed together.
    if (l.s < 0 && d.trimestre < 4) w.Texto("C36", "X");
    Pie(w, 42, d);
  });
}

// Has one amount more than the 2008 layout, so everything from the remainder onwards sits one
// field later: payment type C32, account from C33, mark C37 and date block from C43. The deduction
// is the one held in the data, not a fixed sum per quarter.
TResultadoAEAT Genera130_2009(const TDatosMod130& d, const std::string& fichero) {
  DM->ReposicionaEmpresaActiva();
  const std::vector<int> anchos = Anchos({3, 2, 1, 1, 5, 9, 4, 30, 15, 4, 2}, 20,
                                         {1, 4, 4, 2, 10, 1, 16, 13, 100, 9, 350, 16, 2, 10, 4, 2});
  const TLiquidacion l = Liquida(d, d.Deduccion80Bis);
  return Escribe(fichero, anchos, [&](TEscritorAEAT& w) {
    Cabeza(w, TipoDeclaracion(l, d.trimestre));
    Casillas(w, d);
    w.Importe("C23", Euros(l.P));
    w.Importe("C24", Euros(l.D));
    w.Importe("C25", Euros(l.PmenosD));
    w.Importe("C26", Euros(l.N));
    w.Importe("C27", 0);
    w.Importe("C28", Euros(l.s));
    w.Importe("C29", 0);
    w.Importe("C30", Euros(l.s));
    w.Importe("C31", Euros(std::max<TCentimos>(l.s, 0)));
    w.Texto("C32", TipoPago(l.s > 0));
    if (l.s > 0 && FormaPago() == 1) Cuenta(w, 33);
    if (l.s < 0 && d.trimestre < 4) w.Texto("C37", "X");
    Pie(w, 43, d);
  });
}

}  // namespace quarix::app
