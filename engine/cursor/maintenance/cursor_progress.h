// Progress of a table operation (a copy, a stream, an import or export),
// reported in percent through the cursor's progress callback each time it
// has grown by the session's progress step, and 100 once at the end. A step
// of 0 reports only the end.
#pragma once

#include <cstdint>

#include "engine/core/util/percent_steps.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

class TCursorProgress {
 public:
  explicit TCursorProgress(TDataCursor& cursor, std::int64_t total = 0)
      : cursor_(cursor), steps_(total, StepOf(cursor)) {}

  void Report(std::int64_t done) {
    std::uint16_t percent = 0;
    if (steps_.Next(done, percent)) cursor_.DoProgress(percent);
  }
  // Of a total counted as the work goes.
  void Report(std::int64_t done, std::int64_t total) {
    steps_.SetTotal(total);
    Report(done);
  }
  void Finish() {
    if (steps_.Finish()) cursor_.DoProgress(100);
  }

 private:
  static std::uint16_t StepOf(const TDataCursor& cursor) {
    const std::uint16_t step = cursor.GetProgressStep();
    return step == 0 ? 100 : step;
  }

  TDataCursor& cursor_;
  TPercentSteps steps_;
};

}  // namespace quarix
