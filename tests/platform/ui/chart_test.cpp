// The data-aware chart: series from the rows or from the fields of the
// current row, reloaded when the data says so, one type for every series,
// the page tool, value-axis labels in the program's number format, and the
// gallery naming the type of the button pressed.
#include <QAbstractSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPieSeries>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QToolButton>
#include <memory>

#include "platform/db/data_source.h"
#include "platform/ui/application.h"
#include "platform/ui/charts/chart_gallery.h"
#include "platform/ui/charts/db_chart.h"
#include "tests/support/memory_dataset.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

using db::TMemoryDataSet;

// Fixture of the chart tests: ten rows in memory, reached through a data source, and one chart of
// 600 by 400. The chart starts with no series, so each test adds and binds or fills its own. The
// chart is a bare pointer without a parent, so TearDown has to delete it.
class ChartTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The axis test expects texts such as "10.000,00", so the separators must come from the
    // program's fixed formats and not from the machine's locale.
    TApplication::ApplyFixedFormats();
    datos_ = std::make_unique<TMemoryDataSet>();
    datos_->FieldDefs().Add("Dia", db::ftString, 10);
    datos_->FieldDefs().Add("Saldo", db::ftFloat);
    datos_->FieldDefs().Add("M1", db::ftFloat);
    datos_->FieldDefs().Add("M2", db::ftFloat);
    datos_->FieldDefs().Add("M3", db::ftFloat);
    datos_->Open();
    // The values tell the row they came from: row i has Saldo i * 1000 - 3000, so D1 holds -2000,
    // D3 holds 0 and D10 holds 7000, while M1, M2 and M3 are i, 2i and 3i.
    for (int i = 1; i <= 10; ++i) {
      datos_->Append();
      datos_->FieldByName("Dia")->SetAsString("D" + std::to_string(i));
      datos_->FieldByName("Saldo")->SetAsFloat(i * 1000.0 - 3000);
      datos_->FieldByName("M1")->SetAsFloat(i);
      datos_->FieldByName("M2")->SetAsFloat(2 * i);
      datos_->FieldByName("M3")->SetAsFloat(3 * i);
      datos_->Post();
    }
    // M2 alone gets a display label, so one test can see both a label and the plain field name.
    datos_->FieldByName("M2")->SetDisplayLabel("Febrero");
    // The appends leave the cursor on the last row; the tests count their moves from D1.
    datos_->First();
    source_.SetDataSet(datos_.get());
    chart_ = new TDBChart;
    chart_->resize(600, 400);
  }
  void TearDown() override {
    // The chart goes before the dataset it may still be bound to through source_; otherwise
    // closing the dataset would notify a chart in use, and later reads would have no rows behind
    // them.
    delete chart_;
    datos_.reset();
    UiTest::TearDown();
  }
  // Collects a series through the chart's own accessors, so the result doesn't depend on which Qt
  // series draws it. A series without points gives an empty vector.
  std::vector<double> Valores(int serie) {
    std::vector<double> v;
    for (int i = 0; i < chart_->PointCount(serie); ++i) v.push_back(chart_->PointValue(serie, i));
    return v;
  }

  std::unique_ptr<TMemoryDataSet> datos_;
  db::TDataSource source_;
  TDBChart* chart_ = nullptr;
};

TEST_F(ChartTest, RowsAreReloadedWhenTheDataChangesNotWhenTheRowMoves) {
  chart_->AddSeries("Saldo");
  chart_->BindRows(0, &source_, "Dia", "Saldo");
  ASSERT_EQ(chart_->PointCount(0), 10);
  EXPECT_EQ(chart_->PointLabel(0, 9), "D10");
  EXPECT_DOUBLE_EQ(chart_->PointValue(0, 0), -2000);
  // Reading the rows leaves the current row where it was.
  datos_->Next();
  // Two steps from D1 give D3 only if binding and reading the ten rows put the cursor back where
  // it was.
  datos_->Next();
  EXPECT_EQ(datos_->FieldByName("Dia")->AsString(), "D3");
  datos_->Edit();
  datos_->FieldByName("Saldo")->SetAsFloat(77);
  datos_->Post();
  // Index 2 is D3, the row just posted; nothing was bound again, so the new value came from the
  // dataset's notification.
  EXPECT_DOUBLE_EQ(chart_->PointValue(0, 2), 77);
  EXPECT_EQ(datos_->FieldByName("Dia")->AsString(), "D3");
  datos_->Append();
  datos_->FieldByName("Dia")->SetAsString("D11");
  datos_->FieldByName("Saldo")->SetAsFloat(5);
  datos_->Post();
  EXPECT_EQ(chart_->PointCount(0), 11);
  datos_->Close();
  // Closing the dataset empties the series but leaves the series itself in place.
  EXPECT_EQ(chart_->PointCount(0), 0);
}

