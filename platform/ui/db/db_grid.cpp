/*
 * Shows a dataset's records as rows of a table view and writes edited cells back to the fields.
 * The dataset's notifications reach the link, which has the model copy the display texts of the
 * records, then puts the selection on the dataset's row and refreshes a visible footer. The user's
 * choice of a row goes the other way: it moves the dataset, and the selection is put back if the
 * move fails. Typed text passes through commitData, setData and closeEditor, which share the
 * model's refusal flag. Whatever rebuilds the columns must be followed by ApplyWidths and
 * SelectCurrent.
 */
#include "platform/ui/db/db_grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <map>

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/keyboard.h"

namespace quarix {

// Holds a copy of the texts to show, so drawing a cell's text never touches the dataset's
// position. The copy and the current row change only in Refresh; edits go straight to the dataset
// and come back through it.
class TDBGridModel : public QAbstractTableModel {
 public:
  db::TDataLink* link = nullptr;
  // The columns as the window asked for them; when empty, ResolveColumns takes the dataset's
  // visible fields instead.
  std::vector<TGridColumn> columns;
  std::vector<TGridColumn> shown;  // the columns in use
  // Display texts, one list per row, in the order of the shown columns.
  std::vector<QStringList> rows;
  // Row of the dataset's active record, or -1 when none is shown as current; GoToRow then refuses
  // to move.
  int current = -1;
  bool read_only = false;
  bool saved_rows_only = false;
  QColor tint = QColor(255, 255, 200);
  // Set while Refresh runs, so that a notification arriving in the middle does not start another
  // one.
  bool refreshing = false;
  // Keys are upper-cased field names, here and in the footer texts, so the lookup ignores case.
  std::map<QString, TGridCellStyle> title_styles;  // by field name
  std::map<QString, QString> footer_texts;         // by field name
  // Points at the grid's own callback member, so a callback assigned later is used without telling
  // the model.
  const std::function<void(int, int, TGridCellStyle&)>* cell_style = nullptr;

  TGridCellStyle CellStyle(int row, int column) const {
    TGridCellStyle style;
    // The tint goes in before the callback runs, so the callback sees it and can replace it for
    // the current row too.
    if (row == current) style.background = tint;
    if (cell_style && *cell_style) (*cell_style)(row, column, style);
    return style;
  }

