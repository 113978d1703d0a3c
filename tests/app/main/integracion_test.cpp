// The program's own windows reached from the main window, with every class
// registered as the program registers them.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <fstream>

#include "app/backup/arbol_ejercicios.h"
#include "app/backup/copia_seguridad.h"
#include "app/backup/dlg_backup.h"
#include "app/backup/form_config_backup.h"
#include "app/backup/recordatorio_copia.h"
#include "app/data/acceso_exclusivo.h"
#include "app/data/prepara_informe.h"
#include "app/fax/form_fax.h"
#include "app/main/anfitrion_programa.h"
#include "app/main/registro_ventanas.h"
#include "app/settings/form_ambito.h"
#include "app/settings/form_configu.h"
#include "app/update/form_web_update.h"
#include "app/upkeep/form_actualiza.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/led.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

// Runs the main window with the real window classes over a generated data root, and checks which
// windows its entries open, in which mode, and what they leave in the tables. The answers to
// dialogs and messages go into the script first, because a modal window is answered while the call
// that opens it is still running. A box without an answer fails the test, and so does an answer
// still pending at the end. The tests share the root, the clock and the data module of the base
// fixture, and the order is data module, company, main window.
class IntegracionTest : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    RegistraVentanasQuintaral();
  }
  void TearDown() override {
    // The application would otherwise keep pointing at the main window that the base class
    // destroys next. In a test that never set a main form this changes nothing.
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
  }
  // The example company's year open, as after the selection window.
  void AbrePrograma() {
    // The company is opened before the main window exists, and the entries are refreshed last, so
    // that their state reflects an open company. CreaPrincipal also ties the window to the data
    // module, which it can do only once the module has been made.
    AbreDM(2014);
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2014"));
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    principal->ActualizaEntradas();
  }
};

// "class:mode" or "class:page" of the window the script was shown, as the
// window itself holds them.
QString Describe(TForm& f) {
  // The name comes from the meta-object, as in Clase, so a namespace appears on both sides of a
  // comparison. A window that is neither of the two kinds below gives its class name alone.
  QString d = QString::fromLatin1(f.metaObject()->className());
  if (auto* b = dynamic_cast<TDlgBackup*>(&f)) d += ":" + b->Modo();
  if (auto* c = dynamic_cast<TFormConfigu*>(&f))
    d += ":" + QString::number(c->PageControl->currentIndex());
  return d;
}

QString Clase(const QMetaObject& m) { return QString::fromLatin1(m.className()); }

