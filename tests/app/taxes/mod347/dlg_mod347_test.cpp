// The model 347 dialog offscreen on book F: its controls, the preview read
// back through the PDF printer, the record file of 2011 saved under the
// confirmed name, the print program of a paper year, and the messages that
// stop the official path.
#include "app/taxes/mod347/dlg_mod347.h"

#include <gtest/gtest.h>

#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/dlg_error_aeat.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/registro_comun_impuestos.h"
#include "app/taxes/support/fechas_tecleadas.h"
#include "app/taxes/support/linea_aeat.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "raiz_mod347.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rep = quintaral::report;

const QString kDlg = QStringLiteral("Modelo 347. Declaración anual de operaciones");
const QString kBoe = QStringLiteral("Grabación fichero formato B.O.E.");

// Replaces the edit's text by typing, as the user does after selecting it all.
void Teclea(QLineEdit* e, const QString& texto) {
  FocusWidget(e);
  e->selectAll();
  for (QChar c : texto) PressKey(static_cast<Qt::Key>(c.toUpper().unicode()), Qt::NoModifier, c);
}

class DlgMod347Test : public prueba::RaizMod347 {
 protected:
  void Prepara(int ano, bool filas = true) {
    AbreAno(ano, filas);
    fs::create_directories(dm->RutaAEAT);
    dm->ExisteCarpetaAEAT = true;
    // The proposed record files go to a folder of the test, not the home's.
    std::ofstream(raiz + "/QUINTARAL.INI")
        << "[AEAT]\r\nCarpetaPresentacion=" << folder.path() << "/AEAT\r\n";
  }
  // Runs the dialog; `usa` acts on it while it is shown.
  TModalResult Ejecuta(const std::function<void(TDlgMod347&)>& usa) {
    TDlgMod347 d;
    script.AnswerDialog(kDlg, [&](TForm& f) { usa(dynamic_cast<TDlgMod347&>(f)); });
    return d.ShowModal();
  }
  // The official path asked for.
  static void Oficial(TDlgMod347& d) {
    d.CheckBoxAEAT->setChecked(true);
    Click(d.BtnAceptar);
  }
  // The official path of 2011 stopped by `aviso` before the name is asked (an
  // unscripted TFormBOE would fail the test): no file is written.
  void OficialRechazado(const QString& aviso) {
    script.AnswerMessage(QStringLiteral("Atención"), aviso, mrOk);
    EXPECT_EQ(Ejecuta(Oficial), mrOk);
    EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/Adicional.Txt"));
    EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));
    EXPECT_FALSE(fs::exists(CarpetaPresentacion() + "/Modelo347_2011_12345678Z.TXT"));
  }
  // The preview's pages as printed, and the report's title texts.
  std::vector<std::string> Previsualiza(const std::function<void(TDlgMod347&)>& antes = {}) {
    const std::string pdf = folder.path() + "/mod347.pdf";
    std::vector<std::string> texto;
    const auto anterior = rep::SetPreviewerFactory([&](rep::TReport& r, std::vector<rep::TPage> p) {
      for (const rep::TItem& i : r.title.items)
        if (!i.name.empty()) titulo[i.name] = i.text;
      texto = prueba::ImprimeListadoPdf(
          pdf, [&] { rep::PrintPages(r, p, 1, static_cast<int>(p.size())); });
    });
    EXPECT_EQ(Ejecuta([&](TDlgMod347& d) {
                if (antes) antes(d);
                Click(d.BtnAceptar);
              }),
              mrOk);
    rep::SetPreviewerFactory(anterior);
    if (const char* c = std::getenv("QUINTARAL_KEEP_PICTURES"))
      fs::copy_file(pdf, std::string(c) + "/report347.pdf", fs::copy_options::overwrite_existing);
    return texto;
  }
  std::map<std::string, std::string> titulo;
};

