// The register's listing to PDF: the goods in the chosen range, each with
// its plan rows of the chosen years only, and the checks of the bounds.
#include <gtest/gtest.h>

#include <QSpinBox>
#include <regex>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "app/books/bienes/dlg_report_bienes.h"
#include "app/books/bienes/plan_bien.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/capturas.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Stores goods straight into the shared tables of dm, prints them through TDlgReportBienes and
// reads the resulting PDF back as text. Bien posts the good first and then its plan from
// GeneraCuadro, so the rows can carry the good's Codigo. The dialog is built after the goods are
// stored, because it takes its first and last good from the table as it opens. Message boxes are
// answered from the script queue, which has to be filled before the call that raises them.
class ListadoBienes : public RaizPrueba {
 protected:
  void Bien(const std::string& descripcion, double base, TDateTime fecha, double porcentaje) {
    TQuarixTable& b = dm->Bienes;
    b.Append();
    b.FieldByName("Descripcion")->SetAsString(descripcion);
    b.FieldByName("Base")->SetAsFloat(base);
    b.FieldByName("FechaInicio")->SetAsDateTime(fecha);
    b.FieldByName("TipoBien")->SetAsInteger(2);
    b.FieldByName("TipoAmortizacion")->SetAsInteger(maCoeficiente);
    b.FieldByName("PorcentajeAmortizacion")->SetAsFloat(porcentaje);
    b.Post();
    const auto cuadro = GeneraCuadro(base, fecha, maCoeficiente, porcentaje, "EUR");
    TQuarixTable& a = dm->Amortizaciones;
    for (const TFilaAmortizacion& f : cuadro) {
      a.Append();
      a.FieldByName("Codigo")->SetAsFloat(b.FieldByName("Codigo")->AsFloat());
      a.FieldByName("Ano")->SetAsInteger(f.Ano);
      a.FieldByName("Dias")->SetAsInteger(f.Dias);
      a.FieldByName("Porcentaje")->SetAsFloat(f.Porcentaje);
      a.FieldByName("Importe")->SetAsFloat(f.Importe);
      a.FieldByName("Acumulado")->SetAsFloat(f.Acumulado);
      a.Post();
    }
  }
};

// MAQUINA writes off 1.000,00 a year. 2023 counts 184 days from 1 July, so 10000 * 10 % * 184 /
// 365 = 504,11; the accumulated figure is then 1.504,11 for 2024 and 2.504,11 for 2025.
TEST_F(ListadoBienes, TheYearsChosenPrintBesideEachGoodAndAGoodWithoutRowsStillPrints) {
  Bien("MAQUINA", 10000, Fecha(2023, 7, 1), 10);
  Bien("VIEJO", 100, Fecha(2010, 1, 1), 50);  // amortized by 2011
  TDlgReportBienes dlg;
  EXPECT_EQ(dlg.DesdeAno()->value(), 2024);
  EXPECT_EQ(dlg.DesdeBien()->KeyValue(), QStringLiteral("MAQUINA"));
  EXPECT_EQ(dlg.HastaBien()->KeyValue(), QStringLiteral("VIEJO"));
  dlg.HastaAno()->setValue(2025);
  dlg.resize(460, 320);
  dlg.show();
  EXPECT_TRUE(GrabToPng(&dlg, prueba::RutaCaptura(QStringLiteral("dlg_bienes.png"))));
  const std::string pdf = folder.path() + "/bienes.pdf";
  const auto paginas = ImprimeListadoPdf(pdf, [&] { dlg.Imprime(false); });
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  for (const char* t : {"BIENES DE INVERSIÓN", "MAQUINA", "10.000,00", "VIEJO", "2024", "366",
                        "1.504,11", "2025", "365", "2.504,11"})
    EXPECT_NE(p.find(t), std::string::npos) << t << "\n" << p;
  // The space after 504,11 matters: 1.504,11 and 2.504,11 contain the same digits but end their
  // line, while the amount of a 2023 row would have its accumulated figure after it.
  for (const char* t : {"2023", "2026", "504,11 "}) EXPECT_EQ(p.find(t), std::string::npos) << t;
  // Each good is followed by its own rows only: none after VIEJO.
  const size_t viejo = p.find("VIEJO");
  ASSERT_NE(viejo, std::string::npos);
  EXPECT_EQ(p.find("2024", viejo), std::string::npos) << p;
  EXPECT_LT(p.find("2025"), viejo);
  // "Nº Anotación" numbers the goods in the order printed.
  EXPECT_TRUE(std::regex_search(p, std::regex(R"((^|\n)\s*1\s+MAQUINA\s)"))) << p;
  EXPECT_TRUE(std::regex_search(p, std::regex(R"((^|\n)\s*2\s+VIEJO\s)"))) << p;
  Ejecuta("pdftoppm -png -r 60 " + pdf + " " +
          prueba::RutaCaptura(QStringLiteral("listado_bienes")).toStdString());
}

TEST_F(ListadoBienes, BoundsOutOfOrderAreRefusedAndAnEmptySelectionSaysSo) {
  Bien("MAQUINA", 10000, Fecha(2023, 7, 1), 10);
  TDlgReportBienes dlg;
  dlg.DesdeAno()->setValue(2026);
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("Valor Desde mayor que Valor Hasta"), mrOk);
  dlg.Imprime(true);
  // mrNone shows that the refusal leaves the dialog open, so the bounds can be corrected and
  // Imprime called again on the same object.
  EXPECT_EQ(dlg.ModalResult(), mrNone);
  dlg.DesdeAno()->setValue(2024);
  // A bound with a quote stays a literal of the filter.
  dlg.DesdeBien()->SetKeyValue(QStringLiteral("O'NEIL"));
  // MAQUINA sorts before O'NEIL, so the range up to Z holds no good and the notice is due instead
  // of a listing.
  dlg.HastaBien()->SetKeyValue(QStringLiteral("Z"));
  script.AnswerMessage(QStringLiteral("Atención:"), QString(), mrOk);
  dlg.Imprime(true);
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

}  // namespace
}  // namespace quarix::app
