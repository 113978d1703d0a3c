// The search dialog of a lookup combo: the rows of the combo's list in
// columns, an edit whose text moves the selection, as it is typed, to the
// first row whose first column starts with it (letter case ignored), and,
// when the window gives a handler, an "&Añadir" button that calls it (to add
// a client on the spot, for instance). The caption is the window's.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ui/form.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quarix {

class TLookupSearchDialog : public TForm {
  Q_OBJECT

 public:
  explicit TLookupSearchDialog(QWidget* parent = nullptr);

  // Rows of column texts; the first column is the one searched. The widths
  // are in characters (missing: fitted to the texts).
  void SetRows(const QList<QStringList>& rows, const std::vector<int>& widths = {});
  // Selects a row (-1 none) and shows it.
  void SetSelectedRow(int row);
  int SelectedRow() const;

  // Moves to the first row that starts with the text; false when none does
  // (the selection then stays).
  bool Busca(const QString& text);

  // Called by "&Añadir"; the button is shown only while a handler is set.
  void SetOnAdd(std::function<void()> handler);

  QLineEdit* EditBusqueda() const { return edit_; }
  QTreeWidget* Lista() const { return list_; }
  QPushButton* BotonAnadir() const { return add_; }

 private:
  QLineEdit* edit_;
  QTreeWidget* list_;
  QPushButton* add_;
  std::function<void()> on_add_;
};

}  // namespace quarix
