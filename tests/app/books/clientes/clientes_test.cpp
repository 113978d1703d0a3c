// Clients and suppliers on the example company: codes proposed, padded and
// prefixed by the editor, the NIF completed, continuous adding, deletion
// refused with book rows, the locate dialog, the ledger's running balance
// and the listing.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <regex>

#include "app/books/clientes/codigo_cliente.h"
#include "app/books/clientes/dlg_report_clientes.h"
#include "app/books/clientes/form_clientes.h"
#include "app/books/clientes/form_edit_clientes.h"
#include "app/books/clientes/saldo_mayor.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/locate_dialog.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/tab_walk.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Runs the clients window and its dialogs with simulated keys and clicks, then checks the shared
// table dm->Clientes, the ledger and the printed PDF. A dialog's handler is queued under its
// caption, such as the one below, before the button that opens it; the handler plays the user
// inside the dialog and in turn queues the boxes its clicks will raise. Window, editor and listing
// share one table, so its current row, filter and state are common to all of them and to the test.
// The ledger test also starts this same program again as a second process.
const char kEditor[] = "Edición de clientes y proveedores";

// Fixture that stores parties and book rows directly, without going through the editor, so that
// each test begins from known data.
class Clientes : public prueba::RaizPrueba {
 protected:
  void Cliente(const std::string& codigo, const std::string& nombre, const std::string& nif,
               const std::string& observaciones = "") {
    TQuarixTable& c = dm->Clientes;
    // The window leaves its filter by kind on the shared table. Switching it off lets a supplier
    // be added while clients are shown, and it stays off when this returns.
    c.SetFilteredProperty(false);
    // TIPO isn't written below, so the kind of the new row has to be in place before Append. Code
    // 40000001 gives P; a code that doesn't begin with 400 gives C. The value remains for later
    // additions.
    dm->TipoClienteNuevo = codigo.substr(0, 3) == "400" ? "P" : "C";
    c.Append();
    c.FieldByName("CODIGO")->SetAsString(codigo);
    c.FieldByName("NOMBRE")->SetAsString(nombre);
    c.FieldByName("NIF")->SetAsString(nif);
    if (!observaciones.empty()) c.FieldByName("Observaciones")->SetAsString(observaciones);
    c.Post();
  }
  // Part of the sample year: three clients, two suppliers, BETA's four
  // invoices of 2,000.00 + 21 % - 15 %.
  void Ejemplo() {
    Cliente("43000001", "ALFA DISTRIBUCIONES SL", "B11111111",
            "{\\rtf1\\ansi {\\b Cliente preferente} de la zona norte\\par}");
    Cliente("43000002", "BETA CONSULTORES SL", "B22222222");
    Cliente("43000003", "CARMEN RUIZ", "");
    Cliente("40000001", "SUMINISTROS GAMMA SA", "A33333333");
    Apunte(Fecha(2024, 1, 10), "I", "IE", "43000001", 1000, 1210);
    // The dates are 28 March, June, September and December. Each invoice is 2000 + 420 - 300 =
    // 2120, so the balance of BETA ends at 4 * 2120 = 8480. CARMEN RUIZ gets no book rows, which
    // is what lets a test delete her.
    for (int t = 1; t <= 4; ++t) Apunte(Fecha(2024, 3 * t, 28), "I", "IE", "43000002", 2000, 2120);
  }
  TFormClientes* Ventana() {
    auto* v = new TFormClientes;
    v->resize(1000, 700);
    v->show();
    return v;
  }
  // The code in the current record, as it stands there. While the editor has the row open these
  // are the five digits typed, such as 00007; once stored it is the full 43000007.
  std::string Codigo() { return dm->Clientes.FieldByName("CODIGO")->AsString(); }
};

// The second program of the ledger test: on the year it is given, edits and
// stores the last row of BETA, which the first program's walk has written.
TEST(ClientesOtroProceso, EditaLaUltimaFilaDeBeta) {
  // The variable holds the path of the year to open. In an ordinary run of the tests it is unset
  // and this one is skipped.
  const QByteArray ruta = qgetenv("QUINTARAL_OTRO_PROCESO");
  if (ruta.isEmpty()) GTEST_SKIP() << "run by the ledger test as a second program";
  InitializeComponents();
  // Keeps the wait for a locked row short, so a row still held by the first program shows up here
  // as a failure instead of a long stall.
  GetEngineComponent()->SetTableWriteLockWaitTime(2);
  {
    TQuarixTable d;
    d.SetDatabaseName(ruta.toStdString());
    d.SetTableName("Diario");
    d.SetIndexName("CLIENTE");
    d.Open();
    // The range uses the index chosen above, so the index has to come first. With both bounds
    // equal it holds the rows of BETA alone, and Last lands on her last one.
    d.SetRange({db::Variant(std::string("43000002"))}, {db::Variant(std::string("43000002"))});
    d.Last();
    ASSERT_EQ(d.FieldByName("Cliente")->AsString(), "43000002");
    // The balance is there just because the first program has stored it: 8480 proves that its walk
    // reached the file before this process reads it.
    ASSERT_EQ(d.FieldByName("SaldoMayor")->AsFloat(), 8480);
    d.Edit();
    d.FieldByName("Concepto")->SetAsString("CAMBIADO");
    d.Post();
    d.Close();
  }
  FinalizeComponents();
}

// Padding goes to five digits and leaves alone an empty text or one with a letter. The full code
// is 430 or 400 by kind plus the padded digits, eight in all. Taking the digits back drops the
// prefix of a full code, while a short text such as 0041 comes back unchanged.
TEST(CodigoCliente, PrefixPaddingAndDigits) {
  EXPECT_EQ(RellenaCodigo("7"), "00007");
  EXPECT_EQ(RellenaCodigo("00042"), "00042");
  EXPECT_EQ(RellenaCodigo(""), "");
  EXPECT_EQ(RellenaCodigo("7a"), "7a");
  EXPECT_EQ(CodigoCompleto("C", "7"), "43000007");
  EXPECT_EQ(CodigoCompleto("P", "00001"), "40000001");
  EXPECT_EQ(DigitosCodigo("43000041"), "00041");
  EXPECT_EQ(DigitosCodigo("0041"), "0041");
}

