// Administration sessions: listed apart from the data sessions, taken back by
// a reconnect while a user is logged in, never counted and never swept.
#include <gtest/gtest.h>

#include "engine/server/admin_thread.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "server_fixture.h"

namespace quarix::server {
namespace {

using quarix::testing::LoopbackSettings;
using quarix::testing::TLogCatcher;

TEST(AdminSessions, LiveApartFromDataSessionsAndOutliveTheirConnectionOnlyWithAUser) {
  TLogCatcher log;
  TempFolder folder;
  TDataServer server(LoopbackSettings(folder));
  {
    TConfigSettings s = server.Configuration().GetConfig();
    s.MaxConnections = 1;
    s.MaxDeadSessions = 0;
    server.Configuration().ModifyConfig(s);
  }
  server.StartMainServer();
  TAdminThread first(server), second(server), third(server);

  // Without a user, a released session is gone.
  auto anonymous = server.AddAdminSession(first);
  EXPECT_EQ(first.Session(), anonymous.get());
  EXPECT_TRUE(anonymous->IsAttached());
  EXPECT_TRUE(server.ReleaseAdminSession(*anonymous));
  EXPECT_EQ(first.Session(), nullptr);
  EXPECT_TRUE(anonymous->Removed());
  EXPECT_EQ(server.GetAdminSessionCount(), 0);

  // Administrators neither count against the data limit nor are swept.
  auto a = server.AddAdminSession(first);
  auto b = server.AddAdminSession(second);
  EXPECT_NE(a->Handle(), b->Handle());
  EXPECT_EQ(server.GetSessionCount(), 0);
  EXPECT_TRUE(server.CanAcceptConnection());
  server.LoginAdminSession(*a, "admin");
  EXPECT_TRUE(server.ReleaseAdminSession(*a));
  EXPECT_FALSE(a->IsAttached());
  server.SweepDeadSessions();
  EXPECT_EQ(server.GetAdminSessionCount(), 2);
  EXPECT_FALSE(a->Removed());

  // A reconnect takes a logged-in session back; a busy one is refused and
  // its old connection told to close.
  std::shared_ptr<TAdminSession> back;
  EXPECT_EQ(server.ReattachAdminSession(third, b->Handle(), back),
            TDataServer::TReattach::NotFound);  // b has no user
  EXPECT_EQ(server.ReattachAdminSession(third, a->Handle() ^ 1, back),
            TDataServer::TReattach::NotFound);
  ASSERT_EQ(server.ReattachAdminSession(third, a->Handle(), back),
            TDataServer::TReattach::Attached);
  EXPECT_EQ(back, a);
  EXPECT_EQ(third.Session(), a.get());
  EXPECT_EQ(server.ReattachAdminSession(first, a->Handle(), back), TDataServer::TReattach::Busy);
  // An administration handle is no data session's handle.
  std::shared_ptr<TServerSession> data;
  TServerThread dataThread(server);
  EXPECT_EQ(server.ReattachSession(dataThread, a->Handle(), data),
            TDataServer::TReattach::NotFound);

  // Removal forgets the user and unlists, once.
  EXPECT_TRUE(server.RemoveAdminSession(*a));
  EXPECT_FALSE(server.RemoveAdminSession(*a));
  EXPECT_FALSE(server.ReleaseAdminSession(*a));
  EXPECT_FALSE(a->HasUser());
  EXPECT_EQ(third.Session(), nullptr);
  EXPECT_EQ(server.ReattachAdminSession(third, a->Handle(), back),
            TDataServer::TReattach::NotFound);
  EXPECT_EQ(server.GetAdminSessionCount(), 1);
  server.Shutdown();
  EXPECT_EQ(server.GetAdminSessionCount(), 0);
  EXPECT_TRUE(b->Removed());
}

}  // namespace
}  // namespace quarix::server
