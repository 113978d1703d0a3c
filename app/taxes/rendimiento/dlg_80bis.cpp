/*
 * Builds a modal dialog that shows the text of the article, an estimated base that cannot be
 * edited, a deduction that can, and the criterion behind it. The expected order is construct,
 * Muestra, ShowModal and then Deduccion. No copy of the figures is kept in the object: the
 * deduction lives in its edit and is read from there, so whatever the user typed is what the
 * caller gets, after limiting it to the article's range.
 */
#include "app/taxes/rendimiento/dlg_80bis.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data/tdm.h"
#include "platform/db/format_routines.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/rtf.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

namespace {

// The article as it is kept with the dialog.
const char kArticulo[] =
    R"({\rtf1\ansi\deff0{\fonttbl{\f0 Tahoma;}}\f0\fs18 )"
    R"({\b Art\'edculo 80 bis. Deducci\'f3n por obtenci\'f3n de rendimientos del trabajo o de )"
    R"(actividades econ\'f3micas.}\par )"
    R"(1. Los contribuyentes cuya base imponible sea inferior a 12.000 euros anuales que )"
    R"(obtengan rendimientos del trabajo o rendimientos de actividades econ\'f3micas se )"
    R"(deducir\'e1n la siguiente cuant\'eda:\par )"
    R"(a) cuando la base imponible sea igual o inferior a 8.000 euros anuales: 400 euros )"
    R"(anuales;\par )"
    R"(b) cuando la base imponible est\'e9 comprendida entre 8.000,01 y 12.000 euros anuales: )"
    R"(400 euros menos el resultado de multiplicar por 0,1 la diferencia entre la base )"
    R"(imponible y 8.000 euros anuales.\par )"
    R"(2. El importe de la deducci\'f3n no podr\'e1 exceder del resultado de aplicar el tipo )"
    R"(medio de gravamen a la suma de los rendimientos netos del trabajo y de actividades )"
    R"(econ\'f3micas.\par })";

}  // namespace

TDlg80Bis::TDlg80Bis(QWidget* padre)
    : TForm(QStringLiteral("TDlg80Bis"), QStringLiteral("Dlg80Bis"), padre) {
  SetCaption(QStringLiteral("Deducción art. 80 Bis Ley 35/2006"));
  KeepTabOrderOnScreen(this);
  auto* lay = new QVBoxLayout(this);
  auto* titulo = new QLabel(QStringLiteral("Deducción art. 80 Bis Ley 35/2006"), this);
  QFont f = titulo->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  titulo->setFont(f);
  titulo->setStyleSheet(QStringLiteral("color: navy;"));
  lay->addWidget(titulo);
  Articulo = new QTextEdit(this);
  Articulo->setObjectName(QStringLiteral("RichEdit"));
  Articulo->setReadOnly(true);
  // The wording is RTF held in raw strings, so its backslashes and \'xx character escapes reach
  // the converter untouched. Passing it as plain text would show the control words.
  RtfToDocument(QByteArray(kArticulo), *Articulo->document());
  Articulo->setMinimumHeight(170);
  lay->addWidget(Articulo);
  auto* form = new QFormLayout;
  EditBase = new QLineEdit(this);
  EditBase->setObjectName(QStringLiteral("EditBase"));
  EditBase->setReadOnly(true);
  EditBase->setAlignment(Qt::AlignRight);
  EditDeduccion = new TCalcEdit(this);
  EditDeduccion->setObjectName(QStringLiteral("EditDeduccion"));
  // The format comes from the data module, so DM must exist before this dialog is built.
  EditDeduccion->SetDisplayFormat(QString::fromStdString(DM->FormatoImporte));
  LabelCriterio = new QLabel(this);
  LabelCriterio->setObjectName(QStringLiteral("LabelCriterio"));
  LabelCriterio->setWordWrap(true);
  LabelCriterio->setStyleSheet(QStringLiteral("color: red;"));
  form->addRow(QStringLiteral("Base Imponible Anual Estimada:"), EditBase);
  form->addRow(QStringLiteral("Deducción Aplicable:"), EditDeduccion);
  form->addRow(QStringLiteral("Criterio:"), LabelCriterio);
  lay->addLayout(form);
  BtnGrabar = new QPushButton(QStringLiteral("&Aceptar"), this);
  BtnGrabar->setObjectName(QStringLiteral("BtnGrabar"));
  // Accepting ends the modal loop with mrOk; the values stay in the edits, which is why Deduccion
  // can still be read afterwards.
  SetButtonModalResult(BtnGrabar, this, mrOk);
  auto* botones = new QHBoxLayout;
  botones->addStretch();
  botones->addWidget(BtnGrabar);
  lay->addLayout(botones);
  resize(560, 420);
}

// The base becomes text because its field is a plain read-only line edit, while the deduction is
// handed over as a number so that Deduccion can read a number back.
void TDlg80Bis::Muestra(double base, double deduccion, const QString& criterio) {
  EditBase->setText(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, base)));
  EditDeduccion->SetValue(deduccion);
  LabelCriterio->setText(criterio);
}

// The article's deduction lies between nothing and 400 a year.
double TDlg80Bis::Deduccion() const {
  // An empty edit counts as 0, and a value outside the range is moved to the nearer end without a
  // message: 450 gives 400, -5 gives 0 and 250 stays as it is.
  return std::clamp(EditDeduccion->Value().value_or(0), 0.0, 400.0);
}

}  // namespace quarix::app
