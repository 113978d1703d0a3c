/*
 * Turns laid-out pages into files of the chosen format. ExportReport does the layout and passes
 * the pages to ExportPages, which settles the page range, writes through staged files and commits
 * them together at the end. Settings dialog and open hook are process-wide slots filled by other
 * layers, and both may be left unset.
 */
#include "platform/report/export.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/report/staged_file.h"
#include "platform/report/writers.h"

namespace quintaral::report {
namespace {

// A function-local static is built on first use, so the setter works even when called during
// static initialization.
TExportSettingsDialog& SettingsDialogSlot() {
  static TExportSettingsDialog d;
  return d;
}

TExportOpenHook& OpenHookSlot() {
  static TExportOpenHook h;
  return h;
}

// These formats produce one file per page, the two metafile formats included; the others put all
// pages in one file.
bool IsImage(TExportFormat f) {
  return f == TExportFormat::Gif || f == TExportFormat::Jpeg || f == TExportFormat::Bmp ||
         f == TExportFormat::Emf || f == TExportFormat::Wmf;
}

}  // namespace

const std::vector<TExportFormatInfo>& ExportFormats() {
  static const std::vector<TExportFormatInfo> kFormats = {
      {TExportFormat::Pdf, "Exportar a PDF ", ".pdf", "Ficheros PDF (*.pdf)|*.pdf"},
      {TExportFormat::Html, "Exportar a HTML", ".html", "Ficheros HTML (*.html)|*.html"},
      {TExportFormat::Rtf, "Exportar a RTF ( Word )", ".rtf", "Ficheros RTF (*.rtf)|*.rtf"},
      {TExportFormat::Xhtml, "Exportar a XHTML", ".xhtml", "Ficheros XHTML (*.xhtml)|*.xhtml"},
      {TExportFormat::Excel, "Exportar a EXCEL", ".xls", "Ficheros Excel (*.xls)|*.xls"},
      {TExportFormat::Emf, "Exportar a EMF", ".emf", "Ficheros EMF (*.emf)|*.emf"},
      {TExportFormat::Wmf, "Exportar a WMF", ".wmf", "Ficheros WMF (*.wmf)|*.wmf"},
      {TExportFormat::Gif, "Exportar a gráfico GIF", ".gif", "Ficheros GIF (*.gif)|*.gif"},
      {TExportFormat::Bmp, "Exportar a gráfico BMP", ".bmp", "Ficheros BMP (*.bmp)|*.bmp"},
      {TExportFormat::Jpeg, "Exportar a gráfico JPEG", ".jpeg", "Ficheros JPEG (*.jpeg)|*.jpeg"},
  };
  return kFormats;
}

// An unlisted format yields the first entry, PDF, so the table must not be empty.
const TExportFormatInfo& ExportFormatInfo(TExportFormat format) {
  for (const TExportFormatInfo& i : ExportFormats())
    if (i.format == format) return i;
  return ExportFormats().front();
}

void SetExportSettingsDialog(TExportSettingsDialog dialog) {
  SettingsDialogSlot() = std::move(dialog);
}

void SetExportOpenHook(TExportOpenHook hook) { OpenHookSlot() = std::move(hook); }

// Puts the number before the last extension: "Anexo.gif" with page 3 loses 4 characters, dot
// included, and becomes "Anexo_3.gif". Without an extension the number goes at the end, and page 1
// keeps the name.
std::string PageFileName(const std::string& file_name, int page) {
  if (page <= 1) return file_name;
  QFileInfo info(QString::fromStdString(file_name));
  QString suffix = info.suffix();
  QString base = QString::fromStdString(file_name);
  if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
  QString name = base + "_" + QString::number(page);
  if (!suffix.isEmpty()) name += "." + suffix;
  return name.toStdString();
}

// A cancelled layout returns an empty list, as a cancelled dialog does. Other layout failures are
// rethrown as TExportError, while exceptions from ExportPages pass unchanged.
std::vector<std::string> ExportReport(TReport& report, TExportFormat format,
                                      const std::string& file_name, const TExportOptions& options) {
  std::vector<TPage> pages;
  try {
    pages = LayoutReport(report);
  } catch (const TLayoutCancelled&) {
    return {};
  } catch (const std::exception& e) {
    throw TExportError(e.what());
  }
  return ExportPages(report, pages, format, file_name, options);
}

std::vector<std::string> ExportPages(const TReport& report, const std::vector<TPage>& all_pages,
                                     TExportFormat format, const std::string& target,
                                     const TExportOptions& options) {
  if (target.empty()) throw TExportError("Indique el nombre del fichero");
  // The program builds some names Windows-style ("<data root>\Anexo.PDF").
  std::string file_name = target;
  std::replace(file_name.begin(), file_name.end(), '\\', '/');
  TExportSettings settings = options.settings;
  const int count = static_cast<int>(all_pages.size());
  // The dialog edits a local copy, and cancelling returns before any file is staged.
  if (options.show_settings_dialog && SettingsDialogSlot() &&
      !SettingsDialogSlot()(format, count, &settings))
    return {};
  // Clamps the range to the pages there are: of 10 pages, 0 to 0 gives 1 to 10 and 3 to 99 gives 3
  // to 10, while 12 to 0 leaves 12 > 10 and raises. A report without pages skips that check.
  int first = std::max(1, settings.first_page);
  int last = settings.last_page <= 0 ? count : std::min(count, settings.last_page);
  if (count > 0 && first > last)
    throw TExportError("El intervalo de páginas " + std::to_string(settings.first_page) + "-" +
                       std::to_string(settings.last_page) + " no existe en el informe");
  std::vector<TPage> pages;
  // Converts 1-based inclusive numbers to a half-open range: pages 3 to 5 run from offset 2 up to
  // offset 5.
  if (count > 0) pages.assign(all_pages.begin() + (first - 1), all_pages.begin() + last);

  TStagedFiles files;
  if (IsImage(format)) {
    for (size_t i = 0; i < pages.size(); ++i) {
      // Numbered by position in the chosen range, not by report page: exporting pages 3 to 5 gives
      // the plain name, "_2" and "_3".
      QIODevice& out = files.Add(PageFileName(file_name, static_cast<int>(i) + 1));
      switch (format) {
        case TExportFormat::Emf:
          WriteEmf(pages[i], out);
          break;
        case TExportFormat::Wmf:
          WriteWmf(pages[i], out);
          break;
        // The raster formats share one image rendered at screen resolution; the metafile writers
        // above take the page itself.
        default: {
          QImage image = RenderPageImage(pages[i], kScreenDpi);
          if (format == TExportFormat::Gif)
            WriteGif(image, out);
          else if (format == TExportFormat::Jpeg)
            WriteJpeg(image, out);
          else
            WriteBmp(image, out);
        }
      }
      files.Finish();
    }
  } else {
    QIODevice& out = files.Add(file_name);
    switch (format) {
      case TExportFormat::Pdf:
        WritePdf(report, pages, out);
        break;
      case TExportFormat::Html:
        WriteHtml(report, pages, false, out);
        break;
      case TExportFormat::Xhtml:
        WriteHtml(report, pages, true, out);
        break;
      case TExportFormat::Rtf:
        WriteRtf(report, pages, out);
        break;
      case TExportFormat::Excel:
        WriteXls(report, pages, out);
        break;
      default:
        break;
    }
    files.Finish();
  }
  // Reached only when every writer has returned, so an exception in any page leaves before the
  // commit.
  std::vector<std::string> written = files.Commit();
  // Only HTML triggers the hook; XHTML does not, though it shares the writer.
  if (format == TExportFormat::Html && OpenHookSlot() && !written.empty())
    OpenHookSlot()(written.front());
  return written;
}

}  // namespace quintaral::report
