// quarix-admin: the administration of a running quarix-server from the
// command line. Each run connects to the administration port (always
// enciphered), logs in, carries out one order and logs out. Exit code 0 on
// success; an engine error's message goes to standard error with exit code
// 1, a mistake in the command line with exit code 2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/server/admin_client.h"
#include "engine/server/configuration.h"
#include "engine/server/server_log.h"
#include "platform/db/charset.h"
#include "platform/db/date_time.h"

namespace {

using namespace quarix;
using namespace quarix::server;

// A mistake in the command line: its text goes to standard error.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A failure outside the engine, in UTF-8.
struct TFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The engine's message, and the reason the server gave with it where the
// message does not already say it (a configuration that could not be
// written names the file in the message and what the disk said here).
std::string EngineErrorText(const EQuarixEngineError& e) {
  // Both texts must be in UTF-8 before they are compared: the reason comes from the engine in
  // CP1252, and an accented letter in it would otherwise never be found in the message. With the
  // message "cannot write x: disk full" and the reason "disk full" nothing is added; with a
  // message lacking it, " - disk full" follows.
  std::string text = e.MessageUtf8();
  const std::string reason = Cp1252ToUtf8(e.ErrorText());
  if (!reason.empty() && text.find(reason) == std::string::npos) text += " - " + reason;
  return text;
}

// Printed as it stands, so it has to stay in UTF-8. It goes to standard output for --help and to
// standard error after a mistake in the connection options; a mistake found later, in the order
// itself, prints its message alone. The host and port it names as defaults are set in main, and
// the 60 seconds of --timeout in kMinConnectionTimeout, so these change together.
const char* const kUsage =
    "Uso: quarix-admin [--host SERVIDOR] [--port N] [--user USUARIO] [--password-file FICHERO]\n"
    "                  [--password CLAVE] [--encryption-password CLAVE] ORDEN ...\n"
    "Por omisión: 127.0.0.1, puerto 12006 y el administrador inicial del servidor (Admin).\n"
    "La contraseña se toma de --password-file (su primera línea), de la variable de\n"
    "entorno QUARIX_ADMIN_PASSWORD o se pide en el terminal sin mostrarla; --password\n"
    "la deja a la vista de los demás usuarios del equipo en la lista de procesos.\n"
    "Órdenes:\n"
    "  users | user add NOMBRE CLAVE [--description T] [--admin] [--max-connections N]\n"
    "        | user modify NOMBRE [--password C] [--description T] [--admin sí|no]\n"
    "                             [--max-connections N]\n"
    "        | user delete NOMBRE | user show NOMBRE\n"
    "  dbs | db add NOMBRE CARPETA [--description T] | db modify NOMBRE [--directory D]\n"
    "      [--description T] | db delete NOMBRE | db show NOMBRE\n"
    "  dbuser add|modify BASE USUARIO --rights DERECHOS | dbuser delete BASE USUARIO\n"
    "         | dbuser show BASE [USUARIO]\n"
    "  procs | proc add NOMBRE [--description T] | proc modify NOMBRE --description T\n"
    "        | proc delete NOMBRE | proc show NOMBRE\n"
    "  procuser add|modify PROC USUARIO [--rights DERECHOS] | procuser delete PROC USUARIO\n"
    "           | procuser show PROC [USUARIO]\n"
    "  events | event add|modify NOMBRE [--description T] [--kind TIPO] [--start-date AAAA-MM-DD]\n"
    "         [--end-date F] [--start-time HH:MM] [--end-time H] [--interval N]\n"
    "         [--days dom,lun,...] [--day N] [--weekday N] [--months 1,2,...]\n"
    "         | event delete NOMBRE | event show NOMBRE\n"
    "  config show | config set [--deny-logins sí|no] [--max-connections N] [--timeout N]\n"
    "         [--dead-interval N] [--dead-expiry N] [--max-dead N] [--temp-dir D]\n"
    "         [--allow LISTA] [--block LISTA]\n"
    "         --timeout: segundos (60 o más, 300 por omisión) que se espera a un\n"
    "         cliente callado, contados desde su última petición: pasado ese tiempo\n"
    "         su sesión está muerta, sus transacciones se deshacen y sus bloqueos se\n"
    "         liberan, aunque la red callara sin cortar la conexión; hasta entonces,\n"
    "         un cliente cuya conexión se cortó puede recuperar su sesión.\n"
    "         --dead-expiry: segundos que se guarda la sesión de un cliente\n"
    "         desconectado que no tenía nada bloqueado.\n"
    "  log [from N] | sessions | session disconnect|remove IDENTIFICADOR\n"
    "  server start|stop|uptime\n"
    "DERECHOS: all, none, un número, o una lista separada por comas de read, insert,\n"
    "update, delete, create, alter, drop, rename, maintain, backup, restore (execute\n"
    "para procedimientos).\n";

// Seconds. ConfigOrder passes it to ParseNumber as the lower limit of --timeout, so 59 is refused
// here and 60 is accepted.
constexpr long kMinConnectionTimeout = 60;

// The index of a name is the number of its bit in the rights mask: read is bit 0 (1), delete is
// bit 3 (8), restore is bit 10 (1024). ParseRights and RightsText both rely on this order and on
// there being 11 names, so moving one would change the meaning of masks already stored.
const char* const kRightNames[] = {"read", "insert", "update",   "delete", "create", "alter",
                                   "drop", "rename", "maintain", "backup", "restore"};
// The index is the position in the schedule's Days array, Sunday first. Words are compared
// exactly, so they are written without accents and in lower case, both when read and when shown.
const char* const kDayNames[] = {"dom", "lun", "mar", "mie", "jue", "vie", "sab"};
// The index is the RunKind value: once is 0, monthly is 4. The loops and tests that use the table
// have its size, 5, written out.
const char* const kKindNames[] = {"once", "hourly", "daily", "weekly", "monthly"};

// The border between the two character sets: command line and terminal are UTF-8, the engine's
// strings are CP1252. Names and descriptions pass through here once on the way in and through
// ToUser once on the way out; converting twice would spoil accented letters.
std::string ToEngine(std::string_view text) { return Utf8ToCp1252(text); }
std::string ToUser(std::string_view text) { return Cp1252ToUtf8(text); }

// Goes into the buffer of standard output, which main flushes after the logout.
void Print(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

// The words of the order, with its "--name value" options taken apart.
class TArguments {
 public:
  // Options may stand anywhere among the words, since what is not an option or its value keeps its
  // order in positional_. An option outside the flags takes the next word whatever it looks like,
  // even one that begins with "--", so a description may start with dashes. A lone "--" counts as
  // an ordinary word.
  TArguments(std::vector<std::string> words, const std::vector<std::string>& flags) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w.rfind("--", 0) == 0 && w.size() > 2) {
        bool flag = false;
        for (const auto& f : flags) flag = flag || f == w;
        // A flag stands without a value at the end of the words or before another option, and then
        // means yes. Before a plain word it takes that word: "--admin no" stores "no", and
        // "--admin ana" stores "ana", which ParseYesNo later refuses. So a bare flag belongs after
        // the names.
        if (flag && (i + 1 >= words.size() || words[i + 1].rfind("--", 0) == 0)) {
          // Must be a text that ParseYesNo accepts as yes, because the orders read a bare flag and
          // a written value in the same way.
          options_[w] = "sí";
          continue;
        }
        if (i + 1 >= words.size()) throw TUsageError("falta el valor de la opción " + w);
        // The increment skips the value, so that the loop does not take it for a positional word
        // as well. An option given twice keeps its last value.
        options_[w] = words[++i];
      } else {
        positional_.push_back(w);
      }
    }
  }
  std::size_t Count() const { return positional_.size(); }
  // Position 0 is the order, 1 the action, 2 usually the name it acts on. The text in "what"
  // completes the message when the word is missing. The reference points into positional_, which
  // does not change after construction, so callers may hold it as long as the object lives.
  const std::string& At(std::size_t i, const char* what) const {
    if (i >= positional_.size()) throw TUsageError(std::string("falta ") + what);
    return positional_[i];
  }
  // The word at index n is the first one too many, and the message names it. The count includes
  // the order and its action: "user delete ana" is 3.
  void NoMoreThan(std::size_t n) const {
    if (positional_.size() > n) throw TUsageError("sobra el argumento " + positional_[n]);
  }
  // Taking an option removes it, which is how CheckAllTaken knows what nobody asked for. A second
  // call with the same name therefore finds nothing; keep the value from the first.
  std::optional<std::string> Option(const std::string& name) {
    auto it = options_.find(name);
    if (it == options_.end()) return std::nullopt;
    std::string value = it->second;
    options_.erase(it);
    return value;
  }
  // Every option must have been taken by the order.
  void CheckAllTaken() const {
    if (!options_.empty()) throw TUsageError("opción no reconocida: " + options_.begin()->first);
  }

 private:
  std::vector<std::string> positional_;
  // Keyed by the name with its dashes, as in "--rights". Holds what the order has not taken yet.
  std::map<std::string, std::string> options_;
};

