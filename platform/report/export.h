// Export of a report to files, one routine per format. Each routine lays the
// report out, writes every file to a temporary name in the target folder and
// renames it over the target only when all are complete, so a failure or a
// cancellation leaves older files untouched.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/report/page.h"
#include "platform/report/report_model.h"

namespace quintaral::report {

enum class TExportFormat { Pdf, Html, Xhtml, Rtf, Excel, Gif, Jpeg, Bmp, Emf, Wmf };

struct TExportFormatInfo {
  TExportFormat format;
  const char* menu_caption;  // item of the preview's export menu
  const char* extension;     // with the dot
  const char* filter;        // file dialog filter, "Description (*.ext)|*.ext"
};

// In the order of the export menu.
const std::vector<TExportFormatInfo>& ExportFormats();
const TExportFormatInfo& ExportFormatInfo(TExportFormat format);

// What the format's settings dialog chooses.
struct TExportSettings {
  int first_page = 1;
  int last_page = 0;  // 0: up to the last page
};

struct TExportOptions {
  bool show_settings_dialog = false;
  bool show_print_dialog = false;
  bool show_progress = false;
  TExportSettings settings;
};

// The settings dialog of a format; false when the user cancels. The window
// layer sets it; without one the settings are taken as given.
using TExportSettingsDialog =
    std::function<bool(TExportFormat format, int page_count, TExportSettings* settings)>;
void SetExportSettingsDialog(TExportSettingsDialog dialog);

// Called after an HTML file is written (the program opens it).
using TExportOpenHook = std::function<void(const std::string& path)>;
void SetExportOpenHook(TExportOpenHook hook);

class TExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `report` to `file_name` in `format` and returns every path written
// (image formats write one file per page: the name for the first, then the
// name with "_2", "_3"... before the extension). Returns nothing when the
// settings dialog is cancelled. Throws TExportError with a Spanish message.
std::vector<std::string> ExportReport(TReport& report, TExportFormat format,
                                      const std::string& file_name,
                                      const TExportOptions& options = {});

// The same on pages laid out already (the preview exports what it shows).
std::vector<std::string> ExportPages(const TReport& report, const std::vector<TPage>& pages,
                                     TExportFormat format, const std::string& file_name,
                                     const TExportOptions& options = {});

// The name of page `page` (1-based) of a one-file-per-page export.
std::string PageFileName(const std::string& file_name, int page);

}  // namespace quintaral::report
