// The dialog of model 300 driven offscreen on book C: the preview of the
// facsimile, the official path through the agency's print program or saved
// for presentation, a cancelled data dialog, and a fourth rate.
#include "app/taxes/mod300/dlg_mod300.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/mod300/registro_ventanas_mod300.h"
#include "app/taxes/support/fechas_tecleadas.h"
#include "app/taxes/support/linea_aeat.h"
#include "libro_c.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/form_registry.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rep = quintaral::report;
using prueba::CompruebaPosiciones;

// Drives the dialog of model 300 through its outputs: the preview, the print program and the file
// saved for presentation. Each test queues the answers to the inner dialogs and messages, then
// Ejecuta shows the dialog and runs the test's own steps inside it. On the official path the
// record is written to a work file in the agency folder and completed from the data dialog before
// it is printed or saved. The captions below are how the script recognises each window, so they
// must match the dialogs' texts exactly.
const QString kDlg = QStringLiteral("Modelo 300. Impuesto sobre el Valor Añadido");
const QString kDatos = QStringLiteral("Datos modelos A.E.A.T.");
const QString kBoe = QStringLiteral("Grabación fichero formato B.O.E.");
// Used as the whole message in the preview, and as the beginning of a longer one on the official
// path.
const QString kMasDeTresIVA = QStringLiteral(
    "Error: Existen más de tres tipos distintos de IVA REPERCUTIDO y el impreso sólo puede recoger "
    "tres tipos.");

// Looks only in the title band, where the boxes of the form are. A missing name comes back as a
// marker that names it, so the failed comparison says which box was not found.
std::string Texto(const rep::TReport& r, const std::string& nombre) {
  for (const rep::TItem& i : r.title.items)
    if (i.name == nombre) return i.text;
  return "<no item " + nombre + ">";
}

class DlgMod300Test : public prueba::RaizMod300 {
 protected:
  // The base class comes first because it provides dm. The agency folder is made after the year is
  // open, so the flag is set by hand to match it.
  void SetUp() override {
    RaizMod300::SetUp();
    AbreLibroC();
    fs::create_directories(dm->RutaAEAT);
    dm->ExisteCarpetaAEAT = true;
  }
  // The answer is queued before ShowModal, which blocks until the dialog closes, so usa runs while
  // the dialog is on screen. The dialog is destroyed on return: whatever a test needs afterwards,
  // such as the report, must be moved out inside usa.
  TModalResult Ejecuta(std::function<void(TDlgMod300&)> usa) {
    TDlgMod300 d;
    script.AnswerDialog(kDlg, [&](TForm& f) { usa(dynamic_cast<TDlgMod300&>(f)); });
    return d.ShowModal();
  }
  // The year's print program, a script that keeps what it read.
  void ProgramaImpresion() {
    // The script writes its arguments and its copy of the record under relative names. The tests
    // look for both in the agency folder, so they also prove that the program is started with that
    // folder as its working directory.
    const std::string programa = dm->RutaAEAT + "/MIPF32.exe";
    std::ofstream(programa) << "#!/bin/sh\n"
                               "echo \"$@\" > argumentos.txt\n"
                               "cp Modelo.txt leido.txt\n";
    // Without the execute permission the script could not be started.
    fs::permissions(programa, fs::perms::owner_all);
  }
  // The data dialog answered with a compensation and "&Grabar".
  void DatosAEAT(double compensar) {
    // Captured by value, because the answer runs after this function has returned and its
    // parameter is gone.
    script.AnswerDialog(kDatos, [=](TForm& f) {
      auto& d = dynamic_cast<TFormDatosAEAT&>(f);
      // The result is positive, 216.75, so the payment controls are open and those for a negative
      // return are closed.
      EXPECT_TRUE(d.RadioFPago->isEnabled());
      EXPECT_TRUE(d.EditCCCPagos->isEnabled());
      EXPECT_FALSE(d.RadioNegativa->isEnabled());
      EXPECT_FALSE(d.EditCCCCobros->isEnabled());
      EXPECT_DOUBLE_EQ(d.ResultadoModelo, 216.75);
      EXPECT_EQ(d.TrimestreModelo, 2);
      d.EditCompensar->SetValue(compensar);
      Click(d.BtnImprimir);
    });
  }
  std::string Trabajo() { return prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT)); }
};

