// Access control on a generated data root: the login and its log rows, the
// code change, the security settings and the access-log browser.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <memory>

#include "app/access/dlg_report_accesos.h"
#include "app/access/form_accesos.h"
#include "app/access/form_cambio_password.h"
#include "app/access/form_seguridad.h"
#include "app/access/password_dlg.h"
#include "app/data/tdm.h"
#include "app/schemas/cifra_clave.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"
#include "tests/support/capturas.h"

namespace quarix::app {
namespace {

// Gives a whole day, to which the tests add a fraction for the hour: + 0.5 is noon. A date that
// cannot be encoded marks the test as failed but does not stop it.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// The log columns the tests compare; the defaulted == lets a whole vector of rows be checked in
// one expectation.
struct Fila {
  std::string usuario, informe, acceso;
  bool operator==(const Fila&) const = default;
};

// Gives each test a freshly generated data root, a data module open on it, a fixed clock, user and
// computer, and scripted answers to the message boxes. Tests call the forms' handlers directly and
// then read the tables through dm to see what was stored.
class AccesoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    // Reads ahora at each call rather than copying it, so a test moves the clock just by assigning
    // to it. The lambda holds this, which is why TearDown must put the earlier services back.
    s.now = [this] { return ahora; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 1, 2));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    // The count of failed tries is static and outlives each dialog; without this reset a test
    // would start with the failures of the one before it.
    TPasswordDlg::ReiniciaIntentos();
    // A message no test expected becomes a failure that quotes its caption and text.
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the data module goes while the components it uses are still
    // initialised.
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    // The other half of the script check: an answer still waiting means an expected message never
    // came up.
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  // Reads the rows in the order of the table's current index and leaves the cursor at the end, so
  // callers must not count on the position they had before.
  std::vector<Fila> Log() {
    std::vector<Fila> r;
    TQuarixTable& a = dm->Accesos;
    a.Refresh();
    for (a.First(); !a.Eof(); a.Next())
      r.push_back({a.FieldByName("Usuario")->AsString(), a.FieldByName("Informe")->AsString(),
                   a.FieldByName("Acceso")->AsString()});
    return r;
  }
  // The tests take this before and after a login and compare the difference, so they do not depend
  // on the count the generated data starts with. It moves the shared Password table to its first
  // row.
  int AccesosPrimerUsuario() {
    dm->Password.First();
    return dm->Password.FieldByName("Accesos")->AsInteger();
  }
  // This is the scrambled form as stored, so it is compared with CifraClave of a code, not with
  // the code itself.
  std::string ClaveGuardada() {
    dm->Password.First();
    return dm->Password.FieldByName("Clave")->AsString();
  }

  // Presses the button's handler without showing the dialog. mrNone means the code was refused and
  // the dialog stays open for another try, so one dialog can be passed in repeatedly.
  TModalResult Entra(TPasswordDlg& dlg, const QString& clave) {
    dlg.Password()->setText(clave);
    dlg.BitBtnAceptarClick();
    return dlg.ModalResult();
  }

