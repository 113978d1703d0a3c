// The handler of the BLOB values of a client's cursor.
#pragma once

#include "engine/server/server_cursor_state.h"

namespace quarix::server {

class TCursorBlobs : public TCursorRequests {
 public:
  using TCursorRequests::TCursorRequests;
  bool Serve(TRequestCode code) override;

 private:
  void BlobRequest(TRequestCode code);
};

}  // namespace quarix::server
