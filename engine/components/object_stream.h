// The stream form of an object: its Objects row and its records with their
// children, so that an object can travel in the Objects table's BLOB
// column instead of being written directly into the other database.
#pragma once

#include "engine/components/transaction_data.h"

namespace quarix::db {
class TStream;
}

namespace quarix {

class TQuarixDatabaseExt;

// Writes the object of the database's current Objects row.
void SaveObjectToStream(TQuarixDatabaseExt& database, db::TStream& stream);
// Replaces the object's records with the stream's and registers the change
// in the active transaction; everything or nothing is written.
void LoadObjectFromStream(TQuarixDatabaseExt& database, db::TStream& stream);

}  // namespace quarix
