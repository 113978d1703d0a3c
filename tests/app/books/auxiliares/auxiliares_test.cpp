// The reference tables on the generated data root: the browsers over the
// shared and their own tables, the editors' checks in order, the key field
// of a modified row, the deletion without a question, the engine's errors
// on a window's own table, and the two listings.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>

#include "app/books/auxiliares/dlg_report_impuestos.h"
#include "app/books/auxiliares/dlg_report_tipos_amortizacion.h"
#include "app/books/auxiliares/form_amortizaciones.h"
#include "app/books/auxiliares/form_impuestos.h"
#include "app/books/auxiliares/form_tablas_generales.h"
#include "app/books/auxiliares/registro_auxiliares.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/db_spin_image.h"
#include "platform/ui/form_registry.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

// Caption of the check messages, with a colon. The question about cancelling changes has the
// caption "Atención" without one, so the two can't share a constant.
const QString kAtencion = QStringLiteral("Atención:");
// The same text serves tax types, countries and offices. Where a form has several code fields,
// only the focus tells which of them was refused.
const QString kCodigo = QStringLiteral("Por favor, introduzca el Código.");

// Gives an empty string when the form has no title label, so a comparison fails with a readable
// message instead of dereferencing null.
QString Cabecera(QWidget* w) {
  auto* l = w->findChild<QLabel*>(QStringLiteral("LabelTitulo"));
  return l ? l->text() : QString();
}

// Replaces what the edit holds with the text, as the user would.
void Escribe(QLineEdit* e, const QString& texto) {
  // The backspace names no widget, so the edit must have the focus before it is sent. Selecting
  // all first makes that one key clear the old value; with an empty `texto` the edit is simply
  // left empty.
  FocusWidget(e);
  e->selectAll();
  PressKey(Qt::Key_Backspace);
  TypeText(e, texto);
}

// Fixture for the windows and their editors. An editor runs while the call that opened it is still
// waiting, so a test queues its steps with `script` first and opens the editor afterwards.
class Auxiliares : public prueba::RaizPrueba {
 protected:
  // Shows the window as the main window does, so the focus can move.
  template <class T>
  T* Abre() {
    auto* v = new T;
    v->resize(900, 560);
    v->show();
    v->activateWindow();
    return v;
  }
  // Finds the button by object name, so one helper serves the editors of all the tables.
  void Graba(TForm& f) { Click(FindWidget(&f, QStringLiteral("BtnGrabar"))); }
  // Presses "Grabar" expecting the check's message and the focus on `campo`.
  void Refusa(TForm& f, const QString& mensaje, QWidget* campo) {
    // The answer has to be queued before the click, because the box comes up inside it.
    script.AnswerMessage(kAtencion, mensaje, mrOk);
    Graba(f);
    // A refused save must leave the editor open and put the user on the field at fault. The
    // message goes into the failure text because one test calls this several times.
    EXPECT_TRUE(f.isVisible()) << mensaje.toStdString();
    EXPECT_TRUE(campo->hasFocus()) << mensaje.toStdString();
  }
};

