// The main window once started: its widgets and menus, the guards of the
// entries, the single MDI instance per name, the captions of the returns by
// year, the activity boxes and the automatic processes after start.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "app/companies/form_empresas.h"
#include "app/main/menu_principal.h"
#include "app/common/ventanas_registradas.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/led.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/controls/outlook_bar.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

// The tests that run entries without an open company all expect this exact text, so a change of
// wording in the program has to be made here too.
const QString kNoEmpresa = QStringLiteral(
    "No tiene ninguna empresa abierta. Seleccione la opción General, Seleccionar Empresa y "
    "Ejercicio y abra una empresa.");

// Tests here follow one order: open the data module, write the settings the window reads at start,
// create the window, then queue the answers in the script and only after that run the entry or
// event that raises the dialogs. An answer queued after the action would come too late, because
// the action returns only once its dialog has been dealt with.
class VentanaTest : public PrincipalTest {
 protected:
  // Looks an entry up by its name and not by its caption, since a caption such as that of
  // Modelo110 changes with the open year.
  QAction* Item(const char* nombre) { return FindMenuItem(principal->MenuBar(), nombre); }
  // The window as the program shows it: the login is off and the company
  // selection is answered with Escape.
  void Muestra() {
    // Both the class and its answer must be in place before show(), because the company selection
    // comes up as part of the start.
    RegistraPrueba("TFormSelecEmp", "FormSelecEmp");
    script.AnswerDialog("TFormSelecEmp", [](TForm&) {});
    principal->show();
    // Gives the event loop time for the start. 50 ms is short enough that the start timer has not
    // fired yet, so the automatic processes stay out of the tests that use this helper.
    ProcessEventsFor(50);
  }
  // Closes whatever is open first, so it also serves to switch from one year to another. A failed
  // ASSERT leaves this helper only: the calling test records the failure but goes on.
  void AbreEjercicio(const char* ano) {
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, ano));
  }
};

