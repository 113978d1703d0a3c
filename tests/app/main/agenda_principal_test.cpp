// The start-up review of the agenda with the program's own windows: which
// pages remind, "Cerrar" going on to the next one and "Ver Agenda" opening
// the agenda; and the side bar's outlay without a provision.
#include <QLineEdit>

#include "app/main/registro_ventanas.h"
#include "platform/ui/application.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

// Runs the review against the real window classes: they are registered first, then the sample
// company is opened for 2024 and the main window is created, so that RevisaAgenda() and Ejecuta()
// find both their windows and their tables.
class AgendaPrincipal : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    RegistraVentanasQuintaral();
    AbreDM(2024);
    // A failed open ends SetUp() here and the test body is not run, though TearDown() still is; it
    // must therefore cope with a main window that was never created.
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    principal->ActualizaEntradas();
  }
  void TearDown() override {
    // TApplication keeps the pointer beyond one test, so it is cleared before the base fixture
    // takes its own things down.
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
  }
  // Adds one page to the agenda table. The flag works backwards from what its name suggests: 0
  // leaves the reminder on and 1 turns it off.
  void Pagina(TDateTime fecha, int avisar, const std::string& tarea) {
    TQuarixTable& a = dm->Agenda;
    a.Append();
    a.FieldByName("FECHA")->SetAsDateTime(fecha);
    a.FieldByName("Avisar")->SetAsInteger(avisar);
    a.FieldByName("UNO")->SetAsString(tarea);
    a.Post();
  }
  // Counts the reminders shown since the test began, not since the last review, which is why a
  // second review takes the count from 1 to 2.
  int Avisos() const { return script.Shown().filter(QStringLiteral("Aviso Agenda")).size(); }
};

TEST_F(AgendaPrincipal, OnlyAPastPageWithTheReminderOnReminds) {
  Pagina(Fecha(2024, 5, 16), 0, "ayer");
  Pagina(Fecha(2024, 5, 15), 1, "anteayer");
  Pagina(Fecha(2024, 5, 18), 0, "mañana");
  std::vector<std::string> vistas;
  // The review leaves the agenda table on the page it is reminding of, so the current record tells
  // which page each window stands for.
  script.AnswerDialog(QStringLiteral("Aviso Agenda"), [&](TForm& f) {
    vistas.push_back(dm->Agenda.FieldByName("UNO")->AsString());
    Click(FindWidget(&f, QStringLiteral("BtnCerrar")));
  });
  principal->RevisaAgenda();
  EXPECT_EQ(Avisos(), 1);
  EXPECT_EQ(vistas, std::vector<std::string>{"ayer"});
  // Nothing changed: the next start reminds again.
  script.AnswerDialog(QStringLiteral("Aviso Agenda"),
                      [](TForm& f) { Click(FindWidget(&f, QStringLiteral("BtnCerrar"))); });
  principal->RevisaAgenda();
  EXPECT_EQ(Avisos(), 2);
}

TEST_F(AgendaPrincipal, CloseGoesOnAndVerAgendaOpensTheAgenda) {
  Pagina(Fecha(2024, 5, 10), 0, "primera");
  Pagina(Fecha(2024, 5, 12), 0, "segunda");
  std::vector<std::string> vistas;
  // The final 2 lets this one answer serve two windows, one for each page. The order in vistas is
  // by date, which is also the order in which the pages were added.
  script.AnswerDialog(
      QStringLiteral("Aviso Agenda"),
      [&](TForm& f) {
        vistas.push_back(dm->Agenda.FieldByName("UNO")->AsString());
        Click(FindWidget(&f, QStringLiteral("BtnCerrar")));
      },
      2);
  principal->RevisaAgenda();
  EXPECT_EQ(vistas, (std::vector<std::string>{"primera", "segunda"}));

  // Two separate answers, because the review goes on after "Ver Agenda": the first window opens
  // the agenda and the next one is simply closed.
  script.AnswerDialog(QStringLiteral("Aviso Agenda"),
                      [](TForm& f) { Click(FindWidget(&f, QStringLiteral("BtnVerAgenda"))); });
  script.AnswerDialog(QStringLiteral("Aviso Agenda"),
                      [](TForm& f) { Click(FindWidget(&f, QStringLiteral("BtnCerrar"))); });
  principal->RevisaAgenda();
  TForm* agenda = principal->FindMdiChild(QStringLiteral("FormAgenda"));
  ASSERT_NE(agenda, nullptr);
  EXPECT_EQ(agenda->ClassName(), QStringLiteral("TFormAgenda"));
}

TEST_F(AgendaPrincipal, TheSideBarOutlayNeedsAProvision) {
  // Runs while the window is open, so the state it sees is that of a record being inserted, still
  // without a code.
  script.AnswerDialog(QStringLiteral("Suplidos"), [this](TForm& f) {
    EXPECT_EQ(dm->Suplidos.State(), db::dsInsert);
    EXPECT_TRUE(dm->Suplidos.FieldByName("CODIGO")->IsNull());
    for (auto [nombre, texto] :
         {std::pair{"EditNIF", "11111111H"}, std::pair{"EditImporte", "20"},
          std::pair{"EditFactura", "S-1"}, std::pair{"EditConcepto", "TASA"},
          std::pair{"EditNIF2", "B2222222"}, std::pair{"EditNombre", "REGISTRO"}}) {
      auto* e = FindWidgetAs<QLineEdit>(&f, QString::fromLatin1(nombre));
      ASSERT_NE(e, nullptr) << nombre;
      e->setFocus();
      TypeText(e, QString::fromLatin1(texto));
    }
    // The message comes up inside the click on "Aceptar", so its answer has to be queued before
    // that click. The refusal leaves the window open, and "Cancelar" then drops the record: the
    // table is back in browse state and empty.
    script.AnswerMessage(QStringLiteral("Atención:"),
                         QStringLiteral("Seleccione la provisión de fondos relacionada"), mrOk);
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  principal->Ejecuta(QStringLiteral("Button1"));
  EXPECT_EQ(dm->Suplidos.State(), db::dsBrowse);
  EXPECT_TRUE(dm->Suplidos.IsEmpty());
}

}  // namespace
}  // namespace quarix::app
