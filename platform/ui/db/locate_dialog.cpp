/*
 * Offers the fields of a dataset in a combo and walks the dataset row by row for the typed value.
 * Execute() fills the combo and runs the form modally; the two search buttons go through
 * BuscaPrimero() and BuscaSiguiente() into Busca(), which differ only in where the walk starts.
 * Busca() takes the field name from the combo's item data, so with an empty combo it answers
 * false. The source has to be set first, because Execute() and Busca() both give up without a
 * dataset.
 */
#include "platform/ui/db/locate_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/db/charset.h"
#include "platform/db/dataset.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/message_box.h"

namespace quarix {

bool StartsWithFold(const QString& text, const QString& prefix) {
  // Both sides become Windows-1252, one byte per character, so the prefix size counts characters.
  // With "Muñoz" and "muñ" the first 3 bytes of each are compared. A text shorter than the prefix
  // does not match, and an empty prefix matches every text.
  const std::string t = UpperCase(Utf8ToCp1252(text.toStdString()));
  const std::string p = UpperCase(Utf8ToCp1252(prefix.toStdString()));
  return t.compare(0, p.size(), p) == 0;
}

TLocateDialog::TLocateDialog(QWidget* parent)
    : TForm(QStringLiteral("TLocateDialog"), QStringLiteral("LocateDialog"), parent) {
  SetCaption(QStringLiteral("Buscar"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  campo_ = new QComboBox(this);
  campo_->setObjectName(QStringLiteral("ComboCampo"));
  valor_ = new QLineEdit(this);
  valor_->setObjectName(QStringLiteral("EditValor"));
  valor_->setMinimumWidth(220);
  form->addRow(QStringLiteral("Buscar en:"), campo_);
  form->addRow(QStringLiteral("Valor:"), valor_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* primero = new QPushButton(QStringLiteral("&Buscar"), this);
  primero->setObjectName(QStringLiteral("BtnBuscar"));
  primero->setDefault(true);
  auto* siguiente = new QPushButton(QStringLiteral("&Siguiente"), this);
  siguiente->setObjectName(QStringLiteral("BtnSiguiente"));
  auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
  cerrar->setObjectName(QStringLiteral("BtnCerrar"));
  buttons->addWidget(primero);
  buttons->addWidget(siguiente);
  buttons->addWidget(cerrar);
  layout->addLayout(buttons);
  connect(primero, &QPushButton::clicked, this, [this] { BuscaPrimero(); });
  connect(siguiente, &QPushButton::clicked, this, [this] { BuscaSiguiente(); });
  // Only this button carries a modal result; the search buttons have none, which is what keeps the
  // dialog open between searches.
  SetButtonModalResult(cerrar, this, mrOk);
}

void TLocateDialog::SetFields(const QStringList& names) {
  fields_ = names;
  // The old entries go at once, and the new names are listed when Execute() runs.
  campo_->clear();
}

void TLocateDialog::SetDefaultField(const QString& name) { default_field_ = name; }

bool TLocateDialog::BuscaPrimero() { return Busca(true); }
bool TLocateDialog::BuscaSiguiente() { return Busca(false); }

bool TLocateDialog::Busca(bool desdeElPrincipio) {
  db::TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  const QString campo = campo_->currentData().toString();
  const QString valor = valor_->text();
  // These early exits answer false without the notice, which is kept for a search that really ran.
  if (!ds || !ds->Active() || campo.isEmpty()) return false;
  db::TField* f = ds->FindField(campo.toStdString());
  if (!f) return false;
  bool encontrado = false;
  RunDataAction([&] {
    // A row in edit is stored by the move, as any move of the browser would.
    if (ds->State() == db::dsEdit || ds->State() == db::dsInsert) ds->Post();
    const db::TBookmark aqui = ds->GetBookmark();
    // The controls stay disabled during the walk so that they do not follow each row; the catch
    // below enables them again before passing the error on, keeping the calls paired.
    ds->DisableControls();
    try {
      if (desdeElPrincipio)
        ds->First();
      else
        ds->Next();
      // If Next() above already reached the end, the loop is skipped and the bookmark brings the
      // row back.
      while (!ds->Eof()) {
        if (StartsWithFold(FieldText(f, false), valor)) {
          encontrado = true;
          break;
        }
        ds->Next();
      }
      if (!encontrado && !aqui.empty() && ds->BookmarkValid(aqui)) ds->GotoBookmark(aqui);
    } catch (...) {
      ds->EnableControls();
      throw;
    }
    ds->EnableControls();
  });
  if (!encontrado)
    MessageDlg(
        QStringLiteral("Atención"),
        QStringLiteral("No se ha encontrado ningún registro que comience por \"%1\".").arg(valor),
        TMsgDlgType::mtInformation, mbOK, this);
  return encontrado;
}

void TLocateDialog::Execute() {
  db::TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  if (!ds) return;
  campo_->clear();
  QStringList names = fields_;
  if (names.isEmpty())
    for (db::TField* f : ds->Fields().List())
      if (f->Visible()) names << QString::fromStdString(f->FieldName());
  for (const QString& n : names) {
    db::TField* f = ds->FindField(n.toStdString());
    // The user sees the label, while the name travels as item data for Busca(). A name the dataset
    // lacks is still listed under itself, and searching in it answers false.
    campo_->addItem(f ? QString::fromStdString(f->DisplayLabel()) : n, n);
  }
  // MatchFixedString ignores letter case, so a default of "nombre" finds "NOMBRE"; with no match
  // the first field is chosen.
  const int index = campo_->findData(default_field_, Qt::UserRole, Qt::MatchFixedString);
  campo_->setCurrentIndex(index >= 0 ? index : 0);
  valor_->setFocus();
  ShowModal();
}

}  // namespace quarix
