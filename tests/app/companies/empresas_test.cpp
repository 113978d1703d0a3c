// Companies and fiscal years on a generated data root: the tree, the new
// company and year, renaming a company with its folder, deleting years (also
// one another process has open), the year limits, the import checks and the
// selection window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/companies/arbol_empresas.h"
#include "app/companies/dlg_report_empresas.h"
#include "app/companies/form_alta_ejercicio.h"
#include "app/companies/form_alta_empresas.h"
#include "app/companies/form_empresas.h"
#include "app/companies/form_selec_emp.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/child_process.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/led.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"
#include "tests/support/capturas.h"
#include "tests/support/paginas_tab.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

// The value is a day count, so callers add 0.5 to get noon. A date that cannot be encoded fails
// the test without stopping it.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

class EmpresasTest : public ::testing::Test {
 protected:
  // The components come up before the data root is generated and the data module opens on it. The
  // clock is fixed at noon on 17/05/2024, which is why a company without years is offered 2024.
  // The beep is silenced, and the previous services are kept for TearDown to restore.
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    s.beep = [] {};
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    AbreDM();
    // A box without a scripted answer becomes a test failure that quotes its caption and text.
    // Tests rely on this to prove that no further window or question appears.
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  // The data module must go before FinalizeComponents, since it works on the engine. An answer
  // still pending means that an expected box never appeared, so this check completes the one for
  // unanswered boxes: together they fix the exact set of messages of a test.
  void TearDown() override {
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  // Kept apart from SetUp because DeletingYears closes the data module, forks and then needs a new
  // one on the same root.
  void AbreDM() {
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
  }

  // "ACME" through the edit window.
  void CreaEmpresa(const QString& nombre) {
    TFormEmpresas f;
    // The answer is registered first because the click runs the window to its end: the lambda is
    // executed inside AnadirEmpresaClick, with the window open. Its captures by reference are
    // therefore still alive when it runs.
    script.AnswerDialog("Añadir nueva empresa", [&](TForm& alta) {
      auto& a = dynamic_cast<TFormAltaEmpresas&>(alta);
      // The name takes the keyboard as the window opens: typing starts there.
      EXPECT_EQ(a.focusWidget(), a.Campo("NOMBRE"));
      a.Campo("NOMBRE")->setText(nombre);
      // The text is set by program, with no keyboard exit from the field, so the link is told
      // explicitly to pass it to the record before saving.
      a.Campo("NOMBRE")->Link().UpdateRecord();
      // The activity code goes straight to the record. It is a required field: CreaSinActividad
      // does the same steps without it and the save is refused.
      dm->Empresas.FieldByName("IAE1")->SetAsString("011");
      a.BitBtnGrabarClick();
    });
    f.AnadirEmpresaClick();
  }
  // A required field left empty: named by its label, the window stays and
  // shows the field.
  void CreaSinActividad() {
    TFormEmpresas f;
    script.AnswerDialog("Añadir nueva empresa", [&](TForm& alta) {
      auto& a = dynamic_cast<TFormAltaEmpresas&>(alta);
      a.Campo("NOMBRE")->setText("SINACT");
      a.Campo("NOMBRE")->Link().UpdateRecord();
      a.BitBtnGrabarClick();
      // mrNone is what keeps a modal window open. The page and the inner tab are checked as well,
      // because the field at fault is on a page other than the one with the name.
      EXPECT_EQ(a.ModalResult(), mrNone);
      auto* paginas = a.findChild<QTabWidget*>("PageControl1");
      ASSERT_NE(paginas, nullptr);
      EXPECT_EQ(paginas->currentWidget()->objectName(), "TabActividades");
      EXPECT_EQ(a.Actividades()->currentIndex(), 0);
    });
    script.AnswerMessage("Atención:", "El campo 'I.A.E.' debe tener un valor.", mrOk);
    f.AnadirEmpresaClick();
  }
  // A year of the company Empresas stands on, through the new-year window.
  bool CreaEjercicio(const char* empresa, int ano, bool peseta = false) {
    // The new-year window receives no company as an argument: it takes the one Empresas stands on,
    // so the row has to be located before the window is built.
    EXPECT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string(empresa)), 0));
    TFormAltaEjercicio alta;
    alta.Ano()->setValue(ano);
    // Setting the value by program does not leave the box, so the exit handler is called by hand.
    // It validates the year and sets the dates of the working scope from it.
    alta.AnoExit();
    alta.Moneda()->SetItemIndex(peseta ? 1 : 0);
    alta.BitBtnAceptarClick();
    // A refused year leaves the result at mrNone, so the caller gets false instead of a failure
    // raised here.
    return alta.ModalResult() == mrOk;
  }
  // The rows are read again from the table and filtered by company, in the order the table gives
  // them. That order is by year and not by creation: DeletingYears adds 2014 before 2013 and
  // expects 2013 first. Comparisons with a whole list depend on it.
  std::vector<std::string> Ejercicios(const std::string& empresa) {
    std::vector<std::string> r;
    TQuarixTable& j = dm->Ejercicios;
    j.Refresh();
    for (j.First(); !j.Eof(); j.Next())
      if (j.FieldByName("EMPRESA")->AsString() == empresa)
        r.push_back(j.FieldByName("EJERCICIO")->AsString());
    return r;
  }
  // The match is by prefix because a year's node also carries its currency, as in "2014 (EUR)",
  // and recursive because years hang below their company. With several matches the first is taken,
  // so a test with the same year in two companies would need a more precise search. ASSERT leaves
  // just this helper, not the test that called it.
  static void Selecciona(TTreeView* arbol, const QString& texto) {
    const auto items = arbol->findItems(texto, Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_FALSE(items.isEmpty()) << texto.toStdString();
    arbol->setCurrentItem(items.first());
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the data
  // module that has its tables open there.
  TempFolder folder;
  TSystemServices previous;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

TEST_F(EmpresasTest, WithoutCompaniesTheTreeShowsThePlaceholder) {
  TFormEmpresas f;
  // The placeholder is a node itself, so an empty tree counts one item and not zero. The buttons
  // checked next must stay disabled even though there is something to select.
  ASSERT_EQ(f.Arbol()->topLevelItemCount(), 1);
  EXPECT_EQ(f.Arbol()->topLevelItem(0)->text(0), "No existe ninguna empresa.");
  EXPECT_FALSE(f.Boton("BitBtnModificar")->isEnabled());
  EXPECT_FALSE(f.Boton("BitBtnAbrir")->isEnabled());
  TFormSelecEmp s;
  EXPECT_EQ(s.Caption(), "Selección de Empresa y Ejercicio");
  EXPECT_FALSE(s.Aceptar()->isEnabled());
  // A year needs its company: the user is told to choose or create one, and
  // the new-year window does not open (the script would fail on it).
  script.AnswerMessage("Atención:", kSinEmpresaParaEjercicio, mrOk);
  f.AnadirEjercicioClick();
}

// Both windows say what the settings hold now, and the same thing.
TEST_F(EmpresasTest, TheStatusLinesTellWhetherTheAccessCodeIsAsked) {
  for (const bool acceso : {false, true}) {
    // The setting is posted before the two windows are built, so both start from the new value.
    // They are created again in each pass for the same reason.
    dm->Configu.Edit();
    dm->Configu.FieldByName("ACCESO")->SetAsBoolean(acceso);
    dm->Configu.Post();
    TFormEmpresas gestion;
    TFormSelecEmp seleccion;
    // The list type is written out because the two pointers have different types, and the compiler
    // cannot deduce a common one from the braces.
    for (const TForm* f : std::initializer_list<const TForm*>{&gestion, &seleccion}) {
      SCOPED_TRACE(f->Caption().toStdString() + (acceso ? " protegido" : " libre"));
      const auto* texto = f->findChild<QLabel*>("LabelAcceso");
      const auto* led = f->findChild<TLed*>("LedAcceso");
      ASSERT_TRUE(texto && led);
      EXPECT_EQ(texto->text(), acceso ? "Sistema de acceso a empresas protegido."
                                      : "Sistema de acceso a empresas NO restringido");
      EXPECT_EQ(led->Lit(), acceso);
    }
  }
}

TEST_F(EmpresasTest, ANewCompanyAndYearGetTheirFolderWithTheTemplateTables) {
  // The blanks around the name are deliberate: the row is later found as "ACME" and the folder has
  // that name too, so they must be trimmed before either is created.
  CreaEmpresa("  ACME ");
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  ASSERT_TRUE(CreaEjercicio("ACME", 2014));
  EXPECT_EQ(Ejercicios("ACME"), std::vector<std::string>{"2014"});
  const fs::path anio = fs::path(raiz) / "Empresas/ACME/Ejercicio2014";
  std::size_t plantilla = 0, copiadas = 0;
  for (const auto& e : fs::directory_iterator(fs::path(raiz) / "Empresa")) {
    std::string ext = e.path().extension().string();
    // The extension is compared in upper case so that ".dat" and ".DAT" both count. The cast to
    // unsigned char is required, because toupper is undefined for negative char values.
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!e.is_regular_file() || ext != ".DAT") continue;
    ++plantilla;
    copiadas += fs::exists(anio / e.path().filename());
  }
  // Without this check an empty template folder would pass the next comparison as 0 equal to 0.
  EXPECT_GT(plantilla, 0u);
  EXPECT_EQ(copiadas, plantilla);
  TFormEmpresas f;
  Selecciona(f.Arbol(), "2014");
  EXPECT_TRUE(f.Boton("BitBtnAbrir")->isEnabled());
  // Proposed next year.
  TFormAltaEjercicio siguiente;
  // The proposal follows the company's last year and not the clock: 2014 exists, so 2015 is
  // offered although the fixed date is in 2024.
  EXPECT_EQ(siguiente.Ano()->value(), 2015);
}

TEST_F(EmpresasTest, RenamingACompanyMovesItsFolderAndYearsOrRefusesWhole) {
  CreaEmpresa("ACME");
  ASSERT_TRUE(CreaEjercicio("ACME", 2014));
  ASSERT_TRUE(CreaEjercicio("ACME", 2015));
  // The folder exists but no company row has that name, so the clash is found on disk, when the
  // directory is renamed, and not in the table.
  fs::create_directories(fs::path(raiz) / "Empresas/OCUPADA");

  TFormEmpresas f;
  Selecciona(f.Arbol(), "ACME");
  // Each attempt uses a new edit window, so a refused name is not carried over to the next one.
  // The argument false makes the window edit an existing company instead of adding one.
  auto renombra = [&](const QString& nuevo) {
    f.Posiciona();
    TFormAltaEmpresas alta(false);
    alta.Campo("NOMBRE")->setText(nuevo);
    alta.Campo("NOMBRE")->Link().UpdateRecord();
    alta.BitBtnGrabarClick();
    return alta.ModalResult();
  };
  script.AnswerMessage("Atención:",
                       "Error al redenominar el directorio. No se grabará el cambio de nombre de "
                       "la empresa",
                       mrOk);
  EXPECT_EQ(renombra("OCUPADA"), mrNone);
  // A refused rename must leave both sides as they were: the old folder with its year, and the two
  // year rows still under the old name.
  EXPECT_TRUE(fs::exists(fs::path(raiz) / "Empresas/ACME/Ejercicio2014"));
  EXPECT_EQ(Ejercicios("ACME").size(), 2u);

  // This answer is good for two boxes, one for ".." and one for "A/B". If either name were
  // accepted without a message, TearDown would find an answer left over.
  script.AnswerMessage("Nombre de empresa", "", mrOk, 2);
  EXPECT_EQ(renombra(".."), mrNone);
  EXPECT_EQ(renombra("A/B"), mrNone);

  EXPECT_EQ(renombra("ACME2"), mrOk);
  EXPECT_FALSE(fs::exists(fs::path(raiz) / "Empresas/ACME"));
  EXPECT_TRUE(fs::exists(fs::path(raiz) / "Empresas/ACME2/Ejercicio2015"));
  // The year rows carry the company's name in EMPRESA, so the rename has to rewrite them along
  // with the folder. Rows left under the old name would no longer lead to their tables.
  EXPECT_TRUE(Ejercicios("ACME").empty());
  EXPECT_EQ(Ejercicios("ACME2"), (std::vector<std::string>{"2014", "2015"}));
}

TEST_F(EmpresasTest, AFailedSaveKeepsTheWindowAndAddsNothing) {
  // The helper's window is already destroyed when it returns, so the checks below look at what the
  // failed save left behind: neither a row nor a folder.
  CreaSinActividad();
  EXPECT_FALSE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("SINACT")), 0));
  EXPECT_FALSE(fs::exists(fs::path(raiz) / "Empresas/SINACT"));
}