  TempFolder folder;
  TDateTime ahora = Fecha(2024, 5, 17) + 0.5;
  TSystemServices previous;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

// The picture of the login for a person to look at, its help button with
// the help picture. Under the screenshot script (Xvfb with a window manager)
// it is the window as the screen shows it, frame and title included;
// offscreen, the window alone.
class CapturasTest : public AccesoTest {};

TEST_F(CapturasTest, TheLoginWithItsHelpButton) {
  TApplication::ApplyFixedFormats();
  TPasswordDlg dlg;
  dlg.show();
  const bool pantalla = QGuiApplication::platformName() == QLatin1String("xcb");
  // With a real display the window manager needs time to place and frame the window before the
  // screen is grabbed; offscreen only the pending events have to run.
  ProcessEventsFor(pantalla ? 700 : 30);
  auto* ayuda = dlg.findChild<QPushButton*>(QStringLiteral("BitBtnAyuda"));
  ASSERT_NE(ayuda, nullptr);
  EXPECT_FALSE(ayuda->icon().isNull());
  // Taken after the wait, because the frame's margins are known only once the window manager has
  // added them.
  const QRect marco = dlg.frameGeometry();
  const QPixmap p = pantalla ? QGuiApplication::primaryScreen()->grabWindow(
                                   0, marco.x(), marco.y(), marco.width(), marco.height())
                             : dlg.grab();
  ASSERT_FALSE(p.isNull());
  EXPECT_TRUE(p.save(prueba::RutaCaptura(QStringLiteral("quintaral_12_acceso_ayuda.png"))));
  dlg.hide();
}

// The answer to a wrong code while tries remain; the third failure brings a different message.
const QString kIncorrecta =
    QStringLiteral("La clave introducida es incorrecta. Inténtelo de nuevo.");

TEST_F(AccesoTest, TheCodeFieldTakesSixUpperCaseCharactersHidden) {
  TPasswordDlg dlg;
  EXPECT_EQ(dlg.Caption(), "Acceso a Quintaral");
  ASSERT_NE(FindWidget(&dlg, "PanelCabecera"), nullptr);
  EXPECT_EQ(FindWidgetAs<QLabel>(&dlg, "LabelTitulo")->text(), "Acceso a Quintaral");
  // Typed as key strokes, since the limit and the upper case are what is tested: "abc1234" loses
  // its seventh character and becomes "ABC123".
  TypeText(dlg.Password(), "abc1234");
  EXPECT_EQ(dlg.Password()->text(), "ABC123");
  EXPECT_EQ(dlg.Password()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(FindWidgetAs<QLabel>(&dlg, "Label2")->text(),
            "Si es la primera vez que accede la clave es 708190");
}

TEST_F(AccesoTest, TheFirstAccessCodeOpensCountsAndLogs) {
  const int antes = AccesosPrimerUsuario();
  TPasswordDlg dlg;
  EXPECT_EQ(Entra(dlg, "708190"), mrOk);
  EXPECT_EQ(AccesosPrimerUsuario(), antes + 1);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].informe, "Acceso Correcto");
  EXPECT_EQ(log[0].acceso, "AUTORIZADO");
  // Log() has walked to the end of the table, and its fields still show the last row, here the
  // only one.
  EXPECT_EQ(dm->Accesos.FieldByName("Equipo")->AsString(), "EQUIPO1");
}

TEST_F(AccesoTest, EnterInTheCodeFieldPressesAceptar) {
  // The keyboard handler is one instance for the whole process. The test installs it only when
  // there is none and removes only what it installed, so other tests find it as it was.
  const bool instalado = TAppKeyboard::Instance() != nullptr;
  if (!instalado) TAppKeyboard::Install();
  TPasswordDlg dlg;
  dlg.show();
  // Qt gives the keyboard focus only within an active window, so the dialog must be shown and
  // activated before the field is focused.
  dlg.activateWindow();
  FocusWidget(dlg.Password());
  TypeText(dlg.Password(), "708190");
  PressKey(Qt::Key_Return);
  EXPECT_EQ(dlg.ModalResult(), mrOk);
  // One row shows that Return pressed the button once, not twice.
  EXPECT_EQ(Log().size(), 1u);
  if (!instalado) TAppKeyboard::Uninstall();
}

TEST_F(AccesoTest, TheFirstAccessNoteGoesOnceTheCodeWasChanged) {
  {
    TPasswordDlg dlg;
    // isHidden, unlike isVisible, tells the note's own state even though the dialog around it was
    // never shown.
    EXPECT_FALSE(FindWidget(&dlg, "Label2")->isHidden());
  }
  dm->Password.First();
  dm->Password.Edit();
  // Written straight into the row, past the change form and its checks. The dialog decides about
  // the note when it is built, hence a second dialog below.
  dm->Password.FieldByName("Clave")->SetAsString(CifraClave("NUEVA1"));
  dm->Password.Post();
  TPasswordDlg dlg;
  EXPECT_TRUE(FindWidget(&dlg, "Label2")->isHidden());
  EXPECT_EQ(Entra(dlg, "NUEVA1"), mrOk);
}

TEST_F(AccesoTest, ACodeWhoseScrambleWouldLoseAByteIsRefused) {
  // "NUACT1" scrambles to a zero byte, where the stored string would end.
  EXPECT_FALSE(ClaveGuardableEntera("NUACT1"));
  EXPECT_TRUE(ClaveGuardableEntera("NUEVA1"));
  EXPECT_TRUE(ClaveGuardableEntera("708190"));
  const std::string antes = ClaveGuardada();
  TFormCambioPassword f;
  f.ClaveActual()->setText("708190");
  // setText moves no focus, so the handler that checks the current code on leaving the field is
  // called by hand.
  f.ClaveActualExit();
  script.AnswerMessage("Atención:", "Esta clave no se puede guardar. Por favor, elija otra clave.",
                       mrOk);
  f.NuevaClave()->setText("NUACT1");
  // Saved without leaving the new-code field first, so the refusal has to come from the save
  // handler itself. It empties the field and leaves the row alone.
  f.BitBtnGrabarClick();
  EXPECT_TRUE(f.NuevaClave()->text().isEmpty());
  EXPECT_EQ(ClaveGuardada(), antes);
}

