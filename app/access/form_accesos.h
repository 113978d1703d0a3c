// The browser of the access log, in one of three orders.
#pragma once

#include "platform/ui/form.h"

class QTabBar;

namespace quarix {
class TDBGrid;
class TDBNavigator;
}  // namespace quarix

namespace quarix::app {

class TFormAccesos : public TForm {
  Q_OBJECT

 public:
  explicit TFormAccesos(QWidget* parent = nullptr);

  TDBGrid* Grid() const { return grid_; }
  TDBNavigator* Navegador() const { return navegador_; }
  QTabBar* Orden() const { return orden_; }
  void TabChange(int indice);

 private:
  TDBGrid* grid_;
  TDBNavigator* navegador_;
  QTabBar* orden_;
};

}  // namespace quarix::app
