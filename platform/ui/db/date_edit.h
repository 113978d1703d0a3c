// Date picker: a line edit for "dd/mm/yy" with a calendar drop-down. An
// empty picker holds the empty date, a negative value; bound to a field it
// stores NULL.
#pragma once

#include <QWidget>

#include "platform/db/date_time.h"
#include "platform/ui/db/control_link.h"

class QLineEdit;
class QToolButton;

namespace quarix {

class TDatePicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr TDateTime kEmptyDate = -1;

  explicit TDatePicker(QWidget* parent = nullptr);

  // The date shown (without time), or kEmptyDate. Text that is not a date
  // reads as empty; TryDate tells the two apart.
  TDateTime Date() const;
  bool TryDate(TDateTime& date) const;
  void SetDate(TDateTime date);  // a negative value empties the picker
  bool IsEmpty() const;
  QString Text() const;
  void SetText(const QString& text);

  QLineEdit* Edit() const { return edit_; }
  QToolButton* DropButton() const { return button_; }
  // Shows the calendar; a day picked in it becomes the date.
  void DropDown();

 signals:
  void DateEdited();  // typed or picked by the user

 private:
  QLineEdit* edit_;
  QToolButton* button_;
};

class TDBDateEdit : public TDatePicker {
  Q_OBJECT

 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowField();
  TControlLink link_;
};

}  // namespace quarix
