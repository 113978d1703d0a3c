// The common base of the books' windows on the example company: the
// browser's navigator runs the window's handlers and never its own insert,
// edit or delete; the edit form's flag, checks and closing rule; the
// listing dialog's notices and its report to PDF.
#include <QFile>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/books/common/form_edicion.h"
#include "app/books/common/form_libro.h"
#include "app/common/dlg_listado.h"
#include "app/common/elementos_informe.h"
#include "app/common/ventanas_registradas.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::RaizPrueba;

// Drives the shared book window, the edit form and the listing dialog through three small
// subclasses over the concepts table. The window subclass only logs which handler ran, the editor
// adds two mandatory fields, and the listing builds a one-column report. Answers go into the
// script before the action that opens a box or dialog, because a modal form blocks until it
// closes. The lambda given for a dialog does the user's work while ShowModal is still running. The
// subclasses reach the table through DM and the tests through dm, and the checks rely on both
// being the same table.
class VentanaPrueba : public TFormLibro {
 public:
  VentanaPrueba()
      : TFormLibro(QStringLiteral("TFormPrueba"), QStringLiteral("FormPrueba"),
                   QStringLiteral("Conceptos de prueba"), 3) {
    rejilla = new TDBGrid(this);
    rejilla->setObjectName(QStringLiteral("Rejilla"));
    rejilla->SetDataSource(&DM->DS_Conceptos);
    ConectaRejilla(rejilla);
    Cuerpo()->addWidget(rejilla);
    Navegador()->SetDataSource(&DM->DS_Conceptos);
    AnadeImprimirSalir();
  }
  db::TDataSet* TablaPrincipal() const override { return &DM->Conceptos; }
  QStringList llamadas;
  TDBGrid* rejilla;

 protected:
  // The handlers only log their name and touch no data. If a click changes the table's state or
  // its rows, the change can only have come from the navigator itself.
  void Anadir() override { llamadas << "Anadir"; }
  void Modificar() override { llamadas << "Modificar"; }
  void Eliminar() override { llamadas << "Eliminar"; }
  void Imprimir() override { llamadas << "Imprimir"; }
};

using BaseVentanas = RaizPrueba;

TEST_F(BaseVentanas, TheNavigatorRunsTheWindowsHandlersAndNeverItsOwn) {
  VentanaPrueba v;
  v.show();
  TQuarixTable& c = dm->Conceptos;
  // The row count and the first code are taken before the clicks. Compared afterwards, they show
  // up an insert or a delete that the navigator did on its own.
  const int filas = c.RecordCount();
  c.First();
  const std::string primero = c.FieldByName("Codigo")->AsString();
  TDBNavigator* nav = v.Navegador();
  // The log is compared as an ordered list, so the order of these clicks, with the print button
  // last, is part of the expectation.
  for (TNavigateBtn b : {TNavigateBtn::nbInsert, TNavigateBtn::nbEdit, TNavigateBtn::nbDelete})
    nav->BtnClick(b);
  Click(FindWidget(&v, QStringLiteral("BtnImprimir")));
  EXPECT_EQ(v.llamadas, (QStringList{"Anadir", "Modificar", "Eliminar", "Imprimir"}));
  // Browse state proves that neither the insert button nor the edit button left the table with a
  // pending row.
  EXPECT_EQ(c.State(), db::dsBrowse);
  EXPECT_EQ(c.RecordCount(), filas);
  EXPECT_EQ(c.FieldByName("Codigo")->AsString(), primero);

  // A double click on the read-only grid is "Modificar".
  v.llamadas.clear();
  // The signal is emitted directly instead of simulating the mouse, so the test does not depend on
  // where the grid paints its first cell.
  emit v.rejilla->doubleClicked(v.rejilla->model()->index(0, 0));
  EXPECT_EQ(v.llamadas, QStringList{"Modificar"});

  // "Modificar" over an empty table says so and runs nothing.
  v.llamadas.clear();
  // No concept has this type, so the window sees an empty table while the stored rows stay
  // untouched.
  c.SetFilter("Tipo='X'");
  c.SetFilteredProperty(true);
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro para modificar."), mrOk);
  nav->BtnClick(TNavigateBtn::nbEdit);
  EXPECT_TRUE(v.llamadas.isEmpty());
  // Only the switch is turned off. The filter text stays in the table but no longer hides rows.
  c.SetFilteredProperty(false);

  // "Salir" closes the window.
  Click(FindWidget(&v, QStringLiteral("BtnSalir")));
  EXPECT_FALSE(v.isVisible());
}