// A code stored before new codes were checked may scramble to a zero byte
// ("NUACT1" ends in one): the row keeps all six bytes, so the code still
// opens and can be replaced, while its first five characters, which the
// field's zero padding would match, do not open.
TEST_F(AccesoTest, ACodeStoredWithAZeroByteStillOpensButNotItsShorterTwin) {
  dm->Password.First();
  dm->Password.Edit();
  dm->Password.FieldByName("Clave")->SetAsString(CifraClave("NUACT1"));
  dm->Password.Post();
  // One answer only: "NUACT" must be refused once, and "NUACT1" must then open in the same dialog
  // without a message.
  script.AnswerMessage("Atención:", kIncorrecta, mrOk);
  {
    TPasswordDlg dlg;
    EXPECT_EQ(Entra(dlg, "NUACT"), mrNone);
    EXPECT_EQ(Entra(dlg, "NUACT1"), mrOk);
  }
  TFormCambioPassword f;
  // This caption has no colon, while the form's other messages use "Atención:"; the script has to
  // follow each as written.
  script.AnswerMessage("Atención", "Clave Incorrecta", mrOk);
  f.ClaveActual()->setText("NUACT");
  f.ClaveActualExit();
  f.ClaveActual()->setText("NUACT1");
  f.ClaveActualExit();
  script.AnswerMessage("Atención:", "Por favor, confirme la nueva clave", mrOk);
  f.NuevaClave()->setText("NUEVA1");
  f.NuevaClaveExit();
  f.NuevaClave()->setText("NUEVA1");
  script.AnswerMessage("Atención:", "Su clave de acceso ha sido MODIFICADA.", mrOk);
  f.BitBtnGrabarClick();
  EXPECT_EQ(f.ModalResult(), mrOk);
  EXPECT_EQ(ClaveGuardada(), CifraClave("NUEVA1"));
}

TEST_F(AccesoTest, ThreeWrongCodesAreLoggedWithoutTheTypedTextAndEndTheLogin) {
  TPasswordDlg dlg;
  // The closing 2 answers the same message twice, for the first two tries; the third gets the
  // message below.
  script.AnswerMessage("Atención:", kIncorrecta, mrOk, 2);
  script.AnswerMessage(
      "Atención:", "Se ha excedido el número máximo de intentos. Se finalizará la sesión.", mrOk);
  // Three kinds of wrong code: one character short, the right length with the last digit changed,
  // and nothing alike.
  EXPECT_EQ(Entra(dlg, "70819"), mrNone);
  EXPECT_EQ(Entra(dlg, "708191"), mrNone);
  EXPECT_NE(Entra(dlg, "AAAAAA"), mrOk);
  // The login has ended with some result other than mrOk; which one is left open here.
  EXPECT_NE(dlg.ModalResult(), mrNone);
  // The user is given as unknown and only the number of the try is noted, so a mistyped code
  // cannot be read back from the log.
  const std::vector<Fila> esperado = {
      {"(desconocido)", "Acceso incorrecto (Intento 1)", "DENEGADO"},
      {"(desconocido)", "Acceso incorrecto (Intento 2)", "DENEGADO"},
      {"(desconocido)", "Acceso incorrecto (Intento 3) Finaliza Programa.", "DENEGADO"}};
  EXPECT_EQ(Log(), esperado);
}

TEST_F(AccesoTest, AGoodCodeAfterAFailureLogsBoth) {
  const int antes = AccesosPrimerUsuario();
  script.AnswerMessage("Atención:", kIncorrecta, mrOk);
  {
    TPasswordDlg dlg;
    EXPECT_EQ(Entra(dlg, "123456"), mrNone);
  }
  // The count covers the run, not one dialog.
  TPasswordDlg otro;
  EXPECT_EQ(Entra(otro, "708190"), mrOk);
  // A good code does not set the count back: the one failure from the earlier dialog still stands.
  EXPECT_EQ(TPasswordDlg::Intentos(), 1);
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].acceso, "DENEGADO");
  EXPECT_EQ(log[1].acceso, "AUTORIZADO");
  EXPECT_EQ(AccesosPrimerUsuario(), antes + 1);
}

