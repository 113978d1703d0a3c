/*
 * Draws one or more series of labelled values with Qt Charts, taking them from the rows of a
 * dataset, from fields of its current row or from the caller. Data follows one path: Reload or
 * SetPoints fills the points of a series, and Redraw rebuilds the whole chart from them for the
 * current page. A bound series listens through its Link, whose notices reach OnDataChanged, which
 * decides whether the data is read again. Since Reload moves the dataset itself, it mutes the link
 * meanwhile.
 */
#include "platform/ui/charts/db_chart.h"

#include <QApplication>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QPieSeries>
#include <QScatterSeries>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"

namespace quarix {

QString ChartSeriesTypeName(TChartSeriesType type) {
  switch (type) {
    case TChartSeriesType::Bar:
      return QStringLiteral("Barras");
    case TChartSeriesType::HorizBar:
      return QStringLiteral("Barras horizontales");
    case TChartSeriesType::Line:
      return QStringLiteral("Líneas");
    case TChartSeriesType::Area:
      return QStringLiteral("Área");
    case TChartSeriesType::Point:
      return QStringLiteral("Puntos");
    case TChartSeriesType::Pie:
      return QStringLiteral("Tarta");
    case TChartSeriesType::StackedBar:
      return QStringLiteral("Barras apiladas");
    case TChartSeriesType::SmoothLine:
      return QStringLiteral("Línea suavizada");
    case TChartSeriesType::StepLine:
      return QStringLiteral("Escalera");
  }
  return {};
}

std::vector<TChartSeriesType> StandardChartTypes() {
  return {TChartSeriesType::Bar,  TChartSeriesType::HorizBar, TChartSeriesType::Line,
          TChartSeriesType::Area, TChartSeriesType::Point,    TChartSeriesType::Pie};
}

std::vector<TChartSeriesType> ExtendedChartTypes() {
  return {TChartSeriesType::StackedBar, TChartSeriesType::SmoothLine, TChartSeriesType::StepLine};
}

// What a series draws is in points, and the mode tells who fills them: Caller through SetPoints,
// Rows with one point per dataset row, Fields with one point per named field of the current row.
struct TDBChart::TSeries {
  enum class Mode { Caller, Rows, Fields };
  QString title;
  Mode mode = Mode::Caller;
  QString label_field, value_field;
  QStringList value_fields, labels;
  std::vector<TChartPoint> points;
  std::unique_ptr<Link> link;
};

// Tells the chart what happened to the data of one series. Rows are read
// again when the data changed, not when the current row merely moved; the
// fields of the current row on every move.
class TDBChart::Link : public db::TDataLink {
 public:
  // The series owns its link and keeps its address when others are added, as the chart holds each
  // series by pointer.
  Link(TDBChart* chart, TSeries* series) : chart_(chart), series_(series) {}
  // Set while Reload walks the rows, so that notices caused by the walk itself do not start
  // another reading.
  bool loading = false;

 protected:
  void ActiveChanged() override { Notify(false); }
  void DataSetChanged() override { Notify(false); }
  void DataSetScrolled(int) override { Notify(true); }
  void LayoutChanged() override { Notify(false); }
  void RecordChanged(db::TField* field) override {
    // A field typed into the row is drawn on post, not key by key.
    if (field == nullptr) Notify(false);
  }

 private:
  void Notify(bool scrolled) {
    if (!loading) chart_->OnDataChanged(*series_, scrolled);
  }
  TDBChart* chart_;
  TSeries* series_;
};

TDBChart::TDBChart(QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  auto* barra = new QHBoxLayout;
  barra->setSpacing(2);
  auto boton = [this, barra](const char* nombre, const QString& texto, const QString& ayuda) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setText(texto);
    b->setToolTip(ayuda);
    b->setAutoRaise(true);
    barra->addWidget(b);
    return b;
  };
  first_ = boton("BtnPrimeraPagina", QStringLiteral("|◀"), QStringLiteral("Primera página"));
  prior_ = boton("BtnPaginaAnterior", QStringLiteral("◀"), QStringLiteral("Página anterior"));
  page_label_ = new QLabel(this);
  page_label_->setObjectName(QStringLiteral("LabelPagina"));
  barra->addWidget(page_label_);
  next_ = boton("BtnPaginaSiguiente", QStringLiteral("▶"), QStringLiteral("Página siguiente"));
  last_ = boton("BtnUltimaPagina", QStringLiteral("▶|"), QStringLiteral("Última página"));
  barra->addSpacing(12);
  QToolButton* copiar =
      boton("BtnCopiar", QStringLiteral("Copiar"), QStringLiteral("Copiar el gráfico"));
  barra->addStretch(1);
  lay->addLayout(barra);

