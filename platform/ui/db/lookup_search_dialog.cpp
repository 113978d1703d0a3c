/*
 * Shows rows of texts in a flat list and keeps the selection in step with what is typed. The
 * caller loads the list with SetRows(), may preselect with SetSelectedRow(), runs the form, and
 * reads SelectedRow() after mrOk. Row numbers are positions in the list given to SetRows(), so a
 * new call to it makes earlier numbers stale.
 */
#include "platform/ui/db/lookup_search_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/db/locate_dialog.h"

namespace quarix {

TLookupSearchDialog::TLookupSearchDialog(QWidget* parent)
    : TForm(QStringLiteral("TLookupSearchDialog"), QStringLiteral("LookupSearchDialog"), parent) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Buscar:"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("EditBusqueda"));
  label->setBuddy(edit_);
  top->addWidget(label);
  top->addWidget(edit_, 1);
  layout->addLayout(top);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ListaBusqueda"));
  list_->setRootIsDecorated(false);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setVisible(false);
  list_->setMinimumSize(420, 260);
  layout->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton(QStringLiteral("&Añadir"), this);
  add_->setObjectName(QStringLiteral("BtnAnadir"));
  add_->setVisible(false);
  buttons->addWidget(add_);
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("&Aceptar"), this);
  ok->setObjectName(QStringLiteral("BtnAceptar"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancel->setObjectName(QStringLiteral("BtnCancelar"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  SetButtonModalResult(ok, this, mrOk);
  SetButtonModalResult(cancel, this, mrCancel);
  // textEdited fires for the user's typing but not for setText(), so text set by code leaves the
  // selection alone.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { Busca(text); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { SetModalResult(mrOk); });
  connect(add_, &QPushButton::clicked, this, [this] {
    // The handler is looked up at each click, so one set later takes effect; the click itself does
    // not close the dialog.
    if (on_add_) on_add_();
  });
  // Focus given to the form lands in the edit, ready for typing.
  setFocusProxy(edit_);
}

void TLookupSearchDialog::SetRows(const QList<QStringList>& rows, const std::vector<int>& widths) {
  list_->clear();
  int columns = 1;
  // Rows may differ in length: the longest sets the column count, with at least one column even
  // for an empty list.
  for (const QStringList& r : rows) columns = std::max(columns, static_cast<int>(r.size()));
  list_->setColumnCount(columns);
  for (const QStringList& r : rows) list_->addTopLevelItem(new QTreeWidgetItem(r));
  const int ch = fontMetrics().averageCharWidth();
  for (int c = 0; c < columns; ++c) {
    // A width of 10 with an average character of 7 pixels gives 10 * 7 + 8 = 78 pixels. A zero,
    // negative or missing width fits the column to its contents, and widths beyond the last column
    // are ignored.
    if (c < static_cast<int>(widths.size()) && widths[c] > 0)
      list_->setColumnWidth(c, widths[c] * ch + 8);
    else
      list_->resizeColumnToContents(c);
  }
}

void TLookupSearchDialog::SetSelectedRow(int row) {
  // A number past the last row also yields a null item, so it acts like -1.
  QTreeWidgetItem* item = row >= 0 ? list_->topLevelItem(row) : nullptr;
  list_->setCurrentItem(item);
  if (item) list_->scrollToItem(item);
}

int TLookupSearchDialog::SelectedRow() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item ? list_->indexOfTopLevelItem(item) : -1;
}

bool TLookupSearchDialog::Busca(const QString& text) {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    // The walk starts from the top on each call, so the first match wins whatever is selected:
    // with "Alba" and "Alonso", "al" selects row 0 and "alo" row 1. Clearing the edit selects row
    // 0, since an empty prefix matches.
    if (StartsWithFold(list_->topLevelItem(i)->text(0), text)) {
      SetSelectedRow(i);
      return true;
    }
  }
  return false;
}

void TLookupSearchDialog::SetOnAdd(std::function<void()> handler) {
  on_add_ = std::move(handler);
  // An empty handler hides the button again.
  add_->setVisible(static_cast<bool>(on_add_));
}

}  // namespace quarix
