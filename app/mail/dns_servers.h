// Where the relay asks for mail exchangers: the servers given to it, else
// the system's resolvers. An entry is an address with an optional port
// ("127.0.0.1:5353", "[::1]:5353"); without one the DNS port 53.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace quintaral::mail {

// The entries of a blank-separated list, trimmed, empty ones dropped.
QStringList SplitDnsList(const QString& list);

// The "nameserver" addresses of a resolv.conf file, in order; empty when
// the file is missing.
QStringList ReadResolvConf(const QString& path = QStringLiteral("/etc/resolv.conf"));

struct TDnsServer {
  QHostAddress address;
  quint16 port = 53;
};

// False when the entry is not an address (with a port of 1-65535).
bool ParseDnsServer(const QString& entry, TDnsServer* server);

}  // namespace quintaral::mail