  chart_ = new QChart;
  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->legend()->setVisible(false);
  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("ChartView"));
  view_->setRenderHint(QPainter::Antialiasing);
  lay->addWidget(view_, 1);

  connect(first_, &QToolButton::clicked, this, [this] { SetPage(1); });
  connect(prior_, &QToolButton::clicked, this, [this] { SetPage(page_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { SetPage(page_ + 1); });
  connect(last_, &QToolButton::clicked, this, [this] { SetPage(PageCount()); });
  // The picture is the view as it stands, so only the current page is copied.
  connect(copiar, &QToolButton::clicked, this,
          [this] { QApplication::clipboard()->setPixmap(view_->grab()); });
  UpdateToolbar();
}

// The links are detached while every member still exists, since a notice sent on detaching would
// still call into the chart.
TDBChart::~TDBChart() {
  for (auto& s : series_)
    if (s->link) s->link->SetDataSource(nullptr);
}

void TDBChart::SetTitle(const QString& title) { chart_->setTitle(title); }
QString TDBChart::Title() const { return chart_->title(); }

void TDBChart::SetNumberFormat(const QString& format) {
  number_format_ = format;
  Redraw();
}

int TDBChart::AddSeries(const QString& title) {
  auto s = std::make_unique<TSeries>();
  s->title = title;
  series_.push_back(std::move(s));
  Redraw();
  return SeriesCount() - 1;
}

void TDBChart::BindRows(int series, db::TDataSource* source, const QString& label_field,
                        const QString& value_field) {
  TSeries& s = *series_.at(series);
  // Mode and fields are set before the source is attached, so that a notice during attaching
  // already reads the right fields.
  s.mode = TSeries::Mode::Rows;
  s.label_field = label_field;
  s.value_field = value_field;
  if (!s.link) s.link = std::make_unique<Link>(this, &s);
  s.link->SetDataSource(source);
  Reload(s);
  Redraw();
}

void TDBChart::BindFields(int series, db::TDataSource* source, const QStringList& value_fields) {
  TSeries& s = *series_.at(series);
  s.mode = TSeries::Mode::Fields;
  s.value_fields = value_fields;
  if (!s.link) s.link = std::make_unique<Link>(this, &s);
  s.link->SetDataSource(source);
  Reload(s);
  Redraw();
}

void TDBChart::SetLabels(int series, const QStringList& labels) {
  TSeries& s = *series_.at(series);
  s.labels = labels;
  // These labels serve only a series of fields: a series of rows takes its own from the label
  // field, and the caller's points carry theirs.
  Reload(s);
  Redraw();
}

void TDBChart::SetPoints(int series, std::vector<TChartPoint> points) {
  TSeries& s = *series_.at(series);
  // Detached first: the old mode is still set, and a notice at this moment would make Reload clear
  // the points, so the new ones are stored afterwards.
  if (s.link) s.link->SetDataSource(nullptr);
  s.mode = TSeries::Mode::Caller;
  s.points = std::move(points);
  Redraw();
}

void TDBChart::Refresh() {
  for (auto& s : series_) Reload(*s);
  Redraw();
}

void TDBChart::OnDataChanged(TSeries& s, bool scrolled) {
  if (s.mode == TSeries::Mode::Rows) {
    // Moving the current row changes nothing in a series of rows, and during an edit the drawn
    // points are kept until the post. A closed dataset goes on to Reload, which empties the
    // series.
    db::TDataSet* ds = s.link->DataSet();
    if (scrolled || (ds && ds->Active() && ds->State() != db::dsBrowse)) return;
  }
  Reload(s);
  Redraw();
}

void TDBChart::Reload(TSeries& s) {
  if (s.mode == TSeries::Mode::Caller) return;
  // Cleared before the checks, so that a closed dataset or an unknown value field leaves an empty
  // series and not the old points.
  s.points.clear();
  db::TDataSet* ds = s.link ? s.link->DataSet() : nullptr;
  if (!ds || !ds->Active()) return;
  if (s.mode == TSeries::Mode::Fields) {
    if (ds->IsEmpty()) return;
    for (int i = 0; i < s.value_fields.size(); ++i) {
      db::TField* f = ds->FindField(s.value_fields[i].toStdString());
      // A field not found is skipped without shifting the labels, which go by position in
      // value_fields: with the second of three missing, the third still gets labels[2].
      if (!f) continue;
      TChartPoint p;
      p.label = i < s.labels.size() ? s.labels[i] : QString::fromStdString(f->DisplayLabel());
      p.value = f->IsNull() ? 0 : f->AsFloat();
      s.points.push_back(p);
    }
    return;
  }
  db::TField* etiqueta = ds->FindField(s.label_field.toStdString());
  db::TField* valor = ds->FindField(s.value_field.toStdString());
  // The label field may be missing, which gives blank labels; without the value field there is
  // nothing to draw.
  if (!valor || ds->IsEmpty()) return;
  // A row being typed is read when it is posted; walking now would lose it.
  if (ds->State() != db::dsBrowse) return;
  // Walking the rows moves the dataset; the controls bound to it see none
  // of it and the current row comes back.
  s.link->loading = true;
  ds->DisableControls();
  const db::TBookmark marca = ds->GetBookmark();
  // If reading a row throws, the controls must come back and the link must listen again, or both
  // would stay mute after the error.
  try {
    for (ds->First(); !ds->Eof(); ds->Next()) {
      TChartPoint p;
      if (etiqueta) p.label = QString::fromStdString(etiqueta->DisplayText());
      p.value = valor->IsNull() ? 0 : valor->AsFloat();
      s.points.push_back(std::move(p));
    }
    if (!marca.empty() && ds->BookmarkValid(marca)) ds->GotoBookmark(marca);
  } catch (...) {
    ds->EnableControls();
    s.link->loading = false;
    throw;
  }
  // The controls are enabled before loading is cleared, so that notices sent by the enabling are
  // ignored too.
  ds->EnableControls();
  s.link->loading = false;
}

int TDBChart::PointCount(int series) const {
  return static_cast<int>(series_.at(series)->points.size());
}
QString TDBChart::PointLabel(int series, int point) const {
  return series_.at(series)->points.at(point).label;
}
double TDBChart::PointValue(int series, int point) const {
  return series_.at(series)->points.at(point).value;
}

void TDBChart::SetSeriesType(TChartSeriesType type) {
  type_ = type;
  Redraw();
}

void TDBChart::SetPointsPerPage(int points) {
  // 0 puts all points on one page, and a negative number counts as 0. The chart goes back to page
  // 1 because the old page number would now stand for other points.
  points_per_page_ = std::max(0, points);
  page_ = 1;
  Redraw();
}

int TDBChart::PageCount() const {
  int n = 0;
  for (const auto& s : series_) n = std::max(n, static_cast<int>(s->points.size()));
  if (points_per_page_ <= 0 || n == 0) return 1;
  // Rounds up over the longest series: 25 points at 12 a page give 36 / 12 = 3 pages. Without
  // points there is still one page.
  return (n + points_per_page_ - 1) / points_per_page_;
}

void TDBChart::SetPage(int page) {
  // The buttons pass page_ - 1 or page_ + 1 unchecked; the clamp keeps the result in range.
  const int p = std::clamp(page, 1, PageCount());
  if (p == page_) return;
  page_ = p;
  Redraw();
}

QString TDBChart::PageText() const {
  return QStringLiteral("Página %1 de %2").arg(page_).arg(PageCount());
}

void TDBChart::UpdateToolbar() {
  page_label_->setText(PageText());
  first_->setEnabled(page_ > 1);
  prior_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < PageCount());
  last_->setEnabled(page_ < PageCount());
}

