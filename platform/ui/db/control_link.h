// What every data-aware control shares: the link to one field of a data
// source, the hooks that show the field and write the control back, and
// the Spanish message box when a value is refused.
#pragma once

#include <QString>
#include <functional>

#include "platform/db/data_source.h"
#include "platform/db/field.h"

class QWidget;

namespace quarix {

class TControlLink {
 public:
  explicit TControlLink(QWidget* control);
  ~TControlLink();
  TControlLink(const TControlLink&) = delete;
  TControlLink& operator=(const TControlLink&) = delete;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataField(const QString& name);
  QString DataField() const { return QString::fromStdString(link_.FieldName()); }
  db::TField* Field() const { return link_.Field(); }
  db::TDataSet* DataSet() const { return link_.DataSet(); }

  bool Active() const { return link_.Active(); }
  bool Editing() const { return link_.Editing(); }
  bool CanModify() const { return link_.Field() && link_.CanModify(); }
  // Puts the dataset into editing when the source allows it.
  bool Edit() { return link_.Edit(); }
  // The control holds input that is not yet in the field.
  void Modified() { link_.Modified(); }
  bool IsModified() const { return link_.IsModified(); }
  // Shows the field again, dropping pending input.
  void Reset() { link_.Reset(); }
  // Writes pending input into the field; a refused value is shown in a
  // message box and the answer is false.
  bool UpdateRecord();

  // True while the control is being filled from the field, so that its own
  // change signals are not taken for the user's input.
  bool Showing() const { return showing_; }

  std::function<void()> on_data_change;  // show the field
  std::function<void()> on_update_data;  // write the control into the field
  std::function<void()> on_editing_change;
  std::function<void()> on_active_change;

 private:
  QWidget* control_;
  db::TFieldDataLink link_;
  bool showing_ = false;
};

// The text of a field for a control: empty for NULL.
QString FieldText(const db::TField* field, bool display);

// Runs a change of the dataset, showing a refusal in a message box; false
// when it was refused.
bool RunDataAction(const std::function<void()>& action);

}  // namespace quarix
