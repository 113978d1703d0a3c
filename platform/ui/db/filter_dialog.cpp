/*
 * Asks for a field and a text and turns them into a LIKE filter on the source's dataset. Execute
 * fills the combo, shows the dialog and, by the button pressed, sets the filter, removes it or
 * leaves things as they are. FilterText builds the expression. The condition from base_filter is
 * kept when the user's filter is set and when it is removed.
 */
#include "platform/ui/db/filter_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/db/dataset.h"
#include "platform/ui/db/control_link.h"

namespace quarix {

namespace {
// A modal result of its own, so that Execute can tell removing the filter from accepting and
// cancelling.
constexpr TModalResult kRemoveFilter = mrIgnore;
}

TFilterDialog::TFilterDialog(QWidget* parent)
    : TForm(QStringLiteral("TFilterDialog"), QStringLiteral("FilterDialog"), parent) {
  SetCaption(QStringLiteral("Filtrar"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("ComboCampo"));
  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("EditValor"));
  form->addRow(QStringLiteral("Campo:"), combo_);
  form->addRow(QStringLiteral("Valor:"), value_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("&Aceptar"), this);
  ok->setObjectName(QStringLiteral("BtnAceptar"));
  ok->setDefault(true);
  auto* remove = new QPushButton(QStringLiteral("&Quitar filtro"), this);
  remove->setObjectName(QStringLiteral("BtnQuitar"));
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancel->setObjectName(QStringLiteral("BtnCancelar"));
  buttons->addWidget(ok);
  buttons->addWidget(remove);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  SetButtonModalResult(ok, this, mrOk);
  SetButtonModalResult(remove, this, kRemoveFilter);
  SetButtonModalResult(cancel, this, mrCancel);
}

// Matches the start of the field, or any part of it when match_any_part_ is set. For NOMBRE and a
// typed 50% the result is NOMBRE LIKE '50!%%' ESCAPE '!': the first percent sign is literal, the
// second is the wildcard.
QString TFilterDialog::FilterText(const QString& field, const QString& typed) const {
  QString value = stored_form ? stored_form(field, typed) : typed;
  // Nothing the field can hold is left: the typed text as it is, which
  // finds nothing rather than everything.
  if (value.isEmpty()) value = typed;
  QString literal;
  for (QChar c : value) {
    // The escape character is escaped too, or a typed ! would change the meaning of the character
    // after it.
    if (c == '%' || c == '_' || c == '!') literal += '!';
    literal += c;
  }
  // A quote in the value is doubled so that it does not end the literal early.
  literal.replace('\'', QStringLiteral("''"));
  const QString pattern = (match_any_part_ ? QStringLiteral("%") : QString()) + literal + '%';
  const QString text = field + QStringLiteral(" LIKE '") + pattern + QStringLiteral("' ESCAPE '!'");
  const QString base = base_filter ? base_filter() : QString();
  // The parentheses keep an OR inside the base filter from mixing with the AND. Both texts go in
  // with one arg call, so a %2 within the base filter is not taken for a placeholder.
  return base.isEmpty() ? text : QStringLiteral("(%1) AND (%2)").arg(base, text);
}

void TFilterDialog::Fill() {
  combo_->clear();
  db::TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  QStringList names = fields_;
  if (names.isEmpty() && ds)
    for (db::TField* f : ds->Fields().List())
      if (f->Visible()) names << QString::fromStdString(f->FieldName());
  for (const QString& n : names) {
    // A name the dataset does not know is listed as it stands. The item's data holds the field
    // name in either case, and Execute reads that, not the label.
    db::TField* f = ds ? ds->FindField(n.toStdString()) : nullptr;
    combo_->addItem(f ? QString::fromStdString(f->DisplayLabel()) : n, n);
  }
  // MatchFixedString ignores case, so a default of "nombre" finds NOMBRE; with no match the first
  // field is chosen.
  int index = combo_->findData(default_field_, Qt::UserRole, Qt::MatchFixedString);
  combo_->setCurrentIndex(index >= 0 ? index : 0);
}

bool TFilterDialog::Execute() {
  db::TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  if (!ds) return false;
  Fill();
  value_->clear();
  TModalResult result = ShowModal();
  // Without the user's filter, the base one still holds.
  auto remove = [&] {
    const QString base = base_filter ? base_filter() : QString();
    return RunDataAction([&] {
      // With no base filter it is enough to switch filtering off; otherwise the base text replaces
      // the user's and filtering stays on.
      if (base.isEmpty()) {
        ds->SetFilteredProperty(false);
      } else {
        ds->SetFilter(base.toStdString());
        ds->SetFilteredProperty(true);
      }
    });
  };
  if (result == kRemoveFilter) return remove();
  if (result != mrOk) return false;
  QString field = combo_->currentData().toString();
  QString value = value_->text();
  // A combo without items has no current data, so there is nothing to filter on.
  if (field.isEmpty()) return false;
  // Accepting an empty value removes the user's filter, in place of building a pattern of bare
  // wildcards.
  if (value.isEmpty()) return remove();
  QString text = FilterText(field, value);
  return RunDataAction([&] {
    // The text is set first, so that switching the filter on does not apply an earlier one.
    ds->SetFilter(text.toStdString());
    ds->SetFilteredProperty(true);
  });
}

}  // namespace quarix
