// The administration sessions of the server: listed apart from the data
// sessions, so that administrators never count against the connection limit
// and are never swept as dead.
#include <algorithm>

#include "engine/server/base_thread.h"
#include "engine/server/data_server.h"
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
  if (session.IsAttached()) session.Thread()->SetSession(nullptr);
  session.Detach();
  session.MarkRemoved();
  std::erase_if(adminSessions_, [&session](const auto& s) { return s.get() == &session; });
  return true;
}

std::int32_t TDataServer::GetAdminSessionCount() {
  std::lock_guard<std::mutex> lock(adminSessionLock_);
  return static_cast<std::int32_t>(adminSessions_.size());
}

}  // namespace quarix::server
