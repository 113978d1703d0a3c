/*
 * Keeps an optional number behind a line edit and decides at each read whether the text still
 * stands for that number or must be parsed. ShowValue writes the text and remembers it; typing
 * sets edited_, which makes TryValue parse until the text is taken and shown again. The data-aware
 * edit feeds this state from a field, marks its link modified on ValueEdited, and on leaving takes
 * the text before it writes the field. The dataset must be in editing before the text changes,
 * because starting it shows the field again.
 */
#include "platform/ui/db/calc_edit.h"

#include <QKeyEvent>
#include <cmath>

#include "platform/db/amount_text.h"
#include "platform/db/db_errors.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/calculator_panel.h"
#include "platform/ui/db/amount_width.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/message_box.h"

namespace quarix {

TCalcEdit::TCalcEdit(QWidget* parent) : QLineEdit(parent) {
  SetKeyRole(this, TKeyRole::krEdit);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(this, &QLineEdit::textEdited, this, [this] {
    // Typed text is the user's from now on, even when it comes back to what
    // the edit showed: "20" retyped after a refusal is read as typed, not
    // taken for a value the keys before it changed.
    edited_ = true;
    refusal_shown_ = false;
    std::optional<double> v;
    // With edited_ set, TryValue parses the new text instead of answering the old value_. A text
    // that is not an amount leaves no value behind.
    value_ = TryValue(v) ? v : std::nullopt;
    emit ValueEdited();
  });
}

void TCalcEdit::SetDisplayFormat(const QString& format) {
  display_format_ = format;
  if (!hasFocus()) ShowValue(false);
}

bool TCalcEdit::TryValue(std::optional<double>& value) const {
  // Reading the shown text back would lose digits: 2.345 shown with two decimals must still answer
  // 2.345.
  if (ShowsValue()) {
    value = value_;
    return true;
  }
  double v = 0;
  switch (db::ReadAmountText(text().toStdString(), v, GetFormatSettings(), decimal_places_)) {
    case db::TAmountRead::arEmpty:
      value.reset();
      return true;
    case db::TAmountRead::arNumber:
      value = v;
      return true;
    default:
      return false;
  }
}

QString TCalcEdit::TextError() const {
  std::optional<double> v;
  if (TryValue(v)) return QString();
  // Reached only when the text failed to read, so this second reading serves just to get the
  // message.
  return QString::fromStdString(db::ReadAmount(text().toStdString(), decimal_places_).error);
}

bool TCalcEdit::TakeTypedText(bool refuse) {
  // On success the number is stored before ShowValue replaces the text with its formatted form and
  // clears edited_, so later reads use the number. On failure the text stays as typed, whether or
  // not a message is shown.
  std::optional<double> v;
  if (!TryValue(v)) {
    if (!refuse) return false;
    MessageDlg(QStringLiteral("Atención"), TextError(), TMsgDlgType::mtWarning, mbOK, this);
    refusal_shown_ = true;
    setFocus(Qt::OtherFocusReason);
    return false;
  }
  value_ = v;
  ShowValue(false);
  return true;
}

std::optional<double> TCalcEdit::Value() const {
  std::optional<double> v;
  return TryValue(v) ? v : std::nullopt;
}

void TCalcEdit::SetValue(std::optional<double> value) {
  value_ = value;
  ShowValue(hasFocus());
}

void TCalcEdit::ShowValue(bool editing) {
  std::string text;
  if (!value_)
    text.clear();
  else if (editing || display_format_.isEmpty())
    text = db::FloatToStr(*value_);
  else
    text = db::FormatFloat(display_format_.toStdString(), *value_);
  // The remembered text and the flag are set before setText, since a listener of textChanged may
  // ask for the value at once. setText does not emit textEdited, so showing a value is not taken
  // for typing.
  shown_text_ = QString::fromStdString(text);
  edited_ = false;
  setText(shown_text_);
}

TCalculatorPanel* TCalcEdit::ShowCalculator() {
  // Comes before the value is read, because starting the edit in the data-aware class may show the
  // field again.
  if (!BeginChange()) return nullptr;
  auto* panel = new TCalculatorPanel(this);
  // The panel deletes itself when closed, so the returned pointer must not be kept beyond that.
  panel->setAttribute(Qt::WA_DeleteOnClose);
  std::optional<double> v;
  TryValue(v);
  // An empty edit and a text that is not an amount both start the calculator at 0.
  panel->SetValue(v.value_or(0));
  panel->on_result = [this](double result) {
    value_ = result;
    ShowValue(hasFocus());
    // Emitted by hand, as ShowValue changes the text without textEdited; the data-aware edit needs
    // it to mark the input as pending.
    emit ValueEdited();
  };
  panel->move(mapToGlobal(QPoint(0, height())));
  panel->show();
  return panel;
}

void TCalcEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
    ShowCalculator();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TCalcEdit::focusInEvent(QFocusEvent* event) {
  // A refused or still pending text stays for the user to mend.
  if (ShowsValue()) ShowValue(true);
  QLineEdit::focusInEvent(event);
}

// Only a focus moved to another control of the window refuses a bad text:
// another window or a popup taking the focus leaves it as typed.
bool TCalcEdit::MovesWithinWindow(const QFocusEvent* event) {
  return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

void TCalcEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  TakeTypedText(MovesWithinWindow(event));
}

TDBCalcEdit::TDBCalcEdit(QWidget* parent) : TCalcEdit(parent), link_(this) {
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
  link_.on_update_data = [this] {
    db::TField* f = link_.Field();
    if (!f) return;
    // What the edit showed (the field's value or the calculator's result)
    // goes back as that value; typed text is read by the field itself.
    if (!ShowsValue()) {
      f->SetText(text().toStdString());
    } else if (std::optional<double> v = Value()) {
      // An edit without a value stores NULL through the last branch, not 0.
      f->SetAsFloat(*v);
    } else {
      f->Clear();
    }
  };
  connect(this, &TCalcEdit::ValueEdited, this, [this] {
    if (!link_.Showing()) link_.Modified();
  });
}

void TDBCalcEdit::ShowField() {
  db::TField* f = link_.Field();
  // A format already on the edit wins. Once taken from a field it stays, even if the link later
  // moves to a field with another format.
  if (f && DisplayFormat().isEmpty() && !f->DisplayFormat().empty())
    SetDisplayFormat(QString::fromStdString(f->DisplayFormat()));
  // Follows the format's adoption so that the width is measured with the picture really shown.
  if (f && f->DataType() == db::ftCurrency) FitLargestAmount(this, DisplayFormat());
  SetValue(f && !f->IsNull() ? std::optional<double>(f->AsFloat()) : std::nullopt);
  setReadOnly(!link_.CanModify());
}

void TDBCalcEdit::keyPressEvent(QKeyEvent* event) {
  bool changes = (!event->text().isEmpty() && event->text()[0].isPrint()) ||
                 event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
  if (changes && !isReadOnly() && !link_.Editing()) {
    // The selection is saved along with the text because the key must still replace it: with "150"
    // all selected, typing 2 has to give "2", not "1502".
    QString before = text();
    int cursor = cursorPosition();
    int start = selectionStart();
    int length = static_cast<int>(selectedText().size());
    if (!link_.Edit()) {
      // The key is swallowed when the dataset refuses to edit, so the text keeps matching the
      // field.
      event->accept();
      return;
    }
    setText(before);  // starting the edit showed the field again
    if (start >= 0)
      setSelection(start, length);
    else
      setCursorPosition(cursor);
  }
  TCalcEdit::keyPressEvent(event);
}

bool TDBCalcEdit::BeginChange() {
  if (isReadOnly()) return false;
  if (link_.Editing()) return true;
  return link_.Edit();
}

void TDBCalcEdit::focusOutEvent(QFocusEvent* event) {
  // Calls QLineEdit directly, skipping TCalcEdit's handler, which would take the text itself and
  // could show the same refusal twice.
  QLineEdit::focusOutEvent(event);
  if (!TakeTypedText(MovesWithinWindow(event))) return;
  // Runs after the text was taken, so the update handler finds a shown value and writes the
  // number. A value the field refuses brings the focus back.
  if (link_.IsModified() && !link_.UpdateRecord()) setFocus(Qt::OtherFocusReason);
}

}  // namespace quarix
