#include "app/settings/form_remoto.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

TFormRemoto::TFormRemoto(QWidget* parent)
    : TForm(QStringLiteral("TFormRemoto"), QStringLiteral("FormRemoto"), parent),
      remoto_(std::make_unique<TQuarixTable>()),
      fuente_(std::make_unique<db::TDataSource>()) {
  SetCaption(QStringLiteral("Conexión a equipos remotos"));
  auto* lay = new QVBoxLayout(this);
  grid_ = new TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  fuente_->SetDataSet(remoto_.get());
  grid_->SetDataSource(fuente_.get());
  grid_->SetColumns({{QStringLiteral("Cliente"), 50, {}},
                     {QStringLiteral("IP"), 15, {}},
                     {QStringLiteral("Puerto"), 10, {}},
                     {QStringLiteral("AdminPuerto"), 10, {}},
                     {QStringLiteral("Usuario"), 30, {}},
                     {QStringLiteral("Password"), 30, {}}});
  lay->addWidget(grid_);
  auto* botones = new QHBoxLayout;
  auto* conectar = new QPushButton(QStringLiteral("&Conectar"), this);
  conectar->setObjectName(QStringLiteral("BitBtnConectar"));
  auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
  auto* abrir = new QPushButton(QStringLiteral("Button1"), this);
  abrir->setObjectName(QStringLiteral("Button1"));
  botones->addWidget(conectar);
  botones->addWidget(cancelar);
  botones->addWidget(abrir);
  lay->addLayout(botones);
  connect(conectar, &QPushButton::clicked, this, [this] { ConectarClick(); });
  SetButtonModalResult(cancelar, this, mrCancel);
  connect(abrir, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TFormRemoto::~TFormRemoto() { grid_->SetDataSource(nullptr); }

void TFormRemoto::ConectarClick() {
  MessageDlg(QStringLiteral("Atención:"),
             QStringLiteral("Las conexiones a servidores remotos no están disponibles en esta "
                            "versión de Quintaral."),
             TMsgDlgType::mtInformation, mbOK, this);
}

void TFormRemoto::Button1Click() {
  try {
    remoto_->Close();
    remoto_->SetDatabaseName(DM ? DM->RutaGeneral : std::string());
    remoto_->SetTableName("Remoto");
    remoto_->Open();
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No se ha podido abrir la lista de servidores remotos: ") +
                   QString::fromUtf8(e.what()),
               TMsgDlgType::mtError, mbOK, this);
  }
}

}  // namespace quarix::app