// Follows the adding loop: BtnGrabar stores the row and at once opens another with the next
// number, so the handler has to cancel that last row to get out of the dialog.
TEST_F(Clientes, TheFirstClientAndSupplierGetNumberOneAndAddingGoesOn) {
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    EXPECT_TRUE(e.Alta());
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00001"));
    EXPECT_EQ(e.EtiquetaConcepto()->text(),
              QStringLiteral("Tipo de ingreso asociado por defecto:"));
    // Only the classes of issued invoices, the first one proposed.
    EXPECT_EQ(dm->ClasesIVa.Filter(), "TipoIVA='R'");
    EXPECT_EQ(dm->Clientes.FieldByName("ClaseIVA")->AsInteger(), 5);
    TypeText(e.Nombre(), QStringLiteral("alfa distribuciones sl"));
    EXPECT_EQ(e.Nombre()->text(), QStringLiteral("ALFA DISTRIBUCIONES SL"));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    // Stored; the form stays open on the next client.
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00002"));
    EXPECT_TRUE(e.Codigo()->hasFocus());
    // The second row has no name yet. The box is queued before the click because it appears while
    // the click is being handled; afterwards the focus must be on the field at fault.
    script.AnswerMessage(QStringLiteral("Atención:"),
                         QStringLiteral("Por favor, introduzca el nombre."), mrOk);
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    EXPECT_TRUE(e.Nombre()->hasFocus());
    // The defaults laid on the new row count as changes.
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  v->BtnAnadir();
  EXPECT_EQ(dm->Clientes.State(), db::dsBrowse);
  // One row, since the second was cancelled. The state checked above shows that no half-made row
  // is left open in the shared table.
  ASSERT_EQ(dm->Clientes.RecordCount(), 1);
  EXPECT_EQ(Codigo(), "43000001");

  v->RadioProveedores()->click();
  EXPECT_EQ(v->EtiquetaTipo()->text(), QStringLiteral("PROVEEDOR:"));
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    // Suppliers are numbered on their own: the proposal is 00001 although client 43000001 exists,
    // and the prefix 400 keeps the two codes apart.
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00001"));
    EXPECT_EQ(e.EtiquetaConcepto()->text(), QStringLiteral("Tipo de gasto asociado por defecto:"));
    EXPECT_EQ(dm->ClasesIVa.Filter(), "TipoIVA='S'");
    EXPECT_EQ(e.ConceptosOfrecidos().Filter(), "Tipo='G'");
    TypeText(e.Nombre(), QStringLiteral("SUMINISTROS GAMMA SA"));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    // Ends the dialog through its modal result instead of the button. The same question about
    // unsaved changes is due, so its answer is queued here too.
    e.SetModalResult(mrCancel);
  });
  v->BtnAnadir();
  // The client stored earlier is still in the file; the count is 1 because the window now filters
  // the table to suppliers.
  ASSERT_EQ(dm->Clientes.RecordCount(), 1);
  EXPECT_EQ(Codigo(), "40000001");
  EXPECT_EQ(dm->Clientes.FieldByName("TIPO")->AsString(), "P");
}

// Keys through QTest one by one, accented letters with their own key code
// (QTest's text shortcut takes ASCII only).
void Teclea(QWidget* w, const QString& texto) {
  // Qt numbers the keys of these letters by the code of their capital: í is sent as key 0xCD, the
  // code of Í, together with the text í, which is what the field receives.
  for (QChar c : texto)
    QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                        Qt::NoModifier);
}

TEST_F(Clientes, AccentedNamesBecomePlainCapitalsAndARefusedKeyLosesNoOther) {
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    FocusWidget(e.Nombre());
    EXPECT_FALSE(e.AvisoCaracteres()->isVisible());
    Teclea(e.Nombre(), QStringLiteral("Librería Arco, S.L."));
    EXPECT_EQ(e.Nombre()->text(), QStringLiteral("LIBRERIA ARCO, S.L."));
    EXPECT_FALSE(e.AvisoCaracteres()->isVisible());
    // What cannot be mapped is refused with a hint beside the field; the
    // keys after it still reach the field.
    Teclea(e.Nombre(), QStringLiteral(" *Müller"));
    EXPECT_EQ(e.Nombre()->text(), QStringLiteral("LIBRERIA ARCO, S.L. MULLER"));
    // The hint is still up after the six good letters that followed the refused key, so the user
    // has time to read it.
    EXPECT_TRUE(e.AvisoCaracteres()->isVisible());
    EXPECT_EQ(e.AvisoCaracteres()->text(),
              QStringLiteral("CARACTERES VÁLIDOS: A-Z Ñ Ç / 0-9 , - . : ; _ &"));
    EXPECT_TRUE(e.Nombre()->hasFocus());
    if (qEnvironmentVariableIsSet("QUINTARAL_KEEP_PICTURES"))
      GrabToPng(&f, qEnvironmentVariable("QUINTARAL_KEEP_PICTURES") + "/clientes_aviso.png");
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  v->BtnAnadir();
  // One row again: the name as shown in the field is what was stored, and the row opened after it
  // was cancelled.
  ASSERT_EQ(dm->Clientes.RecordCount(), 1);
  EXPECT_EQ(dm->Clientes.FieldByName("NOMBRE")->AsString(), "LIBRERIA ARCO, S.L. MULLER");
  // No box was shown for the refused key.
  EXPECT_FALSE(script.Shown().join("\n").contains(QStringLiteral("CARACTERES")));
}