TEST_F(EmpresasTest, TheEditWindowChecksItsLookupsCompletesTheNifAndStoresTheLogoAsABitmap) {
  CreaEmpresa("ACME");
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  TFormAltaEmpresas alta(false);
  // The letter of a Spanish NIF comes from the number modulo 23: 12345678 leaves 14, which
  // corresponds to Z. The user answers mrOk, so the completed value must reach the record.
  alta.Campo("NIF")->setText("12345678");
  script.AnswerMessage("Confirmación", "¿Desea completar el N.I.F. 12345678 como 12345678Z?", mrOk);
  alta.NIFExit();
  EXPECT_EQ(dm->Empresas.FieldByName("NIF")->AsString(), "12345678Z");

  alta.Campo("SIGLAVIA")->setText("ZZ");
  script.AnswerMessage("Atención:", "Sigla de Vía Incorrecta", mrOk);
  // The exit check returns false for an unknown code, and the bad text remains in the box; a valid
  // one is set before checking that the same call now accepts it.
  EXPECT_FALSE(alta.SiglaExit());
  alta.Campo("SIGLAVIA")->setText("CL");
  EXPECT_TRUE(alta.SiglaExit());
  alta.Campo("ADMON")->setText("");
  script.AnswerMessage("Atención:", "Código Administración inexistente", mrOk);
  EXPECT_FALSE(alta.AdmonExit());

  // Activity 2 only once activity 1 has a code, and so on.
  EXPECT_TRUE(alta.Actividades()->isTabEnabled(1));
  EXPECT_FALSE(alta.Actividades()->isTabEnabled(2));
  alta.Campo("IAE2")->setText("021");
  EXPECT_TRUE(alta.Actividades()->isTabEnabled(2));
  alta.Campo("IAE1")->setText(" ");
  EXPECT_FALSE(alta.Actividades()->isTabEnabled(1));

  const QString jpg = QString::fromStdString(folder.File("logo.jpg"));
  QImage imagen(8, 4, QImage::Format_RGB32);
  imagen.fill(Qt::red);
  ASSERT_TRUE(imagen.save(jpg, "JPG"));
  ASSERT_TRUE(alta.CargaLogotipo(jpg));
  // "BM" are the first two bytes of a bitmap file, so finding them after loading a JPG proves that
  // the picture was converted and not stored as it came.
  EXPECT_EQ(dm->Empresas.FieldByName("LOGOTIPO")->AsString().substr(0, 2), "BM");
  const QString emf = QString::fromStdString(folder.File("logo.emf"));
  // The extension is that of a picture but the content is plain text, so the loader has to refuse
  // it for what it contains. The refusal is a message and a false result, not an exception.
  TempFolder::Write(emf.toStdString(), "no es una imagen");
  script.AnswerMessage("Atención:", "Formato gráfico no reconocido", mrOk);
  EXPECT_FALSE(alta.CargaLogotipo(emf));
  alta.BorrarLogotipoClick();
  EXPECT_TRUE(dm->Empresas.FieldByName("LOGOTIPO")->IsNull());
}

