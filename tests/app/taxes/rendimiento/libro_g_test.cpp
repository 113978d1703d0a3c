// Model 130 of the first quarter of 2025 of book G, computed by hand: six
// invoices for 5,500.00, rent, software, telephone and stationery, a laptop
// amortized at 26 % from 20 January, and an 80.00 meal on the concept of
// non-deductible expenses, which neither the net income nor model 130 may
// count. Boxes 01 to 07 in the net-income window, the model 130 dialog, its
// printed facsimile and its record file.
#include "tests/app/taxes/support/libro_g.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/rendimiento/calculo_rendimiento.h"
#include "app/taxes/rendimiento/dlg_80bis.h"
#include "app/taxes/rendimiento/dlg_mod130.h"
#include "app/taxes/rendimiento/form_rendimiento.h"
#include "app/taxes/rendimiento/registro_rendimiento.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/form_registry.h"
#include "support/listado_pdf.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/capturas.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rep = quintaral::report;

// Boxes 01, 02, 03, 04, 06 and 07 by hand: expenses 600 + 60 + 50 + 45 and
// the laptop's 71 days of 312.00 a year (60.69) are 815.69; 5 % of the
// remaining 4,684.31 is 234.22; 20 % of the net income 4,450.09 is 890.02,
// less the 120.00 withheld.
const char* const kCasillas[] = {"5.500,00", "1.049,91", "4.450,09", "890,02", "120,00", "770,02"};

// Fixture for the tests on book G. Fila and Importe look lines up by their label, so an assertion
// depends on the wording of a line and not on its place in the grid.
class LibroGTest : public prueba::RaizPrueba {
 protected:
  LibroGTest() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}
  void SetUp() override {
    prueba::RaizPrueba::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no figure is judged against a
    // book that loaded with fewer or more than 12 entries.
    ASSERT_EQ(prueba::CargaLibroG(*dm), 12);
  }
  // Returns the first match, or -1 when no row carries the label; the null check covers rows whose
  // first cell has no item.
  static int Fila(QTableWidget* g, const QString& texto) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0) != nullptr && g->item(r, 0)->text() == texto) return r;
    return -1;
  }
  static QString Importe(QTableWidget* g, const char* texto) {
    const int r = Fila(g, QString::fromUtf8(texto));
    // A missing row or cell gives "<no line>", which no expected amount equals, so the test
    // reports a readable mismatch instead of using a null item.
    return r < 0 || g->item(r, 1) == nullptr ? QStringLiteral("<no line>") : g->item(r, 1)->text();
  }
};

TEST_F(LibroGTest, NetIncomeLeavesTheNonDeductibleMealOut) {
  TCalculoRendimiento r(dm->EjercicioAbierto(), dm->Existencias);
  // Both settings must be in place before the matching calculation runs. The quarter is computed
  // accumulated, as the return needs it, and the year summary further down with the flag off.
  r.Acumulado = true;
  r.CalculaRendimiento(1);
  EXPECT_NEAR(r.TotalIngresos, 5500.00, 0.005);
  // 815.69 of booked expenses and depreciation plus the 5 % allowance of 234.22. With the 80.00
  // meal counted it would be 1,125.91, because the allowance itself would drop to 230.22.
  EXPECT_NEAR(r.TotalGastos, 1049.91, 0.005);
  EXPECT_NEAR(r.RendimientoNeto, 4450.09, 0.005);
  EXPECT_NEAR(r.ImporteTributacion, 890.02, 0.005);
  for (const TLineaRendimiento& l : r.Lineas) EXPECT_NE(l.texto, "Otros gastos no deducibles");
  // The year summary leaves it out as well: the first quarter's column.
  r.Acumulado = false;
  r.CalculaRendimientoAnual();
  // Records that the totals line was met. Without it, a changed label would let the loop end with
  // the amount never compared.
  bool total = false;
  for (const TLineaRendimiento& l : r.Lineas) {
    EXPECT_NE(l.texto, "Otros gastos no deducibles");
    if (l.texto != "TOTAL GASTOS (Deducibles)") continue;
    total = true;
    // In the year summary importes is indexed from zero by quarter, so index 0 is January to
    // March.
    EXPECT_NEAR(l.importes[0], 1049.91, 0.005);
  }
  EXPECT_TRUE(total);
}

TEST_F(LibroGTest, TheWindowShowsTheQuarterByHand) {
  RegistraVentanasRendimiento();
  // The form is created by its class name, which works once the registration above has run. The
  // unique_ptr owns it; f is a borrowed, typed view of the same object.
  std::unique_ptr<TForm> creada(CreateForm(QStringLiteral("TFormRendimiento"), nullptr));
  auto* f = dynamic_cast<TFormRendimiento*>(creada.get());
  ASSERT_NE(f, nullptr);
  f->resize(900, 640);
  f->show();
  // A click on the first tab, where a user clicks it.
  QTabBar* tab = f->TabControl();
  // The tab's rectangle is in the tab bar's own coordinates, which is also what the event's local
  // position expects; the global one is mapped from it.
  const QPointF en = tab->tabRect(0).center();
  QMouseEvent pulsa(QEvent::MouseButtonPress, en, tab->mapToGlobal(en), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tab, &pulsa);
  // The release reports no button still held, as Qt does once the last one is up. Both halves are
  // sent because the style decides whether a tab changes on press or on release.
  QMouseEvent suelta(QEvent::MouseButtonRelease, en, tab->mapToGlobal(en), Qt::LeftButton,
                     Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tab, &suelta);
  // sendEvent delivers synchronously, so the index has already changed here. The assertion is
  // fatal because the grid lines below are those of the first quarter.
  ASSERT_EQ(tab->currentIndex(), 0);
  QTableWidget* g = f->Grid();
  EXPECT_EQ(Importe(g, "TOTAL INGRESOS"), QStringLiteral("5.500,00"));
  EXPECT_EQ(Importe(g, "Amortizaciones"), QStringLiteral("60,69"));
  EXPECT_EQ(Importe(g, "Gastos de difícil justificación (5%)"), QStringLiteral("234,22"));
  EXPECT_EQ(Importe(g, "TOTAL GASTOS (Deducibles)"), QStringLiteral("1.049,91"));
  EXPECT_EQ(Importe(g, "Rendimiento Neto (Ingresos-Gastos):"), QStringLiteral("4.450,09"));
  EXPECT_EQ(Importe(g, "20% Sobre R. Neto"), QStringLiteral("890,02"));
  // The line must be absent altogether, not merely shown with a zero amount.
  EXPECT_EQ(Fila(g, QStringLiteral("Otros gastos no deducibles")), -1);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(GrabToPng(f, prueba::RutaCaptura(QStringLiteral("rendimiento_libro_g.png"))));
}

