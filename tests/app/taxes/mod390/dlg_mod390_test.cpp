// The dialog of model 390 driven offscreen on book A: the summary on the
// report's printed pages, a computation that fails, and the in-memory
// tables gone when the dialog closes.
#include "app/taxes/mod390/dlg_mod390.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <regex>

#include "app/taxes/support/libro_a.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_session.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rep = quintaral::report;

const QString kDlg = QStringLiteral("Modelo 390. Resumen Anual de I.V.A.");

int TablasEnMemoria() {
  db::TStrings nombres;
  GetDefaultSession()->GetTableNames("Memory", nombres);
  return nombres.Count();
}

// The lines of the pages' text with their runs of blanks made one.
std::vector<std::string> Lineas(const std::vector<std::string>& paginas) {
  std::vector<std::string> r;
  for (const std::string& p : paginas) {
    std::istringstream in(p);
    for (std::string l; std::getline(in, l);) {
      l = std::regex_replace(l, std::regex(" +"), " ");
      l = std::regex_replace(l, std::regex("^ | $"), "");
      if (!l.empty()) r.push_back(l);
    }
  }
  return r;
}

class DlgMod390Test : public prueba::RaizPrueba {
 protected:
  DlgMod390Test() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}
  // Runs the dialog with `usa`; a preview prints its pages to a PDF and
  // keeps their text.
  TModalResult Ejecuta(std::function<void(TDlgMod390&)> usa) {
    const auto anterior = rep::SetPreviewerFactory([&](rep::TReport& r, std::vector<rep::TPage>) {
      EXPECT_EQ(r.name, "Report390");
      r.device = rep::TDeviceType::Printer;
      const std::string pdf = folder.path() + "/mod390.pdf";
      paginas = prueba::ImprimeListadoPdf(pdf, [&] { rep::PrintReport(r); });
      if (const char* c = std::getenv("QUINTARAL_KEEP_PICTURES"))
        fs::copy_file(pdf, std::string(c) + "/report390.pdf", fs::copy_options::overwrite_existing);
    });
    TModalResult r;
    {
      TDlgMod390 d;
      script.AnswerDialog(kDlg, [&](TForm& f) { usa(dynamic_cast<TDlgMod390&>(f)); });
      r = d.ShowModal();
    }
    rep::SetPreviewerFactory(anterior);
    return r;
  }
  std::vector<std::string> paginas;
};

TEST_F(DlgMod390Test, SummaryOfBookAOnThePrintedPages) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  const int antes = TablasEnMemoria();
  EXPECT_EQ(Ejecuta([&](TDlgMod390& d) {
              EXPECT_EQ(d.ComboEjercicio->currentText(), QStringLiteral("2012"));
              EXPECT_EQ(TablasEnMemoria(), antes + 2);
              Captura(&d, "dlg_mod390");
              Click(d.BtnAceptar);
            }),
            mrOk);
  EXPECT_EQ(TablasEnMemoria(), antes);
  ASSERT_FALSE(paginas.empty());
  const std::vector<std::string> l = Lineas(paginas);
  // From the first group on, in print order.
  const std::vector<std::string> esperado = {
      "REPERCUTIDO",
      "DEVENGADO EN RÉGIMEN GENERAL",
      "BASE TIPO CUOTA",
      "1.250,00 18 225,00",
      "200,00 8 16,00",
      "900,00 21 189,00",
      "300,00 10 30,00",
      "100,00 4 4,00",
      "2.750,00 464,00",
      "DEVENGADO EN OPERACIONES INTRACOMUNITARIAS",
      "BASE TIPO CUOTA",
      "600,00 18 108,00",
      "600,00 108,00",
      "ENTREGAS INTRACOMUNITARIAS EXENTAS",
      "BASE TIPO CUOTA",
      "2.000,00 0 0,00",
      "2.000,00 0,00",
      "RECARGO DE EQUIVALENCIA",
      "BASE TIPO CUOTA",
      "400,00 5,2 20,80",
      "400,00 20,80",
      "Total REPERCUTIDO 5.750,00 592,80",
      "SOPORTADO",
      "DEDUCIBLE EN OPERACIONES INTERIORES DE BIENES Y SERVICIOS CORRIENTES",
      "BASE TIPO CUOTA",
      "300,00 18 54,00",
      "600,00 21 126,00",
      "900,00 180,00",
      "DEDUCIBLE EN OPERACIONES INTERIORES DE BIENES DE INVERSIÓN",
      "BASE TIPO CUOTA",
      "1.000,00 21 210,00",
      "1.000,00 210,00",
      "DEDUCIBLE EN ADQUISICIONES INTRACOMUNITARIAS DE BIENES CORRIENTES",
      "BASE TIPO CUOTA",
      "600,00 18 108,00",
      "600,00 108,00",
      "Total SOPORTADO 2.500,00 498,00",
  };
  const auto inicio = std::find(l.begin(), l.end(), "REPERCUTIDO");
  ASSERT_NE(inicio, l.end()) << paginas[0];
  EXPECT_EQ(std::vector<std::string>(inicio, l.end()), esperado) << l.size();
  for (const char* s : {"RESUMEN ANUAL", "12345678Z", "Ana Peña Ruiz", "2012", "390"})
    EXPECT_NE(paginas[0].find(s), std::string::npos) << s;
}