TEST_F(DlgMod347Test, ControlsAndTheirDefaults) {
  Prepara(2011);
  Ejecuta([&](TDlgMod347& d) {
    EXPECT_EQ(d.EditImporte->text(), QStringLiteral("3005,06"));
    EXPECT_EQ(d.LabelEjercicio->text(), QStringLiteral("2011"));
    EXPECT_FALSE(d.EditFechaAEAT->isVisible());
    EXPECT_FALSE(d.LabelFecha->isVisible());
    d.CheckBoxAEAT->setChecked(true);
    EXPECT_TRUE(d.EditFechaAEAT->isVisible());
    EXPECT_EQ(d.EditFechaAEAT->Date(), prueba::Fecha(2012, 10, 15));
    Captura(&d, "dlg_mod347");
    // A point typed is a decimal separator, kept as typed; a thousands point
    // that could be decimals is refused, never read as another threshold.
    Teclea(d.EditImporte, QStringLiteral("3006.06"));
    EXPECT_EQ(d.EditImporte->Value(), 3006.06);
    const struct {
      const char* texto;
      std::optional<double> valor;
    } casos[] = {{"3.005,06", 3005.06}, {"1.234,5", 1234.5}, {"4.000", std::nullopt},
                 {"1.234", std::nullopt}, {"0,005", std::nullopt}, {"1e4", std::nullopt}};
    for (const auto& c : casos) {
      SCOPED_TRACE(c.texto);
      Teclea(d.EditImporte, QString::fromLatin1(c.texto));
      EXPECT_EQ(d.EditImporte->text(), QString::fromLatin1(c.texto));
      EXPECT_EQ(d.EditImporte->Value(), c.valor);
    }
    // Left for "Aceptar" with the text refused: one box, the focus back in
    // the edit and nothing computed.
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("\"1e4\" no es un importe válido: escriba todas sus "
                                        "cifras, sin exponente."),
                         mrOk);
    Click(d.BtnAceptar);
    EXPECT_TRUE(script.Pending().isEmpty());
    EXPECT_TRUE(d.EditImporte->hasFocus());
    EXPECT_EQ(d.EditImporte->text(), QStringLiteral("1e4"));
    Click(d.BtnCancelar);
  });
  // Without the year's agency folder the official path is closed.
  dm->ExisteCarpetaAEAT = false;
  Ejecuta([&](TDlgMod347& d) {
    EXPECT_FALSE(d.CheckBoxAEAT->isEnabled());
    Click(d.BtnCancelar);
  });
}

TEST_F(DlgMod347Test, ThePesetaYearStartsAtHalfAMillion) {
  AbreAno(2001, false, "PTA");
  Ejecuta([&](TDlgMod347& d) {
    EXPECT_EQ(d.EditImporte->Value(), 500000);
    Click(d.BtnCancelar);
  });
}

TEST_F(DlgMod347Test, PreviewOfBookF) {
  Prepara(2011);
  const std::vector<std::string> paginas = Previsualiza();
  EXPECT_EQ(titulo["Personas1"], "1");
  EXPECT_EQ(titulo["Total1"], "3.006,06");
  EXPECT_EQ(titulo["Personas2"], "1");
  EXPECT_EQ(titulo["Total2"], "3.953,00");
  // The title page, then one page per key.
  ASSERT_EQ(paginas.size(), 3u);
  const auto tiene = [](const std::string& p, const std::string& s) {
    return p.find(s) != std::string::npos;
  };
  EXPECT_TRUE(tiene(paginas[0], "Detalle en páginas siguientes"));
  EXPECT_TRUE(tiene(paginas[0], "3.006,06"));
  EXPECT_TRUE(tiene(paginas[0], "3.953,00"));
  EXPECT_TRUE(tiene(paginas[0], "superiores a 3.005,06 €"));
  EXPECT_FALSE(tiene(paginas[0], "TOTAL IMPORTE OPERACIONES DE LA HOJA"));
  EXPECT_FALSE(tiene(paginas[0], "Hoja nº"));
  EXPECT_TRUE(tiene(paginas[1], "SUMINISTROS ÑANDÚ, S.L."));
  EXPECT_TRUE(tiene(paginas[1], "3.006,06"));
  EXPECT_TRUE(tiene(paginas[1], "1.416,00"));
  EXPECT_TRUE(tiene(paginas[1], "1.590,06"));
  EXPECT_TRUE(tiene(paginas[1], "12345678Z"));
  EXPECT_TRUE(tiene(paginas[1], " 11 "));
  EXPECT_FALSE(tiene(paginas[1], "JOSÉ GARCÍA"));
  EXPECT_TRUE(tiene(paginas[2], "JOSÉ GARCÍA"));
  EXPECT_TRUE(tiene(paginas[2], "3.953,00"));
  // Each detail page sums its own rows.
  EXPECT_TRUE(tiene(paginas[1], "TOTAL IMPORTE OPERACIONES DE LA HOJA"));
  EXPECT_TRUE(tiene(paginas[1], "3006,06"));
  EXPECT_TRUE(tiene(paginas[2], "TOTAL IMPORTE OPERACIONES DE LA HOJA"));
  EXPECT_TRUE(tiene(paginas[2], "3953"));
  EXPECT_FALSE(tiene(paginas[2], "3006,06"));
}