TEST_F(Auxiliares, ATaxTypeIsCheckedInOrderAndItsCodeIsFixedOnceStored) {
  auto* v = Abre<TFormImpuestos>();
  // The browser and its editor work on this shared table, so its state and current row show what
  // the editor does.
  TQuarixTable& t = dm->Impuestos;
  EXPECT_EQ(v->Rejilla()->RowCount(), 4);
  // Rows come in code order, EX, GE, RE, SR, so row 1 is the general rate.
  EXPECT_EQ(v->Rejilla()->CellText(1, 2), QStringLiteral("21"));
  EXPECT_TRUE(GrabToPng(v, prueba::RutaCaptura(QStringLiteral("form_impuestos.png"))));
  // Nothing in this block runs yet: it is the script for the editor that `BtnAnadir` opens further
  // down.
  script.AnswerDialog(QStringLiteral("Impuestos"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditImpuestos&>(f);
    EXPECT_EQ(Cabecera(&f), QStringLiteral("Impuestos (Añadir)"));
    EXPECT_TRUE(GrabToPng(&f, prueba::RutaCaptura(QStringLiteral("form_edit_impuestos.png"))));
    EXPECT_EQ(t.State(), db::dsInsert);
    EXPECT_TRUE(e.Codigo()->isEnabled());
    // Both rates start at zero. The surcharge is not typed in this test, and the stored row is
    // later expected to hold that 0.
    EXPECT_EQ(e.IVA()->text(), QStringLiteral("0"));
    EXPECT_EQ(e.Recargo()->text(), QStringLiteral("0"));
    // With the description filled in, the missing code is the one thing left to refuse.
    Escribe(e.Descripcion(), QStringLiteral("Intermedio"));
    Refusa(f, kCodigo, e.Codigo());
    // Typed in lower case, but the row is looked up as "IN" after saving.
    Escribe(e.Codigo(), QStringLiteral("in"));
    // Emptied again so that the second check is reached with a valid code in place.
    Escribe(e.Descripcion(), QString());
    Refusa(f, QStringLiteral("Por favor, introduzca la descripción."), e.Descripcion());
    // The two refusals have neither posted nor cancelled the row, so the same insertion can still
    // be completed.
    EXPECT_EQ(t.State(), db::dsInsert);
    Escribe(e.Descripcion(), QStringLiteral("Intermedio"));
    Escribe(e.IVA(), QStringLiteral("15"));
    Graba(f);
  });
  // Returns once the scripted editor has closed, so the checks that follow see the stored row.
  v->BtnAnadir();
  EXPECT_EQ(t.State(), db::dsBrowse);
  // Also moves the table to the new row, which the field reads below and the next "Modificar"
  // depend on.
  ASSERT_TRUE(t.Locate("Codigo", db::Variant(std::string("IN")), 0));
  EXPECT_DOUBLE_EQ(t.FieldByName("IVA")->AsFloat(), 15);
  EXPECT_DOUBLE_EQ(t.FieldByName("Recargo")->AsFloat(), 0);

  // Modifying: the code cannot change, the description takes the focus; a
  // double click on the grid is "Modificar".
  script.AnswerDialog(QStringLiteral("Impuestos"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditImpuestos&>(f);
    EXPECT_EQ(Cabecera(&f), QStringLiteral("Impuestos (Modificar)"));
    EXPECT_EQ(t.State(), db::dsEdit);
    EXPECT_FALSE(e.Codigo()->isEnabled());
    EXPECT_TRUE(e.Descripcion()->hasFocus());
    // Typed with a decimal comma; the field must hold 1.75 afterwards.
    Escribe(e.Recargo(), QStringLiteral("1,75"));
    Graba(f);
  });
  // The index is that of the first cell, yet the row edited is the table's current one, IN, as the
  // surcharge found on it below shows.
  emit v->Rejilla()->doubleClicked(v->Rejilla()->model()->index(0, 0));
  ASSERT_TRUE(t.Locate("Codigo", db::Variant(std::string("IN")), 0));
  EXPECT_DOUBLE_EQ(t.FieldByName("Recargo")->AsFloat(), 1.75);

  // Leaving with a change asks first; "No" keeps the editor open.
  script.AnswerDialog(QStringLiteral("Impuestos"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditImpuestos&>(f);
    Escribe(e.Descripcion(), QStringLiteral("Cambiado"));
    // One answer is queued before each click on "Salir": the "No" must leave the editor usable,
    // and the "Yes" lets it close and ends the script.
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrNo);
    Click(FindWidget(&f, QStringLiteral("BtnSalir")));
    EXPECT_TRUE(f.isVisible());
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&f, QStringLiteral("BtnSalir")));
  });
  v->BtnModificar();
  // The accepted cancellation has dropped the edit, so the stored description is still the one
  // from the insertion.
  EXPECT_EQ(t.State(), db::dsBrowse);
  ASSERT_TRUE(t.Locate("Codigo", db::Variant(std::string("IN")), 0));
  EXPECT_EQ(t.FieldByName("Descripcion")->AsString(), "Intermedio");
}

