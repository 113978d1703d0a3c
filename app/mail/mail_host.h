// What the e-mail windows need from the rest of the program: the open
// company's sender data (the data module moves its company table back to the
// open company first). The program's data module implements it.
#pragma once

#include <QString>

namespace quintaral::mail {

struct TMailSender {
  QString email;   // EMAIL of the open company
  QString nombre;  // NOMBRE of the open company
};

class TMailHost {
 public:
  virtual ~TMailHost() = default;
  virtual TMailSender ReposicionaEmpresaActiva() = 0;
};

// Where the sending windows find the system's resolvers and the mail
// exchangers' port; tests point them at their own servers.
struct TMailSettings {
  QString resolv_conf = QStringLiteral("/etc/resolv.conf");
  quint16 smtp_port = 25;
};

const TMailSettings& MailSettings();
TMailSettings SetMailSettings(TMailSettings settings);  // answers the previous ones

}  // namespace quintaral::mail
