// Data-aware edit and text label. The edit shows the field's display text
// while browsing and its edit text while editing, takes the field's size as
// its maximum length and the field's edit mask when it has none of its own.
#pragma once

#include <QLabel>

#include "platform/ui/controls/edit.h"
#include "platform/ui/db/control_link.h"

namespace quarix {

class TDBEdit : public TEdit {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);

  TControlLink& Link() { return link_; }
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  db::TField* Field() const { return link_.Field(); }
  // Read-only by choice; a field or dataset that cannot change makes the
  // edit read-only too.
  void SetReadOnlyControl(bool read_only);
  // Why the field refuses the amount typed and not yet taken; empty when
  // there is none or it reads well.
  QString TypedRefusal() const;
  // That refusal was shown when the edit was left, and the text not changed
  // since: a button clicked out of it says nothing more.
  bool RefusalShown() const { return refusal_shown_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UpdateReadOnly();

  TControlLink link_;
  bool read_only_ = false;
  bool refusal_shown_ = false;
  bool refusing_ = false;
};

class TDBText : public QLabel {
  Q_OBJECT

 public:
  explicit TDBText(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  // Shows nothing while a new row is being inserted: a window that browses
  // the table behind the form that types the row shows it once saved.
  void SetSavedRowsOnly(bool saved_only);

 private:
  void ShowField();
  TControlLink link_;
  bool saved_rows_only_ = false;
};

}  // namespace quarix
