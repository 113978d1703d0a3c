/*
 * Ties a statement to its data directory from construction to destruction and forwards progress,
 * data-loss and log reports to the callbacks that are set. Each report hands the hook's stored
 * owner to the procedure as its first argument.
 */
#include "engine/core/query_statement.h"

#include "engine/core/data_directory.h"

namespace quarix {

TQueryStatement::TQueryStatement(TDataDirectory& directory) : directory_(&directory) {
  directory_->AddStatement(this);
}

TQueryStatement::~TQueryStatement() {
  Invalidate();
  // Leaving the directory here keeps it from freeing this statement again when it goes away
  // itself.
  directory_->RemoveStatement(this);
}

void TQueryStatement::AddParameter(TExpToken* marker) { params_.push_back(marker); }

void TQueryStatement::SetCallbackThread(TServerThread* thread) noexcept {
  // The thread replaces the user data given to the setters while the procedures stay. A callback
  // set after this call keeps its own data until the next one.
  void* data = thread;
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
