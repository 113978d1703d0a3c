// The books' windows reached from the main window with every class
// registered as the program registers them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <tuple>

#include "app/books/facturas/form_edit_facturas.h"
#include "app/common/ventanas_registradas.h"
#include "app/data/fecha_propuesta.h"
#include "app/main/registro_ventanas.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/capturas.h"

namespace quarix::app {
namespace {

// Opens the books' windows through the main window's entries and side bar buttons, and checks that
// a second request does not open a second copy and that new rows reach the tables. SetUp opens the
// example company's 2024 before making the main window, and the tests then look at three things:
// its child windows, the dialogs answered by the script, and the state of the data module's
// tables. A modal window runs inside the call that opens it, so its answer is queued first and
// does its checks while the row is still being inserted.
class LibrosPrincipal : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    RegistraVentanasQuintaral();
    AbreDM(2024);
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    principal->ActualizaEntradas();
  }
  void TearDown() override {
    // Done before the base class destroys the main window, so the application is not left pointing
    // at it.
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
  }
  // Passes over windows already marked as freed, which can still be in the list of children
  // although they count as closed.
  int Hijas(const QString& nombre) {
    int n = 0;
    for (TForm* f : principal->MdiChildren())
      if (f->Name() == nombre && !f->IsFreed()) ++n;
    return n;
  }
};

TEST_F(LibrosPrincipal, TheConceptEntriesOpenTheBrowserOnceAndTheListing) {
  QAction* entrada = FindMenuItem(principal->MenuBar(), QStringLiteral("Conceptosdegastos1"));
  ASSERT_NE(entrada, nullptr);
  EXPECT_TRUE(entrada->isEnabled());
  principal->Ejecuta(QStringLiteral("Conceptosdegastos1"));
  ASSERT_EQ(Hijas(QStringLiteral("FormConceptos")), 1);
  // Kept so that the second request can be shown to bring this same window to the front, and not
  // merely to leave the count at 1.
  TForm* primera = principal->FindMdiChild(QStringLiteral("FormConceptos"));
  EXPECT_EQ(primera->ClassName(), QStringLiteral("TFormConceptos"));
  principal->Ejecuta(QStringLiteral("Conceptosdegastos1"));
  EXPECT_EQ(Hijas(QStringLiteral("FormConceptos")), 1);
  EXPECT_EQ(principal->ActiveMdiChild(), primera);

  QAction* listado = FindMenuItem(principal->MenuBar(), QStringLiteral("Conceptos1"));
  ASSERT_NE(listado, nullptr);
  EXPECT_TRUE(listado->isEnabled());
  // Found by its caption, and closed with its own button so that the modal call can return.
  script.AnswerDialog(QStringLiteral("Listado de conceptos para Ingresos y Gastos"),
                      [](TForm& f) { Click(FindWidget(&f, QStringLiteral("BitBtnCerrar"))); });
  principal->Ejecuta(QStringLiteral("Conceptos1"));
  EXPECT_TRUE(
      script.Shown().contains(QStringLiteral("Listado de conceptos para Ingresos y Gastos")));
}

