// A change refused because the dataset was opened read-only (a table in a
// folder this process cannot write, or one opened so on purpose). It is
// told apart from other data-access failures by its class, so that the
// program can say why the change was refused.
#pragma once

#include "platform/db/database_error.h"

namespace quarix::db {

class EReadOnlyDataSet : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

}  // namespace quarix::db
