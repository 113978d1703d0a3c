// The net income of book D by hand, quarter by quarter and over the year,
// and the cases of stock, activities and the depreciation concept.
#include "app/taxes/rendimiento/calculo_rendimiento.h"

#include <gtest/gtest.h>

#include "app/data/centimos.h"
#include "app/data/ejercicio_abierto.h"
#include "app/taxes/rendimiento/calculo_mod130.h"
#include "libro_d.h"

namespace quarix::app {
namespace {

using Color = TColorRendimiento;

// Tests run a calculation and then read it in two ways: the totals straight from the object, and
// the report lines through Linea, which finds a line by its text. Money is compared as text
// through Centimos, so a failure prints the same figures a person would check by hand.
class CalculoRendimientoTest : public prueba::RaizRendimiento {
 protected:
  // The amount of the line with the text (quarter or column c), or a
  // failure when it is not there.
  static const TLineaRendimiento* Linea(const TCalculoRendimiento& r, const std::string& texto) {
    // The match is on the whole text, so the spaces around a title such as " * * GASTOS * * "
    // count. The pointer aims into r.Lineas, which is why the tests look a line up again after
    // each new calculation.
    for (const TLineaRendimiento& l : r.Lineas)
      if (l.texto == texto) return &l;
    // Null is a normal answer here: several tests use it to check that a line was left out. A test
    // that needs the line must check the pointer before reading its amounts.
    return nullptr;
  }
  static std::string Centimos(double x) {
    // Two decimals hide the binary residue of a double, so 583.3 reads "583.30". A tiny negative
    // would read "-0.00" and not equal "0.00".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
  }
};

TEST_F(CalculoRendimientoTest, QuartersOfBookDByHand) {
  LibroD();
  // First quarter, traced: the expenses before the hard-to-justify line are 2,180.00, so the
  // difference is 5,250.00 − 2,180.00 = 3,070.00; 5 % of it is 153.50, which leaves 2,916.50, and
  // 20 % of that is 583.30. In the accumulated third quarter the difference is already −320.00, so
  // both percentages give zero and not a negative amount.
  const struct {
    int q;
    bool acumulado;
    const char *ingresos, *gastos, *dificil, *neto, *tributacion;
  } casos[] = {
      {1, false, "5250.00", "2333.50", "153.50", "2916.50", "583.30"},
      {1, true, "5250.00", "2333.50", "153.50", "2916.50", "583.30"},
      {2, true, "8500.00", "4234.50", "224.50", "4265.50", "853.10"},
      {2, false, "3250.00", "1901.00", "71.00", "1349.00", "269.80"},
      {3, true, "8500.00", "8820.00", "0.00", "-320.00", "0.00"},
      {4, true, "8500.00", "8930.00", "0.00", "-430.00", "0.00"},
  };
  // One object serves the six cases on purpose: going from quarter 2 accumulated to quarter 2
  // alone would show any total carried over from the run before.
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.q) + (c.acumulado ? " acumulado" : ""));
    r.Acumulado = c.acumulado;
    r.CalculaRendimiento(c.q);
    EXPECT_EQ(Centimos(r.TotalIngresos), c.ingresos);
    EXPECT_EQ(Centimos(r.TotalGastos), c.gastos);
    EXPECT_EQ(Centimos(r.RendimientoNeto), c.neto);
    EXPECT_EQ(Centimos(r.ImporteTributacion), c.tributacion);
    // The line has to be present even at 0.00, as in the accumulated third and fourth quarters,
    // because VerCeros is left at its default here. A quarter's run puts its amount in
    // importes[0].
    const TLineaRendimiento* d = Linea(r, "Gastos de difícil justificación (5%)");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Centimos(d->importes[0]), c.dificil);
  }
}