TEST_F(VentanaTest, ShowsTheSideBarStatusPanelAndTheNineMenus) {
  AbreDM();
  CreaPrincipal();
  ASSERT_TRUE(principal->FormCreate(raiz));
  Muestra();
  // Only the first 18 characters are compared, which is exactly "Quintaral  v. 2014" with its two
  // spaces; the company and year may follow them in the caption.
  EXPECT_EQ(principal->Caption().left(18), "Quintaral  v. 2014");
  EXPECT_TRUE(MissingVisibleWidgets(principal.get(),
                                    {"PanelBar", "Bar", "Panel1", "LedFiltro", "LabelActividades",
                                     "LedDatos", "Panel2", "Panel3", "HeaderVista", "HeaderVarios",
                                     "HeaderAlta", "Button3", "Button7", "Button15"})
                  .isEmpty())
      << MissingVisibleWidgets(principal.get(), {"PanelBar", "Bar"}).join(",").toStdString();
  // The filter panel appears only with an open company that has activities to tick; none is open
  // here.
  EXPECT_FALSE(FindWidget(principal.get(), "PanelFiltro")->isVisible());
  EXPECT_EQ(principal->Bar()->ActiveGroup(), 1);
  EXPECT_EQ(principal->LabelActividades()->text(), "Actividades Filtradas");

  QStringList menus;
  // The list comparison checks order and number as well as the texts, ampersands of the shortcuts
  // included.
  for (QAction* a : principal->MenuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"&General", "Libros", "Impuestos", "Existencias", "Análisis",
                                "Listados", "&Utilidades", "&Soporte", "Ayuda"}));
  // Walks the table that describes the menu, so an entry added there is checked without touching
  // this test. The trace names the entry that fails.
  for (const TEntradaMenu& e : EntradasMenuPrincipal()) {
    SCOPED_TRACE(e.nombre.toStdString());
    QAction* a = Item(e.nombre.toUtf8().constData());
    ASSERT_NE(a, nullptr);
    // The captions of these two depend on the open year and are checked in the tests on years, so
    // the title in the table is not demanded of them.
    if (e.nombre != "Modelo300" && e.nombre != "Modelo110") {
      EXPECT_EQ(a->text(), e.titulo);
    }
    // Entries whose window no part has registered yet are there, disabled (a
    // hidden action reads as disabled whatever its class).
    if (!e.clase.isEmpty() && a->isVisible()) {
      // The expected state is worked out from the registry instead of being fixed, so the check
      // holds whether or not the class of the window has been registered in this run.
      EXPECT_EQ(a->isEnabled(), FormClassRegistered(e.clase));
    }
  }
  for (const char* oculto : {"ConectarconServidorRemoto1", "ImpresinModelosOficialesAEAT1",
                             "CierredelEjercicio1", "AnlisisMultidimensionaldeDatos1"})
    EXPECT_FALSE(Item(oculto)->isVisible()) << oculto;
  // Enabled once the books have registered their browser.
  EXPECT_EQ(Item("Librodeingresosygastos1")->isEnabled(),
            FormClassRegistered(QStringLiteral("TFormDiario")));
  EXPECT_TRUE(Item("Empresas1")->isEnabled());
  // Still waiting at this point: the processes after start have not run, so none of their dialogs
  // needs an answer.
  EXPECT_TRUE(principal->Timer1()->isActive());
  // The help of the menu and of F1 is the page the root holds.
  EXPECT_TRUE(QFileInfo::exists(TApplication::HelpFile()))
      << TApplication::HelpFile().toStdString();
  QString abierta;
  // Replaces the desktop services with a function that notes the file and reports success, so no
  // viewer is started. It captures a local by reference, which is why the previous services must
  // be put back before the test ends.
  const auto previo = SetDesktopServices({{}, [&](const QString& f, int) {
                                            abierta = f;
                                            return true;
                                          }});
  // Runs the entry by name, without going through its QAction.
  principal->Ejecuta("Ayuda2");
  SetDesktopServices(previo);
  EXPECT_EQ(abierta, TApplication::HelpFile());
  const QString png = QString::fromStdString(folder.File("principal.png"));
  EXPECT_TRUE(GrabToPng(principal.get(), png));
  // Stopped while still pending, so that it cannot start the automatic processes once the checks
  // are done.
  principal->Timer1()->stop();
}

// The desktop refuses to open anything here, which must lead to the text window of the program and
// not to a silent failure.
TEST_F(VentanaTest, WithNoViewerTheHelpOpensInTheProgramsOwnWindow) {
  AbreDM();
  CreaPrincipal();
  ASSERT_TRUE(principal->FormCreate(raiz));
  Muestra();
  TDesktopServices sin;
  // Returning false stands for a system with no application to open the help.
  sin.open_url = [](const QString&) { return false; };
  const TDesktopServices previo = SetDesktopServices(sin);
  Item("Ayuda2")->trigger();
  // trigger() has run the entry by the time it returns, so the real services can be restored at
  // once, before any check can leave the test.
  SetDesktopServices(previo);
  QTextBrowser* ayuda = nullptr;
  // The test has no pointer to the help window, so it searches the top level widgets by object
  // name. The visibility check passes over a help window that was closed but still exists.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "VentanaAyuda" && w->isVisible()) ayuda = qobject_cast<QTextBrowser*>(w);
  ASSERT_NE(ayuda, nullptr);
  EXPECT_TRUE(ayuda->isReadOnly());
  EXPECT_EQ(ayuda->windowTitle(), "Ayuda de Quintaral");
  EXPECT_EQ(ayuda->document()->firstBlock().text().trimmed(), "Quintaral");
  EXPECT_TRUE(ayuda->toPlainText().contains("General, Gestión de Empresas y Ejercicios"));
  // The help is a top level window of its own, so it is closed here and not left open for the
  // following tests.
  ayuda->close();
}