// The tab sets a filter on the shared table, so row counts here depend on the tab, while the
// regime of a new row does not.
TEST_F(Auxiliares, TheTabsFilterOnTheRegimeAndANewRowStartsObjectiveWhateverTheTab) {
  auto* v = Abre<TFormAmortizaciones>();
  TQuarixTable& t = dm->TiposAmortizacion;
  EXPECT_EQ(v->Pestanas()->tabText(1), QStringLiteral(" Estimación Directa Simplificada"));
  // The window opens on the objective regime, for which the generated data have no rows; the ten
  // stored kinds belong to the other tab.
  EXPECT_EQ(t.Filter(), "Regimen='OBJ'");
  EXPECT_EQ(v->Rejilla()->RowCount(), 0);
  v->Pestanas()->setCurrentIndex(1);
  EXPECT_EQ(t.Filter(), "Regimen='EDS'");
  EXPECT_EQ(v->Rejilla()->RowCount(), 10);

  EXPECT_TRUE(GrabToPng(v, prueba::RutaCaptura(QStringLiteral("form_amortizaciones.png"))));
  script.AnswerDialog(QStringLiteral("Tabla de Amortizaciones"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditAmortizaciones&>(f);
    EXPECT_EQ(Cabecera(&f), QStringLiteral("Tabla de Amortizaciones (Añadir)"));
    EXPECT_TRUE(GrabToPng(&f, prueba::RutaCaptura(QStringLiteral("form_edit_amortizaciones.png"))));
    // Index 0 is the objective regime, although the window stands on the simplified tab when the
    // editor opens.
    EXPECT_EQ(e.Regimen()->ItemIndex(), 0);
    EXPECT_EQ(e.Coeficiente()->value(), 0);
    EXPECT_TRUE(e.Elemento()->hasFocus());
    // The checks run element, coefficient, period. Each value is supplied just after its refusal,
    // so the next save gets exactly one check further.
    Refusa(f, QStringLiteral("Por favor, introduzca el nombre del elemento patrimonial."),
           e.Elemento());
    Escribe(e.Elemento(), QStringLiteral("Vehículos de alquiler"));
    Refusa(f, QStringLiteral("Por favor, introduzca el coeficiente máximo."), e.Coeficiente());
    e.Coeficiente()->setValue(20);
    Refusa(f, QStringLiteral("Por favor, introduzca el período máximo."), e.Periodo());
    e.Periodo()->setValue(10);
    Graba(f);
  });
  v->BtnAnadir();
  EXPECT_EQ(t.State(), db::dsBrowse);
  // Still ten: the new row is objective and the current tab filters it out.
  EXPECT_EQ(v->Rejilla()->RowCount(), 10);
  v->Pestanas()->setCurrentIndex(0);
  // Asserted rather than expected, because the cell and field reads below need this row to be
  // there and current.
  ASSERT_EQ(v->Rejilla()->RowCount(), 1);
  EXPECT_EQ(v->Rejilla()->CellText(0, 0), QStringLiteral("Vehículos de alquiler"));
  EXPECT_EQ(t.FieldByName("Regimen")->AsString(), "OBJ");
  EXPECT_EQ(t.FieldByName("Coeficiente")->AsInteger(), 20);
  EXPECT_EQ(t.FieldByName("Periodo")->AsInteger(), 10);

  // The regime chosen in the editor moves the row to the other tab.
  script.AnswerDialog(QStringLiteral("Tabla de Amortizaciones"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditAmortizaciones&>(f);
    // Button 1 is the simplified regime. Saving this takes the row out of the filter in force, so
    // the present tab drops from one row to none and the other grows from ten to eleven.
    e.Regimen()->Button(1)->click();
    Graba(f);
  });
  v->BtnModificar();
  EXPECT_EQ(v->Rejilla()->RowCount(), 0);
  v->Pestanas()->setCurrentIndex(1);
  EXPECT_EQ(v->Rejilla()->RowCount(), 11);

  // Closing the window leaves the kinds of both regimes to the look-ups.
  delete v;
  // The table outlives the window, so a filter left on it would hide kinds from its other users.
  // Unfiltered it holds the ten original rows and the added one.
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.RecordCount(), 11);
}

