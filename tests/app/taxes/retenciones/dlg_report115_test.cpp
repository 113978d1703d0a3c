// The model 115 dialog offscreen on book E: the detail page's quarters,
// the year facsimile (and the quarter it leaves selected), the official
// path saved for presentation or handed to the print program, a cancelled
// payment-data dialog, a negative quarter, and the two pages the main
// window opens it on.
#include "app/taxes/retenciones/dlg_report115.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <filesystem>
#include <fstream>

#include "app/taxes/common/dlg_error_aeat.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/common/registro_comun_impuestos.h"
#include "app/taxes/retenciones/facsimil_retenciones.h"
#include "app/taxes/retenciones/registro_retenciones.h"
#include "app/taxes/support/fechas_tecleadas.h"
#include "app/taxes/support/linea_aeat.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/form_registry.h"
#include "raiz_retenciones.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
namespace rp = quintaral::report;

// Runs the model 115 dialog with scripted answers to the windows it opens, and judges it by its
// figures, its modal result and the files it leaves on disk. The detail page shows one quarter at
// a time and prints a facsimile of all four. The return page either previews that facsimile or,
// with the official box checked, goes through the payment data to a fixed-length record, which is
// then saved as a copy or passed to the print program. Answers are queued before the click that
// needs them, because the click does not return until those windows are closed.
const QString kDatos = QStringLiteral("Datos modelos A.E.A.T.");
const QString kBoe = QStringLiteral("Grabación fichero formato B.O.E.");
const QString kNegativa = QStringLiteral(
    "Las retenciones del trimestre suman una cantidad negativa: revise los apuntes del "
    "trimestre. No se ha generado el modelo 115.");

// The three figures of one quarter as displayed text, so separators and decimals are compared too.
// The pointers own nothing: the text must outlive the struct, as literals do.
struct TCifras {
  const char* perceptores;
  const char* base;
  const char* retenciones;
};

// Adds to the shared book fixture the folders and the print program that the official path needs,
// along with helpers to read and fill in the dialog. Tests that use Prepara call it before
// building the dialog.
class DlgReport115Test : public prueba::RaizRetenciones {
 protected:
  // The year's agency folder, its print program (a script that keeps its
  // arguments and what it read, and leaves a marker) and a presentation
  // folder that does not exist yet.
  void Prepara() {
    fs::create_directories(dm->RutaAEAT);
    dm->ExisteCarpetaAEAT = true;
    carpeta = folder.path() + "/Presentación 115";
    // The setting is appended, so what the INI file already holds is kept.
    std::ofstream(raiz + "/QUINTARAL.INI", std::ios::app)
        << "[AEAT]\r\nCarpetaPresentacion=" << carpeta << "\r\n";
    const std::string programa = dm->RutaAEAT + "/MIPF32.exe";
    // The script uses relative names, so its files land in the agency folder only if the dialog
    // starts it with that folder as the current one. argumentos.txt doubles as proof that it ran
    // at all.
    std::ofstream(programa) << "#!/bin/sh\n"
                               "echo \"$@\" > argumentos.txt\n"
                               "cp Modelo.txt leido.txt\n"
                               "printf 'Sin errores\\r\\n' > Errores.txt\n";
    // A file created through a stream has no execute permission, and without it the script could
    // not be started.
    fs::permissions(programa, fs::perms::owner_all);
    RegistraVentanasComunImpuestos();
  }
  static TCifras Muestra(const TDlgReport115& d) {
    // The strings are static so that the returned pointers stay valid after the return. The next
    // call overwrites them, so a result has to be used before Muestra is called again.
    static std::string p, b, r;
    p = d.Detalle.EditPerceptores->text().toStdString();
    b = d.Detalle.EditBase->text().toStdString();
    r = d.Detalle.EditRetenciones->text().toStdString();
    return {p.c_str(), b.c_str(), r.c_str()};
  }
  static void Espera(const TDlgReport115& d, const TCifras& e, int tab) {
    const TCifras m = Muestra(d);
    // STREQ compares the characters; EXPECT_EQ on these pointers would compare addresses.
    EXPECT_STREQ(m.perceptores, e.perceptores) << "tab " << tab;
    EXPECT_STREQ(m.base, e.base) << "tab " << tab;
    EXPECT_STREQ(m.retenciones, e.retenciones) << "tab " << tab;
  }
  // The return page on quarter q, official, presented on 20/07/2012.
  static void Oficial(TDlgReport115& d, int q) {
    // The order matters: changing the quarter sets the date to the end of that quarter, and the
    // date field is hidden until the official box is checked. The date is therefore typed last.
    d.SetPagina(1);
    d.EditTrimestre->setValue(q);
    d.CheckBoxAEAT->setChecked(true);
    prueba::TecleaFecha(d.EditFecha, "20/07/2012");
  }
  std::string Marcador() const { return dm->RutaAEAT + "/argumentos.txt"; }
  std::string carpeta;
};