TEST_F(DlgMod347Test, ATypedMinimumLeavesTheSupplierOut) {
  Prepara(2011);
  const std::vector<std::string> paginas =
      Previsualiza([](TDlgMod347& d) { Teclea(d.EditImporte, QStringLiteral("3006.06")); });
  EXPECT_EQ(titulo["Personas1"], "0");
  EXPECT_EQ(titulo["Total1"], "0,00");
  EXPECT_EQ(titulo["Personas2"], "1");
  ASSERT_EQ(paginas.size(), 2u);
  EXPECT_NE(paginas[1].find("JOSÉ GARCÍA"), std::string::npos);
}

TEST_F(DlgMod347Test, RecordFileOf2011ProposedBesideTheOtherReturnsAndSavedUnderTheConfirmedName) {
  Prepara(2011);
  // The presentation folder every return proposes (models 303, 300, 130 and
  // 115 too), here a configured one.
  const std::string carpeta = folder.path() + "/Presentación de años";
  std::ofstream(raiz + "/QUINTARAL.INI") << "[AEAT]\r\nCarpetaPresentacion=" << carpeta << "\r\n";
  ASSERT_EQ(CarpetaPresentacion(), carpeta);
  const std::string propuesto = carpeta + "/Modelo347_2011_12345678Z.TXT";
  const std::string nombre = folder.path() + "/Presentar/M347.TXT";
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& b = dynamic_cast<TFormBOE&>(f);
    EXPECT_EQ(b.FilenameEdit->Text().toStdString(), propuesto);
    b.FilenameEdit->SetText(QString::fromStdString(nombre));
    Click(b.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 347 ha sido grabado en el fichero " + nombre), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod347& d) {
              d.CheckBoxAEAT->setChecked(true);
              prueba::TecleaFecha(d.EditFechaAEAT, "20/02/2012");
              Click(d.BtnAceptar);
            }),
            mrOk);
  const std::string fichero = prueba::Lee(nombre);
  ASSERT_EQ(fichero.size(), 1506u);
  std::string error;
  const auto l = prueba::LineasAEAT(fichero, &error);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].substr(0, 17), "1347201112345678Z");
  EXPECT_EQ(l[1].substr(81, 17), "A 000000000300606");
  EXPECT_EQ(l[2].substr(81, 17), "B 000000000395300");
  const std::string adicional = prueba::Lee(dm->RutaAEAT + "/Adicional.Txt");
  ASSERT_EQ(adicional.size(), 153u);
  EXPECT_EQ(adicional.substr(68, 8), "20120220");
  // The work file is not the declaration when a name was confirmed.
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));
}

TEST_F(DlgMod347Test, CancellingTheNameWritesTheWorkFileWithoutAMessage) {
  Prepara(2008);
  script.AnswerDialog(kBoe, [](TForm& f) { Click(dynamic_cast<TFormBOE&>(f).BtnCancelar); });
  EXPECT_EQ(Ejecuta(Oficial), mrOk);
  const std::string trabajo = prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT));
  EXPECT_EQ(trabajo.size(), 3u * 502);
  EXPECT_EQ(prueba::Lee(dm->RutaAEAT + "/Adicional.Txt").size(), 153u);
}

TEST_F(DlgMod347Test, APaperYearRunsTheAgencysPrintProgram) {
  Prepara(2005);
  RegistraVentanasComunImpuestos();
  // The print program, stood in by a script that keeps what it was given.
  const std::string programa = dm->RutaAEAT + "/347PDF.exe";
  std::ofstream(programa) << "#!/bin/sh\n"
                             "echo \"$@\" > argumentos.txt\n"
                             "cp Modelo.txt leido.txt\n"
                             "cp Adicional.Txt adicional_leido.txt\n";
  fs::permissions(programa, fs::perms::owner_all);
  EXPECT_EQ(Ejecuta(Oficial), mrOk);
  EXPECT_EQ(prueba::Lee(dm->RutaAEAT + "/argumentos.txt"),
            "/E:Modelo.txt /R:Errores.txt /A:Adicional.Txt /C:N\n");
  const std::string leido = prueba::Lee(dm->RutaAEAT + "/leido.txt");
  ASSERT_EQ(leido.size(), 3u * 252);
  EXPECT_EQ(leido.substr(0, 8), "13472005");
  EXPECT_EQ(leido.substr(57, 1), "P");
  EXPECT_EQ(prueba::Lee(dm->RutaAEAT + "/adicional_leido.txt").size(), 153u);
}