TEST_F(Clientes, TheEditorProposesTheNextNumberPadsWhatIsTypedAndCompletesTheNIF) {
  // Stores numbers 1, 21 and 41. The proposal is the highest plus one, 42; the gaps between them
  // aren't filled.
  for (int n = 1; n <= 41; n += 20)
    Cliente(CodigoCompleto("C", std::to_string(n)), "CLIENTE " + std::to_string(n),
            "B0000000" + std::to_string(n));
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00042"));
    e.Codigo()->clear();
    TypeText(e.Codigo(), QStringLiteral("7x"));
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("7"));
    // Leaving the field is what pads the number: 7 becomes 00007 in the field and in the record.
    // The prefix is still absent there and appears in the stored code.
    FocusWidget(e.Nombre());
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00007"));
    EXPECT_EQ(Codigo(), "00007");
    TypeText(e.Nombre(), QStringLiteral("CARMEN RUIZ"));
    TypeText(e.NIF(), QStringLiteral("87654321"));
    // The letter follows from the number modulo 23: 87654321 leaves 10, which stands for X in the
    // official table. The question comes when the focus leaves the NIF, so its answer is queued
    // before the move.
    script.AnswerMessage(QStringLiteral("Confirmación"),
                         QStringLiteral("¿Desea completar el N.I.F. 87654321 como 87654321X?"),
                         mrOk);
    FocusWidget(e.Nombre());
    EXPECT_EQ(e.NIF()->text(), QStringLiteral("87654321X"));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    // Storing number 7 doesn't change the highest one, so the next proposal is again 42 and not 8.
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00042"));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  v->BtnAnadir();
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000007")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("NIF")->AsString(), "87654321X");
  EXPECT_EQ(dm->Clientes.FieldByName("NOMBRE")->AsString(), "CARMEN RUIZ");

  // Modifying shows the five digits and keeps the code; the type is fixed.
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    EXPECT_FALSE(e.Alta());
    EXPECT_FALSE(e.Codigo()->isEnabled());
    EXPECT_FALSE(e.Tipo()->isEnabled());
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00007"));
    e.NIF()->clear();
    TypeText(e.NIF(), QStringLiteral("x1234567l"));
    // The letter l is right for X1234567, since 01234567 modulo 23 leaves 19, which stands for L.
    // No question is due, and the lower case typed ends up as capitals.
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
  });
  // Opens the editor on the current row, which the Locate above has placed on 43000007.
  v->BtnModificar();
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000007")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("NIF")->AsString(), "X1234567L");
}

// A refused key of the NIF beeps and is named under the field; no box
// takes the keys typed after it.
TEST_F(Clientes, ARefusedKeyOfTheNIFBeepsAndShowsItsHintWithoutABox) {
  int pitidos = 0;
  // The first call is made for the set of services it returns; beep alone is replaced in it and
  // the set is installed again, so the other services remain as they were.
  TSystemServices servicios = SetSystemServices({});
  servicios.beep = [&pitidos] { ++pitidos; };
  SetSystemServices(servicios);
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    TypeText(e.Nombre(), QStringLiteral("CARMEN RUIZ"));
    EXPECT_FALSE(e.AvisoNIF()->isVisible());
    // Ten keys, of which the hyphen is refused with one beep and the c becomes a capital. 51234567
    // modulo 23 leaves 20, the letter C, so storing it raises no question.
    TypeText(e.NIF(), QStringLiteral("51234567-c"));
    EXPECT_EQ(e.NIF()->text(), QStringLiteral("51234567C"));
    EXPECT_EQ(pitidos, 1);
    EXPECT_TRUE(e.AvisoNIF()->isVisible());
    EXPECT_EQ(e.AvisoNIF()->text(), QStringLiteral("CARÁCTER INVÁLIDO: sólo A-Z y 0-9"));
    EXPECT_FALSE(e.AvisoCaracteres()->isVisible());
    EXPECT_TRUE(e.NIF()->hasFocus());
    if (qEnvironmentVariableIsSet("QUINTARAL_KEEP_PICTURES"))
      GrabToPng(&f, qEnvironmentVariable("QUINTARAL_KEEP_PICTURES") + "/clientes_aviso_nif.png");
    QTest::mouseClick(FindWidget(&f, QStringLiteral("BtnGrabar")), Qt::LeftButton);
    // The editor has moved on to the next number, which shows that the row with the cleaned NIF
    // was stored without any box in between.
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00002"));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    QTest::mouseClick(FindWidget(&f, QStringLiteral("BtnCancelar")), Qt::LeftButton);
  });
  v->BtnAnadir();
  // Shown holds the boxes of the whole run. The hint's text must be missing from it, as the hint
  // belongs in the label.
  EXPECT_FALSE(script.Shown().join("\n").contains(QStringLiteral("CARÁCTER")))
      << script.Shown().join("; ").toStdString();
  ASSERT_EQ(dm->Clientes.RecordCount(), 1);
  EXPECT_EQ(dm->Clientes.FieldByName("NIF")->AsString(), "51234567C");
}

// A NIF whose check character is wrong is said, with the right one, and
// stored only when the user keeps it; "No" leaves the editor on the row.
TEST_F(Clientes, AWrongNIFIsStoredOnlyWhenTheUserKeepsIt) {
  // The check digit comes from 5012345. The digits in odd places are doubled and their figures
  // added, 1 + 2 + 6 + 1 = 10; those in even places add 0 + 2 + 4 = 6. The total is 16, and 4
  // brings it to the next ten.
  const QString pregunta = QStringLiteral(
      "El N.I.F. A50123455 no es correcto: el dígito de control debería ser 4 (A50123454).\n"
      "¿Desea grabarlo de todas formas?");
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    QWidget* grabar = FindWidget(&f, QStringLiteral("BtnGrabar"));
    TypeText(e.Nombre(), QStringLiteral("COMERCIAL DOS SA"));
    TypeText(e.NIF(), QStringLiteral("A50123455"));
    script.AnswerMessage(QStringLiteral("Atención:"), pregunta, mrNo);
    QTest::mouseClick(grabar, Qt::LeftButton);
    // After No the row is still being added under its own number, with nothing stored and the
    // focus back on the NIF. The second click below meets the same question, as the text hasn't
    // changed.
    EXPECT_EQ(dm->Clientes.State(), db::dsInsert);
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00001"));
    EXPECT_TRUE(e.NIF()->hasFocus());
    script.AnswerMessage(QStringLiteral("Atención:"), pregunta, mrYes);
    QTest::mouseClick(grabar, Qt::LeftButton);
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00002"));
    // A foreign number is not judged by the Spanish rule: no question.
    TypeText(e.Nombre(), QStringLiteral("KUNDE DREI GMBH"));
    TypeText(e.NIF(), QStringLiteral("DE123456789"));
    QTest::mouseClick(grabar, Qt::LeftButton);
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00003"));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    QTest::mouseClick(FindWidget(&f, QStringLiteral("BtnCancelar")), Qt::LeftButton);
  });
  v->BtnAnadir();
  ASSERT_EQ(dm->Clientes.RecordCount(), 2);
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000001")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("NIF")->AsString(), "A50123455");
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000002")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("NIF")->AsString(), "DE123456789");
}

