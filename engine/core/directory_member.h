// What a data directory owns besides its tables: the cursors and SQL
// statements opened in it. The directory frees those still registered when
// it goes and re-points their callbacks when another server thread takes the
// client over, without knowing the classes above the core that implement
// them.
#pragma once

namespace quarix {

class TDirectoryMember {
 public:
  virtual ~TDirectoryMember() = default;

  // Each callback that is set now receives `owner` as its user data: the
  // database server's thread that serves the client, opaque to the engine.
  virtual void SetCallbackThread(void* owner) noexcept = 0;
};

}  // namespace quarix
