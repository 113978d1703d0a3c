// The two notices that lead the user to register an investment good through
// its invoice: `TFormAviso`, shown by the entry form after an investment
// invoice and before the editor of the good, and `TFormAvisoBienes`, shown
// before a good is added directly. Modal, caption and title "Atención", a
// read-only text with its key words in bold navy, and "&Aceptar".
#pragma once

#include "platform/ui/form.h"

class QPushButton;
class QTextBrowser;

namespace quarix::app {

class TFormNotaBienes : public TForm {
  Q_OBJECT

 public:
  TFormNotaBienes(const QString& clase, const QString& nombre, const QString& html, QWidget* padre);

  QTextBrowser* Texto() const { return texto_; }
  QPushButton* Aceptar() const { return aceptar_; }

 private:
  QTextBrowser* texto_;
  QPushButton* aceptar_;
};

class TFormAviso : public TFormNotaBienes {
  Q_OBJECT

 public:
  explicit TFormAviso(QWidget* padre = nullptr);
};

class TFormAvisoBienes : public TFormNotaBienes {
  Q_OBJECT

 public:
  explicit TFormAvisoBienes(QWidget* padre = nullptr);
};

}  // namespace quarix::app
