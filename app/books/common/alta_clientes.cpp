/*
 * Hands the request to the first top-level widget that implements IAltaClientes; when there is
 * none, nothing happens.
 */
#include "app/books/common/alta_clientes.h"

#include <QApplication>
#include <QWidget>

#include "app/common/ventanas_registradas.h"

namespace quarix::app {

void AbreAltaClientes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* alta = dynamic_cast<IAltaClientes*>(w)) {
      alta->ButtonClientesClick();
      return;
    }
  }
}

}  // namespace quarix::app
