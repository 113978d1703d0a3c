// The statement handle's parameter markers, callbacks and their relays.
#include "engine/sql/query_statement.h"

namespace quarix {

// Holds which callbacks a statement kind reports through, and passes reports on to the handlers
// the caller installed. Engine code calls the Do relays without checking for a handler, because
// each relay tests its own hook first and does nothing when it is empty. The hooks are the shared
// state: SetCallbackThread swaps their owner, and the next relay call hands that owner to the
// unchanged procedure.
TStatementCallbacks CallbacksOfKind(std::uint8_t kind) noexcept {
  TStatementCallbacks c;
  switch (kind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      c.QueryProgress = true;
      break;
    case skAlterTable:
    case skCreateIndex:
      c.Progress = true;
      c.DataLost = true;
      break;
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
      c.Progress = true;
      break;
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
      c.SteppedProgress = true;
      c.Log = true;
      break;
    // Kinds without a case, such as skCreateTable and skCommit, leave all five flags false.
    default:
      break;
  }
  return c;
}

// Only the pointer is stored, so it dangles once the marker's tree is freed.
void TQueryStatement::AddParameter(TExpToken* marker) { params_.push_back(marker); }

void TQueryStatement::SetCallbackThread(void* owner) noexcept {
  void* const data = owner;
  // An empty hook is skipped and gets its owner later from its own setter.
  if (queryProgress_.IsSet()) queryProgress_.Owner = data;
  if (progress_.IsSet()) progress_.Owner = data;
  if (steppedProgress_.IsSet()) steppedProgress_.Owner = data;
  if (dataLost_.IsSet()) dataLost_.Owner = data;
  if (log_.IsSet()) log_.Owner = data;
}

void TQueryStatement::DoQueryProgress(std::uint16_t percent, bool& abort) {
  if (queryProgress_.IsSet()) queryProgress_.Method(queryProgress_.Owner, percent, abort);
}

void TQueryStatement::DoProgress(std::uint16_t percent) {
  if (progress_.IsSet()) progress_.Method(progress_.Owner, percent);
}

void TQueryStatement::DoSteppedProgress(std::string_view step, std::uint16_t percent) {
  if (steppedProgress_.IsSet()) steppedProgress_.Method(steppedProgress_.Owner, step, percent);
}

void TQueryStatement::DoDataLost(std::uint8_t cause, std::string_view context, bool& continueWork,
                                 bool& stopAsking) {
  if (dataLost_.IsSet())
    dataLost_.Method(dataLost_.Owner, cause, context, continueWork, stopAsking);
}

void TQueryStatement::DoLog(std::string_view text) {
  if (log_.IsSet()) log_.Method(log_.Owner, text);
}

}  // namespace quarix
