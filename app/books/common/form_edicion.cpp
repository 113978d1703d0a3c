#include "app/books/common/form_edicion.h"

#include "app/data/tdm.h"
#include "platform/db/db_errors.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

TFormEdicion::TFormEdicion(const QString& clase, const QString& nombre, db::TDataSet* tabla,
                           QWidget* padre)
    : TForm(clase, nombre, padre), tabla_(tabla) {
  KeepTabOrderOnScreen(this);
}

bool TFormEdicion::Comprueba() {
  for (const TComprobacion& c : comprobaciones_) {
    if (!c.falla()) continue;
    // A check that words its own message (the year's date limits) leaves
    // the text empty.
    if (!c.mensaje.isEmpty()) MessageDlg(tituloAviso_, c.mensaje, tipoAviso_, mbOK, this);
    if (c.campo) c.campo->setFocus();
    return false;
  }
  return true;
}

void TFormEdicion::Grabar() {
  // What the user typed into the control that has the focus is not in the
  // field until the control lets go of it.
  if (tabla_ && (tabla_->State() == db::dsEdit || tabla_->State() == db::dsInsert))
    if (!RunDataAction([this] { tabla_->UpdateRecord(); })) return;
  if (!Comprueba()) return;
  if (!RunDataAction([this] { AntesDeGrabar(); })) return;
  SetModalResult(mrOk);
}

bool TFormEdicion::CloseQuery() {
  if (!tabla_ || !DM) return TForm::CloseQuery();
  const TModalResult resultado = ModalResult();
  const bool insertando = tabla_->State() == db::dsInsert;
  bool cierra = false;
  // A refused post (a duplicate key) has shown its message already: the
  // form stays open with the row unsaved.
  const bool hecho = RunDataAction(
      [&] { cierra = DM->PuedoCerrar(resultado, *tabla_, resultado == mrOk && AnadeOtro()); });
  if (!hecho) {
    if (resultado == mrOk && tabla_->State() != db::dsBrowse) GrabacionFallida();
    return false;
  }
  if (!cierra && resultado == mrOk && insertando && tabla_->State() == db::dsInsert)
    TrasAnadirOtro();
  return cierra;
}

}  // namespace quarix::app