TEST_F(DlgMod300Test, ControlsFollowTheQuarterAndTheOfficialPath) {
  Ejecuta([&](TDlgMod300& d) {
    EXPECT_EQ(d.ComboEjercicio->currentText(), QStringLiteral("2008"));
    EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Primer Trimestre."));
    EXPECT_EQ(d.EditFecha->Date(), prueba::Fecha(2008, 3, 31));
    // isVisible is true only for a control whose window is shown, so these checks have to run
    // inside the modal dialog.
    EXPECT_FALSE(d.EditFecha->isVisible());
    EXPECT_TRUE(d.BtnGrabar->isEnabled());
    d.EditTrimestre->setValue(2);
    EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Segundo Trimestre."));
    EXPECT_EQ(d.EditFecha->Date(), prueba::Fecha(2008, 6, 30));
    d.CheckBoxAEAT->setChecked(true);
    EXPECT_TRUE(d.EditFecha->isVisible());
    EXPECT_TRUE(d.LabelFecha->isVisible());
    Captura(&d, "dlg_mod300");
    Click(d.BtnCancelar);
  });
  // The folder itself remains; clearing the flag is enough to close the official path in the next
  // dialog.
  dm->ExisteCarpetaAEAT = false;
  Ejecuta([&](TDlgMod300& d) {
    EXPECT_FALSE(d.CheckBoxAEAT->isEnabled());
    EXPECT_FALSE(d.EditFecha->isEnabled());
    Click(d.BtnCancelar);
  });
}

TEST_F(DlgMod300Test, PreviewOfTheSecondQuarter) {
  std::vector<rep::TPage> paginas;
  // The previewer is replaced by one that keeps the pages, and the previous one is put back after
  // the run. The lambda holds a reference to the local vector, so it must not outlive this test.
  const auto anterior = rep::SetPreviewerFactory(
      [&](rep::TReport&, std::vector<rep::TPage> p) { paginas = std::move(p); });
  std::unique_ptr<rep::TReport> informe;
  EXPECT_EQ(Ejecuta([&](TDlgMod300& d) {
              d.EditTrimestre->setValue(2);
              Click(d.BtnImprimir);
              // The dialog owns the report and dies when Ejecuta returns, so ownership is taken
              // here.
              informe = std::move(d.Report300);
            }),
            mrOk);
  rep::SetPreviewerFactory(anterior);
  ASSERT_TRUE(informe);
  EXPECT_EQ(paginas.size(), 1u);
  // VAT quotas of 256.00, 21.00 and 14.00, surcharges of 1.75 and 20.00 and the intra-community
  // 64.00 make 376.75. Taking off the deductible 160.00 leaves 216.75. The third surcharge entry
  // does not exist and prints as zeros, and the exempt deliveries of 900.00 add nothing to the
  // quotas.
  const std::pair<const char*, const char*> casillas[] = {
      {"BaseIVA1", "1.600,00"},
      {"TipoIva1", "16,00"},
      {"CuotaIva1", "256,00"},
      {"BaseIVA2", "300,00"},
      {"TipoIva2", "7,00"},
      {"CuotaIva2", "21,00"},
      {"BaseIVA3", "350,00"},
      {"TipoIva3", "4,00"},
      {"CuotaIva3", "14,00"},
      {"BaseRec1", "350,00"},
      {"TipoRec1", "0,50"},
      {"CuotaRec1", "1,75"},
      {"BaseRec2", "500,00"},
      {"TipoRec2", "4,00"},
      {"CuotaRec2", "20,00"},
      {"BaseRec3", "0,00"},
      {"LabelBaseIntracom", "400,00"},
      {"LabelCuotaIntracom", "64,00"},
      {"TotalCuotaDev", "376,75"},
      {"IVADed1", "96,00"},
      {"IVADed2", "0,00"},
      {"IVADed3", "64,00"},
      {"TotalIVADed", "160,00"},
      {"LabelDiferencia", "216,75"},
      {"LabelResultado", "216,75"},
      {"LabelIntracomExentas", "900,00"},
      {"LabelEjercicio", " 08 "},
      {"LabelPeriodo", " 2T "},
  };
  for (const auto& [nombre, valor] : casillas) EXPECT_EQ(Texto(*informe, nombre), valor) << nombre;

  // The page as printed, with the company's address block.
  const std::string pdf = folder.path() + "/mod300.pdf";
  // Switching the device sends the same report to the printer path, where its text can be captured
  // from the PDF.
  informe->device = rep::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(pdf, [&] { rep::PrintReport(*informe); });
  ASSERT_EQ(texto.size(), 1u);
  for (const char* s : {"DECLARACION TRIMESTRAL", "12345678Z", "Ana Peña Ruiz", "Mayor", "26001",
                        "Logroño", "Régimen General:", "Recargo equivalencia:", "376,75",
                        "Total a deducir", "Resultado", "216,75"})
    EXPECT_NE(texto[0].find(s), std::string::npos) << s;
  // A copy is kept only when the environment variable names a folder, which must already exist.
  if (const char* c = std::getenv("QUINTARAL_KEEP_PICTURES"))
    fs::copy_file(pdf, std::string(c) + "/report300_mod300.pdf",
                  fs::copy_options::overwrite_existing);
}