TEST_F(DlgReport115Test, QuartersOfTheDetailPage) {
  LibroE();
  TDlgReport115 d;
  EXPECT_EQ(d.Pagina(), 0);
  EXPECT_EQ(d.Caption(), QStringLiteral("Modelo 115. Retenciones Arrendamientos"));
  const TCifras esperado[] = {{"0", "0,00", "0,00"},
                              {"2", "2.870,00", "602,70"},
                              {"1", "850,00", "178,50"},
                              {"0", "0,00", "0,00"}};
  // Rows and recipients are counted differently: the second quarter has four rows but two
  // recipients, as one with several rows counts once. The amounts agree at 21 %: 2.870,00 gives
  // 602,70 and 850,00 gives 178,50.
  const int filas[] = {0, 4, 1, 0};
  // Ending on 0 reaches the first quarter by a real change from tab 3. A tab bar does not signal a
  // change when it is given the index it already has.
  for (int t : {1, 2, 3, 0}) {
    d.Detalle.TabControl1->setCurrentIndex(t);
    Espera(d, esperado[t], t);
    EXPECT_EQ(d.Detalle.Grid->RowCount(), filas[t]) << t;
  }
  d.Detalle.TabControl1->setCurrentIndex(1);
  d.resize(680, 480);
  EXPECT_TRUE(GrabToPng(&d, prueba::RutaCaptura(QStringLiteral("dlg_report115_declaracion.png"))));
  d.Detalle.PageControl1->setCurrentIndex(1);
  EXPECT_EQ(d.Detalle.Grid->CellText(3, 0).toStdString(), "05/06/12");
  EXPECT_EQ(d.Detalle.Grid->CellText(2, 2).toStdString(), "TRASTEROS DOS SL");
  EXPECT_EQ(d.Detalle.Grid->CellText(2, 5).toStdString(), "67,20");
  EXPECT_TRUE(GrabToPng(&d, prueba::RutaCaptura(QStringLiteral("dlg_report115_detalle.png"))));
}