TEST_F(Auxiliares, AStreetTypeGoesWithoutAQuestionAndADuplicateCodeKeepsTheEditorOpen) {
  auto* v = Abre<TFormSiglas>();
  TQuarixTable& t = v->Tabla();
  // This window opens a table of its own instead of the data module's, so everything below is read
  // through `Tabla()`.
  EXPECT_NE(&t, &dm->CodigoVia);
  ASSERT_TRUE(t.Active());
  // Kept to follow the count: one less after the deletion, and back to this number once CL has
  // been added again.
  const int filas = t.RecordCount();
  // The deletion acts on the current row, so the table is placed on CL first.
  ASSERT_TRUE(t.Locate("CODIGO", db::Variant(std::string("CL")), 0));
  // Any box would be unscripted and fail the test.
  v->BtnEliminar();
  EXPECT_EQ(t.RecordCount(), filas - 1);
  EXPECT_FALSE(t.Locate("CODIGO", db::Variant(std::string("CL")), 0));

  // The data module's handlers report the engine's duplicate key.
  script.AnswerDialog(QStringLiteral("Siglas de Vías"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditSiglas&>(f);
    EXPECT_TRUE(e.Edit(0)->hasFocus());
    // Conflicts with a street type already stored. The form's own checks let it through, and the
    // refusal comes from the engine when the row is posted.
    Escribe(e.Edit(0), QStringLiteral("av"));
    Escribe(e.Edit(1), QStringLiteral("Avenida nueva"));
    // Queued without a text; the wording is checked after the click by looking for a fragment in
    // the last box shown.
    script.AnswerMessage(kAtencion, QString(), mrOk);
    Graba(f);
    ASSERT_FALSE(script.Shown().isEmpty());
    EXPECT_TRUE(script.Shown().last().contains(QStringLiteral("Contenido duplicado")))
        << script.Shown().last().toStdString();
    EXPECT_TRUE(f.isVisible());
    // A failed post leaves the row in insertion, so correcting the code and saving again is
    // enough.
    EXPECT_EQ(t.State(), db::dsInsert);
    // Free again because CL was deleted above.
    Escribe(e.Edit(0), QStringLiteral("cl"));
    Graba(f);
  });
  v->BtnAnadir();
  EXPECT_EQ(t.RecordCount(), filas);
  ASSERT_TRUE(t.Locate("CODIGO", db::Variant(std::string("CL")), 0));
  EXPECT_EQ(t.FieldByName("DESCRIPCION")->AsString(), "Avenida nueva");
}

TEST_F(Auxiliares, TheCountryChecksGoCod1Cod2Cod3ThenTheName) {
  auto* v = Abre<TFormPaises>();
  // The name is the fourth column of the grid but the second edit of the form, so grid and edit
  // indexes don't match.
  EXPECT_EQ(v->Rejilla()->CellText(0, 3), QStringLiteral("Andorra"));
  script.AnswerDialog(QStringLiteral("Países"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditPaises&>(f);
    // COD1, name, COD2, COD3 in the form.
    Escribe(e.Edit(1), QStringLiteral("Atlántida"));
    // The three codes give the same message, so the focus is what proves the order: edit 0, then
    // 2, then 3, and the name in edit 1 last.
    Refusa(f, kCodigo, e.Edit(0));
    Escribe(e.Edit(0), QStringLiteral("XA"));
    Refusa(f, kCodigo, e.Edit(2));
    Escribe(e.Edit(2), QStringLiteral("XAT"));
    Refusa(f, kCodigo, e.Edit(3));
    Escribe(e.Edit(3), QStringLiteral("999"));
    // The name was filled in from the start to keep it out of the way of the code checks. It is
    // emptied now that the codes are complete, which leaves its own check to fail.
    Escribe(e.Edit(1), QString());
    Refusa(f, QStringLiteral("Por favor, introduzca la descripción del país."), e.Edit(1));
    Escribe(e.Edit(1), QStringLiteral("Atlántida"));
    Graba(f);
  });
  v->BtnAnadir();
  ASSERT_TRUE(v->Tabla().Locate("COD1", db::Variant(std::string("XA")), 0));
  EXPECT_EQ(v->Tabla().FieldByName("PAIS")->AsString(), "Atlántida");
}

