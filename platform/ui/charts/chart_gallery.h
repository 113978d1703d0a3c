// The chart-type gallery: two pages, the standard types and the extended
// ones, one button per type. A click names the type; the dialog that shows
// the gallery applies it to its chart.
#pragma once

#include <QTabWidget>
#include <functional>
#include <map>

#include "platform/ui/charts/chart_types.h"

class QToolButton;

namespace quarix {

class TChartGallery : public QTabWidget {
  Q_OBJECT

 public:
  explicit TChartGallery(QWidget* parent = nullptr);

  QToolButton* Button(TChartSeriesType type) const;
  // Run with the type of the button pressed.
  std::function<void(TChartSeriesType)> on_choose;

 private:
  std::map<TChartSeriesType, QToolButton*> buttons_;
};

}  // namespace quarix
