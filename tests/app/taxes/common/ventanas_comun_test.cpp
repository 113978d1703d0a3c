// The payment-data, file-name and error-list windows on a generated data
// root, driven as the user drives them.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_sistema.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/dlg_error_aeat.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/fixed_format_dataset.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/common/dlg_trimestral.h"
#include "app/taxes/common/registro_comun_impuestos.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/form_registry.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
using prueba::RaizPrueba;

// These captions tell the dialog script which window an answer is for, so they must match the
// windows' titles letter for letter.
const QString kDatos = QStringLiteral("Datos modelos A.E.A.T.");
const QString kBoe = QStringLiteral("Grabación fichero formato B.O.E.");
const QString kErrores = QStringLiteral("Errores en la Impresión de Modelos de la A.E.A.T.");

class DatosAEATTest : public RaizPrueba {
 protected:
  DatosAEATTest() : RaizPrueba(prueba::kRaizImpuestos) {}
  // Runs the dialog modally; `usa` acts on it while it is shown.
  TModalResult Ejecuta(TFormDatosAEAT& f, std::function<void(TFormDatosAEAT&)> usa) {
    // The answer is queued first because ShowModal does not return until the dialog closes.
    // Capturing `usa` and `f` by reference is sound for the same reason: both outlive the modal
    // loop.
    script.AnswerDialog(kDatos, [&](TForm&) { usa(f); });
    return f.ShowModal();
  }
  // Replaces the edit's text by typing, as the user does after selecting
  // it all.
  static void Escribe(QLineEdit* e, const QString& texto) {
    FocusWidget(e);
    e->selectAll();
    // With an empty text the loop below sends no key, so the selected text would stay; Delete is
    // what clears it.
    if (texto.isEmpty()) PressKey(Qt::Key_Delete);
    // Qt's key codes for letters are those of the capitals, hence toUpper for the code, while the
    // character itself is sent as given.
    for (QChar c : texto) PressKey(static_cast<Qt::Key>(c.toUpper().unicode()), Qt::NoModifier, c);
  }
};

// A result of -80 in quarter 4 with DevComp null leaves neither option chosen. The first click on
// BtnImprimir must therefore be refused with the message and leave the dialog open; after
// Button(1) is chosen the second click closes it and DevComp holds "1". DevComp is cleared before
// the form is built, so that the form starts without a choice.
TEST_F(DatosAEATTest, NegativeFourthQuarterAsksForAChoiceAndStoresIt) {
  GuardaEmpresa("DevComp", db::Variant::Null());
  TFormDatosAEAT f;
  f.ResultadoModelo = -80;
  f.TrimestreModelo = 4;
  EXPECT_EQ(f.RadioNegativa->ItemIndex(), -1);
  // Queued once only, so a second warning after the choice is made would go unanswered.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("Seleccione a Compensar o Devolver"), mrOk);
  EXPECT_EQ(Ejecuta(f,
                    [&](TFormDatosAEAT& d) {
                      Captura(&d, "form_datos_aeat");
                      Click(d.BtnImprimir);
                      EXPECT_TRUE(d.isVisible());  // still open
                      EXPECT_EQ(d.ModalResult(), mrNone);
                      Click(d.RadioNegativa->Button(1));
                      Click(d.BtnImprimir);
                    }),
            mrOk);
  EXPECT_EQ(dm->Empresas.State(), db::dsBrowse);
  EXPECT_EQ(Guardado("DevComp"), "1");

  // With a choice stored it closes at once.
  TFormDatosAEAT otra;
  otra.ResultadoModelo = -80;
  otra.TrimestreModelo = 4;
  EXPECT_EQ(Ejecuta(otra, [](TFormDatosAEAT& d) { Click(d.BtnImprimir); }), mrOk);
}

