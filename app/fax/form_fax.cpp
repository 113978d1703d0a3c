/*
 * Builds the fax window, with a rich text editor on the left and the sender's data on a yellow
 * panel to the right, and runs its three buttons. The sender is not kept here as data: the labels
 * and the printed form each take it from the host when needed. Printing turns the editor's
 * document into RTF, lays out the form and hands it to the report printer.
 */
#include "app/fax/form_fax.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/fax/fax_report.h"
#include "app/fax/form_personalizar.h"
#include "platform/report/report_printer.h"
#include "platform/ui/rtf.h"

namespace quintaral::fax {

TFormFax::TFormFax(TFaxHost& host, QWidget* parent)
    : TForm(QStringLiteral("TFormFax"), QStringLiteral("FormFax"), parent), host_(host) {
  SetCaption(QStringLiteral("Soporte por Fax"));
  SetHelpContext(360);
  SetFreeOnClose(true);
  setWindowState(Qt::WindowMaximized);

  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* prompt =
      new QLabel(QStringLiteral("Redacte a continuación su consulta, sugerencia o error:"));
  prompt->setObjectName(QStringLiteral("LblPrompt"));
  left->addWidget(prompt);
  editor_ = new QTextEdit;
  editor_->setObjectName(QStringLiteral("RichEdit"));
  editor_->setAcceptRichText(true);
  left->addWidget(editor_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* imprimir = new QPushButton(QStringLiteral("Im&primir"));
  imprimir->setObjectName(QStringLiteral("BtnImprimir"));
  auto* salir = new QPushButton(QStringLiteral("Salir"));
  salir->setObjectName(QStringLiteral("BtnSalir"));
  buttons->addWidget(imprimir);
  buttons->addWidget(salir);
  left->addLayout(buttons);
  layout->addLayout(left, 1);

  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("PanelRemite"));
  // A plain child widget does not paint its Window colour by itself; without this the yellow set
  // below would not show.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::yellow);
  panel->setPalette(palette);
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->addWidget(new QLabel(QStringLiteral("Remite:")));
  auto* fields = new QFormLayout;
  // The labels follow the order of CamposRemite(), which MuestraRemite relies on when it pairs
  // label and field by index.
  for (std::size_t i = 0; i < remite_.size(); ++i) {
    const TCampoRemite& c = CamposRemite()[i];
    remite_[i] = new QLabel;
    remite_[i]->setObjectName(QStringLiteral("Lbl") + QLatin1String(c.field));
    fields->addRow(QString::fromUtf8(c.label), remite_[i]);
  }
  panel_layout->addLayout(fields);
  auto* personalizar = new QPushButton(QStringLiteral("Personalizar Remite "));
  personalizar->setObjectName(QStringLiteral("BtnPersonalizar"));
  panel_layout->addWidget(personalizar);
  panel_layout->addStretch();
  layout->addWidget(panel);

  connect(imprimir, &QPushButton::clicked, this, [this] { BtnImprimirClick(); });
  connect(personalizar, &QPushButton::clicked, this, [this] { BtnPersonalizarClick(); });
  connect(salir, &QPushButton::clicked, this, [this] { BtnSalirClick(); });
  // Comes after the loop that creates the labels, since it writes to all eight of them.
  MuestraRemite();
}

void TFormFax::MuestraRemite() {
  TRemite r = host_.LeeRegistro();
  for (std::size_t i = 0; i < remite_.size(); ++i)
    remite_[i]->setText(r.*(CamposRemite()[i].member));
}

void TFormFax::BtnImprimirClick() {
  // The sender row is read again, so the form carries what is stored now and not the label texts.
  // Layout comes before PreparaInforme because it replaces the page set-up and bands, which would
  // undo anything the host had set there.
  BuildFaxReport(report_, host_.LeeRegistro(), quarix::DocumentToRtf(*editor_->document()));
  host_.PreparaInforme(report_, QStringLiteral("dtScreen"));
  report::PrintReport(report_);
}

void TFormFax::BtnPersonalizarClick() {
  TFormPersonalizar dialog(host_, this);
  dialog.ShowModal();
  // Runs however the dialog ended; after a cancel it just shows the stored row again.
  MuestraRemite();
}

void TFormFax::BtnSalirClick() { Close(); }

}  // namespace quintaral::fax
