/*
 * Builds a window that shows the rows of "Errores.Txt" in a read-only grid, with all the work done
 * in the constructor. The rows go from the file to `datos_`, through `fuente_` and into `DBGrid1`,
 * a chain that is tied together before the file is opened. A missing or unreadable file gives a
 * message and leaves the window usable with an empty grid. The destructor undoes the chain from
 * the grid's end.
 */
#include "app/taxes/common/dlg_error_aeat.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/common/cabecera.h"
#include "app/data/tdm.h"
#include "app/taxes/common/fixed_format_dataset.h"
#include "app/common/cabecera_ventana.h"
#include "engine/components/disk_files.h"
#include "platform/db/charset.h"
#include "platform/db/data_source.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

TDlgErrorAEAT::TDlgErrorAEAT(QWidget* parent)
    : TForm(QStringLiteral("TDlgErrorAEAT"), QStringLiteral("DlgErrorAEAT"), parent),
      datos_(std::make_unique<TFixedFormatDataSet>()),
      fuente_(std::make_unique<db::TDataSource>()) {
  SetCaption(QStringLiteral("Errores en la Impresión de Modelos de la A.E.A.T."));
  auto* lay = new QVBoxLayout(this);
  TGradientPanel* cabecera =
      CreaCabecera(this, QStringLiteral("Errores en la Impresión de Modelos A.E.A.T."), 11);
  // Yellow with a red title, whatever the configured colours.
  cabecera->SetGradientVisible(false);
  cabecera->SetPanelColor(Qt::yellow);
  // The title label is looked up by object name, so a header without a "LabelTitulo" keeps its own
  // text colour instead of failing here.
  if (auto* titulo = cabecera->findChild<QLabel*>(QStringLiteral("LabelTitulo"))) {
    QPalette p = titulo->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    titulo->setPalette(p);
  }
  lay->addWidget(cabecera);

  auto* aviso = new QLabel(
      QStringLiteral(
          "Atención: Se han producido los siguientes errores al intentar realizar la impresión:"),
      this);
  aviso->setObjectName(QStringLiteral("Label1"));
  QFont negrita = aviso->font();
  negrita.setBold(true);
  aviso->setFont(negrita);
  lay->addWidget(aviso);

  // Set before `Open`: the list is an existing file written by another program, and this window
  // must neither create nor change it.
  datos_->SetFileMustExist(true);
  datos_->SetReadOnly(true);
  fuente_->SetDataSet(datos_.get());
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetDataSource(fuente_.get());
  DBGrid1->setMinimumSize(560, 200);
  lay->addWidget(DBGrid1, 1);

  auto* botones = new QHBoxLayout;
  botones->addStretch();
  BtnAceptar = new QPushButton(QIcon(BitmapAceptar()), QStringLiteral("&Aceptar"), this);
  BtnAceptar->setObjectName(QStringLiteral("BtnAceptar"));
  botones->addWidget(BtnAceptar);
  lay->addLayout(botones);
  SetButtonModalResult(BtnAceptar, this, mrOk);

  // The agency's programs spell the file as they please.
  const std::string fichero =
      SystemPath(Utf8ToCp1252((DM ? DM->RutaAEAT : std::string()) + "/Errores.Txt"));
  // With `ec` the check answers false for a missing folder or an unreadable path instead of
  // throwing out of the constructor.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fichero, ec)) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No se ha podido localizar el fichero con los errores"),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  // An exception leaving the constructor would undo the whole window, so a failed `Open` becomes a
  // message and the dialog can still be shown and closed.
  try {
    datos_->SetFileName(fichero);
    datos_->Open();
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK,
               this);
  }
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
}

// `DBGrid1` is a child widget, deleted by the QWidget base after the members are gone, so it would
// outlive `fuente_` and `datos_` while still pointing at them.
TDlgErrorAEAT::~TDlgErrorAEAT() {
  // The grid lets go of the list before the list goes.
  if (DBGrid1) DBGrid1->SetDataSource(nullptr);
  fuente_->SetDataSet(nullptr);
}

}  // namespace quarix::app