// The choice is enabled when the result less the compensation falls below zero once rounded to
// cents. With a result of 100, compensating 150.5 gives -50.50 and enables it, while compensating
// 100 gives 0 and disables it.
TEST_F(DatosAEATTest, CompensationEnablesTheChoiceBelowZeroInCents) {
  TFormDatosAEAT f;
  f.ResultadoModelo = 100;
  Ejecuta(f, [&](TFormDatosAEAT& d) {
    // The amount edits read a typed text as every amount edit does.
    Escribe(d.EditCompensar, QStringLiteral("1.234,56"));
    // Here the point groups thousands and the comma marks the decimals; in the next text, with no
    // comma, the lone point is taken as the decimal mark.
    EXPECT_EQ(d.EditCompensar->Value().value_or(0), 1234.56);
    Escribe(d.EditCompensar, QStringLiteral("150.5"));
    EXPECT_EQ(d.EditCompensar->Value().value_or(0), 150.5);  // the keypad's point
    EXPECT_TRUE(d.RadioNegativa->isEnabled());
    // Moving the focus away makes the edit rewrite its text in the fixed format, so 150.5 becomes
    // 150,50.
    FocusWidget(d.EditNegativos);
    EXPECT_EQ(d.EditCompensar->text(), QStringLiteral("150,50"));
    Escribe(d.EditCompensar, QStringLiteral("100"));
    EXPECT_FALSE(d.RadioNegativa->isEnabled());

    // 100 - 64.40 - 35.60 is -7.1e-15 as a double: zero in cents.
    volatile double a = 64.40, b = 35.60;
    // The volatile operands make the subtraction happen at run time in the order written. The
    // assertion after it makes sure the result really is a hair below zero; otherwise the check on
    // the disabled choice would prove nothing.
    d.ResultadoModelo = 100 - a - b;
    ASSERT_LT(d.ResultadoModelo, 0);
    Escribe(d.EditCompensar, QString());
    // Called directly so that the new ResultadoModelo is weighed whether or not clearing the text
    // has already raised a change.
    d.EditCompensarChange();
    EXPECT_FALSE(d.RadioNegativa->isEnabled());
    d.ResultadoModelo = 0;
    // 0 less 0,01 is -0,01, one whole cent below zero and the smallest amount that must enable the
    // choice.
    Escribe(d.EditCompensar, QStringLiteral("0,01"));
    EXPECT_TRUE(d.RadioNegativa->isEnabled());
    Escribe(d.EditNegativos, QStringLiteral("12.3"));
    d.CheckBoxSinActividad->setChecked(true);
    Click(d.BtnImprimir);
  });
  // The amounts are read after the dialog has closed, as its caller does. The -1 fallback makes an
  // empty edit fail the check instead of passing for a zero.
  EXPECT_EQ(f.EditCompensar->Value().value_or(-1), 0.01);
  EXPECT_EQ(f.EditNegativos->Value().value_or(-1), 12.3);
}

// The stored prefix ES00 is deliberately wrong, so ES77 can only come from a new calculation. By
// the IBAN rule the account is followed by 142800 (E is 14, S is 28, then 00); that number leaves
// 21 on division by 97, and 98 - 21 = 77.
TEST_F(DatosAEATTest, AChangedAccountTakesItsIbanPrefix) {
  GuardaEmpresa("IBANCobros", db::Variant("ES00"));
  TFormDatosAEAT f;
  EXPECT_EQ(Ejecuta(f,
                    [](TFormDatosAEAT& d) {
                      TypeText(d.EditCCCCobros, QStringLiteral("00491500012810123456"));
                      // Only digits are typed; the edit itself puts in the dashes of the 4-4-2-10
                      // grouping, and the account is stored with them.
                      EXPECT_EQ(d.EditCCCCobros->text(), QStringLiteral("0049-1500-01-2810123456"));
                      Click(d.RadioFPago->Button(1));
                      Click(d.BtnImprimir);
                    }),
            mrOk);
  EXPECT_EQ(Guardado("CCCCobro"), "0049-1500-01-2810123456");
  EXPECT_EQ(Guardado("IBANCobros"), "ES77");
  EXPECT_EQ(Guardado("FormaPago"), "1");
}

