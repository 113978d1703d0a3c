/*
 * Builds a window with a grid of check boxes, four columns by six rows, and above each column a
 * pair of buttons that mark or clear it. The constructor creates the boxes from the name tables
 * and keeps them in Casillas, column first and row second. The column buttons all end in
 * MarcaColumna, which counts columns from 1 while the arrays count from 0.
 */
#include "app/taxes/common/dlg_aeat.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

// This table, kNombres, kMarcar and kDesmarcar share the column index 0 to 3, so their entries
// must stay in the same order and number.
const char* const kColumnas[] = {"Primero", "Segundo", "Tercero", "Cuarto"};
const char* const kNombres[] = {"TUno", "TDos", "TTres", "TCuatro"};
// One label for each of the six rows; the loops run to a fixed 6, so the number of entries has to
// match. A row labelled "." still gets its four boxes.
const char* const kFilas[] = {
    "Modelo 130 - Pago fraccionado", "Modelo 300 - I.V.A. Trimestral", ".", ".", ".", "."};
// The names of the buttons, as the form had them.
const char* const kMarcar[] = {"ButtonBackupTodos", "SpeedButton2", "SpeedButton4", "SpeedButton6"};
const char* const kDesmarcar[] = {"ButtonBackupNinguno", "SpeedButton3", "SpeedButton5",
                                  "SpeedButton7"};

QToolButton* BotonColumna(QWidget* padre, const char* nombre, const QString& pista,
                          const QString& icono, const QString& texto) {
  auto* b = new QToolButton(padre);
  b->setObjectName(QString::fromLatin1(nombre));
  b->setToolTip(pista);
  b->setIcon(QIcon::fromTheme(icono));
  // fromTheme gives a null icon when the theme lacks that name; the short text then keeps the
  // button from being blank.
  if (b->icon().isNull()) b->setText(texto);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TDlgAEAT::TDlgAEAT(QWidget* padre)
    : TForm(QStringLiteral("TDlgAEAT"), QStringLiteral("DlgAEAT"), padre) {
  const QString titulo = QStringLiteral("Impresión Modelos Oficiales A.E.A.T.");
  SetCaption(titulo);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  TGradientPanel* cabecera = CreaCabecera(this, titulo, -1);
  // The picture is looked up by object name; if the header has no such label, it stays as
  // CreaCabecera made it.
  if (auto* imagen = cabecera->findChild<QLabel*>(QStringLiteral("ImageCabecera")))
    imagen->setPixmap(BitmapImprimir());
  lay->addWidget(cabecera);

  auto* rejilla = new QGridLayout;
  rejilla->setContentsMargins(12, 8, 12, 8);
  rejilla->setHorizontalSpacing(14);
  // Grid column 0 is left for the row labels, row 0 holds the buttons and row 1 the titles, hence
  // the offsets c + 1 and f + 2. With c = 2 and f = 4 the box is named TTres5 and sits in grid row
  // 6, column 3.
  for (int c = 0; c < 4; ++c) {
    auto* botones = new QHBoxLayout;
    botones->setSpacing(2);
    BotonesMarcar[c] = BotonColumna(this, kMarcar[c], QStringLiteral("Marcar todos"),
                                    QStringLiteral("edit-select-all"), QStringLiteral("+"));
    BotonesDesmarcar[c] = BotonColumna(this, kDesmarcar[c], QStringLiteral("Desmarcar todos"),
                                       QStringLiteral("edit-clear"), QStringLiteral("-"));
    botones->addWidget(BotonesMarcar[c]);
    botones->addWidget(BotonesDesmarcar[c]);
    rejilla->addLayout(botones, 0, c + 1, Qt::AlignHCenter);
    auto* columna = new QLabel(QString::fromLatin1(kColumnas[c]), this);
    columna->setAlignment(Qt::AlignHCenter);
    rejilla->addWidget(columna, 1, c + 1);
    for (int f = 0; f < 6; ++f) {
      auto* casilla = new QCheckBox(this);
      casilla->setObjectName(QString::fromLatin1(kNombres[c]) + QString::number(f + 1));
      Casillas[c][f] = casilla;
      rejilla->addWidget(casilla, f + 2, c + 1, Qt::AlignHCenter);
    }
    // c is captured by value because the loop variable is gone when the click arrives. The first
    // column, c = 0, is passed as 1.
    connect(BotonesMarcar[c], &QToolButton::clicked, this,
            [this, c] { MarcaColumna(c + 1, true); });
    connect(BotonesDesmarcar[c], &QToolButton::clicked, this,
            [this, c] { MarcaColumna(c + 1, false); });
  }
  for (int f = 0; f < 6; ++f)
    rejilla->addWidget(new QLabel(QString::fromUtf8(kFilas[f]), this), f + 2, 0);
  lay->addLayout(rejilla);

  auto* pie = new QHBoxLayout;
  pie->setContentsMargins(12, 0, 12, 0);
  BtnImprimir = new QPushButton(QIcon(BitmapImprimir()), QStringLiteral("Imprimir"), this);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnSalir = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("Salir"), this);
  BtnSalir->setObjectName(QStringLiteral("BtnSalir"));
  pie->addStretch();
  pie->addWidget(BtnImprimir);
  pie->addWidget(BtnSalir);
  lay->addLayout(pie);
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { BtnImprimirClick(); });
  SetButtonModalResult(BtnSalir, this, mrCancel);
}

// Columns run from 1 to 4: 4 reaches Casillas[3], while 0 or 5 is ignored before it can index
// outside the array. All six boxes of the column are set, whatever their row label.
void TDlgAEAT::MarcaColumna(int columna, bool marcar) {
  if (columna < 1 || columna > 4) return;
  for (QCheckBox* c : Casillas[columna - 1]) c->setChecked(marcar);
}

void TDlgAEAT::BtnImprimirClick() {
  MessageDlg(QStringLiteral("Información:"), QStringLiteral("En desarrollo..."),
             TMsgDlgType::mtInformation, mbOK, this);
}

}  // namespace quarix::app