// Goes through two guards in turn: first no company open, then a company whose book has no rows.
// In the second case the user decides, so both answers are tried.
TEST_F(VentanaTest, EntriesNeedingACompanyShowTheMessageAndReturnsAskOnAnEmptyBook) {
  AbreDM(2014);
  CreaPrincipal();
  RegistraPrueba("TFormDiario", "FormDiario");
  script.AnswerMessage("Atención:", kNoEmpresa, mrOk);
  // Only the difference from this count matters, so windows created earlier cannot upset the
  // check.
  const int antes = Creadas("TFormDiario");
  principal->Ejecuta("Librodeingresosygastos1");
  EXPECT_EQ(Creadas("TFormDiario"), antes);
  // The payment data are those of the open company: with none open there
  // is no row the dialog could rightly edit.
  RegistraPrueba("TFormDatosAEAT", "FormDatosAEAT");
  script.AnswerMessage("Atención:", kNoEmpresa, mrOk);
  const int datos = Creadas("TFormDatosAEAT");
  principal->Ejecuta("ConfigurarModelosOficialesAEAT1");
  EXPECT_EQ(Creadas("TFormDatosAEAT"), datos);

  // The year just opened has an empty book, which is what brings up the question below in place of
  // the message about the missing company.
  AbreEjercicio("2014");
  RegistraPrueba("TDlgMod303", "DlgMod303");
  script.AnswerMessage("Atención:", "No existe ningún registro en el diario. ¿ Desea continuar ?",
                       mrCancel);
  // Cancel must stop before the dialog is created, so the count stays the same; after OK it must
  // grow by exactly one.
  const int dlg = Creadas("TDlgMod303");
  principal->Ejecuta("Modelo300");
  EXPECT_EQ(Creadas("TDlgMod303"), dlg);
  // OK goes on to the return.
  script.AnswerMessage("Atención:", "", mrOk);
  script.AnswerDialog("TDlgMod303", [](TForm&) {});
  principal->Ejecuta("Modelo300");
  EXPECT_EQ(Creadas("TDlgMod303"), dlg + 1);
}

// Runs the same guard over a table of entries that need an open year, one row for each entry with
// the window it would open.
TEST_F(VentanaTest, BookEntriesThatReadTheYearAskForACompanyFirst) {
  AbreDM(2014);
  const struct {
    const char* entrada;
    const char* clase;
    const char* nombre;
  } entradas[] = {
      {"SALDOS1", "TFormSaldos", "FormSaldos"},
      {"Existencias1", "TFormExistencias", "FormExistencias"},
      {"LibrodeVencimientos2", "TDlgReportVtos", "DlgReportVtos"},
      {"Librodeingresosygastosporconceptos1", "TDlgReportMayor", "DlgReportMayor"},
      {"Saldosporconceptos1", "TDlgSaldosConceptos", "DlgSaldosConceptos"},
      {"LibroMayordeClientesyProveedores1", "TDlgReportMayorClientes", "DlgReportMayorClientes"},
      {"Ingresosgeneradosautomticamente1", "TDlgReportIngresos", "DlgReportIngresos"},
  };
  // Every window registered, so that each entry is enabled as in the program.
  RegistraPrueba("TFormSaldos", "FormSaldos");
  for (const auto& e : entradas) RegistraPrueba(e.clase, e.nombre);
  // Created after the registrations, since an entry whose class is not registered is disabled, and
  // the loop requires each one to be enabled.
  CreaPrincipal();
  principal->show();
  for (const auto& e : entradas) {
    SCOPED_TRACE(e.entrada);
    const int antes = Creadas(e.clase);
    // Some listings open the balance window to take their figures from it, as Saldosporconceptos1
    // does. Counting it as well shows that the guard comes before any such helper window.
    const int saldos = Creadas("TFormSaldos");
    QAction* item = Item(e.entrada);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    script.AnswerMessage("Atención:", kNoEmpresa, mrOk);
    item->trigger();
    // An empty queue proves that the message was really shown. Without this check an entry that
    // did nothing would pass, and its unused answer would serve the next round.
    EXPECT_TRUE(script.Pending().isEmpty());
    EXPECT_EQ(Creadas(e.clase), antes);
    EXPECT_EQ(Creadas("TFormSaldos"), saldos);
  }
}

