// Data-aware check box, radio group and combo box.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>

#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"

namespace quarix {

// A Boolean field is ticked when true; any other field when its text is
// ValueChecked (case ignored).
class TDBCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  void SetValues(const QString& checked, const QString& unchecked);
  // Unticked while a new row is being inserted, as TDBText shows nothing.
  void SetSavedRowsOnly(bool saved_only);

 protected:
  void nextCheckState() override;

 private:
  void ShowField();
  TControlLink link_;
  bool saved_rows_only_ = false;
  QString value_checked_ = QStringLiteral("True");
  QString value_unchecked_ = QStringLiteral("False");
};

// Items mapped to stored values: Values[i] is stored for item i (the item's
// caption when no values are given).
class TDBRadioGroup : public TRadioGroup {
  Q_OBJECT

 public:
  explicit TDBRadioGroup(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  void SetValues(const QStringList& values) { values_ = values; }
  QString ValueOf(int index) const;

 private:
  void ShowField();
  void Choose(int index);
  TControlLink link_;
  QStringList values_;
};

// A combo whose text is the field's value; the list offers the items.
class TDBComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }

 private:
  void ShowField();
  void Choose(const QString& text);
  TControlLink link_;
};

}  // namespace quarix
