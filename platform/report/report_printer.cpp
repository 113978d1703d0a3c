/*
 * Lays out a report and sends it to the registered previewer or to a printer, depending on its
 * device. PrintReport takes the pages from LayoutReport; PrintPages, which the preview window also
 * calls, draws a range of them through RenderPage and reports problems as TExportError.
 */
#include "platform/report/report_printer.h"

#include <QPainter>
#include <QPrinter>

#include "platform/report/export.h"
#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/ui/printers.h"

namespace quintaral::report {
namespace {

TPreviewerFactory& FactorySlot() {
  static TPreviewerFactory f;
  return f;
}

QPageLayout LayoutOf(const TPage& page) {
  // The size is given upright and the orientation separately: a page of 842 by 595 becomes 595 by
  // 842, landscape.
  QSizeF portrait(std::min(page.width, page.height), std::max(page.width, page.height));
  return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                     page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

}  // namespace

// Returns the previous factory, so a caller can put it back later.
TPreviewerFactory SetPreviewerFactory(TPreviewerFactory factory) {
  TPreviewerFactory old = std::move(FactorySlot());
  FactorySlot() = std::move(factory);
  return old;
}

void PrintReport(TReport& report) {
  std::vector<TPage> pages;
  try {
    pages = LayoutReport(report);
  } catch (const TLayoutCancelled&) {
    // A cancelled layout ends quietly; other standard exceptions become TExportError.
    return;
  } catch (const std::exception& e) {
    throw TExportError(e.what());
  }
  if (report.device == TDeviceType::Screen) {
    if (!FactorySlot()) throw TExportError("No hay ninguna ventana de vista preliminar registrada");
    FactorySlot()(report, std::move(pages));
    return;
  }
  PrintPages(report, pages, 1, static_cast<int>(pages.size()));
}

bool PrintPages(const TReport& report, const std::vector<TPage>& pages, int first, int last,
                const std::function<bool()>& cancelled) {
  // The range is cut to the existing pages. If nothing is left, the result is true and no printer
  // is opened; false means cancelled.
  first = std::max(first, 1);
  last = std::min(last, static_cast<int>(pages.size()));
  if (first > last) return true;
  QString printer_name = QString::fromStdString(report.printer_name);
  // An empty name stands for the default printer from here on.
  if (printer_name.compare("Default", Qt::CaseInsensitive) == 0) printer_name.clear();
  QString title =
      QString::fromStdString(report.document_name.empty() ? report.name : report.document_name);
  std::unique_ptr<QPrinter> printer = quarix::OpenPrintTarget(printer_name, title);
  if (!printer)
    throw TExportError(printer_name.isEmpty()
                           ? std::string("No hay ninguna impresora disponible")
                           : "No se puede acceder a la impresora " + printer_name.toStdString());
  printer->setFullPage(true);
  printer->setPageLayout(LayoutOf(pages[first - 1]));
  QPainter painter;
  if (!painter.begin(printer.get()))
    throw TExportError("No se puede empezar la impresión en " +
                       (printer_name.isEmpty() ? std::string("la impresora predeterminada")
                                               : printer_name.toStdString()));
  for (int p = first; p <= last; ++p) {
    if (cancelled && cancelled()) {
      printer->abort();
      painter.end();
      return false;
    }
    if (p > first) {
      // The layout has to be set before newPage for the new page to take it, as pages may differ
      // in size.
      printer->setPageLayout(LayoutOf(pages[p - 1]));
      if (!printer->newPage()) throw TExportError("No se puede añadir una página a la impresión");
    }
    // Pages are in points, 72 to the inch, so 600 dpi gives a scale of about 8.33.
    RenderPage(pages[p - 1], painter, printer->resolution() / 72.0);
  }
  if (!painter.end()) throw TExportError("No se ha podido terminar la impresión");
  return true;
}

}  // namespace quintaral::report
