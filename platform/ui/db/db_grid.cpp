#include "platform/ui/db/db_grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/keyboard.h"

namespace quarix {

class TDBGridModel : public QAbstractTableModel {
 public:
  struct Row {
    db::TBookmark bookmark;
    QStringList texts;
  };

  db::TDataSet* dataset = nullptr;
  std::vector<TGridColumn> columns;
  std::vector<TGridColumn> shown;  // the columns in use
  std::vector<Row> rows;
  int current = -1;
  int pending = -1;  // row of a record being inserted, not yet posted
  bool read_only = false;
  QColor tint = QColor(255, 255, 200);
  bool rebuilding = false;

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& row = rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
      return index.column() < row.texts.size() ? row.texts[index.column()] : QString();
    if (role == Qt::BackgroundRole && index.row() == current) return tint;
    if (role == Qt::TextAlignmentRole && dataset) {
      db::TField* f = dataset->FindField(shown[index.column()].field_name.toStdString());
      if (f && IsNumeric(f)) return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= static_cast<int>(shown.size())) return {};
    return shown[section].title;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!read_only && index.isValid() && !shown[index.column()].read_only && dataset &&
        dataset->CanModify()) {
      db::TField* field = dataset->FindField(shown[index.column()].field_name.toStdString());
      if (field && !field->ReadOnly() && field->FieldKind() == db::fkData) f |= Qt::ItemIsEditable;
    }
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !dataset || !index.isValid()) return false;
    if (!GoToRow(index.row())) return false;
    db::TField* field = dataset->FindField(shown[index.column()].field_name.toStdString());
    if (!field) return false;
    return RunDataAction([&] {
      if (dataset->State() != db::dsEdit && dataset->State() != db::dsInsert) dataset->Edit();
      std::string text = value.toString().toStdString();
      if (text.empty())
        field->Clear();
      else
        field->SetText(text);
    });
  }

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

  QStringList Texts() const {
    QStringList out;
    for (const TGridColumn& c : shown) {
      db::TField* f = dataset->FindField(c.field_name.toStdString());
      out << FieldText(f, true);
    }
    return out;
  }

  void ResolveColumns() {
    shown.clear();
    if (!dataset || !dataset->Active()) return;
    if (columns.empty()) {
      for (db::TField* f : dataset->Fields().List())
        if (f->Visible())
          shown.push_back({QString::fromStdString(f->FieldName()), 0, QString(), false});
    } else {
      shown = columns;
    }
    for (TGridColumn& c : shown) {
      db::TField* f = dataset->FindField(c.field_name.toStdString());
      if (c.title.isEmpty() && f) c.title = QString::fromStdString(f->DisplayLabel());
      if (c.width_chars <= 0) c.width_chars = f ? f->DisplayWidth() : 10;
    }
  }

  // Reads every record again. Only in browse state: walking a dataset that
  // is being edited would post the edit.
  void Rebuild() {
    if (rebuilding) return;
    beginResetModel();
    rows.clear();
    current = -1;
    pending = -1;
    ResolveColumns();
    if (dataset && dataset->Active() && !shown.empty()) {
      db::TDataSetState state = dataset->State();
      if (state == db::dsBrowse) {
        rebuilding = true;
        db::TBookmark here = dataset->GetBookmark();
        bool at_eof = dataset->Eof();
        bool at_bof = dataset->Bof();
        dataset->DisableControls();
        try {
          dataset->First();
          while (!dataset->Eof()) {
            rows.push_back({dataset->GetBookmark(), Texts()});
            dataset->Next();
          }
          // Back where it was, with its end flags as they were.
          if (at_eof && !rows.empty())
            dataset->Last();
          else if (at_bof || here.empty() || !dataset->BookmarkValid(here))
            dataset->First();
          else
            dataset->GotoBookmark(here);
        } catch (...) {
          dataset->EnableControls();
          rebuilding = false;
          endResetModel();
          throw;
        }
        dataset->EnableControls();
        rebuilding = false;
        FindCurrent();
      }
    }
    endResetModel();
  }

  void FindCurrent() {
    current = -1;
    if (!dataset || !dataset->Active() || dataset->IsEmpty()) return;
    if (pending >= 0) {
      current = pending;
      return;
    }
    db::TBookmark here = dataset->GetBookmark();
    if (here.empty()) return;
    for (size_t i = 0; i < rows.size(); ++i)
      if (dataset->CompareBookmarks(rows[i].bookmark, here) == 0) {
        current = static_cast<int>(i);
        return;
      }
  }

  // The current record changed its values or the dataset moved.
  void RecordChanged() {
    if (rebuilding || !dataset || !dataset->Active()) return;
    db::TDataSetState state = dataset->State();
    if (state == db::dsInsert && pending < 0) {
      // The new record shows where it will be added.
      int at = dataset->Eof() || current < 0 ? static_cast<int>(rows.size()) : current;
      beginInsertRows(QModelIndex(), at, at);
      rows.insert(rows.begin() + at, Row{db::TBookmark(), Texts()});
      endInsertRows();
      pending = at;
    }
    int old = current;
    FindCurrent();
    if (current >= 0 && (state == db::dsEdit || state == db::dsInsert)) {
      rows[current].texts = Texts();
      emit dataChanged(index(current, 0), index(current, columnCount({}) - 1));
    }
    if (old != current) {
      if (old >= 0 && old < static_cast<int>(rows.size()))
        emit dataChanged(index(old, 0), index(old, columnCount({}) - 1));
      if (current >= 0) emit dataChanged(index(current, 0), index(current, columnCount({}) - 1));
    }
  }

  bool GoToRow(int row) {
    if (!dataset || row < 0 || row >= static_cast<int>(rows.size())) return false;
    if (row == current) return true;
    if (rows[row].bookmark.empty()) return false;
    db::TBookmark target = rows[row].bookmark;
    return RunDataAction([&] { dataset->GotoBookmark(target); });
  }
};