TEST_F(DlgReport115Test, FacsimileOfTheYearKeepsTheSelectedQuarter) {
  LibroE();
  std::vector<rp::TPage> paginas;
  // This previewer keeps the pages instead of showing them. It holds a reference to paginas, so
  // the earlier factory is restored as soon as the click returns.
  const auto anterior = rp::SetPreviewerFactory(
      [&](rp::TReport&, std::vector<rp::TPage> p) { paginas = std::move(p); });
  TDlgReport115 d;
  d.Detalle.TabControl1->setCurrentIndex(1);
  Click(d.BtnImprimir);
  rp::SetPreviewerFactory(anterior);
  ASSERT_TRUE(d.Report115);
  EXPECT_EQ(paginas.size(), 1u);
  const TCifras bloques[] = {{"0", "0,00", "0,00"},
                             {"2", "2.870,00", "602,70"},
                             {"1", "850,00", "178,50"},
                             {"0", "0,00", "0,00"}};
  // Labels are named by block letter and quarter, so ppB2T is the base of the second quarter and
  // is compared with bloques[1].
  for (int q = 1; q <= 4; ++q) {
    const std::string n = std::to_string(q);
    EXPECT_EQ(TextoFacsimil(*d.Report115, "ppA" + n + "T"), bloques[q - 1].perceptores) << q;
    EXPECT_EQ(TextoFacsimil(*d.Report115, "ppB" + n + "T"), bloques[q - 1].base) << q;
    EXPECT_EQ(TextoFacsimil(*d.Report115, "ppC" + n + "T"), bloques[q - 1].retenciones) << q;
  }
  // The detail page still shows the second quarter.
  EXPECT_EQ(d.Detalle.TabControl1->currentIndex(), 1);
  Espera(d, bloques[1], 1);
  EXPECT_EQ(d.Detalle.Grid->RowCount(), 4);
  // Printing from the detail page leaves the dialog open; the return page closes with mrOk
  // instead.
  EXPECT_EQ(d.ModalResult(), mrNone);

  // The page as printed.
  const std::string pdf = prueba::RutaCaptura(QStringLiteral("report115.pdf")).toStdString();
  d.Report115->device = rp::TDeviceType::Printer;
  const auto texto = prueba::ImprimeListadoPdf(pdf, [&] { rp::PrintReport(*d.Report115); });
  ASSERT_EQ(texto.size(), 1u);
  for (const char* s : {"Modelo 115. Retenciones de Arrendamientos", "Ejercicio: 2012",
                        "SEGUNDO TRIMESTRE", "CUARTO TRIMESTRE", "RETENCIONES E INGRESOS A CUENTA:",
                        "Número de perceptores", "2.870,00", "602,70", "178,50", "Página 1 de 1"})
    EXPECT_NE(texto[0].find(s), std::string::npos) << s;

  // With the activity filter on an activity no row carries, every block is 0.
  dm->FiltroActividad = "(Actividad=9)";
  // The filter is switched on after the dialog was built, so these zeros show that printing reads
  // the rows again and does not reuse the figures already loaded.
  dm->FiltroActividadActivo = true;
  const auto otro = rp::SetPreviewerFactory([](rp::TReport&, std::vector<rp::TPage>) {});
  d.ImprimeNormal();
  rp::SetPreviewerFactory(otro);
  for (int q = 1; q <= 4; ++q) {
    const std::string n = std::to_string(q);
    EXPECT_EQ(TextoFacsimil(*d.Report115, "ppA" + n + "T"), "0") << q;
    EXPECT_EQ(TextoFacsimil(*d.Report115, "ppC" + n + "T"), "0,00") << q;
  }
}

TEST_F(DlgReport115Test, ImprimirWithoutTheOfficialBoxPreviewsTheFacsimileAndCloses) {
  LibroE();
  Prepara();
  TDlgReport115 d;
  d.SetPagina(1);
  d.EditTrimestre->setValue(3);
  // Saving belongs to the official path, so the button stays disabled while the box is unchecked.
  EXPECT_FALSE(d.BtnGrabar->isEnabled());
  size_t paginas = 0;
  const auto anterior =
      rp::SetPreviewerFactory([&](rp::TReport&, std::vector<rp::TPage> p) { paginas = p.size(); });
  Click(d.BtnAceptar);
  rp::SetPreviewerFactory(anterior);
  EXPECT_EQ(paginas, 1u);
  EXPECT_EQ(d.ModalResult(), mrOk);
  ASSERT_TRUE(d.Report115);
  // The quarter chosen on the return page is one block of the year's facsimile, here the third.
  EXPECT_EQ(TextoFacsimil(*d.Report115, "ppC3T"), "178,50");
  // Neither the work file nor the program's marker may appear, since the facsimile does not touch
  // the official path.
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT()));
  EXPECT_FALSE(fs::exists(Marcador()));
}