TEST_F(Clientes, ADuplicateCodeKeepsTheEditorOpenWithItsFiveDigits) {
  Cliente("43000007", "OTRO", "B77777777");
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    e.Codigo()->clear();
    // The digits 7 make the full code 43000007, which OTRO already has.
    TypeText(e.Codigo(), QStringLiteral("7"));
    TypeText(e.Nombre(), QStringLiteral("REPETIDO"));
    script.AnswerMessage(QStringLiteral("Atención:"), QString(), mrOk);
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(dm->Clientes.State(), db::dsInsert);
    // The prefix put on for the attempt is gone again after the failure. Were it left in place,
    // the next try would start from eight digits instead of five.
    EXPECT_EQ(Codigo(), "00007");
    e.Codigo()->clear();
    TypeText(e.Codigo(), QStringLiteral("8"));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    TypeText(e.Nombre(), QStringLiteral("X"));
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  v->BtnAnadir();
  // The text of the box was left open when its answer was queued and is looked for here. Exactly
  // one such message means that the second attempt, with 8, went through.
  EXPECT_TRUE(script.Shown().filter("Contenido duplicado").size() == 1)
      << script.Shown().join("\n").toStdString();
  EXPECT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000008")), 0));
  EXPECT_EQ(dm->Clientes.RecordCount(), 2);
}

TEST_F(Clientes, AClientWithRowsIsNotDeletedAndBuscarFindsBeta) {
  Ejemplo();
  // A second name that begins with BETA, so that the search has somewhere to go when the next
  // match is asked for.
  Cliente("43000004", "BETANIA SA", "A44444444");
  TFormClientes* v = Ventana();
  TQuarixTable& c = dm->Clientes;
  ASSERT_TRUE(c.Locate("CODIGO", db::Variant(std::string("43000001")), 0));
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No puede eliminar Clientes ni Proveedores que tengan "
                                      "movimientos. Antes debe eliminar los correspondientes "
                                      "movimientos del diario"),
                       mrOk);
  v->Navegador()->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_TRUE(c.Locate("CODIGO", db::Variant(std::string("43000001")), 0));

  script.AnswerDialog(QStringLiteral("Búsqueda de clientes"), [&](TForm& f) {
    // Typed in small letters although the names are stored in capitals. Each button moves the
    // shared table itself, which is why the matches are read from c while the dialog is still
    // open.
    TypeText(FindWidget(&f, QStringLiteral("EditValor")), QStringLiteral("beta"));
    Click(FindWidget(&f, QStringLiteral("BtnBuscar")));
    EXPECT_EQ(c.FieldByName("NOMBRE")->AsString(), "BETA CONSULTORES SL");
    Click(FindWidget(&f, QStringLiteral("BtnSiguiente")));
    EXPECT_EQ(c.FieldByName("NOMBRE")->AsString(), "BETANIA SA");
    Click(FindWidget(&f, QStringLiteral("BtnCerrar")));
  });
  Click(FindWidget(v, QStringLiteral("BtnBuscar")));

  // Without rows: asked, and deleted on OK.
  ASSERT_TRUE(c.Locate("CODIGO", db::Variant(std::string("43000003")), 0));
  script.AnswerMessage(QStringLiteral("Confirmación"),
                       QStringLiteral("¿Confirma la eliminación de este registro?"), mrOk);
  v->Navegador()->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_FALSE(c.Locate("CODIGO", db::Variant(std::string("43000003")), 0));
  // The four clients less the one deleted. GAMMA isn't counted, since the window filters the table
  // to clients.
  EXPECT_EQ(c.RecordCount(), 3);
}

// A refused key's hint shows without moving a field, so the user's next
// click lands where it was aimed; and Tab goes through the fields in the
// order they stand.
TEST_F(Clientes, TheEditorKeepsItsFieldsStillAndTabFollowsTheScreen) {
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    // At its preferred size the form has no room to spare, so a hint that claimed space of its own
    // would push the fields aside.
    f.resize(f.sizeHint());
    ProcessEventsFor(20);
    // Lists name, position and size of each visible line edit, measured from the form's corner, so
    // that a single comparison shows whether any of them has moved or been resized.
    auto sitios = [&] {
      QStringList r;
      for (QLineEdit* l : f.findChildren<QLineEdit*>())
        if (l->isVisible())
          r << QStringLiteral("%1@%2,%3 %4x%5")
                   .arg(l->objectName())
                   .arg(l->mapTo(&f, QPoint(0, 0)).x())
                   .arg(l->mapTo(&f, QPoint(0, 0)).y())
                   .arg(l->width())
                   .arg(l->height());
      return r;
    };
    // Where a user sees a field: a click there goes to whatever stands
    // there now, as the mouse does.
    auto centro = [&](const char* nombre) {
      QWidget* w = FindWidget(&f, QString::fromLatin1(nombre));
      return w->mapTo(&f, w->rect().center());
    };
    auto pulsaEn = [&](QPoint p) {
      // The widget is looked up by point at the moment of the click, not by name. A field that had
      // moved would leave something else under the mouse, and the text typed next would miss it.
      QWidget* destino = f.childAt(p);
      ASSERT_TRUE(destino);
      QTest::mouseClick(destino, Qt::LeftButton, Qt::NoModifier, destino->mapFrom(&f, p));
      ProcessEventsFor(20);
    };
    const QStringList antes = sitios();
    const struct {
      const char* campo;
      const char* aviso;
      QChar tecla;
      const char* siguiente;  // the field below, clicked next
      const char* texto;
    } casos[] = {{"EditNombre", "LabelCaracteres", u'*', "EditLocalidad", "MADRID"},
                 {"EditNIF", "LabelCaracteresNIF", u'-', "EditTelEmpresa", "915551234"}};
    for (const auto& c : casos) {
      SCOPED_TRACE(c.campo);
      QWidget* campo = FindWidget(&f, QString::fromLatin1(c.campo));
      QWidget* aviso = FindWidget(&f, QString::fromLatin1(c.aviso));
      ASSERT_TRUE(campo && aviso);
      ASSERT_FALSE(aviso->isVisible());
      // The aim is taken before the refused key is typed. Taken afterwards it would follow a field
      // that had moved, and the check would prove nothing.
      const QPoint siguiente = centro(c.siguiente);
      pulsaEn(centro(c.campo));
      ASSERT_TRUE(campo->hasFocus());
      // Keys go to the widget that has the focus, as from a real keyboard, so they show where the
      // click landed.
      QTest::keyClick(QApplication::focusWidget(), c.tecla.toLatin1());
      ProcessEventsFor(20);
      EXPECT_TRUE(aviso->isVisible());
      EXPECT_EQ(sitios().join(' ').toStdString(), antes.join(' ').toStdString());
      pulsaEn(siguiente);
      QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.texto));
      EXPECT_EQ(FindWidgetAs<QLineEdit>(&f, QString::fromLatin1(c.siguiente))->text(),
                QString::fromLatin1(c.texto));
    }
    const TTabWalk walk = WalkTab(&f);
    EXPECT_EQ(walk.Mismatch().toStdString(), "");
    // A walk that hardly left the first field could match the order as well, so a minimum of ten
    // stops is asked for.
    EXPECT_GE(walk.visited.size(), 10);
    EXPECT_TRUE(GrabTabOrder(
        &f, walk,
        QCoreApplication::applicationDirPath() + QStringLiteral("/form_edit_clientes_tab.png")));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  v->BtnAnadir();
}