class TDBGrid::Link : public db::TDataLink {
 public:
  explicit Link(TDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { Changed(); }
  void DataSetChanged() override { Changed(); }
  void LayoutChanged() override { Changed(); }
  void EditingChanged() override {
    // Leaving insert or edit: the record has its final place (or is gone).
    db::TDataSet* ds = DataSet();
    if (ds && ds->State() == db::dsBrowse) Changed();
  }
  void DataSetScrolled(int) override { Follow(); }
  void RecordChanged(db::TField*) override { Follow(); }

 private:
  void Changed() {
    auto& m = *grid_->model_;
    m.dataset = DataSet();
    if (m.rebuilding) return;
    if (m.dataset && m.dataset->Active() && m.dataset->State() != db::dsBrowse) {
      Follow();
      return;
    }
    m.Rebuild();
    grid_->ApplyWidths();
    grid_->SelectCurrent();
  }
  void Follow() {
    auto& m = *grid_->model_;
    m.dataset = DataSet();
    if (m.rebuilding) return;
    m.RecordChanged();
    grid_->SelectCurrent();
  }
  TDBGrid* grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent),
      model_(std::make_unique<TDBGridModel>()),
      link_(std::make_unique<Link>(this)) {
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
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            if (selecting_ || !now.isValid()) return;
            if (!model_->GoToRow(now.row())) SelectCurrent();
          });
}

TDBGrid::~TDBGrid() { link_->SetDataSource(nullptr); }

void TDBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  model_->dataset = link_->DataSet();
  model_->Rebuild();
  ApplyWidths();
  SelectCurrent();
}

db::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  model_->columns = std::move(columns);
  model_->Rebuild();
  ApplyWidths();
  SelectCurrent();
}

const std::vector<TGridColumn>& TDBGrid::Columns() const { return model_->shown; }

void TDBGrid::SetReadOnly(bool read_only) { model_->read_only = read_only; }

void TDBGrid::SetCurrentRowColor(const QColor& color) {
  model_->tint = color;
  viewport()->update();
}

int TDBGrid::RowCount() const { return static_cast<int>(model_->rows.size()); }

QString TDBGrid::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  return model_->rows[row].texts.value(column);
}

int TDBGrid::CurrentRow() const { return model_->current; }

void TDBGrid::ApplyWidths() {
  int ch = fontMetrics().averageCharWidth();
  for (size_t i = 0; i < model_->shown.size(); ++i)
    setColumnWidth(static_cast<int>(i), model_->shown[i].width_chars * ch + 8);
}

void TDBGrid::SelectCurrent() {
  selecting_ = true;
  int row = model_->current;
  if (row >= 0 && row < RowCount()) {
    QModelIndex at = model_->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
  } else {
    selectionModel()->clearSelection();
  }
  selecting_ = false;
  viewport()->update();
}

}  // namespace quarix