// A NIF whose check character is wrong is said, with the right one, and
// stored only when the user keeps it; a refused key of the NIF beeps and is
// named under the field, with no box to take the keys typed after it.
TEST_F(EmpresasTest, AWrongNIFIsStoredOnlyWhenTheUserKeepsIt) {
  int pitidos = 0;
  // SetSystemServices returns the set in force, so installing an empty one is the way to read the
  // current one. The beep is then replaced and the set installed again, which keeps the fixed
  // clock from SetUp.
  TSystemServices servicios = SetSystemServices({});
  servicios.beep = [&pitidos] { ++pitidos; };
  SetSystemServices(servicios);
  const auto pregunta = [](const char* aviso) {
    return QString::fromUtf8(aviso) + QStringLiteral("\n¿Desea grabarlo de todas formas?");
  };
  TFormEmpresas f;
  script.AnswerDialog("Añadir nueva empresa", [&](TForm& alta) {
    auto& a = dynamic_cast<TFormAltaEmpresas&>(alta);
    QWidget* grabar = FindWidget(&a, QStringLiteral("BitBtnGrabar"));
    TypeText(a.Campo("NOMBRE"), QStringLiteral("NORTE SL"));
    auto* aviso = a.findChild<QLabel*>(QStringLiteral("LabelCaracteresNIF"));
    ASSERT_NE(aviso, nullptr);
    EXPECT_FALSE(aviso->isVisible());
    // Ten keys are typed and nine characters stay: the "b" is raised to upper case and the hyphen
    // is refused. That one refusal accounts for the single beep expected below.
    TypeText(a.Campo("NIF"), QStringLiteral("b-50000006"));
    EXPECT_EQ(a.Campo("NIF")->text(), QStringLiteral("B50000006"));
    EXPECT_EQ(pitidos, 1);
    EXPECT_TRUE(aviso->isVisible());
    EXPECT_EQ(aviso->text(), QStringLiteral("CARÁCTER INVÁLIDO: sólo A-Z y 0-9"));
    dm->Empresas.FieldByName("IAE1")->SetAsString("011");
    // The check digit of 5000000 is 9: the 5 is in an odd position and doubles to 10, whose digits
    // add up to 1, and 10 minus 1 gives 9. The typed 6 is therefore wrong, and the message offers
    // the corrected number.
    script.AnswerMessage("Atención:",
                         pregunta("El N.I.F. B50000006 no es correcto: el dígito de control "
                                  "debería ser 9 (B50000009)."),
                         mrNo);
    QTest::mouseClick(grabar, Qt::LeftButton);
    EXPECT_EQ(a.ModalResult(), mrNone);
    // After "No" the window stays open with the keyboard back in the NIF, so the user can correct
    // it at once. The second click asks again, and "Yes" saves the number unchanged.
    EXPECT_TRUE(a.Campo("NIF")->hasFocus());
    script.AnswerMessage("Atención:", "", mrYes);
    QTest::mouseClick(grabar, Qt::LeftButton);
    EXPECT_EQ(a.ModalResult(), mrOk);
  });
  f.AnadirEmpresaClick();
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("NORTE SL")), 0));
  EXPECT_EQ(dm->Empresas.FieldByName("NIF")->AsString(), "B50000006");

  // Changing it to another wrong number and answering "No" stores nothing.
  {
    TFormAltaEmpresas alta(false);
    alta.Campo("NIF")->clear();
    TypeText(alta.Campo("NIF"), QStringLiteral("12345678A"));
    script.AnswerMessage("Atención:",
                         pregunta("El N.I.F. 12345678A no es correcto: la letra debería ser Z "
                                  "(12345678Z)."),
                         mrNo);
    QTest::mouseClick(FindWidget(&alta, QStringLiteral("BitBtnGrabar")), Qt::LeftButton);
    EXPECT_EQ(alta.ModalResult(), mrNone);
    // The window is left without saving, and the block ends it before the table is looked at.
    QTest::mouseClick(FindWidget(&alta, QStringLiteral("BitBtnSalir")), Qt::LeftButton);
  }
  // Refresh reads the rows again, so the comparison is with what the table holds and not with
  // values left over from the abandoned edit.
  dm->Empresas.Refresh();
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("NORTE SL")), 0));
  EXPECT_EQ(dm->Empresas.FieldByName("NIF")->AsString(), "B50000006");
}

