/*
 * Asks for a save path in a modal dialog built entirely in code and hands back just the name; no
 * record file is written here. PideNombreBOE prepares the folder of the proposed name, builds the
 * dialog, fills in that name and waits. The two buttons close the dialog by their modal results,
 * so the dialog needs no click handlers, and everything except mrOk counts as a cancel.
 */
#include "app/taxes/common/form_boe.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/dlg_trimestral.h"
#include "platform/ui/controls/file_edit.h"

namespace quarix::app {

TFormBOE::TFormBOE(QWidget* parent)
    : TForm(QStringLiteral("TFormBOE"), QStringLiteral("FormBOE"), parent) {
  SetCaption(QStringLiteral("Grabación fichero formato B.O.E."));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Grabación datos en formato B.O.E."), 11));

  auto* etiqueta = new QLabel(QStringLiteral("Nombre y Ruta Fichero"), this);
  etiqueta->setObjectName(QStringLiteral("Label1"));
  // One bold copy of the default font serves both this label and the "RECUERDE:" heading further
  // down.
  QFont negrita = etiqueta->font();
  negrita.setBold(true);
  etiqueta->setFont(negrita);
  lay->addWidget(etiqueta);
  FilenameEdit = new TPathEdit(TPathEdit::Kind::pkSaveFile, this);
  FilenameEdit->setObjectName(QStringLiteral("FilenameEdit"));
  FilenameEdit->SetDialogCaption(QStringLiteral("Nombre y Ruta Fichero"));
  FilenameEdit->SetFilter(QStringLiteral("Ficheros de texto (*.txt *.TXT);;Todos (*)"));
  FilenameEdit->setMinimumWidth(460);
  lay->addWidget(FilenameEdit);

  auto* recuerde = new QLabel(QStringLiteral("RECUERDE:"), this);
  recuerde->setObjectName(QStringLiteral("LabelRecuerde"));
  QPalette rojo = recuerde->palette();
  rojo.setColor(QPalette::WindowText, Qt::red);
  recuerde->setPalette(rojo);
  recuerde->setFont(negrita);
  lay->addSpacing(8);
  lay->addWidget(recuerde);
  const char* const lineas[] = {
      "El fichero generado puede ser posteriormente importado e impreso con la plataforma "
      "INFORMATIVAS",
      "de la A.E.A.T., con la opción Utilidades...Importar...Importar Registros con formato BOE",
      "2006: Para declaraciones con más de 15 declarados es obligatoria la presentación "
      "telemática."};
  // Starts at 2 because the path label is already Label1, so the three notes become Label2, Label3
  // and Label4.
  int n = 2;
  for (const char* linea : lineas) {
    auto* l = new QLabel(QString::fromUtf8(linea), this);
    l->setObjectName(QStringLiteral("Label%1").arg(n++));
    lay->addWidget(l);
  }

  // The row has no parent until addLayout hands it to lay, which then owns it; the buttons belong
  // to the dialog from the start.
  auto* botones = new QHBoxLayout;
  botones->addStretch();
  BtnGrabar = new QPushButton(QIcon(BitmapGrabar()), QStringLiteral("&Grabar"), this);
  BtnGrabar->setObjectName(QStringLiteral("BtnGrabar"));
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(BtnGrabar);
  botones->addWidget(BtnCancelar);
  lay->addSpacing(8);
  lay->addLayout(botones);
  SetButtonModalResult(BtnGrabar, this, mrOk);
  SetButtonModalResult(BtnCancelar, this, mrCancel);
}

std::optional<std::string> PideNombreBOE(const std::string& propuesto, QWidget* parent) {
  // The user may still choose another folder when this one cannot be made.
  MuestraAvisoAEAT(PreparaCarpetaDeFichero(propuesto), parent);
  // The unique_ptr destroys the dialog on both returns, and a destroyed child leaves its parent's
  // list, so the parent does not delete it again.
  auto dialogo = std::make_unique<TFormBOE>(parent);
  dialogo->FilenameEdit->SetText(QString::fromStdString(propuesto));
  if (dialogo->ShowModal() != mrOk) return std::nullopt;
  // The text is copied out before the dialog goes. A blank name that was accepted comes back as an
  // empty string, which is not the same as the nullopt of a cancel.
  return dialogo->FilenameEdit->Text().trimmed().toStdString();
}

}  // namespace quarix::app
