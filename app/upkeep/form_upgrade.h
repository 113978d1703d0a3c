// The upgrade of every table file under a data root to the engine's current
// file format, found old by the start-up check.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/ui/form.h"

class QProgressBar;

namespace quarix::app {

class TFormUpgrade : public TForm {
  Q_OBJECT

 public:
  explicit TFormUpgrade(QWidget* parent = nullptr);

  // The folder to upgrade; set by the caller before showing.
  QString Ruta;

  QProgressBar* Progreso() const { return progreso_; }
  void BitBtnAceptarClick();
  // Tables that could not be upgraded in the last run.
  const QStringList& Fallidas() const { return fallidas_; }
  int Revisadas() const { return revisadas_; }

  // Shows the window on the root, for the start-up check.
  static void ActualizaRaiz(const std::string& raiz);

 private:
  QProgressBar* progreso_;
  QStringList fallidas_;
  int revisadas_ = 0;
};

}  // namespace quarix::app
