// The reminder of the agenda at start-up: "Ver Agenda" answers OK (the
// main window then opens the agenda), "Cerrar" goes on.
#pragma once

#include "platform/ui/form.h"

namespace quarix::app {

class TFormAvisoAgenda : public TForm {
  Q_OBJECT

 public:
  explicit TFormAvisoAgenda(QWidget* padre = nullptr);
};

}  // namespace quarix::app