TEST_F(ChartTest, FieldsOfTheCurrentRowFollowEveryMoveWithTheirLabels) {
  chart_->AddSeries("Meses");
  chart_->BindFields(0, &source_, {"M1", "M2", "M3"});
  // With BindFields each field of the current row is one point, so three fields give three points
  // however many rows there are.
  EXPECT_EQ(Valores(0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(chart_->PointLabel(0, 0), "M1");
  EXPECT_EQ(chart_->PointLabel(0, 1), "Febrero");
  datos_->Last();
  EXPECT_EQ(Valores(0), (std::vector<double>{10, 20, 30}));
  // Labels given by hand take the place of the field labels; the values still come from the row.
  chart_->SetLabels(0, {"Ene", "Feb", "Mar"});
  EXPECT_EQ(chart_->PointLabel(0, 2), "Mar");
  EXPECT_EQ(Valores(0), (std::vector<double>{10, 20, 30}));
  // From row 10 to row 9, hence 9, 18 and 27. The reload must change the values without dropping
  // the labels set by hand.
  datos_->Prior();
  EXPECT_EQ(Valores(0), (std::vector<double>{9, 18, 27}));
  EXPECT_EQ(chart_->PointLabel(0, 0), "Ene");
}

TEST_F(ChartTest, EveryTypeBecomesItsQtSeriesForAllSeriesAtOnce) {
  chart_->AddSeries("A");
  chart_->AddSeries("B");
  chart_->SetPoints(0, {{"x", 1}, {"y", -2}, {"z", 3}});
  chart_->SetPoints(1, {{"x", 4}, {"y", 5}, {"z", 6}});
  struct {
    TChartSeriesType tipo;
    QAbstractSeries::SeriesType qt;
    // How many Qt series the two chart series turn into: the bar types share one Qt series with a
    // bar set for each, the other types make one Qt series apiece.
    int series;
  } casos[] = {
      {TChartSeriesType::Bar, QAbstractSeries::SeriesTypeBar, 1},
      {TChartSeriesType::HorizBar, QAbstractSeries::SeriesTypeHorizontalBar, 1},
      {TChartSeriesType::StackedBar, QAbstractSeries::SeriesTypeStackedBar, 1},
      {TChartSeriesType::Line, QAbstractSeries::SeriesTypeLine, 2},
      {TChartSeriesType::SmoothLine, QAbstractSeries::SeriesTypeSpline, 2},
      {TChartSeriesType::StepLine, QAbstractSeries::SeriesTypeLine, 2},
      {TChartSeriesType::Area, QAbstractSeries::SeriesTypeArea, 2},
      {TChartSeriesType::Point, QAbstractSeries::SeriesTypeScatter, 2},
      {TChartSeriesType::Pie, QAbstractSeries::SeriesTypePie, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(ChartSeriesTypeName(c.tipo).toStdString());
    chart_->SetSeriesType(c.tipo);
    // The list is fetched again after each change of type, since a pointer from the former type
    // could be stale.
    const QList<QAbstractSeries*> s = chart_->Chart()->series();
    ASSERT_EQ(s.size(), c.series);
    for (QAbstractSeries* x : s) EXPECT_EQ(x->type(), c.qt);
  }
  chart_->SetSeriesType(TChartSeriesType::Bar);
  auto* barras = static_cast<QBarSeries*>(chart_->Chart()->series().at(0));
  ASSERT_EQ(barras->count(), 2);
  // Set 1 is series B and index 2 is its point z, so the value is 6.
  EXPECT_DOUBLE_EQ(barras->barSets().at(1)->at(2), 6);
  // The step line holds each value until the next point: doubled points.
  chart_->SetSeriesType(TChartSeriesType::StepLine);
  auto* escalera = static_cast<QLineSeries*>(chart_->Chart()->series().at(0));
  // Three points become 2 * 3 - 1 = 5: each step between neighbours adds a corner at the new x
  // with the old value. Here x = 1 appears first with 1, the value of "x", and then with -2, the
  // value of "y".
  ASSERT_EQ(escalera->count(), 5);
  EXPECT_EQ(escalera->at(1), QPointF(1, 1));
  EXPECT_EQ(escalera->at(2), QPointF(1, -2));
  // A slice's size is the magnitude of its amount.
  chart_->SetSeriesType(TChartSeriesType::Pie);
  auto* tarta = static_cast<QPieSeries*>(chart_->Chart()->series().at(0));
  ASSERT_EQ(tarta->count(), 3);
  // The amount of "y" is -2, and a pie can't draw a negative share, so the slice measures 2.
  EXPECT_DOUBLE_EQ(tarta->slices().at(1)->value(), 2);
  EXPECT_EQ(tarta->slices().at(1)->label(), "y");
}

TEST_F(ChartTest, PagesShowTheirShareOfThePoints) {
  chart_->AddSeries("Saldo");
  chart_->BindRows(0, &source_, "Dia", "Saldo");
  auto* etiqueta = chart_->findChild<QLabel*>("LabelPagina");
  EXPECT_EQ(etiqueta->text(), "Página 1 de 1");
  chart_->SetPointsPerPage(4);
  // Ten points at four to a page make three pages of 4, 4 and 2.
  EXPECT_EQ(chart_->PageCount(), 3);
  EXPECT_EQ(etiqueta->text(), "Página 1 de 3");
  auto* barras = static_cast<QBarSeries*>(chart_->Chart()->series().at(0));
  EXPECT_EQ(barras->barSets().at(0)->count(), 4);
  chart_->findChild<QToolButton*>("BtnUltimaPagina")->click();
  EXPECT_EQ(etiqueta->text(), "Página 3 de 3");
  // The series is looked up again after the page change; the pointer taken for page 1 may no
  // longer be the one on show.
  barras = static_cast<QBarSeries*>(chart_->Chart()->series().at(0));
  ASSERT_EQ(barras->barSets().at(0)->count(), 2);
  // The last page holds D9 and D10, so its second bar is D10 with 7000.
  EXPECT_DOUBLE_EQ(barras->barSets().at(0)->at(1), 7000);
  EXPECT_FALSE(chart_->findChild<QToolButton*>("BtnPaginaSiguiente")->isEnabled());
  chart_->findChild<QToolButton*>("BtnPaginaAnterior")->click();
  EXPECT_EQ(chart_->Page(), 2);
  // Fewer points after a reload: the page follows.
  chart_->SetPoints(0, {{"a", 1}});
  // One point fills one page only, so the chart can't stay on page 2 and must fall back to page 1.
  EXPECT_EQ(etiqueta->text(), "Página 1 de 1");
}

TEST_F(ChartTest, ValueAxisLabelsUseTheNumberFormat) {
  chart_->AddSeries("Saldo");
  chart_->SetPoints(0, {{"a", -1500}, {"b", 12500}});
  // The part after the semicolon formats negative numbers, here with a leading minus.
  chart_->SetNumberFormat(",0.00;-,0.00");
  QCategoryAxis* eje = nullptr;
  // The cast gives null for an axis of another class, which the assertion below catches before the
  // axis is used.
  for (QAbstractAxis* a : chart_->Chart()->axes(Qt::Vertical))
    eje = qobject_cast<QCategoryAxis*>(a);
  ASSERT_NE(eje, nullptr);
  const QStringList etiquetas = eje->categoriesLabels();
  EXPECT_TRUE(etiquetas.contains("0,00")) << etiquetas.join('|').toStdString();
  EXPECT_TRUE(etiquetas.contains("10.000,00")) << etiquetas.join('|').toStdString();
  EXPECT_TRUE(etiquetas.contains("-5.000,00")) << etiquetas.join('|').toStdString();
  // The ends of the axis may lie beyond the data, but must not cut off -1500 or 12500.
  EXPECT_LE(eje->min(), -1500);
  EXPECT_GE(eje->max(), 12500);
}

TEST_F(ChartTest, GalleryNamesTheTypeOfEachButton) {
  TChartGallery galeria;
  EXPECT_EQ(galeria.count(), 2);
  std::vector<TChartSeriesType> pulsados;
  // The handler has to be in place before the clicks, as it is what records them.
  galeria.on_choose = [&](TChartSeriesType t) { pulsados.push_back(t); };
  for (TChartSeriesType t : StandardChartTypes()) galeria.Button(t)->click();
  for (TChartSeriesType t : ExtendedChartTypes()) galeria.Button(t)->click();
  EXPECT_EQ(pulsados.size(), 9u);
  // The types are recorded in click order, standard ones first, so index 2 is the third standard
  // type.
  EXPECT_EQ(pulsados[2], TChartSeriesType::Line);
  EXPECT_EQ(galeria.Button(TChartSeriesType::Pie)->text(), "Tarta");
  EXPECT_EQ(galeria.Button(TChartSeriesType::Line)->text(), "Líneas");
  EXPECT_EQ(galeria.widget(1)->objectName(), "Extended");
}

// Qt Charts comes under the GPL version 3, and so does the program: its
// licence file is the text Debian ships.
TEST(Licencia, IsTheGplVersion3TextAsDebianShipsIt) {
  QFile debian(QStringLiteral("/usr/share/common-licenses/GPL-3"));
  if (!debian.exists()) GTEST_SKIP() << "no /usr/share/common-licenses/GPL-3 here";
  QFile nuestra(QStringLiteral(QUINTARAL_TEST_DIR) + QStringLiteral("/../../../LICENSE"));
  // Both files must open before they are compared: two failed reads would both be empty and would
  // compare equal.
  ASSERT_TRUE(debian.open(QIODevice::ReadOnly));
  ASSERT_TRUE(nuestra.open(QIODevice::ReadOnly)) << nuestra.fileName().toStdString();
  EXPECT_EQ(nuestra.readAll(), debian.readAll());
}

}  // namespace
}  // namespace quarix