TEST_F(CalculoRendimientoTest, QuarterLinesCarryTheirTextsColoursAndBold) {
  LibroD();
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  r.CalculaRendimiento(1);
  // The four expense lines add up to their total: 110.00 + 1,650.00 + 420.00 + 153.50 = 2,333.50.
  // The two titles are lines like the others and carry an amount of 0.00.
  const struct {
    const char* texto;
    Color color;
    bool negrita;
    const char* importe;
  } esperadas[] = {
      {" * * INGRESOS * * ", Color::Azul, true, "0.00"},
      {"Ingresos de explotación", Color::Azul, false, "5250.00"},
      {"Otros ingresos", Color::Azul, false, "0.00"},
      {"TOTAL INGRESOS", Color::Azul, true, "5250.00"},
      {" * * GASTOS * * ", Color::Rojo, true, "0.00"},
      {"Amortizaciones", Color::Rojo, false, "110.00"},
      {"Compras de mercaderías y materias primas", Color::Rojo, false, "1650.00"},
      {"Suministros", Color::Rojo, false, "420.00"},
      {"Gastos de difícil justificación (5%)", Color::Rojo, false, "153.50"},
      {"TOTAL GASTOS (Deducibles)", Color::Rojo, true, "2333.50"},
      {"Rendimiento Neto (Ingresos-Gastos):", Color::Negro, true, "2916.50"},
      {"20% Sobre R. Neto", Color::Negro, false, "583.30"},
  };
  // Each line is looked up by its text, so this loop says nothing about their order; the checks on
  // the first and last line after it do that in part.
  for (const auto& e : esperadas) {
    SCOPED_TRACE(e.texto);
    const TLineaRendimiento* l = Linea(r, e.texto);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->color, e.color);
    EXPECT_EQ(l->negrita, e.negrita);
    EXPECT_EQ(Centimos(l->importes[0]), e.importe);
  }
  // Income first, then the expenses, the net income and the percentage last.
  EXPECT_EQ(r.Lineas.front().texto, " * * INGRESOS * * ");
  EXPECT_EQ(r.Lineas.back().texto, "20% Sobre R. Neto");
  // The stock line follows a rule of its own: with zero lines shown, "Otros ingresos" stays at
  // 0.00 but a stock variation of zero is left out.
  EXPECT_FALSE(Linea(r, "+/- Variación existencias"));  // no stock moved
}

TEST_F(CalculoRendimientoTest, ZeroLinesDisappearButTitlesStay) {
  LibroD();
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  // The accumulated third quarter is chosen because its loss of 320.00 brings both the
  // hard-to-justify line and the 20 % line to zero, so there are calculated lines to hide as well
  // as empty ones.
  r.Acumulado = true;
  r.VerCeros = false;
  r.CalculaRendimiento(3);
  EXPECT_TRUE(Linea(r, " * * INGRESOS * * "));
  EXPECT_TRUE(Linea(r, " * * GASTOS * * "));
  EXPECT_FALSE(Linea(r, "Otros ingresos"));
  EXPECT_FALSE(Linea(r, "Gastos de difícil justificación (5%)"));
  EXPECT_FALSE(Linea(r, "20% Sobre R. Neto"));
  ASSERT_TRUE(Linea(r, "Rendimiento Neto (Ingresos-Gastos):"));
  // Only an amount of zero hides a line; a negative one stays.
  EXPECT_EQ(Centimos(Linea(r, "Rendimiento Neto (Ingresos-Gastos):")->importes[0]), "-320.00");
  // The same object must bring the hidden lines back, so the option has to act on each new
  // calculation and not drop a line for good.
  r.VerCeros = true;
  r.CalculaRendimiento(3);
  EXPECT_TRUE(Linea(r, "Otros ingresos"));
  EXPECT_TRUE(Linea(r, "20% Sobre R. Neto"));
}