// Base 0 lets strtol read the prefix: "0x10" is 16, "010" is 8 and "10" is 10. The whole text must
// be a number, so "12a" and an empty text are refused, and both limits are included. Callers
// narrow the result with a cast, so max must fit the type they cast to.
long ParseNumber(const std::string& text, long min, long max, const std::string& what) {
  char* end = nullptr;
  // strtol reports overflow through errno alone and does not clear it on success, so a value left
  // by an earlier call would make a good number fail.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max)
    throw TUsageError("valor no válido para " + what + ": " + text);
  return value;
}

// Compared exactly, so "Yes" is refused. Anything that is neither yes nor no throws rather than
// counting as no, which keeps a slip from quietly switching a setting off.
bool ParseYesNo(const std::string& text, const std::string& what) {
  if (text == "sí" || text == "si" || text == "yes" || text == "1") return true;
  if (text == "no" || text == "0") return false;
  throw TUsageError("valor no válido para " + what + " (sí o no): " + text);
}

// Empty pieces are dropped and so are spaces, wherever they stand: "lun, ,mie," gives lun and mie,
// and "1 2" gives 12. An empty text gives an empty list, which is how --allow and --block can
// clear their lists.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == ',') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else if (c != ' ') {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Turns the text of --rights into the mask the engine stores. For a database "read,insert,delete"
// gives 1 + 2 + 8 = 11; for a procedure there is a single right, execute, in bit 0. A text that
// begins with a digit is taken as the mask itself, so "11" means the same as those three words. A
// repeated word changes nothing, as the bits are combined with OR.
std::uint32_t ParseRights(const std::string& text, bool procedure) {
  if (text == "all") return procedure ? 1u : kAllDatabaseRights;
  if (text == "none") return 0;
  if (!text.empty() && text[0] >= '0' && text[0] <= '9')
    return static_cast<std::uint32_t>(ParseNumber(text, 0, 0xFFFFFFFFL, "--rights"));
  std::uint32_t rights = 0;
  for (const auto& word : SplitList(text)) {
    bool known = false;
    if (procedure && word == "execute") {
      rights |= 1;
      known = true;
    }
    // For a procedure the loop does not run at all, so "read" is an unknown right there, just as
    // "execute" is for a database.
    for (std::uint32_t bit = 0; !procedure && bit < 11; ++bit)
      if (word == kRightNames[bit]) {
        rights |= 1u << bit;
        known = true;
      }
    if (!known) throw TUsageError("derecho desconocido: " + word);
  }
  return rights;
}