TEST_F(VentanaTest, Model390ReorganisesFirstAnd115OpensOnItsPageAndSize) {
  AbreDM(2014);
  AbreEjercicio("2014");
  CreaPrincipal();
  principal->show();
  RegistraPrueba("TFormDiario", "FormDiario");
  RegistraPrueba("TFormIndexar", "FormIndexar");
  RegistraPrueba("TDlgMod390", "DlgMod390");
  RegistraPreparada("TDlgReport115", "DlgReport115");
  // Opens a book window on purpose, so that there is a child for Modelo3901 to close before its
  // dialog appears.
  principal->Ejecuta("Librodeingresosygastos1");
  ASSERT_EQ(principal->MdiChildren().size(), 1);
  const int indexar = Creadas("TFormIndexar");
  // Starts at -1 to tell a dialog that was never shown from one shown with no children left, which
  // gives 0.
  int hijasAlAbrir = -1;
  // Three returns are run on the empty book below, Modelo3901 and the two 115 entries, and the
  // answer is queued for 3 uses.
  script.AnswerMessage("Atención:", "No existe ningún registro en el diario. ¿ Desea continuar ?",
                       mrOk, 3);
  // The checks sit inside the answer because the order is the point: the windows must be closed
  // and the reindexing done when the dialog opens, not merely by the time the entry returns.
  script.AnswerDialog("TDlgMod390", [&](TForm&) {
    hijasAlAbrir = static_cast<int>(principal->MdiChildren().size());
    EXPECT_EQ(Creadas("TFormIndexar"), indexar + 1);
  });
  principal->Ejecuta("Modelo3901");
  EXPECT_EQ(hijasAlAbrir, 0);

  // Both entries open the same dialog class and differ in the page chosen before it is shown.
  const struct {
    const char* item;
    int pagina;
  } casos[] = {{"Modelo115Retencionessobrearrendamientos1", 1}, {"Detalle1151", 0}};
  for (const auto& c : casos) {
    script.AnswerDialog("TDlgReport115", [&](TForm& f) {
      // The cast to a reference throws if the form is of another type, so the class has to be
      // registered with RegistraPreparada and not with RegistraPrueba.
      EXPECT_EQ(dynamic_cast<PruebaPreparada&>(f).pagina, c.pagina) << c.item;
      // The size is checked for page 1 only; the table's other entry opens on page 0 with no
      // demand on its size.
      if (c.pagina == 1) {
        EXPECT_EQ(f.width(), 435);
        EXPECT_EQ(f.height(), 294);
      }
    });
    principal->Ejecuta(c.item);
  }
}

// The second run of the entry must find the window by name and reuse it instead of creating
// another child.
TEST_F(VentanaTest, AnMdiWindowOpenedTwiceExistsOnceMaximised) {
  AbreDM(2014);
  AbreEjercicio("2014");
  CreaPrincipal();
  RegistraPrueba("TFormDiario", "FormDiario");
  principal->show();
  principal->Ejecuta("Librodeingresosygastos1");
  principal->Ejecuta("Librodeingresosygastos1");
  EXPECT_EQ(principal->MdiChildren().size(), 1);
  ASSERT_TRUE(principal->ExisteVentana("FormDiario"));
  // The name is compared with its case, so callers must spell it exactly as the window was named.
  EXPECT_FALSE(principal->ExisteVentana("formdiario"));
  EXPECT_TRUE(principal->FindMdiChild("FormDiario")->SubWindow()->isMaximized());
  // True means that every child agreed to close, which the empty list then confirms.
  EXPECT_TRUE(principal->CierraVentanas());
  EXPECT_TRUE(principal->MdiChildren().isEmpty());
}

