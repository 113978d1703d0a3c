/*
 * Four pairs of browser and editor that differ in table, columns and checks, while the base
 * classes do the work. Each browser opens a table of its own, sets the columns and adds "Salir".
 * It passes that table to its editor, so both share one cursor and the controls write to the row
 * just appended or put in edit mode. The editors keep their controls in edits_ in the order of
 * creation, and the key, the checks and Edit(i) find them by position.
 */
#include "app/books/auxiliares/form_tablas_generales.h"

#include "app/data/tdm.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_navigator.h"

namespace quarix::app {

namespace {

constexpr int kIconoTablas = 10;

// Shared messages: kCodigo serves all four editors, kDescripcion the activity codes and the street
// types.
const QString kCodigo = QStringLiteral("Por favor, introduzca el Código.");
const QString kDescripcion = QStringLiteral("Por favor, introduzca la descripción.");

}  // namespace

TFormEditTexto::TFormEditTexto(const QString& clase, const QString& nombre, const QString& titulo,
                               db::TDataSet* tabla, QWidget* padre)
    : TFormEditAuxiliar(clase, nombre, titulo, kIconoTablas, tabla, padre) {}

TFormEditAdmon::TFormEditAdmon(db::TDataSet* tabla, QWidget* padre)
    : TFormEditTexto(QStringLiteral("TFormEditAdmon"), QStringLiteral("FormEditAdmon"),
                     QStringLiteral("Códigos Administración"), tabla, padre) {
  // A braced list is evaluated from left to right, so the rows of the form and the positions in
  // edits_ follow the same order. Moving an entry changes what the indexes below refer to.
  edits_ = {
      AnadeEdit("EditCodigo", QStringLiteral("Código:"), "CODIGO", 60),
      AnadeEdit("EditAdministracion", QStringLiteral("Administración:"), "ADMINISTRACION", 260),
      AnadeEdit("EditDelegacion", QStringLiteral("Delegación"), "DELEGACION", 260)};
  // With the minimum of 60 given above, the code field can only grow from 60 to 80.
  edits_[0]->setMaximumWidth(80);
  SetCampoClave(edits_[0], edits_[1]);
  ExigeTexto("CODIGO", kCodigo, edits_[0]);
  ExigeTexto("ADMINISTRACION", QStringLiteral("Por favor, introduzca la Administración."),
             edits_[1]);
  ExigeTexto("DELEGACION", QStringLiteral("Por favor, introduzca la Delegación."), edits_[2]);
}

TFormEditIAE::TFormEditIAE(db::TDataSet* tabla, QWidget* padre)
    : TFormEditTexto(QStringLiteral("TFormEditIAE"), QStringLiteral("FormEditIAE"),
                     QStringLiteral("Códigos I.A.E."), tabla, padre) {
  edits_ = {AnadeEdit("EditCodigo", QStringLiteral("Código:"), "CODIGO", 60),
            AnadeEdit("EditDescripcion", QStringLiteral("Descripción:"), "Descripcion", 480)};
  edits_[0]->setMaximumWidth(80);
  SetCampoClave(edits_[0], edits_[1]);
  ExigeTexto("CODIGO", kCodigo, edits_[0]);
  ExigeTexto("Descripcion", kDescripcion, edits_[1]);
}

TFormEditSiglas::TFormEditSiglas(db::TDataSet* tabla, QWidget* padre)
    : TFormEditTexto(QStringLiteral("TFormEditSiglas"), QStringLiteral("FormEditSiglas"),
                     QStringLiteral("Siglas de Vías"), tabla, padre) {
  edits_ = {AnadeEdit("EditCodigo", QStringLiteral("Código:"), "CODIGO", 40),
            AnadeEdit("EditDescripcion", QStringLiteral("Descripción:"), "DESCRIPCION", 260)};
  // The only editor here that forces upper case; the others leave the code as typed.
  edits_[0]->SetCharCase(TEditCharCase::ecUpperCase);
  edits_[0]->setMaximumWidth(60);
  SetCampoClave(edits_[0], edits_[1]);
  ExigeTexto("CODIGO", kCodigo, edits_[0]);
  ExigeTexto("DESCRIPCION", kDescripcion, edits_[1]);
}

TFormEditPaises::TFormEditPaises(db::TDataSet* tabla, QWidget* padre)
    : TFormEditTexto(QStringLiteral("TFormEditPaises"), QStringLiteral("FormEditPaises"),
                     QStringLiteral("Países"), tabla, padre) {
  edits_ = {AnadeEdit("EditCOD1", QStringLiteral("Código:"), "COD1", 40),
            AnadeEdit("EditPais", QStringLiteral("Nombre país:"), "PAIS", 360),
            AnadeEdit("EditCOD2", QStringLiteral("Código:"), "COD2", 50),
            AnadeEdit("EditCOD3", QStringLiteral("Código:"), "COD3", 50)};
  // Position 1 is the country's name, which may grow to 420; the three codes stop at 60.
  for (TDBEdit* e : edits_) e->setMaximumWidth(e == edits_[1] ? 420 : 60);
  // Only COD1 is locked when modifying; COD2 and COD3 can still be changed then.
  SetCampoClave(edits_[0], edits_[1]);
  // The three codes share one message, so the control passed with each check is what ties it to
  // its own edit.
  ExigeTexto("COD1", kCodigo, edits_[0]);
  ExigeTexto("COD2", kCodigo, edits_[2]);
  ExigeTexto("COD3", kCodigo, edits_[3]);
  ExigeTexto("PAIS", QStringLiteral("Por favor, introduzca la descripción del país."), edits_[1]);
}

TFormAdmon::TFormAdmon(QWidget* padre)
    : TFormTablaAuxiliar(QStringLiteral("TFormAdmon"), QStringLiteral("FormAdmon"),
                         QStringLiteral("Códigos de Administración (A.E.A.T.)"), kIconoTablas,
                         padre) {
  // DM->Admon only lends its names and is not opened or moved here. This is the one browser of the
  // four that asks for an index by name.
  AbreTablaPropia(DM->Admon, "CODIGO");
  // The final false leaves the grid read-only and not connected to ConectaRejilla, so rows are
  // modified from the navigator.
  Columnas({{"CODIGO", 8, QStringLiteral("Código"), true},
            {"ADMINISTRACION", 34, QStringLiteral("ADMINISTRACION"), true},
            {"DELEGACION", 34, QStringLiteral("DELEGACION"), true}},
           false);
  AnadeSalir();
}

// Tabla() dereferences the table pointer, which the constructor has already set. The editor has
// this window as parent, yet the unique_ptr deletes it first, and Qt then takes it off the
// parent's list of children.
std::unique_ptr<TFormEditAuxiliar> TFormAdmon::CreaEditor() {
  return std::make_unique<TFormEditAdmon>(&Tabla(), this);
}

TFormIAE::TFormIAE(QWidget* padre)
    : TFormTablaAuxiliar(QStringLiteral("TFormIAE"), QStringLiteral("FormIAE"),
                         QStringLiteral("Códigos I.A.E. (Impuesto de Actividades Económicas)"),
                         kIconoTablas, padre) {
  AbreTablaPropia(DM->IAE, "");
  Columnas({{"CODIGO", 8, QStringLiteral("Código"), true},
            {"Descripcion", 80, QStringLiteral("Descripción"), true}},
           false);
  AnadeSalir();
}

std::unique_ptr<TFormEditAuxiliar> TFormIAE::CreaEditor() {
  return std::make_unique<TFormEditIAE>(&Tabla(), this);
}

TFormSiglas::TFormSiglas(QWidget* padre)
    : TFormTablaAuxiliar(QStringLiteral("TFormSiglas"), QStringLiteral("FormSiglas"),
                         QStringLiteral("Siglas de Vías"), kIconoTablas, padre) {
  AbreTablaPropia(DM->CodigoVia, "");
  Columnas({{"CODIGO", 8, QStringLiteral("Código"), true},
            {"DESCRIPCION", 34, QStringLiteral("Descripción"), true}},
           false);
  AnadeSalir();
}

std::unique_ptr<TFormEditAuxiliar> TFormSiglas::CreaEditor() {
  return std::make_unique<TFormEditSiglas>(&Tabla(), this);
}

TFormPaises::TFormPaises(QWidget* padre)
    : TFormTablaAuxiliar(QStringLiteral("TFormPaises"), QStringLiteral("FormPaises"),
                         QStringLiteral("Países"), kIconoTablas, padre) {
  // The countries have no model of their own in this constructor, so a local one borrows the
  // session and database of CodigoVia and names the table PAISES. It can go when the constructor
  // ends, because AbreTablaPropia only reads its names.
  TQuarixTable modelo;
  modelo.SetSessionName(DM->CodigoVia.SessionName());
  modelo.SetDatabaseName(DM->CodigoVia.DatabaseName());
  modelo.SetTableName("PAISES");
  AbreTablaPropia(modelo, "");
  // The grid puts the name last, while the editor has it second: COD2 is the second column here
  // but edits_[2] there.
  Columnas({{"COD1", 6, QStringLiteral("COD1"), true},
            {"COD2", 6, QStringLiteral("COD2"), true},
            {"COD3", 6, QStringLiteral("COD3"), true},
            {"PAIS", 46, QStringLiteral("PAIS"), true}},
           false);
  AnadeSalir();
}

std::unique_ptr<TFormEditAuxiliar> TFormPaises::CreaEditor() {
  return std::make_unique<TFormEditPaises>(&Tabla(), this);
}

}  // namespace quarix::app
