// The filter dialog of a data source: the user picks one of the offered
// fields and types a value; the dataset is filtered through its filter
// text, "FIELD LIKE 'value%'" or, matching any part, "'%value%'". The typed
// value is taken literally: a "%" or "_" in it is that character, never a
// wildcard. "Quitar filtro" removes it, back to the base filter that always
// holds (a browser's kind of row) when there is one.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/db/data_source.h"
#include "platform/ui/form.h"

class QComboBox;
class QLineEdit;

namespace quarix {

class TFilterDialog : public TForm {
  Q_OBJECT

 public:
  explicit TFilterDialog(QWidget* parent = nullptr);

  void SetDataSource(db::TDataSource* source) { source_ = source; }
  void SetDefaultField(const QString& name) { default_field_ = name; }
  void SetMatchAnyPart(bool any) { match_any_part_ = any; }
  void SetWildcard(QChar wildcard) { wildcard_ = wildcard; }
  // Field names offered, in this order (empty: every visible field).
  void SetFields(const QStringList& names) { fields_ = names; }

  // Shows the dialog and applies the choice; answers true when the
  // dataset's filter changed.
  bool Execute();

  // The filter text for a field and a typed value, with the base filter.
  QString FilterText(const QString& field, const QString& value) const;

  // The filter that holds under the user's (empty: none), read each time.
  std::function<QString()> base_filter;
  // The typed value as the field would store it (the characters it cannot
  // hold dropped, as its editor drops them); none: as typed.
  std::function<QString(const QString& field, const QString& typed)> stored_form;

 private:
  void Fill();

  db::TDataSource* source_ = nullptr;
  QString default_field_;
  bool match_any_part_ = false;
  QChar wildcard_ = '%';
  QStringList fields_;
  QComboBox* combo_;
  QLineEdit* value_;
};

}  // namespace quarix
