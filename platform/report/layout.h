// Lays a report out into pages once; preview, printer and exporters all
// draw the result.
#pragma once

#include <QDateTime>
#include <functional>
#include <vector>

#include "platform/report/page.h"
#include "platform/report/report_model.h"

namespace quintaral::report {

struct TLayoutOptions {
  QDateTime print_time;  // printed by the date and time items; invalid: now
  // Called after each finished page with its number; returning false stops
  // the layout (TLayoutCancelled is thrown).
  std::function<bool(int page)> on_page;
};

struct TLayoutCancelled {};

// Walks the report's pipelines (restoring their positions afterwards, also
// on failure) and returns the pages. Throws std::runtime_error with a
// Spanish message for a report that cannot be laid out.
std::vector<TPage> LayoutReport(TReport& report, const TLayoutOptions& options = {});

// "Página n de m".
QString PageDescription(int page, int pages);

}  // namespace quintaral::report
