// The balance windows and the cash-flow window reached from the main
// window: the activity boxes rebuild the active balance window only, the
// client balance listing opens the closed window and closes it again, and
// the analysis entry stays hidden.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QMenuBar>

#include "app/books/saldos/form_saldos.h"
#include "app/books/saldos/form_saldos_clientes.h"
#include "app/main/registro_ventanas.h"
#include "platform/db/field.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

class SaldosPrincipal : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    // The format settings are global to the process. They are saved before the fixed formats
    // replace them, so that TearDown can give them back to the tests that follow.
    formatos = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    RegistraVentanasQuintaral();
    AbreDM(2024);
    // A failure here ends SetUp and the test body is not run. The company has to be open before
    // the example rows are loaded into its book.
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    prueba::CargaEjemplo2024(*dm);
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    // Works out again which entries are enabled, now that the classes are registered and a company
    // is open.
    principal->ActualizaEntradas();
  }
  void TearDown() override {
    // Cleared before the base class tears down, so the application does not keep a pointer to a
    // main window that is going away.
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
    SetFormatSettings(formatos);
  }
  TFormatSettings formatos;
  // Moves the cursor of the table to the row of the code and reads its sum. If the code is missing
  // the failure is recorded, but the value returned is then that of whatever row is current.
  static double S2(TFormSaldosBase* v, const char* codigo) {
    TQuarixTable& t = v->Saldos().Tabla();
    EXPECT_TRUE(t.Locate("Codigo", db::Variant(std::string(codigo)), {}));
    return t.FieldByName("S2")->AsFloat();
  }
};

TEST_F(SaldosPrincipal, UntickingAnActivityRebuildsTheActiveBalanceWindowOnly) {
  // A second activity with one income row of 70.00 in February.
  TQuarixTable& d = dm->Diario;
  // The example holds 1000 for this concept and client. The new row adds 70, so both windows show
  // 1070 with the two activities ticked and 1000 without the second.
  d.Append();
  d.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 2, 4));
  d.FieldByName("Tipo")->SetAsString("I");
  d.FieldByName("TipoGasto")->SetAsString("IE");
  d.FieldByName("Cliente")->SetAsString("43000001");
  d.FieldByName("Actividad")->SetAsInteger(2);
  d.FieldByName("Base1")->SetAsFloat(70);
  d.FieldByName("IVA1")->SetAsFloat(0);
  d.FieldByName("Total")->SetAsFloat(70);
  d.Post();
  // The year was opened before this activity existed, so the data module and the boxes are told of
  // it by hand. Index 0 is unused in both lists: the activities count from 1.
  dm->HayActividad[2] = true;
  principal->MuestraActividades({false, true, true, false, false, false},
                                {"", "PRIMERA", "SEGUNDA", "", "", ""});

  principal->Ejecuta(QStringLiteral("SaldosyGrficos1"));
  auto* clientes =
      dynamic_cast<TFormSaldosClientes*>(principal->FindMdiChild("FormSaldosClientes"));
  ASSERT_NE(clientes, nullptr);
  // Opened second, so it is the active window and the client balances lie behind it.
  principal->Ejecuta(QStringLiteral("SALDOS1"));
  auto* conceptos = dynamic_cast<TFormSaldos*>(principal->FindMdiChild("FormSaldos"));
  ASSERT_NE(conceptos, nullptr);
  ASSERT_EQ(principal->ActiveMdiChild(), conceptos);
  EXPECT_DOUBLE_EQ(S2(conceptos, "IE"), 1070);
  EXPECT_DOUBLE_EQ(S2(clientes, "43000001"), 1070);

  auto* check2 = FindWidgetAs<QCheckBox>(principal.get(), QStringLiteral("CheckA2"));
  ASSERT_NE(check2, nullptr);
  ASSERT_TRUE(check2->isChecked());
  Click(check2);
  EXPECT_FALSE(check2->isChecked());
  EXPECT_DOUBLE_EQ(S2(conceptos, "IE"), 1000);
  // The window behind keeps its sums until it is rebuilt while active.
  EXPECT_DOUBLE_EQ(S2(clientes, "43000001"), 1070);
  principal->Ejecuta(QStringLiteral("SaldosyGrficos1"));
  ASSERT_EQ(principal->ActiveMdiChild(), clientes);
  // Ticking the box again rebuilds the client window with both activities and gives 1070, the same
  // figure it had before. This step alone cannot prove a rebuild, so the box is unticked once more
  // and the sum must drop to 1000.
  Click(check2);
  EXPECT_DOUBLE_EQ(S2(clientes, "43000001"), 1070);
  // Still 1000 although both activities are ticked again: the window is now in the background and
  // was not rebuilt.
  EXPECT_DOUBLE_EQ(S2(conceptos, "IE"), 1000);
  Click(check2);
  EXPECT_DOUBLE_EQ(S2(clientes, "43000001"), 1000);
}

