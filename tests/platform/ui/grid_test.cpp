// The grid's looks that windows set: title styles, cell colours and the
// footer row, checked on offscreen grabs of the grid.
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/db/data_source.h"
#include "platform/db/format_settings.h"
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

TEST_F(GridLookTest, CellHookColoursOneColumnYellowWithNavyText) {
  const QColor navy(0, 0, 128);
  grid_->on_cell_style = [&](int row, int column, TGridCellStyle& style) {
    if (column == 2) {
      style.background = Qt::yellow;
      style.text = navy;
    } else if (row % 2 == 1) {
      style.background = QColor(235, 235, 235);  // alternating rows
    }
  };
  grid_->RefreshCellStyles();
  QImage shot = Grab("grid_celdas");
  auto yellow = [](QColor c) { return Near(c, Qt::yellow); };
  auto navy_ink = [&](QColor c) { return c.blue() > 60 && c.red() < 60 && c.green() < 60; };
  for (int row = 1; row <= 6; ++row) {  // row 0 is current and drawn selected
    SCOPED_TRACE(row);
    QRect cell = CellRect(row, 2).adjusted(1, 1, -1, -1);
    EXPECT_GT(Count(shot, cell, yellow), cell.width() * cell.height() / 2);
    EXPECT_GT(Count(shot, cell, navy_ink), 5);
    EXPECT_EQ(Count(shot, CellRect(row, 1), yellow), 0);
    QColor grey =
        shot.pixelColor(CellRect(row, 1).center() + QPoint(CellRect(row, 1).width() / 3, 0));
    EXPECT_EQ(grey, row % 2 == 1 ? QColor(235, 235, 235) : QColor(Qt::white));
  }
}

class GridFooterTest : public GridLookTest {
 protected:
  void SetUp() override {
    GridLookTest::SetUp();
    diario_->MoveBy(5);
    grid_->on_update_footer = [this] {
      ++footer_updates_;
      grid_->SetFooterText("Importe", "1.100,00");
    };
    grid_->SetFooterVisible(true);
    QApplication::processEvents();
  }

  QWidget* Footer() const { return grid_->findChild<QWidget*>("GridFooter"); }

  // Dark ink in the footer, split by whether it lies under column `column`.
  std::pair<int, int> InkUnderColumn(const QImage& shot, int column) {
    QRect footer = Footer()->geometry();
    QHeaderView* h = grid_->horizontalHeader();
    int left = footer.left() + h->sectionViewportPosition(column);
    QRect under(left, footer.top() + 1, h->sectionSize(column), footer.height() - 1);
    auto ink = [](QColor c) { return c.lightness() < 90; };
    int inside = Count(shot, under, ink);
    int all = Count(shot, footer.adjusted(0, 1, 0, 0), ink);
    return {inside, all - inside};
  }

  int footer_updates_ = 0;
};

TEST_F(GridFooterTest, FooterTextStaysUnderItsColumnWhenWidenedAndScrolled) {
  EXPECT_GE(footer_updates_, 1);
  EXPECT_EQ(grid_->FooterText(2), "1.100,00");
  EXPECT_EQ(grid_->FooterText(0), "");
  EXPECT_EQ(grid_->FooterText(1), "");
  ASSERT_NE(Footer(), nullptr);
  EXPECT_TRUE(Footer()->isVisible());
  EXPECT_EQ(Footer()->geometry().top(), grid_->viewport()->geometry().bottom() + 1);

  auto [inside, outside] = InkUnderColumn(Grab("grid_pie"), 2);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);

  // Widening the column before it moves "Importe" and its footer text right.
  const int before = grid_->horizontalHeader()->sectionViewportPosition(2);
  grid_->setColumnWidth(1, grid_->columnWidth(1) + 60);
  QApplication::processEvents();
  ASSERT_GT(grid_->horizontalHeader()->sectionViewportPosition(2), before);
  std::tie(inside, outside) = InkUnderColumn(Grab("grid_pie_ancho"), 2);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);

  // Wider still, "Importe" is out of sight; scrolled sideways to the end,
  // it shows again and the footer follows it.
  grid_->setColumnWidth(1, 330);
  QApplication::processEvents();
  std::tie(inside, outside) = InkUnderColumn(Grab("grid_pie_fuera"), 2);
  EXPECT_EQ(inside + outside, 0);
  QScrollBar* bar = grid_->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  std::tie(inside, outside) = InkUnderColumn(Grab("grid_pie_desplazado"), 2);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);

  // Neither the footer nor its updates moved the current row.
  EXPECT_EQ(grid_->CurrentRow(), 5);
  EXPECT_EQ(diario_->FieldByName("Codigo")->AsInteger(), 6);
}

TEST_F(GridFooterTest, FooterNeverScrollsAwayAndTheLastRowShowsAboveIt) {
  const QRect footer = Footer()->geometry();
  grid_->scrollToBottom();
  Grab("grid_pie_final");
  EXPECT_EQ(Footer()->geometry(), footer);
  QRect last = grid_->visualRect(grid_->model()->index(grid_->RowCount() - 1, 0));
  EXPECT_TRUE(last.isValid());
  EXPECT_LE(last.bottom(), grid_->viewport()->height());
  EXPECT_GE(last.top(), 0);
  EXPECT_EQ(grid_->CurrentRow(), 5);
}

TEST_F(GridFooterTest, WindowFiguresAreAskedForAgainWhenTheRowsChange) {
  const int before = footer_updates_;
  diario_->Edit();
  diario_->FieldByName("Importe")->SetAsFloat(1.5);
  diario_->Post();
  EXPECT_GT(footer_updates_, before);
  EXPECT_EQ(grid_->CurrentRow(), 5);
  grid_->SetFooterVisible(false);
  QApplication::processEvents();
  EXPECT_FALSE(Footer()->isVisible());
  // The rows take the room back.
  EXPECT_EQ(grid_->viewport()->geometry().bottom(), Footer()->geometry().bottom());
}

TEST_F(GridLookTest, FooterIsOffByDefault) {
  EXPECT_FALSE(grid_->FooterVisible());
  QWidget* footer = grid_->findChild<QWidget*>("GridFooter");
  ASSERT_NE(footer, nullptr);
  EXPECT_FALSE(footer->isVisible());
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

// An amount typed into a cell and left with Tab, as a user leaves it: the
// field reads it by the amount rule; a refused text is told once and stays
// in its open cell editor to be mended, and the row keeps its amount.
TEST_F(GridLookTest, ARefusedAmountStaysInItsCellToBeMended) {
  const TFormatSettings antes = GetFormatSettings();
  TApplication::ApplyFixedFormats();
  grid_->setFocus();
  grid_->setCurrentIndex(grid_->model()->index(0, 2));
  QApplication::processEvents();
  // The first key opens the cell's editor, which takes the rest.
  QTest::keyClick(grid_, Qt::Key_1);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, ".234");
  ASSERT_EQ(editor->text(), "1.234");
  script_.AnswerMessage("Atención",
                        "El importe \"1.234\" es ambiguo: escriba 1234 si son unidades o 1,234 si "
                        "lleva decimales.",
                        TModalResult::mrOk);
  QTest::keyClick(editor, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(script_.Pending().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_EQ(editor->text(), "1.234");
  EXPECT_DOUBLE_EQ(diario_->FieldByName("Importe")->AsFloat(), 10.0);
  editor->selectAll();
  QTest::keyClicks(editor, "1.234,5");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(diario_->FieldByName("Importe")->AsFloat(), 1234.5);
  SetFormatSettings(antes);
}

}  // namespace
}  // namespace quarix
