// The locate dialog of a browser: the user picks one of the offered fields
// and types a value; "&Buscar" moves the dataset to the first row whose
// field starts with the value, letter case ignored, and "&Siguiente" to the
// next such row after the current one. The dialog stays open between
// searches; a search that finds nothing leaves the row where it was.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/db/data_source.h"
#include "platform/ui/form.h"

class QComboBox;
class QLineEdit;

namespace quarix {

// True when the text begins with the prefix under the fixed case fold of the
// stored text (ñ and Ñ alike), whatever the machine's language.
bool StartsWithFold(const QString& text, const QString& prefix);

class TLocateDialog : public TForm {
  Q_OBJECT

 public:
  explicit TLocateDialog(QWidget* parent = nullptr);

  void SetDataSource(db::TDataSource* source) { source_ = source; }
  // Field names offered, in this order (empty: every visible field); the
  // list shows their display labels.
  void SetFields(const QStringList& names);
  void SetDefaultField(const QString& name);

  QComboBox* Campo() const { return campo_; }
  QLineEdit* Valor() const { return valor_; }

  // Searches from the first row, or from the row after the current one.
  // False, with the notice, when no row matches.
  bool BuscaPrimero();
  bool BuscaSiguiente();

  // Shows the dialog modally with the fields offered.
  void Execute();

 private:
  bool Busca(bool desdeElPrincipio);

  db::TDataSource* source_ = nullptr;
  QStringList fields_;
  QString default_field_;
  QComboBox* campo_;
  QLineEdit* valor_;
};

}  // namespace quarix