// An editor of concepts with two checks.
class EditorPrueba : public TFormEdicion {
 public:
  explicit EditorPrueba(bool seguido = false)
      : TFormEdicion(QStringLiteral("TFormEditPrueba"), QStringLiteral("FormEditPrueba"),
                     &DM->Conceptos),
        seguido_(seguido) {
    SetCaption(QStringLiteral("Edición de prueba"));
    auto* lay = new QVBoxLayout(this);
    codigo = new TDBEdit(this);
    codigo->setObjectName(QStringLiteral("EditCodigo"));
    codigo->SetDataSource(&DM->DS_Conceptos);
    codigo->SetDataField(QStringLiteral("Codigo"));
    descripcion = new TDBEdit(this);
    descripcion->setObjectName(QStringLiteral("EditDescripcion"));
    descripcion->SetDataSource(&DM->DS_Conceptos);
    descripcion->SetDataField(QStringLiteral("Descripcion"));
    lay->addWidget(codigo);
    lay->addWidget(descripcion);
    // The checks run in the order they are added, and the first that fails shows its text and
    // gives the focus to its control. The conditions read the table's field and not the text of
    // the control, so they judge the row about to be stored.
    AnadeComprobacion({[] { return DM->Conceptos.FieldByName("Codigo")->AsString().empty(); },
                       QStringLiteral("El campo <Código> es obligatorio"), codigo});
    AnadeComprobacion({[] { return DM->Conceptos.FieldByName("Descripcion")->AsString().empty(); },
                       QStringLiteral("Por favor, introduzca la descripción del concepto"),
                       descripcion});
  }
  TDBEdit* codigo;
  TDBEdit* descripcion;
  // Counts how often the form went on to another new row, which lets a test tell a save that
  // continues from one that closes.
  int nuevas = 0;

 protected:
  // Going on to another row needs both the constructor's flag and a form that is adding. An editor
  // built with the flag but opened on an existing row does not continue.
  bool AnadeOtro() const override { return seguido_ && Alta(); }
  void TrasAnadirOtro() override { ++nuevas; }

 private:
  bool seguido_;
};

// Walks one new row through three saves: the first stops at the code, the second at the
// description, and the third stores it. Between the second and the third, an attempt to close is
// answered with No.
TEST_F(BaseVentanas, TheEditFormChecksInOrderAndClosesThroughTheDataModulesRule) {
  TQuarixTable& c = dm->Conceptos;
  const int filas = c.RecordCount();
  EditorPrueba e;
  EXPECT_FALSE(e.Alta());
  // The adding mode is kept as a property of the form. Setting it by name must have the same
  // effect on Alta() as the setter that the next test uses.
  e.setProperty(kPropAlta, true);
  EXPECT_TRUE(e.Alta());
  // The caller puts the table in insert state before showing the form, which then edits the
  // pending row. The type is set here because the editor has no control for it.
  c.Append();
  c.FieldByName("Tipo")->SetAsString("G");
  script.AnswerDialog(QStringLiteral("Edición de prueba"), [&](TForm&) {
    // Each answer is queued just before the action that needs it, so a notice that came too early
    // or too often would find no answer waiting.
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("El campo <Código> es obligatorio"), mrOk);
    e.Grabar();
    EXPECT_TRUE(e.isVisible());
    EXPECT_TRUE(e.codigo->hasFocus());
    TypeText(e.codigo, QStringLiteral("ZZ"));
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("Por favor, introduzca la descripción del concepto"), mrOk);
    e.Grabar();
    EXPECT_TRUE(e.descripcion->hasFocus());
    // Closing with changes asks; No keeps the form open.
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrNo);
    // Close reports false because the question was answered No. The pending row and its code "ZZ"
    // survive, so the test only has to type the description afterwards.
    EXPECT_FALSE(e.Close());
    EXPECT_TRUE(e.isVisible());
    TypeText(e.descripcion, QStringLiteral("ZETAS"));
    // Both checks now pass, so this save posts the row and ends the dialog. ShowModal below
    // therefore returns mrOk without any explicit close.
    e.Grabar();
  });
  EXPECT_EQ(e.ShowModal(), mrOk);
  EXPECT_EQ(c.State(), db::dsBrowse);
  // Three saves were tried but just one row was added, so the two refused ones stored nothing.
  EXPECT_EQ(c.RecordCount(), filas + 1);
  ASSERT_TRUE(c.Locate("Codigo", db::Variant(std::string("ZZ")), 0));
  EXPECT_EQ(c.FieldByName("Descripcion")->AsString(), "ZETAS");
}