TEST_F(SaldosPrincipal, TheClientBalanceListingOpensTheClosedWindowAndClosesItAgain) {
  // The window must be closed beforehand; otherwise the listing would have no reason to open it
  // and close it again.
  ASSERT_EQ(principal->FindMdiChild(QStringLiteral("FormSaldosClientes")), nullptr);
  std::vector<std::string> texto;
  // The answer is keyed by the caption of the dialog here, not by its class. It sets the listing,
  // the range of codes and the type before printing, since printing reads them.
  script.AnswerDialog(QStringLiteral("Listado de Clientes y Proveedores (Saldos)"), [&](TForm& f) {
    FindWidgetAs<TRadioGroup>(&f, QStringLiteral("RadioListado"))->SetItemIndex(2);
    FindWidgetAs<TDBLookupCombo>(&f, QStringLiteral("LookupDesdeCodigo"))->SetKeyValue("40000001");
    FindWidgetAs<TDBLookupCombo>(&f, QStringLiteral("LookupHastaCodigo"))->SetKeyValue("43000003");
    FindWidgetAs<TRadioGroup>(&f, QStringLiteral("RadioTipo"))->SetItemIndex(1);
    texto =
        prueba::ImprimeListadoPdf(QDir::temp().filePath("saldos_principal.pdf").toStdString(),
                                  [&] { Click(FindWidget(&f, QStringLiteral("BitBtnImprimir"))); });
  });
  principal->Ejecuta(QStringLiteral("SaldosMensuales1"));
  // A closed window may be deleted only when the event loop gets to it. This forces the pending
  // deletions, so the lookups below do not find a window that is on its way out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(principal->FindMdiChild(QStringLiteral("FormSaldosClientes")), nullptr);
  // The pointer the class keeps to its open window must be cleared too, or later callers would use
  // a deleted one.
  EXPECT_EQ(TFormSaldosClientes::Abierta(), nullptr);
  ASSERT_EQ(texto.size(), 1u);
  EXPECT_NE(texto[0].find("Listado de Saldos Mensuales de Clientes / Proveedores"),
            std::string::npos)
      << texto[0];
  // The point for thousands and the comma for decimals come from the fixed formats applied in
  // SetUp.
  EXPECT_NE(texto[0].find("25.950,00"), std::string::npos) << texto[0];
}

TEST_F(SaldosPrincipal, TheConceptListingOpensTheWindowMinimisedAndClosesItAfter) {
  // Stays false if the answer never runs or leaves early, so the check after the listing fails in
  // those cases as well.
  bool minimizada = false;
  std::vector<std::string> texto;
  script.AnswerDialog(QStringLiteral("Listado de Saldos por Conceptos"), [&](TForm& f) {
    TForm* saldos = principal->FindMdiChild(QStringLiteral("FormSaldos"));
    // Inside the lambda a failed ASSERT leaves only the lambda, and the test goes on after
    // Ejecuta.
    ASSERT_NE(saldos, nullptr);
    minimizada = saldos->SubWindow() && saldos->SubWindow()->isMinimized();
    texto = prueba::ImprimeListadoPdf(
        QDir::temp().filePath("saldos_conceptos_principal.pdf").toStdString(),
        [&] { Click(FindWidget(&f, QStringLiteral("BitBtnImprimir"))); });
  });
  principal->Ejecuta(QStringLiteral("Saldosporconceptos1"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(minimizada);
  EXPECT_EQ(principal->FindMdiChild(QStringLiteral("FormSaldos")), nullptr);
  // Guards the accesses to texto[0] below, which would be out of bounds if nothing had been
  // printed.
  ASSERT_FALSE(texto.empty());
  EXPECT_NE(texto[0].find("Listado de Saldos por Conceptos"), std::string::npos);
  EXPECT_NE(texto[0].find("20.150,00"), std::string::npos) << texto[0];
}

// The hidden entry must still exist in the menu, so the lookup has to succeed before its
// visibility is checked. The cash-flow entry must give a child of the main window with the right
// class, not only the right name.
TEST_F(SaldosPrincipal, TheAnalysisEntryIsHiddenAndTheCashFlowEntryOpensItsWindow) {
  QAction* analisis =
      FindMenuItem(principal->MenuBar(), QStringLiteral("AnlisisMultidimensionaldeDatos1"));
  ASSERT_NE(analisis, nullptr);
  EXPECT_FALSE(analisis->isVisible());
  principal->Ejecuta(QStringLiteral("CashFlow1"));
  TForm* cash = principal->FindMdiChild(QStringLiteral("FormCashFlow"));
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(cash->ClassName(), "TFormCashFlow");
}

}  // namespace
}  // namespace quarix::app
