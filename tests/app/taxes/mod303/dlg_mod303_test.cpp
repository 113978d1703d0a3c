// The dialog of model 303 driven offscreen: the preview of the facsimile,
// the official path saved for presentation or handed to the agency's web
// service.
#include "app/taxes/mod303/dlg_mod303.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/support/fechas_tecleadas.h"
#include "app/taxes/support/linea_aeat.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/desktop_services.h"
#include "raiz_mod303.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rep = quintaral::report;

// Runs the model 303 dialog without a person: the script holds the answers to the windows and
// messages that will come up, and finds each by its title, which these constants give. Most tests
// queue those answers, then let Ejecuta show the dialog and press its buttons. The official path
// asks for the agency data and writes the work file; "Grabar" then saves a copy under a chosen
// name, while "Imprimir" saves one and opens an address. The tests compare the work file, the
// copy, the messages and the modal result.
const QString kDlg = QStringLiteral("Modelo 303. Impuesto sobre el Valor Añadido");
const QString kDatos = QStringLiteral("Datos modelos A.E.A.T.");
const QString kBoe = QStringLiteral("Grabación fichero formato B.O.E.");

// Looks among the items of the title band and returns the first one of that name. A missing item
// gives a marker with its name instead of empty text, so the failed comparison shows which one it
// was.
std::string Texto(const rep::TReport& r, const std::string& nombre) {
  for (const rep::TItem& i : r.title.items)
    if (i.name == nombre) return i.text;
  return "<no item " + nombre + ">";
}

class DlgMod303Test : public prueba::RaizMod303 {
 protected:
  void SetUp() override {
    // The base fixture goes first: the book and the INI file below depend on what it sets up.
    RaizMod303::SetUp();
    AbreLibroA();
    // Set before any dialog is built, because the dialog enables its official path from this flag.
    dm->ExisteCarpetaAEAT = true;
    // A presentation folder with a blank and an "ñ".
    carpeta = folder.path() + "/Presentación de años";
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // a dialog can need them. The presentation folder is only named, not created; later tests take
    // its absence as proof that nothing was saved.
    std::ofstream(raiz + "/QUINTARAL.INI")
        << "[AEAT]\r\nCarpetaPresentacion=" << carpeta
        << "\r\nNIFDesarrollador=B99999999\r\nHostServicioWeb=aeat.prueba\r\n";
  }
  // Runs the dialog; `usa` acts on it while it is shown.
  TModalResult Ejecuta(std::function<void(TDlgMod303&)> usa) {
    // A new dialog for each run, so no quarter, date or check mark passes from one run to the
    // next.
    TDlgMod303 d;
    // Queued before ShowModal, which returns only once the dialog is closed: `usa` has to end with
    // a button that closes it. The cast to a reference throws if another form answers to the
    // title.
    script.AnswerDialog(kDlg, [&](TForm& f) { usa(dynamic_cast<TDlgMod303&>(f)); });
    return d.ShowModal();
  }
  // The data dialog answered with a compensation and "&Grabar".
  void DatosAEAT(const QString& compensar, bool sinActividad = false) {
    // The arguments are captured by value because the answer runs later, when this function has
    // already returned.
    script.AnswerDialog(kDatos, [=](TForm& f) {
      auto& d = dynamic_cast<TFormDatosAEAT&>(f);
      // These states belong to a quarter with a positive result, so this helper suits only such
      // quarters.
      EXPECT_TRUE(d.RadioFPago->isEnabled());
      EXPECT_FALSE(d.RadioNegativa->isEnabled());
      d.EditCompensar->setText(compensar);
      d.CheckBoxSinActividad->setChecked(sinActividad);
      // The button captioned "&Grabar" is the member BtnImprimir.
      Click(d.BtnImprimir);
    });
  }
  std::string carpeta;
};