  // Shared by the cells and the footer, so that a total stands under its figures. A column whose
  // field is not found is aligned left.
  Qt::Alignment ColumnAlignment(int column) const {
    db::TDataSet* ds = DataSet();
    if (ds && column >= 0 && column < static_cast<int>(shown.size())) {
      db::TField* f = ds->FindField(shown[column].field_name.toStdString());
      if (f && IsNumeric(f)) return Qt::AlignRight | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
  }

  const TGridCellStyle* TitleStyle(int section) const {
    if (section < 0 || section >= static_cast<int>(shown.size())) return nullptr;
    auto it = title_styles.find(shown[section].field_name.toUpper());
    return it == title_styles.end() ? nullptr : &it->second;
  }

  db::TDataSet* DataSet() const { return link ? link->DataSet() : nullptr; }

  // Dates, times and numbers are written in digits, which are wider than the
  // font's average character: a width counted in average characters cuts
  // "01/01/2026" to "01/01/2…".
  bool ShowsDigits(int column) const {
    db::TDataSet* ds = DataSet();
    if (!ds || column < 0 || column >= static_cast<int>(shown.size())) return false;
    db::TField* f = ds->FindField(shown[column].field_name.toStdString());
    if (!f) return false;
    switch (f->DataType()) {
      case db::ftDate:
      case db::ftTime:
      case db::ftDateTime:
        return true;
      default:
        return IsNumeric(f);
    }
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) return {};
    const QStringList& row = rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole) return row.value(index.column());
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::FontRole) {
      // The style is worked out anew for each of these roles, so the callback runs several times
      // for one painted cell and should be quick and give the same answer each time.
      TGridCellStyle style = CellStyle(index.row(), index.column());
      if (role == Qt::BackgroundRole && style.background.isValid()) return style.background;
      if (role == Qt::ForegroundRole && style.text.isValid()) return style.text;
      if (role == Qt::FontRole && style.font) return *style.font;
      return {};
    }
    if (role == Qt::TextAlignmentRole && DataSet()) {
      Qt::Alignment a = ColumnAlignment(index.column());
      // Only right alignment is reported; other columns return nothing and keep the view's
      // default.
      if (a & Qt::AlignRight) return int(a);
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= static_cast<int>(shown.size())) return {};
    if (role == Qt::DisplayRole) return shown[section].title;
    // The font is told so the title row is tall enough for it.
    if (role == Qt::FontRole) {
      const TGridCellStyle* style = TitleStyle(section);
      if (style && style->font) return *style->font;
    }
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    db::TDataSet* ds = DataSet();
    if (!read_only && index.isValid() && !shown[index.column()].read_only && ds &&
        ds->CanModify()) {
      // Only a writable field of kind fkData opens an editor; a missing field, a read-only one or
      // one of another kind can still be selected.
      db::TField* field = ds->FindField(shown[index.column()].field_name.toStdString());
      if (field && !field->ReadOnly() && field->FieldKind() == db::fkData) f |= Qt::ItemIsEditable;
    }
    return f;
  }

  // Returning early leaves the refusal flag as commitData cleared it, so the editor then closes
  // normally. Only text that was tried on the field and not taken keeps it open.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    db::TDataSet* ds = DataSet();
    if (role != Qt::EditRole || !ds || !index.isValid()) return false;
    // The field reads and writes the dataset's active record, so the dataset must stand on the
    // edited row before anything is written.
    if (!GoToRow(index.row())) return false;
    db::TField* field = ds->FindField(shown[index.column()].field_name.toStdString());
    if (!field) return false;
    // The field reads the typed text itself (an amount by the amount rule,
    // a date by the date rule) and refuses what it cannot take as typed.
    const bool taken = RunDataAction([&] {
      // A row already being edited or inserted goes on as it is, so several cells can be changed
      // before the row is saved.
      if (ds->State() != db::dsEdit && ds->State() != db::dsInsert) ds->Edit();
      std::string text = value.toString().toStdString();
      // An emptied cell clears the field instead of passing it an empty text to read as a number
      // or a date.
      if (text.empty())
        field->Clear();
      else
        field->SetText(text);
    });
    refused = !taken;
    return taken;
  }

  // The last cell text written was refused: its editor stays open with it.
  bool refused = false;

  static bool IsNumeric(const db::TField* f) {
    switch (f->DataType()) {
      case db::ftSmallint:
      case db::ftInteger:
      case db::ftWord:
      case db::ftFloat:
      case db::ftCurrency:
      case db::ftBCD:
      case db::ftAutoInc:
      case db::ftLargeint:
      case db::ftFMTBcd:
        return true;
      default:
        return false;
    }
  }

  // Rebuilds the shown columns from the request and fills the gaps: a missing title comes from the
  // field's label, and a width of zero or less from its display width, or 10 when the field is not
  // found. The request itself stays unchanged, so the gaps are filled afresh when the fields
  // change.
  void ResolveColumns() {
    shown.clear();
    db::TDataSet* ds = DataSet();
    // A closed dataset leaves no columns, and Refresh then shows no rows either.
    if (!ds || !ds->Active()) return;
    if (columns.empty()) {
      for (db::TField* f : ds->Fields().List())
        if (f->Visible())
          shown.push_back({QString::fromStdString(f->FieldName()), 0, QString(), false});
    } else {
      shown = columns;
    }
    for (TGridColumn& c : shown) {
      db::TField* f = ds->FindField(c.field_name.toStdString());
      if (c.title.isEmpty() && f) c.title = QString::fromStdString(f->DisplayLabel());
      if (c.width_chars <= 0) c.width_chars = f ? f->DisplayWidth() : 10;
    }
  }

  // The grid reads its rows from the link's own window of record buffers,
  // made large enough to hold every record, so that showing them never
  // moves the dataset (no scroll events, no posts, end flags untouched).
  void Refresh(bool columns_too) {
    if (refreshing) return;
    refreshing = true;
    try {
      db::TDataSet* ds = DataSet();
      if (columns_too) ResolveColumns();
      std::vector<QStringList> fresh;
      int now = -1;
      if (ds && ds->Active() && link->Active() && !shown.empty()) {
        // Asks for one place more than the record count, and at least one. With 40 records it
        // wants 41; a window of 10 is then enlarged to 57, which is enough until the count passes
        // 56, so adding rows seldom resizes it.
        int want = std::max(1, ds->RecordCount() + 1);
        if (link->BufferCount() < want) link->SetBufferCount(want + 16);
        // Looked up once per refresh rather than for each row. A field that is not found stays as
        // a null entry, which keeps the texts in step with the columns.
        std::vector<db::TField*> fields;
        for (const TGridColumn& c : shown)
          fields.push_back(ds->FindField(c.field_name.toStdString()));
        int active = link->ActiveRecord();
        int count = link->RecordCount();
        // With saved rows only, the row being inserted is left out and no row is current: if the
        // link holds 6 records and the third is new, 5 rows are shown and the current row is -1.
        const bool unsaved = saved_rows_only && ds->State() == db::dsInsert;
        for (int i = 0; i < count; ++i) {
          if (unsaved && i == active) continue;
          // Points the link at record i of its window, so the fields read that record's values
          // while the dataset stays where it is.
          link->SetActiveRecord(i);
          QStringList texts;
          for (db::TField* f : fields) texts << FieldText(f, true);
          fresh.push_back(texts);
        }
        // The link must be pointed at the active record again, or the fields would go on reading
        // the last row copied.
        if (count > 0) link->SetActiveRecord(active);
        if (unsaved)
          now = -1;
        else if (!ds->IsEmpty() || ds->State() == db::dsInsert)
          now = active;
      }
      // With the same columns and number of rows, only changed rows are announced, which keeps the
      // view's selection and scroll position. Anything else resets the model, and the caller must
      // select the current row again.
      bool same_shape = !columns_too && fresh.size() == rows.size();
      if (same_shape) {
        int old = current;
        current = now;
        for (size_t i = 0; i < rows.size(); ++i) {
          int r = static_cast<int>(i);
          // The old and new current rows are announced even when their texts are equal, because
          // the tint moves between them. Going from row 2 to row 5 with nothing else changed
          // announces just those two.
          if (rows[i] == fresh[i] && r != old && r != now) continue;
          rows[i] = fresh[i];
          emit dataChanged(index(r, 0), index(r, std::max(0, columnCount({}) - 1)));
        }
      } else {
        beginResetModel();
        rows = std::move(fresh);
        current = now;
        endResetModel();
      }
    } catch (...) {
      // Without this, one failed refresh would leave the flag set and every later one would return
      // at once.
      refreshing = false;
      throw;
    }
    refreshing = false;
  }

  // Moves the dataset by the distance between the rows: from current row 4 to row 7 is MoveBy(3),
  // to row 1 is MoveBy(-3). The current row is not set here; it follows when the dataset reports
  // the move and Refresh runs.
  bool GoToRow(int row) {
    db::TDataSet* ds = DataSet();
    if (!ds || current < 0 || row < 0 || row >= static_cast<int>(rows.size())) return false;
    if (row == current) return true;
    int distance = row - current;
    return RunDataAction([&] { ds->MoveBy(distance); });
  }
};