// The payment account typed after a click anywhere in its empty field is
// taken whole; the IBAN check digits show only for a complete account, and
// an incomplete one is refused on saving with a word.
TEST_F(EmpresasTest, TheBankAccountIsTakenWholeWhereverTheEmptyFieldIsClicked) {
  TFormEmpresas f;
  script.AnswerDialog("Añadir nueva empresa", [&](TForm& alta) {
    auto& a = dynamic_cast<TFormAltaEmpresas&>(alta);
    TypeText(a.Campo("NOMBRE"), QStringLiteral("CUENTAS SL"));
    TypeText(a.Campo("NIF"), QStringLiteral("B50000009"));
    dm->Empresas.FieldByName("IAE1")->SetAsString("011");
    QTabWidget* paginas = a.Paginas();
    QTest::mouseClick(paginas->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      paginas->tabBar()->tabRect(1).center());
    ASSERT_EQ(paginas->currentIndex(), 1);
    TDBEdit* cuenta = a.Campo("CCCPago");
    auto* iban = a.findChild<QLineEdit*>(QStringLiteral("EditIBANPagos"));
    ASSERT_TRUE(cuenta && iban);
    const int ancho = cuenta->width();
    // The clicks go near the right edge, at the middle, at a third and near the left edge of the
    // box. With an input mask the cursor could land in the middle of the empty template and lose
    // the first digits; wherever the click falls, typing must start at the first position.
    for (int x : {ancho - 6, ancho / 2, ancho / 3, 5}) {
      SCOPED_TRACE(x);
      cuenta->SetValue(QString());
      QTest::mouseClick(cuenta, Qt::LeftButton, Qt::NoModifier, QPoint(x, cuenta->height() / 2));
      QTest::keyClicks(cuenta, QStringLiteral("1234567806"));
      // The hyphens come from the mask, not from the keys: ten digits fill the groups of 4, 4 and
      // 2, and the separator before the last group already shows.
      EXPECT_EQ(cuenta->Value(), QStringLiteral("1234-5678-06-"));
      EXPECT_EQ(iban->text(), QString()) << "no check digits for a fragment";
      QTest::keyClicks(cuenta, QStringLiteral("1234567890"));
      EXPECT_EQ(cuenta->Value(), QStringLiteral("1234-5678-06-1234567890"));
      // The IBAN digits are 98 minus the remainder modulo 97 of the account followed by 142800,
      // where 14 and 28 stand for E and S. For 12345678061234567890 the remainder is 30, so the
      // result is 68.
      EXPECT_EQ(iban->text(), QStringLiteral("ES68"));
    }
    QPushButton* grabar = a.findChild<QPushButton*>(QStringLiteral("BitBtnGrabar"));
    cuenta->SetValue(QString());
    QTest::mouseClick(cuenta, Qt::LeftButton, Qt::NoModifier,
                      QPoint(ancho / 2, cuenta->height() / 2));
    // Eight digits of twenty: neither empty nor complete, so the save is refused and the window
    // stays. The same window is then given a full account and must save it, which shows that the
    // refusal leaves it usable.
    QTest::keyClicks(cuenta, QStringLiteral("12345678"));
    script.AnswerMessage(
        "Atención", "El C.C.C. debe contener 20 dígitos o estar completamente en blanco.", mrOk);
    QTest::mouseClick(grabar, Qt::LeftButton);
    EXPECT_EQ(a.ModalResult(), mrNone);
    cuenta->SetValue(QString());
    QTest::mouseClick(cuenta, Qt::LeftButton, Qt::NoModifier,
                      QPoint(ancho - 6, cuenta->height() / 2));
    QTest::keyClicks(cuenta, QStringLiteral("12345678061234567890"));
    QTest::mouseClick(grabar, Qt::LeftButton);
    EXPECT_EQ(a.ModalResult(), mrOk);
  });
  f.AnadirEmpresaClick();
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("CUENTAS SL")), 0));
  // The account is stored with its hyphens, and the country code with the check digits goes to a
  // field of its own.
  EXPECT_EQ(dm->Empresas.FieldByName("CCCPago")->AsString(), "1234-5678-06-1234567890");
  EXPECT_EQ(dm->Empresas.FieldByName("IBANPagos")->AsString(), "ES68");
}