TEST_F(CalculoRendimientoTest, YearSummaryOfBookD) {
  LibroD();
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  // The lambda holds r by reference, so it reads whichever calculation ran last. It joins the
  // amounts of a line with a space after each, hence the trailing space in the expected texts. A
  // missing line is recorded as a failure and gives an empty text, without a null pointer being
  // read.
  auto columnas = [&](const char* texto) {
    const TLineaRendimiento* l = Linea(r, texto);
    EXPECT_NE(l, nullptr) << texto;
    std::string s;
    if (l != nullptr)
      for (double x : l->importes) s += Centimos(x) + " ";
    return s;
  };
  r.CalculaRendimientoAnual();
  // The yearly run fills five amounts for a line: the four quarters and then the total of the
  // year.
  EXPECT_EQ(columnas("TOTAL INGRESOS"), "5250.00 3250.00 0.00 0.00 8500.00 ");
  EXPECT_EQ(columnas("Amortizaciones"), "110.00 110.00 110.00 110.00 440.00 ");
  // Each quarter is reckoned on its own, so the losses of the last two give 0.00 and take nothing
  // back from the first two: 153.50 + 71.00 = 224.50.
  EXPECT_EQ(columnas("Gastos de difícil justificación (5%)"), "153.50 71.00 0.00 0.00 224.50 ");
  // The total is the sum of the four columns, −654.50. It is 224.50 below the −430.00 of the
  // accumulated reckoning, because the hard-to-justify expenses of the first two quarters remain.
  EXPECT_EQ(columnas("Rendimiento Neto (Ingresos-Gastos):"),
            "2916.50 1349.00 -4810.00 -110.00 -654.50 ");
  // The total adds the quarters' amounts, 583.30 + 269.80 = 853.10, although the net income of the
  // year is negative.
  EXPECT_EQ(columnas("20% Sobre R. Neto"), "583.30 269.80 0.00 0.00 853.10 ");
  // The yearly summary paints these lines in Marino, where a single quarter has them in Azul and
  // Negro.
  EXPECT_EQ(Linea(r, "TOTAL INGRESOS")->color, Color::Marino);
  EXPECT_EQ(Linea(r, "20% Sobre R. Neto")->color, Color::Marino);
  EXPECT_TRUE(Linea(r, "TOTAL GASTOS (Deducibles)")->negrita);

  // Accumulated, each column counts from the start of the year, so the total repeats the fourth
  // column. Adding the columns would count the first quarter four times.
  r.Acumulado = true;
  r.CalculaRendimientoAnual();
  EXPECT_EQ(columnas("TOTAL INGRESOS"), "5250.00 8500.00 8500.00 8500.00 8500.00 ");
  EXPECT_EQ(columnas("Amortizaciones"), "110.00 220.00 330.00 440.00 440.00 ");
  // The amount falls back to zero once the accumulated difference turns into a loss: 224.50 up to
  // the second quarter, nothing from the third on.
  EXPECT_EQ(columnas("Gastos de difícil justificación (5%)"), "153.50 224.50 0.00 0.00 0.00 ");
  EXPECT_EQ(columnas("Rendimiento Neto (Ingresos-Gastos):"),
            "2916.50 4265.50 -320.00 -430.00 -430.00 ");
  EXPECT_EQ(columnas("20% Sobre R. Neto"), "583.30 853.10 0.00 0.00 0.00 ");
}