TEST_F(Auxiliares, OfficesAndActivityCodesCheckTheirFieldsAndKeepTheKeyWhenModified) {
  auto* a = Abre<TFormAdmon>();
  // The index on the code puts the lowest one, 03600, in the first row.
  EXPECT_EQ(a->Tabla().IndexName(), "CODIGO");
  EXPECT_EQ(a->Rejilla()->CellText(0, 0), QStringLiteral("03600"));
  // Offices have no listing, so the window must lack the print button that the amortization window
  // has.
  EXPECT_EQ(FindWidget(a, QStringLiteral("BtnImprimir")), nullptr);
  script.AnswerDialog(QStringLiteral("Códigos Administración"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditAdmon&>(f);
    EXPECT_EQ(Cabecera(&f), QStringLiteral("Códigos Administración (Añadir)"));
    EXPECT_TRUE(GrabToPng(&f, prueba::RutaCaptura(QStringLiteral("form_edit_admon.png"))));
    // Code, office and delegation are checked in the order of the edits; each is filled in after
    // its refusal to reach the next.
    Refusa(f, kCodigo, e.Edit(0));
    Escribe(e.Edit(0), QStringLiteral("99600"));
    Refusa(f, QStringLiteral("Por favor, introduzca la Administración."), e.Edit(1));
    Escribe(e.Edit(1), QStringLiteral("Valencia"));
    Refusa(f, QStringLiteral("Por favor, introduzca la Delegación."), e.Edit(2));
    Escribe(e.Edit(2), QStringLiteral("Valencia"));
    Graba(f);
  });
  a->BtnAnadir();
  ASSERT_TRUE(a->Tabla().Locate("CODIGO", db::Variant(std::string("99600")), 0));

  auto* i = Abre<TFormIAE>();
  script.AnswerDialog(QStringLiteral("Códigos I.A.E."), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditIAE&>(f);
    EXPECT_EQ(Cabecera(&f), QStringLiteral("Códigos I.A.E. (Modificar)"));
    EXPECT_FALSE(e.Edit(0)->isEnabled());
    EXPECT_TRUE(e.Edit(1)->hasFocus());
    // Emptying the description does two jobs: saving is refused, and the row counts as changed, so
    // leaving has to ask.
    Escribe(e.Edit(1), QString());
    Refusa(f, QStringLiteral("Por favor, introduzca la descripción."), e.Edit(1));
    // Brings up the question about cancelling. Its answer is queued after this block but before
    // `BtnModificar`, which is when the block really runs.
    Click(FindWidget(&f, QStringLiteral("BtnSalir")));
  });
  // Nothing typed survives: the question is asked only for a changed row.
  script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                       mrYes);
  i->BtnModificar();
  EXPECT_EQ(i->Tabla().State(), db::dsBrowse);
  // The emptied description was never posted, so the row still has its text.
  EXPECT_FALSE(i->Tabla().FieldByName("Descripcion")->AsString().empty());
}