// The company editor, new and modifying, walked page by page with the Tab
// key as the books' editors are: the keyboard follows the screen.
TEST_F(EmpresasTest, TabFollowsTheScreenInEveryPageOfTheCompanyEditor) {
  CreaEmpresa(QStringLiteral("ACME"));
  const QDir carpeta(QString::fromStdString(folder.path()));
  int recorridas = 0;
  // This builds a dialog handler for a given capture name. The handler runs after this call has
  // returned, so the name is captured by value; the references are to locals of the test, which
  // are still alive then.
  auto recorre = [&](const char* nombre) {
    return [&, nombre](TForm& alta) {
      // Leaving the tax office empty is refused with a box, as a user who
      // tabs through it is told; the walk goes through a filled one.
      dm->Admon.First();
      auto& editor = dynamic_cast<TFormAltaEmpresas&>(alta);
      editor.Campo("ADMON")->setText(
          QString::fromStdString(dm->Admon.FieldByName("CODIGO")->AsString()));
      prueba::RecorrePaginasConTab(&alta, QString::fromLatin1(nombre), carpeta);
      ++recorridas;
      // The walk ends by cancelling, so nothing typed on the way is saved and the modal call
      // returns.
      alta.SetModalResult(mrCancel);
    };
  };
  TFormEmpresas f;
  script.AnswerDialog("Añadir nueva empresa", recorre("alta_empresa"));
  f.AnadirEmpresaClick();
  // Cancelling the new company may leave the table still inserting. That is undone before another
  // row is selected, because moving on a table in edit state would try to post the unfinished
  // record.
  if (dm->Empresas.State() != db::dsBrowse) dm->Empresas.Cancel();
  Selecciona(f.Arbol(), "ACME");
  script.AnswerDialog("Modificar datos empresa", recorre("modifica_empresa"));
  f.ModificarClick();
  // The checks of the walk are inside the handlers, so this count proves that both windows did
  // open and were walked to the end.
  EXPECT_EQ(recorridas, 2);
}

TEST_F(EmpresasTest, TheListsTypeTheirCodeShowTheOfficeAndTheWorkingDaysAreStored) {
  CreaEmpresa("ACME");
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  // The value is kept to show at the end that changing Sabado3 does not touch Sabado, whose name
  // differs just by the activity number.
  const bool sabado = dm->Empresas.FieldByName("Sabado")->AsBoolean();
  TFormAltaEmpresas alta(false);
  // The lists hold every row of their tables with the columns to choose by.
  EXPECT_EQ(alta.Siglas()->ListRowCount(), dm->CodigoVia.RecordCount());
  EXPECT_GT(alta.Siglas()->ListRowCount(), 1);
  EXPECT_EQ(alta.Siglas()->model()->columnCount(), 2);
  EXPECT_EQ(alta.Administraciones()->model()->columnCount(), 3);

  const int av = alta.Siglas()->findText("AV");
  ASSERT_GE(av, 0);
  alta.Siglas()->setCurrentIndex(av);
  // Qt emits activated when the user picks an entry and not when setCurrentIndex is called, so the
  // signal is sent by hand to run the code that fills the field.
  emit alta.Siglas()->activated(av);
  EXPECT_EQ(alta.Campo("SIGLAVIA")->text(), "AV");
  EXPECT_TRUE(alta.SiglaExit());

  const int bcn = alta.Administraciones()->findText("08600");
  ASSERT_GE(bcn, 0);
  alta.Administraciones()->setCurrentIndex(bcn);
  emit alta.Administraciones()->activated(bcn);
  EXPECT_EQ(alta.Campo("ADMON")->text(), "08600");
  EXPECT_EQ(alta.Delegacion()->text(), "Barcelona");
  EXPECT_EQ(alta.Administracion()->text(), "Barcelona");
  EXPECT_TRUE(alta.AdmonExit());
  // A code typed by hand names its office too, and an unknown one none.
  alta.Campo("ADMON")->setText("03600");
  EXPECT_EQ(alta.Delegacion()->text(), "Alicante");
  // The unknown code must clear the office shown for the previous one. The valid code is put back
  // afterwards, because the save at the end would otherwise carry 99999.
  alta.Campo("ADMON")->setText("99999");
  EXPECT_TRUE(alta.Delegacion()->text().isEmpty());
  alta.Campo("ADMON")->setText("08600");

  // The first activity's place is its own, not the company's address.
  ASSERT_NE(alta.Campo("Domicilio1"), nullptr);
  EXPECT_EQ(alta.Campo("Domicilio"), nullptr);
  EXPECT_EQ(alta.Campo("Provincia"), nullptr);

  // Each activity has its own eight boxes, stored in its own fields.
  for (const char* campo : {"Lunes", "Festivos", "Sabado3", "Domingo5"})
    ASSERT_NE(alta.Dia(campo), nullptr) << campo;
  EXPECT_EQ(alta.Dia("Miercoles2")->text(), "Miércoles");
  // setChecked gives the box a known state without emitting clicked, and click then acts as the
  // user would. A disabled button ignores click, so the field has to stay false here.
  alta.Dia("Sabado3")->setChecked(false);
  alta.Dia("Sabado3")->click();  // activity 3 is shut while activity 2 has no code
  EXPECT_FALSE(dm->Empresas.FieldByName("Sabado3")->AsBoolean());
  dm->Empresas.FieldByName("IAE2")->SetAsString("011");
  ASSERT_TRUE(alta.Actividades()->isTabEnabled(2));
  // With a code in activity 2 the tab of activity 3 is open, and the same click now goes from
  // unchecked to checked. Lunes is taken the other way: set first, then clicked off.
  alta.Dia("Sabado3")->click();
  alta.Dia("Lunes")->setChecked(true);
  alta.Dia("Lunes")->click();
  alta.BitBtnGrabarClick();
  ASSERT_EQ(alta.ModalResult(), mrOk);
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  EXPECT_TRUE(dm->Empresas.FieldByName("Sabado3")->AsBoolean());
  EXPECT_FALSE(dm->Empresas.FieldByName("Lunes")->AsBoolean());
  EXPECT_EQ(dm->Empresas.FieldByName("Sabado")->AsBoolean(), sabado);
  EXPECT_EQ(dm->Empresas.FieldByName("SIGLAVIA")->AsString(), "AV");
  EXPECT_EQ(dm->Empresas.FieldByName("ADMON")->AsString(), "08600");
}