// Both ways out, the button and the close box, must end in mrCancel and drop the pending edit of
// the company's row. The old account is then checked in the open table as well as in what is
// stored.
TEST_F(DatosAEATTest, CancelGivesUpTheTypedAccount) {
  GuardaEmpresa("CCCPago", db::Variant("1234-5678-06-1234567890"));
  for (bool cajaCierre : {false, true}) {
    SCOPED_TRACE(cajaCierre ? "close box" : "Cancelar");
    TFormDatosAEAT f;
    EXPECT_EQ(Ejecuta(f,
                      [&](TFormDatosAEAT& d) {
                        Escribe(d.EditCCCPagos, QStringLiteral("99999999999999999999"));
                        // Leaving the edit comes before the state check: the table must already be
                        // in edit mode with the typed account pending, or there would be nothing
                        // for the cancel to undo.
                        FocusWidget(d.EditCCCCobros);
                        EXPECT_EQ(dm->Empresas.State(), db::dsEdit);
                        if (cajaCierre)
                          d.close();
                        else
                          Click(d.BtnCancelar);
                      }),
              mrCancel);
    EXPECT_EQ(dm->Empresas.State(), db::dsBrowse);
    EXPECT_EQ(dm->Empresas.FieldByName("CCCPago")->AsString(), "1234-5678-06-1234567890");
    EXPECT_EQ(Guardado("CCCPago"), "1234-5678-06-1234567890");
  }
}

// The table's cursor is left on another company on purpose. Creating the window by its class name
// must bring it back to the open one, or the account typed here would be saved in the wrong row.
TEST_F(DatosAEATTest, OpenedByItsClassItEditsTheOpenCompany) {
  // CreateForm finds a window by the name of its class, so the windows have to be registered
  // first.
  RegistraVentanasComunImpuestos();
  // The companies window has appended another company and stands on it.
  std::vector<std::pair<db::TField*, db::Variant>> obligatorios;
  // The required values are copied from the current row before Append moves to a blank one;
  // without them Post could refuse the new company. Its name and NIF are then replaced with its
  // own.
  for (db::TField* campo : dm->Empresas.Fields().List())
    if (campo->Required()) obligatorios.emplace_back(campo, campo->AsVariant());
  dm->Empresas.Append();
  for (auto& [campo, valor] : obligatorios) campo->SetAsVariant(valor);
  dm->Empresas.FieldByName("NOMBRE")->SetAsString("OTRA EMPRESA");
  dm->Empresas.FieldByName("NIF")->SetAsString("B12345674");
  dm->Empresas.Post();
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant("OTRA EMPRESA"), 0));
  std::unique_ptr<TForm> f(CreateForm(QStringLiteral("TFormDatosAEAT")));
  auto* d = dynamic_cast<TFormDatosAEAT*>(f.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dm->Empresas.FieldByName("NOMBRE")->AsString(), kEmpresaEjemplo);
  EXPECT_TRUE(d->RadioNegativa->isEnabled());
  EXPECT_TRUE(d->RadioFPago->isEnabled());
  EXPECT_EQ(Ejecuta(*d,
                    [](TFormDatosAEAT& x) {
                      TypeText(x.EditCCCPagos, QStringLiteral("12345678061234567890"));
                      Click(x.RadioNegativa->Button(0));
                      Click(x.BtnImprimir);
                    }),
            mrOk);
  EXPECT_EQ(Guardado("CCCPago"), "1234-5678-06-1234567890");
  // Worked out as for any IBAN: 12345678061234567890 followed by 142800 leaves 30 on division by
  // 97, and 98 - 30 = 68.
  EXPECT_EQ(Guardado("IBANPagos"), "ES68");
  // Back on the other company, whose account must still be empty: the edit went to the open
  // company alone.
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant("OTRA EMPRESA"), 0));
  EXPECT_EQ(dm->Empresas.FieldByName("CCCPago")->AsString(), "");
}

