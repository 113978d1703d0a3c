// Hard-to-justify expenses by the law of each year, on a year whose net
// income before them is 60,000.00 (20,000.00 of income and 5,000.00 of
// expenses each quarter): up to 2014 5 % of it with no limit (3,000.00);
// from 2015 at most 2,000.00 a year; 2023 at 7 %, capped too, and under the
// cap on a smaller income. In the net-income window, the model 130 dialog,
// its printed facsimile and its record file.
#include "app/taxes/rendimiento/dificil_justificacion.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/rendimiento/dlg_80bis.h"
#include "app/taxes/rendimiento/dlg_mod130.h"
#include "app/taxes/rendimiento/form_rendimiento.h"
#include "app/taxes/rendimiento/registro_rendimiento.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/listado_pdf.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/app/taxes/support/libro_a.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/capturas.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rep = quintaral::report;

// Ano prepares a year with the same income and expense in each quarter, and the tests then read
// one rule through several outputs. The fixture remembers the years it has created, because a test
// may ask for the same year twice with other amounts.
class DificilJustificacionTest : public prueba::RaizPrueba {
 protected:
  DificilJustificacionTest() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}

  // The company of book A with the year `ano`, and in each quarter one
  // invoice and one expense.
  void Ano(int ano, double ingreso, double gasto) {
    // insert reports false in second when the year is already in the set, as happens with 2023,
    // which has two cases.
    if (!hechos_.insert(ano).second) {
      // A year met before is opened again and starts without its rows.
      dm->CierraEmpresa();
      ASSERT_TRUE(dm->AbreEmpresa(prueba::kEmpresaLibroA, std::to_string(ano)));
      // The cursor goes back to the first row before each deletion, and the loop ends when the
      // table is empty, wherever the cursor stood at the start.
      for (dm->Diario.First(); !dm->Diario.IsEmpty(); dm->Diario.First()) dm->Diario.Delete();
    } else {
      ASSERT_TRUE(prueba::CreaEmpresaLibroA(*dm, ano));
    }
    std::ostringstream libro;
    // Without fixed notation a precision of 2 would write 20000 as 2e+04; with it the amount is
    // 20000.00.
    libro.setf(std::ios::fixed);
    libro.precision(2);
    for (int t = 0; t < 4; ++t) {
      // The middle month of each quarter: 2, 5, 8 and 11 for t from 0 to 3. The three below 10
      // need the zero put in front to fill the two digits of the date.
      const int mes = 3 * t + 2;
      libro << "15/" << (mes < 10 ? "0" : "") << mes << "/" << ano
            << " | I | R | 5 | 43000001 | IE | F-" << t + 1 << " | " << ingreso
            << "/21//0/0.00 | | | | 1 | | Servicios\n";
      libro << "20/" << (mes < 10 ? "0" : "") << mes << "/" << ano
            << " | G | S | 0 | 40000002 | OS | G-" << t + 1 << " | " << gasto
            << "/21//0/0.00 | | | | 1 | | Servicios\n";
    }
    // Two rows for each of four quarters. A failed ASSERT only leaves this method, so the caller
    // has to look at HasFatalFailure before going on.
    ASSERT_EQ(prueba::CargaApuntes(*dm, libro.str()), 8);
  }

  std::set<int> hechos_;

  static int Fila(QTableWidget* g, const QString& texto) {
    // Only the start of the first column has to match, and cells without an item are skipped. The
    // result is −1 when no row matches, so callers check it before using it as an index.
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0) != nullptr && g->item(r, 0)->text().startsWith(texto)) return r;
    return -1;
  }
};

TEST(ReglaDificilJustificacion, ThePercentageAndTheLimitOfEachYear) {
  // The cases stand on both sides of each change: 2014 and 2015 for the limit, 2022 to 2024 for
  // the single year at 7 %.
  const struct {
    int ano;
    double porcentaje;
    bool limite;
  } casos[] = {{2001, 5, false}, {2014, 5, false}, {2015, 5, true},
               {2022, 5, true},  {2023, 7, true},  {2024, 5, true}};
  for (const auto& c : casos) {
    // The 5 is the percentage handed in; 2023 must answer 7 in spite of it.
    const TReglaDificilJustificacion r = ReglaDificilJustificacion(c.ano, 5);
    EXPECT_EQ(r.Porcentaje, c.porcentaje) << c.ano;
    EXPECT_EQ(r.ConLimite, c.limite) << c.ano;
  }
  const TReglaDificilJustificacion r2025 = ReglaDificilJustificacion(2025, 5);
  // 5 % of 39,999.80 is 1,999.99, just under the limit. 5 % of 40,000.40 would be 2,000.02 and is
  // cut to 2,000.00. A negative income gives zero.
  EXPECT_EQ(ImporteDificilJustificacion(r2025, 39999.80, "EUR"), 1999.99);
  EXPECT_EQ(ImporteDificilJustificacion(r2025, 40000.40, "EUR"), 2000.00);
  EXPECT_EQ(ImporteDificilJustificacion(r2025, -100, "EUR"), 0);
}