// Titles with a style of their own are painted flat in its colours: the
// platform styles shade a header's background, and a title must show the
// colour the window asked for.
class TDBGridHeader : public QHeaderView {
 public:
  TDBGridHeader(TDBGridModel* model, QWidget* parent)
      : QHeaderView(Qt::Horizontal, parent), model_(model) {
    // A header set by hand is not clickable until told so, and without that sectionClicked, and
    // with it TitleClick, would not come.
    setSectionsClickable(true);
    setHighlightSections(false);
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int section) const override {
    const TGridCellStyle* style = model_->TitleStyle(section);
    if (style == nullptr || style->IsDefault()) {
      QHeaderView::paintSection(painter, rect, section);
      return;
    }
    painter->save();
    painter->fillRect(
        rect, style->background.isValid() ? style->background : palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setFont(style->font ? *style->font : font());
    painter->setPen(style->text.isValid() ? style->text : palette().color(QPalette::ButtonText));
    QRect text_rect = rect.adjusted(4, 0, -4, 0);
    QString text = painter->fontMetrics().elidedText(
        model_->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), Qt::ElideRight,
        text_rect.width());
    painter->drawText(text_rect, defaultAlignment(), text);
    painter->restore();
  }

 private:
  // Not owned; the grid holds the model.
  TDBGridModel* model_;
};

