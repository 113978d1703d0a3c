// The model 130 dialog offscreen on book D: the facsimile's boxes, the
// official path through the art. 80 bis dialog, the payment data and the
// presentation name, a cancelled payment-data dialog and a wrong quarter.
#include "app/taxes/rendimiento/dlg_mod130.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "app/taxes/common/dlg_error_aeat.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/common/registro_comun_impuestos.h"
#include "app/taxes/rendimiento/dlg_80bis.h"
#include "app/taxes/support/fechas_tecleadas.h"
#include "libro_d.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

namespace rep = quintaral::report;

// Looks only at the items of the report's title band. A missing name gives a text that names it,
// so the comparison fails and says which item was not found.
std::string Texto(const rep::TReport& r, const std::string& nombre) {
  for (const rep::TItem& i : r.title.items)
    if (i.name == nombre) return i.text;
  return "<no item " + nombre + ">";
}

// These are the window titles by which the script finds the dialog that each queued answer belongs
// to.
const QString kDatos = QStringLiteral("Datos modelos A.E.A.T.");
const QString kBoe = QStringLiteral("Grabación fichero formato B.O.E.");
const QString k80Bis = QStringLiteral("Deducción art. 80 Bis Ley 35/2006");

// The modal window opens centred over the dialog that opened it.
::testing::AssertionResult CentradaSobre(const QWidget& f, const QWidget& padre) {
  // The distance is the sum of both offsets without their signs: 5 across and 3 down is still
  // accepted, 5 and 4 is not. The small margin allows for rounding of the centre.
  const QPoint desvio = f.geometry().center() - padre.geometry().center();
  if (f.isWindow() && f.parentWidget() != nullptr && desvio.manhattanLength() <= 8)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "window " << f.isWindow() << ", parent " << (f.parentWidget() != nullptr)
         << ", off the centre by " << desvio.x() << "," << desvio.y();
}

// Each test calls Prepara first, which opens book D and sets up the official output, and then
// drives a dialog by its controls. Answers to the windows it opens are queued in script before the
// click that needs them. The presentation folder is named but not created, so its absence at the
// end shows that nothing was saved.
class DlgMod130Test : public prueba::RaizRendimiento {
 protected:
  void Prepara() {
    LibroD();
    // The path belongs to the opened year, so LibroD has to come first. The folder is made after
    // that opening, and the flag is therefore set by hand on the next line.
    fs::create_directories(dm->RutaAEAT);
    dm->ExisteCarpetaAEAT = true;
    carpeta = folder.path() + "/Presentar";
    // The section is added to the end of the settings, so what the fixture wrote there before is
    // kept.
    std::ofstream(raiz + "/QUINTARAL.INI", std::ios::app)
        << "[AEAT]\r\nCarpetaPresentacion=" << carpeta << "\r\n";
  }
  std::string carpeta;
};