TEST_F(LibrosPrincipal, TheClientEntriesOpenTheBrowserOnceAndTheSideBarAddsAClient) {
  ASSERT_TRUE(FindMenuItem(principal->MenuBar(), QStringLiteral("DatosGenerales1"))->isEnabled());
  principal->Ejecuta(QStringLiteral("DatosGenerales1"));
  principal->Ejecuta(QStringLiteral("DatosGenerales1"));
  EXPECT_EQ(Hijas(QStringLiteral("FormClientes")), 1);
  TForm* clientes = principal->FindMdiChild(QStringLiteral("FormClientes"));
  ASSERT_NE(clientes, nullptr);
  // Its ledger takes the activity filter when the main window asks.
  auto* filtrable = dynamic_cast<IVentanaFiltrable*>(clientes);
  ASSERT_NE(filtrable, nullptr);
  // Called with the clients' window open, so the filter goes through the interface found just
  // above.
  principal->AplicaFiltrosVentanasActivas();

  script.AnswerDialog(QStringLiteral("Edición de clientes y proveedores"), [&](TForm& f) {
    EXPECT_TRUE(f.property(kPropAlta).toBool());
    EXPECT_EQ(dm->Clientes.State(), db::dsInsert);
    TypeText(FindWidget(&f, QStringLiteral("EditNombre")), QStringLiteral("NUEVO CLIENTE"));
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    // Saving does not close the window, and cancelling afterwards still asks about changes. The
    // answer is queued only now, so the question cannot be taken as answered during the save.
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  principal->Ejecuta(QStringLiteral("ButtonClientes"));
  EXPECT_EQ(dm->Clientes.State(), db::dsBrowse);
  // A filter left on the table could hide the new client from the search.
  dm->Clientes.SetFilteredProperty(false);
  // The test typed only the name, so the code 43000001 is the one given to the client by the
  // program.
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000001")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("NOMBRE")->AsString(), "NUEVO CLIENTE");
}

TEST_F(LibrosPrincipal, TheGoodsEntriesOpenTheRegisterOnceAndTheSideBarAddsAGood) {
  principal->Ejecuta(QStringLiteral("Librodebienesdeinversin1"));
  principal->Ejecuta(QStringLiteral("Librodebienesdeinversin1"));
  EXPECT_EQ(Hijas(QStringLiteral("FormBienes")), 1);

  // Set by the notice and read in the edit window's answer, which proves the order of the two and
  // not just that both appeared.
  bool aviso = false;
  script.AnswerDialog(QStringLiteral("FormAvisoBienes"), [&](TForm& f) {
    aviso = true;
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
  });
  script.AnswerDialog(QStringLiteral("FormEditBienes"), [&](TForm& f) {
    EXPECT_TRUE(aviso);
    EXPECT_TRUE(f.property(kPropAlta).toBool());
    EXPECT_EQ(dm->Bienes.State(), db::dsInsert);
    EXPECT_TRUE(f.Caption().endsWith(QStringLiteral(" (Añadir)")));
    Click(FindWidget(&f, QStringLiteral("BtnSalir")));
  });
  principal->Ejecuta(QStringLiteral("Button11"));
  EXPECT_TRUE(aviso);
  // The window was left without saving, so the insertion must have been undone and the table be
  // back to browsing.
  EXPECT_EQ(dm->Bienes.State(), db::dsBrowse);
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

TEST_F(LibrosPrincipal, ExistenciasOpensTheStockWindowModally) {
  // A modal window is gone when the call returns, so the flag is the trace that it was opened.
  bool abierta = false;
  script.AnswerDialog(QStringLiteral("FormExistencias"), [&](TForm& f) {
    abierta = true;
    EXPECT_EQ(f.Caption(), QStringLiteral("Control de Existencias"));
    Click(FindWidget(&f, QStringLiteral("BtnSalir")));
  });
  principal->Ejecuta(QStringLiteral("Existencias1"));
  EXPECT_TRUE(abierta);
}

TEST_F(LibrosPrincipal, TheReferenceTablesOpenOnceAndTheirStartWindowsExist) {
  const struct {
    const char* entrada;
    const char* nombre;
    const char* clase;
  } tablas[] = {{"Impuestos2", "FormImpuestos", "TFormImpuestos"},
                {"TabladeAmortizaciones1", "FormAmortizaciones", "TFormAmortizaciones"},
                {"CdigosAdministracinAEAT1", "FormAdmon", "TFormAdmon"},
                {"CdigosIAEImpuestoActividadesEconmicas1", "FormIAE", "TFormIAE"},
                {"SiglasdeVas1", "FormSiglas", "TFormSiglas"},
                {"Paises1", "FormPaises", "TFormPaises"}};
  for (const auto& t : tablas) {
    // Asked for twice in a row: the second request must find the first window, so the count stays
    // at 1.
    principal->Ejecuta(QString::fromLatin1(t.entrada));
    principal->Ejecuta(QString::fromLatin1(t.entrada));
    EXPECT_EQ(Hijas(QString::fromLatin1(t.nombre)), 1) << t.entrada;
    TForm* f = principal->FindMdiChild(QString::fromLatin1(t.nombre));
    ASSERT_NE(f, nullptr) << t.entrada;
    EXPECT_EQ(f->ClassName(), QString::fromLatin1(t.clase));
  }
  // Empties the main window first, so the single FormSiglas and FormIAE counted below come from
  // CreaVentanasFijas and not from the loop.
  principal->CierraVentanas();

  principal->CreaVentanasFijas();
  EXPECT_EQ(Hijas(QStringLiteral("FormSiglas")), 1);
  EXPECT_EQ(Hijas(QStringLiteral("FormIAE")), 1);
  int editores = 0;
  // The edit windows are searched among the application's widgets, as they need not be children
  // shown in the main window. The sum of 2 stands for one of each class.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* f = qobject_cast<TForm*>(w);
        f && (f->ClassName() == QLatin1String("TFormEditSiglas") ||
              f->ClassName() == QLatin1String("TFormEditPaises")))
      ++editores;
  EXPECT_EQ(editores, 2);

  // The amortization tables' listing from the menu "Listados".
  script.AnswerDialog(QStringLiteral("Listado de Tablas de Amortización"),
                      [](TForm& f) { Click(FindWidget(&f, QStringLiteral("BitBtnCerrar"))); });
  principal->Ejecuta(QStringLiteral("TablasdeAmortizacin1"));
  EXPECT_TRUE(script.Shown().contains(QStringLiteral("Listado de Tablas de Amortización")));
}

// The entry form appends to the table the books browser shows: the browser
// shows the row once it is saved, not while it is being typed.
TEST_F(LibrosPrincipal, TheBooksBrowserShowsANewRowOnceItIsSaved) {
  // Loaded before the browser opens, so the grid has saved rows to compare the new one with.
  prueba::CargaEjemplo2024(*dm);
  principal->Ejecuta(QStringLiteral("Librodeingresosygastos1"));
  TForm* libro = principal->FindMdiChild(QStringLiteral("FormDiario"));
  ASSERT_NE(libro, nullptr);
  auto* rejilla = FindWidgetAs<TDBGrid>(libro, QStringLiteral("Grid0"));
  ASSERT_NE(rejilla, nullptr);
  const int filas = rejilla->RowCount();
  ASSERT_GT(filas, 0);
  // Column 1 of the grid holds the invoice number; the search goes through the rows as shown, not
  // through the table.
  const auto tiene = [&](const QString& factura) {
    for (int i = 0; i < rejilla->RowCount(); ++i)
      if (rejilla->CellText(i, 1) == factura) return true;
    return false;
  };
  // The detail under the grid: the current row's VAT lines and total.
  const auto detalle = [&](const char* nombre) {
    auto* t = FindWidgetAs<QLabel>(libro, QString::fromLatin1(nombre));
    // A missing label gives a text of its own, so it cannot pass for an empty one in the checks
    // below.
    return t ? t->text() : QStringLiteral("(no está)");
  };
  auto* deducible = FindWidgetAs<QCheckBox>(libro, QStringLiteral("Deducible1"));
  ASSERT_NE(deducible, nullptr);
  // The detail has to show something before the new row, or finding it blank during the entry
  // would mean nothing.
  ASSERT_FALSE(detalle("TextTotal").isEmpty());
  script.AnswerDialog(QStringLiteral("FormEditFacturas"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditFacturas&>(f);
    TQuarixTable& d = dm->Diario;
    ASSERT_EQ(d.State(), db::dsInsert);
    // The table is already inserting, yet the grid keeps its count and has no current row, which
    // it tells with -1.
    EXPECT_EQ(rejilla->RowCount(), filas);
    EXPECT_EQ(rejilla->CurrentRow(), -1);
    d.FieldByName("TipoGasto")->SetAsString("IE");
    // The fields are set on the table and not typed, so what happens on leaving the concept has to
    // be called by hand; the same goes for Calcula after the amounts.
    e.SalidaConcepto();
    d.FieldByName("Cliente")->SetAsString("43000002");
    d.FieldByName("Factura")->SetAsString("E-900");
    d.FieldByName("Concepto")->SetAsString("VENTAS");
    d.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 3, 1));
    d.FieldByName("IVA1")->SetAsFloat(21);
    d.FieldByName("Base1")->SetAsFloat(100);
    d.FieldByName("Deducible1")->SetAsBoolean(true);
    e.Calcula();
    EXPECT_EQ(rejilla->RowCount(), filas);
    EXPECT_FALSE(tiene(QStringLiteral("E-900")));
    // The row already holds 21 in IVA1 and 100 in Base1 and has been calculated, so an empty
    // detail means that the browser ignores the unsaved row, not that there was nothing to show.
    for (const char* nombre : {"TextBase1", "TextIVA1", "TextCuotaIVA1", "TextTotal",
                               "TextBaseTotal", "LabelClaseIVA", "LabelGenerado"})
      EXPECT_EQ(detalle(nombre).toStdString(), "") << nombre;
    // The field was set to true a moment ago; the browser's box must not follow it yet.
    EXPECT_FALSE(deducible->isChecked());
    EXPECT_TRUE(GrabToPng(libro, prueba::RutaCaptura(QStringLiteral("libro_tras_alta.png"))));
    QTest::mouseClick(FindWidget(&e, QStringLiteral("BtnGrabar")), Qt::LeftButton);
    // Saved: there it is; the form's next new row is not.
    EXPECT_EQ(rejilla->RowCount(), filas + 1);
    EXPECT_TRUE(tiene(QStringLiteral("E-900")));
    // The question is about the next new row, which the form starts after saving. Answering yes
    // drops that one and leaves E-900 in place.
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    QTest::mouseClick(FindWidget(&e, QStringLiteral("BtnSalir")), Qt::LeftButton);
  });
  principal->Ejecuta(QStringLiteral("Button9"));
  EXPECT_EQ(dm->Diario.State(), db::dsBrowse);
  // Still only one row more than at the start, so the abandoned second entry left nothing behind.
  EXPECT_EQ(rejilla->RowCount(), filas + 1);
  EXPECT_TRUE(tiene(QStringLiteral("E-900")));
  // Back on a saved row, the detail is that row's.
  ASSERT_GE(rejilla->CurrentRow(), 0);
  // Column 5 is the row's total, and the label under the grid must carry the same text.
  EXPECT_EQ(detalle("TextTotal").toStdString(),
            rejilla->CellText(rejilla->CurrentRow(), 5).toStdString());
  EXPECT_FALSE(detalle("LabelGenerado").isEmpty());
}