// The view follows the selected company: its offices by name and each
// activity's place and working days, from that company's own fields.
TEST_F(EmpresasTest, TheViewShowsTheOfficeAndEachActivitysWorkingDays) {
  CreaEmpresa("ACME");
  CreaEmpresa("BETA");
  TQuarixTable& e = dm->Empresas;
  ASSERT_TRUE(e.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  // The two companies get opposite values in Lunes, Sabado and Sabado2, so a box that kept the
  // state of the company shown before would fail in one of them.
  e.Edit();
  e.FieldByName("ADMON")->SetAsString("08600");
  e.FieldByName("IAE2")->SetAsString("011");
  e.FieldByName("Domicilio2")->SetAsString("CALLE MAYOR 2");
  e.FieldByName("Municipio2")->SetAsString("SABADELL");
  for (const char* dia : {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado2"})
    e.FieldByName(dia)->SetAsBoolean(true);
  for (const char* dia : {"Sabado", "Domingo", "Festivos", "Lunes2"})
    e.FieldByName(dia)->SetAsBoolean(false);
  e.Post();
  ASSERT_TRUE(e.Locate("NOMBRE", db::Variant(std::string("BETA")), 0));
  e.Edit();
  e.FieldByName("ADMON")->SetAsString("03600");
  for (const char* dia : {"Lunes", "Sabado2"}) e.FieldByName(dia)->SetAsBoolean(false);
  e.FieldByName("Sabado")->SetAsBoolean(true);
  e.Post();

  TFormEmpresas f;
  f.resize(900, 520);
  // A missing control gives a text that no field contains, so the comparison fails with a readable
  // message instead of following a null pointer.
  auto texto = [&](const char* campo) {
    auto* t = f.findChild<TDBText*>(QStringLiteral("DBText") + QString::fromLatin1(campo));
    return t ? t->text() : QStringLiteral("<no existe>");
  };
  auto marcado = [&](const char* campo) {
    auto* c = f.findChild<TDBCheckBox*>(QStringLiteral("DBCheckBox") + QString::fromLatin1(campo));
    EXPECT_NE(c, nullptr) << campo;
    return c && c->isChecked();
  };
  auto* actividades = f.findChild<QTabWidget*>("TabControlActividades");
  ASSERT_NE(actividades, nullptr);
  ASSERT_EQ(actividades->count(), 5);
  EXPECT_EQ(actividades->tabText(4), "Actividad 5");

  Selecciona(f.Arbol(), "ACME");
  EXPECT_EQ(texto("ADMON"), "08600");
  EXPECT_EQ(texto("Delegacion"), "Barcelona");
  EXPECT_EQ(texto("Administracion"), "Barcelona");
  EXPECT_EQ(texto("IAE2"), "011");
  EXPECT_FALSE(texto("DescripcionIAE2").isEmpty());
  EXPECT_EQ(texto("Domicilio2"), "CALLE MAYOR 2");
  EXPECT_EQ(texto("Municipio2"), "SABADELL");
  EXPECT_TRUE(marcado("Lunes"));
  EXPECT_TRUE(marcado("Viernes"));
  EXPECT_FALSE(marcado("Sabado"));
  EXPECT_FALSE(marcado("Festivos"));
  EXPECT_TRUE(marcado("Sabado2"));
  EXPECT_FALSE(marcado("Lunes2"));
  f.Paginas()->SetActivePage(QStringLiteral("TabActividades"));
  actividades->setCurrentIndex(1);
  EXPECT_TRUE(GrabToPng(&f, prueba::RutaCaptura(QStringLiteral("form_empresas_actividades.png"))));
  f.Paginas()->SetActivePage(QStringLiteral("TabFiscales"));
  EXPECT_TRUE(GrabToPng(&f, prueba::RutaCaptura(QStringLiteral("form_empresas_fiscales.png"))));

  // BETA has no address for its second activity, so an empty text proves that ACME's was cleared
  // when the selection changed.
  Selecciona(f.Arbol(), "BETA");
  EXPECT_EQ(texto("Delegacion"), "Alicante");
  EXPECT_TRUE(texto("Domicilio2").isEmpty());
  EXPECT_FALSE(marcado("Lunes"));
  EXPECT_TRUE(marcado("Sabado"));
  EXPECT_FALSE(marcado("Sabado2"));
  // The view changes nothing it shows.
  EXPECT_EQ(e.State(), db::dsBrowse);
}

TEST_F(EmpresasTest, NamesThatNameNoFolderOfTheirOwnAreRefused) {
  // Names are refused when they are a relative path once trimmed, as " . " is, or contain a
  // character such as a colon, an asterisk, a quote or a tab. Dots inside a longer name are fine,
  // as "A.C.M.E." shows below.
  for (const char* malo : {".", "..", " . ", "A:B", "A*", "x\"y", "a\tb"})
    EXPECT_FALSE(TFormAltaEmpresas::NombreValido(malo)) << malo;
  for (const char* bueno : {"ACME", "A.C.M.E.", "ÑANDÚ S.L."})
    EXPECT_TRUE(TFormAltaEmpresas::NombreValido(QString::fromUtf8(bueno))) << bueno;
}

TEST_F(EmpresasTest, TheWorkingScopeAndTheCashCriterionAreStoredWithTheYear) {
  CreaEmpresa("ACME");
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  TFormAltaEjercicio alta;
  alta.Ano()->setValue(2014);
  // The exit handler sets the scope to the whole year, so it has to run before the two dates are
  // entered; called later it would overwrite them.
  alta.AnoExit();
  ASSERT_TRUE(alta.Recc()->isEnabled());
  alta.Recc()->setChecked(true);
  alta.AmbitoInicial()->SetDate(Fecha(2014, 2, 1));
  alta.AmbitoFinal()->SetDate(Fecha(2014, 11, 30));
  alta.BitBtnAceptarClick();
  ASSERT_EQ(alta.ModalResult(), mrOk);
  TQuarixTable& j = dm->Ejercicios;
  // The values given to FindKey follow the fields of the selected index, company first and year
  // second.
  j.SetIndexName("EMPEJER");
  ASSERT_TRUE(j.FindKey({db::Variant(std::string("ACME")), db::Variant(std::string("2014"))}));
  EXPECT_EQ(j.FieldByName("DiarioMinima")->AsDateTime(), Fecha(2014, 2, 1));
  EXPECT_EQ(j.FieldByName("DiarioMaxima")->AsDateTime(), Fecha(2014, 11, 30));
  // The working scope is stored apart from the fiscal year: narrowing it to February through
  // November leaves the year starting on 1 January.
  EXPECT_EQ(j.FieldByName("FechaInicial")->AsDateTime(), Fecha(2014, 1, 1));
  EXPECT_TRUE(j.FieldByName("Recc")->AsBoolean());
  EXPECT_EQ(j.FieldByName("MONEDA")->AsString(), "EUR");
}

TEST_F(EmpresasTest, TheYearBoxTakes1950AndRefuses1500OnLeaving) {
  CreaEmpresa("ACME");
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  TFormAltaEjercicio alta;
  // Without earlier years the proposal is the year of the fixed clock.
  EXPECT_EQ(alta.Ano()->value(), 2024);
  alta.Ano()->setValue(1950);
  alta.AnoExit();
  EXPECT_EQ(alta.AmbitoInicial()->Date(), Fecha(1950, 1, 1));
  EXPECT_FALSE(alta.Recc()->isEnabled());
  script.AnswerMessage("Atención:", "Ejercicio incorrecto: introduzca un valor entre 1900 y 3000",
                       mrOk);
  alta.Ano()->setValue(1500);
  alta.AnoExit();
  // The refused 1500 goes back to the proposed 2024 and not to 1950, the last accepted value. The
  // next check depends on it: 31/12/2023 is one day before the start of 2024.
  EXPECT_EQ(alta.Ano()->value(), 2024);
  // A scope outside the year is refused.
  alta.AmbitoInicial()->SetDate(Fecha(2023, 12, 31));
  script.AnswerMessage("Atención:",
                       "La fecha inicial del ámbito de trabajo no puede ser inferior a la fecha "
                       "inicial del ejercicio.",
                       mrOk);
  alta.BitBtnAceptarClick();
  EXPECT_EQ(alta.ModalResult(), mrNone);
  EXPECT_TRUE(Ejercicios("ACME").empty());
}

TEST_F(EmpresasTest, ImportNeedsAnOriginOfTheSameCurrency) {
  CreaEmpresa("ACME");
  ASSERT_TRUE(CreaEjercicio("ACME", 2000, true));
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ACME")), 0));
  TFormAltaEjercicio alta;
  // As with the year, the box is ticked by program and its click handler called by hand. The
  // handler ticks the kinds of data to import, of which one is checked.
  alta.Importar()->setChecked(true);
  alta.ImportarClick();
  EXPECT_TRUE(alta.Dato(2)->isChecked());
  script.AnswerMessage(
      "Atención:", "Debe seleccionar la empresa y ejercicio desde los que importar los datos",
      mrOk);
  alta.BitBtnAceptarClick();
  // The origin has the expected number of levels, so the currency is the one thing at odds: the
  // new year is in euros and the origin in pesetas.
  alta.FijaOrigen("ACME", "2000", 5, "PTA");
  script.AnswerMessage("Atención:",
                       "Para poder importar los datos de otra empresa/ejercicio, la moneda de "
                       "origen y destino deben ser la misma ",
                       mrOk);
  alta.BitBtnAceptarClick();
  EXPECT_EQ(alta.ModalResult(), mrNone);
  EXPECT_EQ(Ejercicios("ACME"), std::vector<std::string>{"2000"});
  script.AnswerMessage("Atención:",
                       "Los niveles de la empresa de origen y del nuevo ejercicio deben ser "
                       "iguales.",
                       mrOk);
  // Here the currency agrees and the levels differ, 3 against 5. The message comes as soon as the
  // origin is set, without pressing the accept button, so its answer has to be registered before
  // this call.
  alta.FijaOrigen("OTRA", "2000", 3, "EUR");
}

TEST_F(EmpresasTest, TheSelectionOpensTheYearAndReturnsLevelAndCurrency) {
  ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2014));
  TFormSelecEmp s;
  Selecciona(s.Arbol(), "2014");
  EXPECT_EQ(s.Arbol()->currentItem()->text(0), "2014 (EUR)");
  ASSERT_TRUE(s.Aceptar()->isEnabled());
  s.BitBtnAceptarClick();
  EXPECT_EQ(s.ModalResult(), mrOk);
  EXPECT_EQ(s.Empresa(), kEmpresaEjemplo);
  EXPECT_EQ(s.Nivel(), 5);
  EXPECT_EQ(s.Moneda(), "EUR");
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->EjercicioActivo, "2014");
  // Collapsing the tree takes the selection off the year, and a company alone cannot be opened, so
  // the button is disabled again.
  s.Contraer();
  EXPECT_FALSE(s.Aceptar()->isEnabled());
}

