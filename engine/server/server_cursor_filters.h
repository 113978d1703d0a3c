// The handler of the filters of a client's cursor.
#pragma once

#include "engine/server/server_cursor_state.h"

namespace quarix::server {

class TCursorFilters : public TCursorRequests {
 public:
  using TCursorRequests::TCursorRequests;
  bool Serve(TRequestCode code) override;

 private:
  void AddExpressionFilter();
  void AddCallbackFilter();
  void FilterChange(TRequestCode code);
};

}  // namespace quarix::server
