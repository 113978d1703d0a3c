#include "platform/ui/db/db_edit.h"

#include <QKeyEvent>
#include <QScopedValueRollback>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/ui/db/amount_width.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix {

TDBEdit::TDBEdit(QWidget* parent) : TEdit(parent), link_(this) {
  link_.on_data_change = [this] { ShowField(); };
  link_.on_editing_change = [this] { UpdateReadOnly(); };
  link_.on_active_change = [this] {
    ShowField();
    UpdateReadOnly();
  };
  link_.on_update_data = [this] {
    db::TField* f = link_.Field();
    if (!f) return;
    // The field reads the typed text itself: an amount by the amount rule,
    // refused as a whole when it cannot be taken as it stands.
    f->SetText(Value().toStdString());
  };
  connect(this, &QLineEdit::textEdited, this, [this] {
    refusal_shown_ = false;
    if (link_.Showing()) return;
    // Pasted text or text typed before editing started: start it now, or
    // give the field's text back when the dataset cannot change.
    if (!link_.Editing() && !link_.Edit()) {
      link_.Reset();
      return;
    }
    link_.Modified();
  });
  UpdateReadOnly();
}

QString TDBEdit::TypedRefusal() const {
  const db::TField* f = link_.Field();
  if (!f || !link_.IsModified()) return {};
  return QString::fromStdString(f->AmountTextRefusal(Value().toStdString()));
}

void TDBEdit::SetReadOnlyControl(bool read_only) {
  read_only_ = read_only;
  UpdateReadOnly();
}

void TDBEdit::UpdateReadOnly() { setReadOnly(read_only_ || !link_.CanModify()); }

void TDBEdit::ShowField() {
  db::TField* f = link_.Field();
  if (!f) {
    setText(QString());
    return;
  }
  if (f->DataType() == db::ftString || f->DataType() == db::ftFixedChar ||
      f->DataType() == db::ftWideString)
    SetMaxLength(f->Size());
  if (f->DataType() == db::ftCurrency)
    FitLargestAmount(this, QString::fromStdString(f->DisplayFormat()));
  setAlignment((f->Alignment() == db::taRightJustify ? Qt::AlignRight
                : f->Alignment() == db::taCenter     ? Qt::AlignHCenter
                                                     : Qt::AlignLeft) |
               Qt::AlignVCenter);
  if (!f->EditMask().empty() && EditMask().empty())
    TEdit::SetEditMask(QString::fromStdString(f->EditMask()));
  // While editing, the text the user types; while browsing, the formatted one.
  bool editing = link_.Editing() && hasFocus();
  QString value = FieldText(f, !editing);
  SetValue(value);
  // An empty masked edit is typed into from its first place.
  if (value.isEmpty()) setCursorPosition(0);
  UpdateReadOnly();
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  bool changes = (!event->text().isEmpty() && event->text()[0].isPrint()) ||
                 event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                 event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut);
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    // Esc first drops what was typed into the field.
    link_.Reset();
    selectAll();
    event->accept();
    return;
  }
  // A character the field cannot hold (a letter in a number) is refused
  // with a beep, as the user expects of a typed field.
  if (db::TField* f = link_.Field(); f && !event->text().isEmpty() && event->text()[0].isPrint()) {
    for (QChar c : event->text())
      if (!f->IsValidChar(c.unicode())) {
        Beep();
        event->accept();
        return;
      }
  }
  if (changes && !isReadOnly() && !link_.Editing()) {
    // Editing starts before the key lands, so the record's fresh values
    // shown by the start do not overwrite it.
    // Starting the edit shows the record again; the caret and selection
    // stay where the user left them.
    int cursor = cursorPosition();
    int start = selectionStart();
    int length = static_cast<int>(selectedText().size());
    if (!link_.Edit()) {
      event->accept();
      return;
    }
    if (start >= 0)
      setSelection(start, length);
    else
      setCursorPosition(cursor);
  }
  TEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  TEdit::focusOutEvent(event);
  // The refusal's box takes the focus from the window while it is up: that
  // must not refuse the same text again behind it. Any other window or a
  // popup leaves a refused text as typed, to be told when the focus moves
  // on inside the window or the row is saved.
  const bool other_window =
      event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
  if (refusing_ || (other_window && !TypedRefusal().isEmpty())) return;
  QScopedValueRollback<bool> refusing(refusing_, true);
  if (link_.IsModified() && !link_.UpdateRecord()) {
    refusal_shown_ = true;
    setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!link_.IsModified()) ShowField();
}

TDBText::TDBText(QWidget* parent) : QLabel(parent), link_(this) {
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
}

void TDBText::SetSavedRowsOnly(bool saved_only) {
  saved_rows_only_ = saved_only;
  ShowField();
}

void TDBText::ShowField() {
  const db::TDataSet* ds = link_.DataSet();
  const bool unsaved = saved_rows_only_ && ds && ds->State() == db::dsInsert;
  setText(unsaved ? QString() : FieldText(link_.Field(), true));
}

}  // namespace quarix