TEST_F(DlgMod300Test, PrintProgramRunsOnTheFinalRecord) {
  ProgramaImpresion();
  DatosAEAT(16.75);
  EXPECT_EQ(Ejecuta([&](TDlgMod300& d) {
              d.EditTrimestre->setValue(2);
              d.CheckBoxAEAT->setChecked(true);
              Click(d.BtnImprimir);
            }),
            mrOk);
  EXPECT_EQ(prueba::Lee(dm->RutaAEAT + "/argumentos.txt"), "/E:Modelo.txt /R:Errores.txt /C:N\n");
  const std::string leido = prueba::Lee(dm->RutaAEAT + "/leido.txt");
  // Amounts are in cents, padded with zeros to 13 digits. The result of 216.75 is 0000000021675,
  // and with 16.75 compensated 200.00 remains, 0000000020000. Finding these in the program's copy
  // shows that the record was completed before the program ran.
  ASSERT_EQ(leido.size(), 1094u);
  // The compensation from the data dialog is in the record read.
  EXPECT_EQ(
      CompruebaPosiciones(leido, {"7-7 'I'", "384-396 '0000000021675'", "415-427 '0000000001675'",
                                  "454-466 '0000000020000'", "540-552 '0000000020000'"}),
      "");
  // The work file still equals what the program read, so nothing rewrote it afterwards.
  EXPECT_EQ(Trabajo(), leido);
}

TEST_F(DlgMod300Test, GrabarSavesTheFinalRecordForPresentation) {
  DatosAEAT(16.75);
  // The proposed name carries the year, the quarter and the company's NIF.
  const std::string nombre = dm->RutaEmpresa + "/Modelo300_2008_2T_12345678Z.TXT";
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    EXPECT_EQ(boe.FilenameEdit->Text().toStdString(), nombre);
    Click(boe.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 300 ha sido grabado en el fichero " + nombre), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod300& d) {
              d.EditTrimestre->setValue(2);
              d.CheckBoxAEAT->setChecked(true);
              // A date other than the quarter's last day, so the record can only show it if the
              // typed one was used. It is written without the leading zero, and with the month in
              // capitals padded with spaces before the year.
              prueba::TecleaFecha(d.EditFecha, "05/07/2008");
              Click(d.BtnGrabar);
            }),
            mrOk);
  const std::string trabajo = Trabajo();
  ASSERT_EQ(trabajo.size(), 1094u);
  EXPECT_EQ(CompruebaPosiciones(trabajo, {"415-427 '0000000001675'", "480-492 '0000000020000'",
                                          "1077-1092 '5 JULIO     2008'"}),
            "");
  // The saved file must match the work file byte for byte.
  EXPECT_EQ(prueba::Lee(nombre), trabajo);
}