// The footer row: painted under the viewport, one box per column at the
// column's place in the viewport, so it follows resizing and sideways
// scrolling and never scrolls away with the rows.
class TDBGrid::Footer : public QWidget {
 public:
  Footer(TDBGrid* grid) : QWidget(grid), grid_(grid) { setObjectName("GridFooter"); }

  int RowHeight() const { return grid_->fontMetrics().height() + 6; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
    QHeaderView* header = grid_->horizontalHeader();
    TDBGridModel* model = grid_->model_.get();
    // Columns are taken by logical index, the same one the model uses, and placed by the header,
    // so a moved column keeps its own text.
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      QRect box(header->sectionViewportPosition(column), 0, header->sectionSize(column), height());
      if (box.right() < 0 || box.left() > width()) continue;
      painter.setPen(palette().color(QPalette::Mid));
      painter.drawLine(box.topRight(), box.bottomRight());
      QString text = grid_->FooterText(column);
      if (text.isEmpty()) continue;
      painter.setPen(palette().color(QPalette::ButtonText));
      QRect inner = box.adjusted(4, 0, -4, 0);
      painter.drawText(inner, model->ColumnAlignment(column),
                       painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
    }
  }

 private:
  TDBGrid* grid_;
};

// Turns dataset notifications into refreshes. Only a change of activity or layout rebuilds the
// columns and their widths; the others reread the rows.
class TDBGrid::Link : public db::TDataLink {
 public:
  explicit Link(TDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { Changed(true); }
  void DataSetChanged() override { Changed(false); }
  void LayoutChanged() override { Changed(true); }
  void EditingChanged() override { Changed(false); }
  void DataSetScrolled(int) override { Changed(false); }
  void RecordChanged(db::TField*) override { Changed(false); }

 private:
  void Changed(bool columns) {
    // What arrives during a refresh is dropped whole, selection and footer included, since the
    // rows are only half copied then.
    if (grid_->model_->refreshing) return;
    grid_->model_->Refresh(columns);
    if (columns) grid_->ApplyWidths();
    grid_->SelectCurrent();
    if (grid_->FooterVisible()) grid_->UpdateFooter();
  }
  TDBGrid* grid_;
};

void TDBGrid::commitData(QWidget* editor) {
  // The refusal's message box takes the focus from the editor, which would
  // commit the same text again from inside the first commit.
  if (committing_) return;
  // While this is set, closeEditor does nothing, so the editor is still there when the commit
  // returns.
  committing_ = true;
  model_->refused = false;
  auto* line = qobject_cast<QLineEdit*>(editor);
  // Kept before the base class writes the text through setData, as the editor's content may be
  // replaced on the way.
  refused_text_ = line ? line->text() : QString();
  QTableView::commitData(editor);
  committing_ = false;
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (committing_) return;
  if (model_->refused) {
    // A refused text is not dropped for the cell's old value: the user
    // mends it where it was typed.
    model_->refused = false;
    // Starting the row's edit showed the stored value in the editor again.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(refused_text_);
    editor->setFocus(Qt::OtherFocusReason);
    return;
  }
  QTableView::closeEditor(editor, hint);
}

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent),
      model_(std::make_unique<TDBGridModel>()),
      link_(std::make_unique<Link>(this)) {
  setHorizontalHeader(new TDBGridHeader(model_.get(), this));
  // Makes the view's selection model, so the connection to currentRowChanged below must come after
  // it.
  setModel(model_.get());
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->hide();
  SetKeyRole(this, TKeyRole::krNone);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section < 0 || section >= static_cast<int>(model_->shown.size())) return;
    emit TitleClick(section);
    if (on_title_click) on_title_click(model_->shown[section]);
  });
  model_->link = link_.get();
  model_->cell_style = &on_cell_style;
  footer_ = new Footer(this);
  footer_->hide();
  auto repaint_footer = [this] {
    if (footer_->isVisible()) footer_->update();
  };
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, repaint_footer);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, repaint_footer);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint_footer);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            // Selections made by SelectCurrent follow the dataset and must not move it; only the
            // user's get further.
            if (selecting_ || !now.isValid()) return;
            if (!model_->GoToRow(now.row())) SelectCurrent();
          });
}