TEST_F(LibroGTest, Model130FacsimileAndPrintedPage) {
  TDlgMod130 d;
  d.EditTrimestre->setValue(1);
  // An empty previewer takes the place of the current one so that accepting the dialog opens no
  // preview. The previous factory is put back straight after the click, since it is shared by the
  // whole process.
  const auto anterior = rep::SetPreviewerFactory([](rep::TReport&, std::vector<rep::TPage>) {});
  Click(d.BtnAceptar);
  rep::SetPreviewerFactory(anterior);
  // Box numbers run parallel to kCasillas, index by index: box 6 pairs with "120,00". Box 05 is
  // not among those compared.
  const int casillas[] = {1, 2, 3, 4, 6, 7};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(d.Importe(casillas[i]).toStdString(), kCasillas[i]) << casillas[i];
  ASSERT_TRUE(d.Report130);
  // The report built by the accept click is reused, now directed to the printer device, so the
  // page read back comes from the same object as the boxes just checked.
  d.Report130->device = rep::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(folder.path() + "/mod130_2025.pdf",
                                               [&] { rep::PrintReport(*d.Report130); });
  ASSERT_EQ(texto.size(), 1u);
  for (const char* s : kCasillas) EXPECT_NE(texto[0].find(s), std::string::npos) << s;
  // What box 02 would hold if the meal were deducted; the next figure is box 07 in that case:
  // 5,500.00 - 1,125.91 = 4,374.09, 20 % is 874.82, less 120.00 is 754.82.
  EXPECT_EQ(texto[0].find("1.125,91"), std::string::npos);  // the meal counted
  EXPECT_EQ(texto[0].find("754,82"), std::string::npos);
  fs::copy_file(folder.path() + "/mod130_2025.pdf",
                prueba::RutaCaptura(QStringLiteral("report130_2025.pdf")).toStdString(),
                fs::copy_options::overwrite_existing);
}

TEST_F(LibroGTest, Model130RecordCarriesTheBoxes) {
  fs::create_directories(dm->RutaAEAT);
  dm->ExisteCarpetaAEAT = true;
  const std::string carpeta = folder.path() + "/Presentar";
  // Appending keeps the settings already in the file. The stream is a temporary, closed at the end
  // of the statement, so the section is on disk before the dialog runs.
  std::ofstream(raiz + "/QUINTARAL.INI", std::ios::app)
      << "[AEAT]\r\nCarpetaPresentacion=" << carpeta << "\r\n";
  TDlgMod130 d;
  d.EditTrimestre->setValue(1);
  d.CheckBoxAEAT->setChecked(true);
  // The answers are scripted before the final click because that click runs through the nested
  // dialogs before it returns. The casts are to references, so a dialog of another class throws
  // instead of passing unnoticed.
  script.AnswerDialog(QStringLiteral("Deducción art. 80 Bis Ley 35/2006"),
                      [](TForm& f) { Click(dynamic_cast<TDlg80Bis&>(f).BtnGrabar); });
  script.AnswerDialog(QStringLiteral("Datos modelos A.E.A.T."),
                      [](TForm& f) { Click(dynamic_cast<TFormDatosAEAT&>(f).BtnImprimir); });
  const std::string nombre = carpeta + "/Modelo130_2025_1T_12345678Z.TXT";
  script.AnswerDialog(QStringLiteral("Grabación fichero formato B.O.E."),
                      [](TForm& f) { Click(dynamic_cast<TFormBOE&>(f).BtnGrabar); });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 130 ha sido grabado en el fichero " + nombre), mrOk);
  Click(d.BtnGrabar);
  const std::string r = prueba::Lee(nombre);
  // 878 characters of record plus CR LF. The offsets below count from zero, so 70 is position 71
  // of the layout, where the year and then the quarter stand.
  ASSERT_EQ(r.size(), 880u);
  EXPECT_EQ(r.substr(70, 6), "20251T");
  // Amounts are 13 digits in cents, padded with zeros: 5,500.00 becomes 0000000550000. The jump
  // from 115 to 141 passes over box 05.
  const struct {
    std::size_t desde;
    const char* valor;
  } casillas[] = {
      {76, "0000000550000"},   // 01
      {89, "0000000104991"},   // 02
      {102, "0000000445009"},  // 03
      {115, "0000000089002"},  // 04
      {141, "0000000012000"},  // 06
      {154, "0000000077002"},  // 07
  };
  for (const auto& c : casillas) EXPECT_EQ(r.substr(c.desde, 13), c.valor) << c.desde;
}

}  // namespace
}  // namespace quarix::app