TEST_F(DlgMod300Test, CancelledDataDialogLeavesTheFirstRecord) {
  // The program is installed although it must not run: the missing leido.txt then proves that it
  // was not started, and not that there was nothing to start.
  ProgramaImpresion();
  script.AnswerDialog(kDatos,
                      [](TForm& f) { Click(dynamic_cast<TFormDatosAEAT&>(f).BtnCancelar); });
  Ejecuta([&](TDlgMod300& d) {
    d.EditTrimestre->setValue(2);
    d.CheckBoxAEAT->setChecked(true);
    Click(d.BtnImprimir);
  });
  const std::string trabajo = Trabajo();
  // The record written before the data dialog remains, with no compensation and the full 216.75 to
  // pay.
  ASSERT_EQ(trabajo.size(), 1094u);
  EXPECT_EQ(CompruebaPosiciones(trabajo, {"415-427 '0000000000000'", "454-466 '0000000021675'"}),
            "");
  EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/leido.txt"));
}

TEST_F(DlgMod300Test, AFourthRateIsShownOnceAndWritesNoRecord) {
  // Two lines at 12 % in one row add 12.00 and 24.00, so the total rises from 376.75 to 412.75.
  // Both belong to the same fourth rate, and one message is expected for the two.
  prueba::CargaApuntes(*dm,
                       "25/06/2008 | I | R | 5 | 43000001 | IE | C-005 | 100.00/12/12.00/0/0.00 | "
                       "200.00/12/24.00/0/0.00 | | | 1 | | Tipo extraño\n");
  // The preview: one message, the first three entries, the full total.
  script.AnswerMessage(QStringLiteral("Atención:"), kMasDeTresIVA, mrOk);
  std::unique_ptr<rep::TReport> informe;
  const auto anterior = rep::SetPreviewerFactory([](rep::TReport&, std::vector<rep::TPage>) {});
  Ejecuta([&](TDlgMod300& d) {
    d.EditTrimestre->setValue(2);
    Click(d.BtnImprimir);
    informe = std::move(d.Report300);
  });
  rep::SetPreviewerFactory(anterior);
  ASSERT_TRUE(informe);
  // The new row has the latest date of the quarter, so its rate is met last and the first three
  // entries keep their places.
  EXPECT_EQ(Texto(*informe, "TipoIva3"), "4,00");
  EXPECT_EQ(Texto(*informe, "TotalCuotaDev"), "412,75");

  // The official path: the message says no record is written; no data
  // dialog, no work file, no print program; the book table as it was.
  ProgramaImpresion();
  // A record from an earlier run is planted, so that its absence at the end shows that the refusal
  // removes it and leaves no stale file to be presented.
  std::ofstream(FicheroTrabajoAEAT(dm->RutaAEAT)) << "registro anterior\r\n";
  TQuarixTable& diario = dm->Diario;
  diario.SetIndexName("Factura");
  diario.SetFilter("Tipo='I'");
  diario.SetFilteredProperty(true);
  diario.Last();
  const std::string factura = diario.FieldByName("Factura")->AsString();
  // The wording is checked after the run, from what the script has shown.
  script.AnswerMessage(QStringLiteral("Atención:"), QString(), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod300& d) {
              d.EditTrimestre->setValue(2);
              d.CheckBoxAEAT->setChecked(true);
              Click(d.BtnImprimir);
              // The refusal leaves the dialog open, so the test has to close it with a click of
              // its own.
              EXPECT_EQ(d.ModalResult(), mrNone);
              Click(d.BtnCancelar);
            }),
            mrCancel);
  ASSERT_FALSE(script.Shown().isEmpty());
  EXPECT_TRUE(script.Shown().last().startsWith(QStringLiteral("Atención: | ") + kMasDeTresIVA +
                                               QStringLiteral(" No se genera")))
      << script.Shown().last().toStdString();
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT(dm->RutaAEAT)));
  EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/argumentos.txt"));
  EXPECT_EQ(diario.IndexName(), "Factura");
  EXPECT_EQ(diario.Filter(), "Tipo='I'");
  EXPECT_TRUE(diario.Filtered());
  EXPECT_EQ(diario.FieldByName("Factura")->AsString(), factura);
}