TEST_F(DlgMod303Test, ControlsFollowTheQuarterAndTheOfficialPath) {
  Ejecuta([&](TDlgMod303& d) {
    EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Primer Trimestre."));
    // The date proposed is the last day of the quarter, 31 March here and 30 September after the
    // change to the third.
    EXPECT_EQ(d.EditFecha->Date(), prueba::Fecha(2012, 3, 31));
    // Without the official path there is no record to save and no presentation date to ask for.
    EXPECT_FALSE(d.BtnGrabar->isEnabled());
    EXPECT_FALSE(d.EditFecha->isVisible());
    d.EditTrimestre->setValue(3);
    EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Tercer Trimestre."));
    EXPECT_EQ(d.EditFecha->Date(), prueba::Fecha(2012, 9, 30));
    // The check box alone opens the official path: the button is enabled and the date appears at
    // once.
    d.CheckBoxAEAT->setChecked(true);
    EXPECT_TRUE(d.BtnGrabar->isEnabled());
    EXPECT_TRUE(d.EditFecha->isVisible());
    Captura(&d, "dlg_mod303");
    Click(d.BtnCancelar);
  });
  // Without the year's agency folder before, the official path is closed.
  dm->ExisteCarpetaAEAT = false;
  Ejecuta([&](TDlgMod303& d) {
    EXPECT_FALSE(d.CheckBoxAEAT->isEnabled());
    Click(d.BtnCancelar);
  });
}

TEST_F(DlgMod303Test, PreviewOfTheThirdQuarterOfBookA) {
  // An earlier return's work file is emptied when the dialog opens.
  std::ofstream(FicheroTrabajoAEAT(dm->RutaAEAT), std::ios::binary) << "<T13001>\r\n";
  std::vector<rep::TPage> paginas;
  // The replacement previewer keeps the pages for the test instead of showing them. The previous
  // factory is kept to be put back.
  const auto anterior = rep::SetPreviewerFactory(
      [&](rep::TReport&, std::vector<rep::TPage> p) { paginas = std::move(p); });
  std::unique_ptr<rep::TReport> informe;
  EXPECT_EQ(Ejecuta([&](TDlgMod303& d) {
              // Checked before any button is pressed, so it is the opening of the dialog that
              // empties the file.
              EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT)), "");
              d.EditTrimestre->setValue(3);
              Click(d.BtnImprimir);
              // The report belongs to the dialog, which is destroyed when Ejecuta returns; it has
              // to be moved out here to be examined afterwards.
              informe = std::move(d.Report300);
            }),
            mrOk);
  // Restored before the first ASSERT, which could leave the test early with the factory still
  // pointing to the local `paginas`.
  rep::SetPreviewerFactory(anterior);
  ASSERT_TRUE(informe);
  EXPECT_EQ(paginas.size(), 1u);
  // The same third quarter of book A as in the computation test, now as text: 205000 cents are
  // "2.050,00".
  EXPECT_EQ(Texto(*informe, "BaseIVA3"), "2.050,00");
  EXPECT_EQ(Texto(*informe, "TipoIva3"), "19,32");
  EXPECT_EQ(Texto(*informe, "CuotaIva3"), "396,00");
  EXPECT_EQ(Texto(*informe, "TipoIva2"), "9,20");
  EXPECT_EQ(Texto(*informe, "TipoRec3"), "5,20");
  EXPECT_EQ(Texto(*informe, "LabelCuotaIntracom"), "108,00");
  EXPECT_EQ(Texto(*informe, "TotalCuotaDev"), "574,80");
  EXPECT_EQ(Texto(*informe, "CuotaSop1"), "75,00");
  EXPECT_EQ(Texto(*informe, "BaseSop2"), "1.000,00");
  EXPECT_EQ(Texto(*informe, "TotalIVADed"), "393,00");
  EXPECT_EQ(Texto(*informe, "LabelDiferencia"), "181,80");
  EXPECT_EQ(Texto(*informe, "LabelResultado"), "181,80");
  EXPECT_EQ(Texto(*informe, "LabelIntracomExentas"), "2.000,00");
  EXPECT_EQ(Texto(*informe, "LabelEjercicio"), " 12 ");
  EXPECT_EQ(Texto(*informe, "LabelPeriodo"), " 3T ");
  // The preview is a draft and must not write an official record.
  EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT)), "");

  // The page as printed.
  const std::string pdf = folder.path() + "/mod303.pdf";
  // The report that was previewed is sent to the printer device, and the text is then searched in
  // the PDF it produces.
  informe->device = rep::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(pdf, [&] { rep::PrintReport(*informe); });
  ASSERT_EQ(texto.size(), 1u);
  for (const char* s : {"BORRADOR", "Resultado", "181,80", "2.050,00", "19,32", "12345678Z",
                        "Ana Peña Ruiz", "Régimen General:", "Recargo equivalencia:"})
    EXPECT_NE(texto[0].find(s), std::string::npos) << s;
  // With this variable set, the PDF is also copied to that folder for someone to look at.
  if (const char* c = std::getenv("QUINTARAL_KEEP_PICTURES"))
    fs::copy_file(pdf, std::string(c) + "/report300.pdf", fs::copy_options::overwrite_existing);
}