// Clients have reached 5 and suppliers 9, so the two proposals, 00006 and 00010, can't be
// confused.
TEST_F(Clientes, SwitchingTheTypeWhileAddingProposesTheOtherNumbering) {
  Cliente("43000005", "ALFA DISTRIBUCIONES SL", "B11111111");
  Cliente("40000009", "SUMINISTROS GAMMA SA", "A33333333");
  TFormClientes* v = Ventana();
  script.AnswerDialog(kEditor, [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditClientes&>(f);
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00006"));
    e.Tipo()->Button(1)->click();
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00010"));
    EXPECT_EQ(e.EtiquetaConcepto()->text(), QStringLiteral("Tipo de gasto asociado por defecto:"));
    EXPECT_EQ(dm->ClasesIVa.Filter(), "TipoIVA='S'");
    // The class of issued invoices proposed for a client doesn't belong to the classes now
    // offered, so the change of type clears it.
    EXPECT_EQ(dm->Clientes.FieldByName("ClaseIVA")->AsInteger(), 0);
    TypeText(e.Nombre(), QStringLiteral("TALLERES DELTA SL"));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    // The next one keeps the type chosen.
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("00011"));
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  v->BtnAnadir();
  // The filter is taken off so that the supplier is found whichever kind the window is showing.
  dm->Clientes.SetFilteredProperty(false);
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("40000010")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("TIPO")->AsString(), "P");
  // The kind chosen in the editor outlives it and is the one used for the next row added.
  EXPECT_EQ(dm->TipoClienteNuevo, "P");
}

TEST_F(Clientes, FiltrarUsesTheClientFilterAndImprimirOverNothingSaysSo) {
  Ejemplo();
  TFormClientes* v = Ventana();
  script.AnswerDialog(QStringLiteral("Filtrado de clientes"), [&](TForm& f) {
    TypeText(FindWidget(&f, QStringLiteral("EditValor")), QStringLiteral("CONSULT"));
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
  });
  Click(FindWidget(v, QStringLiteral("BtnFiltrar")));
  EXPECT_EQ(dm->Clientes.RecordCount(), 1);
  EXPECT_EQ(dm->Clientes.FieldByName("NOMBRE")->AsString(), "BETA CONSULTORES SL");

  // Going to the other kind and back drops the name filter: all three clients are listed again,
  // not just BETA.
  v->RadioProveedores()->click();
  v->RadioClientes()->click();
  EXPECT_EQ(dm->Clientes.RecordCount(), 3);
  // No row has this kind, so the table is empty for the listing. The notice must come in place of
  // the dialog, and no file may be written.
  dm->Clientes.SetFilter("Tipo='X'");
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No existe ningún registro en el fichero para confeccionar el listado."),
      mrOk);
  Click(FindWidget(v, QStringLiteral("BtnImprimir")));
  EXPECT_FALSE(QFile::exists(Pdf()));
}

// The filter finds what was typed, as the editor stored it: a wildcard
// sign is that sign, a character no name holds is left out, and the list
// keeps to its kind of party, also once the filter is removed.
TEST_F(Clientes, TheFilterTakesTheTypedTextLiterallyWithinTheKindShown) {
  Ejemplo();
  Cliente("43000004", "ONEILL SERVICIOS", "B44444444");
  Cliente("43000005", "TALLER_UNO SL", "B55555555");
  Cliente("40000002", "EXPORT O NEILL SA", "A66666666");
  TFormClientes* v = Ventana();
  auto nombres = [&] {
    QStringList r;
    // The walk moves the table that the window shows, so it runs as one data action. The names are
    // sorted afterwards, which keeps the comparison independent of the order chosen in the list.
    RunDataAction([&] {
      for (dm->Clientes.First(); !dm->Clientes.Eof(); dm->Clientes.Next())
        r << QString::fromStdString(dm->Clientes.FieldByName("NOMBRE")->AsString());
    });
    r.sort();
    return r.join(QStringLiteral(", "));
  };
  // Opens the dialog, types the value and presses the given button; with BtnQuitar an empty value
  // is passed and the filter is removed. What returns is the list as the window then has it.
  auto filtra = [&](const QString& valor, const char* boton = "BtnAceptar") {
    script.AnswerDialog(QStringLiteral("Filtrado de clientes"), [&](TForm& f) {
      TypeText(FindWidget(&f, QStringLiteral("EditValor")), valor);
      Click(FindWidget(&f, QString::fromLatin1(boton)));
    });
    Click(FindWidget(v, QStringLiteral("BtnFiltrar")));
    return nombres();
  };
  const struct {
    const char* tecleado;
    const char* nombres;
  } casos[] = {
      {"%", ""},
      {"_", "TALLER_UNO SL"},
      {"A_", ""},
      {"R_U", "TALLER_UNO SL"},
      {"O'NEILL", "ONEILL SERVICIOS"},
      {"o'neill", "ONEILL SERVICIOS"},
      {"ruiz", "CARMEN RUIZ"},
  };
  // As wildcards, the percent sign would bring every name and A_ all those with something after an
  // A; taken literally they find nothing. The apostrophe is left out, so O'NEILL finds ONEILL, and
  // small letters are raised to capitals as in the editor.
  for (const auto& c : casos)
    EXPECT_EQ(filtra(QString::fromUtf8(c.tecleado)), QString::fromUtf8(c.nombres)) << c.tecleado;
  const QString clientes = QStringLiteral(
      "ALFA DISTRIBUCIONES SL, BETA CONSULTORES SL, CARMEN RUIZ, ONEILL SERVICIOS, TALLER_UNO SL");
  EXPECT_EQ(filtra(QString(), "BtnQuitar"), clientes);
  // Under "Proveedores" the same filter keeps to suppliers.
  v->RadioProveedores()->click();
  // ONEILL SERVICIOS contains the same text but is a client, so it has to stay out of this list.
  EXPECT_EQ(filtra(QStringLiteral("NEILL")), QStringLiteral("EXPORT O NEILL SA"));
  EXPECT_EQ(filtra(QString(), "BtnQuitar"),
            QStringLiteral("EXPORT O NEILL SA, SUMINISTROS GAMMA SA"));
}

