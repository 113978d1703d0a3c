/*
 * Shows a list of servers in the upper grid and, after connecting to one, a table of that server
 * in the read-only lower grid. Button1Click comes first, as it opens the list; ConectarClick then
 * reads the server from the current row of that same table and hands it to conexion_. Each grid
 * reaches its data through a data source, fuente_ for the list and fuenteRemota_ for the remote
 * table. Opening the list reports failure by exception, connecting by a text that is empty on
 * success.
 */
#include "app/settings/form_remoto.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/data/tdm.h"
#include "app/settings/conexion_remota.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/application.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {
const QString kAtencion = QStringLiteral("Atención:");
}

// The data objects are made in the initialiser list because the body hooks the grids to them.
// Neither table is opened here.
TFormRemoto::TFormRemoto(QWidget* parent)
    : TForm(QStringLiteral("TFormRemoto"), QStringLiteral("FormRemoto"), parent),
      remoto_(std::make_unique<TQuarixTable>()),
      fuente_(std::make_unique<db::TDataSource>()),
      conexion_(std::make_unique<TConexionRemota>()),
      fuenteRemota_(std::make_unique<db::TDataSource>()) {
  SetCaption(QStringLiteral("Conexión a equipos remotos"));
  auto* lay = new QVBoxLayout(this);
  grid_ = new TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  fuente_->SetDataSet(remoto_.get());
  grid_->SetDataSource(fuente_.get());
  grid_->SetColumns({{QStringLiteral("Cliente"), 50, {}},
                     {QStringLiteral("IP"), 15, {}},
                     {QStringLiteral("Puerto"), 10, {}},
                     {QStringLiteral("AdminPuerto"), 12, {}},
                     {QStringLiteral("Usuario"), 30, {}},
                     {QStringLiteral("Password"), 30, {}}});
  lay->addWidget(grid_, 1);
  navegador_ = new TDBNavigator(this);
  navegador_->setObjectName(QStringLiteral("DBNavigator1"));
  navegador_->SetDataSource(fuente_.get());
  navegador_->SetVisibleButtons(
      {TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit});
  auto* filaNavegador = new QHBoxLayout;
  filaNavegador->addWidget(navegador_);
  filaNavegador->addStretch(1);
  lay->addLayout(filaNavegador);

  gridRemota_ = new TDBGrid(this);
  gridRemota_->setObjectName(QStringLiteral("DBGrid2"));
  gridRemota_->SetReadOnly(true);
  // The source keeps a pointer to a table reached through conexion_. Members are destroyed in
  // reverse order of declaration, so fuenteRemota_ goes before conexion_, just as fuente_ goes
  // before remoto_.
  fuenteRemota_->SetDataSet(&conexion_->Diario());
  gridRemota_->SetDataSource(fuenteRemota_.get());
  lay->addWidget(gridRemota_, 2);

  auto* botones = new QHBoxLayout;
  auto* conectar = new QPushButton(QStringLiteral("&Conectar"), this);
  conectar->setObjectName(QStringLiteral("BitBtnConectar"));
  auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
  auto* abrir = new QPushButton(QStringLiteral("Button1"), this);
  abrir->setObjectName(QStringLiteral("Button1"));
  botones->addStretch(1);
  botones->addWidget(conectar);
  botones->addWidget(cancelar);
  botones->addWidget(abrir);
  lay->addLayout(botones);
  connect(conectar, &QPushButton::clicked, this, [this] { ConectarClick(); });
  SetButtonModalResult(cancelar, this, mrCancel);
  connect(abrir, &QPushButton::clicked, this, [this] { Button1Click(); });
  resize(760, 520);
}

// The grids and the navigator are child widgets, deleted by the QWidget base after the unique_ptr
// members are gone. Unhooking them here keeps them from holding pointers to destroyed data
// sources.
TFormRemoto::~TFormRemoto() {
  gridRemota_->SetDataSource(nullptr);
  navegador_->SetDataSource(nullptr);
  grid_->SetDataSource(nullptr);
}

void TFormRemoto::ConectarClick() {
  TServidorRemoto servidor;
  if (!TConexionRemota::LeeServidor(*remoto_, servidor)) {
    MessageDlg(kAtencion,
               QStringLiteral("No hay ningún servidor seleccionado. Abra la lista de servidores "
                              "(\"Button1\") y elija en ella el servidor al que desea conectar."),
               TMsgDlgType::mtInformation, mbOK, this);
    return;
  }
  std::string error;
  {
    // The inner block destroys reloj as soon as Conecta returns, before a message box can open.
    THourglass reloj;
    // Without a data module the data root is passed as an empty string.
    error = conexion_->Conecta(servidor, DM ? DM->RutaDatos : std::string());
  }
  if (!error.empty()) {
    MessageDlg(kAtencion, QString::fromStdString(error), TMsgDlgType::mtError, mbOK, this);
    return;
  }
  // The book's short fields have titles wider than their values.
  gridRemota_->resizeColumnsToContents();
}

void TFormRemoto::Button1Click() {
  try {
    // Closing first lets the button be pressed again: the names are set on a closed table and the
    // list is read anew.
    remoto_->Close();
    remoto_->SetDatabaseName(DM ? DM->RutaGeneral : std::string());
    remoto_->SetTableName("Remoto");
    remoto_->Open();
    // The grid has its columns now: the window grows to show the whole row
    // of a server, so that the user and the password need no scrolling.
    const QMargins m = layout()->contentsMargins();
    // The width of a full row. Columns of 800, a row header of 20, a frame of 1 on each side and a
    // scroll bar of 16 give 838; with margins of 9 and 9 the window needs 856, so one 760 wide
    // grows to 856.
    const int fila = grid_->horizontalHeader()->length() + grid_->verticalHeader()->width() +
                     2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width();
    // The window only grows: a wider one keeps its size, and the height is left alone.
    if (fila + m.left() + m.right() > width()) resize(fila + m.left() + m.right(), height());
  } catch (const std::exception& e) {
    MessageDlg(kAtencion,
               QStringLiteral("No se ha podido abrir la lista de servidores remotos: ") +
                   QString::fromUtf8(e.what()),
               TMsgDlgType::mtError, mbOK, this);
  }
}

}  // namespace quarix::app
