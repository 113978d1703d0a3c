// Calculator edit: a numeric edit that shows its value through a display
// format (",0.00;-,0.00") while it does not have the focus and the plain
// number while it is typed into; "." typed is the decimal comma.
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

  // The value, or nothing for an empty edit. Text that is not a number
  // reads as nothing too; TryValue tells the two apart.
  std::optional<double> Value() const;
  bool TryValue(std::optional<double>& value) const;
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

 private:
  void ShowValue(bool editing);

  QString display_format_;
  int decimal_places_ = 2;
  std::optional<double> value_;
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