TEST_F(CalculoRendimientoTest, StockIncreaseLowersTheExpenses) {
  AbreAno(2011);
  prueba::AnadeConcepto(*dm, "ZZ", "Ventas", "I");
  prueba::CargaApuntes(*dm,
                       "10/02/2011|I|R|5|43000001|ZZ|F1|10000/18\n"
                       "10/02/2011|G|S|0|40000001|CO|R1|4000/18\n");
  // The stock goes from 1,000 to 2,000 within the first quarter and stays there, so by quarters
  // only the first one has a variation.
  prueba::TExistencias e;
  e.iniciales = 1000;
  e.trimestres = {2000, 2000, 2000};
  e.finales = 2000;
  prueba::FijaExistencias(*dm, 1, e);
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  r.CalculaRendimiento(1);
  const TLineaRendimiento* v = Linea(r, "+/- Variación existencias");
  ASSERT_NE(v, nullptr);
  // The variation is the opening stock less the closing one, 1,000 − 2,000, and it stands among
  // the expenses. An increase is therefore negative and lowers them.
  EXPECT_EQ(Centimos(v->importes[0]), "-1000.00");
  // 10,000 − (4,000 − 1,000) = 7,000 → 350 hard to justify.
  EXPECT_EQ(Centimos(r.TotalGastos), "3350.00");
  r.CalculaRendimiento(2);  // the second quarter alone moved nothing
  EXPECT_FALSE(Linea(r, "+/- Variación existencias"));

  // Annual criterion: only the fourth quarter carries the year's variation.
  e.criterio = 1;
  // The stock is changed after the calculation object was built, and the runs below must see the
  // new values. The stock table has to be read on each calculation and not once in the
  // constructor.
  prueba::FijaExistencias(*dm, 1, e);
  r.CalculaRendimiento(1);
  EXPECT_FALSE(Linea(r, "+/- Variación existencias"));
  // Under this criterion the fourth quarter compares the opening stock of the year with the final
  // one: 1,000 − 2,000 = −1,000.
  r.CalculaRendimiento(4);
  ASSERT_TRUE(Linea(r, "+/- Variación existencias"));
  EXPECT_EQ(Centimos(Linea(r, "+/- Variación existencias")->importes[0]), "-1000.00");
  r.CalculaRendimientoAnual();
  const TLineaRendimiento* a = Linea(r, "+/- Variación existencias");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Centimos(a->importes[0]), "0.00");
  // In the yearly summary the variation sits in the fourth column and in the total, while the
  // first column stays at zero.
  EXPECT_EQ(Centimos(a->importes[3]), "-1000.00");
  EXPECT_EQ(Centimos(a->importes[4]), "-1000.00");
}

TEST_F(CalculoRendimientoTest, OnlyTheSelectedActivitiesStockCounts) {
  AbreAno(2011);
  prueba::CargaApuntes(*dm, "10/02/2011|I|R|5|43000001|IE|F1|10000/18\n");
  prueba::TExistencias uno;  // +1,000 in the first quarter
  uno.iniciales = 1000;
  uno.trimestres = {2000, 2000, 2000};
  uno.finales = 2000;
  prueba::FijaExistencias(*dm, 1, uno);
  prueba::TExistencias dos;  // +300 in the second quarter
  dos.iniciales = 500;
  dos.trimestres = {500, 800, 800};
  dos.finales = 800;
  prueba::FijaExistencias(*dm, 2, dos);
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  // An absent line gives an empty text here, which tells "no line" apart from a line full of
  // zeros.
  auto variacion = [&] {
    const TLineaRendimiento* l = Linea(r, "+/- Variación existencias");
    std::string s;
    if (l != nullptr)
      for (double x : l->importes) s += Centimos(x) + " ";
    return s;
  };
  // The whole selection is cleared first, so the outcome does not depend on which activities the
  // opened year had marked.
  r.Ejercicio.ActividadSeleccionada = {};
  r.Ejercicio.ActividadSeleccionada[1] = r.Ejercicio.ActividadSeleccionada[2] = true;
  r.CalculaRendimientoAnual();
  // Activity 1 gives 1,000 − 2,000 in the first quarter and activity 2 gives 500 − 800 in the
  // second; the total adds both.
  EXPECT_EQ(variacion(), "-1000.00 -300.00 0.00 0.00 -1300.00 ");

  r.Ejercicio.ActividadSeleccionada[1] = false;
  r.CalculaRendimientoAnual();
  EXPECT_EQ(variacion(), "0.00 -300.00 0.00 0.00 -300.00 ");
  // Activity 2 keeps its 500 through the first quarter, so with activity 1 left out there is no
  // variation and no line.
  r.CalculaRendimiento(1);
  EXPECT_EQ(variacion(), "");
  EXPECT_EQ(Centimos(r.TotalGastos), "500.00");  // 5 % of 10,000
  r.CalculaRendimiento(2);
  // A single quarter uses the first amount whatever its number; the other four stay at zero.
  EXPECT_EQ(variacion(), "-300.00 0.00 0.00 0.00 0.00 ");
  // No income in the second quarter: the increase of 300 is its whole
  // difference, 5 % of which is hard to justify: −300 + 15.
  EXPECT_EQ(Centimos(r.TotalGastos), "-285.00");
}

