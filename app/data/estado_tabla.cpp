#include "app/data/estado_tabla.h"

#include <exception>

#include "engine/components/quarix_table.h"

namespace quarix::app {

TConservaEstadoTabla::TConservaEstadoTabla(TQuarixTable& tabla)
    : tabla_(tabla), excepciones_(std::uncaught_exceptions()) {
  porCampos_ = !tabla.IndexFieldNames().empty();
  indice_ = porCampos_ ? tabla.IndexFieldNames() : tabla.IndexName();
  filtro_ = tabla.Filter();
  filtrado_ = tabla.Filtered();
  activa_ = tabla.Active();
  if (activa_ && !tabla.IsEmpty()) marca_ = tabla.GetBookmark();
}

TConservaEstadoTabla::~TConservaEstadoTabla() {
  try {
    if (std::uncaught_exceptions() > excepciones_ && tabla_.Active() &&
        (tabla_.State() == db::dsEdit || tabla_.State() == db::dsInsert))
      tabla_.Cancel();
    Restaura();
  } catch (...) {
    // A destructor that throws during unwinding ends the program; the
    // block's own exception is the one the caller must see.
  }
}

void TConservaEstadoTabla::Restaura() {
  if (porCampos_) {
    if (tabla_.IndexFieldNames() != indice_) tabla_.SetIndexFieldNames(indice_);
  } else if (!tabla_.IndexFieldNames().empty() || tabla_.IndexName() != indice_) {
    tabla_.SetIndexName(indice_);
  }
  if (tabla_.Filter() != filtro_) tabla_.SetFilter(filtro_);
  if (tabla_.Filtered() != filtrado_) tabla_.SetFilteredProperty(filtrado_);
  if (!activa_ || !tabla_.Active()) return;
  // A row the block deleted, or one the restored filter hides, cannot be
  // reached again: the table then stays where the restore left it.
  if (!marca_.empty() && tabla_.BookmarkValid(marca_)) {
    try {
      tabla_.GotoBookmark(marca_);
    } catch (const std::exception&) {
      tabla_.First();
    }
  }
}

}  // namespace quarix::app