TEST_F(IntegracionTest, TheEntriesOpenTheirWindowsInTheirModes) {
  AbrePrograma();
  // Three entries share the one component DlgBackup and differ only in the mode, so the expected
  // text carries it: the restore entry must give the class name followed by ":RESTORE".
  const struct {
    const char* item;
    const char* ventana;  // component name
    QString esperado;
  } casos[] = {
      {"Realizarcopiasdeseguridad1", "DlgBackup", Clase(TDlgBackup::staticMetaObject) + ":BACKUP"},
      {"Restaurarcopiasdeseguridad1", "DlgBackup",
       Clase(TDlgBackup::staticMetaObject) + ":RESTORE"},
      {"Seguimientocopiasdeseguridad1", "DlgBackup",
       Clase(TDlgBackup::staticMetaObject) + ":SEGUIMIENTO"},
      {"Configurarcopiasdeseguridad2", "FormConfigBackup",
       Clase(TFormConfigBackup::staticMetaObject)},
      {"mbitodeTrabajo1", "FormAmbito", Clase(TFormAmbito::staticMetaObject)},
      {"Configurarentorno1", "FormConfigu", Clase(TFormConfigu::staticMetaObject) + ":0"},
      {"BuscarActualizaciones1", "FormWebUpdate",
       Clase(quintaral::update::TFormWebUpdate::staticMetaObject)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.item);
    QAction* a = FindMenuItem(principal->MenuBar(), QString::fromLatin1(c.item));
    ASSERT_NE(a, nullptr);
    // Ejecuta takes the entry's name and not this action, so whether a user could click it is
    // checked apart.
    EXPECT_TRUE(a->isEnabled());
    // Starts empty on each turn: if the window never opens, the comparison fails instead of
    // passing on the previous entry's text.
    QString visto;
    script.AnswerDialog(QString::fromLatin1(c.ventana), [&](TForm& f) { visto = Describe(f); });
    principal->Ejecuta(QString::fromLatin1(c.item));
    EXPECT_EQ(visto, c.esperado);
  }

  // The status panel's data refresh opens the settings on the network page.
  QString visto;
  script.AnswerDialog("FormConfigu", [&](TForm& f) { visto = Describe(f); });
  // The same window as for Configurarentorno1, which opened it on page 0; only the page tells the
  // two ways in apart.
  principal->LedDatos()->Clicked();
  EXPECT_EQ(visto, Clase(TFormConfigu::staticMetaObject) + ":3");

  // The fax is a child window of the main one.
  ASSERT_TRUE(FindMenuItem(principal->MenuBar(), "Fax1")->isEnabled());
  // Not modal, so the script has no part in it: the window is still open when the call returns and
  // is looked up among the children.
  principal->Ejecuta("Fax1");
  EXPECT_NE(dynamic_cast<quintaral::fax::TFormFax*>(principal->FindMdiChild("FormFax")), nullptr);

  // The reorganisation runs at once: another user's open table stops it
  // with its own message.
  ASSERT_TRUE(FindMenuItem(principal->MenuBar(), "Organizacindeficheros1")->isEnabled());
  // A second table object on the same Configu file plays the other user. It has to stay open until
  // Ejecuta returns, or exclusive access would be granted and the message would not come.
  TQuarixTable otra;
  otra.SetDatabaseName(raiz + "/General");
  otra.SetTableName("Configu");
  otra.Open();
  // No expectation follows the call: if this message is not shown, its answer stays pending and
  // TearDown reports it.
  script.AnswerMessage("Atención:",
                       "Imposible abrir ficheros en modo exclusivo. Para realizar este proceso no "
                       "puede haber más usuarios trabajando con el programa.",
                       mrOk);
  principal->Ejecuta("Organizacindeficheros1");
  otra.Close();
}