TEST_F(DlgMod303Test, OfficialPathSavedForPresentation) {
  DatosAEAT(QStringLiteral("40"));
  // The name proposed is made of the year, the quarter and the NIF, inside the folder of the INI
  // file.
  const std::string nombre = carpeta + "/Modelo303_2012_3T_12345678Z.TXT";
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    // The name is already filled in when the dialog appears; the test accepts it as it stands.
    EXPECT_EQ(boe.FilenameEdit->Text().toStdString(), nombre);
    Click(boe.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 303 ha sido grabado en el fichero " + nombre), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod303& d) {
              d.EditTrimestre->setValue(3);
              d.CheckBoxAEAT->setChecked(true);
              // A date outside the quarter, so that 1327-1342 can only match if the typed date,
              // not the proposed one, reaches the record.
              prueba::TecleaFecha(d.EditFecha, "20/10/2012");
              Click(d.BtnGrabar);
            }),
            mrOk);
  const std::string trabajo = prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT));
  ASSERT_EQ(trabajo.size(), 1353u);
  // Amounts take 17 positions here, in cents: the 181.80 of the quarter less the 40.00 typed in
  // the data dialog leaves 141.80.
  EXPECT_EQ(prueba::CompruebaPosiciones(
                trabajo, {"1-10 '<T30301> I'", "629-645 '00000000000018180'",
                          "668-684 '00000000000004000'", "753-769 '00000000000014180'",
                          "1327-1342 '20OCTUBRE   2012'", "1343-1353 '</T30301>\r\n'"}),
            "");
  // The copy must equal the work file byte for byte.
  EXPECT_EQ(prueba::Lee(nombre), trabajo);
}

