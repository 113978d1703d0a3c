// Data-aware grid: one row per record in the dataset's order, columns with
// a field, a width in characters, a title and a read-only switch; the
// current record's row is tinted and follows the dataset, and choosing a
// row moves the dataset there. Cells of columns that are not read-only are
// edited in place.
#pragma once

#include <QColor>
#include <QFont>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/db/data_source.h"

namespace quarix {

struct TGridColumn {
  QString field_name;
  int width_chars = 0;  // 0: the field's display width
  QString title;        // empty: the field's display label
  bool read_only = false;
};

// Colours and font of a title or a cell; a part left unset keeps the
// grid's own.
struct TGridCellStyle {
  QColor background;
  QColor text;
  std::optional<QFont> font;
  bool IsDefault() const { return !background.isValid() && !text.isValid() && !font; }
};

class TDBGridModel;

class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const;
  // No columns: one per visible field.
  void SetColumns(std::vector<TGridColumn> columns);
  const std::vector<TGridColumn>& Columns() const;
  void SetReadOnly(bool read_only);
  // Leaves out the row being inserted until it is posted, as a browser
  // behind an entry form does: rows show once saved. Off by default.
  void SetSavedRowsOnly(bool saved_only);
  void SetCurrentRowColor(const QColor& color);
  // The title of a column (by field name) in its own colours and font, such
  // as the column the rows are ordered by; a default style restores the
  // grid's look. May be changed at any time.
  void SetTitleStyle(const QString& field_name, const TGridCellStyle& style);

  // Colours and font of one cell from its row and column (a totals column,
  // the colours of the days, alternating rows); `style` comes with the
  // grid's own already set (the current row's tint), to keep or change.
  std::function<void(int row, int column, TGridCellStyle& style)> on_cell_style;
  // Repaints the cells after what on_cell_style decides on has changed.
  void RefreshCellStyles();

  // A footer row under the rows (figures of the whole set, such as sums),
  // off by default. It stays in view, under its columns when they are
  // resized or scrolled sideways, and never moves the current row.
  void SetFooterVisible(bool visible);
  bool FooterVisible() const;
  // Run when the grid's rows change and by UpdateFooter; the window sets
  // the texts from its own figures there with SetFooterText.
  std::function<void()> on_update_footer;
  // For the window to call when its figures change other than through the rows.
  void UpdateFooter();
  // The footer text under the column of a field; a column never set shows
  // nothing.
  void SetFooterText(const QString& field_name, const QString& text);
  QString FooterText(int column) const;

  // Rows as shown, for tests and listings: the cell texts of a row.
  int RowCount() const;
  QString CellText(int row, int column) const;
  int CurrentRow() const;

  std::function<void(const TGridColumn& column)> on_title_click;

 signals:
  void TitleClick(int column);

 protected:
  void updateGeometries() override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  class Link;
  class Footer;
  void ApplyWidths();
  void SelectCurrent();
  void FitRowsAboveFooter();

  std::unique_ptr<TDBGridModel> model_;
  std::unique_ptr<Link> link_;
  Footer* footer_ = nullptr;  // child widget, shown on request
  bool selecting_ = false;
  bool in_geometry_ = false;
  bool committing_ = false;
  QString refused_text_;
};

}  // namespace quarix
