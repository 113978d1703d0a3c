// The books browser on the sample year: each page shows its book only, a
// generated income lowers its batch when deleted, and collections of an
// issued invoice are checked against what is pending, to the cent.
#include "app/books/diario/form_diario.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "app/books/common/comprueba_apunte.h"
#include "app/books/diario/form_cobro.h"
#include "app/data/centimos.h"
#include "app/data/fecha_propuesta.h"
#include "engine/components/quarix_session.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/locate_dialog.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Drives the books browser on the 2024 sample rows through its pages, buttons and dialogs, and
// reads the result both from the window's labels and from the tables. The window and the tests
// share the cursor dm->Diario, so the page shown decides which rows are in view and the row a test
// locates is the one the next button acts on. Answers to dialogs and messages are queued in script
// before the call that raises them. TearDown checks the whole book after each test, so rows a test
// adds or deletes must leave it consistent.
class Diario : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::CargaEjemplo2024(*dm);
    ventana = new TFormDiario;
    ventana->resize(1000, 700);
    ventana->show();
  }
  void TearDown() override {
    // The check reads the book through dm, so it runs before the base class takes the fixture
    // down.
    const auto fallos = CompruebaDiario(*dm);
    EXPECT_TRUE(fallos.empty()) << DescribeFallos(fallos);
    RaizPrueba::TearDown();
  }
  TQuarixTable& D() { return dm->Diario; }
  // A successful search also leaves the shared cursor on the row; deleting or collecting
  // afterwards works on that row.
  bool Busca(const std::string& factura) { return D().Locate("Factura", db::Variant(factura), 0); }
  // An issued invoice of 100.00 without VAT, found on the issued invoices'
  // page.
  void Emitida(const std::string& numero) {
    TValoresApunte f = prueba::Ingreso(Fecha(2024, 6, 1), "43000002", numero, 100.00, 0);
    f.EsFactura = true;
    // The issued invoices' page holds the rows whose TipoIVA is "R"; without this value the search
    // below would find nothing there.
    f.TipoIVA = "R";
    f.ClasedeIVA = 5;
    ASSERT_EQ(prueba::AnadeApuntes(*dm, {f}), 1);
    ventana->MuestraPagina(TFormDiario::kEmitidas);
    // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Busca(numero));
  }
  // One collection through the dialog: `pte` is the notice of what is
  // pending when adding, `rechazo` the message that refuses the amount.
  void Cobro(bool alta, double importe, const QString& pte, const QString& rechazo = {}) {
    // Queued here and run while the dialog opened at the end of this method is up, so the
    // arguments captured by reference are still alive.
    script.AnswerDialog(QStringLiteral("Cobro / Pago Factura"), [&](TForm& f) {
      if (alta) {
        // The limit is read before any amount is entered. QString::number keeps six significant
        // digits, so 35.599999999999994 also reads as 35.6; that the cents fit exactly is shown by
        // the dialog accepting 35.60.
        EXPECT_EQ(QString::number(dynamic_cast<TFormCobro&>(f).LimitePendiente()), pte);
      }
      TQuarixTable& c = dm->Cobros;
      c.FieldByName("FECHA")->SetAsDateTime(Fecha(2024, 6, 1));
      c.FieldByName("IMPORTE")->SetAsFloat(importe);
      c.FieldByName("CONCEPTO")->SetAsString("COBRO");
      if (!rechazo.isEmpty()) {
        // The refusal message must be queued before the click that raises it. The dialog has to
        // stay open after it, so Cancelar is what ends this path and drops the entry.
        script.AnswerMessage(QString(), rechazo, mrOk);
        Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
        EXPECT_TRUE(f.isVisible());
        Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
        return;
      }
      Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
    });
    // A change opens the dialog on the current row of dm->Cobros, so the test locates that
    // collection first.
    if (alta)
      ventana->AnadeCobro();
    else
      ventana->ModificaCobro();
  }
  TFormDiario* ventana = nullptr;
};

