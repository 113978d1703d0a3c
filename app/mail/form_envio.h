// The sending window: a list of recipients with each one's outcome, the
// number of connections and the time-out, and a status bar with the counts.
// It owns the relay; a window made for one report mail closes itself when
// the sending ends.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/mail/smtp_relay_server.h"
#include "platform/ui/form.h"

class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

namespace quarix {
class TStatusBar;
}

namespace quintaral::mail {

class TFormEnvio : public quarix::TForm {
  Q_OBJECT

 public:
  explicit TFormEnvio(QWidget* parent = nullptr);
  ~TFormEnvio() override;

  // State images of the rows.
  enum { kImagenEntregado = 0, kImagenFallido = 1, kImagenEnviando = 2 };

  void AsignaDNS();
  // Shows the window and sends to the rows of the list.
  void SendMail();

  void BtnIniciarClick();
  void BtnCancelarClick();
  void BtnSalirClick();

  void AddRecipient(const QString& address, const QString& name);
  int RowCount() const;
  QString RowResult(int row) const;
  int RowImage(int row) const;  // -1: none

  TSmtpRelayServer& Relay() { return relay_; }
  QPlainTextEdit* Memo() const { return memo_; }
  bool SingleMail() const { return single_mail_; }
  void SetSingleMail(bool single) { single_mail_ = single; }
  int Delivered() const { return delivered_; }
  int Failed() const { return failed_; }
  int Waiting() const { return waiting_; }

  // A private folder of this window for the attachment; it goes with the
  // window.
  QString AttachmentFolder();

  QPushButton* Iniciar() const { return iniciar_; }
  QPushButton* Cancelar() const { return cancelar_; }
  QPushButton* Salir() const { return salir_; }

  static QString ResultText(int err);

 protected:
  void FormClose(quarix::TCloseAction& action) override;

 private:
  void Start();
  void GetData(int index, QString& to, QString& subject, QStringList& body);
  void Processed(int index, int err);
  void Finished(bool aborted);
  void ShowStatus();
  void SetImage(QTreeWidgetItem* item, int image);

  TSmtpRelayServer relay_;
  bool single_mail_ = false;
  int waiting_ = 0;
  int delivered_ = 0;
  int failed_ = 0;
  QElapsedTimer started_;
  std::unique_ptr<QTemporaryDir> attachment_dir_;

  QSpinBox* conexiones_ = nullptr;
  QSpinBox* tiempo_ = nullptr;
  QPushButton* iniciar_ = nullptr;
  QPushButton* cancelar_ = nullptr;
  QPushButton* salir_ = nullptr;
  QTreeWidget* lista_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  quarix::TStatusBar* status_ = nullptr;
  QTimer* clock_ = nullptr;
};

}  // namespace quintaral::mail