TEST_F(Auxiliares, TheTaxTypesListingPrintsTheRangeAndAnEmptyReportForAnInvertedOne) {
  const std::string pdf = Pdf().toStdString();
  // Runs the callback that prints and returns the text of the PDF, one string per page.
  std::vector<std::string> paginas = prueba::ImprimeListadoPdf(pdf, [&] {
    TDlgReportImpuestos d;
    // The dialog proposes the first and last codes, which covers the whole table.
    EXPECT_EQ(d.Desde()->KeyValue(), QStringLiteral("EX"));
    EXPECT_EQ(d.Hasta()->KeyValue(), QStringLiteral("SR"));
    // GE to RE takes in the general and reduced rates and leaves out EX before them and SR after
    // them.
    d.Desde()->SetKeyValue(QStringLiteral("GE"));
    d.Hasta()->SetKeyValue(QStringLiteral("RE"));
    d.Imprime(false);
  });
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  // Rates are printed with two decimals and a comma, so a stored 21 is looked for as "21,00".
  for (const char* s : {"Listado de Impuestos", "Código", "Descripción", "I.V.A.", "R.E.",
                        "General", "21,00", "5,20", "Reducido", "10,00", "1,40"})
    EXPECT_NE(p.find(s), std::string::npos) << s << "\n" << p;
  // Rows follow the code, GE before RE. The search is case-sensitive, so "Reducido" cannot match
  // inside "Superreducido".
  EXPECT_LT(p.find("General"), p.find("Reducido"));
  EXPECT_EQ(p.find("Exento"), std::string::npos);
  EXPECT_EQ(p.find("Superreducido"), std::string::npos);
  // The dialog prints from the shared table and must not leave its range on it.
  EXPECT_FALSE(dm->Impuestos.Filtered());

  paginas = prueba::ImprimeListadoPdf(pdf, [&] {
    TDlgReportImpuestos d;
    // From SR to EX no code can match. The report still comes out as one page with its title and
    // no rows.
    d.Desde()->SetKeyValue(QStringLiteral("SR"));
    d.Hasta()->SetKeyValue(QStringLiteral("EX"));
    d.Imprime(false);
  });
  ASSERT_EQ(paginas.size(), 1u);
  EXPECT_NE(paginas[0].find("Listado de Impuestos"), std::string::npos);
  for (const char* s : {"Exento", "General", "Reducido", "Superreducido"})
    EXPECT_EQ(paginas[0].find(s), std::string::npos) << s;
}

