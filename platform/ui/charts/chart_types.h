// The kinds of series a chart can draw, as the two galleries offer them,
// with their Spanish names.
#pragma once

#include <QString>
#include <vector>

namespace quarix {

enum class TChartSeriesType {
  // "Standard" gallery.
  Bar,
  HorizBar,
  Line,
  Area,
  Point,
  Pie,
  // "Extended" gallery.
  StackedBar,
  SmoothLine,
  StepLine,
};

// "Barras", "Líneas", "Tarta" ...
QString ChartSeriesTypeName(TChartSeriesType type);
// The types of the first gallery page, then of the second.
std::vector<TChartSeriesType> StandardChartTypes();
std::vector<TChartSeriesType> ExtendedChartTypes();

}  // namespace quarix
