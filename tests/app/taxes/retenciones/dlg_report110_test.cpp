// Model 110/111 offscreen on book E: the professionals' quarter with its
// grid footer and shaded rows, the captions of model 111 from 2011 and of
// model 110 before, and the selected tab kept after the facsimile.
#include "app/taxes/retenciones/dlg_report110.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabBar>

#include "app/taxes/retenciones/facsimil_retenciones.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/page_control.h"
#include "raiz_retenciones.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace rp = quintaral::report;

// Drives the dialog of models 110 and 111 through its own controls and compares one quarter in
// three places: the edits, the grid with its footer, and the facsimile. The book is loaded before
// the dialog is built, because the caption and titles are checked straight after construction and
// depend on the book's year. Selecting a tab moves the edits and the grid to that quarter, while
// printing fills Report110, whose labels are then read by name.
class DlgReport110Test : public prueba::RaizRetenciones {};

TEST_F(DlgReport110Test, SecondQuarterOfModel111) {
  LibroE();
  TDlgReport110 d;
  EXPECT_EQ(d.Caption(), QStringLiteral("Modelo 111 (Retenciones actividades económicas )"));
  EXPECT_EQ(d.Titulos.informe, "Modelo 111. Retenciones de Profesionales");
  // Tabs count from 0, so index 1 is the second quarter, the one the facsimile shows in its labels
  // ending in 2T.
  d.Detalle.TabControl1->setCurrentIndex(1);
  EXPECT_EQ(d.Detalle.EditPerceptores->text(), QStringLiteral("1"));
  EXPECT_EQ(d.Detalle.EditBase->text(), QStringLiteral("880,00"));
  EXPECT_EQ(d.Detalle.EditRetenciones->text(), QStringLiteral("132,00"));
  d.Detalle.PageControl1->setCurrentIndex(1);
  TDBGrid* g = d.Detalle.Grid;
  ASSERT_EQ(g->RowCount(), 2);
  // The rows add up to the footer: bases of 640,00 and 240,00 give 880,00, and 15 % of each, 96,00
  // and 36,00, gives 132,00.
  EXPECT_EQ(g->CellText(0, 3), QStringLiteral("640,00"));
  EXPECT_EQ(g->CellText(1, 4), QStringLiteral("15,00"));
  EXPECT_EQ(g->CellText(1, 5), QStringLiteral("36,00"));
  EXPECT_TRUE(g->FooterVisible());
  EXPECT_EQ(g->FooterText(3), QStringLiteral("880,00"));
  EXPECT_EQ(g->FooterText(5), QStringLiteral("132,00"));
  // A column that is not totalled keeps an empty footer cell.
  EXPECT_EQ(g->FooterText(0), QString());
  EXPECT_TRUE(g->alternatingRowColors());
  d.resize(720, 480);
  EXPECT_TRUE(GrabToPng(&d, prueba::RutaCaptura(QStringLiteral("dlg_report110_detalle.png"))));
  // Another tab: the footer follows it.
  d.Detalle.TabControl1->setCurrentIndex(0);
  EXPECT_EQ(g->RowCount(), 0);
  // A quarter without rows must total 0,00 and not keep the figures of the tab before.
  EXPECT_EQ(g->FooterText(3), QStringLiteral("0,00"));
}

TEST_F(DlgReport110Test, TheFacsimileLeavesTheSelectedTab) {
  LibroE();
  TDlgReport110 d;
  d.Detalle.TabControl1->setCurrentIndex(1);
  // With a previewer that does nothing, the click builds the report without opening a window. The
  // call returns the factory in force, which has to be put back because the setting outlives the
  // dialog.
  const auto anterior = rp::SetPreviewerFactory([](rp::TReport&, std::vector<rp::TPage>) {});
  d.BtnImprimirClick();
  rp::SetPreviewerFactory(anterior);
  ASSERT_TRUE(d.Report110);
  EXPECT_EQ(TextoFacsimil(*d.Report110, "LabelModelo"), "Modelo 111. Retenciones de Profesionales");
  EXPECT_EQ(TextoFacsimil(*d.Report110, "ppA2T"), "1");
  EXPECT_EQ(TextoFacsimil(*d.Report110, "ppB2T"), "880,00");
  EXPECT_EQ(TextoFacsimil(*d.Report110, "ppC2T"), "132,00");
  EXPECT_EQ(TextoFacsimil(*d.Report110, "ppC3T"), "0,00");
  EXPECT_EQ(d.Detalle.TabControl1->currentIndex(), 1);
  EXPECT_EQ(d.Detalle.EditBase->text(), QStringLiteral("880,00"));
  EXPECT_EQ(d.Detalle.Grid->RowCount(), 2);
  EXPECT_EQ(d.Detalle.Grid->FooterText(5), QStringLiteral("132,00"));

  const std::string pdf = prueba::RutaCaptura(QStringLiteral("report111.pdf")).toStdString();
  // The report built by the click is printed again, now to the printer device, so that its text
  // can be read back from the PDF.
  d.Report110->device = rp::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(pdf, [&] { rp::PrintReport(*d.Report110); });
  // The page count is asserted because texto[0] is indexed below.
  ASSERT_EQ(texto.size(), 1u);
  for (const char* s :
       {"Modelo 111. Retenciones de Profesionales", "SEGUNDO TRIMESTRE",
        "II. Rendimientos de actividades económicas", "Rendimientos dinerarios", "07", "08", "09",
        "Importe de las percepciones", "880,00", "132,00", "Página 1 de 1"})
    EXPECT_NE(texto[0].find(s), std::string::npos) << s;
}

TEST_F(DlgReport110Test, Year2010IsModel110) {
  // The same movements under another year: the figures stay at 880,00 and the titles change.
  LibroEEn(2010);
  TDlgReport110 d;
  EXPECT_EQ(d.Caption(), QStringLiteral("Modelo 110. Retenciones Profesionales"));
  EXPECT_EQ(d.Titulos.informe, "Modelo 110. Retenciones de Profesionales");
  d.Detalle.TabControl1->setCurrentIndex(1);
  EXPECT_EQ(d.Detalle.EditBase->text(), QStringLiteral("880,00"));
  const auto anterior = rp::SetPreviewerFactory([](rp::TReport&, std::vector<rp::TPage>) {});
  d.BtnImprimirClick();
  rp::SetPreviewerFactory(anterior);
  ASSERT_TRUE(d.Report110);
  EXPECT_EQ(TextoFacsimil(*d.Report110, "LabelModelo"), "Modelo 110. Retenciones de Profesionales");
  EXPECT_NE(TextoFacsimil(*d.Report110, "LabelEmpresa").find(" Ejercicio: 2010"),
            std::string::npos);
  EXPECT_EQ(TextoFacsimil(*d.Report110, "ppB2T"), "880,00");
  // Asks for the titles directly by year, which checks the other side of the change without
  // loading a second book.
  EXPECT_EQ(TitulosMod110("2011").ventana,
            QStringLiteral("Modelo 111 (Retenciones actividades económicas )"));
}

}  // namespace
}  // namespace quarix::app