TEST_F(Diario, EachPageShowsItsBookOnlyAndClosingLeavesTheBookUnfiltered) {
  // What each book holds, counted over the whole table.
  int ingresos = 0, gastos = 0, emitidas = 0, recibidas = 0;
  {
    // A table component of its own is not touched by the page filter of the shared one, so these
    // counts stand apart from what the window shows.
    TQuarixTable t;
    t.SetDatabaseName(dm->RutaEmpresa);
    t.SetTableName("Diario");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      const TValoresApunte v = LeeApunte(t);
      // Each comparison adds 0 or 1. Tipo and TipoIVA are separate fields, so one row can count
      // both as income and as an issued invoice.
      ingresos += v.Tipo == "I";
      gastos += v.Tipo == "G";
      emitidas += v.TipoIVA == "R";
      recibidas += v.TipoIVA == "S";
    }
  }
  const struct {
    int pagina, filas;
    const char* titulo;
    const char* campo;
    const char* valor;
  } casos[] = {{TFormDiario::kIngresos, ingresos, "Libro de Ingresos", "Tipo", "I"},
               {TFormDiario::kGastos, gastos, "Libro de Gastos", "Tipo", "G"},
               {TFormDiario::kEmitidas, emitidas, "Libro de Facturas Emitidas", "TipoIVA", "R"},
               {TFormDiario::kRecibidas, recibidas, "Libro de Facturas Recibidas", "TipoIVA", "S"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    ventana->MuestraPagina(c.pagina);
    EXPECT_EQ(ventana->Titulo()->text(), QString::fromUtf8(c.titulo));
    // An empty book would let the row loop below pass without checking anything.
    EXPECT_GT(c.filas, 0);
    EXPECT_EQ(D().RecordCount(), c.filas);
    // The count alone could hide a wrong row in place of a right one; equal counts and the right
    // value in each row together show the page has exactly its book.
    for (D().First(); !D().Eof(); D().Next())
      EXPECT_EQ(D().FieldByName(c.campo)->AsString(), c.valor);
    EXPECT_EQ(ventana->PanelCobros()->isVisible(),
              c.pagina == TFormDiario::kEmitidas || c.pagina == TFormDiario::kRecibidas);
  }
  // The loop ended on the received invoices, so the checks from here on read that page; reordering
  // the cases would change what they see.
  EXPECT_EQ(ventana->PanelCobros()->title(), QStringLiteral("PAGOS"));
  EXPECT_EQ(prueba::TitulosDeCampo(ventana), QStringList());
  EXPECT_EQ(ventana->Detalle()->tabText(0), QStringLiteral(" Datos I.V.A. "));
  EXPECT_EQ(ventana->Detalle()->tabText(1), QStringLiteral(" Vencimientos"));
  EXPECT_TRUE(FindWidget(ventana, QStringLiteral("Deducible1"))->isVisible());
  EXPECT_TRUE(GrabToPng(ventana, QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/form_diario_recibidas.png")));
  ventana->Close();
  // Runs the window's deferred deletion now, so whatever it does to the shared table on its way
  // out is done before the checks below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(D().Filtered());
  EXPECT_EQ(D().IndexName(), "FECHA");
  EXPECT_EQ(D().RecordCount(), 42);
}

TEST_F(Diario, TheSearchFindsARowByTheStartOfAnyField) {
  ventana->MuestraPagina(TFormDiario::kGastos);
  script.AnswerDialog(QStringLiteral("Búsqueda de clientes"), [](TForm& f) {
    auto* l = dynamic_cast<TLocateDialog*>(&f);
    ASSERT_NE(l, nullptr);
    const int i = l->Campo()->findText(QStringLiteral("Factura"));
    ASSERT_GE(i, 0);
    l->Campo()->setCurrentIndex(i);
    // Lower case and incomplete on purpose: "g-0" has to match "G-01" first and then, searching on
    // from there, "G-02".
    l->Valor()->setText(QStringLiteral("g-0"));
    EXPECT_TRUE(l->BuscaPrimero());
    EXPECT_EQ(DM->Diario.FieldByName("Factura")->AsString(), "G-01");
    EXPECT_TRUE(l->BuscaSiguiente());
    EXPECT_EQ(DM->Diario.FieldByName("Factura")->AsString(), "G-02");
  });
  ventana->Buscar();
}

// Batch 7 starts at 600.00 and its income AUT-1 is 50.00, so deleting it must leave 550.00, or
// 55000 cents. AUT-2 names batch 9, which this test never creates, to reach the message that the
// batch is missing.
TEST_F(Diario, DeletingAGeneratedIncomeLowersItsBatchOrSaysItIsGone) {
  TQuarixTable& i = dm->Ingresos;
  if (!i.Active()) i.Open();
  i.Append();
  i.FieldByName("Codigo")->SetAsFloat(7);
  i.FieldByName("Importe")->SetAsFloat(600.00);
  i.Post();
  TValoresApunte a = prueba::Ingreso(Fecha(2024, 6, 3), "43000002", "AUT-1", 50.00, 0);
  a.CodigoIngreso = 7;
  TValoresApunte b = prueba::Ingreso(Fecha(2024, 6, 4), "43000002", "AUT-2", 50.00, 0);
  b.CodigoIngreso = 9;
  ASSERT_EQ(prueba::AnadeApuntes(*dm, {a, b}), 2);
  ventana->MuestraPagina(TFormDiario::kIngresos);
  const QString pregunta = QStringLiteral(
      "Este ingreso ha sido generado automáticamente. Puede eliminarlo, pero el programa "
      "reducirá automáticamente el importe total del asiento automático. ¿Confirma que desea "
      "eliminarlo?");
  ASSERT_TRUE(Busca("AUT-1"));
  EXPECT_EQ(ventana->LabelGenerado()->text(), QStringLiteral("Ingreso generado automáticamente"));
  // Cancelling the question must keep the row; the same question is then accepted to delete it.
  script.AnswerMessage(QStringLiteral("Atención"), pregunta, mrCancel);
  ventana->BtnEliminar();
  EXPECT_TRUE(Busca("AUT-1"));
  script.AnswerMessage(QStringLiteral("Atención"), pregunta, mrOk);
  ventana->BtnEliminar();
  EXPECT_FALSE(Busca("AUT-1"));
  ASSERT_TRUE(i.Locate("Codigo", db::Variant(7.0), 0));
  EXPECT_EQ(Centimos(i.FieldByName("Importe")->AsFloat(), "EUR"), 55000);

  ASSERT_TRUE(Busca("AUT-2"));
  script.AnswerMessage(QStringLiteral("Atención"), pregunta, mrOk);
  // Comes second, after the question is accepted. The missing batch is only reported: the row is
  // deleted all the same.
  script.AnswerMessage(QString(), QStringLiteral("ingreso no encontrado"), mrOk);
  ventana->BtnEliminar();
  EXPECT_FALSE(Busca("AUT-2"));
  ASSERT_TRUE(Busca("E-01"));
  EXPECT_EQ(ventana->LabelGenerado()->text(), QStringLiteral("Ingreso manual"));
}

TEST_F(Diario, ARefusedDeleteOfAGeneratedIncomeLeavesItsBatchAsItWas) {
  TQuarixTable& i = dm->Ingresos;
  if (!i.Active()) i.Open();
  i.Append();
  i.FieldByName("Codigo")->SetAsFloat(7);
  i.FieldByName("Importe")->SetAsFloat(600.00);
  i.Post();
  TValoresApunte a = prueba::Ingreso(Fecha(2024, 6, 3), "43000002", "AUT-1", 50.00, 0);
  a.CodigoIngreso = 7;
  ASSERT_EQ(prueba::AnadeApuntes(*dm, {a}), 1);
  ventana->MuestraPagina(TFormDiario::kIngresos);
  ASSERT_TRUE(Busca("AUT-1"));
  // Another session holds the row in edit: the delete is refused.
  TQuarixSession otra;
  otra.SetSessionName("OtroUsuario");
  TQuarixTable bloqueo;
  bloqueo.SetSessionName("OtroUsuario");
  bloqueo.SetDatabaseName(dm->RutaEmpresa);
  bloqueo.SetTableName("Diario");
  bloqueo.Open();
  ASSERT_TRUE(bloqueo.Locate("Factura", db::Variant(std::string("AUT-1")), 0));
  // The edit stays open, and the row locked, until the Cancel further down.
  bloqueo.Edit();
  script.AnswerMessage(QStringLiteral("Atención"), QString(), mrOk);
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("El registro que intenta eliminar está bloqueado por otro "
                                      "usuario (probablemente esté modificando este registro). "
                                      "¿Desea reintentar la eliminación?"),
                       mrCancel);
  ventana->BtnEliminar();
  // Nothing left in the queue means that both the question and the locked row message were really
  // shown.
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Shown().join("; ").toStdString();
  EXPECT_TRUE(Busca("AUT-1"));
  // What is stored, read apart from the shared component.
  {
    TQuarixTable t;
    t.SetDatabaseName(dm->RutaEmpresa);
    t.SetTableName("IngresosAut");
    t.Open();
    ASSERT_TRUE(t.Locate("Codigo", db::Variant(7.0), 0));
    EXPECT_EQ(Centimos(t.FieldByName("Importe")->AsFloat(), "EUR"), 60000);
  }
  // The shared component must agree with the stored row: a lowered amount still held in it would
  // not show in the separate read above.
  ASSERT_TRUE(i.Locate("Codigo", db::Variant(7.0), 0));
  EXPECT_EQ(Centimos(i.FieldByName("Importe")->AsFloat(), "EUR"), 60000);

  // Once the other session lets go, the delete lowers the batch.
  bloqueo.Cancel();
  bloqueo.Close();
  ASSERT_TRUE(Busca("AUT-1"));
  script.AnswerMessage(QStringLiteral("Atención"), QString(), mrOk);
  ventana->BtnEliminar();
  EXPECT_FALSE(Busca("AUT-1"));
  ASSERT_TRUE(i.Locate("Codigo", db::Variant(7.0), 0));
  EXPECT_EQ(Centimos(i.FieldByName("Importe")->AsFloat(), "EUR"), 55000);
}

TEST_F(Diario, TheDetailShowsTheVatClassByItsDescriptionUnderHeadingsAlignedWithTheValues) {
  // The navigator ends in "Salir": the book prints from the listings.
  EXPECT_EQ(ventana->findChild<QWidget*>(QStringLiteral("BtnImprimir")), nullptr);
  EXPECT_NE(ventana->findChild<QWidget*>(QStringLiteral("BtnSalir")), nullptr);
  std::map<int, QString> clases;
  {
    TQuarixTable t;
    // Session and database are taken from the shared VAT class table, so this one reads the same
    // data without moving its cursor.
    t.SetSessionName(dm->ClasesIVa.SessionName());
    t.SetDatabaseName(dm->ClasesIVa.DatabaseName());
    t.SetTableName("CIasesIVA");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
      clases[t.FieldByName("Codigo")->AsInteger()] =
          QString::fromStdString(t.FieldByName("Descripcion")->AsString());
  }
  auto* clase = ventana->findChild<QLabel*>(QStringLiteral("LabelClaseIVA"));
  ASSERT_NE(clase, nullptr);
  for (int pagina : {TFormDiario::kEmitidas, TFormDiario::kRecibidas}) {
    ventana->MuestraPagina(pagina);
    ASSERT_FALSE(D().IsEmpty());
    // Moving the shared cursor is all that happens here; the label must follow it row by row.
    for (D().First(); !D().Eof(); D().Next()) {
      const int c = D().FieldByName("ClasedeIVA")->AsInteger();
      // Checked before indexing, because operator[] on the map would add an empty description for
      // an unknown code.
      ASSERT_TRUE(clases.count(c)) << c;
      EXPECT_FALSE(clases[c].isEmpty());
      EXPECT_EQ(clase->text(), clases[c]) << c;
    }
  }
  // Each heading of a VAT line's column stands as its values do.
  const QWidget* hoja = ventana->Detalle()->widget(0);
  const struct {
    const char* cabecera;
    const char* valor;
  } columnas[] = {{"Base", "TextBase1"},
                  {"% I.V.A.", "TextIVA1"},
                  {"Cuota I.V.A.", "TextCuotaIVA1"},
                  {"% R.E.", "TextRE1"},
                  {"Cuota R.E.", "TextCuotaRE1"}};
  for (const auto& c : columnas) {
    SCOPED_TRACE(c.cabecera);
    const QLabel* cabecera = nullptr;
    for (const QLabel* l : hoja->findChildren<QLabel*>())
      if (l->text() == QString::fromUtf8(c.cabecera)) cabecera = l;
    const auto* valor = hoja->findChild<QLabel*>(QString::fromLatin1(c.valor));
    ASSERT_NE(cabecera, nullptr);
    ASSERT_NE(valor, nullptr);
    EXPECT_EQ(cabecera->alignment() & Qt::AlignHorizontal_Mask,
              valor->alignment() & Qt::AlignHorizontal_Mask);
    // Equal alignment is not enough: two right-aligned labels of different widths would still end
    // at different places.
    EXPECT_EQ(cabecera->geometry().right(), valor->geometry().right());
  }
  ventana->MuestraPagina(TFormDiario::kRecibidas);
  EXPECT_TRUE(GrabToPng(ventana, QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/form_diario_detalle.png")));
}

// The notices follow the running balance: 100.00, then 35.60 after collecting 64.40, then 0 after
// 35.60. With nothing pending one cent is refused, while a refund of 5.00 is accepted and puts
// 5.00 back.
TEST_F(Diario, CollectionsOfAnIssuedInvoiceStopAtWhatIsPending) {
  ASSERT_NO_FATAL_FAILURE(Emitida("E-50"));
  EXPECT_EQ(ventana->LabelPendiente()->text(), QStringLiteral("100,00 €"));
  Cobro(true, 64.40, QStringLiteral("100"));
  Cobro(true, 35.60, QStringLiteral("35.6"));
  EXPECT_EQ(ventana->LabelCobrado()->text(), QStringLiteral("100,00 €"));
  EXPECT_EQ(ventana->LabelPendiente()->text(), QStringLiteral("0,00 €"));
  Cobro(true, 0.01, QStringLiteral("0"),
        QStringLiteral("El total de cobros/pagos supera/n el importe total de la factura"));
  Cobro(true, -5.00, QStringLiteral("0"));
  EXPECT_EQ(ventana->LabelPendiente()->text(), QStringLiteral("5,00 €"));
  ASSERT_TRUE(dm->Cobros.Locate("IMPORTE", db::Variant(35.60), 0));
  // A change gets its own old amount back, so the limit is 5.00 + 35.60 = 40.60 and 40.61 is one
  // cent over.
  Cobro(false, 40.61, {},
        QStringLiteral("El total de cobros/pagos supera/n el importe total de la factura"));
  // The old amount is found again, so the refused change stored nothing.
  ASSERT_TRUE(dm->Cobros.Locate("IMPORTE", db::Variant(35.60), 0));
  Cobro(false, 40.60, {});
  EXPECT_EQ(ventana->LabelPendiente()->text(), QStringLiteral("0,00 €"));
  // The rows are 64.40, 40.60 and -5.00, which add up to 100.00; the refused cent left no row
  // behind.
  EXPECT_EQ(dm->Cobros.RecordCount(), 3);
}

// A collection of an invoice of a year kept after its end starts on a date
// that year takes.
TEST_F(Diario, ANewCollectionOfAPastYearStartsInsideIt) {
  ASSERT_NO_FATAL_FAILURE(Emitida("E-51"));
  // Noon of a day almost two years after the open year ended, so today's date would fall outside
  // it.
  ahora = Fecha(2026, 12, 16) + 0.5;
  TFechaPropuesta::Olvida();
  // Zero matches neither date expected below, so the test fails if the dialog never opens.
  TDateTime fecha = 0;
  script.AnswerDialog(QStringLiteral("Cobro / Pago Factura"), [&](TForm& cobro) {
    // Read while the dialog is up, since cancelling it discards the new collection.
    fecha = dm->Cobros.FieldByName("FECHA")->AsDateTime();
    QTest::mouseClick(FindWidget(&cobro, QStringLiteral("BtnCancelar")), Qt::LeftButton);
  });
  QTest::mouseClick(FindWidget(ventana, QStringLiteral("BtnCobroAnadir")), Qt::LeftButton);
  // The last day of the open year is proposed, and the dialog must take the same date that
  // FechaPropuesta gives.
  EXPECT_EQ(fecha, Fecha(2024, 12, 31));
  EXPECT_EQ(fecha, FechaPropuesta(*dm));
}

}  // namespace
}  // namespace quarix::app
