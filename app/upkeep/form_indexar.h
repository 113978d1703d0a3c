// The reorganisation window: every table of the system, backup, template and
// open company-year folders verified, repaired when damaged and optimised,
// while this instance holds the data alone.
#pragma once

#include "app/common/ventanas_registradas.h"
#include "platform/ui/form.h"

class QLabel;
class QProgressBar;

namespace quarix::app {

class TFormIndexar : public TForm, public IReorganizaFicheros {
  Q_OBJECT

 public:
  explicit TFormIndexar(QWidget* parent = nullptr);

  // False when the data could not be had alone (after its message) or a
  // table failed (after the error, with the databases open again).
  bool ReindexaFicheros() override;

  QLabel *LabelFichero, *LabelProceso;
  QProgressBar* ProgressBar;
};

void RegistraFormIndexar();

}  // namespace quarix::app
