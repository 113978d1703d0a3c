/*
 * Raises engine errors with chosen codes and contexts and checks the exception that comes out: its
 * code, its copy of the context and its message text. Behind the raises stand a shared record of
 * the last error with its lock, operating system and socket errors left pending for each thread,
 * and a hook that may replace the exception. A pending error must be set before the raise, on the
 * same thread, and the raise uses it up. A hook must be taken off again before its owner goes
 * away.
 */
#include "engine/core/engine_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/error_messages.h"

namespace quarix {
namespace {

// Runs the raise and hands back what was thrown.
template <typename F>
EQuarixEngineError Catch(F raise) {
  // The exception is returned by value as the base class, so a derived type is cut down to it; a
  // test that cares about the derived class needs its own try block. Exceptions of other types
  // pass through to the caller. If nothing is thrown, the failure is recorded and an error with
  // code QUARIX_NONE stands in, so the test can go on.
  try {
    raise();
  } catch (const EQuarixEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return EQuarixEngineError(QUARIX_NONE, {});
}

TEST(EngineError, DuplicateKeyMessageNamesIndexAndTable) {
  auto e = Catch(
      [] { RaiseError(QUARIX_KEYVIOL, {.TableName = "Clientes", .IndexName = "PorNombre"}); });
  EXPECT_STREQ(e.what(),
               "QUARIX Engine Error # 9729 Duplicate key found in the index 'PorNombre' of the "
               "table 'Clientes'");
  EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
  EXPECT_EQ(e.ErrorInfo().TableName, "Clientes");
  EXPECT_EQ(e.ErrorInfo().IndexName, "PorNombre");
  EXPECT_EQ(GetExceptionErrorCode(e), QUARIX_KEYVIOL);
}

// One raise and its text. PendingOS is the system error set just before the raise, and Expected
// leaves out the "QUARIX Engine Error # n" prefix, which the loop adds.
struct MessageCase {
  TErrorCode Code;
  TErrorContext Context;
  std::int32_t PendingOS;
  const char* Expected;
};

TEST(EngineError, MessagesFillTheirPlaceholders) {
  const MessageCase cases[] = {
      {0, {.TableName = "Diario"}, 0, "An unknown error occurred"},
      {QUARIX_REMOTECALLBACK, {.ServerName = "srv"}, 0, "An unknown error occurred"},
      {4242, {.TableName = "Diario"}, 0, "An unknown error occurred"},
      {QUARIX_OSUNKNOWN,
       {.TableName = "Diario"},
       QUARIX_OSEACCES,
       "An unknown operating system error 11013 occurred with the table or backup file 'Diario'"},
      {QUARIX_INVALIDFILTER,
       {.TableName = "Diario", .Message = "Missing ) in filter", .Line = 3, .Column = 17},
       0,
       "Filter error for the table 'Diario' - Missing ) in filter at line 3, column 17"},
      {QUARIX_SQLPARSE,
       {.Message = "Expected FROM", .Line = 1, .Column = 20},
       0,
       "SQL parsing error - Expected FROM at line 1, column 20"},
      {QUARIX_IMPORTERROR,
       {.TableName = "Diario", .Message = "bad date", .Line = 4, .Column = 2},
       0,
       "An error occurred during the import into the table 'Diario' - bad date"},
      {QUARIX_OSENOMEM,
       {.TableName = "Diario"},
       0,
       "There is insufficient operating system memory available for the current operation"},
      {QUARIX_COMPRESS, {}, 0, "Error compressing data"},
      {QUARIX_UNCOMPRESS, {}, 0, "Error uncompressing data"},
      {QUARIX_REMOTEINVUSER, {.UserName = "pepe"}, 0, "The user name is either invalid or blank"},
      {QUARIX_REMOTEINVDB,
       {.DatabaseName = "Conta"},
       0,
       "The database name or directory is either invalid or blank"},
      {11299, {.ProcedureName = "Cierre"}, 0, "The procedure name is either invalid or blank"},
      {11303,
       {.ServerName = "srv", .UserName = "pepe", .ProcedureName = "Cierre"},
       0,
       "The procedure user 'pepe' does not exist for the database 'Cierre' on the database "
       "server at 'srv'"},
      {11306,
       {.ServerName = "srv", .EventName = "Nocturno"},
       0,
       "The event 'Nocturno' does not exist on the database server at 'srv'"},
      {QUARIX_REMOTENODBUSER,
       {.ServerName = "srv", .UserName = "pepe", .DatabaseName = "Conta"},
       0,
       "The database user 'pepe' does not exist for the database 'Conta' on the database server "
       "at 'srv'"},
      {QUARIX_SEARCHCOLREQD,
       {.TableName = "Diario", .FieldName = "Fecha", .IndexName = "PorFecha"},
       0,
       "Invalid field 'Fecha' specified for the index 'PorFecha' in the table 'Diario'"},
      {QUARIX_REMOTEUNKNOWN,
       {.ServerName = "srv", .Message = "boom"},
       0,
       "An unknown error ('boom') occurred with the connection to the database server at 'srv', "
       "please check the server log"},
      // Placeholders inside a name are shown as they are, never filled.
      {QUARIX_TABLEOPEN, {.TableName = "50%s%u"}, 0, "The table '50%s%u' is already in use"},
      // A negative number is shown as the unsigned value of its bits.
      {QUARIX_SQLPARSE,
       {.Message = "x", .Line = -1, .Column = 0},
       0,
       "SQL parsing error - x at line 4294967295, column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    // Set on every pass, zeros included, so no row depends on what an earlier one left. The 11013
    // in the QUARIX_OSUNKNOWN row comes from here, not from its context.
    SetPendingOSError(c.PendingOS);
    auto e = Catch([&] { RaiseError(c.Code, c.Context); });
    EXPECT_EQ(e.ErrorCode(), c.Code);
    // The text is built again from the exception's own record and then compared with what(), so
    // the two ways of getting it must agree.
    EXPECT_EQ(GetErrorMessage(c.Code, e.ErrorInfo()), c.Expected);
    EXPECT_EQ(std::string(e.what()),
              "QUARIX Engine Error # " + std::to_string(c.Code) + " " + c.Expected);
  }
}

TEST(EngineError, NamesOfCodes) {
  EXPECT_EQ(GetErrorName(0), "QUARIX_NONE");
  EXPECT_EQ(GetErrorName(QUARIX_REMOTECALLBACK), "QUARIX_REMOTECALLBACK");
  EXPECT_EQ(GetErrorName(QUARIX_KEYVIOL), "QUARIX_KEYVIOL");
  EXPECT_EQ(GetErrorName(QUARIX_CANNOTLOADLDDRV), "QUARIX_CANNOTLOADLDDRV");
  EXPECT_EQ(GetErrorName(QUARIX_REMOTEDUPDBUSER), "QUARIX_REMOTEDUPDBUSER");
  EXPECT_EQ(GetErrorName(QUARIX_REMOTEINVREQUEST), "QUARIX_REMOTEINVREQUEST");
  // These nine codes have a message but no name, so an empty name does not prove that a code is
  // unknown.
  for (TErrorCode code = 11299; code <= 11307; ++code) {
    EXPECT_EQ(GetErrorName(code), "") << code;
    EXPECT_NE(GetErrorMessage(code, {}), kUnknownErrorText) << code;
  }
  EXPECT_EQ(GetErrorName(4242), "");
  EXPECT_EQ(GetErrorName(65535), "");
}

TEST(EngineError, LongNamesAndMessagesAreCut) {
  // Longer than the 255 characters a context field keeps, so each field given here gets cut.
  const std::string longName(300, 'n');
  auto e = Catch([&] {
    RaiseError(QUARIX_KEYVIOL, {.DatabaseName = longName,
                                .TableName = longName,
                                .IndexName = longName,
                                .Message = longName});
  });
  EXPECT_EQ(e.ErrorInfo().TableName, std::string(255, 'n'));
  EXPECT_EQ(e.ErrorInfo().DatabaseName.size(), 255u);
  EXPECT_EQ(e.ErrorInfo().Message.size(), 255u);
  const std::string text = GetErrorMessage(QUARIX_KEYVIOL, e.ErrorInfo());
  // The finished text has its own limit of 254. The words up to the opening quote take 34
  // characters, so 220 of the 255 letters fit, and the closing quote and the table name are lost.
  EXPECT_EQ(text.size(), 254u);
  EXPECT_EQ(text, ("Duplicate key found in the index '" + std::string(255, 'n')).substr(0, 254));
  // The prefix with the code is put in front after the cut and does not count towards the 254.
  EXPECT_EQ(std::string(e.what()), "QUARIX Engine Error # 9729 " + text);
}

TEST(EngineError, RecordIsClearedAndPendingErrorsConsumedByTheRaise) {
  SetPendingOSError(QUARIX_OSENOENT);
  SetPendingSocketError(104);
  auto first = Catch([] {
    // The positional form takes server, user, database, table, field, index, message, procedure,
    // event, line and column in that order. Most are plain strings, so two that are swapped would
    // still compile.
    RaiseError(QUARIX_SQLPARSE, "srv", "pepe", "Conta", "Diario", "Fecha", "PorFecha", "msg",
               "Cierre", "Nocturno", 5, 6);
  });
  EXPECT_EQ(first.ErrorInfo().OSErrorCode, QUARIX_OSENOENT);
  EXPECT_EQ(first.ErrorInfo().SocketErrorCode, 104);
  EXPECT_EQ(first.ErrorInfo().EventName, "Nocturno");
  EXPECT_EQ(first.ErrorInfo().Column, 6);
  // The raise moves the pending errors into the record and sets them back to 0, so the next error
  // cannot report them again.
  EXPECT_EQ(PendingOSError(), 0);
  EXPECT_EQ(PendingSocketError(), 0);

  auto second = Catch([] { RaiseError(QUARIX_COMPRESS); });
  // Nothing of the first raise may remain: fields the second one does not give have to be cleared,
  // not left as they were.
  const TEngineErrorInfo info = second.ErrorInfo();
  EXPECT_EQ(info.OSErrorCode, 0);
  EXPECT_EQ(info.SocketErrorCode, 0);
  EXPECT_EQ(info.ServerName, "");
  EXPECT_EQ(info.EventName, "");
  EXPECT_EQ(info.Line, 0);
  EXPECT_EQ(LastErrorInfo().ErrorCode, QUARIX_COMPRESS);
  // The earlier exception keeps its own copy.
  EXPECT_EQ(first.ErrorInfo().TableName, "Diario");
  EXPECT_STREQ(first.what(),
               "QUARIX Engine Error # 11949 SQL parsing error - msg at line 5, column 6");
}

TEST(EngineError, PendingErrorsBelongToTheirThread) {
  SetPendingOSError(0);
  // The two flags fix the order: the other thread sets its pending errors, this one raises, and
  // only then does the other look at its own again. Without them the raise could run too early to
  // prove anything.
  std::atomic<bool> set{false}, raised{false};
  // Starts at a value the thread does not leave there, so a thread that never got to the
  // assignment would show.
  std::int32_t otherPending = -1;
  std::thread other([&] {
    SetPendingOSError(QUARIX_OSEACCES);
    SetPendingSocketError(111);
    set = true;
    while (!raised) std::this_thread::yield();
    // Still there after the raise on the main thread, since a raise uses up only the pending
    // errors of the thread it runs on.
    otherPending = PendingOSError();
    auto e = Catch([] { RaiseError(QUARIX_OSUNKNOWN, {.TableName = "Otra"}); });
    EXPECT_EQ(e.ErrorInfo().OSErrorCode, QUARIX_OSEACCES);
    EXPECT_EQ(e.ErrorInfo().SocketErrorCode, 111);
    EXPECT_EQ(PendingOSError(), 0);
  });
  while (!set) std::this_thread::yield();
  auto mine = Catch([] { RaiseError(QUARIX_OSUNKNOWN, {.TableName = "Diario"}); });
  raised = true;
  // The join has to come before otherPending is read, as it is a plain variable written by the
  // other thread.
  other.join();
  EXPECT_EQ(mine.ErrorInfo().OSErrorCode, 0);
  EXPECT_EQ(mine.ErrorInfo().SocketErrorCode, 0);
  EXPECT_EQ(otherPending, QUARIX_OSEACCES);
}

TEST(EngineError, ConcurrentRaisesEachCarryTheirOwnContext) {
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t, &mismatches] {
      const std::string table = "Tabla" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        auto e = Catch([&] { RaiseError(QUARIX_TABLEOPEN, {.TableName = table}); });
        // 800 raises share one record and its lock. Were the record filled by one thread and read
        // by another in between, a message would name the wrong table. Mismatches are counted and
        // checked once after the joins, not reported one by one.
        if (std::string(e.what()) !=
            "QUARIX Engine Error # 10031 The table '" + table + "' is already in use")
          ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(EngineError, LockIsReleasedWhenTheErrorLeaves) {
  Catch([] { RaiseError(QUARIX_NOCURRREC, {.TableName = "Diario"}); });
  bool free = false;
  // The lock is tried from a second thread because a try from the thread that raised would prove
  // nothing: if that thread still held it, a recursive lock would let it in again, and with a
  // plain mutex the attempt is undefined.
  std::thread other([&] {
    free = ErrorInfoLock().try_lock();
    if (free) ErrorInfoLock().unlock();
  });
  other.join();
  EXPECT_TRUE(free);
}

TEST(EngineError, ExceptionCodeOfOtherExceptions) {
  // Whatever is not an engine error is given QUARIX_OSUNKNOWN: another exception class, a thrown
  // int, even an empty exception pointer.
  EXPECT_EQ(GetExceptionErrorCode(std::runtime_error("x")), QUARIX_OSUNKNOWN);
  EXPECT_EQ(GetExceptionErrorCode(std::make_exception_ptr(std::runtime_error("x"))),
            QUARIX_OSUNKNOWN);
  EXPECT_EQ(GetExceptionErrorCode(std::make_exception_ptr(42)), QUARIX_OSUNKNOWN);
  EXPECT_EQ(GetExceptionErrorCode(std::exception_ptr()), QUARIX_OSUNKNOWN);
  try {
    RaiseError(QUARIX_RECLOCKFAILED, {.TableName = "Diario"});
  } catch (...) {
    // An engine error keeps its own code even when it is reached only through an exception
    // pointer.
    EXPECT_EQ(GetExceptionErrorCode(std::current_exception()), QUARIX_RECLOCKFAILED);
  }
}

TEST(EngineError, DirectRaiseNeverShowsAnOlderErrorsNames) {
  // Fills the shared record with names that the next raise, which gives no context, must not pick
  // up.
  Catch([] { RaiseError(QUARIX_KEYVIOL, {.TableName = "Clientes", .IndexName = "PorNombre"}); });
  auto e = Catch([] { RaiseEngineError(QUARIX_NOCURRREC); });
  // An empty name still gets its quotes, so the text ends in ''.
  EXPECT_STREQ(e.what(), "QUARIX Engine Error # 8709 No current record in the table ''");
  EXPECT_EQ(e.ErrorInfo().IndexName, "");
}

// A component layer that wraps engine errors in its own class.
class EWrapped : public EQuarixEngineError {
 public:
  using EQuarixEngineError::EQuarixEngineError;
  // The using line does not bring in the base's copy constructor, so wrapping an existing error
  // needs this one.
  explicit EWrapped(const EQuarixEngineError& e) : EQuarixEngineError(e) {}
};

// Passed to the hook as its owner. Code holds the latest error only, while Calls goes on counting.
struct HookLog {
  int Calls = 0;
  bool Wrap = false;
  TErrorCode Code = 0;
};

// The owner comes back as an untyped pointer, so it must be the HookLog given to
// SetEngineErrorHook. Returning lets the original error go on; throwing puts the wrapped one in
// its place. The call is logged before the throw, so wrapped errors are counted too.
void TestHook(void* owner, const EQuarixEngineError& e) {
  auto* log = static_cast<HookLog*>(owner);
  ++log->Calls;
  log->Code = e.ErrorCode();
  if (log->Wrap) throw EWrapped(e);
}

TEST(EngineError, HookIsToldAndMayWrap) {
  HookLog log;
  SetEngineErrorHook(&log, &TestHook);
  auto plain = Catch([] { RaiseError(QUARIX_EOF, {.TableName = "Diario"}); });
  EXPECT_EQ(plain.ErrorCode(), QUARIX_EOF);
  EXPECT_EQ(log.Calls, 1);
  EXPECT_EQ(log.Code, QUARIX_EOF);

  log.Wrap = true;
  bool wrapped = false;
  // Catch would cut the wrapped exception down to its base class, so the type is checked in a try
  // block of its own.
  try {
    RaiseError(QUARIX_BOF, {.TableName = "Diario"});
  } catch (const EWrapped& e) {
    wrapped = true;
    EXPECT_STREQ(e.what(),
                 "QUARIX Engine Error # 8705 Beginning of table 'Diario' unexpectedly "
                 "encountered");
    EXPECT_EQ(GetExceptionErrorCode(e), QUARIX_BOF);
  }
  EXPECT_TRUE(wrapped);
  // The hook holds the address of a local, so it has to come off before the function ends. The
  // raise after it leaves the count at 2, one for each of the two errors raised while the hook was
  // set.
  SetEngineErrorHook(nullptr, nullptr);
  Catch([] { RaiseError(QUARIX_EOF); });
  EXPECT_EQ(log.Calls, 2);
}

}  // namespace
}  // namespace quarix
