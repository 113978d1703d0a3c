/*
 * Builds a dialog around one text box for the recipients; the text is neither checked nor split
 * here, so whoever opens the dialog reads it through Memo and has to parse the lines.
 */
#include "app/mail/form_recipients.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quintaral::mail {

TFormRecipients::TFormRecipients(QWidget* parent)
    : TForm(QStringLiteral("TFormRecipients"), QStringLiteral("FormRecipients"), parent) {
  SetCaption(QStringLiteral("Lista Destinatarios"));
  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("Lista Destinatarios"));
  header->setObjectName(QStringLiteral("LblCabecera"));
  layout->addWidget(header);
  auto* explain = new QLabel(
      QStringLiteral("Introduzca los destinatarios (uno en cada línea). Introduzca la dirección de "
                     "correo y el nombre, separados por una coma:\n"
                     "ana.perez@ejemplo.es, Ana Pérez\n"
                     "luis.garcia@ejemplo.es, Luis García"));
  explain->setObjectName(QStringLiteral("LblExplicacion"));
  layout->addWidget(explain);
  memo_ = new QPlainTextEdit;
  memo_->setObjectName(QStringLiteral("MemoDestinatarios"));
  // One line on screen must be one recipient. With wrapping, a long address and name would look
  // like two entries.
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(memo_);
  QPushButton* aceptar = quarix::AddButtonRowWithCancel(layout, this, QStringLiteral("&Aceptar"),
                                                        QStringLiteral("BtnAceptar"));
  // Accepting ends the dialog with mrOk, which lets the caller tell it from a cancelled one before
  // reading the text.
  quarix::SetButtonModalResult(aceptar, this, quarix::mrOk);
}

}  // namespace quintaral::mail
