// The help of the login: the first-access code and where protection and the
// code are changed.
#pragma once

#include "platform/ui/form.h"

class QTextEdit;

namespace quarix::app {

class TFormHelpAcceso : public TForm {
  Q_OBJECT

 public:
  explicit TFormHelpAcceso(QWidget* parent = nullptr);
  QTextEdit* Texto() const { return texto_; }

 private:
  QTextEdit* texto_;
};

}  // namespace quarix::app