TEST_F(VentanaTest, TheReturnCaptionsFollowTheOpenYearBothWays) {
  AbreDM(2011);
  TDateTime i = 0, f = 0;
  TryEncodeDate(2009, 1, 1, i);
  TryEncodeDate(2009, 12, 31, f);
  // Adds 2009 beside the 2011 of the data module, so the company has a year on each side of the
  // change of caption.
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2009, "EUR", i, f, false));
  CreaPrincipal();
  AbreEjercicio("2011");
  // Called by hand so that this test depends only on how the captions are worked out, not on who
  // asks for the update.
  principal->UpdateMenu();
  // The space before the closing bracket belongs to this caption and is absent from that of 2009;
  // the comparison is exact.
  EXPECT_EQ(Item("Modelo110")->text(), "Modelo 111 (Retenciones actividades económicas )");
  EXPECT_EQ(Item("Modelo300")->text(), "Modelo 303 (IVA trimestral)");
  // Going back to the older year must restore the older caption, so the update has to write both
  // cases and not just the newer one.
  AbreEjercicio("2009");
  principal->UpdateMenu();
  EXPECT_EQ(Item("Modelo110")->text(), "Modelo 110 (Retenciones actividades económicas)");
  EXPECT_EQ(Item("Modelo300")->text(), "Modelo 303 (IVA trimestral)");
  principal->MuestraTitulo();
  // The runs of spaces between the parts are in the caption itself, so they must match in number.
  EXPECT_EQ(principal->Caption(), QString("Quintaral  v. 2014              Empresa: ") +
                                      kEmpresaEjemplo + "           Ejercicio: 2009");
}

// Gestión de Empresas opens a year without going through the main window:
// the data module tells it, and the captions and the one title follow.
TEST_F(VentanaTest, AYearOpenedFromTheCompanyManagementUpdatesTheMenusAndTitle) {
  AbreDM(2011);
  TDateTime i = 0, f = 0;
  TryEncodeDate(2009, 1, 1, i);
  TryEncodeDate(2009, 12, 31, f);
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2009, "EUR", i, f, false));
  CreaPrincipal();
  // The older year comes first and the newer one second, so the second round also shows the
  // captions changing back.
  for (const char* ano : {"2009", "2011"}) {
    SCOPED_TRACE(ano);
    // A new window in each round, so its tree is built from the current state of the companies.
    TFormEmpresas gestion;
    // The search has to be recursive because the years need not be at the top level of the tree,
    // and it matches the start because the text of a node may go on after the year.
    const auto nodos = gestion.Arbol()->findItems(ano, Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_EQ(nodos.size(), 1);
    gestion.Arbol()->setCurrentItem(nodos.first());
    // Nothing here calls UpdateMenu or MuestraTitulo: the changes checked below must follow from
    // opening the year alone.
    gestion.AbrirClick();
    EXPECT_EQ(dm->EjercicioActivo, ano);
    // Converted to std::string because comparing two const char* with == would compare addresses,
    // not text.
    const bool antiguo = std::string(ano) == "2009";
    EXPECT_EQ(Item("Modelo110")->text(), antiguo
                                             ? "Modelo 110 (Retenciones actividades económicas)"
                                             : "Modelo 111 (Retenciones actividades económicas )");
    EXPECT_EQ(Item("Modelo300")->text(), "Modelo 303 (IVA trimestral)");
    EXPECT_EQ(principal->Caption(), QString("Quintaral  v. 2014              Empresa: ") +
                                        kEmpresaEjemplo + "           Ejercicio: " + ano);
  }
}

// A book window with tables of its own, counting the filters laid on it.
class VentanaFiltrable : public TForm, public IVentanaFiltrable {
 public:
  // Takes the class and object names of the real window, since the main window finds its children
  // by name.
  explicit VentanaFiltrable(QWidget* parent) : TForm("TFormClientes", "FormClientes", parent) {}
  void AplicaFiltroActividad() override { ++filtros; }
  // Static because the main window creates the instance through the factory and the test holds no
  // pointer to it. It is not reset, so tests compare it with an earlier reading.
  static inline int filtros = 0;
};