TEST_F(EmpresasTest, TheListOfCompaniesPrintsTheChosenNameRange) {
  for (const char* n : {"ALFA", "BETA", "GAMMA"}) CreaEmpresa(n);
  {
    // The read-only view follows the selected company.
    TFormEmpresas f;
    Selecciona(f.Arbol(), "GAMMA");
    EXPECT_EQ(FindWidgetAs<TDBText>(&f, "DBTextNOMBRE")->text(), "GAMMA");
    EXPECT_EQ(FindWidgetAs<TDBText>(&f, "DBTextIAE1")->text(), "011");
    Selecciona(f.Arbol(), "ALFA");
    EXPECT_EQ(FindWidgetAs<TDBText>(&f, "DBTextNOMBRE")->text(), "ALFA");
    EXPECT_FALSE(f.Paginas()->TabVisible("TabFacturas"));
  }
  // ALFA gets an office, a second activity's place and a logo.
  ASSERT_TRUE(dm->Empresas.Locate("NOMBRE", db::Variant(std::string("ALFA")), 0));
  {
    TFormAltaEmpresas alta(false);
    dm->Empresas.FieldByName("ADMON")->SetAsString("08600");
    dm->Empresas.FieldByName("IAE2")->SetAsString("011");
    dm->Empresas.FieldByName("Municipio2")->SetAsString("VILANOVA");
    const QString bmp = QString::fromStdString(folder.File("logo.bmp"));
    QImage imagen(16, 8, QImage::Format_RGB32);
    imagen.fill(Qt::blue);
    ASSERT_TRUE(imagen.save(bmp, "BMP"));
    ASSERT_TRUE(alta.CargaLogotipo(bmp));
    alta.BitBtnGrabarClick();
    ASSERT_EQ(alta.ModalResult(), mrOk);
  }
  QStringList textos;
  int imagenes = 0;
  // The factory receives the finished pages instead of showing a window, and the lambda collects
  // their texts and counts the images that are not null. It refers to locals of this test, so the
  // previous factory is put back right after printing.
  const auto previo = quintaral::report::SetPreviewerFactory(
      [&](quintaral::report::TReport&, std::vector<quintaral::report::TPage> paginas) {
        for (const auto& p : paginas) {
          for (const auto& t : p.texts) textos << t.text;
          for (const auto& i : p.images) imagenes += i.image.isNull() ? 0 : 1;
        }
      });
  TDlgReportEmpresas dlg;
  EXPECT_EQ(dlg.Caption(), "Listado de Empresas");
  EXPECT_EQ(dlg.Desde()->currentText(), "ALFA");
  EXPECT_EQ(dlg.Hasta()->currentText(), "GAMMA");
  // The lower limit stays at the proposed ALFA, so the range goes from ALFA to BETA, both
  // included, and GAMMA must not be printed.
  dlg.Hasta()->setCurrentText("BETA");
  dlg.Imprime(true);
  quintaral::report::SetPreviewerFactory(previo);
  EXPECT_TRUE(textos.contains("Listado de Empresas"));
  EXPECT_TRUE(textos.contains("ALFA"));
  EXPECT_TRUE(textos.contains("BETA"));
  EXPECT_FALSE(textos.contains("GAMMA"));
  EXPECT_TRUE(textos.contains("Delegación:"));
  EXPECT_EQ(textos.count("Barcelona"), 2);  // its delegation and its administration
  // ALFA has two activities with code 011 and BETA has one, which makes three descriptions.
  EXPECT_EQ(textos.count("Actividad agrícola, ganadera o forestal en general"), 3);
  EXPECT_TRUE(textos.contains("VILANOVA"));
  EXPECT_EQ(imagenes, 1);  // only ALFA has a logo
  // The list narrows the shared Empresas table to the chosen names. The range must be gone
  // afterwards, or the other windows on that table would miss companies.
  EXPECT_FALSE(dm->Empresas.IsRangeActive());
  EXPECT_EQ(dlg.ModalResult(), mrOk);
}

