// The editor of an agenda page: its date, the sixteen hourly tasks, the
// comments (edited in the rich-text editor) and the reminder switch. No
// field is checked: any date is accepted, also one another page has.
#pragma once

#include "app/books/common/form_edicion.h"

namespace quarix {
class TDBDateEdit;
class TDBEdit;
class TDBRadioGroup;
class TDBRichEdit;
}  // namespace quarix

namespace quarix::app {

class TFormEditAgenda : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditAgenda(QWidget* padre = nullptr);

  TDBEdit* Tarea(int k) const { return tareas_[k - 1]; }
  TDBRichEdit* Comentarios() const { return comentarios_; }
  TDBRadioGroup* Avisar() const { return avisar_; }
  // "Añadir comentarios" (a double click on the box does the same).
  void AnadeComentarios();
  void Salir();

 private:
  TDBDateEdit* fecha_;
  TDBEdit* tareas_[16] = {};
  TDBRichEdit* comentarios_;
  TDBRadioGroup* avisar_;
};

}  // namespace quarix::app
