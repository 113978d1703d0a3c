// quarix-server: the database server as a headless program. It starts the
// engine as a server engine, keeps the latest log records in memory for the
// administration and writes every record as a line of its log file, and
// stops the engine cleanly on SIGTERM or SIGINT.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/remote/server_factory.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "platform/db/charset.h"
#include "platform/db/date_time.h"

namespace {

using namespace quarix;
using namespace quarix::server;

// Records kept for the administration's log requests.
constexpr std::size_t kKeptLogRecords = 10000;

// Lock guards Records, Failing and the writes to File, since the engine's hooks may run on several
// threads. main sets FileName and File without it, which holds only because it does so before it
// installs the hooks.
struct TDaemonLog {
  std::mutex Lock;
  std::deque<TServerLogRecord> Records;
  // Stays -1 without --log; OnLogEvent then only keeps the record in memory.
  int File = -1;
  std::string FileName;
  // Set while lines cannot be written, so that a full disk is said once on
  // standard error and not at every record.
  bool Failing = false;
};

// Built on the first call, and the language makes that first construction thread-safe, so the
// hooks need no set-up step.
TDaemonLog& DaemonLog() {
  static TDaemonLog log;
  return log;
}

// The text takes 19 characters for a four-digit year, such as 2024-03-05 07:08:09. Milliseconds
// are decoded only because TryDecodeTime delivers them; the line leaves them out.
std::string FormatDateTime(double value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  TryDecodeDate(value, y, mo, d);
  TryDecodeTime(value, h, mi, s, ms);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return text;
}

std::string LogLine(const TServerLogRecord& record) {
  static const char* const kinds[] = {"INFO", "WARN", "ERROR"};
  TLogEvent e = ReadLogRecord(record);
  std::string line = FormatDateTime(e.DateTime);
  line += ' ';
  // A kind of 3 or more would index past the three names, so it prints as a question mark.
  line += e.Kind < 3 ? kinds[e.Kind] : "?";
  line += " [" + std::to_string(e.Category) + "] " + Cp1252ToUtf8(e.Text);
  if (!e.ClientAddress.empty()) line += " client=" + Cp1252ToUtf8(e.ClientAddress);
  if (!e.UserName.empty()) line += " user=" + Cp1252ToUtf8(e.UserName);
  std::string request = RequestNameOfRecord(record);
  if (!request.empty()) line += " request=" + request;
  if (e.ThreadId != 0) line += " thread=" + std::to_string(e.ThreadId);
  return line + "\n";
}

// Engine hook for a new record. The lock is held across both the queue and the write, so the lines
// of the file stand in the same order as the records in memory.
void OnLogEvent(void*, const TServerLogRecord& record) {
  TDaemonLog& log = DaemonLog();
  std::lock_guard<std::mutex> lock(log.Lock);
  log.Records.push_back(record);
  // Once 10000 records are kept, each new one drops the oldest, and the numbers that OnLogRecord
  // answers to move down by one.
  if (log.Records.size() > kKeptLogRecords) log.Records.pop_front();
  if (log.File >= 0) {
    std::string line = LogLine(record);
    // A short write returns a count and leaves errno alone. Cleared here, a zero afterwards means
    // exactly that case, which is then reported as ENOSPC.
    errno = 0;
    const bool written =
        ::write(log.File, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!written && !log.Failing) {
      const int error = errno != 0 ? errno : ENOSPC;
      std::fprintf(stderr,
                   "quarix-server: no se puede escribir en el fichero de registro %s: %s; se "
                   "pierden sus registros hasta que vuelva a haber espacio\n",
                   log.FileName.c_str(), std::strerror(error));
      // The record that met the failure is still shown on standard error. The format has no
      // newline because LogLine already ends with one.
      std::fprintf(stderr, "quarix-server: %s", line.c_str());
    } else if (written && log.Failing) {
      std::fprintf(stderr, "quarix-server: el fichero de registro %s vuelve a escribirse\n",
                   log.FileName.c_str());
    }
    // Messages appear only when this flag changes. Writes that go well, fail, fail and go well
    // again give one failure message at the second and one recovery message at the fourth.
    log.Failing = !written;
  }
}

std::int32_t OnLogCount(void*) {
  TDaemonLog& log = DaemonLog();
  std::lock_guard<std::mutex> lock(log.Lock);
  // The cast cannot overflow, as the queue never holds more than kKeptLogRecords once the lock is
  // free.
  return static_cast<std::int32_t>(log.Records.size());
}

// Numbers from 1, oldest first.
void OnLogRecord(void*, std::int32_t number, TServerLogRecord& record) {
  TDaemonLog& log = DaemonLog();
  std::lock_guard<std::mutex> lock(log.Lock);
  // A number outside the queue leaves the caller's record untouched. The test for 1 comes first so
  // that a negative number is never cast to a huge unsigned one.
  if (number >= 1 && static_cast<std::size_t>(number) <= log.Records.size())
    record = log.Records[static_cast<std::size_t>(number) - 1];
}

void Usage(std::FILE* out) {
  std::fputs(
      "Uso: quarix-server [opciones]\n"
      "  --name TEXTO                 nombre del servidor (DBSRVR)\n"
      "  --description TEXTO          descripción (Quarix Database Server)\n"
      "  --main-address DIRECCIÓN     dirección del puerto principal (127.0.0.1; 0.0.0.0 = todas)\n"
      "  --main-port N                puerto principal (12005; 0 = uno libre)\n"
      "  --main-threads N             hilos en reserva del puerto principal (10)\n"
      "  --admin-address DIRECCIÓN    dirección del puerto de administración (127.0.0.1)\n"
      "  --admin-port N               puerto de administración (12006; 0 = uno libre)\n"
      "  --admin-threads N            hilos en reserva de administración (1)\n"
      "  --encrypted-only             sólo conexiones cifradas\n"
      "  --encryption-password TEXTO  contraseña de cifrado\n"
      "  --config FICHERO             fichero de configuración (dbsrvr.scf)\n"
      "  --config-password TEXTO      contraseña de la configuración\n"
      "  --log FICHERO                fichero de registro\n"
      "  --ready-file FICHERO         escribe los puertos cuando ambos escuchan\n"
      "  --max-pending N              conexiones sin sesión iniciada por dirección (32)\n"
      "Mientras el administrador Admin conserve su contraseña inicial, el servidor sólo\n"
      "escucha en 127.0.0.1. El cifrado de la conexión no es un canal seguro: fuera de\n"
      "este equipo, use una VPN o un túnel SSH o TLS.\n",
      out);
}

// Also parses thread counts and the pending limit, hence the max parameter. The whole text must be
// a decimal number from 0 to max: with 65535, "12005" passes while "70000", "12x" and an empty
// text fail. On failure value keeps what it had.
bool ParsePort(const char* text, std::int32_t& value, std::int32_t max) {
  char* end = nullptr;
  // strtol reports overflow through errno and never clears it, so an older error would reject a
  // good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Written under a temporary name and renamed, so a reader never sees half.
// False with errno set.
bool WriteReadyFile(const std::string& path, std::uint16_t mainPort, std::uint16_t adminPort) {
  // The temporary file lies beside the target because rename replaces a file in one step only
  // within the same file system.
  std::string temp = path + ".tmp";
  std::string text =
      "main " + std::to_string(mainPort) + "\nadmin " + std::to_string(adminPort) + "\n";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  errno = 0;
  int error = 0;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    error = errno != 0 ? errno : ENOSPC;
  // close may report a write error that came late, so its result counts too, but an earlier error
  // is kept as the real cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  // Still zero here only when rename was the step that failed.
  if (error == 0) error = errno;
  ::unlink(temp.c_str());
  // unlink may change errno, so the first error is put back for the caller's message.
  errno = error;
  return false;
}

}  // namespace

namespace {

// The connection threads prepare and run what clients send. The engine's
// bounds on nesting are chosen for a stack of 8 MiB, which a thread gets
// only when the server was started under that limit (ulimit -s): a smaller
// limit would shrink every connection's stack with it.
void GiveThreadsRoomyStacks() {
  // 8 shifted by 20 bits is 8388608 bytes. The default is only ever raised: a larger one stays,
  // and if a call fails the threads keep the default they had. It affects only threads created
  // afterwards, so main calls this first.
  constexpr std::size_t kThreadStack = std::size_t{8} << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  std::size_t size = 0;
  if (pthread_attr_getstacksize(&attr, &size) == 0 && size < kThreadStack &&
      pthread_attr_setstacksize(&attr, kThreadStack) == 0)
    pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

}  // namespace

// Returns 0 after --help or an orderly stop, 2 for a bad command line, and 1 when starting or
// stopping fails. The signal mask, the log file and the hooks must all be in place before
// StartEngine.
int main(int argc, char** argv) {
  GiveThreadsRoomyStacks();
  TServerSettings settings;
  settings.ServerName = "DBSRVR";
  settings.ServerDescription = "Quarix Database Server";
  // Only this machine until the administrator names other addresses.
  settings.ServerMainAddress = "127.0.0.1";
  settings.ServerAdminAddress = "127.0.0.1";
  settings.ServerMainPort = 12005;
  settings.ServerMainThreadCacheSize = 10;
  settings.ServerAdminPort = 12006;
  settings.ServerAdminThreadCacheSize = 1;
  settings.ServerEncryptionPassword = "brumaskipol";
  settings.ServerConfigPassword = "brumaskipol";
  settings.ServerConfigFileName = "dbsrvr.scf";
  std::string logFile;
  std::string readyFile;
  // Signed because ParsePort writes a 32-bit signed value; the option loop accepts only 1 to
  // 10000, so the later cast to unsigned keeps the value.
  std::int32_t maxPending = static_cast<std::int32_t>(server::kDefaultMaxPreLoginPerAddress);

  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      Usage(stdout);
      return 0;
    }
    // Takes no value, so it must be handled before the next argument is claimed as one.
    if (option == "--encrypted-only") {
      settings.ServerEncryptedOnly = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quarix-server: falta el valor de la opción %s\n", argv[i]);
      return 2;
    }
    const char* value = argv[++i];
    // Engine settings take Windows-1252 text. The log and ready file names use the raw value
    // instead, because they go straight to the system's file calls. From here on argv[i - 1] is
    // the option's name.
    std::string text = Utf8ToCp1252(value);
    bool ok = true;
    if (option == "--name")
      settings.ServerName = text;
    else if (option == "--description")
      settings.ServerDescription = text;
    else if (option == "--main-address")
      settings.ServerMainAddress = text;
    else if (option == "--main-port")
      ok = ParsePort(value, settings.ServerMainPort, 65535);
    else if (option == "--main-threads")
      ok = ParsePort(value, settings.ServerMainThreadCacheSize, 1000);
    else if (option == "--admin-address")
      settings.ServerAdminAddress = text;
    else if (option == "--admin-port")
      ok = ParsePort(value, settings.ServerAdminPort, 65535);
    else if (option == "--admin-threads")
      ok = ParsePort(value, settings.ServerAdminThreadCacheSize, 1000);
    else if (option == "--encryption-password")
      settings.ServerEncryptionPassword = text;
    else if (option == "--config")
      settings.ServerConfigFileName = text;
    else if (option == "--config-password")
      settings.ServerConfigPassword = text;
    else if (option == "--log")
      logFile = value;
    else if (option == "--ready-file")
      readyFile = value;
    else if (option == "--max-pending")
      ok = ParsePort(value, maxPending, 10000) && maxPending > 0;
    else {
      std::fprintf(stderr, "quarix-server: opción desconocida: %s\n", argv[i - 1]);
      Usage(stderr);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "quarix-server: valor no válido para %s: %s\n", argv[i - 1], value);
      return 2;
    }
  }

  // Every thread inherits this mask, so the signals reach only sigwait.
  sigset_t stopSignals;
  // Blocked before the engine starts: a thread created earlier would still accept SIGTERM, whose
  // default action ends the process without the shutdown below.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  if (!logFile.empty()) {
    DaemonLog().FileName = logFile;
    // O_APPEND keeps the lines of earlier runs and puts each write at the end of the file.
    DaemonLog().File = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (DaemonLog().File < 0) {
      std::fprintf(stderr, "quarix-server: no se puede abrir el fichero de registro %s: %s\n",
                   logFile.c_str(), std::strerror(errno));
      return 1;
    }
  }

  server::TDataServer::Register();
  TDataEngine& engine = GetEngine();
  engine.SetEngineType(TEngineType::etServer);
  // Installed before StartEngine, so that records logged during the start are kept and written as
  // well.
  engine.SetServerLogEventHook(nullptr, &OnLogEvent);
  engine.SetServerLogCountHook(nullptr, &OnLogCount);
  engine.SetServerLogRecordHook(nullptr, &OnLogRecord);

  try {
    engine.StartEngine({}, settings);
    // The limit is set before either port is started, so it already holds for the first
    // connection.
    if (auto* created = dynamic_cast<server::TDataServer*>(engine.Server()))
      created->SetMaxPreLoginPerAddress(static_cast<std::uint32_t>(maxPending));
    StartAdminServer(engine);
    StartMainServer(engine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarix-server: no se pudo iniciar el servidor: %s\n",
                 Cp1252ToUtf8(e.what()).c_str());
    // The engine may be only partly started, so stopping it may throw too. That error is dropped
    // because the cause has already been printed.
    try {
      engine.StopEngine();
    } catch (...) {
    }
    return 1;
  }

  auto* server = dynamic_cast<server::TDataServer*>(engine.Server());
  // With no TDataServer nothing sets errno, and the zero makes the message below end without a
  // reason.
  errno = 0;
  // The ports come from the server and not from the settings, since port 0 asks for a free one
  // whose number is known only after the start.
  if (!readyFile.empty() &&
      (server == nullptr || !WriteReadyFile(readyFile, server->MainPort(), server->AdminPort()))) {
    const int error = errno;
    std::fprintf(stderr, "quarix-server: no se puede escribir %s%s%s\n", readyFile.c_str(),
                 error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    engine.StopEngine();
    return 1;
  }

  int signalNumber = 0;
  // sigwait returns an error number rather than setting errno; the loop waits again until one of
  // the two signals has been taken.
  while (sigwait(&stopSignals, &signalNumber) != 0) {
  }
  // Sessions kept for a reconnect, or still closing after a logout, hold
  // their tables until the server lets them go.
  if (server != nullptr) server->Shutdown();
  try {
    engine.StopEngine();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarix-server: %s\n", Cp1252ToUtf8(e.what()).c_str());
    return 1;
  }
  // Closed only after StopEngine, so that records logged while stopping still reach the file.
  if (DaemonLog().File >= 0) ::close(DaemonLog().File);
  return 0;
}