TEST_F(DlgReport115Test, GrabarSavesTheRecordForPresentation) {
  LibroE();
  Prepara();
  TDlgReport115 d;
  Oficial(d, 2);
  ASSERT_TRUE(d.BtnGrabar->isEnabled());
  script.AnswerDialog(kDatos, [&](TForm& f) {
    auto& p = dynamic_cast<TFormDatosAEAT&>(f);
    EXPECT_TRUE(p.RadioFPago->isEnabled());
    // The quarter gives an amount to pay, 602.70, so the payment choices are open while the
    // negative option and the collection account are closed.
    EXPECT_FALSE(p.RadioNegativa->isEnabled());
    EXPECT_FALSE(p.EditCCCCobros->isEnabled());
    EXPECT_DOUBLE_EQ(p.ResultadoModelo, 602.70);
    EXPECT_EQ(p.TrimestreModelo, 2);
    Click(p.BtnImprimir);
  });
  // The proposed name joins the model, year, quarter and the company's NIF, inside the folder set
  // in the INI file.
  const std::string nombre = carpeta + "/Modelo115_2012_2T_12345678Z.TXT";
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& b = dynamic_cast<TFormBOE&>(f);
    EXPECT_EQ(b.FilenameEdit->Text().toStdString(), nombre);
    Click(b.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 115 ha sido grabado en el fichero " + nombre), mrOk);
  // Checked beforehand so that finding the copy later proves that saving created the folder as
  // well.
  ASSERT_FALSE(fs::exists(carpeta));
  Click(d.BtnGrabar);
  EXPECT_EQ(d.ModalResult(), mrOk);
  const std::string copia = prueba::Lee(nombre);
  // The record is 751 characters plus a carriage return and line feed, 753 bytes in all.
  ASSERT_EQ(copia.size(), 753u);
  EXPECT_EQ(copia, prueba::Lee(FicheroTrabajoAEAT()));
  // Positions count from 1 and include both ends. The amount is in cents padded with zeros to 13
  // digits, so 602,70 becomes 0000000060270, and the month is padded to ten characters between day
  // and year.
  EXPECT_EQ(prueba::CompruebaPosiciones(
                copia, {"1-7 '11501 I'", "155-160 '000002'", "701-715 'X 0000000060270'",
                        "736-751 '20JULIO     2012'"}),
            "");
  EXPECT_EQ(copia.substr(751), "\r\n");
  EXPECT_FALSE(fs::exists(Marcador()));  // saved, not printed
}

TEST_F(DlgReport115Test, ADebitChosenInThePaymentDataIsWritten) {
  LibroE();
  Prepara();
  TDlgReport115 d;
  Oficial(d, 2);
  script.AnswerDialog(kDatos, [](TForm& f) {
    auto& p = dynamic_cast<TFormDatosAEAT&>(f);
    // Buttons count from 0, so this picks the second form of payment. In the record the X moves
    // from position 701 to 702 and the account fills 716 to 735.
    Click(p.RadioFPago->Button(1));
    Click(p.BtnImprimir);
  });
  // The print program leaves an Errores.txt, and this window has to be accepted before the dialog
  // can close.
  script.AnswerDialog(QStringLiteral("Errores en la Impresión de Modelos de la A.E.A.T."),
                      [](TForm& f) { Click(dynamic_cast<TDlgErrorAEAT&>(f).BtnAceptar); });
  Click(d.BtnAceptar);
  EXPECT_EQ(d.ModalResult(), mrOk);
  // The print program ran in the agency folder on the work file.
  EXPECT_EQ(prueba::Lee(Marcador()), "/E:Modelo.txt /R:Errores.txt /C:N\n");
  // leido.txt is the script's own copy of the work file, so it shows what the record held at the
  // moment the program ran.
  const std::string leido = prueba::Lee(dm->RutaAEAT + "/leido.txt");
  ASSERT_EQ(leido.size(), 753u);
  EXPECT_EQ(prueba::CompruebaPosiciones(leido, {"701-702 ' X'", "716-735 '12345678061234567890'"}),
            "");
  // The choice is also stored in the company's data, not just written in the record.
  EXPECT_EQ(dm->Empresas.FieldByName("FormaPago")->AsInteger(), 1);
  EXPECT_FALSE(fs::exists(carpeta));
}

TEST_F(DlgReport115Test, CancelledPaymentDataWritesNothing) {
  LibroE();
  Prepara();
  TDlgReport115 d;
  Oficial(d, 2);
  // Cancelling comes before any writing, so the work file, the presentation folder and the
  // program's marker must all be absent.
  script.AnswerDialog(kDatos,
                      [](TForm& f) { Click(dynamic_cast<TFormDatosAEAT&>(f).BtnCancelar); });
  Click(d.BtnGrabar);
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT()));
  EXPECT_FALSE(fs::exists(carpeta));
  EXPECT_FALSE(fs::exists(Marcador()));
}

