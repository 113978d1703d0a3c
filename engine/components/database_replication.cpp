// The database's own entry points to object streams and synchronisation.
#include "engine/components/object_stream.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/synchronize.h"

namespace quarix {

void TQuarixDatabaseExt::SaveObjectToStream(db::TStream& stream) {
  quarix::SaveObjectToStream(*this, stream);
}

void TQuarixDatabaseExt::LoadObjectFromStream(db::TStream& stream) {
  quarix::LoadObjectFromStream(*this, stream);
}

void TQuarixDatabaseExt::Synchronize(IDatabaseExt& dest, bool transferData) {
  quarix::Synchronize(*this, dest, transferData);
}

}  // namespace quarix
