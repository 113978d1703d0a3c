/*
 * Shows a tabbed window of small independent calculators: tax identifiers, day of the year, bank
 * check digits and IP address. The constructor builds the pages and wires their signals, and each
 * method reads its page's fields and writes the result into a read-only field or a label. The
 * identifier and date results follow the input as it changes, while the bank and IP ones wait for
 * their button. The checks themselves come from the identity and system function modules; nothing
 * is stored here.
 */
#include "app/upkeep/form_utilidades.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/data/funciones_identidad.h"
#include "app/data/funciones_sistema.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

// A longitud of 0 sets no length limit, as the read-only result fields ask.
TEdit* Edicion(QWidget* padre, const char* nombre, int longitud, bool soloLectura) {
  auto* e = new TEdit(padre);
  e->setObjectName(QString::fromLatin1(nombre));
  if (longitud > 0) e->SetMaxLength(longitud);
  e->setReadOnly(soloLectura);
  return e;
}

QPushButton* Boton(QWidget* padre, const char* nombre, const QString& texto) {
  auto* b = new QPushButton(texto, padre);
  b->setObjectName(QString::fromLatin1(nombre));
  return b;
}

// Pads on the left after trimming: "49" with n = 4 gives "0049" and an empty text gives "0000". A
// text already longer than n is not cut.
QString Ceros(const QString& s, int n) { return s.trimmed().rightJustified(n, QLatin1Char('0')); }

}  // namespace

TFormUtilidades::TFormUtilidades(QWidget* parent)
    : TForm(QStringLiteral("TFormUtilidades"), QStringLiteral("FormUtilidades"), parent) {
  SetCaption(QStringLiteral("Utilidades Varias"));
  auto* raiz = new QVBoxLayout(this);

  auto* cabecera = new TGradientPanel(this);
  cabecera->setObjectName(QStringLiteral("Cabecera"));
  auto* imagen = new QLabel(cabecera);
  imagen->setObjectName(QStringLiteral("Image1"));
  auto* titulo = new QLabel(QStringLiteral("Utilidades varias"), cabecera);
  titulo->setObjectName(QStringLiteral("LabelTitulo"));
  FormateaCabecera(cabecera, titulo, imagen, 26);
  raiz->addWidget(cabecera);

  PageControl1 = new TPageControl(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // Every tab in sight: a page reached only through scroll arrows is missed.
  PageControl1->tabBar()->setUsesScrollButtons(false);
  raiz->addWidget(PageControl1);

  QWidget* nif =
      PageControl1->AddPage(QStringLiteral("TabNIF"), QStringLiteral(" N.I.F. / C.I.F."));
  auto* fNif = new QFormLayout(nif);
  EditDNI = Edicion(nif, "EditDNI", 8, false);
  // Typing is held to at most eight digits, so the conversion to a number in CalculaNIF cannot
  // overflow; the empty text is accepted too, and clears the result.
  EditDNI->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,8}"), EditDNI));
  EditNIF = Edicion(nif, "EditNIF", 0, true);
  EditCIF = Edicion(nif, "EditCIF", 9, false);
  LabelCIF = new QLabel(nif);
  LabelCIF->setObjectName(QStringLiteral("LabelCIF"));
  fNif->addRow(QStringLiteral("D.N.I."), EditDNI);
  fNif->addRow(QStringLiteral("N.I.F."), EditNIF);
  fNif->addRow(QStringLiteral("C.I.F."), EditCIF);
  fNif->addRow(QString(), LabelCIF);

  QWidget* fechas = PageControl1->AddPage(QStringLiteral("TabFechas"), QStringLiteral(" Fechas "));
  auto* fFechas = new QFormLayout(fechas);
  DateTimePicker1 = new QDateEdit(fechas);
  DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
  DateTimePicker1->setCalendarPopup(true);
  EditJuliana = Edicion(fechas, "EditJuliana", 0, true);
  fFechas->addRow(QStringLiteral("Fecha:"), DateTimePicker1);
  fFechas->addRow(QStringLiteral("Fecha Juliana:"), EditJuliana);

  QWidget* bancos = PageControl1->AddPage(QStringLiteral("TabBancos"), QStringLiteral(" Bancos "));
  auto* fBancos = new QFormLayout(bancos);
  EditBanco = Edicion(bancos, "EditBanco", 4, false);
  EditOficina = Edicion(bancos, "EditOficina", 4, false);
  EditCuenta = Edicion(bancos, "EditCuenta", 10, false);
  EditDC = Edicion(bancos, "EditDC", 0, true);
  BitBtnCalcula = Boton(bancos, "BitBtnCalcula", QStringLiteral("Calcula"));
  fBancos->addRow(QStringLiteral("Banco"), EditBanco);
  fBancos->addRow(QStringLiteral("Oficina"), EditOficina);
  fBancos->addRow(QStringLiteral("Cuenta"), EditCuenta);
  fBancos->addRow(QStringLiteral("D.C."), EditDC);
  fBancos->addRow(QString(), BitBtnCalcula);

  QWidget* ip = PageControl1->AddPage(QStringLiteral("TabIP"), QStringLiteral(" Dirección IP "));
  auto* fIp = new QFormLayout(ip);
  BitBtnIP = Boton(ip, "BitBtnIP", QStringLiteral("I.P."));
  EditIP = Edicion(ip, "EditIP", 0, true);
  fIp->addRow(BitBtnIP, EditIP);

  BitBtnSalir = Boton(this, "BitBtnSalir", QStringLiteral("&Salir"));
  BitBtnSalir->setIcon(QIcon(BitmapCerrar()));
  raiz->addWidget(BitBtnSalir, 0, Qt::AlignRight);
  // Opens on the first page, whatever page was current after the others were added.
  PageControl1->setCurrentIndex(0);

  // Connected once all the controls exist, because the handlers read and write several of them.
  connect(EditDNI, &QLineEdit::textChanged, this, [this] { CalculaNIF(); });
  // Leaving the field works the result out again, except when the focus has gone to the exit
  // button.
  connect(EditDNI, &QLineEdit::editingFinished, this, [this] {
    if (focusWidget() != BitBtnSalir) CalculaNIF();
  });
  connect(EditCIF, &QLineEdit::textChanged, this, [this] { CompruebaCIF(); });
  connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { CalculaJuliana(); });
  connect(BitBtnCalcula, &QPushButton::clicked, this, [this] { CalculaDC(); });
  // The address is asked for on the click, not when the window opens.
  connect(BitBtnIP, &QPushButton::clicked, this,
          [this] { EditIP->setText(QString::fromStdString(DireccionIP())); });
  connect(BitBtnSalir, &QPushButton::clicked, this, [this] { Close(); });

  int y = 0, m = 0, d = 0;
  TryDecodeDate(Today(), y, m, d);
  // Setting the date fires dateChanged only if it differs from the one the control holds, so
  // CalculaJuliana is also called directly to fill the field in either case. Zeros left by a
  // failed decoding would make an invalid QDate, which the control ignores.
  DateTimePicker1->setDate(QDate(y, m, d));
  CalculaJuliana();
}

