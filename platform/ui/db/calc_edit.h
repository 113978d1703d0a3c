// Calculator edit: the program's amount editor. It shows its value through a
// display format (",0.00;-,0.00") while it does not have the focus and the
// plain number while it is typed into. Typed text is read as an amount: the
// keypad's "." is a decimal separator as "," is, and a text that could mean
// two numbers is refused with a message when the edit is left.
#pragma once

#include <QLineEdit>
#include <optional>

#include "platform/ui/db/control_link.h"

namespace quarix {

class TCalculatorPanel;

class TCalcEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TCalcEdit(QWidget* parent = nullptr);

  void SetDisplayFormat(const QString& format);
  QString DisplayFormat() const { return display_format_; }
  void SetDecimalPlaces(int places) { decimal_places_ = places; }

  // The value, or nothing for an empty edit. Text that is not an amount
  // reads as nothing too; TryValue tells the two apart.
  std::optional<double> Value() const;
  bool TryValue(std::optional<double>& value) const;
  // Why the text is not an amount; empty when it is one.
  QString TextError() const;
  // The text was refused with its message when the edit was left, and not
  // changed since: a button clicked out of it says nothing more.
  bool RefusalShown() const { return refusal_shown_; }
  void SetValue(std::optional<double> value);

  // Drops the calculator down under the edit, started on its value; its
  // result becomes the value as if typed. Alt+Down opens it too.
  TCalculatorPanel* ShowCalculator();

 signals:
  void ValueEdited();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Whether the value may be changed now; the data-aware edit starts
  // editing its dataset here.
  virtual bool BeginChange() { return !isReadOnly(); }
  // Takes the typed text as the value on leaving; a text that is not an
  // amount is refused (when `refuse`) with its message and the focus comes
  // back. False when the text was not taken.
  bool TakeTypedText(bool refuse);
  // Whether the focus left for another control of the same window.
  static bool MovesWithinWindow(const QFocusEvent* event);
  // The text is still the one the edit showed for its value.
  bool ShowsValue() const { return !edited_ && text() == shown_text_; }

 private:
  void ShowValue(bool editing);

  QString display_format_;
  // The text the edit last showed for its value: read back as that value,
  // never parsed again (a display picture may round or group it).
  QString shown_text_;
  int decimal_places_ = 2;
  std::optional<double> value_;
  // The user typed since the value was last shown.
  bool edited_ = false;
  bool refusal_shown_ = false;
};

class TDBCalcEdit : public TCalcEdit {
  Q_OBJECT

 public:
  explicit TDBCalcEdit(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool BeginChange() override;

 private:
  void ShowField();
  TControlLink link_;
};

}  // namespace quarix