TEST_F(DlgReport115Test, ANegativeQuarterGeneratesNothing) {
  // A rent and a larger credit note from the same landlord in January and
  // February.
  DatosEmpresa();
  Terceros();
  // 850.00 less 1700.00 leaves -850,00, and 21 % of that is -178,50. Both rows belong to one third
  // party, hence a single recipient.
  prueba::CargaApuntes(*dm,
                       "10/01/2012|G|S|0|40000001|AR|AL-01|850.00/18|||A/21\n"
                       "20/02/2012|G|S|0|40000001|AR|AB-01|-1700.00/18|||A/21\n");
  Prepara();
  TDlgReport115 d;
  Espera(d, {"1", "-850,00", "-178,50"}, 0);
  Oficial(d, 1);
  // The 2 lets the same message be answered twice, once for each of the buttons clicked below.
  script.AnswerMessage(QStringLiteral("Atención"), kNegativa, mrOk, 2);
  Click(d.BtnAceptar);
  // The refusal leaves the dialog open, which is what allows the second button to be tried on the
  // same instance.
  EXPECT_EQ(d.ModalResult(), mrNone);
  Click(d.BtnGrabar);
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_FALSE(fs::exists(FicheroTrabajoAEAT()));
  EXPECT_FALSE(fs::exists(Marcador()));
  EXPECT_FALSE(fs::exists(carpeta));
  // The facsimile still shows the figures, so the rows can be found.
  const auto anterior = rp::SetPreviewerFactory([](rp::TReport&, std::vector<rp::TPage>) {});
  d.SetPagina(0);
  Click(d.BtnImprimir);
  rp::SetPreviewerFactory(anterior);
  ASSERT_TRUE(d.Report115);
  EXPECT_EQ(TextoFacsimil(*d.Report115, "ppA1T"), "1");
  EXPECT_EQ(TextoFacsimil(*d.Report115, "ppB1T"), "-850,00");
  EXPECT_EQ(TextoFacsimil(*d.Report115, "ppC1T"), "-178,50");
}

TEST_F(DlgReport115Test, OpenedOnEitherPage) {
  LibroE();
  Prepara();
  // The forms have to be registered before CreateForm can build one from its name.
  RegistraVentanasRetenciones();
  // As the main window opens it from "Modelo 115 ...": page 1 at 435 x 294.
  std::unique_ptr<TForm> f(CreateForm(QStringLiteral("TDlgReport115")));
  ASSERT_TRUE(f);
  // The page is set through the interface, so the opener does not need the concrete dialog type.
  auto* paginas = dynamic_cast<IVentanaConPaginas*>(f.get());
  ASSERT_NE(paginas, nullptr);
  paginas->SetPagina(1);
  f->resize(435, 294);
  script.AnswerDialog(QStringLiteral("DlgReport115"), [](TForm& f) {
    auto& d = dynamic_cast<TDlgReport115&>(f);
    EXPECT_EQ(d.property("Pagina").toInt(), 1);
    EXPECT_EQ(d.Notebook1->currentIndex(), 1);
    EXPECT_EQ(d.size(), QSize(435, 294));
    // The layout must fit the size it is opened at; a larger minimum would not leave room for all
    // the controls.
    EXPECT_LE(d.minimumSizeHint().width(), 435);
    EXPECT_LE(d.minimumSizeHint().height(), 294);
    EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Primer Trimestre."));
    // Visibility is checked while the dialog is showing, because a child of a hidden window
    // reports itself as not visible in any case.
    EXPECT_FALSE(d.EditFecha->isVisible());
    d.EditTrimestre->setValue(3);
    EXPECT_EQ(d.LabelTrimestre->text(), QStringLiteral("Tercer Trimestre."));
    // Choosing the third quarter moves the date to the last day of September.
    EXPECT_EQ(d.EditFecha->Date(), prueba::Fecha(2012, 9, 30));
    d.CheckBoxAEAT->setChecked(true);
    EXPECT_TRUE(d.EditFecha->isVisible());
    EXPECT_TRUE(GrabToPng(&d, prueba::RutaCaptura(QStringLiteral("dlg_report115_modelo.png"))));
    Click(d.BtnCancelar);
  });
  EXPECT_EQ(f->ShowModal(), mrCancel);
  // From "Detalle 115": page 0 at the form's own size.
  std::unique_ptr<TForm> g(CreateForm(QStringLiteral("TDlgReport115")));
  dynamic_cast<IVentanaConPaginas*>(g.get())->SetPagina(0);
  script.AnswerDialog(QStringLiteral("DlgReport115"), [](TForm& f) {
    EXPECT_EQ(f.property("Pagina").toInt(), 0);
    EXPECT_EQ(f.size(), QSize(680, 480));
  });
  g->ShowModal();
  // Without the year's agency folder the official path is closed.
  dm->ExisteCarpetaAEAT = false;
  // A new dialog is built after the flag is cleared, and its official box must be disabled from
  // the start.
  TDlgReport115 sin;
  EXPECT_FALSE(sin.CheckBoxAEAT->isEnabled());
}