TEST_F(Clientes, TheListIsOrderedByTheIndexOfAClickedTitle) {
  Ejemplo();
  TFormClientes* v = Ventana();
  EXPECT_TRUE(v->OrdenaPor(QStringLiteral("NOMBRE")));
  EXPECT_EQ(dm->Clientes.IndexName(), "NOMBRE");
  EXPECT_EQ(v->RejillaClientes()->CellText(0, 1), QStringLiteral("ALFA DISTRIBUCIONES SL"));
  EXPECT_EQ(v->RejillaClientes()->CellText(2, 1), QStringLiteral("CARMEN RUIZ"));
  // A column without an index is answered with false and the order in force is kept, so the name
  // index must still be set on the next line.
  EXPECT_FALSE(v->OrdenaPor(QStringLiteral("COMERCIAL")));
  EXPECT_EQ(dm->Clientes.IndexName(), "NOMBRE");
  EXPECT_TRUE(v->OrdenaPor(QStringLiteral("CODIGO")));
  EXPECT_EQ(dm->Clientes.IndexName(), "");
  // Closing leaves the shared table on the type last chosen.
  v->RadioProveedores()->click();
  v->Close();
  // Closing only schedules the deletion of the window. Sending the deferred deletes carries it out
  // at once, so the filter below is read after the window has gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dm->Clientes.Filter(), "Tipo='P'");
}

TEST_F(Clientes, TheTitleOfTheOrderingColumnIsBoldRedOnYellow) {
  Ejemplo();
  TFormClientes* v = Ventana();
  TDBGrid* g = v->RejillaClientes();
  // The limits leave a margin around the pure colours. Pure yellow, 255, 255, 0, passes; white has
  // as much red and green but fails on its blue, and so it isn't taken for yellow.
  auto amarillo = [](QColor c) { return c.red() > 215 && c.green() > 215 && c.blue() < 60; };
  auto rojo = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
  auto cuenta = [](const QImage& img, const QRect& r, auto&& cumple) {
    int n = 0;
    // Both ends are included, because bottom and right of a QRect are the last row and column
    // inside it.
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (cumple(img.pixelColor(x, y))) ++n;
    return n;
  };
  // Section positions are relative to the header, so the header's own corner is added to get a
  // place in the picture of the grid. The intersection cuts off what is scrolled or reaches
  // outside, where there are no pixels to read.
  auto titulo = [&](int columna) {
    QHeaderView* h = g->horizontalHeader();
    return QRect(h->geometry().left() + h->sectionViewportPosition(columna), h->geometry().top(),
                 h->sectionSize(columna), h->height())
        .intersected(g->rect());
  };
  // The title of the one marked column, and no other, is yellow with red text.
  auto compruebaMarcada = [&](int marcada, const char* nombre) {
    SCOPED_TRACE(nombre);
    // Lets the pending repaint of the titles happen before the picture is taken; otherwise it
    // could still show the previous mark.
    QCoreApplication::processEvents();
    const QString png = temp.filePath(QString::fromLatin1(nombre) + ".png");
    ASSERT_TRUE(GrabToPng(g, png));
    const QImage img = QImage(png).convertToFormat(QImage::Format_RGB32);
    for (int c = 0; c < 4; ++c) {
      const QRect r = titulo(c);
      if (c == marcada) {
        // The background has to fill more than half of the title, whereas for the letters a few
        // red pixels are enough. The other columns may not have a single pixel of either colour.
        EXPECT_GT(cuenta(img, r, amarillo), r.width() * r.height() / 2) << c;
        EXPECT_GT(cuenta(img, r, rojo), 10) << c;
      } else {
        EXPECT_EQ(cuenta(img, r, amarillo), 0) << c;
        EXPECT_EQ(cuenta(img, r, rojo), 0) << c;
      }
    }
  };
  // Opened on the primary index: the code.
  compruebaMarcada(0, "orden_codigo");
  ASSERT_TRUE(v->OrdenaPor(QStringLiteral("NOMBRE")));
  compruebaMarcada(1, "orden_nombre");
  // No index on the trade name: the order and its mark stay.
  EXPECT_FALSE(v->OrdenaPor(QStringLiteral("COMERCIAL")));
  compruebaMarcada(1, "orden_nombre_sigue");
  ASSERT_TRUE(v->OrdenaPor(QStringLiteral("CODIGO")));
  compruebaMarcada(0, "orden_codigo_otra_vez");
  if (!qEnvironmentVariableIsEmpty("QUINTARAL_KEEP_PICTURES"))
    GrabToPng(v, qEnvironmentVariable("QUINTARAL_KEEP_PICTURES") + "/clientes_orden.png");
}