TEST_F(DlgMod303Test, OfficialPathHandedToTheWebService) {
  DatosAEAT(QStringLiteral("40"));
  // On this path the copy's name has no quarter, unlike the name proposed by "Grabar".
  const std::string copia = carpeta + "/Modelo303_2012_12345678Z.TXT";
  QString abierta;
  bool respuesta = true;
  TDesktopServices servicios;
  // Records the address instead of opening it. `respuesta` is captured by reference, so the second
  // half of the test can turn the same function into a failing desktop.
  servicios.open_url = [&](const QString& u) {
    abierta = u;
    return respuesta;
  };
  const TDesktopServices anteriores = SetDesktopServices(servicios);
  // The text is not given because it contains the address, known only after the run; it is checked
  // further down.
  script.AnswerMessage(QStringLiteral("Información:"), QString(), mrOk);
  EXPECT_EQ(Ejecuta([&](TDlgMod303& d) {
              d.EditTrimestre->setValue(3);
              d.CheckBoxAEAT->setChecked(true);
              Click(d.BtnImprimir);
            }),
            mrOk);
  const QString prefijo = QStringLiteral(
      "https://aeat.prueba/es13/h/"
      "servurlp.html?WEB=INTERNET&PRG=303&EJE=0001&URL=IMP&EXT=?fic=");
  ASSERT_TRUE(abierta.startsWith(prefijo)) << abierta.toStdString();
  const QString valor = abierta.mid(prefijo.size());
  // The blank and the "ñ" of the folder must travel percent-encoded, and decoding them must give
  // back the exact path of the copy.
  EXPECT_FALSE(valor.contains(' '));
  EXPECT_FALSE(valor.contains(QStringLiteral("ñ")));
  EXPECT_EQ(QUrl::fromPercentEncoding(valor.toUtf8()).toStdString(), copia);
  EXPECT_TRUE(script.Shown().contains(QStringLiteral("Información: | ") + abierta));
  EXPECT_EQ(prueba::Lee(copia), prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT)));
  EXPECT_EQ(prueba::Lee(copia).size(), 1353u);

  // A desktop that cannot open the address.
  respuesta = false;
  // The second run shows the data dialog and the message again, so their answers are queued again,
  // followed by the warning about the browser.
  DatosAEAT(QStringLiteral("0"));
  script.AnswerMessage(QStringLiteral("Información:"), QString(), mrOk);
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No ha sido posible inicializar el navegador. Por favor, "
                                      "revise la configuración de su sistema y vuelva a "
                                      "intentarlo."),
                       mrOk);
  // The dialog still closes with mrOk: a browser that does not open is reported but does not undo
  // the return.
  EXPECT_EQ(Ejecuta([&](TDlgMod303& d) {
              d.EditTrimestre->setValue(3);
              d.CheckBoxAEAT->setChecked(true);
              Click(d.BtnImprimir);
            }),
            mrOk);
  // Put back before `abierta` and `respuesta`, which the replacement refers to, go out of scope.
  SetDesktopServices(anteriores);
}

TEST_F(DlgMod303Test, NoActivityWithRowsWarnsAndStillWritesTheRecord) {
  // The third quarter of book A has rows, which contradicts the box marked here. The program warns
  // and lets the declaration stand.
  DatosAEAT(QStringLiteral("0"), true);
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("Ha marcado la casilla SIN ACTIVIDAD y hay registros en el "
                                      "trimestre seleccionado"),
                       mrOk);
  script.AnswerDialog(kBoe, [&](TForm& f) { Click(dynamic_cast<TFormBOE&>(f).BtnGrabar); });
  script.AnswerMessage(QStringLiteral("Información:"), QString(), mrOk);
  Ejecuta([&](TDlgMod303& d) {
    d.EditTrimestre->setValue(3);
    d.CheckBoxAEAT->setChecked(true);
    Click(d.BtnGrabar);
  });
  const std::string trabajo = prueba::Lee(FicheroTrabajoAEAT(dm->RutaAEAT));
  // The type is 'N' and not the 'I' that the amounts of the quarter would give.
  EXPECT_EQ(prueba::CompruebaPosiciones(trabajo, {"10-10 'N'", "821-821 '1'"}), "");
}

TEST_F(DlgMod303Test, ThePresentationDateIsTheOneTyped) {
  Ejecuta([&](TDlgMod303& d) {
    d.CheckBoxAEAT->setChecked(true);
    // The helper types its dates into the field and returns an empty text when each was taken as
    // expected.
    EXPECT_EQ(prueba::CompruebaFechasTecleadas(d.EditFecha), "");
    Captura(&d, "dlg_mod303_fecha");
    // Text that is no date is refused before anything is computed.
    prueba::TecleaFecha(d.EditFecha, "31/02/2012");
    // Queued while the dialog is already shown, but before the click that brings the message up.
    script.AnswerMessage(QStringLiteral("Atención:"), QStringLiteral("Fecha vacía o incorrecta"),
                         mrOk);
    Click(d.BtnGrabar);
    // mrNone means that the dialog has not closed, so the user can correct the date.
    EXPECT_EQ(d.ModalResult(), mrNone);
    Click(d.BtnCancelar);
  });
}

