/*
 * Builds the modal notices about investment goods from one common form: a header, a read-only rich
 * text and a single accept button. The two derived forms differ only in their class name, object
 * name and text, which they put together as HTML in their initializer lists and pass down to the
 * common constructor.
 */
#include "app/books/bienes/form_aviso.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"
#include "platform/ui/controls/gradient_panel.h"

namespace quarix::app {

namespace {

constexpr int kIconoBienes = 6;

// The text is read as UTF-8, because the callers pass plain literals with accents. It goes into
// the HTML as it is, so a literal with < or & has to come already escaped.
QString Clave(const char* texto) {
  return QStringLiteral("<b><font color=\"navy\">") + QString::fromUtf8(texto) +
         QStringLiteral("</font></b>");
}

QString Parrafo(const QString& texto) {
  return QStringLiteral("<p>") + texto + QStringLiteral("</p>");
}

}  // namespace

TFormNotaBienes::TFormNotaBienes(const QString& clase, const QString& nombre, const QString& html,
                                 QWidget* padre)
    : TForm(clase, nombre, padre) {
  SetCaption(QStringLiteral("Atención"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Atención"), kIconoBienes));
  texto_ = new QTextBrowser(this);
  texto_->setObjectName(QStringLiteral("RichEdit1"));
  texto_->setReadOnly(true);
  texto_->setHtml(html);
  texto_->setMinimumSize(460, 190);
  // The stretch of 1 gives the text the extra height when the window grows, while the header and
  // the button row keep theirs.
  lay->addWidget(texto_, 1);
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  aceptar_ = new QPushButton(QStringLiteral("&Aceptar"), this);
  aceptar_->setObjectName(QStringLiteral("BtnAceptar"));
  // As the default button it also answers to the Enter key.
  aceptar_->setDefault(true);
  botones->addWidget(aceptar_);
  botones->addStretch(1);
  lay->addLayout(botones);
  connect(aceptar_, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

// The text is built before the base class exists, so only free functions such as Parrafo and Clave
// can be used here, not members of the form.
TFormAviso::TFormAviso(QWidget* padre)
    : TFormNotaBienes(
          QStringLiteral("TFormAviso"), QStringLiteral("FormAviso"),
          Parrafo(QStringLiteral("Ha introducido una factura correspondiente a un ") +
                  Clave("BIEN DE INVERSIÓN") +
                  QStringLiteral(". Esta factura se tendrá en cuenta para el cálculo del ") +
                  Clave("I.V.A.") + QStringLiteral(", pero ") +
                  Clave("no será considerada como un gasto") +
                  QStringLiteral(". Debe dar de alta este bien en el libro de ") +
                  Clave("BIENES DE INVERSIÓN") +
                  QStringLiteral(" para que el programa pueda calcular la correspondiente ") +
                  Clave("amortización") +
                  QStringLiteral(" del bien e imputar esta amortización a ") + Clave("Gastos") +
                  QStringLiteral(".")) +
              Parrafo(QStringLiteral("Por favor, rellene los datos que aparecerán a continuación "
                                     "para dar de alta el Bien de Inversión.")),
          padre) {}

// TFormBienes::AnadeBien goes on to the editor however this notice is closed, as it does not look
// at the modal result.
TFormAvisoBienes::TFormAvisoBienes(QWidget* padre)
    : TFormNotaBienes(
          QStringLiteral("TFormAvisoBienes"), QStringLiteral("FormAvisoBienes"),
          Parrafo(QStringLiteral("Para dar de alta un ") + Clave("BIEN DE INVERSIÓN") +
                  QStringLiteral(" comprado en el ") + Clave("presente ejercicio") +
                  QStringLiteral(", debe introducirlo a través del libro de ") +
                  Clave("INGRESOS, GASTOS Y FACTURAS") +
                  QStringLiteral(" para contabilizar correctamente la factura, y posteriormente "
                                 "el programa le solicitará los datos para darlo de alta en el "
                                 "libro de Bienes de Inversión.")) +
              Parrafo(QStringLiteral("Sólo debe dar de alta bienes de inversión directamente si "
                                     "son bienes comprados en ") +
                      Clave("ejercicios anteriores") + QStringLiteral(".")),
          padre) {}

}  // namespace quarix::app
