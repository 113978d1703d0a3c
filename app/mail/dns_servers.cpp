/*
 * Gets DNS server entries from a blank-separated list or a resolv.conf file, and turns a single
 * entry into an address and port. The two readers return text unchecked; ParseDnsServer does the
 * validation.
 */
#include "app/mail/dns_servers.h"

#include <QFile>
#include <QRegularExpression>

namespace quintaral::mail {

QStringList SplitDnsList(const QString& list) {
  return list.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QStringList ReadResolvConf(const QString& path) {
  QStringList servers;
  QFile file(path);
  // A file that cannot be opened gives the same empty list as one naming no servers.
  if (!file.open(QIODevice::ReadOnly)) return servers;
  // A resolv.conf is small; a runaway file is not read past a sane size.
  QByteArray text = file.read(64 * 1024);
  for (const QByteArray& raw : text.split('\n')) {
    QString line = QString::fromLatin1(raw).trimmed();
    if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    QStringList words = SplitDnsList(line);
    if (words.size() >= 2 && words[0] == QLatin1String("nameserver")) servers.append(words[1]);
  }
  return servers;
}

// Writes to the output only on success. Host names are refused, since only literal addresses
// parse; a missing or empty port means 53.
bool ParseDnsServer(const QString& entry, TDnsServer* server) {
  QString host = entry.trimmed();
  QString port;
  if (host.startsWith(QLatin1Char('['))) {
    int close = host.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    QString after = host.mid(close + 1);
    host = host.mid(1, close - 1);
    if (!after.isEmpty()) {
      if (!after.startsWith(QLatin1Char(':'))) return false;
      port = after.mid(1);
    }
  } else if (host.count(QLatin1Char(':')) == 1) {
    port = host.section(QLatin1Char(':'), 1);
    host = host.section(QLatin1Char(':'), 0, 0);
  }
  // A scope (fe80::1%eth0) stays with the address.
  QHostAddress address;
  if (!address.setAddress(host)) return false;
  quint16 number = 53;
  if (!port.isEmpty()) {
    bool ok = false;
    uint value = port.toUInt(&ok);
    if (!ok || value == 0 || value > 65535) return false;
    number = static_cast<quint16>(value);
  }
  server->address = address;
  server->port = number;
  return true;
}

}  // namespace quintaral::mail
