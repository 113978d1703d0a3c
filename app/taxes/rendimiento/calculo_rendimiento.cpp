/*
 * Adds up the book once per run into sums by concept and month, then builds the income, expense
 * and tax lines from those sums, the depreciation plans and the stock row. SumaDiario has to run
 * before anything that reads the month sums, DiferenciaAcumulada included. The Acumulado flag is
 * shared state that the depreciation and stock methods read for themselves, so changing it for one
 * figure means restoring it afterwards. The quarter and year views share one sequence: the
 * hard-to-justify expenses need the difference of the rest, and the tax needs the net income after
 * them.
 */
#include "app/taxes/rendimiento/calculo_rendimiento.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "app/data/centimos.h"
#include "app/data/importes_apunte.h"
#include "app/taxes/rendimiento/dificil_justificacion.h"
#include "engine/components/quarix_table.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Returns the table configured but still closed, so the constructor can finish its setup before
// opening it. An empty index name leaves the index unset.
std::unique_ptr<TQuarixTable> Tabla(const std::string& ruta, const std::string& nombre,
                                    const std::string& indice) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(ruta);
  t->SetTableName(nombre);
  if (!indice.empty()) t->SetIndexName(indice);
  return t;
}

// A missing column and a null value both count as 0, so callers can build column names without
// checking that they exist.
double Campo(db::TDataSet& t, const std::string& nombre) {
  db::TField* f = t.FindField(nombre);
  return f == nullptr || f->IsNull() ? 0.0 : f->AsFloat();
}

std::string Mayusculas(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values,
  // which accented letters can produce.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Rounds to the nearest ten-thousandth and keeps it as an integer, so later sums and comparisons
// with zero are exact: 12.34 becomes 123400.
TCurrency ACurrency(double x) { return static_cast<TCurrency>(std::llround(x * kCurrencyScale)); }

}  // namespace

// The tables take their folder from the member Ejercicio, not from the parameter, which has
// already been moved from. This relies on Ejercicio being declared before them in the class. The
// stock data set is held by reference and must outlive this object.
TCalculoRendimiento::TCalculoRendimiento(TEjercicioAbierto ejercicio, db::TDataSet& existencias)
    : Ejercicio(std::move(ejercicio)),
      conceptos_(Tabla(Ejercicio.Ruta, "Conceptos", "")),
      diario_(Tabla(Ejercicio.Ruta, "Diario", "TIPOGASTO")),
      bienes_(Tabla(Ejercicio.Ruta, "Bienes", "")),
      amortizaciones_(Tabla(Ejercicio.Ruta, "Amortizaciones", "CODIGO")),
      existencias_(existencias) {
  conceptos_->Open();
  VigilaImportesLibro(*diario_);
  diario_->Open();
  bienes_->Open();
  amortizaciones_->Open();
  // The stock window of another user, or of this one, may have changed the
  // stock row since its last reading.
  if (existencias_.Active()) existencias_.Refresh();
}

// Defined here because the header only forward-declares TQuarixTable, and unique_ptr needs the
// complete type to delete it.
TCalculoRendimiento::~TCalculoRendimiento() = default;