TEST_F(DlgMod130Test, FacsimileOfTheSecondQuarter) {
  Prepara();
  TDlgMod130 d;
  d.EditTrimestre->setValue(2);
  EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Segundo Trimestre."));
  // Saving the record is offered only once CheckBoxAEAT is ticked.
  EXPECT_FALSE(d.BtnGrabar->isEnabled());
  Captura(&d, "dlg_mod130");
  std::vector<rep::TPage> paginas;
  // The previewer keeps the pages in a local variable by reference, so the earlier factory must be
  // back before the test ends.
  const auto anterior = rep::SetPreviewerFactory(
      [&](rep::TReport&, std::vector<rep::TPage> p) { paginas = std::move(p); });
  Click(d.BtnAceptar);
  rep::SetPreviewerFactory(anterior);
  EXPECT_EQ(paginas.size(), 1u);
  // The first entry is a filler, so that the index equals the box number. Box 07 is box 04 less
  // box 06: 853,10 − 525,00 = 328,10. Boxes without an amount show "0" and not "0,00".
  const char* esperado[] = {"",  "8.500,00", "4.234,50", "4.265,50", "853,10",
                            "0", "525,00",   "328,10",   "0",        "0",
                            "0", "0",        "328,10"};
  ASSERT_TRUE(d.Report130);
  for (int c = 1; c <= 12; ++c) {
    EXPECT_EQ(d.Importe(c).toStdString(), esperado[c]) << c;
    // The dialog and its printed report must carry the same text in each box.
    EXPECT_EQ(Texto(*d.Report130, "Importe" + std::to_string(c)), esperado[c]) << c;
  }
  EXPECT_EQ(d.LabelEjercicio, QStringLiteral(" 11 "));
  EXPECT_EQ(d.LabelPeriodo, QStringLiteral(" 2T "));
  EXPECT_EQ(Texto(*d.Report130, "LabelEjercicio"), " 11 ");
  EXPECT_EQ(Texto(*d.Report130, "LabelPeriodo"), " 2T ");

  // The page as printed, with the company's block and the note on box 05.
  const std::string pdf = folder.path() + "/mod130.pdf";
  // The report the dialog left behind is printed once more, to a PDF whose text can be searched.
  d.Report130->device = rep::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(pdf, [&] { rep::PrintReport(*d.Report130); });
  ASSERT_EQ(texto.size(), 1u);
  for (const char* s :
       {"PAGO FRACCIONADO", "DE LAS PERSONAS FISICAS", "12345678Z", "Ana Peña Ruiz", "Logroño",
        "Ingresos computables", "20 por cien del importe positivo de la casilla 03",
        "CUOTA A INGRESAR ( 07 + 11)", "8.500,00", "328,10",
        "(*) Atención: Tenga en cuenta que el apartado 05",
        "no es contemplado por el programa. Deberá deducir los pagos fraccionados"})
    EXPECT_NE(texto[0].find(s), std::string::npos) << s;
  // The copy may be there from an earlier run, and copy_file would fail on it without this option.
  fs::copy_file(pdf, prueba::RutaCaptura(QStringLiteral("report130_mod130.pdf")).toStdString(),
                fs::copy_options::overwrite_existing);
}

TEST_F(DlgMod130Test, FacsimileShowsTheOpenCompanyWhereverTheTableStands) {
  Prepara();
  // A second company row, on which the companies window was left.
  dm->Empresas.Append();
  dm->Empresas.FieldByName("NOMBRE")->SetAsString("OTRA EMPRESA SL");
  dm->Empresas.FieldByName("NIF")->SetAsString("B99999999");
  dm->Empresas.FieldByName("IAE1")->SetAsString("1");
  dm->Empresas.Post();
  // The test proves something only if the table really stands on the other company, so this is
  // checked before the dialog opens.
  ASSERT_EQ(dm->Empresas.FieldByName("NOMBRE")->AsString(), "OTRA EMPRESA SL");
  TDlgMod130 d;
  d.EditTrimestre->setValue(1);
  const auto anterior = rep::SetPreviewerFactory([&](rep::TReport&, std::vector<rep::TPage>) {});
  Click(d.BtnAceptar);
  rep::SetPreviewerFactory(anterior);
  ASSERT_TRUE(d.Report130);
  d.Report130->device = rep::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(folder.path() + "/otra.pdf",
                                               [&] { rep::PrintReport(*d.Report130); });
  ASSERT_EQ(texto.size(), 1u);
  EXPECT_NE(texto[0].find("Ana Peña Ruiz"), std::string::npos);
  // The open company must be looked up for the page; reading the current row of the table would
  // print this name instead.
  EXPECT_EQ(texto[0].find("OTRA EMPRESA"), std::string::npos);
}