// After a disk loss: a new data root without any company, and the restore
// of a copy made on the old one brings the company and its year back.
TEST_F(IntegracionTest, ARestoreOnANewDataRootWithNoCompanyBringsTheCompanyBack) {
  AbreDM(2014);
  // Counts through a table of its own, on the root it is given, so it works both before and after
  // the data module is replaced. The path ends in the company's folder and Ejercicio2014.
  const auto Filas = [](const std::string& datos, const char* tabla) {
    TQuarixTable t;
    t.SetDatabaseName(datos + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2014");
    t.SetTableName(tabla);
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
  };
  const int conceptos = Filas(raiz, "Conceptos");
  // With no rows at the start, the comparison at the end would be 0 against 0 and prove nothing.
  ASSERT_GT(conceptos, 0);
  // Beside the data root and not inside it, so the copy is still at hand when the root changes.
  const std::string copias = folder.path() + "/Copias";
  fs::create_directories(copias);
  {
    // RealizaCopia is handed the guard that AccesoExclusivo has filled in, so access comes first.
    // The inner block ends the guard's life before the data module is let go.
    TExclusividad guarda;
    ASSERT_TRUE(AccesoExclusivo(&guarda));
    TOpcionesCopia op;
    op.ruta = copias + "/Copia.ZIP";
    RealizaCopia(guarda, {{kEmpresaEjemplo, {{"2014", "EUR"}}}}, op);
  }
  // The old module goes before raiz changes. AbreDM then reads the new raiz and, called without a
  // year, creates no example company, which is why no company is open.
  dm.reset();
  raiz = folder.path() + "/Nueva";
  GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
  AbreDM();
  ASSERT_FALSE(dm->EmpresaAbierta);
  CreaPrincipal();
  TApplication::SetMainForm(principal.get());
  principal->ActualizaEntradas();
  // The start's company selection, left with nothing to open.
  script.AnswerDialog("FormSelecEmp", [](TForm&) {});
  // The selection's answer is already queued, since showing the window is what brings it up. The
  // short run of events lets the start finish before the menu is used.
  principal->show();
  ProcessEventsFor(50);

  QAction* entrada = FindMenuItem(principal->MenuBar(), "Restaurarcopiasdeseguridad1");
  ASSERT_NE(entrada, nullptr);
  // Restoring has to be possible with no company open, because that is the very state a user is in
  // after losing the disk.
  ASSERT_TRUE(entrada->isEnabled());
  bool abierta = false;
  script.AnswerDialog("DlgBackup", [&](TForm& f) {
    abierta = true;
    auto& d = dynamic_cast<TDlgBackup&>(f);
    EXPECT_EQ(d.Modo(), "RESTORE");
    ASSERT_TRUE(d.PageControl->Page("TabRestore")->isEnabled());
    FocusWidget(d.EditFichero);
    QTest::keyClicks(d.EditFichero, QString::fromStdString(copias + "/Copia.ZIP"));
    // Tab takes the focus out of the file name, and the tree is expected to hold the archive's
    // contents right after it: the company on top and its year below.
    QTest::keyClick(d.EditFichero, Qt::Key_Tab);
    ASSERT_EQ(d.TreeRestore->topLevelItemCount(), 1);
    QTreeWidgetItem* ano = d.TreeRestore->topLevelItem(0)->child(0);
    ASSERT_NE(ano, nullptr);
    EXPECT_EQ(ano->text(0), "2014 EUR");
    // The click goes to a point of the viewport, so the year has to be scrolled into view before
    // its rectangle is taken.
    d.TreeRestore->scrollToItem(ano);
    QTest::mouseClick(d.TreeRestore->viewport(), Qt::LeftButton, {},
                      d.TreeRestore->visualItemRect(ano).center());
    ASSERT_EQ(d.LabelEjerciciosRestore->text(), "1");
    // Queued from inside the dialog's own answer, just before the click that raises it; the
    // message appears over the window while this function is still running.
    script.AnswerMessage("Atención:", "Restauración copia de seguridad finalizada.", mrOk);
    QTest::mouseClick(d.BtnAceptarRestore, Qt::LeftButton);
    QTest::mouseClick(d.findChild<QPushButton*>("BtnCerrarRestore"), Qt::LeftButton);
  });
  // Goes through the action itself, and a disabled action ignores trigger, so abierta would stay
  // false.
  entrada->trigger();
  ASSERT_TRUE(abierta);
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  // The company is in the company table again and its year opens.
  dm->Empresas.Refresh();
  bool empresa = false;
  for (dm->Empresas.First(); !dm->Empresas.Eof(); dm->Empresas.Next())
    empresa = empresa || dm->Empresas.FieldByName("NOMBRE")->AsString() == kEmpresaEjemplo;
  EXPECT_TRUE(empresa);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2014"));
  // raiz is the new root by now, so this counts the restored rows against those of the old one.
  EXPECT_EQ(Filas(raiz, "Conceptos"), conceptos);
}

// The file-name windows of the returns are made for each use: one kept from
// the start would carry the previous return's name into the next.
TEST_F(IntegracionTest, TheReturnsWindowsAreMadeOnlyWhenAsked) {
  AbrePrograma();
  principal->CreaVentanasFijas();
  // Shows that the class is known, so the count of 0 below means that the window was not made and
  // not that it could not be.
  ASSERT_TRUE(FormClassRegistered("TFormBOE"));
  const auto instancias = [](const QString& clase) {
    int n = 0;
    // Looks at the application's widgets and not at the main window's children, so a hidden window
    // made in advance is found too.
    for (QWidget* w : QApplication::allWidgets())
      if (auto* f = qobject_cast<TForm*>(w); f && f->ClassName() == clase) ++n;
    return n;
  };
  EXPECT_EQ(instancias("TFormBOE"), 0);
  EXPECT_EQ(instancias("TDlg80Bis"), 0);

  // The payment data of the open company, from the menu.
  QString visto;
  script.AnswerDialog("Datos modelos A.E.A.T.", [&](TForm& f) {
    visto = f.ClassName();
    if (auto* b = f.findChild<QPushButton*>("BtnCancelar")) b->click();
  });
  principal->Ejecuta("ConfigurarModelosOficialesAEAT1");
  EXPECT_EQ(visto, "TFormDatosAEAT");
}

TEST_F(IntegracionTest, TheStartProcessesRemindOfTheBackupAndTakeTheAutomaticCopy) {
  AbrePrograma();
  // The update check is switched off so that only the two copy steps speak. The reminder is due
  // because there is no last copy. The automatic one is due because 1 May plus 7 days is 8 May and
  // the clock stands at 17 May.
  ConfiguraSistema("AutoUpdate", db::Variant(false));
  ConfiguraSistema("OBLIGAR", db::Variant(true));
  ConfiguraSistema("UltimaCopiaSeguridad", db::Variant());
  ConfiguraSistema("AUTOMATICA", db::Variant(true));
  ConfiguraSistema("DiasAutomatica", db::Variant(7));
  ConfiguraSistema("UltimaCopiaAutomatica", db::Variant(Fecha(2024, 5, 1)));
  script.AnswerMessage("Atención:",
                       "Ha transcurrido el plazo máximo permitido desde la última copia de "
                       "seguridad. Por favor, realice una copia antes de seguir.",
                       mrOk);
  QString visto;
  script.AnswerDialog("DlgBackup", [&](TForm& f) { visto = Describe(f); });
  script.AnswerMessage("Atención:",
                       "Ha transcurrido el plazo máximo permitido desde la última copia de "
                       "seguridad automática. Por favor, espere unos instantes mientras el "
                       "sistema realiza una copia de seguridad automática.",
                       mrOk);
  principal->ProcesosAutomaticos();
  EXPECT_EQ(visto, Clase(TDlgBackup::staticMetaObject) + ":BACKUP");
  // A new year is marked for the automatic copy: the day's archive is made
  // in the default folder and the date of the copy is kept.
  EXPECT_TRUE(fs::is_regular_file(raiz + "/Copias de Seguridad Belmarc/Quintaral/" +
                                  NombreCopiaAutomatica(ahora)));
  dm->Configu.Refresh();
  // Asked with the same instant that made the copy due, so only the stored date can have turned
  // the answer to no.
  EXPECT_FALSE(CopiaAutomaticaPendiente(LeeAjustesCopia(dm->Configu), ahora));
}

TEST_F(IntegracionTest, TheStartProcessesRunTheSilentUpdateCheck) {
  // Nothing listens on port 1: the check reports that it cannot connect.
  std::ofstream(raiz + "/QUINTARAL.INI", std::ios::app)
      << "[ACTUALIZACION]\r\nURL:=http://127.0.0.1:1\r\n";
  // The address is appended to the settings file before the program is opened, so it is there when
  // FormCreate is given the root.
  AbrePrograma();
  ASSERT_TRUE(principal->FormCreate(raiz));
  // Setting the services returns those in force, so an empty set is put in for a moment just to
  // read them. Only the connection is changed, and the fixed clock and the names are kept.
  TSystemServices s = SetSystemServices({});
  s.internet_connected = [] { return true; };
  SetSystemServices(s);
  ConfiguraSistema("AutoUpdate", db::Variant(true));
  ConfiguraSistema("OBLIGAR", db::Variant(false));
  ConfiguraSistema("AUTOMATICA", db::Variant(false));
  script.AnswerMessage("Atención", "", mrOk);
  principal->ProcesosAutomaticos();
  // With both copy steps switched off, the update check is the only one left to show a box.
  ASSERT_EQ(script.Shown().size(), 1);
  EXPECT_TRUE(
      script.Shown()[0].contains("No se ha podido conectar con el servidor de actualizaciones"))
      << script.Shown()[0].toStdString();
}

TEST_F(IntegracionTest, AnUnfinishedSchemaUpdateEndsTheStart) {
  TempFolder::Write(raiz + "/QUINTARAL.INI", "[VERSION]\r\nVersionFicheros=2016\r\n");
  // With acaba true the update window is left through Salir, the closing message follows and
  // FormCreate returns false. With acaba false it is cancelled, there is no message and the start
  // goes on.
  const struct {
    bool acaba;
    bool arranca;
  } casos[] = {{true, false}, {false, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.acaba);
    script.AnswerDialog("FormActualiza", [&](TForm& f) {
      auto* actualiza = dynamic_cast<TFormActualiza*>(&f);
      ASSERT_NE(actualiza, nullptr);
      if (c.acaba)
        actualiza->Salir();
      else
        f.SetModalResult(mrCancel);
    });
    // Queued only where it is expected, since in the other case it would be left pending and fail
    // the test.
    if (c.acaba)
      script.AnswerMessage("Atención",
                           "La actualización de ficheros no ha terminado. El programa finalizará.",
                           mrOk);
    CreaPrincipal();
    EXPECT_EQ(principal->FormCreate(raiz), c.arranca);
    // Destroyed before the next turn, because CreaPrincipal builds the new window before it lets
    // go of the old one and two main windows would exist at once.
    principal.reset();
  }
}

TEST_F(IntegracionTest, TheReportPreviewMailsFromTheOpenCompany) {
  AbrePrograma();
  // Edit works on the current row, so the table is first placed on the open company; otherwise
  // another company could receive the address.
  dm->ReposicionaEmpresaActiva();
  dm->Empresas.Edit();
  dm->Empresas.FieldByName("EMAIL")->SetAsString("ventas@ejemplo.test");
  dm->Empresas.Post();
  // Both answers are queued before printing: the click in the preview opens the mail window while
  // the preview is still up.
  script.AnswerDialog("rbPrintPreview",
                      [](TForm& preview) { Click(FindWidget(&preview, "ppEmailButton")); });
  QString remitente, nombre;
  script.AnswerDialog("Enviar correo electrónico", [&](TForm& f) {
    remitente = FindWidgetAs<QLineEdit>(&f, "EditRemitente")->text();
    nombre = FindWidgetAs<QLineEdit>(&f, "EditNombre")->text();
  });
  quintaral::report::TReport informe;
  informe.name = "Prueba";
  PreparaInforme(informe, "Screen");
  quintaral::report::PrintReport(informe);
  EXPECT_EQ(remitente, "ventas@ejemplo.test");
  EXPECT_EQ(nombre, QString::fromUtf8(kEmpresaEjemplo));
}

TEST_F(IntegracionTest, TheProgramAnswersTheMailUpdateAndFaxWindows) {
  AbrePrograma();
  TAnfitrionPrograma& host = AnfitrionPrograma();
  EXPECT_EQ(host.ReposicionaEmpresaActiva().nombre, QString::fromUtf8(kEmpresaEjemplo));

  const quintaral::fax::TRemite remite{"Ana Pérez", "C/ Mayor 1", "Granada",   "18001",
                                       "Granada",   "958111111",  "958222222", "ana@example.com"};
  // Written and read back whole, so a field lost or swapped on the way would make the two records
  // differ.
  host.GuardaRegistro(remite);
  EXPECT_EQ(host.LeeRegistro(), remite);

  // The web update closes everything before the updater and reopens what
  // was open when the updater cannot start.
  principal->Ejecuta("Fax1");
  ASSERT_TRUE(host.CierraVentanas());
  EXPECT_EQ(principal->FindMdiChild("FormFax"), nullptr);
  // The steps go from the outside in: windows, system tables, company. ReabreBases takes no
  // arguments, so the company and the year it opens have to be remembered from before the close.
  host.CierraSistema();
  host.CierraEmpresa();
  EXPECT_FALSE(dm->EmpresaAbierta);
  EXPECT_FALSE(dm->Configu.Active());
  host.ReabreBases();
  EXPECT_TRUE(dm->Configu.Active());
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->EmpresaActiva, kEmpresaEjemplo);
  EXPECT_EQ(dm->EjercicioActivo, "2014");
  EXPECT_EQ(host.LeeRegistro(), remite);
}

}  // namespace
}  // namespace quarix::app