TEST_F(DlgMod390Test, ReceivedSurchargeIsPrintedUnderSoportado) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  prueba::CargaApuntes(*dm,
                       "02/10/2012 | G | S | 0 | 40000001 | CO | F-7102 | "
                       "100.00/21/21.00/5.2/5.20 | | | | 1 | | Compra con recargo\n");
  Ejecuta([&](TDlgMod390& d) { Click(d.BtnAceptar); });
  const std::vector<std::string> l = Lineas(paginas);
  const auto soportado = std::find(l.begin(), l.end(), "SOPORTADO");
  ASSERT_NE(soportado, l.end());
  // The issued surcharge stays as it was under its book; the received one
  // has its own row, and its quota counts in the received book's total.
  const std::vector<std::string> repercutido(l.begin(), soportado);
  const std::vector<std::string> recibido(soportado, l.end());
  for (const char* s : {"400,00 5,2 20,80", "Total REPERCUTIDO 5.750,00 592,80"})
    EXPECT_NE(std::find(repercutido.begin(), repercutido.end(), s), repercutido.end()) << s;
  const std::vector<std::string> re = {"SOPORTADO",
                                       "RECARGO DE EQUIVALENCIA",
                                       "BASE TIPO CUOTA",
                                       "100,00 5,2 5,20",
                                       "100,00 5,20",
                                       "DEDUCIBLE EN OPERACIONES INTERIORES "
                                       "DE BIENES Y SERVICIOS CORRIENTES"};
  EXPECT_EQ(std::vector<std::string>(recibido.begin(), recibido.begin() + 6), re);
  EXPECT_NE(std::find(recibido.begin(), recibido.end(), "Total SOPORTADO 2.700,00 524,20"),
            recibido.end());
}

TEST_F(DlgMod390Test, TwoDialogsAliveAtOnceDoNotCollide) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  const int antes = TablasEnMemoria();
  {
    TDlgMod390 a, b;
    EXPECT_EQ(TablasEnMemoria(), antes + 4);
    a.CalculaDatos();
    b.CalculaDatos();
    EXPECT_EQ(a.Calculo->DetalleIVA.RecordCount(), 12);
    EXPECT_EQ(b.Calculo->DetalleIVA.RecordCount(), 12);
  }
  EXPECT_EQ(TablasEnMemoria(), antes);
}

TEST_F(DlgMod390Test, ARowWhoseAmountIsNotANumberIsNamedAndNothingIsShown) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  prueba::CargaApuntes(*dm,
                       "02/10/2012 | G | S | 0 | 40000001 | CO | P-77 | "
                       "100.00/21/21.00/0/0.00 | | | | 1 | | Compra dañada\n");
  prueba::ImporteNoNumerico(*dm, "P-77", "CuotaIVA1");
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No se ha podido calcular el resumen anual: El apunte del 02/10/2012, factura "
                     "P-77, del libro de gastos (facturas recibidas) tiene un importe que no es un "
                     "número (CuotaIVA1). Corríjalo en el libro o repare la tabla Diario: no se "
                     "ha calculado nada."),
      mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod390& d) {
              Click(d.BtnAceptar);
              EXPECT_EQ(d.ModalResult(), mrNone);
              Click(d.BtnCancelar);
            }),
            mrCancel);
  EXPECT_TRUE(paginas.empty());
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

TEST_F(DlgMod390Test, AFailedComputationIsReportedAndLeavesNoTables) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  const int antes = TablasEnMemoria();
  script.AnswerMessage(QStringLiteral("Atención:"), QString(), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod390& d) {
              // A book table without the book's fields.
              d.Diario.Close();
              d.Diario.SetIndexName("");
              d.Diario.SetTableName("Conceptos");
              d.Diario.Open();
              Click(d.BtnAceptar);
              EXPECT_EQ(d.ModalResult(), mrNone);
              Click(d.BtnCancelar);
            }),
            mrCancel);
  EXPECT_TRUE(paginas.empty());
  ASSERT_FALSE(script.Shown().isEmpty());
  EXPECT_TRUE(script.Shown().last().startsWith(
      QStringLiteral("Atención: | No se ha podido calcular el resumen anual: ")));
  EXPECT_EQ(TablasEnMemoria(), antes);
}

}  // namespace
}  // namespace quarix::app
