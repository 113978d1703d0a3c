/*
 * Drives the browsing of one table through tabla_, which points either to a shared table or to the
 * one held in propia_; grid and navigator follow the same source. The derived constructor chooses
 * the table first, as the actions depend on it. Adding and modifying build the editor, change the
 * table's state and only then show the form.
 */
#include "app/books/auxiliares/form_tabla_auxiliar.h"

#include <QVBoxLayout>

#include "app/books/auxiliares/form_edit_auxiliar.h"
#include "app/data/tdm.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_navigator.h"

namespace quarix::app {

TFormTablaAuxiliar::TFormTablaAuxiliar(const QString& clase, const QString& nombre,
                                       const QString& titulo, int icono, QWidget* padre)
    : TFormLibro(clase, nombre, titulo, icono, padre) {
  SetCaption(titulo);
  rejilla_ = new TDBGrid(this);
  rejilla_->setObjectName(QStringLiteral("Rejilla"));
  Cuerpo()->addWidget(rejilla_);
}

// The controls are unhooked before the table closes. Only an own table is closed; a shared one
// stays as it was.
TFormTablaAuxiliar::~TFormTablaAuxiliar() {
  rejilla_->SetDataSource(nullptr);
  Navegador()->SetDataSource(nullptr);
  fuentePropia_.SetDataSet(nullptr);
  if (propia_) propia_->Close();
}

void TFormTablaAuxiliar::UsaTablaCompartida(TQuarixTable& tabla, db::TDataSource& fuente) {
  tabla_ = &tabla;
  rejilla_->SetDataSource(&fuente);
  Navegador()->SetDataSource(&fuente);
  // A shared table that is closed is not opened here.
  RunDataAction([&tabla] {
    if (tabla.Active()) tabla.Refresh();
  });
}

// `modelo` lends only its session, database and table names; its index is not copied, and an empty
// `indice` leaves the index name unset. BeforeOpen must be assigned before Open for the handlers
// to be in place during the opening itself.
void TFormTablaAuxiliar::AbreTablaPropia(const TQuarixTable& modelo, const std::string& indice) {
  propia_ = std::make_unique<TQuarixTable>();
  propia_->SetSessionName(modelo.SessionName());
  propia_->SetDatabaseName(modelo.DatabaseName());
  propia_->SetTableName(modelo.TableName());
  if (!indice.empty()) propia_->SetIndexName(indice);
  propia_->BeforeOpen = [](db::TDataSet* d) {
    if (DM) DM->AsignaEventos(d);
  };
  tabla_ = propia_.get();
  fuentePropia_.SetDataSet(tabla_);
  rejilla_->SetDataSource(&fuentePropia_);
  Navegador()->SetDataSource(&fuentePropia_);
  RunDataAction([this] { propia_->Open(); });
}

void TFormTablaAuxiliar::Columnas(std::vector<TGridColumn> columnas, bool dobleClicModifica) {
  rejilla_->SetColumns(std::move(columnas));
  if (dobleClicModifica)
    ConectaRejilla(rejilla_);
  else
    rejilla_->SetReadOnly(true);
}

void TFormTablaAuxiliar::AnadeSalir() {
  Navegador()->AddButton(QStringLiteral("BtnSalir"), QStringLiteral("Salir"),
                         QStringLiteral("Salir"), [this] { Close(); });
}

// With the editor built first, a failed append or NuevaFila just destroys it unshown.
void TFormTablaAuxiliar::Anadir() {
  if (!tabla_ || !tabla_->Active()) return;
  std::unique_ptr<TFormEditAuxiliar> editor = CreaEditor();
  editor->SetAlta(true);
  if (!RunDataAction([this] {
        tabla_->Append();
        NuevaFila();
      }))
    return;
  editor->ShowModal();
}

void TFormTablaAuxiliar::Modificar() {
  std::unique_ptr<TFormEditAuxiliar> editor = CreaEditor();
  editor->SetAlta(false);
  if (!RunDataAction([this] { tabla_->Edit(); })) return;
  editor->ShowModal();
}

// Without a row there is nothing to delete, so a closed or empty table is left alone.
void TFormTablaAuxiliar::Eliminar() {
  if (!tabla_ || !tabla_->Active() || tabla_->IsEmpty()) return;
  RunDataAction([this] { tabla_->Delete(); });
}

}  // namespace quarix::app