class PresentacionTest : public RaizPrueba {
 protected:
  PresentacionTest() : RaizPrueba(prueba::kRaizImpuestos) {}
  void SetUp() override {
    // The base comes first because it makes the folder and the data root that the next lines use.
    RaizPrueba::SetUp();
    carpeta = folder.path() + "/Presentar/AEAT";
    // Opened to append, so the settings already in the file stay. The stream is a temporary, so
    // the file is flushed and closed before a test reads it.
    std::ofstream(raiz + "/QUINTARAL.INI", std::ios::app)
        << "[AEAT]\r\nCarpetaPresentacion=" << carpeta << "\r\n";
  }
  std::string carpeta;
};

// Asking for the folder's name must not create it; it has to exist by the time the name dialog is
// shown. The dialog is then run three times: accepted as proposed, with a name from the browse
// button, and cancelled.
TEST_F(PresentacionTest, FileNameDialogFindsItsFolderMadeAndAnswersTheName) {
  const std::string propuesto = CarpetaPresentacion() + "/Modelo130_2011_2T_12345678Z.TXT";
  ASSERT_EQ(propuesto, carpeta + "/Modelo130_2011_2T_12345678Z.TXT");
  ASSERT_FALSE(fs::exists(carpeta));
  script.AnswerDialog(kBoe, [&](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    EXPECT_TRUE(fs::is_directory(carpeta));
    EXPECT_EQ(boe.FilenameEdit->Text().toStdString(), propuesto);
    Captura(&boe, "form_boe");
    Click(boe.BtnGrabar);
  });
  EXPECT_EQ(PideNombreBOE(propuesto), propuesto);

  // The browse button goes through the file dialogs of the program.
  const auto anterior = SetFileDialogHandler([&](const TFileDialogRequest& r) {
    EXPECT_EQ(r.kind, TFileDialogKind::fdSave);
    return std::optional<QString>(QString::fromStdString(carpeta + "/Otro.TXT"));
  });
  script.AnswerDialog(kBoe, [](TForm& f) {
    auto& boe = dynamic_cast<TFormBOE&>(f);
    Click(boe.FilenameEdit->BrowseButton());
    Click(boe.BtnGrabar);
  });
  EXPECT_EQ(PideNombreBOE(propuesto), carpeta + "/Otro.TXT");
  // The handler is global to the program and its lambda uses this fixture's `carpeta`, so it must
  // be taken out before the test ends.
  SetFileDialogHandler(anterior);

  script.AnswerDialog(kBoe, [](TForm& f) { Click(dynamic_cast<TFormBOE&>(f).BtnCancelar); });
  // Cancelling answers no value at all, which callers can tell from a name left empty.
  EXPECT_EQ(PideNombreBOE(propuesto), std::nullopt);
}

TEST_F(PresentacionTest, AWrittenModelIsCopiedAndConfirmed) {
  const std::string propuesto = carpeta + "/Modelo115_2012_3T_12345678Z.TXT";
  script.AnswerDialog(kBoe, [](TForm& f) { Click(dynamic_cast<TFormBOE&>(f).BtnGrabar); });
  script.AnswerMessage(
      QStringLiteral("Información:"),
      QString::fromStdString("El modelo 115 ha sido grabado en el fichero " + propuesto), mrOk);
  EXPECT_TRUE(GrabaModeloAEAT(
      [](TEscritorAEAT& w) {
        // The fields are laid end to end at their widths, 2 + 13 + 2 = 17 characters. C2 holds the
        // amount in cents padded with zeros, so 1234.5 becomes 0000000123450, and C3, which is not
        // filled in here, comes out as the line end.
        w.Registro({"C1=2", "C2=13", "C3=2"}, true);
        w.Texto("C1", "<T");
        w.Importe("C2", 1234.5);
      },
      "115", propuesto));
  EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT()), "<T0000000123450\r\n");
  EXPECT_EQ(prueba::Lee(propuesto), "<T0000000123450\r\n");
}