// A refused post must leave the user in the same pending row, while a good one must store it and
// open a fresh row in the same form.
TEST_F(BaseVentanas, ADuplicateKeepsTheFormOpenAndContinuousAddingAppendsTheNextRow) {
  TQuarixTable& c = dm->Conceptos;
  const int filas = c.RecordCount();
  EditorPrueba e(true);
  e.SetAlta(true);
  c.Append();
  script.AnswerDialog(QStringLiteral("Edición de prueba"), [&](TForm&) {
    // "CO" already belongs to a concept of the example company, so both mandatory checks pass and
    // the refusal comes from the table when the row is posted.
    TypeText(e.codigo, QStringLiteral("CO"));
    TypeText(e.descripcion, QStringLiteral("OTRA"));
    script.AnswerMessage(QStringLiteral("Atención:"), QString(), mrOk);
    e.Grabar();
    EXPECT_TRUE(e.isVisible());
    // Still in insert state: the failed post has not thrown away what was typed, and changing the
    // code alone is enough to save.
    EXPECT_EQ(c.State(), db::dsInsert);
    EXPECT_TRUE(script.Shown().last().contains("Contenido duplicado para el campo"))
        << script.Shown().last().toStdString();
    // A code of its own is stored, and a new row waits for the next one.
    c.FieldByName("Codigo")->SetAsString("Z1");
    e.Grabar();
    EXPECT_TRUE(e.isVisible());
    // One successful save gives exactly one continuation. The duplicate before it must not have
    // counted.
    EXPECT_EQ(e.nuevas, 1);
    EXPECT_EQ(c.State(), db::dsInsert);
    EXPECT_TRUE(c.FieldByName("Codigo")->AsString().empty());
    // Cancelling the empty new row closes without a question.
    Click(FindWidget(&e, QStringLiteral("EditCodigo")));
    // Ends the dialog on the untouched new row, which is discarded. The final count is therefore
    // one more than at the start, for "Z1" alone.
    e.SetModalResult(mrCancel);
  });
  EXPECT_EQ(e.ShowModal(), mrCancel);
  EXPECT_EQ(c.State(), db::dsBrowse);
  EXPECT_EQ(c.RecordCount(), filas + 1);
}

class ListadoPrueba : public TDlgListado {
 public:
  ListadoPrueba()
      : TDlgListado(QStringLiteral("TDlgPrueba"), QStringLiteral("DlgPrueba"),
                    QStringLiteral("Listado de prueba"), 3) {}
  void Imprime(bool pantalla) override {
    namespace rp = quintaral::report;
    // The check comes before the report is built, so an empty table gives the notice and no
    // output. Both paths set a modal result, which closes the dialog and tells the caller whether
    // something was printed.
    if (DM->Conceptos.IsEmpty()) {
      AvisoListadoVacio(this);
      SetModalResult(mrCancel);
      return;
    }
    rp::TReport informe;
    // The report is handed a pointer to this local pipeline, so the pipeline has to stay alive
    // until the printing call returns.
    rp::TDataSetPipeline datos("Conceptos", "Conceptos", &DM->DS_Conceptos);
    informe.AddPipeline(&datos);
    // The body finds its data by name, so this text must match the name given to the pipeline
    // above.
    informe.body.pipeline = "Conceptos";
    informe.title = rp::TBand(rp::TBandKind::Title, 8);
    informe.title.items.push_back(EtiquetaInforme("Listado de prueba", 0, 0, 100, 12));
    informe.body.detail.items.push_back(CampoInforme("Descripcion", 0, 0, 100));
    PieDePagina(informe);
    ImprimeInforme(informe, pantalla);
    SetModalResult(mrOk);
  }
};

TEST_F(BaseVentanas, TheListingPrintsThroughPreparaInformeOrSaysThereIsNothingToList) {
  {
    // The inner block destroys this dialog before a second one with the same caption is created
    // below.
    ListadoPrueba l;
    script.AnswerDialog(QStringLiteral("Listado de prueba"),
                        [&](TForm& f) { Click(FindWidget(&f, QStringLiteral("BitBtnImprimir"))); });
    EXPECT_EQ(l.ShowModal(), mrOk);
  }
  // Stops the test if there is no file, since the text searches below would have nothing to read.
  ASSERT_TRUE(QFile::exists(Pdf()));
  const std::string texto = prueba::Ejecuta("pdftotext -layout " + Pdf().toStdString() + " -");
  EXPECT_NE(texto.find("Listado de prueba"), std::string::npos);
  EXPECT_NE(texto.find("Compras de mercaderías"), std::string::npos);
  EXPECT_NE(texto.find("Página 1 de 1"), std::string::npos) << texto;

  dm->Conceptos.SetFilter("Tipo='X'");
  dm->Conceptos.SetFilteredProperty(true);
  // The first run's file has to go, or its presence would hide whether the second run printed
  // anything.
  QFile::remove(Pdf());
  ListadoPrueba l;
  // Both answers are queued before ShowModal because the notice appears while the dialog's own
  // click is still being handled.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro dentro de los parámetros "
                                      "seleccionados para confeccionar el listado."),
                       mrOk);
  script.AnswerDialog(QStringLiteral("Listado de prueba"),
                      [&](TForm& f) { Click(FindWidget(&f, QStringLiteral("BitBtnVisualizar"))); });
  EXPECT_EQ(l.ShowModal(), mrCancel);
  EXPECT_FALSE(QFile::exists(Pdf()));
  // This notice is worded for an empty file, unlike the one above for a selection without rows, so
  // the two texts must not be merged.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro en el fichero para "
                                      "confeccionar el listado."),
                       mrOk);
  AvisoFicheroVacio();
}

}  // namespace
}  // namespace quarix::app