TEST_F(CalculoRendimientoTest, TextbookCaseAndLowerCaseDepreciationCode) {
  AbreAno(2011);
  // The concept is added with its code in lower case, and it must still be taken as depreciation:
  // its line is filled from the asset and not from booked rows.
  prueba::AnadeConcepto(*dm, "am", "Amortización propia", "G");
  AnadeBien(2011, 25);
  prueba::CargaApuntes(*dm,
                       "10/02/2011|I|R|5|43000001|IE|F1|10000/18\n"
                       "10/02/2011|G|S|0|40000001|CO|R1|3950/18\n"
                       // rows booked on the depreciation concept are not summed
                       "11/02/2011|G|S|0|40000001|am|R2|999/18\n");
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  r.CalculaRendimiento(1);
  ASSERT_TRUE(Linea(r, "Amortización propia"));
  // 25.00 comes from the asset added above; the 999 booked on the same concept must not show up
  // here.
  EXPECT_EQ(Centimos(Linea(r, "Amortización propia")->importes[0]), "25.00");
  // The other expenses come to 4,000.00, so the difference is 6,000.00 and 5 % of it is 300.00.
  // That leaves 5,700.00, and 20 % of it is 1,140.00.
  EXPECT_EQ(Centimos(Linea(r, "Gastos de difícil justificación (5%)")->importes[0]), "300.00");
  EXPECT_EQ(Centimos(r.TotalGastos), "4300.00");
  EXPECT_EQ(Centimos(r.RendimientoNeto), "5700.00");
  EXPECT_EQ(Centimos(r.ImporteTributacion), "1140.00");
}