// The way back from ParseRights, in words it would read again: 11 gives "read,insert,delete". Bits
// outside the named rights are not shown; for a procedure bit 0 alone decides.
std::string RightsText(std::uint32_t rights, bool procedure) {
  if (procedure) return (rights & 1) != 0 ? "execute" : "none";
  // Masked before comparing, so that a value with further bits set still reads as "all".
  if ((rights & kAllDatabaseRights) == kAllDatabaseRights) return "all";
  std::string text;
  for (std::uint32_t bit = 0; bit < 11; ++bit)
    if ((rights & (1u << bit)) != 0)
      text += std::string(text.empty() ? "" : ",") + kRightNames[bit];
  return text.empty() ? "none" : text;
}

std::string DateText(double value) {
  int y = 0, m = 0, d = 0;
  // Zero stands for no date here and is shown as "-", as is a value that cannot be decoded.
  if (value == 0 || !TryDecodeDate(value, y, m, d)) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// Zero gets no special treatment, unlike in DateText: it goes to the decoder like other values.
// DateTimeText tests for zero itself, before calling either function, so that a missing moment
// prints one "-" and no time after it.
std::string TimeText(double value) {
  int h = 0, mi = 0, s = 0, ms = 0;
  if (!TryDecodeTime(value, h, mi, s, ms)) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, mi, s);
  return text;
}

std::string DateTimeText(double value) {
  if (value == 0) return "-";
  return DateText(value) + " " + TimeText(value);
}

// All three fields must be read, and TryEncodeDate then decides whether they form a date; the test
// order matters, because the fields are not filled in unless sscanf matched them.
double ParseDate(const std::string& text, const std::string& what) {
  int y = 0, m = 0, d = 0;
  TDateTime value = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || !TryEncodeDate(y, m, d, value))
    throw TUsageError("fecha no válida para " + what + " (AAAA-MM-DD): " + text);
  return value;
}

// Seconds are optional: "08:30" matches two fields and s keeps its 0, "08:30:15" matches three.
// Fewer than two, or an empty text, for which sscanf returns a negative number, is an error.
double ParseTime(const std::string& text, const std::string& what) {
  int h = 0, m = 0, s = 0;
  TDateTime value = 0;
  const int n = std::sscanf(text.c_str(), "%2d:%2d:%2d", &h, &m, &s);
  if (n < 2 || !TryEncodeTime(h, m, s, 0, value))
    throw TUsageError("hora no válida para " + what + " (HH:MM): " + text);
  return value;
}

void PrintNames(const std::vector<std::string>& names) {
  for (const auto& name : names) Print(ToUser(name));
}

// ---- Orders ----

void UserOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (add, modify, delete o show)");
  const std::string name = ToEngine(a.At(2, "el nombre del usuario"));
  if (action == "add" || action == "modify") {
    TConfigUser user;
    if (action == "add") {
      a.NoMoreThan(4);
      user.Password = ToEngine(a.At(3, "la contraseña"));
    } else {
      a.NoMoreThan(3);
      // ModifyUser receives the whole record, not the differences. Without reading it first, the
      // fields whose options were not given would go back to their defaults.
      user = admin.GetUser(name);
      if (auto p = a.Option("--password")) user.Password = ToEngine(*p);
    }
    if (auto d = a.Option("--description")) user.Description = ToEngine(*d);
    if (auto v = a.Option("--admin")) user.Administrator = ParseYesNo(*v, "--admin") ? 1 : 0;
    if (auto m = a.Option("--max-connections"))
      user.MaxConnections =
          static_cast<std::uint16_t>(ParseNumber(*m, 0, 65535, "--max-connections"));
    a.CheckAllTaken();
    if (action == "add")
      admin.AddUser(name, user);
    else
      admin.ModifyUser(name, user);
    return;
  }
  a.NoMoreThan(3);
  a.CheckAllTaken();
  if (action == "delete") return admin.DeleteUser(name);
  if (action != "show") throw TUsageError("acción desconocida: " + action);
  const TConfigUser user = admin.GetUser(name);
  Print("Usuario: " + ToUser(name));
  Print("Contraseña: " + ToUser(user.Password));
  Print("Descripción: " + ToUser(user.Description));
  Print(std::string("Administrador: ") + (user.Administrator != 0 ? "sí" : "no"));
  Print("Conexiones máximas: " + std::to_string(user.MaxConnections));
}

