// The grid's looks that windows set: title styles, cell colours and the
// footer row, checked on offscreen grabs of the grid.
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/db/data_source.h"
#include "platform/ui/application.h"
#include "platform/ui/db/db_grid.h"
#include "tests/support/memory_dataset.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

using db::TMemoryDataSet;

class GridLookTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    diario_ = std::make_unique<TMemoryDataSet>();
    diario_->SetName("Diario");
    diario_->FieldDefs().Add("Codigo", db::ftInteger);
    diario_->FieldDefs().Add("Nombre", db::ftString, 30);
    diario_->FieldDefs().Add("Importe", db::ftFloat);
    diario_->Open();
    for (int i = 1; i <= 30; ++i) {
      diario_->Append();
      diario_->FieldByName("Codigo")->SetAsInteger(i);
      diario_->FieldByName("Nombre")->SetAsString("Apunte " + std::to_string(i));
      diario_->FieldByName("Importe")->SetAsFloat(i * 10.0);
      diario_->Post();
    }
    diario_->First();
    source_.SetDataSet(diario_.get());
    window_ = new QWidget;
    window_->resize(420, 300);
    auto* layout = new QVBoxLayout(window_);
    grid_ = new TDBGrid;
    grid_->setObjectName("Grid");
    grid_->SetColumns({{"Codigo", 8, "Código", true},
                       {"Nombre", 24, "Nombre", false},
                       {"Importe", 14, "Importe", false}});
    grid_->SetDataSource(&source_);
    layout->addWidget(grid_);
    window_->show();
    QApplication::processEvents();
  }

  void TearDown() override {
    delete window_;
    diario_.reset();
    UiTest::TearDown();
  }

  // A grab of the grid; kept in QUINTARAL_KEEP_PICTURES when that is set,
  // so that a developer can look at it.
  QImage Grab(const QString& name) {
    QApplication::processEvents();
    QString dir = qEnvironmentVariable("QUINTARAL_KEEP_PICTURES", temp_.path());
    QString path = dir + "/" + name + ".png";
    EXPECT_TRUE(GrabToPng(grid_, path));
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }

  // The rectangle of a column's title in the grid's coordinates.
  QRect TitleRect(int column) const {
    QHeaderView* h = grid_->horizontalHeader();
    return QRect(h->geometry().left() + h->sectionViewportPosition(column), h->geometry().top(),
                 h->sectionSize(column), h->height());
  }

  // The rectangle of a cell in the grid's coordinates.
  QRect CellRect(int row, int column) const {
    QRect r = grid_->visualRect(grid_->model()->index(row, column));
    return r.translated(grid_->viewport()->geometry().topLeft());
  }

  static int Count(const QImage& image, const QRect& rect,
                   const std::function<bool(QColor)>& match) {
    int n = 0;
    QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (match(image.pixelColor(x, y))) ++n;
    return n;
  }

  static bool Near(QColor c, QColor want) {
    return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
           std::abs(c.blue() - want.blue()) < 40;
  }

  std::unique_ptr<TMemoryDataSet> diario_;
  db::TDataSource source_;
  QWidget* window_ = nullptr;
  TDBGrid* grid_ = nullptr;
};

TGridCellStyle BoldRedOnYellow() {
  TGridCellStyle style;
  style.background = QColor(Qt::yellow);
  style.text = QColor(Qt::red);
  QFont bold = QApplication::font();
  bold.setBold(true);
  style.font = bold;
  return style;
}

TEST_F(GridLookTest, OrderedColumnTitleIsBoldRedOnYellowAndMovesWithTheOrder) {
  auto yellow = [](QColor c) { return Near(c, Qt::yellow); };
  auto red = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
  grid_->SetTitleStyle("Importe", BoldRedOnYellow());
  QImage shot = Grab("grid_titulo_importe");
  const QRect importe = TitleRect(2);
  EXPECT_GT(Count(shot, importe, yellow), importe.width() * importe.height() / 2);
  EXPECT_GT(Count(shot, importe, red), 10);
  for (int column : {0, 1}) {
    EXPECT_EQ(Count(shot, TitleRect(column), yellow), 0) << column;
    EXPECT_EQ(Count(shot, TitleRect(column), red), 0) << column;
  }

  // The window orders by another column: the style moves with it.
  grid_->SetTitleStyle("Importe", {});
  grid_->SetTitleStyle("codigo", BoldRedOnYellow());
  shot = Grab("grid_titulo_codigo");
  EXPECT_EQ(Count(shot, TitleRect(2), yellow), 0);
  EXPECT_GT(Count(shot, TitleRect(0), yellow), TitleRect(0).width() * TitleRect(0).height() / 2);
  EXPECT_GT(Count(shot, TitleRect(0), red), 10);
}

}  // namespace
}  // namespace quarix