// Two years handed over as values, one in euros and one in pesetas, with no
// year open in the data module and no data module reachable: each gives its
// own figures, rounded by its own currency with its own percentages.
TEST_F(CalculoRendimientoTest, TwoYearsGivenAsValuesWithNoYearOpen) {
  LibroD();
  // The path is copied while the year is open, since opening the 2001 one gives RutaEmpresa
  // another value.
  const std::string rutaEuros = dm->RutaEmpresa;
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2001, "PTA", prueba::Fecha(2001, 1, 1),
                                prueba::Fecha(2001, 12, 31), false));
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2001"));
  prueba::AnadeCliente(*dm, "43000001", "CLIENTE UNO SL", "B26000001");
  prueba::CargaApuntes(*dm, "10/02/2001|I|R|5|43000001|IE|F1|10001/16\n");
  const std::string rutaPesetas = dm->RutaEmpresa;
  dm->CierraEmpresa();

  // Builds a year by hand with just the fields the calculation is given: path, year, currency,
  // activity 1 and the two percentages. The caller chooses the hard-to-justify percentage, so the
  // two years can differ in it.
  auto ejercicio = [](const std::string& ruta, int ano, const std::string& moneda, double dificil) {
    TEjercicioAbierto e;
    e.Ruta = ruta;
    e.Ejercicio = std::to_string(ano);
    e.Ano = ano;
    e.Moneda = moneda;
    e.ActividadSeleccionada[1] = true;
    e.DificilJustificacion = dificil;
    e.PorcentajeTributacion = 20;
    return e;
  };
  // Each stock table is opened on its own year's path. The pointers live until the end of the
  // test, longer than the calculations that are handed the tables.
  auto existencias = [](const std::string& ruta) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName(ruta);
    t->SetTableName("Existencias");
    t->Open();
    return t;
  };
  const auto stockEuros = existencias(rutaEuros);
  const auto stockPesetas = existencias(rutaPesetas);
  TDM* const modulo = DM;
  // With the global module null, code that still reached for it would fail here. The checks until
  // it is restored are EXPECT ones, which carry on after a failure; an ASSERT would leave the test
  // at once with DM still null.
  DM = nullptr;
  {
    TCalculoRendimiento euros(ejercicio(rutaEuros, 2011, "EUR", 5), *stockEuros);
    TCalculoRendimiento pesetas(ejercicio(rutaPesetas, 2001, "PTA", 10), *stockPesetas);
    // The two calculations take turns, twice, so a currency or percentage shared between them
    // would spoil the second round.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      SCOPED_TRACE(vuelta);
      euros.CalculaRendimiento(1);
      pesetas.CalculaRendimiento(1);
      // Book D's first quarter, as QuartersOfBookDByHand has it.
      EXPECT_EQ(Centimos(euros.TotalIngresos), "5250.00");
      EXPECT_EQ(Centimos(euros.TotalGastos), "2333.50");
      EXPECT_EQ(Centimos(euros.RendimientoNeto), "2916.50");
      EXPECT_EQ(Centimos(euros.ImporteTributacion), "583.30");
      EXPECT_TRUE(Linea(euros, "Amortizaciones"));
      EXPECT_EQ(Centimos(Linea(euros, "Amortizaciones")->importes[0]), "110.00");
      // 10 % of 10,001 pesetas is 1,000.1, and 20 % of the 9,001 left is
      // 1,800.2: whole pesetas both.
      EXPECT_EQ(Centimos(pesetas.TotalIngresos), "10001.00");
      // The percentage in the line's text comes from the year's value, so here it is looked up
      // with 10 and not with 5.
      EXPECT_TRUE(Linea(pesetas, "Gastos de difícil justificación (10%)"));
      EXPECT_EQ(Centimos(pesetas.TotalGastos), "1000.00");
      EXPECT_EQ(Centimos(pesetas.RendimientoNeto), "9001.00");
      EXPECT_EQ(Centimos(pesetas.ImporteTributacion), "1800.00");
    }
    // The only row of 2001 falls in the first quarter, so the yearly tax equals that quarter's
    // 1,800.
    pesetas.CalculaRendimientoAnual();
    EXPECT_EQ(Centimos(pesetas.ImporteTributacion), "1800.00");
    EXPECT_EQ(Centimos(Linea(pesetas, "20% Sobre R. Neto")->importes[0]), "1800.00");
  }
  // Model 130 of book D's second quarter from the same value: the
  // withholdings of 360 and 165 come from the year's own book.
  TDatosMod130 d;
  d.trimestre = 2;
  // The module is still null at this point, so model 130 too must work from the year and the stock
  // table alone.
  CalculaDatosMod130(d, ejercicio(rutaEuros, 2011, "EUR", 5), *stockEuros);
  EXPECT_EQ(d.ano, 2011);
  EXPECT_EQ(Centimos(d.ImporteTributacion), "853.10");
  EXPECT_EQ(Centimos(d.Retenciones), "525.00");
  // The amount due is the 20 % less the withholdings so far: 853.10 − 525.00 = 328.10.
  EXPECT_EQ(Centimos(d.CuotaIngresar), "328.10");
  // The second argument is the last quarter counted: up to the first there is only the 360.
  EXPECT_DOUBLE_EQ(RetencionesAcumuladasMod130(ejercicio(rutaEuros, 2011, "EUR", 5), 1), 360);
  EXPECT_DOUBLE_EQ(RetencionesAcumuladasMod130(ejercicio(rutaPesetas, 2001, "PTA", 10), 4), 0);
  DM = modulo;
}

TEST(TextoPorcentaje, ShortestDecimalWithComma) {
  // A whole percentage shows no decimals; this is the text that goes inside the brackets of
  // "(5%)".
  EXPECT_EQ(TCalculoRendimiento::TextoPorcentaje(5), "5");
  EXPECT_EQ(TCalculoRendimiento::TextoPorcentaje(7.5), "7,5");
  EXPECT_EQ(TCalculoRendimiento::TextoPorcentaje(99.99), "99,99");
}

}  // namespace
}  // namespace quarix::app