// Adding has its own branch because it accepts one word more, the directory. The other actions
// share the limit of three words checked below.
void DatabaseOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (add, modify, delete o show)");
  const std::string name = ToEngine(a.At(2, "el nombre de la base de datos"));
  if (action == "add") {
    a.NoMoreThan(4);
    const std::string directory = ToEngine(a.At(3, "la carpeta"));
    const std::string description = ToEngine(a.Option("--description").value_or(""));
    a.CheckAllTaken();
    return admin.AddDatabase(name, description, directory);
  }
  a.NoMoreThan(3);
  if (action == "modify") {
    std::string description, directory;
    // ModifyDatabase takes both texts, so the current ones are read first and each option replaces
    // its own.
    admin.GetDatabase(name, description, directory);
    if (auto d = a.Option("--description")) description = ToEngine(*d);
    if (auto d = a.Option("--directory")) directory = ToEngine(*d);
    a.CheckAllTaken();
    return admin.ModifyDatabase(name, description, directory);
  }
  a.CheckAllTaken();
  if (action == "delete") return admin.DeleteDatabase(name);
  if (action != "show") throw TUsageError("acción desconocida: " + action);
  std::string description, directory;
  admin.GetDatabase(name, description, directory);
  Print("Base de datos: " + ToUser(name));
  Print("Descripción: " + ToUser(description));
  Print("Carpeta: " + ToUser(directory));
  // The name list carries no rights, so each user takes a further call to learn them.
  for (const auto& user : admin.GetDatabaseUserNames(name))
    Print("Usuario: " + ToUser(user) + " " + RightsText(admin.GetDatabaseUser(name, user), false));
}

void ProcedureOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (add, modify, delete o show)");
  const std::string name = ToEngine(a.At(2, "el nombre del procedimiento"));
  a.NoMoreThan(3);
  if (action == "add" || action == "modify") {
    std::string description;
    // For modify the stored description is the starting point, so leaving out --description keeps
    // it; for add it starts empty.
    if (action == "modify") description = admin.GetProcedure(name);
    if (auto d = a.Option("--description")) description = ToEngine(*d);
    a.CheckAllTaken();
    if (action == "add")
      admin.AddProcedure(name, description);
    else
      admin.ModifyProcedure(name, description);
    return;
  }
  a.CheckAllTaken();
  if (action == "delete") return admin.DeleteProcedure(name);
  if (action != "show") throw TUsageError("acción desconocida: " + action);
  Print("Procedimiento: " + ToUser(name));
  Print("Descripción: " + ToUser(admin.GetProcedure(name)));
  for (const auto& user : admin.GetProcedureUserNames(name))
    Print("Usuario: " + ToUser(user) + " " + RightsText(admin.GetProcedureUser(name, user), true));
}

// dbuser and procuser: the same four actions on the entries of a database
// or of a procedure.
void EntryOrder(TAdminClient& admin, TArguments& a, bool procedure) {
  const std::string& action = a.At(1, "la acción (add, modify, delete o show)");
  const std::string owner = ToEngine(
      a.At(2, procedure ? "el nombre del procedimiento" : "el nombre de la base de datos"));
  // Three words mean that no user was named, as in "dbuser show BASE": all its entries are listed.
  // With a fourth word the order goes on below and shows that user alone. This has to come before
  // the user is asked for, since At would throw.
  if (action == "show" && a.Count() == 3) {
    a.CheckAllTaken();
    const auto users =
        procedure ? admin.GetProcedureUserNames(owner) : admin.GetDatabaseUserNames(owner);
    for (const auto& user : users) {
      const std::uint32_t rights =
          procedure ? admin.GetProcedureUser(owner, user) : admin.GetDatabaseUser(owner, user);
      Print(ToUser(user) + " " + RightsText(rights, procedure));
    }
    return;
  }
  a.NoMoreThan(4);
  const std::string user = ToEngine(a.At(3, "el usuario"));
  if (action == "add" || action == "modify") {
    auto text = a.Option("--rights");
    // A database entry needs its rights stated, on modify too, as the old ones are not read back.
    // A procedure has one right to give, so leaving the option out means "execute", mask 1.
    if (!text && !procedure) throw TUsageError("falta --rights");
    const std::uint32_t rights = ParseRights(text.value_or("execute"), procedure);
    a.CheckAllTaken();
    if (procedure) {
      if (action == "add")
        admin.AddProcedureUser(owner, user, rights);
      else
        admin.ModifyProcedureUser(owner, user, rights);
    } else if (action == "add") {
      admin.AddDatabaseUser(owner, user, rights);
    } else {
      admin.ModifyDatabaseUser(owner, user, rights);
    }
    return;
  }
  a.CheckAllTaken();
  if (action == "delete")
    return procedure ? admin.DeleteProcedureUser(owner, user)
                     : admin.DeleteDatabaseUser(owner, user);
  if (action != "show") throw TUsageError("acción desconocida: " + action);
  const std::uint32_t rights =
      procedure ? admin.GetProcedureUser(owner, user) : admin.GetDatabaseUser(owner, user);
  Print(ToUser(user) + " " + RightsText(rights, procedure));
}

