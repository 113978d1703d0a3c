// The handler of a cursor's life and position: create, open, close and free
// a session's cursor, and the requests that move it.
#pragma once

#include "engine/server/server_cursor_state.h"

namespace quarix::server {

class TCursorNavigation : public TCursorRequests {
 public:
  using TCursorRequests::TCursorRequests;
  bool Serve(TRequestCode code) override;

 private:
  void CreateCursor();
  void OpenCursor();
  void CloseCursor(bool free);
  void CursorNavigation(TRequestCode code);
  void SetToCursor();
  void SetToBookmark();
  void FindKey();
  void Locate();
  void SetRange();
};

}  // namespace quarix::server
