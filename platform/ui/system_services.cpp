/*
 * Answers questions about the clock, chance, the network, the user and the machine through one
 * static table of replaceable functions. The table starts empty, and each question copies its
 * entry and calls it, falling back on the real service when the entry is empty. So a table filled
 * in part replaces only those answers.
 */
#include "platform/ui/system_services.h"

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cmath>
#include <utility>

namespace quarix {

namespace {

TSystemServices& Services() {
  static TSystemServices services;
  return services;
}

}  // namespace

TDateTime CurrentDateTime() {
  QDateTime now = QDateTime::currentDateTime();
  QDate d = now.date();
  QTime t = now.time();
  TDateTime date = 0, time = 0;
  TryEncodeDate(d.year(), d.month(), d.day(), date);
  TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time);
  return date + time;
}

TSystemServices DefaultSystemServices() {
  TSystemServices s;
  s.now = [] { return CurrentDateTime(); };
  s.random = [](std::int32_t range) -> std::int32_t {
    // bounded() leaves out its upper limit, so a range of 6 gives 0 to 5.
    return range <= 0 ? 0 : static_cast<std::int32_t>(QRandomGenerator::global()->bounded(range));
  };
  // Connected means an interface that is up, running and not the loopback
  // with an address; the program only uses it to decide whether to try.
  s.internet_connected = [] {
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
      auto f = i.flags();
      if ((f & QNetworkInterface::IsUp) && (f & QNetworkInterface::IsRunning) &&
          !(f & QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
        return true;
    }
    return false;
  };
  s.user_name = [] {
    // The name belongs to the effective user id; USER is read only when that id has no password
    // entry.
    if (const passwd* pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
  };
  s.computer_name = [] { return QSysInfo::machineHostName(); };
  s.beep = [] { QApplication::beep(); };
  return s;
}

TDateTime Now() {
  // Calling a copy keeps the function alive even if it replaces the table while it runs.
  auto f = Services().now;
  return f ? f() : CurrentDateTime();
}

// Goes through Now(), so a replaced clock moves the day too: 45000.75 becomes 45000.
TDateTime Today() { return std::floor(Now()); }

std::int32_t Random(std::int32_t range) {
  auto f = Services().random;
  return f ? f(range) : DefaultSystemServices().random(range);
}

bool InternetConnected() {
  auto f = Services().internet_connected;
  return f ? f() : DefaultSystemServices().internet_connected();
}

QString UserName() {
  auto f = Services().user_name;
  return f ? f() : DefaultSystemServices().user_name();
}

QString ComputerName() {
  auto f = Services().computer_name;
  return f ? f() : DefaultSystemServices().computer_name();
}

void Beep() {
  auto f = Services().beep;
  if (f)
    f();
  else
    QApplication::beep();
}

TSystemServices SetSystemServices(TSystemServices services) {
  // Hands back the previous table; passing that in again restores it.
  return std::exchange(Services(), std::move(services));
}

}  // namespace quarix
