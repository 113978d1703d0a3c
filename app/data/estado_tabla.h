// A table component's browsing state kept across a block of work that
// changes it: the active index, the filter text, the filter switch and the
// current row. Windows and returns that borrow the data module's shared
// tables put them back as they found them, whatever way the block ends.
#pragma once

#include <string>

#include "platform/db/db_types.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TConservaEstadoTabla {
 public:
  explicit TConservaEstadoTabla(TQuarixTable& tabla);
  // Restores the state; never throws. A row left in edit or insert state by
  // a block that ends with an exception is cancelled first, since moving
  // would otherwise store it.
  ~TConservaEstadoTabla();
  TConservaEstadoTabla(const TConservaEstadoTabla&) = delete;
  TConservaEstadoTabla& operator=(const TConservaEstadoTabla&) = delete;

  // Restores now (also done by the destructor); the state may be changed
  // again afterwards and is restored once more on leaving.
  void Restaura();

 private:
  TQuarixTable& tabla_;
  const int excepciones_;
  bool porCampos_ = false;
  std::string indice_;
  std::string filtro_;
  bool filtrado_ = false;
  bool activa_ = false;
  db::TBookmark marca_;
};

}  // namespace quarix::app