// Detaches before the members are destroyed, so a notification raised by it still finds the model
// and the footer.
TDBGrid::~TDBGrid() { link_->SetDataSource(nullptr); }

void TDBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  model_->Refresh(true);
  ApplyWidths();
  SelectCurrent();
}

db::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  model_->columns = std::move(columns);
  model_->Refresh(true);
  ApplyWidths();
  SelectCurrent();
}

const std::vector<TGridColumn>& TDBGrid::Columns() const { return model_->shown; }

// Nothing needs refreshing: the model's flags read this each time the view asks whether a cell can
// be edited.
void TDBGrid::SetReadOnly(bool read_only) { model_->read_only = read_only; }

void TDBGrid::SetSavedRowsOnly(bool saved_only) {
  model_->saved_rows_only = saved_only;
  model_->Refresh(false);
  SelectCurrent();
}

void TDBGrid::SetCurrentRowColor(const QColor& color) {
  model_->tint = color;
  viewport()->update();
}

void TDBGrid::SetTitleStyle(const QString& field_name, const TGridCellStyle& style) {
  // A default style is removed rather than stored, so the title goes back to the platform's own
  // look.
  if (style.IsDefault())
    model_->title_styles.erase(field_name.toUpper());
  else
    model_->title_styles[field_name.toUpper()] = style;
  // Told as a change of the titles, so the title row grows for a taller font.
  if (!model_->shown.empty())
    emit model_->headerDataChanged(Qt::Horizontal, 0, static_cast<int>(model_->shown.size()) - 1);
  horizontalHeader()->viewport()->update();
}

void TDBGrid::RefreshCellStyles() { viewport()->update(); }

void TDBGrid::SetFooterVisible(bool visible) {
  if (visible == FooterVisible()) return;
  footer_->setVisible(visible);
  if (!visible) {
    // The margin is given back here because updateGeometries touches it only while the footer is
    // visible.
    QMargins m = viewportMargins();
    setViewportMargins(m.left(), m.top(), m.right(), 0);
  }
  updateGeometries();
  if (visible) UpdateFooter();
}

// Asks whether the footer was hidden on purpose, not whether it is on screen, so its room is
// reserved before the window is shown. The null test covers layouts that run before the
// constructor has made it.
bool TDBGrid::FooterVisible() const { return footer_ != nullptr && !footer_->isHidden(); }

void TDBGrid::UpdateFooter() {
  // The callback sets the texts first, usually through SetFooterText, and the repaint then shows
  // them.
  if (on_update_footer) on_update_footer();
  footer_->update();
}

void TDBGrid::SetFooterText(const QString& field_name, const QString& text) {
  model_->footer_texts[field_name.toUpper()] = text;
  footer_->update();
}

QString TDBGrid::FooterText(int column) const {
  if (column < 0 || column >= static_cast<int>(model_->shown.size())) return {};
  auto it = model_->footer_texts.find(model_->shown[column].field_name.toUpper());
  return it == model_->footer_texts.end() ? QString() : it->second;
}

// The table view lays out its viewport without a bottom margin; the footer
// takes one back under the rows after every layout, and the rows' scroll
// range is reckoned again on the smaller viewport.
void TDBGrid::updateGeometries() {
  if (in_geometry_) return;  // the margin change below lays the view out again
  in_geometry_ = true;
  QTableView::updateGeometries();
  if (FooterVisible()) {
    // Taken off the viewport's height: with a font 16 pixels high the footer needs 22, so a
    // viewport of 300 becomes 278.
    const int h = footer_->RowHeight();
    QMargins m = viewportMargins();
    if (m.bottom() != h) setViewportMargins(m.left(), m.top(), m.right(), h);
    QRect vp = viewport()->geometry();
    // The row header scrolls the rows by its own height: the viewport's.
    QHeaderView* rows = verticalHeader();
    rows->setGeometry(vp.left() - rows->width(), vp.top(), rows->width(), vp.height());
    // Hidden, it lays out its own viewport only when shown.
    if (rows->isHidden()) rows->viewport()->resize(rows->viewport()->width(), vp.height());
    FitRowsAboveFooter();
    footer_->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), h);
    footer_->raise();
  }
  in_geometry_ = false;
}

