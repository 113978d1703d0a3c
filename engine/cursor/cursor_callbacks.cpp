/*
 * Stores the user's callbacks with their user data and calls them on behalf of the cursor's long
 * operations. Each report checks its hook first, so an operation can report without knowing
 * whether anyone listens.
 */
#include "engine/cursor/cursor_callbacks.h"

namespace quarix {

void TCursorCallbacks::SetSteppedProgressCallback(TSteppedProgressProc* proc, void* data) noexcept {
  steppedProgressCallback_.Set(data, proc);
}

void TCursorCallbacks::SetLogCallback(TLogProc* proc, void* data) noexcept {
  logCallback_.Set(data, proc);
}

void TCursorCallbacks::SetProgressCallback(TProgressProc* proc, void* data) noexcept {
  progressCallback_.Set(data, proc);
}

void TCursorCallbacks::SetDataLostCallback(TDataLostProc* proc, void* data) noexcept {
  dataLostCallback_.Set(data, proc);
}

void TCursorCallbacks::DoSteppedProgress(std::string_view step, std::uint16_t percent) {
  if (steppedProgressCallback_.IsSet())
    steppedProgressCallback_.Method(steppedProgressCallback_.Owner, step, percent);
}

void TCursorCallbacks::DoLog(const TLogLine& line) {
  // The text is built only when a callback is set.
  if (logCallback_.IsSet()) ForwardLog(line.Text());
}

void TCursorCallbacks::ForwardLog(std::string_view text) {
  if (logCallback_.IsSet()) logCallback_.Method(logCallback_.Owner, text);
}

void TCursorCallbacks::DoProgress(std::uint16_t percent) {
  if (progressCallback_.IsSet()) progressCallback_.Method(progressCallback_.Owner, percent);
}

void TCursorCallbacks::DoDataLost(std::uint8_t cause, std::string_view context,
                                  bool& continueOperation, bool& stopAsking) {
  // Without a callback both flags keep the values the caller gave them, and these then decide.
  if (dataLostCallback_.IsSet())
    dataLostCallback_.Method(dataLostCallback_.Owner, cause, context, continueOperation,
                             stopAsking);
}

// Replaces the user data of hooks already set and leaves the rest alone. It has to follow the
// setters, since a later one stores its own data again.
void TCursorCallbacks::SetCallbackOwner(void* owner) noexcept {
  void* const data = owner;
  if (steppedProgressCallback_.IsSet()) steppedProgressCallback_.Owner = data;
  if (logCallback_.IsSet()) logCallback_.Owner = data;
  if (progressCallback_.IsSet()) progressCallback_.Owner = data;
  if (dataLostCallback_.IsSet()) dataLostCallback_.Owner = data;
}

}  // namespace quarix
