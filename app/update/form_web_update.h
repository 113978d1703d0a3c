// The web update window: finds out whether the update server offers an
// updater newer than the installed program, downloads and checks it, starts
// it as a silent installation into the start folder and ends the program.
// The main menu opens it modally; at start the automatic processes create it
// hidden and call BuscaActualizaciones.
#pragma once

#include <QString>

#include "app/common/ventanas_registradas.h"
#include "app/update/http_client.h"
#include "app/update/web_update_host.h"
#include "app/update/web_update_settings.h"
#include "platform/ui/form.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quarix {
class TStatusBar;
}

namespace quintaral::update {

class TFormWebUpdate : public quarix::TForm, public quarix::app::IBuscaActualizaciones {
  Q_OBJECT

 public:
  // The start folder is the folder that is current now.
  TFormWebUpdate(TWebUpdateHost& host, TWebUpdateSettings settings, QWidget* parent = nullptr);

  // True when the server's updater is at least one day newer than the
  // installed program. Raises EWebUpdateError.
  bool ExistenActualizaciones();
  // Downloads the file into the start folder and answers its path; the
  // updater is kept only when its length and digest check out. Raises
  // EWebUpdateError.
  QString DescargaFichero(const QString& file_name);
  // Downloads and starts the updater and ends the program; false (with the
  // reason shown) when the program goes on.
  bool Actualiza();
  // The automatic check: says nothing when there is no update.
  void BuscaActualizaciones() override;

  void BtnConectarClick();
  void BtnCancelarClick();

  const QString& StartFolder() const { return start_folder_; }
  THttpClient& Client() { return client_; }

 private:
  void ShowProgress(qint64 received, qint64 total);
  void ShowError(const EWebUpdateError& e);

  TWebUpdateHost& host_;
  TWebUpdateSettings settings_;
  QString start_folder_;
  THttpClient client_;
  bool cancelled_ = false;

  QLabel* instrucciones_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* progreso_ = nullptr;
  QProgressBar* barra_ = nullptr;
  QPushButton* conectar_ = nullptr;
  QPushButton* cancelar_ = nullptr;
  quarix::TStatusBar* status_ = nullptr;
};

// "Copiados 1.235 de 2.000 (61%)": bytes in thousands; without a total only
// the bytes received.
QString ProgressText(qint64 received, qint64 total);

}  // namespace quintaral::update