TEST_F(DlgMod130Test, OfficialRecordSavedForPresentation) {
  Prepara();
  TDlgMod130 d;
  d.EditTrimestre->setValue(2);
  d.CheckBoxAEAT->setChecked(true);
  ASSERT_TRUE(d.BtnGrabar->isEnabled());
  // The date lies outside the second quarter, so it can reach the record only if the typed value
  // is used.
  prueba::TecleaFecha(d.EditFecha, "15/07/2011");
  // The queued answers run inside the click on BtnGrabar further down, while d is still alive, so
  // they may hold it by reference. They stand in the order in which the windows open.
  script.AnswerDialog(k80Bis, [&](TForm& f) {
    EXPECT_TRUE(CentradaSobre(f, d));
    auto& b = dynamic_cast<TDlg80Bis&>(f);
    EXPECT_EQ(b.EditBase->text(), QStringLiteral("8.531,00"));
    EXPECT_DOUBLE_EQ(b.EditDeduccion->Value().value_or(0), 86.73);
    EXPECT_TRUE(b.LabelCriterio->text().startsWith(QStringLiteral("Se aplica una deducción")));
    Captura(&b, "dlg_80bis");
    Click(b.BtnGrabar);
  });
  script.AnswerDialog(kDatos, [&](TForm& f) {
    EXPECT_TRUE(CentradaSobre(f, d));
    auto& p = dynamic_cast<TFormDatosAEAT&>(f);
    EXPECT_EQ(p.LabelDeducir->text(), QStringLiteral("Pagos fraccionados a deducir:"));
    // These earlier payments go to box 05 and lower box 07: 853.10 − 525.00 − 223.30 = 104.80.
    p.EditCompensar->SetValue(223.30);
    Click(p.BtnImprimir);
  });
  // The proposed name is made of the model, the year, the quarter and the NIF, inside the folder
  // given in the settings.
  const std::string nombre = carpeta + "/Modelo130_2011_2T_12345678Z.TXT";
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& b = dynamic_cast<TFormBOE&>(f);
    EXPECT_EQ(b.FilenameEdit->Text().toStdString(), nombre);
    Click(b.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 130 ha sido grabado en el fichero " + nombre), mrOk);
  Click(d.BtnGrabar);
  const std::string copia = prueba::Lee(nombre);
  // The presented file is a copy of the work file, byte for byte.
  EXPECT_EQ(copia, prueba::Lee(FicheroTrabajoAEAT()));
  ASSERT_EQ(copia.size(), 880u);
  EXPECT_EQ(copia.substr(128, 13), "0000000022330");     // box 05
  // Amounts are written in cents with zeros in front, 13 digits wide, so 104.80 is 0000000010480.
  EXPECT_EQ(copia.substr(154, 13), "0000000010480");     // box 07
  EXPECT_EQ(copia.substr(232, 13), "0000000008673");     // deduction
  // Box 07 less the deduction: 104.80 − 86.73 = 18.07.
  EXPECT_EQ(copia.substr(310, 13), "0000000001807");     // s
  // The day takes 2 characters, the month's name is filled with spaces to 10 and the year takes 4,
  // which makes the 16 read here.
  EXPECT_EQ(copia.substr(862, 16), "15JULIO     2011");  // the date as typed
}

TEST_F(DlgMod130Test, CancelledPaymentDataLeavesTheFirstRecord) {
  Prepara();
  TDlgMod130 d;
  d.EditTrimestre->setValue(2);
  d.CheckBoxAEAT->setChecked(true);
  script.AnswerDialog(k80Bis, [](TForm& f) { Click(dynamic_cast<TDlg80Bis&>(f).BtnGrabar); });
  // The first window is accepted and the second cancelled, which stops the output between the
  // first record and the final one.
  script.AnswerDialog(kDatos,
                      [](TForm& f) { Click(dynamic_cast<TFormDatosAEAT&>(f).BtnCancelar); });
  Click(d.BtnAceptar);
  // The work file is written before the payment data are asked for, so it exists in full size
  // after the cancellation, with box 05 still at zero.
  const std::string primero = prueba::Lee(FicheroTrabajoAEAT());
  ASSERT_EQ(primero.size(), 880u);
  EXPECT_EQ(primero.substr(128, 13), "0000000000000");  // no earlier payments yet
  EXPECT_FALSE(fs::exists(carpeta));
}

TEST_F(DlgMod130Test, ImprimirRunsThePrintProgramOnTheFinalRecord) {
  Prepara();
  RegistraVentanasComunImpuestos();
  // The year's print program, stood in by a script that keeps what it was
  // given and reports one line.
  const std::string programa = dm->RutaAEAT + "/MIPF32.exe";
  // The script works with plain file names, so it also checks that the program is started inside
  // the year's folder: its copies are looked for there afterwards.
  std::ofstream(programa) << "#!/bin/sh\n"
                             "echo \"$@\" > argumentos.txt\n"
                             "cp Modelo.txt leido.txt\n"
                             "printf 'Sin errores\\r\\n' > Errores.txt\n";
  // The file must be executable to be started. The stream that wrote it has already closed at the
  // end of its statement.
  fs::permissions(programa, fs::perms::owner_all);
  TDlgMod130 d;
  d.EditTrimestre->setValue(2);
  d.CheckBoxAEAT->setChecked(true);
  script.AnswerDialog(k80Bis, [](TForm& f) { Click(dynamic_cast<TDlg80Bis&>(f).BtnGrabar); });
  script.AnswerDialog(kDatos, [](TForm& f) {
    auto& p = dynamic_cast<TFormDatosAEAT&>(f);
    p.EditCompensar->SetValue(223.30);
    Click(p.BtnImprimir);
  });
  // The line that the script leaves in Errores.txt brings up this window, even though it reports
  // no errors.
  script.AnswerDialog(QStringLiteral("Errores en la Impresión de Modelos de la A.E.A.T."),
                      [](TForm& f) { Click(dynamic_cast<TDlgErrorAEAT&>(f).BtnAceptar); });
  Click(d.BtnAceptar);
  // echo keeps the arguments as the script received them, so this fixes both their order and their
  // spelling.
  EXPECT_EQ(prueba::Lee(dm->RutaAEAT + "/argumentos.txt"), "/E:Modelo.txt /R:Errores.txt /C:N\n");
  const std::string leido = prueba::Lee(dm->RutaAEAT + "/leido.txt");
  ASSERT_EQ(leido.size(), 880u);
  // The print program must run after the payment data were accepted: its copy already holds the
  // 223.30 of box 05.
  EXPECT_EQ(leido.substr(128, 13), "0000000022330");  // the final record
  EXPECT_FALSE(fs::exists(carpeta));                  // nothing saved
}

// The quarter is a choice of 1 to 4: a fifth cannot be typed nor stepped to.
TEST_F(DlgMod130Test, TheQuarterIsAChoiceOfOneToFour) {
  Prepara();
  TDlgMod130 d;
  d.show();
  FocusWidget(d.EditTrimestre);
  // The old value is selected first, so the typed 5 would replace it and not be added beside it.
  QTest::keyClick(d.EditTrimestre, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(d.EditTrimestre, QStringLiteral("5"));
  // The test does not fix what a refused 5 leaves in the box, only that the value stays within 1
  // and 4.
  EXPECT_GE(d.EditTrimestre->value(), 1);
  EXPECT_LE(d.EditTrimestre->value(), 4);
  // Three steps are enough to go from 1 to 4, so with six the last ones press against the upper
  // end from whatever value was left.
  for (int i = 0; i < 6; ++i) QTest::keyClick(d.EditTrimestre, Qt::Key_Up);
  EXPECT_EQ(d.EditTrimestre->value(), 4);
  EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Cuarto Trimestre."));
  // The presentation date follows the quarter chosen: for the fourth it is the last day of the
  // year.
  EXPECT_EQ(d.EditFecha->Date(), prueba::Fecha(2011, 12, 31));
}

TEST_F(DlgMod130Test, ThePresentationDateIsTheOneTyped) {
  Prepara();
  TDlgMod130 d;
  d.CheckBoxAEAT->setChecked(true);
  EXPECT_EQ(prueba::CompruebaFechasTecleadas(d.EditFecha), "");
  Captura(&d, "dlg_mod130_fecha");
}

// A record that cannot be written and a copy that cannot be made each keep
// the dialog open with the reason shown: nothing is confirmed.
TEST_F(DlgMod130Test, ARefusedWriteKeepsTheDialogOpenWithTheError) {
  Prepara();
  TDlgMod130 d;
  d.EditTrimestre->setValue(2);
  d.CheckBoxAEAT->setChecked(true);
  // The earlier work file cannot be replaced: a folder with a file in it
  // stands in its place.
  const std::string trabajo = FicheroTrabajoAEAT();
  fs::create_directories(trabajo);
  // The file inside matters: an empty folder could be removed like a file, one with content
  // cannot.
  std::ofstream(trabajo + "/dentro") << "x";
  // No other window is queued, because the refusal has to come before the art. 80 bis dialog
  // opens.
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QString::fromStdString("Error: no se ha podido eliminar el fichero temporal " + trabajo),
      mrOk);
  Click(d.BtnGrabar);
  // mrNone means that the dialog has not been closed with a result, so the user can try again.
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_TRUE(script.Pending().isEmpty());
  // The obstacle is taken away so that the second half can write its record and reach the copy.
  fs::remove_all(trabajo);

  // The copy's name is a folder: the record is written, its copy refused.
  fs::create_directories(carpeta);
  script.AnswerDialog(k80Bis, [](TForm& f) { Click(dynamic_cast<TDlg80Bis&>(f).BtnGrabar); });
  script.AnswerDialog(kDatos,
                      [](TForm& f) { Click(dynamic_cast<TFormDatosAEAT&>(f).BtnImprimir); });
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& b = dynamic_cast<TFormBOE&>(f);
    // The proposed name is replaced by the folder's own path, which cannot be opened as a file.
    b.FilenameEdit->SetText(QString::fromStdString(carpeta));
    Click(b.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QString::fromStdString("No se puede abrir el fichero de destino: " + carpeta), mrOk);
  Click(d.BtnGrabar);
  EXPECT_EQ(d.ModalResult(), mrNone);
  // The two steps fail separately: the work record is complete although its copy was refused.
  EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT()).size(), 880u);
  EXPECT_TRUE(fs::is_directory(carpeta));
  // The refused copy must leave the folder as it was, with nothing inside.
  EXPECT_TRUE(fs::is_empty(carpeta));
}

