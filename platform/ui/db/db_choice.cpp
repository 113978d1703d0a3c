/*
 * Binds a check box, a radio group and a combo box to one field each. A tick or a chosen item is a
 * complete change, so it starts editing and goes into the field at once inside RunDataAction; text
 * typed into an editable combo is only marked as pending and is written when the link calls the
 * update hook. In the other direction ShowField sets the control from the field. When a change is
 * refused the control is filled from the field again, so it does not keep a choice the field never
 * took.
 */
#include "platform/ui/db/db_choice.h"

#include <QLineEdit>
#include <QRadioButton>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/ui/keyboard.h"

namespace quarix {

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent), link_(this) {
  SetKeyRole(this, TKeyRole::krEdit);
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
  link_.on_update_data = [this] {
    db::TField* f = link_.Field();
    if (!f) return;
    if (f->DataType() == db::ftBoolean)
      f->SetAsBoolean(isChecked());
    else
      f->SetText((isChecked() ? value_checked_ : value_unchecked_).toStdString());
  };
}

void TDBCheckBox::SetValues(const QString& checked, const QString& unchecked) {
  value_checked_ = checked;
  value_unchecked_ = unchecked;
  ShowField();
}

void TDBCheckBox::SetSavedRowsOnly(bool saved_only) {
  saved_rows_only_ = saved_only;
  ShowField();
}

void TDBCheckBox::ShowField() {
  db::TField* f = link_.Field();
  const db::TDataSet* ds = link_.DataSet();
  // With the switch on, a row still being inserted shows no tick whatever its field holds.
  const bool unsaved = saved_rows_only_ && ds && ds->State() == db::dsInsert;
  bool checked = false;
  if (f && !f->IsNull() && !unsaved) {
    // Text fields compare without regard to case, so "s" ticks a box whose checked value is "S";
    // any other text shows unticked.
    checked = f->DataType() == db::ftBoolean ? f->AsBoolean()
                                             : QString::fromStdString(f->Text()).compare(
                                                   value_checked_, Qt::CaseInsensitive) == 0;
  }
  setChecked(checked);
  setEnabled(link_.Active());
}

void TDBCheckBox::nextCheckState() {
  // CanModify also demands a field, which is why the action below uses Field() without a null
  // test.
  if (!link_.CanModify()) return;
  bool checked = !isChecked();
  // A tick is a whole change: it goes into the field at once (starting the
  // edit shows the record again, so the new state is taken first).
  RunDataAction([&] {
    // EAbort ends the action without a message, as RunDataAction answers it with a silent false.
    if (!link_.Edit()) throw db::EAbort();
    db::TField* f = link_.Field();
    if (f->DataType() == db::ftBoolean)
      f->SetAsBoolean(checked);
    else
      f->SetText((checked ? value_checked_ : value_unchecked_).toStdString());
  });
  // Qt's own toggle is replaced by this override, so the box changes only here, from what the
  // field now holds; a refused tick leaves it as it was.
  ShowField();
}

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : TRadioGroup(parent), link_(this) {
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
  link_.on_update_data = [this] {
    db::TField* f = link_.Field();
    if (!f) return;
    int index = ItemIndex();
    if (index < 0)
      f->Clear();
    else
      f->SetText(ValueOf(index).toStdString());
  };
  connect(this, &TRadioGroup::ItemIndexChanged, this, [this](int index) {
    // Filling the group from the field can raise this signal too, and must not be written back as
    // a choice.
    if (!link_.Showing()) Choose(index);
  });
}

QString TDBRadioGroup::ValueOf(int index) const {
  if (index < 0) return QString();
  // Items beyond the end of values_ stand for themselves: with values {"S"} and items {"Sí",
  // "No"}, index 0 gives "S" and index 1 gives "No".
  if (index < values_.size()) return values_[index];
  return index < Items().size() ? Items()[index] : QString();
}

void TDBRadioGroup::ShowField() {
  db::TField* f = link_.Field();
  int index = -1;
  if (f && !f->IsNull()) {
    QString text = QString::fromStdString(f->Text());
    // The loop runs to the end, so of several equal values the last is selected; with no match the
    // index stays -1 and no item is selected.
    for (int i = 0; i < Items().size(); ++i)
      if (ValueOf(i).compare(text, Qt::CaseInsensitive) == 0) index = i;
  }
  SetItemIndex(index);
}

void TDBRadioGroup::Choose(int index) {
  QString value = ValueOf(index);
  bool done = link_.CanModify() && RunDataAction([&] {
                if (!link_.Edit()) throw db::EAbort();
                if (index < 0)
                  link_.Field()->Clear();
                else
                  link_.Field()->SetText(value.toStdString());
              });
  // The group already shows the new item at this point, so a refusal has to bring the field's item
  // back.
  if (!done) link_.Reset();
}

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), link_(this) {
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
  link_.on_update_data = [this] {
    if (db::TField* f = link_.Field()) f->SetText(currentText().toStdString());
  };
  // textActivated comes only from the user's choice, whereas editTextChanged also follows changes
  // made by code.
  connect(this, &QComboBox::textActivated, this, [this](const QString& text) {
    if (!link_.Showing()) Choose(text);
  });
  connect(this, &QComboBox::editTextChanged, this, [this](const QString&) {
    if (link_.Showing() || !isEditable()) return;
    if (!link_.Editing() && !link_.Edit()) {
      link_.Reset();
      return;
    }
    link_.Modified();
  });
}

void TDBComboBox::ShowField() {
  QString text = FieldText(link_.Field(), false);
  // MatchFixedString ignores case. A text outside the list gives -1, which leaves a plain combo
  // blank, while an editable one still shows the text itself.
  int index = findText(text, Qt::MatchFixedString);
  if (isEditable()) {
    setEditText(text);
  } else {
    setCurrentIndex(index);
  }
  // Depends on the link being active, not on the right to modify, so a read-only field leaves the
  // list usable and Choose has to test CanModify.
  setEnabled(link_.Active());
}

void TDBComboBox::Choose(const QString& text) {
  bool done = link_.CanModify() && RunDataAction([&] {
                if (!link_.Edit()) throw db::EAbort();
                link_.Field()->SetText(text.toStdString());
              });
  if (!done) link_.Reset();
}

}  // namespace quarix
