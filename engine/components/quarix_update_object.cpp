/*
 * Unhooks the update object from its dataset on destruction, leaving no dangling pointer.
 */
#include "engine/components/quarix_update_object.h"

#include "engine/components/quarix_db_dataset.h"

namespace quarix {

TQuarixDataSetUpdateObject::~TQuarixDataSetUpdateObject() {
  if (dataSet_ != nullptr) dataSet_->SetUpdateObject(nullptr);
}

}  // namespace quarix