// "Grabar" stopped at a date that is no date: the next "Imprimir" follows
// its own path to the web service and asks for no presentation name.
TEST_F(DlgMod303Test, ASaveStoppedAtTheDateLeavesTheNextPrintItsOwnPath) {
  // One answer is enough for two clicks: "Grabar" stops at the date before the data dialog is
  // reached.
  DatosAEAT(QStringLiteral("40"));
  QString abierta;
  TDesktopServices servicios;
  servicios.open_url = [&](const QString& u) {
    abierta = u;
    return true;
  };
  const TDesktopServices anteriores = SetDesktopServices(servicios);
  script.AnswerMessage(QStringLiteral("Atención:"), QStringLiteral("Fecha vacía o incorrecta"),
                       mrOk);
  script.AnswerMessage(QStringLiteral("Información:"), QString(), mrOk);
  // The name dialog is not scripted: asking for a name fails the test.
  EXPECT_EQ(Ejecuta([&](TDlgMod303& d) {
              d.EditTrimestre->setValue(3);
              d.CheckBoxAEAT->setChecked(true);
              // The valid date is kept to be put back, or "Imprimir" would stop at the same check.
              const TDateTime fecha = d.EditFecha->Date();
              prueba::TecleaFecha(d.EditFecha, "31/02/2012");
              Click(d.BtnGrabar);
              EXPECT_EQ(d.ModalResult(), mrNone);
              d.EditFecha->SetDate(fecha);
              Click(d.BtnImprimir);
            }),
            mrOk);
  SetDesktopServices(anteriores);
  // An opened address shows that the web path was followed, and the absence of the file named with
  // its quarter shows that the save path was not.
  EXPECT_FALSE(abierta.isEmpty());
  EXPECT_FALSE(fs::exists(carpeta + "/Modelo303_2012_3T_12345678Z.TXT"));
}

// The name of the presentation copy left empty: nothing is saved, nothing
// confirmed, and the dialog stays for another try.
TEST_F(DlgMod303Test, AnEmptyFileNameIsRefused) {
  DatosAEAT(QStringLiteral("40"));
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    // Clears the proposed name before accepting, which is the only way this test differs from an
    // ordinary save.
    boe.FilenameEdit->SetText(QString());
    Click(boe.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No se ha indicado el nombre del fichero: el modelo 303 no se ha grabado."),
      mrOk);
  Ejecuta([&](TDlgMod303& d) {
    d.EditTrimestre->setValue(3);
    d.CheckBoxAEAT->setChecked(true);
    Click(d.BtnGrabar);
    // The refusal comes after the data dialog has been answered, yet the main dialog must stay
    // open; "Cancelar" then ends the run.
    EXPECT_EQ(d.ModalResult(), mrNone);
    Click(d.BtnCancelar);
  });
  EXPECT_FALSE(fs::exists(carpeta + "/Modelo303_2012_3T_12345678Z.TXT"));
}

// A year created and opened once offers the official output at once.
TEST_F(DlgMod303Test, ANewYearOffersTheOfficialOutputOnItsFirstOpening) {
  CompruebaOficialEnAnoNuevo<TDlgMod303>();
}

// Without the company's NIF no record is written: the dialog says what is
// missing and stays open.
TEST_F(DlgMod303Test, NoRecordForACompanyWithoutNIF) {
  // Built here and not by Ejecuta, because the shared check receives the dialog as an argument.
  TDlgMod303 d;
  CompruebaGrabarSinNIF(d, 3);
  // The folder is created by no step of the fixture, so its absence shows that no copy was
  // started.
  EXPECT_FALSE(fs::exists(carpeta));
}

// A row that a repair left with null bases beside its quota is named, and
// the quarter's record is not written from it.
TEST_F(DlgMod303Test, ARepairedRowWithoutItsBasesIsNamedAndNoRecordIsWritten) {
  // The row is damaged before the dialog exists, and the text returned is the warning that the
  // check then expects.
  const QString aviso = prueba::ApunteReparadoSinBases(*dm);
  TDlgMod303 d;
  CompruebaGrabarConApunteDanado(d, 4, aviso);
  EXPECT_FALSE(fs::exists(carpeta));
}

}  // namespace
}  // namespace quarix::app