TEST_F(DificilJustificacionTest, TheWindowTheDialogThePrintedPageAndTheRecordFollowTheYear) {
  // First case, traced: 80,000.00 of income less 20,000.00 of expenses is 60,000.00; 5 % would be
  // 3,000.00 but the limit leaves 2,000.00. Box 02 is then 22,000.00, box 03 is 58,000.00 and box
  // 04 is 11,600.00. The last case stays under the limit: 7 % of 20,000.00 is 1,400.00. The record
  // texts are the same amounts in cents, filled with zeros to 13 digits.
  const struct {
    int ano;
    double ingreso, gasto;  // of each quarter
    const char* linea;      // the window's line
    const char* dificil;    // of the whole year
    const char* casilla02;  // expenses with it
    const char* casilla03;
    const char* casilla04;  // 20 % of box 03
    const char* registro02;
    const char* registro04;
  } casos[] = {
      {2025, 20000, 5000, "Gastos de difícil justificación (5%)", "2.000,00", "22.000,00",
       "58.000,00", "11.600,00", "0000002200000", "0000001160000"},
      {2014, 20000, 5000, "Gastos de difícil justificación (5%)", "3.000,00", "23.000,00",
       "57.000,00", "11.400,00", "0000002300000", "0000001140000"},
      {2023, 20000, 5000, "Gastos de difícil justificación (7%)", "2.000,00", "22.000,00",
       "58.000,00", "11.600,00", "0000002200000", "0000001160000"},
      {2023, 6000, 1000, "Gastos de difícil justificación (7%)", "1.400,00", "5.400,00",
       "18.600,00", "3.720,00", "0000000540000", "0000000372000"},
  };
  // The window is created further down by its class name, so the classes must be registered before
  // that.
  RegistraVentanasRendimiento();
  // The settings are read once, before the first case changes them, so each case can start from
  // the same text.
  const std::string ini = prueba::Lee(raiz + "/QUINTARAL.INI");
  int n = 0;
  for (const auto& c : casos) {
    ++n;
    SCOPED_TRACE(std::to_string(c.ano) + " " + c.dificil);
    Ano(c.ano, c.ingreso, c.gasto);
    // A failure inside Ano does not stop this test by itself; without this line the windows would
    // run on a half-prepared year.
    if (HasFatalFailure()) return;

    // The window: the fourth quarter accumulated, as a user gets it.
    {
      std::unique_ptr<TForm> creada(CreateForm(QStringLiteral("TFormRendimiento"), nullptr));
      auto* f = dynamic_cast<TFormRendimiento*>(creada.get());
      ASSERT_NE(f, nullptr);
      f->resize(900, 640);
      f->show();
      QTabBar* tab = f->TabControl();
      QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(3).center());
      ASSERT_EQ(tab->currentIndex(), 3);
      // The click lands 8 pixels from the left edge, on the box itself, since the centre of a wide
      // control may fall outside its text.
      const auto pulsaAcumulado = [f] {
        QTest::mouseClick(f->CheckBoxAcumulado(), Qt::LeftButton, {},
                          f->CheckBoxAcumulado()->rect().center() -
                              QPoint(f->CheckBoxAcumulado()->width() / 2 - 8, 0));
      };
      pulsaAcumulado();
      ASSERT_TRUE(f->CheckBoxAcumulado()->isChecked());
      const int r = Fila(f->Grid(), QString::fromUtf8(c.linea));
      ASSERT_GE(r, 0);
      EXPECT_EQ(f->Grid()->item(r, 1)->text().toStdString(), c.dificil);
      // The year summary's TOTAL, accumulated or quarter by quarter.
      QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(4).center());
      // The box is already ticked on the first pass, so it is clicked only on the second. The
      // year's total must be the same both ways: in 2014, for instance, four times 750.00 is the
      // 3,000.00 of the whole year.
      for (bool acumulado : {true, false}) {
        if (f->CheckBoxAcumulado()->isChecked() != acumulado) pulsaAcumulado();
        ASSERT_EQ(f->CheckBoxAcumulado()->isChecked(), acumulado);
        const int a = Fila(f->GridAnual(), QString::fromUtf8(c.linea));
        ASSERT_GE(a, 0);
        // Column 0 holds the text, columns 1 to 4 the quarters and column 5 the total.
        EXPECT_EQ(f->GridAnual()->item(a, 5)->text().toStdString(), c.dificil) << acumulado;
      }
      if (c.ano == 2025) {
        // Quarter by quarter: 750.00 twice, then what is left of the 2,000.00.
        const int a = Fila(f->GridAnual(), QString::fromUtf8(c.linea));
        // The loop above ended with the box unticked, so these are separate quarters. 5 % of
        // 15,000.00 is 750.00; after two of them 500.00 is left for the third quarter and nothing
        // for the fourth.
        QStringList columnas;
        for (int col = 1; col <= 4; ++col) columnas << f->GridAnual()->item(a, col)->text();
        EXPECT_EQ(columnas.join(" ").toStdString(), "750,00 750,00 500,00 0,00");
      }
      EXPECT_TRUE(GrabToPng(
          f,
          prueba::RutaCaptura(QStringLiteral("rendimiento_dificil_%1_%2.png").arg(c.ano).arg(n))));
    }

    // Model 130's facsimile of the fourth quarter and its printed page.
    {
      TDlgMod130 d;
      d.show();
      d.EditTrimestre->setValue(4);
      // A previewer that does nothing takes the place of the preview window while the button is
      // clicked; the earlier one is put back right after.
      const auto anterior = rep::SetPreviewerFactory([](rep::TReport&, std::vector<rep::TPage>) {});
      QTest::mouseClick(d.BtnAceptar, Qt::LeftButton);
      rep::SetPreviewerFactory(anterior);
      EXPECT_EQ(d.Importe(2).toStdString(), c.casilla02);
      EXPECT_EQ(d.Importe(3).toStdString(), c.casilla03);
      EXPECT_EQ(d.Importe(4).toStdString(), c.casilla04);
      // The click on BtnAceptar leaves the report in the dialog, so it can be printed again here,
      // this time to a PDF.
      ASSERT_TRUE(d.Report130);
      d.Report130->device = rep::TDeviceType::Printer;
      const std::string pdf = folder.path() + "/mod130_" + std::to_string(c.ano) + ".pdf";
      const auto texto = prueba::ImprimeListadoPdf(pdf, [&] { rep::PrintReport(*d.Report130); });
      ASSERT_EQ(texto.size(), 1u);
      for (const char* s : {c.casilla02, c.casilla03, c.casilla04})
        EXPECT_NE(texto[0].find(s), std::string::npos) << s;
    }

    // Its record: boxes 02 and 04.
    {
      fs::create_directories(dm->RutaAEAT);
      dm->ExisteCarpetaAEAT = true;
      // Each case presents into a folder of its own, so the file found there later can only be
      // this case's record.
      const std::string carpeta = folder.path() + "/Presentar" + std::to_string(n);
      // The file is rewritten from the saved text, so the [AEAT] sections of the cases do not pile
      // up. The temporary stream closes at the end of the statement, before the dialog is built.
      std::ofstream(raiz + "/QUINTARAL.INI", std::ios::trunc)
          << ini << "[AEAT]\r\nCarpetaPresentacion=" << carpeta << "\r\n";
      TDlgMod130 d;
      d.show();
      d.EditTrimestre->setValue(4);
      d.CheckBoxAEAT->setChecked(true);
      // The answers are queued before the click because the dialogs open while the click is still
      // being handled: the deduction, the payment data, the file name and then the closing
      // message.
      script.AnswerDialog(QStringLiteral("Deducción art. 80 Bis Ley 35/2006"),
                          [](TForm& f) { Click(dynamic_cast<TDlg80Bis&>(f).BtnGrabar); });
      script.AnswerDialog(QStringLiteral("Datos modelos A.E.A.T."),
                          [](TForm& f) { Click(dynamic_cast<TFormDatosAEAT&>(f).BtnImprimir); });
      script.AnswerDialog(QStringLiteral("Grabación fichero formato B.O.E."),
                          [](TForm& f) { Click(dynamic_cast<TFormBOE&>(f).BtnGrabar); });
      script.AnswerMessage(QStringLiteral("Información:"), QString(), mrOk);
      QTest::mouseClick(d.BtnGrabar, Qt::LeftButton);
      // Answers left over would mean that one of the expected windows did not open.
      ASSERT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
      std::string r;
      for (const auto& e : fs::directory_iterator(carpeta)) r = prueba::Lee(e.path());
      // An empty folder would leave the text empty and stop the test here, before substr is asked
      // for positions beyond its end.
      ASSERT_EQ(r.size(), 880u);
      // The year and the period stand together, for example "20254T".
      EXPECT_EQ(r.substr(70, 6), std::to_string(c.ano) + "4T");
      EXPECT_EQ(r.substr(89, 13), c.registro02);
      EXPECT_EQ(r.substr(115, 13), c.registro04);
    }
  }
}

}  // namespace
}  // namespace quarix::app