namespace {

// Ticks at 1, 2 or 5 times a power of ten, about five of them, with 0 in
// range so that bars start from the axis.
void NiceRange(double lo, double hi, double& from, double& to, double& step) {
  lo = std::min(lo, 0.0);
  hi = std::max(hi, 0.0);
  // With all values 0 the range would be empty and its logarithm undefined, so the axis runs from
  // 0 to 1.
  if (hi - lo < 1e-9) hi = lo + 1;
  const double raw = (hi - lo) / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  // Rounds the raw step up. For 0 to 870 raw is 174, mag 100 and f 1.74, so the step is 200 and
  // the axis ends at 1000.
  step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
  from = std::floor(lo / step) * step;
  to = std::ceil(hi / step) * step;
}

}  // namespace

void TDBChart::Redraw() {
  // The data may have shrunk since the page was chosen.
  page_ = std::clamp(page_, 1, PageCount());
  chart_->removeAllSeries();
  // removeAxis hands the axis back to the caller, so it has to be deleted here or each redraw
  // would leave two behind.
  for (QAbstractAxis* a : chart_->axes()) {
    chart_->removeAxis(a);
    delete a;
  }
  int desde = 0, hasta = 0;
  for (const auto& s : series_) hasta = std::max(hasta, static_cast<int>(s->points.size()));
  if (points_per_page_ > 0) {
    // The page shows the points from desde up to, but not including, hasta: with 20 points at 12 a
    // page, page 2 shows 12 to 19.
    desde = (page_ - 1) * points_per_page_;
    hasta = std::min(hasta, desde + points_per_page_);
  }
  QStringList categorias;
  double lo = 0, hi = 0;
  for (const auto& s : series_)
    for (int i = desde; i < hasta && i < static_cast<int>(s->points.size()); ++i) {
      // The label comes from the first series that has this point, so a longer series supplies the
      // labels that a shorter one before it lacks.
      if (categorias.size() <= i - desde) categorias << s->points[i].label;
      lo = std::min(lo, s->points[i].value);
      hi = std::max(hi, s->points[i].value);
    }
  // Qt keys categories by their text: twins get a trailing blank each.
  for (int i = 0; i < categorias.size(); ++i)
    while (categorias.indexOf(categorias[i]) < i) categorias[i] += QLatin1Char(' ');
  // A series counts as 0 where it has no point, so that every series gives a value for each
  // category of the page.
  auto valor = [&](const TSeries& s, int i) {
    return i < static_cast<int>(s.points.size()) ? s.points[i].value : 0.0;
  };

  chart_->legend()->setVisible(series_.size() > 1 || type_ == TChartSeriesType::Pie);
  if (type_ == TChartSeriesType::Pie) {
    const int n = static_cast<int>(series_.size());
    for (int k = 0; k < n; ++k) {
      auto* pie = new QPieSeries;
      pie->setName(series_[k]->title);
      for (int i = desde; i < hasta; ++i) {
        // A slice cannot be negative: its size is the amount's magnitude.
        QPieSlice* slice =
            pie->append(categorias.value(i - desde), std::abs(valor(*series_[k], i)));
        slice->setLabelVisible(hasta - desde <= 31);
      }
      // The pies stand side by side in equal shares of the width: two have their centres at 0.25
      // and 0.75 and a size of 0.4.
      pie->setHorizontalPosition((k + 0.5) / n);
      pie->setPieSize(0.8 / n);
      chart_->addSeries(pie);
    }
    UpdateToolbar();
    return;
  }

  double from, to, step;
  NiceRange(lo, hi, from, to, step);
  // The amounts use a category axis because its labels are free text, which lets FormatFloat write
  // them in the chart's number format.
  auto* eje = new QCategoryAxis;
  eje->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  eje->setRange(from, to);
  const std::string formato = number_format_.toStdString();
  // Half a step of slack keeps the last tick despite the rounding errors that add up in v.
  for (double v = from; v <= to + step / 2; v += step) {
    // The tick meant for 0 can miss it by a rounding error; it is set to 0 so that its label does
    // not show a tiny or negative amount.
    const double redondo = std::abs(v) < step / 1e6 ? 0 : v;
    eje->append(QString::fromStdString(db::FormatFloat(formato, redondo)), redondo);
  }
  auto* cats = new QBarCategoryAxis;
  cats->append(categorias);
  // Many labels stand upright so that each stays readable under its bar.
  if (categorias.size() > 12) cats->setLabelsAngle(-90);
  const bool horizontal = type_ == TChartSeriesType::HorizBar;
  chart_->addAxis(cats, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
  chart_->addAxis(eje, horizontal ? Qt::AlignBottom : Qt::AlignLeft);

  // A series can be attached only to axes of its own chart, so it is added first, and both axes
  // were added above.
  auto adjunta = [this, cats, eje](QAbstractSeries* serie) {
    chart_->addSeries(serie);
    serie->attachAxis(cats);
    serie->attachAxis(eje);
  };
  switch (type_) {
    case TChartSeriesType::Bar:
    case TChartSeriesType::HorizBar:
    case TChartSeriesType::StackedBar: {
      QAbstractBarSeries* barras = nullptr;
      if (type_ == TChartSeriesType::Bar) barras = new QBarSeries;
      if (type_ == TChartSeriesType::HorizBar) barras = new QHorizontalBarSeries;
      if (type_ == TChartSeriesType::StackedBar) barras = new QStackedBarSeries;
      for (const auto& s : series_) {
        auto* set = new QBarSet(s->title);
        for (int i = desde; i < hasta; ++i) set->append(valor(*s, i));
        barras->append(set);
      }
      adjunta(barras);
      break;
    }
    default:
      for (const auto& s : series_) {
        QXYSeries* linea = nullptr;
        if (type_ == TChartSeriesType::SmoothLine)
          linea = new QSplineSeries;
        else if (type_ == TChartSeriesType::Point)
          linea = new QScatterSeries;
        else
          linea = new QLineSeries;
        linea->setName(s->title);
        for (int i = desde; i < hasta; ++i) {
          // The horizontal position is the index within the page, which matches the categories on
          // the axis. With values 5 and 8 a step line gets (0, 5), (1, 5) and (1, 8).
          linea->append(i - desde, valor(*s, i));
          // A step: the value holds until the next point, then jumps.
          if (type_ == TChartSeriesType::StepLine && i + 1 < hasta)
            linea->append(i - desde + 1, valor(*s, i));
        }
        if (type_ == TChartSeriesType::Area) {
          auto* area = new QAreaSeries(static_cast<QLineSeries*>(linea));
          linea->setParent(area);  // the area owns its edge
          area->setName(s->title);
          adjunta(area);
        } else {
          adjunta(linea);
        }
      }
      break;
  }
  UpdateToolbar();
}

}  // namespace quarix
