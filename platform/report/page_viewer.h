// The page viewer of the preview: one page at a time on a grey background,
// at a zoom of whole page, page width or a percentage.
#pragma once

#include <QImage>
#include <QScrollArea>
#include <vector>

#include "platform/report/page.h"

namespace quintaral::report {

enum class TZoomSetting { WholePage, PageWidth, Percentage };

class TPageViewer : public QScrollArea {
  Q_OBJECT

 public:
  explicit TPageViewer(QWidget* parent = nullptr);

  void SetPages(const std::vector<TPage>* pages);
  int PageCount() const;
  int CurrentPage() const { return page_; }  // 1-based; 0 without pages
  void GotoPage(int page);                   // clamped to the pages there are
  void FirstPage() { GotoPage(1); }
  void PriorPage() { GotoPage(page_ - 1); }
  void NextPage() { GotoPage(page_ + 1); }
  void LastPage() { GotoPage(PageCount()); }

  TZoomSetting ZoomSetting() const { return zoom_setting_; }
  void SetZoomSetting(TZoomSetting setting);
  // Sets a percentage (kept within 1..999) and the Percentage setting.
  void SetZoomPercentage(int percent);
  // The percentage in effect, also for whole page and page width.
  int CalculatedZoom() const;

  // Scrolls by whole heights or widths of the visible page area.
  void ScrollPages(int vertical, int horizontal);

  // "Página n de m".
  QString StatusText() const;

 signals:
  void PageChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class TCanvas;
  const TPage* Current() const;
  void Relayout();
  double Scale() const;  // screen pixels per point at the zoom in effect

  const std::vector<TPage>* pages_ = nullptr;
  int page_ = 0;
  TZoomSetting zoom_setting_ = TZoomSetting::WholePage;
  int percent_ = 100;
  TCanvas* canvas_ = nullptr;
};

}  // namespace quintaral::report
