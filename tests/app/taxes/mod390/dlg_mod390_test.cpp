// The dialog of model 390 driven offscreen on book A: the summary on the
// report's printed pages, a computation that fails, the in-memory tables
// gone when the dialog closes, and a book row damaged on disk that counts
// again once the table is repaired.
#include "app/taxes/mod390/dlg_mod390.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>

#include "app/books/diario/dlg_report_diario.h"
#include "app/books/diario/dlg_report_facturas.h"
#include "app/taxes/support/libro_a.h"
#include "engine/components/quarix_database.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"
#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/data_file.h"
#include "engine/cursor/data_cursor.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/tabla_danada.h"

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

// Every field of the book row with invoice `factura` as text, "<null>" for
// a null one, read through a table of its own.
std::map<std::string, std::string> FilaDe(const std::string& carpeta, const std::string& factura) {
  TQuarixTable t;
  t.SetDatabaseName(carpeta);
  t.SetTableName("Diario");
  t.Open();
  std::map<std::string, std::string> r;
  if (prueba::Busca(t, "Factura", factura))
    for (int i = 0; i < t.FieldCount(); ++i) {
      db::TField* f = t.Fields().Fields(i);
      r[f->FieldName()] = f->IsNull() ? "<null>" : f->AsString();
    }
  t.Close();
  return r;
}

// A torn write leaves garbage over an expense row; Repara's run nulls the
// fields that hold no value of their type, and the row then counts in the
// summary and prints in the expense book as any other.
TEST_F(DlgMod390Test, ARowDamagedOnDiskAndRepairedCountsInTheSummaryAndTheExpenseBook) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  prueba::CargaApuntes(*dm,
                       "02/10/2012 | G | S | 0 | 40000001 | CO | P-77 | "
                       "100.00/21/21.00/0/0.00 | | | | 1 | | Compra dañada\n");
  const std::string carpeta = dm->RutaEmpresa;
  const std::map<std::string, std::string> antes = FilaDe(carpeta, "P-77");
  ASSERT_EQ(antes.at("Base1"), "100");
  // Repara works on closed tables only.
  dm->CierraEmpresa();

  const prueba::TPlano plano =
      prueba::PlanoDe(carpeta, "Diario", {"Factura", "CuotaRE1", "CuotaRetencion", "Deducible2"});
  ASSERT_FALSE(plano.datos.empty());
  std::string datos = prueba::Lee(plano.datos);
  ASSERT_GT(datos.size(), plano.primero) << plano.datos;
  // The record of the row, found by the invoice's bytes in its field.
  const std::string factura("P-77\0", 5);
  std::size_t registro = 0, fisico = 0;
  for (std::size_t r = plano.primero; r + plano.longitud <= datos.size(); r += plano.longitud)
    if (datos.compare(r + plano.desplazamiento.at("Factura") + 1, factura.size(), factura) == 0) {
      registro = r;
      fisico = (r - plano.primero) / plano.longitud + 1;
    }
  ASSERT_NE(fisico, 0u);
  const std::int32_t id = GetRecordID(
      std::span(reinterpret_cast<const std::uint8_t*>(datos.data()) + registro, kRecordHeaderSize));

  // 64 bytes from the null byte of CuotaRE1 on: a surcharge quota of
  // 1.69e+128, a withholding quota that is not a number and a deductible
  // mark of 7; the other fields of the block keep their bytes, so what
  // repair keeps can be told field by field.
  const std::size_t inicio = registro + plano.desplazamiento.at("CuotaRE1");
  ASSERT_LT(registro + plano.desplazamiento.at("Deducible2") + 2, inicio + 64);
  std::string bloque = datos.substr(inicio, 64);
  const auto valor = [&](const char* campo) {
    return bloque.data() + (plano.desplazamiento.at(campo) - plano.desplazamiento.at("CuotaRE1")) +
           1;
  };
  const double enorme = 1.69e128, nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(valor("CuotaRE1"), &enorme, 8);
  std::memcpy(valor("CuotaRetencion"), &nan, 8);
  valor("Deducible2")[0] = 7;
  valor("CuotaRE1")[-1] = valor("CuotaRetencion")[-1] = valor("Deducible2")[-1] = 1;
  datos.replace(inicio, 64, bloque);
  prueba::Escribe(plano.datos, datos);

  // As Repara runs it: a table of the file, exclusive, its log gathered.
  std::vector<std::string> informe;
  {
    TQuarixTable t;
    t.OnRepairLog = [&](db::TComponent*, const std::string& linea) { informe.push_back(linea); };
    t.SetTableName(plano.datos);
    t.SetExclusive(true);
    t.RepairTable(false);
    EXPECT_TRUE(t.VerifyTable());
  }
  const std::string linea = "Checksum for physical record # " + std::to_string(fisico) +
                            " (logical record ID of " + std::to_string(id) +
                            ") is invalid and the data is corrupted, fields CuotaRE1, "
                            "CuotaRetencion, Deducible2 set to null and checksum renewed";
  std::string todo;
  for (const std::string& l : informe) todo += l + "\n";
  EXPECT_NE(std::find(informe.begin(), informe.end(), linea), informe.end()) << todo;
  // The book is keyed by its record number alone: the row is named by the
  // fields of its indexes, as the user knows it.
  const std::string claves = "Physical record # " + std::to_string(fisico) +
                             " has index keys TipoGasto 'CO', CodigoIngreso 0, Fecha 2012-10-02, "
                             "Factura 'P-77', Cliente '40000001': check it";
  EXPECT_NE(std::find(informe.begin(), informe.end(), claves), informe.end()) << todo;

  const std::map<std::string, std::string> despues = FilaDe(carpeta, "P-77");
  ASSERT_EQ(despues.size(), antes.size());
  for (const auto& [campo, texto] : antes) {
    const bool nulo = campo == "CuotaRE1" || campo == "CuotaRetencion" || campo == "Deducible2";
    EXPECT_EQ(despues.at(campo), nulo ? "<null>" : texto) << campo;
  }

  ASSERT_TRUE(dm->AbreEmpresa(prueba::kEmpresaLibroA, "2012"));
  EXPECT_EQ(Ejecuta([&](TDlgMod390& d) { Click(d.BtnAceptar); }), mrOk);
  for (const QString& s : script.Shown())
    EXPECT_FALSE(s.startsWith(QStringLiteral("Atención:"))) << s.toStdString();
  const std::vector<std::string> l = Lineas(paginas);
  // Book A's received quotas with the repaired row's 100,00 at 21 % among
  // the current goods.
  for (const char* s : {"700,00 21 147,00", "Total SOPORTADO 2.600,00 519,00"})
    EXPECT_NE(std::find(l.begin(), l.end(), s), l.end()) << s;

  TDlgReportDiario libro;
  libro.show();
  libro.RadioLibro()->SetItemIndex(1);  // Libro de Gastos
  libro.DesdeFecha()->SetDate(prueba::Fecha(2012, 1, 1));
  libro.HastaFecha()->SetDate(prueba::Fecha(2012, 12, 31));
  const std::vector<std::string> gastos =
      prueba::ImprimeListadoPdf(folder.path() + "/gastos.pdf", [&] { libro.Imprime(false); });
  ASSERT_FALSE(gastos.empty());
  // The row with its kept amounts and the nulled quotas as 0,00, and the
  // book's totals with it.
  const std::vector<std::string> g = Lineas(gastos);
  std::string todas;
  for (const std::string& x : g) todas += x + "\n";
  for (const char* s : {"5 02/10/12 P-77 B26000003 SUMINISTROS NORTE SL Compra dañada 100,00 21 "
                        "21,00 0 0,00 0 0,00 121,00",
                        "TOTAL: 1.650,00 314,00 0,00 0,00 1.964,00"})
    EXPECT_NE(std::find(g.begin(), g.end(), s), g.end()) << s << "\n" << todas;
}

