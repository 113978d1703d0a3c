/*
 * Writes laid-out pages to a device as one PDF, drawing them with the shared page renderer. Each
 * page gets its own paper layout and a copy with reduced images, so the caller's pages stay
 * unchanged. Failures to begin, add a page or finish are thrown as TExportError.
 */
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "platform/report/export.h"
#include "platform/report/render.h"
#include "platform/report/writers.h"

namespace quintaral::report {
namespace {

QPageLayout LayoutOf(const TPage& page) {
  // A named size lets readers report "A4" rather than a custom size.
  QSizeF portrait(std::min(page.width, page.height), std::max(page.width, page.height));
  // The size is always given upright and the orientation separately: an 842 x 595 page becomes 595
  // x 842 plus Landscape. Fuzzy matching absorbs small rounding differences from the standard
  // size.
  QPageSize size(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
  return QPageLayout(size,
                     page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

// Pictures go into the PDF at 72 dpi of their printed size, which keeps
// files of logos and scanned images small.
TPage WithPdfImages(const TPage& page) {
  TPage copy = page;
  for (TImageOp& op : copy.images) {
    // One pixel per point, and at least 1 so that a very thin box does not give an empty image.
    int w = std::max(1, static_cast<int>(std::lround(op.box.w)));
    int h = std::max(1, static_cast<int>(std::lround(op.box.h)));
    // Images are only replaced when larger than the target in some direction; smaller ones keep
    // their pixels.
    if (op.image.width() > w || op.image.height() > h)
      op.image = op.image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return copy;
}

}  // namespace

void WritePdf(const TReport& report, const std::vector<TPage>& pages, QIODevice& out) {
  QPdfWriter writer(&out);
  writer.setCreator("Quintaral");
  writer.setTitle(
      QString::fromStdString(report.document_name.empty() ? report.name : report.document_name));
  writer.setResolution(1200);
  // Starting the painter opens the first page, so its layout has to be set before that.
  if (!pages.empty()) writer.setPageLayout(LayoutOf(pages.front()));
  QPainter painter;
  if (!painter.begin(&writer)) throw TExportError("No se puede crear el documento PDF");
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      // A layout applies to pages begun after it, so it must come before newPage.
      writer.setPageLayout(LayoutOf(pages[i]));
      if (!writer.newPage()) throw TExportError("No se puede añadir una página al documento PDF");
    }
    // Converts points to device units: 1200 / 72 is about 16.67 units per point.
    RenderPage(WithPdfImages(pages[i]), painter, writer.resolution() / 72.0);
  }
  if (!painter.end()) throw TExportError("No se puede terminar el documento PDF");
}

}  // namespace quintaral::report