TEST_F(PresentacionTest, AnOverflowAsksNothingCopiesNothingConfirmsNothing) {
  // A work file from an earlier return is put in place to see it removed: left there after a
  // failure, it could be taken for the record just asked for.
  std::ofstream(dm->RutaAEAT + "/Modelo.txt") << "an earlier return\r\n";
  // The writer's reason, shown by the path that asked for the record.
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral(
          "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT."),
      mrOk);
  // Neither the name dialog nor the confirmation is scripted: showing either
  // fails the test.
  EXPECT_FALSE(GrabaModeloAEAT(
      [](TEscritorAEAT& w) {
        w.Registro({"C1=2", "C2=13"});
        // In cents this is 10000000000000, 14 digits for a field of 13; the largest amount that
        // fits is 99999999999.99.
        w.Importe("C2", 100000000000.00);
      },
      "303", carpeta + "/Modelo303_2012_3T_12345678Z.TXT"));
  EXPECT_FALSE(fs::exists(dm->RutaAEAT + "/Modelo.txt"));
  // The folder is made for the name dialog, so its absence also shows that the dialog was never
  // reached.
  EXPECT_FALSE(fs::exists(carpeta));
}

class ErroresAEATTest : public RaizPrueba {
 protected:
  ErroresAEATTest() : RaizPrueba(prueba::kRaizImpuestos) {}
};

TEST_F(ErroresAEATTest, ThePrintProgramsErrorsAreListedOneRowPerLine) {
  RegistraVentanasComunImpuestos();
  // The year's print program, stood in by a script that leaves three errors
  // under a name in its own letter case.
  const std::string programa = dm->RutaAEAT + "/MIPF32.exe";
  // The doubled backslashes leave the escapes for the shell's printf to expand. Octal 363 is the
  // single byte for ó in Latin-1, so the list must decode the file from that encoding, not from
  // UTF-8, to show "errónea".
  std::ofstream(programa) << "#!/bin/sh\n"
                             "printf 'Error 1: NIF incorrecto\\r\\nError 2: "
                             "Fecha err\\363nea\\r\\nError 3: Importe\\r\\n' > ERRORES.TXT\n";
  // Without the execute permission the script could not be started in the program's place.
  fs::permissions(programa, fs::perms::owner_all);
  script.AnswerDialog(kErrores, [](TForm& f) {
    auto& d = dynamic_cast<TDlgErrorAEAT&>(f);
    EXPECT_EQ(d.DBGrid1->RowCount(), 3);
    // Rows and columns count from 0, so this is the second line of the file, the one with the
    // accented letter.
    EXPECT_EQ(d.DBGrid1->CellText(1, 0), QStringLiteral("Error 2: Fecha errónea"));
    Captura(&d, "dlg_error_aeat");
    Click(d.BtnAceptar);
  });
  ImprimeModeloAEAT();
  // Checks that the window really was shown; the expectations inside the scripted answer would not
  // run otherwise.
  EXPECT_TRUE(script.Shown().contains(kErrores));
}

// The warning comes from the constructor, since neither dialog is ever shown here. A missing file
// leaves the data closed, while an empty one opens it read-only with no rows and no warning.
TEST_F(ErroresAEATTest, WithoutTheFileItSaysSoAndListsNothing) {
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No se ha podido localizar el fichero con los errores"),
                       mrOk);
  TDlgErrorAEAT d;
  EXPECT_FALSE(d.Datos().Active());
  EXPECT_EQ(d.DBGrid1->RowCount(), 0);

  // The temporary stream creates the file and closes it at once, with nothing in it.
  std::ofstream(dm->RutaAEAT + "/Errores.Txt");  // an empty error file
  TDlgErrorAEAT vacio;
  EXPECT_TRUE(vacio.Datos().Active());
  EXPECT_TRUE(vacio.Datos().ReadOnly());
  EXPECT_EQ(vacio.DBGrid1->RowCount(), 0);
}

}  // namespace
}  // namespace quarix::app
