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
  void SetCurrentRowColor(const QColor& color);
  // The title of a column (by field name) in its own colours and font, such
  // as the column the rows are ordered by; a default style restores the
  // grid's look. May be changed at any time.
  void SetTitleStyle(const QString& field_name, const TGridCellStyle& style);

  // Rows as shown, for tests and listings: the cell texts of a row.
  int RowCount() const;
  QString CellText(int row, int column) const;
  int CurrentRow() const;

  std::function<void(const TGridColumn& column)> on_title_click;

 signals:
  void TitleClick(int column);

 private:
  class Link;
  void ApplyWidths();
  void SelectCurrent();

  std::unique_ptr<TDBGridModel> model_;
  std::unique_ptr<Link> link_;
  bool selecting_ = false;
};

}  // namespace quarix