TEST_F(AccesoTest, TheNewCodeMustBeSixCharactersNewAndTypedTwice) {
  const std::string antes = ClaveGuardada();
  TFormCambioPassword f;
  f.ClaveActual()->setText("708190");
  f.ClaveActualExit();
  // Each code is paired with the message that refuses it: "ABC12" has five characters, and the
  // second is the code already in use. Both are saved directly, and the stored code must stay as
  // it was each time.
  const struct {
    const char* nueva;
    const char* mensaje;
  } rechazos[] = {{"ABC12", "Introduzca una clave de 6 caracteres"},
                  {"708190",
                   "La nueva clave no puede ser la misma que la anterior. Debe introducir una "
                   "clave distinta."}};
  for (const auto& r : rechazos) {
    script.AnswerMessage("Atención:", r.mensaje, mrOk);
    f.NuevaClave()->setText(r.nueva);
    f.BitBtnGrabarClick();
    EXPECT_EQ(ClaveGuardada(), antes) << r.nueva;
  }
  script.AnswerMessage("Atención:", "Por favor, confirme la nueva clave", mrOk);
  f.NuevaClave()->setText("NUEVA1");
  // Leaving the field the first time keeps the code in the form, asks for it again and empties the
  // field for the second typing.
  f.NuevaClaveExit();
  EXPECT_TRUE(f.NuevaClave()->text().isEmpty());
  script.AnswerMessage("Atención:",
                       "Ha introducido dos claves diferentes. Debe introducir DOS veces la nueva "
                       "clave. Por favor, repita el proceso.",
                       mrOk);
  f.NuevaClave()->setText("NUEVA2");
  // The second leaving compares "NUEVA2" with the "NUEVA1" kept from the first and rejects the
  // pair.
  f.NuevaClaveExit();
  EXPECT_EQ(ClaveGuardada(), antes);

  // The mismatch dropped the first typing too, so the request to confirm appears again and both
  // typings are repeated. This time the second is compared by the save handler.
  script.AnswerMessage("Atención:", "Por favor, confirme la nueva clave", mrOk);
  f.NuevaClave()->setText("NUEVA1");
  f.NuevaClaveExit();
  f.NuevaClave()->setText("NUEVA1");
  script.AnswerMessage("Atención:", "Su clave de acceso ha sido MODIFICADA.", mrOk);
  f.BitBtnGrabarClick();
  EXPECT_EQ(f.ModalResult(), mrOk);
  EXPECT_EQ(ClaveGuardada(), CifraClave("NUEVA1"));
  // The clock stands at noon, yet the stored date equals the bare day: the time of day is dropped.
  EXPECT_EQ(dm->Password.FieldByName("FechaRenovacion")->AsDateTime(), Fecha(2024, 5, 17));
}

TEST_F(AccesoTest, AWrongCurrentCodeThreeTimesClosesTheChange) {
  TFormCambioPassword f;
  script.AnswerMessage("Atención", "Clave Incorrecta", mrOk, 3);
  for (int i = 0; i < 3; ++i) {
    // Gives 111110, 111111 and 111112, all of full length, so they fail for being wrong and not
    // for being short.
    f.ClaveActual()->setText(QString("11111%1").arg(i));
    f.ClaveActualExit();
  }
  EXPECT_EQ(f.ModalResult(), mrCancel);
}

TEST_F(AccesoTest, SecurityPeriodsFollowTheDaysAndProtectionGovernsRenewal) {
  TFormSeguridad f;
  EXPECT_EQ(f.Paginas()->ActivePageIndex(), 0);
  f.CheckAcceso()->setChecked(true);
  f.CheckRenovar()->setChecked(true);
  EXPECT_TRUE(f.CheckRenovar()->isEnabled());
  EXPECT_TRUE(f.Periodo()->isEnabled());
  // The link runs both ways: typing 45 selects entry 4 and 90 entry 1, while choosing entry 3
  // writes 360 into the days.
  f.Dias()->setText("45");
  EXPECT_EQ(f.Periodo()->ItemIndex(), 4);
  f.Dias()->setText("90");
  EXPECT_EQ(f.Periodo()->ItemIndex(), 1);
  f.Periodo()->SetItemIndex(3);
  EXPECT_EQ(f.Dias()->text(), "360");

  f.Dias()->setText("0");
  script.AnswerMessage("Atención:",
                       "Debe introducir la periodicidad con la que se solicitará la renovación de "
                       "las claves de acceso",
                       mrOk);
  f.BitBtnGrabarClick();
  EXPECT_EQ(f.ModalResult(), mrNone);
  // The form opened on page 0, so it is the refusal that brings up page 1.
  EXPECT_EQ(f.Paginas()->ActivePageIndex(), 1);

  // Set while the field is still enabled; switching the protection off next also clears and
  // disables the renewal.
  f.Dias()->setText("180");
  f.CheckAcceso()->setChecked(false);
  EXPECT_FALSE(f.CheckRenovar()->isEnabled());
  EXPECT_FALSE(f.CheckRenovar()->isChecked());
  EXPECT_FALSE(f.Dias()->isEnabled());
  f.BitBtnGrabarClick();
  EXPECT_EQ(f.ModalResult(), mrOk);
  dm->Configu.Refresh();
  EXPECT_FALSE(dm->Configu.FieldByName("RENOVAR")->AsBoolean());
  // The 180 days are saved although renewal is off and the field disabled.
  EXPECT_EQ(dm->Configu.FieldByName("DiasPassword")->AsInteger(), 180);
}

