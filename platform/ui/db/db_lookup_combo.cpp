/*
 * Shows the rows of a list dataset and stores the key of the picked row in a field. RefreshList
 * copies the list dataset into model_ and, in step with it, into keys_, so one row number serves
 * both. ShowField goes from the field's key to a row; Choose goes back from a row to the field
 * that KeyTarget gives. Without a data field, unbound_key_ takes the place of the field's value.
 */
#include "platform/ui/db/db_lookup_combo.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/ui/db/lookup_search_dialog.h"
#include "platform/ui/keyboard.h"

namespace quarix {

class TDBLookupCombo::ListLink : public db::TDataLink {
 public:
  explicit ListLink(TDBLookupCombo* combo) : combo_(combo) {}
  // True while RefreshList walks the list dataset, so that notices raised by the walk itself do
  // not start another one.
  bool reading = false;

 protected:
  void ActiveChanged() override { Changed(); }
  void DataSetChanged() override { Changed(); }
  void LayoutChanged() override { Changed(); }

 private:
  void Changed() {
    if (!reading) combo_->RefreshList();
  }
  TDBLookupCombo* combo_;
};

TDBLookupCombo::TDBLookupCombo(QWidget* parent)
    : QComboBox(parent), link_(this), list_link_(std::make_unique<ListLink>(this)) {
  SetKeyRole(this, TKeyRole::krCombo);
  model_ = new QStandardItemModel(this);
  view_ = new QTreeView(this);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setAllColumnsShowFocus(true);
  view_->header()->setStretchLastSection(true);
  setModel(model_);
  setView(view_);
  // The definition is taken before the field is shown, because ShowField can find a key only among
  // rows already read.
  link_.on_data_change = [this] {
    TakeLookupDefinition();
    ShowField();
  };
  link_.on_active_change = [this] {
    TakeLookupDefinition();
    ShowField();
  };
  // QComboBox emits activated for a choice of the user and not for setCurrentIndex, so moving to
  // another record stores nothing.
  connect(this, &QComboBox::activated, this, [this](int row) {
    if (!link_.Showing()) Choose(row);
  });
}

// own_list_source_ is declared after list_link_ and so is destroyed before it; detaching here
// keeps the link from holding a source that is gone.
TDBLookupCombo::~TDBLookupCombo() { list_link_->SetDataSource(nullptr); }

// Fills just the parts still unset, so a list source, key field or list fields given earlier win
// over the field's definition. It is called on each data change, and lookup_taken_ stops it from
// reading the list again for the same field.
void TDBLookupCombo::TakeLookupDefinition() {
  db::TField* f = link_.Field();
  if (!f || f->FieldKind() != db::fkLookup || !f->LookupDataSet() || lookup_taken_ == f) return;
  lookup_taken_ = f;
  if (!list_link_->DataSource()) {
    own_list_source_.SetDataSet(f->LookupDataSet());
    list_link_->SetDataSource(&own_list_source_);
  }
  if (key_field_.isEmpty()) key_field_ = QString::fromStdString(f->LookupKeyFields());
  if (list_fields_.isEmpty())
    list_fields_ = QStringList{QString::fromStdString(f->LookupResultField())};
  RefreshList();
}

// The field the chosen key goes into: the key field of a lookup field.
db::TField* TDBLookupCombo::KeyTarget() const {
  db::TField* f = link_.Field();
  if (f && f->FieldKind() == db::fkLookup && f->DataSet())
    return f->DataSet()->FindField(f->KeyFields());
  return f;
}

void TDBLookupCombo::SetListSource(db::TDataSource* source) {
  list_link_->SetDataSource(source);
  RefreshList();
}

void TDBLookupCombo::SetKeyField(const QString& name) {
  key_field_ = name;
  RefreshList();
}

void TDBLookupCombo::SetListFields(const QString& names, const std::vector<int>& widths) {
  // Empty parts are dropped before widths are matched by position: "NOMBRE;;NIF" gives two fields,
  // and the second width belongs to NIF.
  list_fields_ = names.split(';', Qt::SkipEmptyParts);
  for (QString& n : list_fields_) n = n.trimmed();
  widths_ = widths;
  RefreshList();
}

int TDBLookupCombo::ListRowCount() const { return model_->rowCount(); }

// Rebuilds the rows from the first record to the last, then sizes the columns and shows the
// field's row again, as the old row numbers no longer hold.
void TDBLookupCombo::RefreshList() {
  if (list_link_->reading) return;
  model_->clear();
  keys_.clear();
  db::TDataSet* ds = list_link_->DataSet();
  QStringList fields =
      list_fields_.isEmpty() && !key_field_.isEmpty() ? QStringList{key_field_} : list_fields_;
  // The walk moves the list dataset's cursor, so it is not done while a record there is being
  // edited or inserted.
  if (ds && ds->Active() && !key_field_.isEmpty() && ds->State() == db::dsBrowse) {
    db::TField* key = ds->FindField(key_field_.toStdString());
    std::vector<db::TField*> shown;
    for (const QString& n : fields) shown.push_back(ds->FindField(n.toStdString()));
    if (key) {
      list_link_->reading = true;
      // The walk ends past the last record; the bookmark takes the list dataset back to the record
      // it was on, if there was one and it is still valid.
      db::TBookmark here = ds->GetBookmark();
      ds->DisableControls();
      try {
        ds->First();
        while (!ds->Eof()) {
          QList<QStandardItem*> row;
          for (db::TField* f : shown) row << new QStandardItem(FieldText(f, true));
          model_->appendRow(row);
          // Read with the same flag ShowField uses for the target field, since the two texts must
          // be equal for indexOf to find the row.
          keys_ << FieldText(key, false);
          ds->Next();
        }
        if (!here.empty() && ds->BookmarkValid(here)) ds->GotoBookmark(here);
      } catch (...) {
        // Without this a failed read would leave the controls disabled and reading set, and each
        // later RefreshList would return at once.
        ds->EnableControls();
        list_link_->reading = false;
        throw;
      }
      // Enabled while reading is still set, so a notice sent at this point does not rebuild the
      // list again.
      ds->EnableControls();
      list_link_->reading = false;
    }
  }
  int ch = fontMetrics().averageCharWidth();
  int total = 0;
  for (int i = 0; i < fields.size(); ++i) {
    // A width of 20 characters at 7 pixels each makes a column of 20 * 7 + 8 = 148 pixels. A
    // missing or zero width falls back to the field's display width, or to 10 for an unknown
    // field.
    int chars = i < static_cast<int>(widths_.size()) ? widths_[i] : 0;
    if (chars <= 0 && ds) {
      db::TField* f = ds->FindField(fields[i].toStdString());
      chars = f ? f->DisplayWidth() : 10;
    }
    view_->setColumnWidth(i, chars * ch + 8);
    total += chars * ch + 8;
  }
  view_->header()->setVisible(false);
  view_->setMinimumWidth(std::max(total, width()));
  ShowField();
}

QString TDBLookupCombo::KeyValue() const {
  int row = currentIndex();
  return row >= 0 && row < keys_.size() ? keys_[row] : QString();
}

void TDBLookupCombo::ShowField() {
  const bool bound = !link_.DataField().isEmpty();
  QString key = bound ? FieldText(KeyTarget(), false) : unbound_key_;
  // indexOf gives -1 for a key that is not in the list, which shows no row, just as an empty key
  // does.
  setCurrentIndex(key.isEmpty() ? -1 : static_cast<int>(keys_.indexOf(key)));
  setEnabled(!bound || link_.Active());
}

void TDBLookupCombo::SetKeyValue(const QString& key) {
  unbound_key_ = key;
  ShowField();
}

void TDBLookupCombo::showPopup() {
  if (search_caption_.isEmpty()) {
    QComboBox::showPopup();
    return;
  }
  ShowSearchDialog();
}

bool TDBLookupCombo::ShowSearchDialog() {
  TLookupSearchDialog dialog(window());
  dialog.SetCaption(search_caption_);
  // Copies the texts from model_ in its row order, so the row the dialog returns can be used as an
  // index into keys_.
  auto fill = [&] {
    QList<QStringList> rows;
    for (int r = 0; r < model_->rowCount(); ++r) {
      QStringList texts;
      for (int c = 0; c < model_->columnCount(); ++c) texts << model_->item(r, c)->text();
      rows << texts;
    }
    dialog.SetRows(rows, widths_);
  };
  fill();
  dialog.SetSelectedRow(currentIndex());
  if (on_add) {
    dialog.SetOnAdd([&] {
      on_add();
      // The handler may have added records, so the list is read again before the dialog gets its
      // new copy.
      RefreshList();
      fill();
      dialog.SetSelectedRow(currentIndex());
    });
  }
  if (dialog.ShowModal() != mrOk) return false;
  const int row = dialog.SelectedRow();
  if (row < 0 || row >= keys_.size()) return false;
  Choose(row);
  return true;
}

void TDBLookupCombo::Choose(int row) {
  if (row < 0 || row >= keys_.size()) return;
  QString key = keys_[row];
  if (link_.DataField().isEmpty()) {
    SetKeyValue(key);
    emit KeyChosen(key);
    return;
  }
  db::TField* target = KeyTarget();
  bool done = target && !target->ReadOnly() && link_.DataSet() && link_.DataSet()->CanModify() &&
              RunDataAction([&] {
                // Thrown because a plain return would count as success and KeyChosen would be
                // emitted with nothing stored.
                if (!link_.Edit()) throw db::EAbort();
                target->SetText(key.toStdString());
              });
  // The combo already shows the picked row here, so a refused store has to bring the field's own
  // value back.
  if (!done)
    link_.Reset();
  else
    emit KeyChosen(key);
}

}  // namespace quarix