// Changes the fields whose options are present and leaves the rest, so the same function serves
// add, on a default schedule, and modify, on the stored one. If a value is wrong it throws with s
// partly changed; EventOrder then drops s without sending it.
void ReadScheduleOptions(TArguments& a, TConfigEventSchedule& s) {
  if (auto v = a.Option("--description")) s.Description = ToEngine(*v);
  if (auto v = a.Option("--kind")) {
    // Names are tried first and anything else must be a number, so "weekly" and "3" both give 3.
    // Numbers up to 255 are let through, beyond the five named kinds, and "event show" prints
    // those as numbers.
    bool named = false;
    for (std::uint8_t k = 0; k < 5; ++k)
      if (*v == kKindNames[k]) {
        s.RunKind = k;
        named = true;
      }
    if (!named) s.RunKind = static_cast<std::uint8_t>(ParseNumber(*v, 0, 255, "--kind"));
  }
  if (auto v = a.Option("--start-date")) s.StartDate = ParseDate(*v, "--start-date");
  if (auto v = a.Option("--end-date")) s.EndDate = ParseDate(*v, "--end-date");
  if (auto v = a.Option("--start-time")) s.StartTime = ParseTime(*v, "--start-time");
  if (auto v = a.Option("--end-time")) s.EndTime = ParseTime(*v, "--end-time");
  if (auto v = a.Option("--interval"))
    s.Interval = static_cast<std::uint16_t>(ParseNumber(*v, 0, 65535, "--interval"));
  if (auto v = a.Option("--days")) {
    // The option replaces the whole set instead of adding to it: with "lun,mie" only Days[1] and
    // Days[3] end up set, whatever was stored before. An empty list leaves no day set.
    s.Days.fill(0);
    for (const auto& word : SplitList(*v)) {
      bool known = false;
      for (std::size_t d = 0; d < 7; ++d)
        if (word == kDayNames[d]) {
          s.Days[d] = 1;
          known = true;
        }
      if (!known)
        throw TUsageError("día desconocido: " + word + " (dom, lun, mar, mie, jue, vie, sab)");
    }
  }
  if (auto v = a.Option("--day"))
    s.DayOfMonth = static_cast<std::uint8_t>(ParseNumber(*v, 0, 255, "--day"));
  if (auto v = a.Option("--weekday"))
    s.Weekday = static_cast<std::uint8_t>(ParseNumber(*v, 0, 7, "--weekday"));
  if (auto v = a.Option("--months")) {
    // Replaces the stored months as --days does with the days. Months are typed from 1 and stored
    // from 0, so "1,12" sets Months[0] and Months[11]; the range check is also what keeps the
    // index within the array.
    s.Months.fill(0);
    for (const auto& word : SplitList(*v))
      s.Months[static_cast<std::size_t>(ParseNumber(word, 1, 12, "--months")) - 1] = 1;
  }
}

void EventOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (add, modify, delete o show)");
  const std::string name = ToEngine(a.At(2, "el nombre del evento"));
  a.NoMoreThan(3);
  if (action == "add" || action == "modify") {
    TConfigEventSchedule s;
    // The whole schedule is sent back, so modify begins with the stored one. LastRun belongs to
    // the event and not to its schedule, and takes no part in this.
    if (action == "modify") s = admin.GetEvent(name).Schedule;
    ReadScheduleOptions(a, s);
    a.CheckAllTaken();
    if (action == "add")
      admin.AddEvent(name, s);
    else
      admin.ModifyEvent(name, s);
    return;
  }
  a.CheckAllTaken();
  if (action == "delete") return admin.DeleteEvent(name);
  if (action != "show") throw TUsageError("acción desconocida: " + action);
  const TConfigEvent event = admin.GetEvent(name);
  const TConfigEventSchedule& s = event.Schedule;
  std::string days, months;
  // Builds lists in the form --days and --months accept, so that what is shown can be typed again:
  // Days[1] and Days[3] print as "lun,mie", Months[0] as "1".
  for (std::size_t d = 0; d < 7; ++d)
    if (s.Days[d] != 0) days += std::string(days.empty() ? "" : ",") + kDayNames[d];
  for (std::size_t m = 0; m < 12; ++m)
    if (s.Months[m] != 0) months += (months.empty() ? "" : ",") + std::to_string(m + 1);
  Print("Evento: " + ToUser(name));
  Print("Descripción: " + ToUser(s.Description));
  Print("Tipo: " +
        (s.RunKind < 5 ? std::string(kKindNames[s.RunKind]) : std::to_string(s.RunKind)));
  Print("Fechas: " + DateText(s.StartDate) + " a " + DateText(s.EndDate));
  Print("Horas: " + TimeText(s.StartTime) + " a " + TimeText(s.EndTime));
  Print("Intervalo: " + std::to_string(s.Interval));
  Print("Días: " + (days.empty() ? "-" : days));
  Print("Día del mes: " + std::to_string(s.DayOfMonth));
  Print("Día de la semana: " + std::to_string(s.Weekday));
  Print("Meses: " + (months.empty() ? "-" : months));
  Print("Última ejecución: " + DateTimeText(event.LastRun));
}