TEST_F(AccesoTest, TheLogBrowserShowsItsColumnsAndChangesOrder) {
  // ZETA is written before ALFA, so ALFA in first place below can only come from the order by
  // user.
  dm->GrabaAcceso("ZETA", "Acceso Correcto", "AUTORIZADO");
  dm->GrabaAcceso("ALFA", "Acceso incorrecto (Intento 1)", "DENEGADO");
  TFormAccesos f;
  EXPECT_EQ(f.Caption(), "Control de accesos al programa");
  EXPECT_EQ(dm->Accesos.IndexName(), "HoraEntrada");
  f.Orden()->setCurrentIndex(1);
  EXPECT_EQ(dm->Accesos.IndexName(), "Usuario");
  dm->Accesos.First();
  EXPECT_EQ(dm->Accesos.FieldByName("Usuario")->AsString(), "ALFA");
  f.Orden()->setCurrentIndex(2);
  EXPECT_EQ(dm->Accesos.IndexName(), "Acceso");
  EXPECT_EQ(f.Grid()->model()->headerData(6, Qt::Horizontal).toString(), "Acceso");
}

TEST_F(AccesoTest, TheListingTakesEveryEntryOfItsLastDay) {
  // The fractions are hours: noon on the 14th, 09:36 on the 15th, 23:31 on the 16th and 02:24 on
  // the 17th. NOCHE is the row that matters: a plain comparison with the 16th at midnight would
  // lose it.
  const struct {
    TDateTime cuando;
    const char* usuario;
  } filas[] = {{Fecha(2024, 5, 14) + 0.5, "ANTES"},
               {Fecha(2024, 5, 15) + 0.4, "PRIMERO"},
               {Fecha(2024, 5, 16) + 0.98, "NOCHE"},
               {Fecha(2024, 5, 17) + 0.1, "DESPUES"}};
  for (const auto& f : filas) {
    // GrabaAcceso takes the entry time from the clock, so the clock is set before each row.
    ahora = f.cuando;
    dm->GrabaAcceso(f.usuario, "Acceso Correcto", "AUTORIZADO");
  }
  QStringList textos;
  // Collects the text of every page in place of a preview window. It holds textos by reference, so
  // the earlier factory must be back before the test returns.
  const auto previo = quintaral::report::SetPreviewerFactory(
      [&](quintaral::report::TReport&, std::vector<quintaral::report::TPage> paginas) {
        for (const auto& p : paginas)
          for (const auto& t : p.texts) textos << t.text;
      });
  TDlgReportAccesos dlg;
  EXPECT_EQ(dlg.Caption(), "Listado de Accesos al Programa");
  EXPECT_EQ(dlg.Desde()->Date(), Fecha(2024, 5, 14));
  // The 17th is both the day of the last entry and the clock's own day, since the loop left ahora
  // there.
  EXPECT_EQ(dlg.Hasta()->Date(), Fecha(2024, 5, 17));

  dlg.Desde()->SetDate(Fecha(2024, 5, 16));
  dlg.Hasta()->SetDate(Fecha(2024, 5, 15));
  script.AnswerMessage("Atención", "Fecha Desde mayor que Fecha Hasta", mrOk);
  dlg.Imprime(true);
  // With the dates reversed nothing may reach the previewer, and the dialog stays open for a
  // correction.
  EXPECT_TRUE(textos.isEmpty());
  EXPECT_EQ(dlg.ModalResult(), mrNone);

  dlg.Desde()->SetDate(Fecha(2024, 5, 15));
  dlg.Hasta()->SetDate(Fecha(2024, 5, 16));
  dlg.Imprime(true);
  quintaral::report::SetPreviewerFactory(previo);
  EXPECT_TRUE(textos.contains("Listado de Accesos al Programa"));
  EXPECT_TRUE(textos.contains("Usuario del sistema"));
  EXPECT_TRUE(textos.contains("PRIMERO"));
  EXPECT_TRUE(textos.contains("NOCHE"));
  EXPECT_FALSE(textos.contains("ANTES"));
  EXPECT_FALSE(textos.contains("DESPUES"));
  EXPECT_EQ(dlg.ModalResult(), mrOk);
}

}  // namespace
}  // namespace quarix::app
