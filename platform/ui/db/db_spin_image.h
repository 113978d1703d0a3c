// Data-aware spin edit (bounds and step) and picture of a BLOB field.
#pragma once

#include <QLabel>
#include <QSpinBox>

#include "platform/ui/db/control_link.h"

namespace quarix {

class TDBSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  void SetBounds(int min, int max) { setRange(min, max); }
  void SetIncrement(int step) { setSingleStep(step); }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TControlLink link_;
};

// Shows the picture a BLOB field holds (any format Qt reads); Stretch fits
// it to the control, otherwise it is shown at its own size.
class TDBImage : public QLabel {
  Q_OBJECT

 public:
  explicit TDBImage(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  void SetStretch(bool stretch);
  bool Stretch() const { return stretch_; }
  const QPixmap& Picture() const { return picture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowField();
  void Paint();
  TControlLink link_;
  QPixmap picture_;
  bool stretch_ = false;
};

}  // namespace quarix
