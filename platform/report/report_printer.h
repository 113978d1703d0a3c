// Printing a report: to the screen through the registered previewer, or to
// a printer through the window platform's printer seam.
#pragma once

#include <functional>
#include <vector>

#include "platform/report/page.h"
#include "platform/report/report_model.h"

namespace quintaral::report {

// Shows a screen print: the report and its laid-out pages.
using TPreviewerFactory = std::function<void(TReport& report, std::vector<TPage> pages)>;

// Registers the previewer (the program does at start, and clears it at the
// end); answers the one it replaced.
TPreviewerFactory SetPreviewerFactory(TPreviewerFactory factory);

// Lays the report out and sends it to its device: "Screen" opens the
// previewer, "Printer" prints on the report's printer. Throws TExportError
// with a Spanish message on failure.
void PrintReport(TReport& report);

// Prints pages `first`..`last` (1-based, inclusive) on the report's printer
// ("Default" or empty: the default one). `cancelled` is asked between pages;
// answers false when the job was cancelled.
bool PrintPages(const TReport& report, const std::vector<TPage>& pages, int first, int last,
                const std::function<bool()>& cancelled = {});

}  // namespace quintaral::report