TEST_F(VentanaTest, TheActivityBoxesFilterAndKeepOneTicked) {
  AbreDM(2014);
  // Gives the company an activity in slot 3 and leaves slot 2 alone. It is written before the year
  // is opened, because opening is what shows the boxes.
  dm->Empresas.Edit();
  dm->Empresas.FieldByName("IAE3")->SetAsString("021");
  dm->Empresas.Post();
  CreaPrincipal();
  // The factory hands over a bare pointer; the parent passed to the constructor is what owns the
  // window.
  RegisterFormClass("TFormClientes", [](QWidget* p) { return new VentanaFiltrable(p); });
  principal->show();
  AbreEjercicio("2014");
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    // Each box keeps the number of its slot: with activities 1 and 3, box 2 stays hidden instead
    // of taking the third activity.
    const bool hay = n == 1 || n == 3;
    EXPECT_EQ(principal->CheckA(n)->isChecked(), hay);
    EXPECT_EQ(principal->CheckA(n)->isVisible(), hay);
  }
  EXPECT_EQ(principal->CheckA(3)->toolTip().toStdString(), dm->NombreActividad[3]);
  EXPECT_TRUE(FindWidget(principal.get(), "PanelFiltro")->isVisible());
  // With every available activity ticked nothing is filtered out, so the lamp is off and the label
  // offers the full view.
  EXPECT_FALSE(principal->LedFiltro()->Lit());
  EXPECT_EQ(principal->LabelActividades()->text(), "Ver todas las actividades");

  principal->Ejecuta("DatosGenerales1");
  // Read after the window has opened, so a filter applied while opening it is not taken for the
  // one caused by the click.
  const int antes = VentanaFiltrable::filtros;
  Click(principal->CheckA(3));
  EXPECT_TRUE(principal->LedFiltro()->Lit());
  EXPECT_EQ(principal->LabelActividades()->text(), "Actividades Filtradas");
  EXPECT_TRUE(principal->LabelActividades()->styleSheet().contains("red"));
  EXPECT_EQ(VentanaFiltrable::filtros, antes + 1);
  EXPECT_FALSE(dm->ActividadSeleccionada[3]);

  script.AnswerMessage("Atención:", "Debe tener seleccionada por lo menos una Actividad", mrOk);
  // Box 3 is already off, so this is the last one ticked. The click must be undone in the box and
  // in the data module alike; otherwise the screen and the filter would disagree.
  Click(principal->CheckA(1));
  EXPECT_TRUE(principal->CheckA(1)->isChecked());
  EXPECT_TRUE(dm->ActividadSeleccionada[1]);
}

// The VAT book, counting the refreshes the activity filter asks of it.
class VentanaRefrescable : public TForm, public IVentanaRefrescable {
 public:
  // Implements the refresh interface and not the filter one, so a click on an activity box has to
  // reach it through TabControlChange.
  explicit VentanaRefrescable(QWidget* parent) : TForm("TFormIVA", "FormIVA", parent) {}
  void TabControlChange() override { ++refrescos; }
  static inline int refrescos = 0;
};

TEST_F(VentanaTest, TheVatBookRefreshesOnAFilterAndTheDetailedListingOpensOnItsType) {
  AbreDM(2014);
  dm->Empresas.Edit();
  dm->Empresas.FieldByName("IAE3")->SetAsString("021");
  dm->Empresas.Post();
  CreaPrincipal();
  RegisterFormClass("TFormIVA", [](QWidget* p) { return new VentanaRefrescable(p); });
  RegistraPreparada("TDlgReportMayoresClientes", "DlgReportMayoresClientes");
  principal->show();
  AbreEjercicio("2014");

  principal->Ejecuta("DetalleIVA1");
  // Taken once the window is open, so the single refresh expected next can come only from the
  // click.
  const int antes = VentanaRefrescable::refrescos;
  Click(principal->CheckA(3));
  EXPECT_EQ(VentanaRefrescable::refrescos, antes + 1);

  int tipo = -1;
  // The value is copied out while the dialog is open, since the form may no longer exist when
  // Ejecuta returns.
  script.AnswerDialog("TDlgReportMayoresClientes",
                      [&](TForm& f) { tipo = dynamic_cast<PruebaPreparada&>(f).tipoListado; });
  principal->Ejecuta("OperacionesSuperioresaXDetallado1");
  EXPECT_EQ(tipo, 1);
}