TEST_F(DlgMod300Test, RegisteredForTheMainWindow) {
  // Registration has to come first, since CreateForm finds the dialog by its class name.
  RegistraVentanasMod300();
  std::unique_ptr<TForm> f(CreateForm(QStringLiteral("TDlgMod300")));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->windowTitle(), kDlg);
}

TEST_F(DlgMod300Test, AWrongQuarterIsRefused) {
  Ejecuta([&](TDlgMod300& d) {
    // A spin box clamps values to its range, so the range is widened to let 0 reach the dialog's
    // own check.
    d.EditTrimestre->setRange(0, 4);
    d.EditTrimestre->setValue(0);
    script.AnswerMessage(QStringLiteral("Atención:"),
                         QStringLiteral("Introduzca un trimestre correcto: 1,2,3 ó 4"), mrOk);
    Click(d.BtnImprimir);
    EXPECT_EQ(d.ModalResult(), mrNone);
    Click(d.BtnCancelar);
  });
}

TEST_F(DlgMod300Test, ThePresentationDateIsTheOneTyped) {
  Ejecuta([&](TDlgMod300& d) {
    d.CheckBoxAEAT->setChecked(true);
    // The official box is ticked first because the date is hidden without it. The helper returns
    // an empty text when it finds no difference.
    EXPECT_EQ(prueba::CompruebaFechasTecleadas(d.EditFecha), "");
    Captura(&d, "dlg_mod300_fecha");
    Click(d.BtnCancelar);
  });
}

TEST_F(DlgMod300Test, AnEmptyFileNameIsRefused) {
  DatosAEAT(0);
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    // Spaces alone count as no name. The check at the end confirms that the proposed name is not
    // used in its place.
    boe.FilenameEdit->SetText(QStringLiteral("   "));
    Click(boe.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No se ha indicado el nombre del fichero: el modelo 300 no se ha grabado."),
      mrOk);
  Ejecuta([&](TDlgMod300& d) {
    d.EditTrimestre->setValue(2);
    d.CheckBoxAEAT->setChecked(true);
    Click(d.BtnGrabar);
    // The dialog stays open after the message, so the user can try again.
    EXPECT_EQ(d.ModalResult(), mrNone);
    Click(d.BtnCancelar);
  });
  EXPECT_FALSE(fs::exists(dm->RutaEmpresa + "/Modelo300_2008_2T_12345678Z.TXT"));
}

// A year created and opened once offers the official output at once.
TEST_F(DlgMod300Test, ANewYearOffersTheOfficialOutputOnItsFirstOpening) {
  CompruebaOficialEnAnoNuevo<TDlgMod300>();
}

// Without the company's NIF no record is written: the dialog says what is
// missing and stays open.
TEST_F(DlgMod300Test, NoRecordForACompanyWithoutNIF) {
  // Built here and handed to the check, instead of through Ejecuta, which keeps its dialog to
  // itself.
  TDlgMod300 d;
  CompruebaGrabarSinNIF(d, 1);
}

}  // namespace
}  // namespace quarix::app