// A row that a repair left with null bases and rates beside its quota of
// 210,00: the summary, the expense book and the received invoices' book
// name it instead of counting it with a base of nothing.
TEST_F(DlgMod390Test, ARepairedRowWithoutItsBasesIsNamedByTheSummaryAndTheBooks) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  const QString aviso = prueba::ApunteReparadoSinBases(*dm);
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No se ha podido calcular el resumen anual: ") + aviso, mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod390& d) {
              Click(d.BtnAceptar);
              EXPECT_EQ(d.ModalResult(), mrNone);
              Click(d.BtnCancelar);
            }),
            mrCancel);
  EXPECT_TRUE(paginas.empty());

  TDlgReportDiario libro;
  TDlgReportFacturas facturas;
  for (TDlgReportLibro* dlg :
       {static_cast<TDlgReportLibro*>(&libro), static_cast<TDlgReportLibro*>(&facturas)}) {
    dlg->show();
    dlg->RadioLibro()->SetItemIndex(1);  // the expenses, the received invoices
    dlg->DesdeFecha()->SetDate(prueba::Fecha(2012, 1, 1));
    dlg->HastaFecha()->SetDate(prueba::Fecha(2012, 12, 31));
    script.AnswerMessage(QStringLiteral("Error"), aviso, mrOk);
    const std::string pdf = folder.path() + "/libro.pdf";
    EXPECT_TRUE(prueba::ImprimeListadoPdf(pdf, [&] { dlg->Imprime(false); }).empty());
    EXPECT_FALSE(fs::exists(pdf));
  }
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

}  // namespace
}  // namespace quarix::app