// Makes several processes due at once and then lets the real timer fire, so the whole start runs
// as it does for the user.
TEST_F(VentanaTest, TheStartTimerRunsTheRemindersAndTheAgendaOnce) {
  AbreDM(2014);
  ConfiguraSistema("OBLIGAR", db::Variant(true));
  // An empty date means that no copy was ever made, so the reminder is due whatever the number of
  // days allowed.
  ConfiguraSistema("UltimaCopiaSeguridad", db::Variant());
  ConfiguraSistema("AutoUpdate", db::Variant(true));
  TQuarixTable& a = dm->Agenda;
  a.Append();
  a.FieldByName("FECHA")->SetAsDateTime(Fecha(2024, 5, 16));
  a.FieldByName("Avisar")->SetAsVariant(0);
  a.Post();
  a.Append();
  a.FieldByName("FECHA")->SetAsDateTime(Fecha(2024, 5, 18));
  a.FieldByName("Avisar")->SetAsVariant(0);
  a.Post();
  CreaPrincipal();
  // Registered with RegistraPreparada because the answer below reads the mode the main window sets
  // on the form.
  RegistraPreparada("TDlgBackup", "DlgBackup");
  RegistraPrueba("TFormAvisoAgenda", "FormAvisoAgenda");
  RegistraPrueba("TFormSelecEmp", "FormSelecEmp");
  // The selection opens the year, as the real window does.
  script.AnswerDialog("TFormSelecEmp",
                      [this](TForm&) { ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2014")); });
  script.AnswerMessage(
      "Atención", "Conexión a Internet NO disponible. No se pueden buscar actualizaciones.", mrOk);
  script.AnswerMessage("Atención:",
                       "Ha transcurrido el plazo máximo permitido desde la última copia de "
                       "seguridad. Por favor, realice una copia antes de seguir.",
                       mrOk);
  QString modo;
  script.AnswerDialog("TDlgBackup",
                      [&](TForm& f) { modo = dynamic_cast<PruebaPreparada&>(f).modo; });
  script.AnswerDialog("TFormAvisoAgenda", [](TForm&) {});
  principal->show();
  ProcessEventsFor(50);
  EXPECT_TRUE(principal->Timer1()->isActive());
  // After the first 50 ms the company has been selected but the timer has not fired, so the backup
  // must not have opened.
  EXPECT_TRUE(modo.isEmpty());
  // Long enough for the timer to fire and for the processes to finish. It must then be stopped, or
  // the reminders would come up again at the next interval.
  ProcessEventsFor(1300);
  EXPECT_FALSE(principal->Timer1()->isActive());
  EXPECT_EQ(modo, "BACKUP");
  // One window in all, although two rows were entered in the agenda.
  EXPECT_EQ(script.Shown().filter("TFormAvisoAgenda").size(), 1);
}

TEST_F(VentanaTest, EscapeOnAnOpenMenuClosesTheMenuOnly) {
  AbreDM();
  CreaPrincipal();
  // Installs the key handling of the program only if it is not there yet and remembers having done
  // so, so that an instance installed elsewhere is left in place.
  const bool propio = !TAppKeyboard::Instance();
  if (propio) TAppKeyboard::Install();
  Muestra();
  principal->activateWindow();
  ProcessEventsFor(50);
  QAction* libros = Item("Libros1");
  ASSERT_NE(libros, nullptr);
  QMenu* menu = libros->menu();
  ASSERT_NE(menu, nullptr);
  // The menu opens from the menu bar as a click on its title opens it.
  QMenuBar* barra = principal->MenuBar();
  // actionGeometry gives the rectangle in the coordinates of the bar. The event needs that
  // position and the same point on the screen, hence mapToGlobal.
  const QPointF titulo = barra->actionGeometry(libros).center();
  QMouseEvent pulsa(QEvent::MouseButtonPress, titulo, barra->mapToGlobal(titulo), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(barra, &pulsa);
  ProcessEventsFor(50);
  // Without an open popup the Escape below would test the main window instead, so the test stops
  // here if the menu did not open.
  ASSERT_EQ(QApplication::activePopupWidget(), menu);
  // A key pressed while a menu is open goes to the menu, as the window
  // system's keys do.
  QWidget* destino = menu->focusWidget() ? menu->focusWidget() : menu;
  // Press and release are both sent, so a handler that acts on either one is covered. sendEvent
  // delivers at once, which allows the events to live on the stack.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(destino, &escape);
  QKeyEvent suelta(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(destino, &suelta);
  ProcessEventsFor(50);
  // No "¿Confirma la salida de Quintaral?": the script answers none.
  EXPECT_TRUE(script.Shown().filter(QStringLiteral("Confirma")).isEmpty())
      << script.Shown().join("; ").toStdString();
  EXPECT_FALSE(menu->isVisible());
  // The same key on the main window could lead to closing it, so the window must still be there
  // once the menu has gone.
  EXPECT_TRUE(principal->isVisible());
  if (propio) TAppKeyboard::Uninstall();
}

// Each answer serves one question and is queued just before its Close(). Cancel makes Close()
// return false and keeps the program open, which is what allows the second attempt.
TEST_F(VentanaTest, ClosingAsksForConfirmation) {
  AbreDM();
  CreaPrincipal();
  principal->show();
  script.AnswerMessage("Confirmación", "¿Confirma la salida de Quintaral?", mrCancel);
  EXPECT_FALSE(principal->Close());
  script.AnswerMessage("Confirmación", "¿Confirma la salida de Quintaral?", mrOk);
  EXPECT_TRUE(principal->Close());
}

}  // namespace
}  // namespace quarix::app

namespace quarix::app {
namespace {

TEST_F(VentanaTest, AFailedLoginEndsTheProgramWithoutTheExitQuestion) {
  AbreDM();
  // Set before the window is created, so the start asks for the login.
  ConfiguraSistema("ACCESO", db::Variant(true));
  CreaPrincipal();
  RegistraPrueba("TPasswordDlg", "PasswordDlg");
  // No answer is queued for the exit question or the company selection: after a cancelled login
  // neither is expected.
  script.AnswerDialog("TPasswordDlg", [](TForm& f) { f.SetModalResult(mrCancel); });
  principal->show();
  ProcessEventsFor(50);
  EXPECT_TRUE(principal->Finalizado());
  EXPECT_FALSE(principal->isVisible());
  // With the timer stopped, the automatic processes cannot run for a user who was not let in.
  EXPECT_FALSE(principal->Timer1()->isActive());
}

// Checks the limit through the main window, message and change of code included, by moving the
// clock of the fixture and calling the processes directly instead of waiting for the timer.
TEST_F(VentanaTest, TheCodeExpiresOnlyAfterMoreWholeDaysThanTheRenewalPeriod) {
  AbreDM();
  ConfiguraSistema("ACCESO", db::Variant(true));
  ConfiguraSistema("RENOVAR", db::Variant(true));
  ConfiguraSistema("DiasPassword", db::Variant(30));
  dm->Password.First();
  dm->Password.Edit();
  // From 17 April to 17 May are 30 days. With 0.99 added the whole days are still 30, which is not
  // more than the period of 30, so the code holds; at 18 May plus 0.01 they are 31 and it has
  // expired.
  dm->Password.FieldByName("FechaRenovacion")->SetAsDateTime(Fecha(2024, 4, 17));
  dm->Password.Post();
  CreaPrincipal();
  RegistraPrueba("TFormCambioPassword", "FormCambioPassword");
  ahora = Fecha(2024, 5, 17) + 0.99;  // 30 whole days
  principal->ProcesosAutomaticos();
  EXPECT_TRUE(script.Shown().filter("caducado").isEmpty());
  ahora = Fecha(2024, 5, 18) + 0.01;  // 31
  script.AnswerMessage(
      "Atención:", "Su clave de acceso ha caducado. Por favor, cambie su clave antes de seguir.",
      mrOk);
  script.AnswerDialog("TFormCambioPassword", [](TForm&) {});
  principal->ProcesosAutomaticos();
  // Both the message and the dialog to change the code must have been used up; a message alone
  // would leave the dialog pending.
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

}  // namespace
}  // namespace quarix::app