TEST_F(DlgMod347Test, MessagesThatStopTheOfficialPath) {
  Prepara(2005);
  // 26 declared persons do not fit on paper.
  for (int i = 0; i < 26; ++i) {
    const std::string codigo = "4000" + std::to_string(1100 + i);
    AnadeClienteF(
        {codigo, "PROVEEDOR " + std::to_string(i), "B2600" + std::to_string(1100 + i), "26001"});
    prueba::CargaApuntes(*dm, "01/03/2005|G|S|0|" + codigo + "|CO|X|4000.00/0/0.00\n");
  }
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("La presentación en soporte papel sólo admite 25 declarados"),
                       mrOk);
  EXPECT_EQ(Ejecuta(Oficial), mrOk);
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));

  // Nothing above the minimum.
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("No se ha localizado ningún dato a declarar"), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod347& d) {
              d.EditImporte->SetValue(1e9);
              Oficial(d);
            }),
            mrOk);
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));
}

TEST_F(DlgMod347Test, ACodeWithoutClientWritesNoFile) {
  Prepara(2011);
  prueba::CargaApuntes(*dm, "01/03/2011|G|S|0|40000009|CO|R-7|4000.00/0/0.00\n");
  OficialRechazado(QStringLiteral("No existe en Clientes y Proveedores el código: 40000009"));
}

// A declared client whose NIF has a wrong control letter is named, and no
// file is written: the agency would refuse it.
TEST_F(DlgMod347Test, AClientWithAWrongNIFWritesNoFile) {
  Prepara(2011);
  TQuarixTable& c = dm->Clientes;
  ASSERT_TRUE(c.FindKey({db::Variant(std::string("43000001"))}));
  c.Edit();
  c.FieldByName("NIF")->SetAsString("51234567A");
  c.Post();
  OficialRechazado(
      QStringLiteral("El N.I.F. 51234567A de JOSÉ GARCÍA no es correcto: la letra debería ser C "
                     "(51234567C).\nLa A.E.A.T. no admite el modelo con ellos: corríjalos en "
                     "Clientes y Proveedores antes de generar el modelo oficial."));
}

TEST_F(DlgMod347Test, AStreetNumberThatIsNoNumberWritesNoFileAndKeepsTheDialog) {
  Prepara(2011);
  Empresa("NUMERO", "12B");
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("'12B' no es un valor entero válido"), mrOk);
  EXPECT_EQ(Ejecuta([](TDlgMod347& d) {
              Oficial(d);
              EXPECT_EQ(d.ModalResult(), mrNone);
              Click(d.BtnCancelar);
            }),
            mrCancel);
  EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/Adicional.Txt"));
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));
  EXPECT_FALSE(fs::exists(CarpetaPresentacion() + "/Modelo347_2011_12345678Z.TXT"));
}

TEST_F(DlgMod347Test, ThePresentationDateIsTheOneTypedAndAnEmptyNameIsRefused) {
  Prepara(2011);
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    boe.FilenameEdit->SetText(QString());
    Click(boe.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Atención"),
      QStringLiteral("No se ha indicado el nombre del fichero: el modelo 347 no se ha grabado."),
      mrOk);
  Ejecuta([&](TDlgMod347& d) {
    d.CheckBoxAEAT->setChecked(true);
    EXPECT_EQ(prueba::CompruebaFechasTecleadas(d.EditFechaAEAT), "");
    Captura(&d, "dlg_mod347_fecha");
    Click(d.BtnAceptar);
    EXPECT_EQ(d.ModalResult(), mrNone);
    Click(d.BtnCancelar);
  });
  EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/Adicional.Txt"));
}

// A purchase that a repair left with null bases beside its quota is named,
// and no record file is written from the year.
TEST_F(DlgMod347Test, ARepairedRowWithoutItsBasesIsNamedAndNoRecordIsWritten) {
  Prepara(2011);
  const QString aviso = prueba::ApunteReparadoSinBases(*dm);
  script.AnswerMessage(QStringLiteral("Atención"), aviso, mrOk);
  EXPECT_EQ(Ejecuta([](TDlgMod347& d) {
              Oficial(d);
              EXPECT_EQ(d.ModalResult(), mrNone);
              Click(d.BtnCancelar);
            }),
            mrCancel);
  EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/Adicional.Txt"));
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));
  EXPECT_FALSE(fs::exists(CarpetaPresentacion() + "/Modelo347_2011_12345678Z.TXT"));
}

}  // namespace
}  // namespace quarix::app
