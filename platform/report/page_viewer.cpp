/*
 * Shows one page of a borrowed page list, scaled to the zoom setting, on a canvas widget inside a
 * scroll area. Changes of page, zoom or viewport size go through Relayout, which sizes the canvas
 * from Scale and drops its cached picture; the next paint renders the page once and later paints
 * reuse the image. PageChanged is emitted after the layout is up to date, so a listener can read
 * the page number and calculated zoom straight away.
 */
#include "platform/report/page_viewer.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <cmath>

#include "platform/report/layout.h"
#include "platform/report/render.h"

namespace quintaral::report {

namespace {
// Scale, Relayout and paintEvent must use the same gap, or a fitted page would no longer fit its
// canvas.
constexpr int kGap = 10;  // grey border around the page, in pixels
}

class TPageViewer::TCanvas : public QWidget {
 public:
  explicit TCanvas(TPageViewer* viewer) : QWidget(viewer), viewer_(viewer) {}

  void Invalidate() {
    // A null image has size 0 x 0, which fails the size test in paintEvent and forces a new
    // rendering.
    cached_ = QImage();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    const TPage* page = viewer_->Current();
    if (page == nullptr) return;
    const double scale = viewer_->Scale();
    QSize size(static_cast<int>(std::lround(page->width * scale)),
               static_cast<int>(std::lround(page->height * scale)));
    // The cache is keyed by pixel size and page number only. New contents under the same number
    // and size go unnoticed here, which is why Relayout invalidates explicitly.
    if (cached_.size() != size || cached_page_ != viewer_->page_) {
      cached_ = QImage(size, QImage::Format_RGB32);
      cached_.fill(palette().color(QPalette::Base));
      QPainter ip(&cached_);
      RenderPage(*page, ip, scale);
      ip.end();
      cached_page_ = viewer_->page_;
    }
    // Centres the page when the canvas is wider, and keeps the gap when it is not: canvas 800 and
    // page 600 give x = 100.
    int x = std::max(kGap, (width() - size.width()) / 2);
    // The shadow is drawn first, 3 pixels down and right, so the page covers all but its edge.
    p.fillRect(QRect(x + 3, kGap + 3, size.width(), size.height()), QColor(64, 64, 64));
    p.drawImage(x, kGap, cached_);
  }

 private:
  TPageViewer* viewer_;
  QImage cached_;
  int cached_page_ = 0;
};

TPageViewer::TPageViewer(QWidget* parent) : QScrollArea(parent) {
  setObjectName("ppViewer");
  canvas_ = new TCanvas(this);
  setWidget(canvas_);
  setWidgetResizable(false);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setBackgroundRole(QPalette::Dark);
  QPalette pal = palette();
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));
  setPalette(pal);
  setFocusPolicy(Qt::StrongFocus);
}

const TPage* TPageViewer::Current() const {
  if (pages_ == nullptr || page_ < 1 || page_ > static_cast<int>(pages_->size())) return nullptr;
  return &(*pages_)[page_ - 1];
}

// Keeps the pointer, not a copy: the vector must outlive its use here, and after its contents
// change this must be called again to refresh the layout and the page number.
void TPageViewer::SetPages(const std::vector<TPage>* pages) {
  pages_ = pages;
  page_ = PageCount() > 0 ? 1 : 0;
  Relayout();
  emit PageChanged();
}

int TPageViewer::PageCount() const {
  return pages_ == nullptr ? 0 : static_cast<int>(pages_->size());
}

void TPageViewer::GotoPage(int page) {
  // Without pages both bounds are 0, so the page stays 0 and the call ends at the next test.
  page = std::clamp(page, PageCount() > 0 ? 1 : 0, PageCount());
  if (page == page_) return;
  page_ = page;
  Relayout();
  verticalScrollBar()->setValue(0);
  emit PageChanged();
}

void TPageViewer::SetZoomSetting(TZoomSetting setting) {
  zoom_setting_ = setting;
  // Choosing the setting itself resets to 100; SetZoomPercentage is the way to any other figure.
  if (setting == TZoomSetting::Percentage) percent_ = 100;
  Relayout();
  emit PageChanged();
}

void TPageViewer::SetZoomPercentage(int percent) {
  zoom_setting_ = TZoomSetting::Percentage;
  percent_ = std::clamp(percent, 1, 999);
  Relayout();
  emit PageChanged();
}

// Fitting divides the viewport, less the gaps, by the page size in points. For a 595 x 842 page
// and 595 x 421 free pixels, whole page takes the smaller of 1.0 and 0.5, so the height decides.
// The floor of 50 pixels keeps the scale positive in a tiny window.
double TPageViewer::Scale() const {
  const TPage* page = Current();
  const double at100 = kScreenDpi / 72.0;
  if (page == nullptr) return at100;
  const double avail_w = std::max(50, viewport()->width() - 2 * kGap);
  const double avail_h = std::max(50, viewport()->height() - 2 * kGap);
  switch (zoom_setting_) {
    case TZoomSetting::WholePage:
      return std::min(avail_w / page->width, avail_h / page->height);
    case TZoomSetting::PageWidth:
      // Leaves room for the vertical scroll bar, whose appearance would otherwise narrow the
      // viewport and cut the page's width.
      return (avail_w - style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / page->width;
    case TZoomSetting::Percentage:
      break;
  }
  return at100 * percent_ / 100.0;
}

int TPageViewer::CalculatedZoom() const {
  return static_cast<int>(std::lround(Scale() / (kScreenDpi / 72.0) * 100.0));
}

void TPageViewer::Relayout() {
  const TPage* page = Current();
  QSize size(0, 0);
  if (page != nullptr) {
    const double scale = Scale();
    size = QSize(static_cast<int>(std::lround(page->width * scale)) + 2 * kGap,
                 static_cast<int>(std::lround(page->height * scale)) + 2 * kGap);
  }
  // The canvas fills at least the viewport, so its own painting covers the background and does the
  // centring.
  size = size.expandedTo(viewport()->size());
  canvas_->resize(size);
  canvas_->Invalidate();
}

void TPageViewer::ScrollPages(int vertical, int horizontal) {
  verticalScrollBar()->setValue(verticalScrollBar()->value() + vertical * viewport()->height());
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                  horizontal * viewport()->width());
}

QString TPageViewer::StatusText() const { return PageDescription(page_, PageCount()); }

void TPageViewer::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  Relayout();
  // A fitted zoom follows the window size, so listeners need the new percentage; a fixed one has
  // not changed.
  if (zoom_setting_ != TZoomSetting::Percentage) emit PageChanged();
}

}  // namespace quintaral::report