// Reckons the vertical scroll range again for the viewport shortened by the footer; the base class
// has just set it for the taller one, which would leave the last rows out of reach.
void TDBGrid::FitRowsAboveFooter() {
  QHeaderView* rows = verticalHeader();
  const int height = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  if (verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
    // Rows 2000 pixels long in a viewport of 300 scroll from 0 to 1700.
    bar->setRange(0, std::max(0, rows->length() - height));
    bar->setPageStep(height);
    rows->setOffset(bar->value());
    return;
  }
  int fit = 0;
  // Counts from the last row upwards how many fit whole, since rows may differ in height and the
  // end of the range must show the last ones. With rows of 20 pixels in a height of 110, five fit;
  // 50 rows then scroll from 0 to 45.
  for (int used = 0, row = rows->count() - 1; row >= 0; --row) {
    int logical = rows->logicalIndex(row);
    if (rows->isSectionHidden(logical)) continue;
    used += rows->sectionSize(logical);
    if (used > height) break;
    ++fit;
  }
  // A row taller than the viewport still counts as one, so the last row can be reached and a page
  // step is never zero.
  fit = std::max(fit, 1);
  const int visible = rows->count() - rows->hiddenSectionCount();
  bar->setRange(0, std::max(0, visible - fit));
  bar->setPageStep(fit);
  // The rows' offset was set on the taller viewport: the last rows must end
  // above the footer.
  if (bar->maximum() > 0 && bar->value() == bar->maximum())
    rows->setOffsetToLastSection();
  else
    rows->setOffsetToSectionPosition(bar->value());
}

int TDBGrid::RowCount() const { return static_cast<int>(model_->rows.size()); }

QString TDBGrid::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  return model_->rows[row].value(column);
}

int TDBGrid::CurrentRow() const { return model_->current; }

// Gives each column the widest of its needs. For 10 characters averaging 7 pixels the width is 78;
// a title of 60 with a margin of 8 needs 76; ten digits of 8 pixels with cell margins of 7 need
// 87, so a date column gets 87. It runs again whenever the columns are rebuilt, and widths dragged
// by the user are then lost.
void TDBGrid::ApplyWidths() {
  int ch = fontMetrics().averageCharWidth();
  const QHeaderView* titulos = horizontalHeader();
  const int margen = 2 * titulos->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titulos);
  for (size_t i = 0; i < model_->shown.size(); ++i) {
    const int col = static_cast<int>(i);
    // A column narrower than its title in characters still shows the title
    // whole: a cut heading leaves the user guessing what the column holds.
    const QString titulo = model_->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    const int paraTitulo = titulos->fontMetrics().horizontalAdvance(titulo) + margen + 8;
    int ancho = std::max(model_->shown[i].width_chars * ch + 8, paraTitulo);
    if (model_->ShowsDigits(col)) {
      // The cell's own text margins and the grid line come on top of the text.
      const int margenCelda =
          2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
      const int paraCifras =
          fontMetrics().horizontalAdvance(QString(model_->shown[i].width_chars, QLatin1Char('0'))) +
          margenCelda;
      ancho = std::max(ancho, paraCifras);
    }
    setColumnWidth(col, ancho);
  }
}

void TDBGrid::SelectCurrent() {
  // Tells the currentRowChanged handler that this change comes from the dataset and not from the
  // user.
  selecting_ = true;
  int row = model_->current;
  if (row >= 0 && row < RowCount()) {
    // Keeps the column the user was in; with no current cell the column is -1 and the first one is
    // taken.
    QModelIndex at = model_->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
  } else {
    selectionModel()->clearSelection();
  }
  selecting_ = false;
  // The tint depends on the model's current row and not on the selection, so the rows are
  // repainted even when the selection did not change.
  viewport()->update();
}

}  // namespace quarix