// Joins without spaces, in the form that SplitList takes apart again.
std::string JoinList(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& item : list) text += (text.empty() ? "" : ",") + ToUser(item);
  return text;
}

void ConfigOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (show o set)");
  a.NoMoreThan(2);
  // Needed by both actions: show prints it, and set sends the whole of it back with the given
  // options changed, which keeps the other settings as they were.
  TConfigSettings s = admin.GetConfig();
  if (action == "set") {
    // Takes the option if it is there and leaves the field alone if not. The upper limit is that
    // of a 16-bit field, so the cast loses nothing; the lower one is 0 unless the setting has its
    // own.
    auto number = [&](const char* option, std::uint16_t& field, long least = 0) {
      if (auto v = a.Option(option))
        field = static_cast<std::uint16_t>(ParseNumber(*v, least, 65535, option));
    };
    if (auto v = a.Option("--deny-logins")) s.DenyLogins = ParseYesNo(*v, "--deny-logins") ? 1 : 0;
    number("--max-connections", s.MaxConnections);
    // The server would raise a shorter one to 60 without a word.
    number("--timeout", s.ConnectionTimeout, kMinConnectionTimeout);
    number("--dead-interval", s.DeadSessionInterval);
    number("--dead-expiry", s.DeadSessionExpiry);
    number("--max-dead", s.MaxDeadSessions);
    if (auto v = a.Option("--temp-dir")) s.TempDirectory = ToEngine(*v);
    // The new list replaces the old one; an empty value leaves the list empty.
    if (auto v = a.Option("--allow")) s.AllowedAddresses = SplitList(ToEngine(*v));
    if (auto v = a.Option("--block")) s.BlockedAddresses = SplitList(ToEngine(*v));
    a.CheckAllTaken();
    return admin.ModifyConfig(s);
  }
  a.CheckAllTaken();
  if (action != "show") throw TUsageError("acción desconocida: " + action);
  Print(std::string("Denegar accesos: ") + (s.DenyLogins != 0 ? "sí" : "no"));
  Print("Conexiones máximas: " + std::to_string(s.MaxConnections));
  Print("Tiempo de espera: " + std::to_string(s.ConnectionTimeout));
  Print("Intervalo de sesiones muertas: " + std::to_string(s.DeadSessionInterval));
  Print("Caducidad de sesiones muertas: " + std::to_string(s.DeadSessionExpiry));
  Print("Sesiones muertas máximas: " + std::to_string(s.MaxDeadSessions));
  Print("Carpeta temporal: " + ToUser(s.TempDirectory));
  Print("Direcciones permitidas: " + JoinList(s.AllowedAddresses));
  Print("Direcciones bloqueadas: " + JoinList(s.BlockedAddresses));
}

void LogOrder(TAdminClient& admin, TArguments& a) {
  // Records are numbered from 1, so without "from" the log is printed from its beginning.
  std::int32_t from = 1;
  if (a.Count() > 1) {
    if (a.At(1, "from") != "from") throw TUsageError("se esperaba «from N»");
    from = static_cast<std::int32_t>(
        ParseNumber(a.At(2, "el número de registro"), 1, 0x7FFFFFFF, "from"));
    a.NoMoreThan(3);
  }
  a.CheckAllTaken();
  static const char* const kinds[] = {"INFO", "WARN", "ERROR"};
  // Read once, so the listing ends even while the server keeps writing; records added meanwhile
  // are not printed. A start beyond the count prints nothing.
  const std::int32_t count = admin.GetLogCount();
  // Oldest first, so the newest record is the last line.
  for (std::int32_t n = from; n <= count; ++n) {
    const TLogEvent e = ReadLogRecord(admin.GetLogRecord(n));
    std::string line = std::to_string(n) + " " + DateTimeText(e.DateTime) + " " +
                       (e.Kind < 3 ? kinds[e.Kind] : "?") + " [" + std::to_string(e.Category) +
                       "] " + ToUser(e.Text);
    // Client, user and session are added when the record has them, with a name before each value
    // so that a line remains clear when some are missing.
    if (!e.ClientAddress.empty()) line += " client=" + ToUser(e.ClientAddress);
    if (!e.UserName.empty()) line += " user=" + ToUser(e.UserName);
    if (e.SessionHandle != 0) line += " session=" + std::to_string(e.SessionHandle);
    Print(line);
  }
}

