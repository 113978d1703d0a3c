// A chart on Qt Charts whose series take their points from a data source
// or from the caller, with a toolbar that pages through the points.
//
// A series bound to a data source is filled in one of two ways: one point
// per row of the dataset (a label field and a value field), reloaded when
// the link says the data changed; or one point per listed field of the
// current row (the months of one balance row), reloaded on every move. The
// caller may also fill a series itself. Every series of the chart is drawn
// with one type, which the chart-type gallery changes for all of them at
// once. The value axis is labelled with the program's number format.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/charts/chart_types.h"

class QAbstractSeries;
class QChart;
class QChartView;
class QLabel;
class QToolButton;

namespace quarix {

namespace db {
class TDataSource;
}

struct TChartPoint {
  QString label;
  double value = 0;
};

class TDBChart : public QWidget {
  Q_OBJECT

 public:
  explicit TDBChart(QWidget* parent = nullptr);
  ~TDBChart() override;

  void SetTitle(const QString& title);
  QString Title() const;
  // The display picture of the value axis labels (",0.00;-,0.00").
  void SetNumberFormat(const QString& format);

  // Adds an empty series; answers its index.
  int AddSeries(const QString& title);
  int SeriesCount() const { return static_cast<int>(series_.size()); }

  // One point per row: label and value from these fields.
  void BindRows(int series, db::TDataSource* source, const QString& label_field,
                const QString& value_field);
  // One point per field of the current row, labelled with the field's
  // display label unless SetLabels gives the labels.
  void BindFields(int series, db::TDataSource* source, const QStringList& value_fields);
  // Labels of the points of a series bound to fields, in field order.
  void SetLabels(int series, const QStringList& labels);
  // Points set by the caller; the series is no longer bound.
  void SetPoints(int series, std::vector<TChartPoint> points);
  // Reads every bound series again and redraws.
  void Refresh();

  void SetSeriesType(TChartSeriesType type);
  TChartSeriesType SeriesType() const { return type_; }

  // The points of a series as last read (all pages).
  int PointCount(int series) const;
  QString PointLabel(int series, int point) const;
  double PointValue(int series, int point) const;

  // Paging: 0 points per page shows them all on one page.
  void SetPointsPerPage(int points);
  int Page() const { return page_; }  // 1-based
  int PageCount() const;
  void SetPage(int page);
  // "Página %d de %d", as the toolbar shows it.
  QString PageText() const;

  QChart* Chart() const { return chart_; }
  QChartView* ChartView() const { return view_; }

 private:
  struct TSeries;
  class Link;
  void Reload(TSeries& s);
  void Redraw();
  void UpdateToolbar();
  void OnDataChanged(TSeries& s, bool scrolled);

  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QLabel* page_label_ = nullptr;
  QToolButton *first_ = nullptr, *prior_ = nullptr, *next_ = nullptr, *last_ = nullptr;
  std::vector<std::unique_ptr<TSeries>> series_;
  TChartSeriesType type_ = TChartSeriesType::Bar;
  QString number_format_ = QStringLiteral(",0.##");
  int points_per_page_ = 0;
  int page_ = 1;
};

}  // namespace quarix
