// Percentages of a statement's walk through a table of `total` rows at its
// start, reported in the steps the statement asks for.
#pragma once

#include <cstdint>

#include "engine/core/util/percent_steps.h"
#include "engine/sql/data_query.h"

namespace quarix {

class TQueryProgress {
 public:
  TQueryProgress(TDataQuery& query, std::int32_t total)
      : query_(query), steps_(total, query.GetProgressStep()) {}

  // True when the caller asked to stop.
  bool Step() {
    std::uint16_t percent = 0;
    if (!steps_.Next(counter_++, percent)) return false;
    bool abort = false;
    query_.Statement->DoQueryProgress(percent, abort);
    return abort;
  }

  // Whether the next Step calls the caller's handler: never when nobody
  // listens, so that the tables' locks are not given up for nothing.
  bool ReportDue() const {
    return query_.Statement->HasQueryProgressCallback() && steps_.Due(counter_);
  }

  void Finish() {
    if (!steps_.Finish()) return;
    bool abort = false;
    query_.Statement->DoQueryProgress(100, abort);
  }

 private:
  TDataQuery& query_;
  TPercentSteps steps_;
  // The rows walked so far, counting the one being stepped onto.
  std::int64_t counter_ = 1;
};

}  // namespace quarix