TEST_F(Clientes, TheLedgerStoresTheRunningBalanceAndASecondWalkWritesNothing) {
  Ejemplo();
  TFormClientes* v = Ventana();
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000002")), 0));
  // Page 2 is the ledger. BETA is made the current client first, so the page opens on her rows.
  v->Paginas()->setCurrentIndex(2);
  const TDBGrid* g = v->RejillaMayor();
  EXPECT_EQ(prueba::TitulosDeCampo(v), QStringList());
  ASSERT_EQ(g->RowCount(), 4);
  const QStringList esperados = {"2.120,00", "4.240,00", "6.360,00", "8.480,00"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g->CellText(i, 6), esperados[i]) << i;
  // The walk edits rows to store their balance. Ending in browse state means that none is left
  // open, which the second program needs in order to edit the last one.
  EXPECT_EQ(v->Mayor.State(), db::dsBrowse);
  // Stored, as another component reads them.
  TQuarixTable d;
  d.SetDatabaseName(dm->RutaEmpresa);
  d.SetTableName("Diario");
  d.SetIndexName("CLIENTE");
  d.Open();
  std::vector<double> saldos;
  // This table has no range, so the rows of the other clients pass by and are left out by hand.
  // The index still brings those of BETA together. Her balances are whole numbers, which a double
  // holds exactly, so they can be compared for equality.
  for (d.First(); !d.Eof(); d.Next())
    if (d.FieldByName("Cliente")->AsString() == "43000002")
      saldos.push_back(d.FieldByName("SaldoMayor")->AsFloat());
  EXPECT_EQ(saldos, (std::vector<double>{2120, 4240, 6360, 8480}));
  d.Close();
  // The last row is free: another program edits and stores it at once.
  qputenv("QUINTARAL_OTRO_PROCESO", QByteArray::fromStdString(dm->RutaEmpresa));
  // Runs this same executable with one test selected; the child inherits the variable set above
  // and finds the year through it. The call returns when the child has ended, so its change is
  // stored by then.
  const std::string salida =
      prueba::Ejecuta(QCoreApplication::applicationFilePath().toStdString() +
                      " --gtest_filter=ClientesOtroProceso.EditaLaUltimaFilaDeBeta");
  qunsetenv("QUINTARAL_OTRO_PROCESO");
  EXPECT_NE(salida.find("[  PASSED  ] 1 test"), std::string::npos) << salida;
  // A skipped test would have edited nothing, so the output is also checked for that word.
  EXPECT_EQ(salida.find("SKIPPED"), std::string::npos) << salida;
  // The change was made by another process, so the rows are read again before looking for it.
  v->Mayor.Refresh();
  v->Mayor.Last();
  EXPECT_EQ(v->Mayor.FieldByName("Concepto")->AsString(), "CAMBIADO");
  // The other program changed the text of a row, not an amount. The four stored balances are still
  // right, and the walk compares them without writing.
  EXPECT_EQ(v->CalculaSaldos().escritas, 0);
  EXPECT_EQ(v->CalculaSaldos().filas, 4);

  // Moving to ALFA walks its one row.
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000001")), 0));
  // Moving the shared client table is enough for the ledger to follow: one row, with a balance of
  // 1.210,00 on a base of 1.000,00.
  ASSERT_EQ(g->RowCount(), 1);
  EXPECT_EQ(g->CellText(0, 6), QStringLiteral("1.210,00"));
  const auto* bases = FindWidgetAs<QLabel>(v, QStringLiteral("LabelSumaBases"));
  EXPECT_EQ(bases->text(), QStringLiteral("1.000,00"));
}

// "Cód. Ingreso" is the number of the periodic-income batch that generated
// the row; a row entered by hand has none to show.
TEST_F(Clientes, TheLedgerShowsTheBatchNumberOfAGeneratedRowOnly) {
  Ejemplo();
  TValoresApunte generado = prueba::Ingreso(Fecha(2024, 5, 2), "43000002", "L-7", 100, 10);
  // The number is set by hand on the entry to make it look generated. The four invoices of the
  // example are left without one.
  generado.CodigoIngreso = 7;
  ASSERT_EQ(prueba::AnadeApuntes(*dm, {generado}), 1);
  TFormClientes* v = Ventana();
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000002")), 0));
  QTabBar* pestanas = v->Paginas()->tabBar();
  QTest::mouseClick(pestanas, Qt::LeftButton, {}, pestanas->tabRect(2).center());
  ASSERT_EQ(v->Paginas()->currentIndex(), 2);
  const TDBGrid* g = v->RejillaMayor();
  ASSERT_EQ(g->RowCount(), 5);
  EXPECT_EQ(g->Columns()[3].title, QStringLiteral("Cód. Ingreso"));
  // The generated row is dated 2 May, between the invoices of March and June. It is recognised by
  // its invoice number in column 1, so its place in the list needn't be assumed, and the other
  // rows must show a blank instead of a zero.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(g->CellText(i, 3),
              g->CellText(i, 1) == QStringLiteral("L-7") ? QStringLiteral("7") : QString())
        << g->CellText(i, 1).toStdString();
  if (!qEnvironmentVariableIsEmpty("QUINTARAL_KEEP_PICTURES"))
    GrabToPng(v, qEnvironmentVariable("QUINTARAL_KEEP_PICTURES") + "/clientes_mayor_lote.png");
}