// A year created and opened once offers the official output at once.
TEST_F(DlgMod130Test, ANewYearOffersTheOfficialOutputOnItsFirstOpening) {
  CompruebaOficialEnAnoNuevo<TDlgMod130>();
}

// Without the company's NIF no record is written: the dialog says what is
// missing and stays open.
TEST_F(DlgMod130Test, NoRecordForACompanyWithoutNIF) {
  Prepara();
  TDlgMod130 d;
  // The helper drives the dialog for the second quarter; the check after it adds that not even the
  // presentation folder was made.
  CompruebaGrabarSinNIF(d, 2);
  EXPECT_FALSE(fs::exists(carpeta));
}

// A row that a repair left with null bases beside its quota is named, and
// the quarter's record is not written from it.
TEST_F(DlgMod130Test, ARepairedRowWithoutItsBasesIsNamedAndNoRecordIsWritten) {
  Prepara();
  // The damaged row is added after book D is loaded and before the dialog exists. The text it
  // returns is the notice the dialog is then expected to show.
  const QString aviso = prueba::ApunteReparadoSinBases(*dm);
  TDlgMod130 d;
  // Quarter 4 is asked for, the one that takes in the whole year.
  CompruebaGrabarConApunteDanado(d, 4, aviso);
  EXPECT_FALSE(fs::exists(carpeta));
}

}  // namespace
}  // namespace quarix::app
