#include "engine/server/server_thread.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/data_session.h"
#include "engine/core/locks/lock_wait_cap.h"
#include "engine/core/util/scope_exit.h"
#include "engine/server/server_cursor_blobs.h"
#include "engine/server/server_cursor_filters.h"
#include "engine/server/server_cursor_maintenance.h"
#include "engine/server/server_cursor_navigation.h"
#include "engine/server/server_cursor_records.h"
#include "engine/server/server_directory_requests.h"
#include "engine/server/server_procedures.h"
#include "engine/server/server_session.h"
#include "engine/server/server_session_requests.h"
#include "engine/server/server_statements.h"

namespace quarix::server {

TServerThread::TServerThread(TDataServer& server)
    : TServerConnection(server), handlers_{std::make_unique<TSessionRequests>(*this),
                                           std::make_unique<TDirectoryRequests>(*this),
                                           std::make_unique<TProcedureRequests>(*this),
                                           std::make_unique<TCursorNavigation>(*this),
                                           std::make_unique<TCursorRecords>(*this),
                                           std::make_unique<TCursorMaintenance>(*this),
                                           std::make_unique<TCursorBlobs>(*this),
                                           std::make_unique<TCursorFilters>(*this),
                                           std::make_unique<TStatementRequests>(*this)} {}

TServerThread::~TServerThread() = default;

namespace {

constexpr std::uint32_t kShortestLockWaitMs = 1000;

// Requests that would end, close or change what a suspended request may be
// using; they wait until that request has finished.
bool UnsafeDuringCallback(TRequestCode code) {
  switch (code) {
    case REQUEST_CONNECTPARAMS:
    case REQUEST_RECONNECT:
    case REQUEST_LOGIN:
    case REQUEST_LOGOUT:
    case REQUEST_DELALLMEMTABLES:
    case REQUEST_CLOSEDATADIR:
    case REQUEST_STARTTRANS:
    case REQUEST_COMMITTRANS:
    case REQUEST_ROLLBACKTRANS:
    case REQUEST_BACKUP:
    case REQUEST_RESTORE:
    case REQUEST_PROCEDURE:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TServerThread::DispatchRequest(TRequestCode code) {
  if (code == REQUEST_PING) return;
  if (CallbackDepth() > 0 && UnsafeDuringCallback(code)) {
    SendInvalidRequest();
    return;
  }
  if (ServeHandshake(code)) return;
  if (!CheckSession()) return;
  if (code == REQUEST_LOGIN) {
    try {
      SetReplyCode(0);
      Login();
    } catch (const std::exception& e) {
      SendErrorReply(e);
    }
    return;
  }
  if (!CheckLoggedIn()) return;
  if (code == REQUEST_LOGOUT) return Logout();
  // A lock that another session keeps (a transaction, a session whose link
  // dropped and that waits for its reconnect) is waited for no longer than
  // the client would wait for a record, and then refused with the lock
  // error, so that the client is answered long before its link times out.
  // Never less than a second: the same byte is held for the few
  // milliseconds of every other client's write, and a client that asks for
  // short record waits still means to get past those.
  const TDataSession& engineSession = DataSession()->EngineSession();
  const TLockWaitCap lockWaits(std::max<std::uint32_t>(
      kShortestLockWaitMs,
      static_cast<std::uint32_t>(engineSession.LockRetryCount()) * engineSession.LockWaitTime()));
  // The cursors and statements a request names are busy only while it runs.
  const std::size_t cursorMark = BusyCursors().size();
  const std::size_t statementMark = BusyStatements().size();
  TScopeExit release([this, cursorMark, statementMark] {
    BusyCursors().resize(cursorMark);
    BusyStatements().resize(statementMark);
  });
  for (const auto& handler : handlers_)
    if (handler->Serve(code)) return;
  SendInvalidRequest();
}

}  // namespace quarix::server
