// Percentages of a statement's walk through a table of `total` rows at its
// start, reported in the steps the statement asks for.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/sql/data_query.h"

namespace quarix {

class TQueryProgress {
 public:
  TQueryProgress(TDataQuery& query, std::int32_t total) : query_(query), total_(total) {}

  // True when the caller asked to stop.
  bool Step() {
    const std::uint16_t percent = Percent();
    ++counter_;
    if (total_ <= 0 || percent < last_ + query_.GetProgressStep()) return false;
    last_ = percent;
    bool abort = false;
    query_.Statement->DoQueryProgress(percent, abort);
    return abort;
  }

  // Whether the next Step calls the caller's handler.
  bool ReportDue() const { return total_ > 0 && Percent() >= last_ + query_.GetProgressStep(); }

  void Finish() {
    if (last_ >= 100) return;
    bool abort = false;
    query_.Statement->DoQueryProgress(100, abort);
  }

 private:
  std::uint16_t Percent() const {
    return total_ <= 0
               ? 0
               : static_cast<std::uint16_t>(std::min<std::int64_t>(100, counter_ * 100 / total_));
  }

  TDataQuery& query_;
  std::int32_t total_;
  std::int64_t counter_ = 1;
  std::uint16_t last_ = 0;
};

}  // namespace quarix