// Deleting years: the open one is refused, one the other process has open is
// refused, another one goes with its folder and row.
int Otro(const std::string& raiz, testing::Pipe& ordenes, testing::Pipe& respuestas) {
  InitializeComponents();
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  if (!dm->AbreEmpresa(kEmpresaEjemplo, "2013")) return 3;
  respuestas.Send('O');
  ordenes.Receive();
  dm.reset();
  FinalizeComponents();
  return 0;
}

TEST_F(EmpresasTest, DeletingYears) {
  ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2014));
  ASSERT_TRUE(CreaEjercicio(kEmpresaEjemplo, 2013));
  ASSERT_TRUE(CreaEjercicio(kEmpresaEjemplo, 2012));
  // The data module and the components are closed before the fork, so the child does not inherit
  // open tables or engine state and each process starts its own.
  dm.reset();
  FinalizeComponents();
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  // _exit ends the child without running the destructors of the copied fixture or the rest of the
  // test program, which belong to the parent.
  if (hijo == 0) _exit(Otro(raiz, ordenes, respuestas));
  // Waiting for the byte makes the order certain: year 2013 is already open in the child when the
  // parent tries to delete it.
  ASSERT_EQ(respuestas.Receive(), 'O');
  InitializeComponents();
  AbreDM();
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2014"));
  {
    TFormEmpresas f;
    Selecciona(f.Arbol(), "2014");
    script.AnswerMessage("Atención:",
                         "Actualmente tiene seleccionada esta empresa y este ejercicio. No se "
                         "puede eliminar el ejercicio activo. Seleccione otra empresa u otro "
                         "ejercicio y vuelva a intentarlo.",
                         mrOk);
    f.EliminarClick();
    Selecciona(f.Arbol(), "2013");
    script.AnswerMessage("Atención:",
                         "Hay algún usuario trabajando con esta empresa y este ejercicio. No se "
                         "puede eliminar.",
                         mrOk);
    f.EliminarClick();
    EXPECT_TRUE(fs::exists(fs::path(raiz) / "Empresas" / kEmpresaEjemplo / "Ejercicio2013"));

    Selecciona(f.Arbol(), "2012");
    // Two boxes in a row must be accepted, a warning and then the confirmation. The two refusals
    // above come without them, so a question there would fail as unanswered.
    script.AnswerMessage("Atención", "Este proceso eliminará los datos de todo el ejercicio", mrOk);
    script.AnswerMessage("Atención:", "¿Confirma que desea eliminar este ejercicio?", mrOk);
    f.EliminarClick();
  }
  EXPECT_FALSE(fs::exists(fs::path(raiz) / "Empresas" / kEmpresaEjemplo / "Ejercicio2012"));
  EXPECT_EQ(Ejercicios(kEmpresaEjemplo), (std::vector<std::string>{"2013", "2014"}));
  // No entry may be left whose name starts with ".borrado": a deleted year must leave no renamed
  // remains next to the others.
  for (const auto& e : fs::directory_iterator(fs::path(raiz) / "Empresas" / kEmpresaEjemplo))
    EXPECT_EQ(e.path().filename().string().rfind(".borrado", 0), std::string::npos);
  EXPECT_TRUE(dm->EmpresaAbierta);
  // The byte releases the child, which closes its data module and ends. Its exit code is checked
  // last, so a failure while closing the year also fails this test.
  ordenes.Send('Q');
  EXPECT_EQ(testing::WaitChild(hijo), 0);
}

}  // namespace
}  // namespace quarix::app