TEST_F(Auxiliares, TheAmortizationListingNeedsARegimeAndPrintsOneGroupEach) {
  auto* v = Abre<TFormAmortizaciones>();
  TQuarixTable& t = dm->TiposAmortizacion;
  // The generated data have no objective kinds, so one is added to give the first group a row.
  t.Append();
  t.FieldByName("Regimen")->SetAsString("OBJ");
  t.FieldByName("Elemento")->SetAsString("Vehículos de alquiler");
  t.FieldByName("Coeficiente")->SetAsInteger(20);
  t.FieldByName("Periodo")->SetAsInteger(10);
  t.Post();
  // Sets the filter that printing has to put back. The listing needs both regimes, while the
  // window shows one.
  v->Pestanas()->setCurrentIndex(1);

  const std::string pdf = Pdf().toStdString();
  std::vector<std::string> paginas = prueba::ImprimeListadoPdf(pdf, [&] {
    script.AnswerDialog(QStringLiteral("Listado de Tablas de Amortización"), [&](TForm& f) {
      auto& d = dynamic_cast<TDlgReportTiposAmortizacion&>(f);
      EXPECT_TRUE(d.Objetiva()->isChecked());
      EXPECT_TRUE(d.Directa()->isChecked());
      d.Objetiva()->setChecked(false);
      d.Directa()->setChecked(false);
      // With both boxes cleared there is nothing to print: the dialog must say so, stay open and
      // focus the first box.
      script.AnswerMessage(kAtencion,
                           QStringLiteral("Debe seleccionar por lo menos un régimen fiscal"), mrOk);
      Click(FindWidget(&f, QStringLiteral("BitBtnImprimir")));
      EXPECT_TRUE(f.isVisible());
      EXPECT_TRUE(d.Objetiva()->hasFocus());
      // Checking both again lets the second click print from the same dialog.
      d.Objetiva()->setChecked(true);
      d.Directa()->setChecked(true);
      Click(FindWidget(&f, QStringLiteral("BitBtnImprimir")));
    });
    Click(FindWidget(v, QStringLiteral("BtnImprimir")));
  });
  ASSERT_EQ(paginas.size(), 1u);
  const QString copia = prueba::RutaCaptura(QStringLiteral("listado_tipos_amortizacion.pdf"));
  // `QFile::copy` does not overwrite, so an older capture is removed first. The copy is taken here
  // because the next listing prints to the same path.
  QFile::remove(copia);
  QFile::copy(Pdf(), copia);
  const std::string& p = paginas[0];
  // The positions of the two headings delimit the groups: text between them is objective, text
  // after the second is simplified.
  const size_t obj = p.find("RÉGIMEN ESTIMACIÓN OBJETIVA");
  const size_t eds = p.find("RÉGIMEN ESTIMACIÓN DIRECTA SIMPLIFICADA");
  ASSERT_NE(obj, std::string::npos) << p;
  ASSERT_NE(eds, std::string::npos) << p;
  EXPECT_NE(p.find("TABLAS DE AMORTIZACIÓN"), std::string::npos);
  // Each row under its own regime.
  EXPECT_GT(p.find("Vehículos de alquiler"), obj);
  // A missing row gives `npos`, the largest value, so this upper bound fails for it as well.
  EXPECT_LT(p.find("Vehículos de alquiler"), eds);
  EXPECT_GT(p.find("Olivar"), eds);
  EXPECT_NE(p.find("Elemento Patrimonial"), std::string::npos);
  EXPECT_NE(p.find("Período Máximo"), std::string::npos);
  // The window's tab filter is back.
  EXPECT_EQ(t.Filter(), "Regimen='EDS'");
  EXPECT_TRUE(t.Filtered());

  // Only simplified direct estimation: its group alone.
  paginas = prueba::ImprimeListadoPdf(pdf, [&] {
    // Built directly, without the window, and printed without being shown.
    TDlgReportTiposAmortizacion d;
    d.Objetiva()->setChecked(false);
    d.Imprime(false);
  });
  ASSERT_EQ(paginas.size(), 1u);
  // The objective row is still stored, so its absence comes from the cleared box.
  EXPECT_EQ(paginas[0].find("RÉGIMEN ESTIMACIÓN OBJETIVA"), std::string::npos);
  EXPECT_EQ(paginas[0].find("Vehículos de alquiler"), std::string::npos);
  EXPECT_NE(paginas[0].find("Olivar"), std::string::npos);
}

TEST_F(Auxiliares, TheWindowsOfTheStartExistBeforeAnyCompanyIsOpen) {
  // Has to come first: the windows are created below by class name, which needs them registered.
  RegistraVentanasAuxiliares();
  dm->CierraEmpresa();
  for (const char* clase : {"TFormSiglas", "TFormEditSiglas", "TFormIAE", "TFormEditPaises"}) {
    // The pointer owns the window, so each one is destroyed before the next is created.
    std::unique_ptr<TForm> f(CreateForm(QString::fromLatin1(clase)));
    ASSERT_NE(f, nullptr) << clase;
    EXPECT_EQ(f->ClassName(), QString::fromLatin1(clase));
  }
  std::unique_ptr<TForm> siglas(CreateForm(QStringLiteral("TFormSiglas")));
  // The object name is the class name without its leading T.
  EXPECT_EQ(siglas->objectName(), QStringLiteral("FormSiglas"));
  auto* s = dynamic_cast<TFormSiglas*>(siglas.get());
  ASSERT_NE(s, nullptr);
  // The table opens with no company open, so it can't depend on company data.
  EXPECT_TRUE(s->Tabla().Active());
  // Only checks that a handler is attached. It is what turns a duplicate key into a message.
  EXPECT_TRUE(static_cast<bool>(s->Tabla().OnPostError));
}

}  // namespace
}  // namespace quarix::app