void SessionsOrder(TAdminClient& admin) {
  TAdminSessionInfo info;
  // There is no count to ask for: sessions are fetched by number from 1 until the client answers
  // false.
  for (std::int32_t n = 1; admin.GetSessionInfo(n, info); ++n) {
    std::string line = std::to_string(info.Handle) + " " + ToUser(info.UserName);
    line +=
        info.ClientAddress.empty() ? " desconectada" : " conectada " + ToUser(info.ClientAddress);
    line += " desde " + DateTimeText(info.Created) + " último " + DateTimeText(info.LastAttach);
    if (!info.LastAddress.empty()) line += " última-dirección " + ToUser(info.LastAddress);
    Print(line);
  }
}

// Returns the exit code instead of nothing like the other orders, because an unknown session is an
// answer and not an exception: it must still give code 1, and main logs out normally afterwards.
int SessionOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (disconnect o remove)");
  const auto handle = static_cast<std::uint32_t>(
      ParseNumber(a.At(2, "el identificador de la sesión"), 0, 0xFFFFFFFFL, "la sesión"));
  a.NoMoreThan(3);
  a.CheckAllTaken();
  bool found;
  if (action == "disconnect")
    found = admin.DisconnectSession(handle);
  else if (action == "remove")
    found = admin.RemoveSession(handle);
  else
    throw TUsageError("acción desconocida: " + action);
  if (found) return 0;
  std::fprintf(stderr, "quarix-admin: no hay ninguna sesión %u\n", handle);
  return 1;
}

void ServerOrder(TAdminClient& admin, TArguments& a) {
  const std::string& action = a.At(1, "la acción (start, stop o uptime)");
  a.NoMoreThan(2);
  a.CheckAllTaken();
  if (action == "start") return admin.StartServer();
  if (action == "stop") return admin.StopServer();
  if (action != "uptime") throw TUsageError("acción desconocida: " + action);
  // A negative time means that the server is stopped and is printed as the word "detenido";
  // otherwise the number of seconds is printed alone, easy for a script to read.
  const std::int64_t seconds = admin.GetUpTime();
  Print(seconds < 0 ? std::string("detenido") : std::to_string(seconds));
}

// Returns the exit code of the program. The orders that return nothing are joined to 0 with a
// comma; SessionOrder supplies its own code. Failures leave as exceptions and are turned into
// codes by main.
int RunOrder(TAdminClient& admin, TArguments& a) {
  const std::string& order = a.At(0, "la orden");
  // The request comes in as a function rather than as its result, so that the arguments are
  // checked before anything is asked of the server.
  auto list = [&](auto&& names) {
    a.NoMoreThan(1);
    a.CheckAllTaken();
    PrintNames(names());
    return 0;
  };
  if (order == "users") return list([&] { return admin.GetUserNames(); });
  if (order == "dbs") return list([&] { return admin.GetDatabaseNames(); });
  if (order == "procs") return list([&] { return admin.GetProcedureNames(); });
  if (order == "events") return list([&] { return admin.GetEventNames(); });
  if (order == "user") return UserOrder(admin, a), 0;
  if (order == "db") return DatabaseOrder(admin, a), 0;
  if (order == "dbuser") return EntryOrder(admin, a, false), 0;
  if (order == "proc") return ProcedureOrder(admin, a), 0;
  if (order == "procuser") return EntryOrder(admin, a, true), 0;
  if (order == "event") return EventOrder(admin, a), 0;
  if (order == "config") return ConfigOrder(admin, a), 0;
  if (order == "log") return LogOrder(admin, a), 0;
  if (order == "sessions") {
    a.NoMoreThan(1);
    a.CheckAllTaken();
    return SessionsOrder(admin), 0;
  }
  if (order == "session") return SessionOrder(admin, a);
  if (order == "server") return ServerOrder(admin, a), 0;
  throw TUsageError("orden desconocida: " + order);
}

// The IPv4 address of a host name; a dotted address stays as it is.
std::string ResolveHost(const std::string& host) {
  // Main compares the result with the host it passed to see whether a name was resolved, so a
  // dotted address must come back unchanged.
  in_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return host;
  addrinfo hints{};
  // Restricting the search to IPv4 is what makes the cast to sockaddr_in below valid. The first
  // address found is the one used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    throw TFailure("no se encuentra el servidor " + host);
  // Holds a copy of the address, since the list from getaddrinfo is released before returning.
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
  ::freeaddrinfo(found);
  return text;
}