std::string TCalculoRendimiento::TextoPorcentaje(double p) {
  char buf[64];
  // Gives the shortest text that reads back as the same number, whatever the locale, and writes no
  // terminator, hence the string built up to r.ptr. 5.0 becomes "5" and 5.5 becomes "5,5".
  const auto r = std::to_chars(buf, buf + sizeof buf, p);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

bool TCalculoRendimiento::EsCeroImporte(double x) const { return EsCero(x, Ejercicio.Moneda); }

void TCalculoRendimiento::SumaDiario() {
  meses_.clear();
  // The tables stay open between computations, so the old filter is dropped before the current
  // activity filter is applied.
  diario_->SetFilteredProperty(false);
  diario_->SetFilter("");
  EstableceFiltroActividad(*diario_, Ejercicio.Filtro);
  db::TField* fecha = diario_->FieldByName("Fecha");
  db::TField* concepto = diario_->FieldByName("TipoGasto");
  db::TField* b1 = diario_->FieldByName("Base1");
  db::TField* b2 = diario_->FieldByName("Base2");
  db::TField* b3 = diario_->FieldByName("Base3");
  for (diario_->First(); !diario_->Eof(); diario_->Next()) {
    int y = 0, m = 0, d = 0;
    // A row without a usable date belongs to no month and is left out of the sums.
    if (fecha->IsNull() || !TryDecodeDate(fecha->AsDateTime(), y, m, d)) continue;
    // A concept seen for the first time starts with zeros in its array. Months index it directly
    // from 1 to 12, which leaves element 0 unused.
    meses_[concepto->AsString()][m] += b1->AsFloat() + b2->AsFloat() + b3->AsFloat();
  }
}

// Both ends are included and must lie within 1..12, as the array is not range-checked. A concept
// with no rows in the book gives 0.
double TCalculoRendimiento::SumaMeses(const std::string& concepto, int desde, int hasta) const {
  const auto it = meses_.find(concepto);
  if (it == meses_.end()) return 0;
  double s = 0;
  for (int m = desde; m <= hasta; ++m) s += it->second[m];
  return s;
}

// Returns a copy of the codes and descriptions, so callers can loop over it while other methods
// move through the tables. The type goes straight into the filter text; the callers here pass "I"
// or "G".
std::vector<TCalculoRendimiento::TConcepto> TCalculoRendimiento::LeeConceptos(
    const std::string& tipo) {
  std::vector<TConcepto> r;
  conceptos_->SetFilter("Tipo='" + tipo + "'");
  conceptos_->SetFilteredProperty(true);
  db::TField* deducible = conceptos_->FindField("Deducible");
  for (conceptos_->First(); !conceptos_->Eof(); conceptos_->Next()) {
    // An expense the user marked as not deductible (a meal, a fine) is not
    // an expense of the activity: counting it would lower the net income,
    // the hard-to-justify percentage and model 130. A mark never set, as in
    // rows carried from older data, counts as deductible.
    if (tipo == "G" && deducible != nullptr && !deducible->IsNull() && !deducible->AsBoolean())
      continue;
    r.push_back({conceptos_->FieldByName("Codigo")->AsString(),
                 conceptos_->FieldByName("Descripcion")->AsString()});
  }
  conceptos_->SetFilteredProperty(false);
  return r;
}

// Joins two tables by hand: it collects the codes of the goods that pass the activity filter, then
// adds the plan rows of the year whose code is among them. For q = 3 it adds A3T alone, or A1T,
// A2T and A3T when Acumulado is set.
double TCalculoRendimiento::CalculaAmortizaciones(int q) {
  if (q < 1 || q > 4) return 0;
  bienes_->SetFilteredProperty(false);
  bienes_->SetFilter("");
  EstableceFiltroActividad(*bienes_, Ejercicio.Filtro);
  std::set<std::int64_t> bienes;
  // Codes are read as floating point and rounded to integers so that both tables match exactly.
  for (bienes_->First(); !bienes_->Eof(); bienes_->Next())
    bienes.insert(std::llround(bienes_->FieldByName("Codigo")->AsFloat()));
  amortizaciones_->SetFilter("Ano=" + Ejercicio.Ejercicio);
  amortizaciones_->SetFilteredProperty(true);
  const int desde = Acumulado ? 1 : q;
  double suma = 0;
  for (amortizaciones_->First(); !amortizaciones_->Eof(); amortizaciones_->Next()) {
    if (!bienes.count(std::llround(amortizaciones_->FieldByName("Codigo")->AsFloat()))) continue;
    for (int t = desde; t <= q; ++t) suma += Campo(*amortizaciones_, "A" + std::to_string(t) + "T");
  }
  return suma;
}

// Positive when the stock has grown. With an opening stock of 1,000, 1,200 after the first quarter
// and 1,100 after the second, q = 2 gives -100 alone and 100 when accumulated. It works on the row
// where the data set stands, and returns 0 if that is closed or empty.
TCurrency TCalculoRendimiento::VarExisActividad(int n, int q) {
  if (n < 1 || n > 5 || q < 1 || q > 4) return 0;
  db::TDataSet& e = existencias_;
  if (!e.Active() || e.IsEmpty()) return 0;
  // The first activity's columns carry no number; the others end in theirs, as in "Finales3" or
  // "A2T3".
  const std::string s = n == 1 ? "" : std::to_string(n);
  // Stock at the end of quarter t; quarter 0 is the opening stock.
  auto stock = [&](int t) {
    if (t == 0) return Campo(e, "Iniciales" + s);
    if (t == 4) return Campo(e, "Finales" + s);
    return Campo(e, "A" + std::to_string(t) + "T" + s);
  };
  db::TField* criterio = e.FindField("Criterio" + s);
  // A null or missing criterion counts as quarterly.
  const bool anual = criterio != nullptr && !criterio->IsNull() && criterio->AsInteger() != 0;
  double v = 0;
  // Under the annual criterion the whole year's change falls in the fourth quarter and the earlier
  // ones show 0, accumulated or not.
  if (anual)
    v = q == 4 ? Ejercicio.Redondea(stock(4) - stock(0)) : 0;
  else if (q == 1 || Acumulado)
    v = Ejercicio.Redondea(stock(q) - stock(0));
  else
    v = Ejercicio.Redondea(stock(q) - stock(q - 1));
  return ACurrency(v);
}

TReglaDificilJustificacion TCalculoRendimiento::Regla() const {
  return ReglaDificilJustificacion(Ejercicio.Ano, Ejercicio.DificilJustificacion);
}

// Repeats the sums of the quarter computation from January, without adding lines or touching the
// results. It reads the month sums left by SumaDiario, which must have run with the same activity
// filter.
double TCalculoRendimiento::DiferenciaAcumulada(int q) {
  if (q < 1 || q > 4) return 0;
  const bool acumulado = Acumulado;
  // Depreciation and stock variation look at this flag themselves, so it is forced on for the span
  // of the computation.
  Acumulado = true;
  double d = 0;
  try {
    for (const TConcepto& c : LeeConceptos("I")) d += SumaMeses(c.codigo, 1, 3 * q);
    for (const TConcepto& c : LeeConceptos("G"))
      d -= Mayusculas(c.codigo) == "AM" ? CalculaAmortizaciones(q) : SumaMeses(c.codigo, 1, 3 * q);
    TCurrency variacion = 0;
    for (int n = 1; n <= 5; ++n)
      if (Ejercicio.ActividadSeleccionada[n]) variacion += VarExisActividad(n, q);
    // A stock increase lowers the expenses.
    d += static_cast<double>(variacion) / kCurrencyScale;
  } catch (...) {
    // Reading the tables can throw; without this the object would stay in accumulated mode and
    // later quarters would come out wrong.
    Acumulado = acumulado;
    throw;
  }
  Acumulado = acumulado;
  return d;
}

void TCalculoRendimiento::InsertaLinea(const std::string& texto, TColorRendimiento color,
                                       bool negrita, double importe) {
  // Hiding a line does not change a total, because callers add the amount before asking for the
  // line.
  if (!VerCeros && EsCeroImporte(importe)) return;
  TLineaRendimiento l;
  l.texto = texto;
  l.color = color;
  l.negrita = negrita;
  l.importes[0] = importe;
  Lineas.push_back(l);
}

void TCalculoRendimiento::InsertaLineaAnual(const std::string& texto, TColorRendimiento color,
                                            bool negrita, const std::array<double, 5>& importes) {
  // Only the four quarters decide whether the line is hidden; the TOTAL is not looked at.
  if (!VerCeros && EsCeroImporte(importes[0]) && EsCeroImporte(importes[1]) &&
      EsCeroImporte(importes[2]) && EsCeroImporte(importes[3]))
    return;
  TLineaRendimiento l;
  l.texto = texto;
  l.color = color;
  l.negrita = negrita;
  l.importes = importes;
  Lineas.push_back(l);
}

void TCalculoRendimiento::InsertaTitulo(const std::string& texto, bool negrita,
                                        TColorRendimiento color) {
  TLineaRendimiento l;
  l.texto = texto;
  l.color = color;
  l.negrita = negrita;
  l.titulo = true;
  Lineas.push_back(l);
}

void TCalculoRendimiento::InsertaVacia() {
  TLineaRendimiento l;
  l.vacia = true;
  Lineas.push_back(l);
}

void TCalculoRendimiento::CalculaRendimiento(int q) {
  // Cleared before the range check, so an invalid quarter leaves zeros and no lines rather than
  // the previous figures.
  TotalIngresos = TotalGastos = RendimientoNeto = ImporteTributacion = 0;
  Lineas.clear();
  if (q < 1 || q > 4) return;
  const int hasta = 3 * q;
  // For q = 2 the months are 4 to 6, or 1 to 6 when accumulated.
  const int desde = Acumulado ? 1 : hasta - 2;
  SumaDiario();

  InsertaTitulo(" * * INGRESOS * * ", true, TColorRendimiento::Azul);
  for (const TConcepto& c : LeeConceptos("I")) {
    const double s = SumaMeses(c.codigo, desde, hasta);
    TotalIngresos += s;
    InsertaLinea(c.descripcion, TColorRendimiento::Azul, false, s);
  }
  InsertaLinea("TOTAL INGRESOS", TColorRendimiento::Azul, true, TotalIngresos);
  InsertaVacia();
  InsertaTitulo(" * * GASTOS * * ", true, TColorRendimiento::Rojo);
  // The concept "AM", in upper or lower case, takes its amount from the depreciation plans instead
  // of the book.
  for (const TConcepto& c : LeeConceptos("G")) {
    const double s =
        Mayusculas(c.codigo) == "AM" ? CalculaAmortizaciones(q) : SumaMeses(c.codigo, desde, hasta);
    TotalGastos += s;
    InsertaLinea(c.descripcion, TColorRendimiento::Rojo, false, s);
  }

  TCurrency variacion = 0;
  for (int n = 1; n <= 5; ++n)
    if (Ejercicio.ActividadSeleccionada[n]) variacion += VarExisActividad(n, q);
  if (variacion != 0) {
    // The sign is turned because a growing stock lowers the expenses: an increase of 500 enters as
    // -500.
    const double gasto = static_cast<double>(-variacion) / kCurrencyScale;
    TotalGastos += gasto;
    InsertaLinea("+/- Variación existencias", TColorRendimiento::Rojo, false, gasto);
  }

  const TReglaDificilJustificacion regla = Regla();
  // Taken before the hard-to-justify amount joins the expenses, since the percentage applies to
  // this difference.
  const double d = TotalIngresos - TotalGastos;
  double importeDificil = 0;
  // A rule without a limit applies to the quarter by itself, and accumulated figures already start
  // in January; only a separate quarter under a limit needs the subtraction. Were the limit 2,000
  // at 5%, 30,000 by March would allow 1,500 and 50,000 by June 2,000, so the second quarter takes
  // 500. If the accumulated difference falls, the amount can be negative and gives back part of
  // what was taken.
  if (!regla.ConLimite || Acumulado) {
    importeDificil = ImporteDificilJustificacion(regla, d, Ejercicio.Moneda);
  } else {
    // The limit is the year's: the quarter takes what the income from
    // 1 January allows less what the quarters before it took.
    importeDificil =
        ImporteDificilJustificacion(regla, DiferenciaAcumulada(q), Ejercicio.Moneda) -
        ImporteDificilJustificacion(regla, DiferenciaAcumulada(q - 1), Ejercicio.Moneda);
  }
  InsertaLinea("Gastos de difícil justificación (" + TextoPorcentaje(regla.Porcentaje) + "%)",
               TColorRendimiento::Rojo, false, importeDificil);
  TotalGastos += importeDificil;
  InsertaLinea("TOTAL GASTOS (Deducibles)", TColorRendimiento::Rojo, true, TotalGastos);
  InsertaVacia();

  RendimientoNeto = TotalIngresos - TotalGastos;
  InsertaLinea("Rendimiento Neto (Ingresos-Gastos):", TColorRendimiento::Negro, true,
               RendimientoNeto);
  InsertaVacia();

  const double tributacion = Ejercicio.PorcentajeTributacion;
  // With a zero or negative net income the tax keeps the 0 set at the start.
  if (EsPositivo(RendimientoNeto, Ejercicio.Moneda))
    ImporteTributacion = Ejercicio.Redondea(tributacion * RendimientoNeto / 100);
  InsertaLinea(TextoPorcentaje(tributacion) + "% Sobre R. Neto", TColorRendimiento::Negro, false,
               ImporteTributacion);
}

// In each array of five, elements 0 to 3 are the quarters and 4 is the TOTAL. With Acumulado set
// the quarters already run from January, so a TOTAL derived from them is the fourth one and not
// their sum.
void TCalculoRendimiento::CalculaRendimientoAnual() {
  Lineas.clear();
  std::array<double, 5> ingresos{}, gastos{};
  SumaDiario();
  auto porConcepto = [&](const std::string& codigo) {
    std::array<double, 5> v{};
    for (int t = 0; t < 4; ++t) {
      const double s = SumaMeses(codigo, 3 * t + 1, 3 * t + 3);
      // When accumulated, a quarter's sum also goes into the quarters after it: 10, 20, 30, 40
      // become 10, 30, 60, 100. The TOTAL is 100 in both modes, as it adds the plain sums.
      for (int u = t; u < (Acumulado ? 4 : t + 1); ++u) v[u] += s;
      v[4] += s;
    }
    return v;
  };
  auto suma = [](std::array<double, 5>& total, const std::array<double, 5>& v) {
    for (int i = 0; i < 5; ++i) total[i] += v[i];
  };

  InsertaTitulo(" * * INGRESOS * * ", true, TColorRendimiento::Azul);
  for (const TConcepto& c : LeeConceptos("I")) {
    const auto v = porConcepto(c.codigo);
    suma(ingresos, v);
    InsertaLineaAnual(c.descripcion, TColorRendimiento::Marino, false, v);
  }
  InsertaLineaAnual("TOTAL INGRESOS", TColorRendimiento::Marino, false, ingresos);
  InsertaVacia();
  InsertaTitulo(" * * GASTOS * * ", true, TColorRendimiento::Rojo);
  for (const TConcepto& c : LeeConceptos("G")) {
    std::array<double, 5> v{};
    if (Mayusculas(c.codigo) == "AM") {
      // CalculaAmortizaciones applies Acumulado itself, so these quarters need no further
      // accumulation.
      for (int t = 0; t < 4; ++t) v[t] = CalculaAmortizaciones(t + 1);
      v[4] = Acumulado ? v[3] : v[0] + v[1] + v[2] + v[3];
    } else {
      v = porConcepto(c.codigo);
    }
    suma(gastos, v);
    InsertaLineaAnual(c.descripcion, TColorRendimiento::Rojo, false, v);
  }

  std::array<TCurrency, 5> variacion{};
  for (int n = 1; n <= 5; ++n) {
    if (!Ejercicio.ActividadSeleccionada[n]) continue;
    for (int t = 0; t < 4; ++t) variacion[t] += VarExisActividad(n, t + 1);
    // The TOTAL is the whole year's variation (Var4T), whatever the
    // criterion and the "Acumulado" box.
    const bool acumulado = Acumulado;
    Acumulado = true;
    // With the flag off, an activity on the quarterly criterion would give only the change of the
    // last quarter.
    variacion[4] += VarExisActividad(n, 4);
    Acumulado = acumulado;
  }
  if (variacion[0] != 0 || variacion[1] != 0 || variacion[2] != 0 || variacion[3] != 0) {
    std::array<double, 5> v{};
    // Turned into an expense, as in the quarter view, with the TOTAL included.
    for (int i = 0; i < 5; ++i) v[i] = static_cast<double>(-variacion[i]) / kCurrencyScale;
    suma(gastos, v);
    InsertaLineaAnual("+/- Variación existencias", TColorRendimiento::Rojo, false, v);
  }

  const TReglaDificilJustificacion regla = Regla();
  std::array<double, 5> importeDificil{};
  // Running totals that replace DiferenciaAcumulada here: the difference since January and the
  // amount the earlier quarters took, so the tables are not read again for each quarter.
  double desdeEnero = 0, tomado = 0;
  for (int t = 0; t < 4; ++t) {
    const double d = ingresos[t] - gastos[t];
    if (!regla.ConLimite || Acumulado) {
      importeDificil[t] = ImporteDificilJustificacion(regla, d, Ejercicio.Moneda);
    } else {
      // Each quarter takes what the year's limit leaves it (see the quarter).
      desdeEnero += d;
      const double hasta = ImporteDificilJustificacion(regla, desdeEnero, Ejercicio.Moneda);
      importeDificil[t] = hasta - tomado;
      tomado = hasta;
    }
  }
  importeDificil[4] =
      Acumulado ? importeDificil[3]
                : importeDificil[0] + importeDificil[1] + importeDificil[2] + importeDificil[3];
  // Added only after the loop, which needs the expenses without this amount.
  suma(gastos, importeDificil);
  InsertaLineaAnual("Gastos de difícil justificación (" + TextoPorcentaje(regla.Porcentaje) + "%)",
                    TColorRendimiento::Rojo, false, importeDificil);
  InsertaLineaAnual("TOTAL GASTOS (Deducibles)", TColorRendimiento::Rojo, true, gastos);
  InsertaVacia();

  std::array<double, 5> neto{};
  for (int i = 0; i < 5; ++i) neto[i] = ingresos[i] - gastos[i];
  InsertaLineaAnual("Rendimiento Neto (Ingresos-Gastos):", TColorRendimiento::Negro, false, neto);
  InsertaVacia();

  const double tributacion = Ejercicio.PorcentajeTributacion;
  std::array<double, 5> importe{};
  for (int t = 0; t < 4; ++t)
    importe[t] =
        EsPositivo(neto[t], Ejercicio.Moneda) ? Ejercicio.Redondea(tributacion * neto[t] / 100) : 0;
  // Separate quarters are taxed one by one, so a loss does not offset a gain: 1,000 and -400 at
  // 20% give 200 + 0 = 200, not 120.
  importe[4] = Acumulado ? importe[3] : importe[0] + importe[1] + importe[2] + importe[3];
  InsertaLineaAnual(TextoPorcentaje(tributacion) + "% Sobre R. Neto", TColorRendimiento::Marino,
                    false, importe);
  // The public results take the TOTAL column, so they describe the whole year after this call.
  TotalIngresos = ingresos[4];
  TotalGastos = gastos[4];
  RendimientoNeto = neto[4];
  ImporteTributacion = importe[4];
}

}  // namespace quarix::app