void TFormUtilidades::CalculaNIF() {
  const QString dni = EditDNI->text().trimmed();
  if (dni.isEmpty()) {
    EditNIF->clear();
    return;
  }
  // The number is shown as typed, leading zeros included, but the letter is worked out from its
  // value: "00012345" keeps its zeros before the hyphen while LetraNIF receives 12345.
  EditNIF->setText(dni + QLatin1Char('-') + QChar::fromLatin1(LetraNIF(dni.toLongLong())));
}

void TFormUtilidades::CompruebaCIF() {
  const QString cif = EditCIF->text();
  if (cif.trimmed().isEmpty()) {
    LabelCIF->clear();
    return;
  }
  // Trimming only decides whether there is anything to check; ValidaCIF receives the text as it
  // was typed.
  const bool ok = ValidaCIF(cif.toStdString());
  LabelCIF->setText(ok ? QStringLiteral("C.I.F. Correcto") : QStringLiteral("C.I.F. Incorrecto"));
  // The label's own palette is copied and only its text colour changed, so the rest of its look
  // stays. The colour is set on each verdict, so none carries over from the one before.
  QPalette p = LabelCIF->palette();
  p.setColor(QPalette::WindowText, ok ? QColor(Qt::darkGreen) : QColor(Qt::red));
  LabelCIF->setPalette(p);
}

void TFormUtilidades::CalculaJuliana() {
  const QDate f = DateTimePicker1->date();
  // The day's number within its year, not a count from a remote epoch. The 1 adds the first day
  // itself: 1 January gives 0 + 1 = 1, and 1 March gives 60 in 2023 but 61 in 2024, a leap year.
  EditJuliana->setText(QString::number(QDate(f.year(), 1, 1).daysTo(f) + 1));
}

void TFormUtilidades::CalculaDC() {
  // The padded values go back into the fields first, because the call below reads them from there
  // and the user sees the exact number used. Bank "49" and office "1" become "0049" and "0001",
  // joined as "00490001"; the account is filled to ten digits and passed apart. Empty fields count
  // as zeros.
  EditBanco->setText(Ceros(EditBanco->text(), 4));
  EditOficina->setText(Ceros(EditOficina->text(), 4));
  EditCuenta->setText(Ceros(EditCuenta->text(), 10));
  EditDC->setText(QString::fromStdString(DigitosControlCCC(
      (EditBanco->text() + EditOficina->text()).toStdString(), EditCuenta->text().toStdString())));
}

}  // namespace quarix::app
