// The hourglass while a window computes: shown for the guard's life, so an
// early return or an exception never leaves it on.
#pragma once

#include <QApplication>

namespace quarix::app {

class TCursorEspera {
 public:
  TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TCursorEspera() { QApplication::restoreOverrideCursor(); }
  TCursorEspera(const TCursorEspera&) = delete;
  TCursorEspera& operator=(const TCursorEspera&) = delete;
};

}  // namespace quarix::app
