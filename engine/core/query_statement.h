// The base of an SQL statement handle as the engine sees it: it belongs to
// one data directory for life, registers there when made and leaves when
// freed, so that a directory going away frees the statements still in it.
// It keeps the '?' parameter markers that the expression parser finds and
// the five callbacks that table maintenance reports through. Parsing and
// running statements, and sub-queries, belong to the SQL engine that
// derives from it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/expr/expression_owner.h"
#include "engine/expr/safe_object.h"

namespace quarix {

class TDataDirectory;
class TServerThread;

// Progress and log callbacks of a statement, with the user data first.
using TQueryProgressProc = void(void* data, std::uint16_t percent, bool& abort);
using TProgressProc = void(void* data, std::uint16_t percent);
using TSteppedProgressProc = void(void* data, std::string_view step, std::uint16_t percent);
using TDataLostProc = void(void* data, std::uint8_t cause, std::string_view context,
                           bool& continueWork, bool& stopAsking);
using TLogProc = void(void* data, std::string_view text);

class TQueryStatement : public TSafeObject, public TExpressionOwner {
 public:
  ~TQueryStatement() override;

  TDataDirectory& Directory() const noexcept { return *directory_; }

  // The markers of the text in order. The nodes belong to their trees.
  void AddParameter(TExpToken* marker) override;
  const std::vector<TExpToken*>& Params() const noexcept { return params_; }
  void ClearParams() noexcept { params_.clear(); }

  // A null procedure removes the callback.
  void SetQueryProgressCallback(void* data, TQueryProgressProc* proc) noexcept {
    queryProgress_.Set(data, proc);
  }
  void SetProgressCallback(void* data, TProgressProc* proc) noexcept { progress_.Set(data, proc); }
  void SetSteppedProgressCallback(void* data, TSteppedProgressProc* proc) noexcept {
    steppedProgress_.Set(data, proc);
  }
  void SetDataLostCallback(void* data, TDataLostProc* proc) noexcept { dataLost_.Set(data, proc); }
  void SetLogCallback(void* data, TLogProc* proc) noexcept { log_.Set(data, proc); }

  // Each set callback now reports to the thread that serves the client.
  void SetCallbackThread(TServerThread* thread) noexcept;

  // Each calls its callback when it is set; the flags stay as the caller set
  // them otherwise.
  void DoQueryProgress(std::uint16_t percent, bool& abort);
  void DoProgress(std::uint16_t percent);
  void DoSteppedProgress(std::string_view step, std::uint16_t percent);
  void DoDataLost(std::uint8_t cause, std::string_view context, bool& continueWork,
                  bool& stopAsking);
  void DoLog(std::string_view text);

 protected:
  explicit TQueryStatement(TDataDirectory& directory);

 private:
  TDataDirectory* directory_;
  std::vector<TExpToken*> params_;
  TEngineHook<TQueryProgressProc> queryProgress_;
  TEngineHook<TProgressProc> progress_;
  TEngineHook<TSteppedProgressProc> steppedProgress_;
  TEngineHook<TDataLostProc> dataLost_;
  TEngineHook<TLogProc> log_;
};

}  // namespace quarix