// The password from the terminal, without echo; false when there is no
// terminal to ask on.
bool AskPassword(const std::string& user, std::string& password) {
  // The terminal is opened directly, so the question works even when standard input or output is
  // redirected to a file or a pipe.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    // Typed characters are not shown, but ECHONL still shows the line end, so that later output
    // starts on a line of its own. Setting this with TCSAFLUSH also discards what was typed before
    // the prompt.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const std::string prompt = "Contraseña de " + ToUser(user) + ": ";
  // False if the prompt could not be written whole. Nothing is read then, but the terminal is
  // still restored below before the failure is returned.
  bool ok = ::write(tty, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size());
  std::string line;
  char c = 0;
  while (ok) {
    const ssize_t n = ::read(tty, &c, 1);
    // A signal may interrupt the read before any byte arrives; that is not the end of the line, so
    // it is tried again.
    if (n < 0 && errno == EINTR) continue;
    // End of input closes the line like Enter does, and what was typed so far is the password.
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  // Uses the settings saved before the echo was turned off, which keeps the terminal usable after
  // the program ends.
  if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  password = ToEngine(line);
  return ok;
}

// The first line of the file, without its line end.
std::string ReadPasswordFile(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr)
    throw TFailure("no se puede leer el fichero de contraseña " + file + ": " +
                   std::strerror(errno));
  std::string line;
  // c is an int because EOF has to differ from every byte, 0xFF included.
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
  std::fclose(in);
  // A file with CR LF line ends would otherwise leave a CR in the password. Other blanks, at
  // either end, are part of it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ToEngine(line);
}

}  // namespace

// Works in two stages. The first takes the connection options and gathers the order's words,
// without touching the network; its mistakes print the usage. The second finds the password,
// connects, runs the order and logs out; its mistakes print one message.
int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  long port = 12006;
  std::string user = std::string(kDefaultAdminUser);
  std::optional<std::string> password;
  std::string passwordFile;
  std::string encryptionPassword = "brumaskipol";
  std::vector<std::string> words;
  try {
    int i = 1;
    // The connection options come before the order.
    for (; i < argc; ++i) {
      const std::string_view option = argv[i];
      if (option == "--help" || option == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      }
      // The first word without dashes begins the order, and everything from there on belongs to
      // it. So --password before the order is the administrator's own, while in "user modify ana
      // --password x" it is the new password of ana.
      if (option.rfind("--", 0) != 0) break;
      // Except for help, handled above, connection options all take a value, so the next word is
      // consumed before the name is even recognised.
      if (i + 1 >= argc) throw TUsageError("falta el valor de la opción " + std::string(option));
      const std::string value = argv[++i];
      if (option == "--host")
        host = value;
      else if (option == "--port")
        port = ParseNumber(value, 1, 65535, "--port");
      else if (option == "--user")
        user = ToEngine(value);
      else if (option == "--password")
        password = ToEngine(value);
      else if (option == "--password-file")
        passwordFile = value;
      else if (option == "--encryption-password")
        encryptionPassword = ToEngine(value);
      else
        throw TUsageError("opción desconocida: " + std::string(option));
    }
    for (; i < argc; ++i) words.emplace_back(argv[i]);
    if (words.empty()) throw TUsageError("falta la orden");
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "quarix-admin: %s\n%s", e.what(), kUsage);
    return 2;
  }

  try {
    // Built before connecting, so an option without its value is reported without a connection.
    // The orders' own checks run later, after the login. A new option that may stand without a
    // value has to be added to this list.
    TArguments arguments(words, {"--admin"});
    TAdminClient admin;
    TRemoteSettings& s = admin.Settings();
    s.Address = ResolveHost(host);
    // The name is passed on when it was resolved to an address; for a dotted address there is
    // none, and Host keeps its default.
    if (s.Address != host) s.Host = ToEngine(host);
    s.Port = static_cast<std::uint32_t>(port);
    s.User = user;
    // The sources are tried in order of precedence: --password, the file, the environment
    // variable, the terminal. What counts is whether a value is present, not whether it is empty:
    // an empty first line in the file is a password, and the search stops there.
    if (!password && !passwordFile.empty()) password = ReadPasswordFile(passwordFile);
    if (!password)
      if (const char* env = std::getenv("QUARIX_ADMIN_PASSWORD")) password = ToEngine(env);
    if (!password) {
      std::string asked;
      if (!AskPassword(user, asked))
        throw TUsageError(
            "falta la contraseña: no hay terminal donde pedirla; use --password-file o "
            "QUARIX_ADMIN_PASSWORD");
      password = asked;
    }
    s.Password = *password;
    s.EncryptionPassword = encryptionPassword;
    admin.Connect();
    const int result = RunOrder(admin, arguments);
    // Reached when the order returned, whatever its code; an order that throws goes straight to
    // the handlers below.
    admin.Logout();
    std::fflush(stdout);
    return result;
  } catch (const TUsageError& e) {
    // TUsageError and TFailure are runtime errors, so their handlers must stand before the one for
    // std::exception, which would otherwise take them and return 1 for a usage error too.
    std::fprintf(stderr, "quarix-admin: %s\n", e.what());
    return 2;
  } catch (const EQuarixEngineError& e) {
    std::fprintf(stderr, "quarix-admin: %s\n", EngineErrorText(e).c_str());
    return 1;
  } catch (const TFailure& e) {
    // Already in UTF-8, unlike the text of the handler below, so it is printed without conversion;
    // a second one would garble its accents.
    std::fprintf(stderr, "quarix-admin: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarix-admin: %s\n", ToUser(e.what()).c_str());
    return 1;
  }
}
