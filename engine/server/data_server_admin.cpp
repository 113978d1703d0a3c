// The administration sessions of the server: listed apart from the data
// sessions, so that administrators never count against the connection limit
// and are never swept as dead.
#include <algorithm>

#include "engine/server/base_thread.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "platform/db/charset.h"

namespace quarix::server {

namespace {

template <typename TList>
auto FindByHandle(TList& list, std::uint32_t handle) {
  return std::find_if(list.begin(), list.end(),
                      [handle](const auto& s) { return s->Handle() == handle; });
}

}  // namespace

std::shared_ptr<TAdminSession> TDataServer::AddAdminSession(TBaseThread& thread) {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  auto session = std::make_shared<TAdminSession>(*this);
  std::uint32_t handle;
  do {
    handle = NewHandle();
  } while (FindByHandle(adminSessions_, handle) != adminSessions_.end());
  session->SetHandle(handle);
  adminSessions_.push_back(session);
  session->Attach(thread);
  thread.SetSession(session.get());
  return session;
}

void TDataServer::LoginAdminSession(TAdminSession& session, std::string_view userName) {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  session.SetUserName(userName);
}

TDataServer::TReattach TDataServer::ReattachAdminSession(TBaseThread& thread, std::uint32_t handle,
                                                         std::shared_ptr<TAdminSession>& result) {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  auto it = FindByHandle(adminSessions_, handle);
  if (it == adminSessions_.end()) return TReattach::NotFound;
  const TReattach outcome = AttachToSameClient(**it, thread);
  if (outcome == TReattach::Attached) result = *it;
  return outcome;
}

bool TDataServer::ReleaseAdminSession(TAdminSession& session) {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  if (session.Removed()) return false;
  if (session.IsAttached()) session.Thread()->SetSession(nullptr);
  session.Detach();
  if (!session.HasUser()) {
    session.MarkRemoved();
    std::erase_if(adminSessions_, [&session](const auto& s) { return s.get() == &session; });
  }
  return true;
}

bool TDataServer::RemoveAdminSession(TAdminSession& session) {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  if (session.Removed()) return false;
  session.SetUserName({});
  // Not detached, which would close the connection: a logout ends the
  // session, and the connection may go on without one.
  if (session.IsAttached()) session.Thread()->SetSession(nullptr);
  session.MarkRemoved();
  std::erase_if(adminSessions_, [&session](const auto& s) { return s.get() == &session; });
  return true;
}

std::int32_t TDataServer::GetAdminSessionCount() {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  return static_cast<std::int32_t>(adminSessions_.size());
}

// ---- The data sessions, as the administration sees them ----

// The serving thread owns its session pointer and reads the session while
// it works; another thread must neither clear that pointer nor change the
// session under it. So a session that is attached only has its connection
// closed here: its thread ends the request under way and releases it.
bool TDataServer::ReleaseSession(std::uint32_t handle) {
  std::shared_ptr<TServerSession> session;
  {
    std::lock_guard<std::mutex> lock(sessionLock_);
    auto it = FindByHandle(sessions_, handle);
    if (it == sessions_.end()) return false;
    if ((*it)->IsAttached()) {
      (*it)->Thread()->CloseConnection();
      return true;
    }
    session = *it;
  }
  return ReleaseSession(*session);
}

bool TDataServer::RemoveSession(std::uint32_t handle) {
  std::shared_ptr<TServerSession> session;
  {
    std::lock_guard<std::mutex> lock(sessionLock_);
    auto it = FindByHandle(sessions_, handle);
    if (it == sessions_.end()) return false;
    session = *it;
    session->LoggedOut();
    if (session->IsAttached()) {
      // Unlisted now; the thread finds it removed when its connection
      // ends and frees it with its last reference.
      --connectedCount_;
      session->Thread()->CloseConnection();
    }
    UnlistLocked(*session);
  }
  // A detached session is freed here, outside the lock: it closes its
  // directories and tables.
  session.reset();
  return true;
}

void TDataServer::ModifyConfig(const TConfigSettings& settings) {
  configuration_.ModifyConfig(settings);
  if (sweepTimer_)
    sweepTimer_->SetInterval(static_cast<std::uint32_t>(configuration_.DeadSessionInterval()) *
                             1000u);
}

}  // namespace quarix::server