// Kept after its end, a year gets from the side bar's provision and outlay
// the date the entry form would propose: inside it, not today.
TEST_F(LibrosPrincipal, TheSideBarProvisionAndOutlayOfAPastYearStartInsideIt) {
  // The clock reads this variable at each call, so moving it is enough to place today almost two
  // years after the open year.
  ahora = Fecha(2026, 12, 16) + 0.5;
  // Drops a date remembered from before, so the proposal is worked out with the new clock. With
  // today at 16 December 2026 and the year 2024 open, it is 31 December 2024.
  TFechaPropuesta::Olvida();
  const TDateTime propuesta = FechaPropuesta(*dm);
  ASSERT_EQ(propuesta, Fecha(2024, 12, 31));
  for (auto [boton, titulo, tabla] :
       {std::tuple{"Button12", "Provisiones de Fondos", &dm->Provisiones},
        std::tuple{"Button1", "Suplidos", &dm->Suplidos}}) {
    TDateTime fecha = 0;
    // The table is copied into the capture by name because a structured binding cannot be captured
    // by reference before C++20.
    script.AnswerDialog(QString::fromUtf8(titulo), [&, tabla = tabla](TForm& f) {
      // Read while the window is open: cancelling throws the new row away, and its date with it.
      fecha = tabla->FieldByName("FECHA")->AsDateTime();
      QTest::mouseClick(FindWidget(&f, QStringLiteral("BtnCancelar")), Qt::LeftButton);
    });
    principal->Ejecuta(QString::fromLatin1(boton));
    // The date starts at 0, so a window that never opened fails here too.
    EXPECT_EQ(fecha, propuesta) << boton;
  }
}

}  // namespace
}  // namespace quarix::app