TEST_F(DlgReport115Test, ThePresentationDateIsTheOneTyped) {
  LibroE();
  Prepara();
  TDlgReport115 d;
  // The official path is set first because the date field is hidden without it.
  Oficial(d, 2);
  EXPECT_EQ(prueba::CompruebaFechasTecleadas(d.EditFecha), "");
  Captura(&d, "dlg_report115_fecha");
}

// A record that cannot be written and a copy that cannot be made each keep
// the dialog open with the reason shown: nothing is confirmed. The data
// dialog opens centred over the return.
TEST_F(DlgReport115Test, ARefusedWriteKeepsTheDialogOpenWithTheError) {
  LibroE();
  Prepara();
  TDlgReport115 d;
  Oficial(d, 2);
  // Shared by both halves of the test. It allows 8 pixels between the two centres, counted as
  // horizontal plus vertical distance, and then accepts the payment data.
  const auto centrada = [&](TForm& f) {
    EXPECT_TRUE(f.isWindow());
    EXPECT_LE((f.geometry().center() - d.geometry().center()).manhattanLength(), 8);
    Click(dynamic_cast<TFormDatosAEAT&>(f).BtnImprimir);
  };
  // The earlier work file cannot be replaced: a folder with a file in it
  // stands in its place.
  const std::string trabajo = FicheroTrabajoAEAT();
  // A folder that is not empty cannot be deleted as if it were a file, so removing the old work
  // file fails on any system.
  fs::create_directories(trabajo);
  std::ofstream(trabajo + "/dentro") << "x";
  script.AnswerDialog(kDatos, centrada);
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QString::fromStdString("Error: no se ha podido eliminar el fichero temporal " + trabajo),
      mrOk);
  Click(d.BtnGrabar);
  EXPECT_EQ(d.ModalResult(), mrNone);
  // No answer is left over, so both the payment data and the error message did appear.
  EXPECT_TRUE(script.Pending().isEmpty());
  // The path must be free again, or the second half would stop at the same error.
  fs::remove_all(trabajo);

  // The copy's name is a folder: the record is written, its copy refused.
  fs::create_directories(carpeta);
  script.AnswerDialog(kDatos, centrada);
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& b = dynamic_cast<TFormBOE&>(f);
    // Replaces the proposed file name with the folder itself, which cannot be opened for writing
    // as a file.
    b.FilenameEdit->SetText(QString::fromStdString(carpeta));
    Click(b.BtnGrabar);
  });
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QString::fromStdString("No se puede abrir el fichero de destino: " + carpeta), mrOk);
  Click(d.BtnGrabar);
  EXPECT_EQ(d.ModalResult(), mrNone);
  // The failure comes after the record: the work file is complete, while the folder holds no
  // partial copy and the program has not run.
  EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT()).size(), 753u);
  EXPECT_TRUE(fs::is_empty(carpeta));
  EXPECT_FALSE(fs::exists(Marcador()));
}

// A year created and opened once offers the official output at once.
TEST_F(DlgReport115Test, ANewYearOffersTheOfficialOutputOnItsFirstOpening) {
  // The shared check is given the step particular to this dialog, which is turning to the return
  // page where the official box is.
  CompruebaOficialEnAnoNuevo<TDlgReport115>([](TDlgReport115& d) { d.SetPagina(1); });
}

// Without the company's NIF no record is written: the dialog says what is
// missing and stays open.
TEST_F(DlgReport115Test, NoRecordForACompanyWithoutNIF) {
  LibroE();
  // Prepara is not used: the agency folder and its flag are enough to open the official path, and
  // no print program or presentation folder is set up.
  fs::create_directories(dm->RutaAEAT);
  dm->ExisteCarpetaAEAT = true;
  TDlgReport115 d;
  d.SetPagina(1);
  CompruebaGrabarSinNIF(d, 2);
}

}  // namespace
}  // namespace quarix::app
