// The filter dialog of a data source: the user picks one of the offered
// fields and types a value; the dataset is filtered through its filter
// text, "FIELD LIKE 'value%'" or, matching any part, "'%value%'" ("%" is
// the LIKE wildcard). "Quitar filtro" removes it.
#pragma once

#include <QString>
#include <QStringList>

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

  // The filter text for a field and a typed value.
  QString FilterText(const QString& field, const QString& value) const;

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