TEST_F(Clientes, TheListingPrintsEachClientWithItsRemarks) {
  Ejemplo();
  TFormClientes* v = Ventana();
  script.AnswerDialog(QStringLiteral("Listado de Clientes y Proveedores"), [&](TForm& f) {
    auto& d = dynamic_cast<TDlgReportClientes&>(f);
    EXPECT_EQ(d.Tipo()->ItemIndex(), 0);
    // The dialog offers the first and last code of the kind shown, so printing without touching
    // the bounds covers all three clients.
    EXPECT_EQ(d.DesdeCodigo()->KeyValue(), QStringLiteral("43000001"));
    EXPECT_EQ(d.HastaCodigo()->KeyValue(), QStringLiteral("43000003"));
    EXPECT_EQ(d.DesdeNombre()->SearchCaption(), QStringLiteral("Búsqueda de Clientes"));
    d.Salto()->setChecked(true);
    Click(FindWidget(&f, QStringLiteral("BitBtnImprimir")));
  });
  Click(FindWidget(v, QStringLiteral("BtnImprimir")));
  ASSERT_TRUE(QFile::exists(Pdf()));
  const std::string texto = prueba::Ejecuta("pdftotext -layout " + Pdf().toStdString() + " -");
  EXPECT_NE(texto.find("Listado de Clientes y Proveedores. Datos Generales"), std::string::npos);
  // The remarks were stored as RTF with part of the text in bold. They must come out as one plain
  // sentence without the codes.
  EXPECT_NE(texto.find("Cliente preferente de la zona norte"), std::string::npos) << texto;
  for (const char* nombre : {"ALFA DISTRIBUCIONES SL", "BETA CONSULTORES SL", "CARMEN RUIZ"}) {
    const size_t primera = texto.find(nombre);
    ASSERT_NE(primera, std::string::npos) << nombre;
  }
  EXPECT_EQ(texto.find("SUMINISTROS GAMMA SA"), std::string::npos);
  // The page break for each client: three pages, one client on each, in
  // code order.
  const std::string info = prueba::Ejecuta("pdfinfo " + Pdf().toStdString());
  EXPECT_TRUE(std::regex_search(info, std::regex(R"((^|\n)Pages:\s+3\n)"))) << info;
  const char* const nombres[] = {"ALFA DISTRIBUCIONES SL", "BETA CONSULTORES SL", "CARMEN RUIZ"};
  if (!qEnvironmentVariableIsEmpty("QUINTARAL_KEEP_PICTURES"))
    prueba::Ejecuta("pdftoppm -png -r 60 " + Pdf().toStdString() + " " +
                    qEnvironmentVariable("QUINTARAL_KEEP_PICTURES").toStdString() +
                    "/listado_clientes");
  const auto paginas = prueba::TextoPaginasPdf(Pdf().toStdString());
  ASSERT_EQ(paginas.size(), 3u);
  // Tests both directions at once: on page p the name p must be found and the other two must not.
  for (size_t p = 0; p < paginas.size(); ++p)
    for (size_t n = 0; n < 3; ++n)
      EXPECT_EQ(paginas[p].find(nombres[n]) != std::string::npos, p == n)
          << nombres[n] << " on page " << p + 1 << "\n"
          << paginas[p];

  // Without the break the three share the first page.
  const auto seguidos = prueba::ImprimeListadoPdf(Pdf().toStdString(), [&] {
    TDlgReportClientes d;
    d.Imprime(false);
  });
  ASSERT_EQ(seguidos.size(), 1u);
  for (const char* nombre : nombres)
    EXPECT_NE(seguidos[0].find(nombre), std::string::npos) << nombre;

  // "Hasta" before "Desde": an empty report.
  QFile::remove(Pdf());
  {
    TDlgReportClientes d;
    // Switches the listing to the order by name, whose bounds are set below. CARMEN RUIZ comes
    // after ALFA, so no client can lie in the range.
    d.Orden()->SetItemIndex(1);
    d.DesdeNombre()->SetKeyValue(QStringLiteral("CARMEN RUIZ"));
    d.HastaNombre()->SetKeyValue(QStringLiteral("ALFA DISTRIBUCIONES SL"));
    d.Imprime(false);
  }
  ASSERT_TRUE(QFile::exists(Pdf()));
  const std::string vacio = prueba::Ejecuta("pdftotext -layout " + Pdf().toStdString() + " -");
  EXPECT_EQ(vacio.find("ALFA"), std::string::npos);
  EXPECT_EQ(vacio.find("CARMEN"), std::string::npos);
}

// With one client and no suppliers there is nothing to print. Unlike bounds in the wrong order,
// which still give a file, this case gives a box and leaves no file.
TEST_F(Clientes, SuppliersInAYearWithoutThemGiveTheNoticeAndNoFile) {
  Cliente("43000001", "ALFA DISTRIBUCIONES SL", "");
  TDlgReportClientes d;
  d.SetTipoListado(1);
  EXPECT_EQ(d.DesdeCodigo()->SearchCaption(), QStringLiteral("Búsqueda de Proveedores"));
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro dentro de los parámetros "
                                      "seleccionados para confeccionar el listado."),
                       mrOk);
  d.Imprime(true);
  EXPECT_FALSE(QFile::exists(Pdf()));
}

TEST_F(Clientes, TheWindowShowsEveryNamedWidgetOfItsPages) {
  Ejemplo();
  TFormClientes* v = Ventana();
  // The header is there whichever page is open, so these names are expected on each page together
  // with the page's own.
  const QStringList cabecera = {"PanelCabecera", "RadioClientes", "RadioProveedores", "LabelTipo",
                                "TextNombre",    "TextCodigo",    "Navegador",        "BtnBuscar",
                                "BtnFiltrar",    "BtnImprimir",   "BtnSalir"};
  const struct {
    int pagina;
    QStringList nombres;
  } paginas[] = {{0, {"GridClientes"}},
                 {1, {"DBCodigo", "DBNombre", "DBNIF", "DBClaseIVA", "DBConceptoDefecto"}},
                 {2, {"GridMayor", "TextBase1", "TextCuotaIVA3", "TextTotal", "LabelSumaBases"}},
                 {3, {"RichObservaciones"}}};
  for (const auto& p : paginas) {
    v->Paginas()->setCurrentIndex(p.pagina);
    // Gives the page time to be laid out and painted after the change, before its widgets are
    // looked up and the picture is taken.
    ProcessEventsFor(20);
    EXPECT_TRUE(MissingVisibleWidgets(v, cabecera + p.nombres).isEmpty())
        << MissingVisibleWidgets(v, cabecera + p.nombres).join(", ").toStdString();
    const QString png = temp.filePath(QStringLiteral("clientes%1.png").arg(p.pagina));
    ASSERT_TRUE(GrabToPng(v, png));
    QImage imagen(png);
    ASSERT_FALSE(imagen.isNull());
    bool variado = false;
    // Samples one pixel in seven each way and stops at the first that differs from the top left
    // corner. A page that came out in one flat colour would find none and fail.
    for (int y = 0; y < imagen.height() && !variado; y += 7)
      for (int x = 0; x < imagen.width() && !variado; x += 7)
        variado = imagen.pixel(x, y) != imagen.pixel(0, 0);
    EXPECT_TRUE(variado);
  }
}

}  // namespace
}  // namespace quarix::app
