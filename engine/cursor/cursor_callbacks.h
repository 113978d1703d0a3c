// The callbacks a cursor's user sets: progress, log and lost-data reports of
// long operations, the record-error callback of a changes-mode stream load,
// and the test seam between two steps of an operation. The cursor is made
// of this part (as a base), so callers and the cursor's own code name the
// methods and hooks directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "engine/core/engine_hooks.h"
#include "engine/core/maintenance_log.h"
#include "engine/core/work_callbacks.h"
#include "engine/cursor/cursor_types.h"
#include "engine/cursor/record_errors.h"

namespace quarix {

class TCursorCallbacks {
 public:
  void SetSteppedProgressCallback(TSteppedProgressProc* proc, void* data) noexcept;
  void SetLogCallback(TLogProc* proc, void* data) noexcept;
  void SetProgressCallback(TProgressProc* proc, void* data) noexcept;
  void SetDataLostCallback(TDataLostProc* proc, void* data) noexcept;
  bool HasProgressCallback() const noexcept { return progressCallback_.IsSet(); }
  bool HasDataLostCallback() const noexcept { return dataLostCallback_.IsSet(); }
  void DoSteppedProgress(std::string_view step, std::uint16_t percent);
  // Every line the engine logs is one of its log messages; a line that
  // came as text from the server is passed on as it is.
  void DoLog(const TLogLine& line);
  void ForwardLog(std::string_view text);
  void DoProgress(std::uint16_t percent);
  void DoDataLost(std::uint8_t cause, std::string_view context, bool& continueOperation,
                  bool& stopAsking);

  void SetServerCallback(TRecordErrorCallback callback, void* userData) noexcept {
    recordErrorCallback_ = callback;
    recordErrorData_ = userData;
  }

  // Test seam: called between two steps of an operation (cursor_types.h).
  using TCursorTestPoint = quarix::TCursorTestPoint;
  void SetTestPointHook(std::function<void(TCursorTestPoint)> hook) {
    testPointHook_ = std::move(hook);
  }

 protected:
  // The server thread becomes the user data of every callback set.
  void SetCallbackOwner(void* owner) noexcept;

  TEngineHook<TSteppedProgressProc> steppedProgressCallback_;
  TEngineHook<TLogProc> logCallback_;
  TEngineHook<TProgressProc> progressCallback_;
  TEngineHook<TDataLostProc> dataLostCallback_;

  TRecordErrorCallback recordErrorCallback_ = nullptr;
  void* recordErrorData_ = nullptr;

  std::function<void(TCursorTestPoint)> testPointHook_;
};

}  // namespace quarix
