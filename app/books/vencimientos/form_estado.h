// The state of one due date: pending, collected or paid, or returned, with
// the date of that state (today when none was set). "Aceptar" writes them
// into the slot of the entry the line came from; when the entry is gone or
// its slot has changed since the book was opened, or the engine refuses the
// change, the line keeps its stored state and the user is told. Closing the
// window in any other way than "Aceptar" drops the change.
#pragma once

#include "platform/db/data_source.h"
#include "platform/ui/form.h"

namespace quarix {
class TDBDateEdit;
class TDBRadioGroup;
class TQuarixTable;
}  // namespace quarix

namespace quarix::app {

class TFormEstado : public TForm {
  Q_OBJECT

 public:
  // `lineas` stands on the line, in edit state; `diario` is the book
  // window's own table on Diario.
  TFormEstado(TQuarixTable& lineas, db::TDataSource* ds, TQuarixTable& diario,
              QWidget* padre = nullptr);

  TDBRadioGroup* Estado() const { return estado_; }
  TDBDateEdit* Fecha() const { return fecha_; }

  void Aceptar();
  void Cancelar();

 protected:
  void showEvent(QShowEvent* evento) override;
  void FormClose(TCloseAction& accion) override;

 private:
  TQuarixTable& lineas_;
  TQuarixTable& diario_;
  TDBRadioGroup* estado_;
  TDBDateEdit* fecha_;
};

}  // namespace quarix::app
