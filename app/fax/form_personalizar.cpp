/*
 * Edits the sender row through eight line edits driven by one field table, which the fax window
 * shares for its labels. The row read at construction is kept as the reference: the edits are
 * compared with it to tell whether anything changed, and are put back to it when the window closes
 * with changes not posted.
 */
#include "app/fax/form_personalizar.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/ui/message_box.h"

namespace quintaral::fax {

// Row order fixes the index that ties a field to its edit here and to its label in the fax window.
// The member pointer lets both loop over TRemite without naming its fields.
const std::array<TCampoRemite, 8>& CamposRemite() {
  static const std::array<TCampoRemite, 8> campos = {{
      {"Nombre:", "NOMBRE", 40, &TRemite::nombre},
      {"Dirección:", "DIRECCION", 40, &TRemite::direccion},
      {"Localidad:", "LOCALIDAD", 30, &TRemite::localidad},
      {"Código Postal:", "CODPOST", 5, &TRemite::codpost},
      {"Provincia:", "PROVINCIA", 30, &TRemite::provincia},
      {"Teléfono:", "TELEFONO", 10, &TRemite::telefono},
      {"Fax:", "FAX", 10, &TRemite::fax},
      {"e-mail", "Mail", 25, &TRemite::mail},
  }};
  return campos;
}

TFormPersonalizar::TFormPersonalizar(TFaxHost& host, QWidget* parent)
    : TForm(QStringLiteral("TFormPersonalizar"), QStringLiteral("FormPersonalizar"), parent),
      host_(host),
      original_(host.LeeRegistro()) {
  SetCaption(QStringLiteral("Personalizar"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  for (std::size_t i = 0; i < edits_.size(); ++i) {
    const TCampoRemite& c = CamposRemite()[i];
    auto* edit = new QLineEdit(original_.*c.member);
    edit->setObjectName(QStringLiteral("Edit") + QLatin1String(c.field));
    // Typing stops at the field's size: a post code takes 5 characters, so a sixth is not
    // accepted.
    edit->setMaxLength(c.size);
    fields->addRow(QString::fromUtf8(c.label), edit);
    edits_[i] = edit;
  }
  layout->addLayout(fields);
  QPushButton* aceptar = quarix::AddButtonRowWithCancel(layout, this, QStringLiteral("&Aceptar"),
                                                        QStringLiteral("BtnAceptar"));
  connect(aceptar, &QPushButton::clicked, this, [this] { BtnAceptarClick(); });
}

TRemite TFormPersonalizar::Valores() const {
  TRemite r;
  for (std::size_t i = 0; i < edits_.size(); ++i) r.*(CamposRemite()[i].member) = edits_[i]->text();
  return r;
}

// Compares values, not keystrokes: a name changed and then typed back as it was counts as
// unedited, and accepting it posts nothing.
bool TFormPersonalizar::Editing() const { return !(Valores() == original_); }

void TFormPersonalizar::BtnAceptarClick() {
  if (Editing()) {
    try {
      host_.GuardaRegistro(Valores());
    } catch (const std::exception& e) {
      // The window stays open with what the user typed.
      quarix::MessageDlg(QStringLiteral("Atención"), QString::fromUtf8(e.what()),
                         quarix::TMsgDlgType::mtError, quarix::mbOK, this);
      return;
    }
    // Must follow a successful post: FormClose would otherwise still see a pending edit and put
    // the old texts back.
    original_ = Valores();
  }
  SetModalResult(quarix::mrOk);
  if (!IsModal()) Close();
}

void TFormPersonalizar::FormClose(quarix::TCloseAction& action) {
  // Any close but "&Aceptar" cancels a pending edit.
  if (Editing())
    for (std::size_t i = 0; i < edits_.size(); ++i)
      edits_[i]->setText(original_.*(CamposRemite()[i].member));
  TForm::FormClose(action);
}

}  // namespace quintaral::fax
