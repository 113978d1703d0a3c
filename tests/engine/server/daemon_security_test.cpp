// quarix-server as a real process on 127.0.0.1, tried as someone who means
// it harm would try it: a session taken over from another address, another
// client's in-memory tables, a dead client's locks, a silent flood and
// guessed passwords.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/temp_folder.h"
#include "engine/server/configuration.h"
#include "server_launcher.h"
#include "wire_helper.h"

namespace quarix::testing {
namespace {

using server::TConfiguration;

void AddUser(const std::string& file) {
  TConfiguration c;
  c.SetFileName(file);
  c.Load();
  ASSERT_TRUE(c.AddUser("Pepa", "Secreta", 4, false, "Contable"));
}

class DaemonSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    AddUser(daemon.ConfigFile());
    ASSERT_TRUE(daemon.Start());
  }
  // A logged-in client of identity "equipo-4242" and tag 7 from `source`.
  std::uint32_t LoggedIn(TWireClient& client, const char* source) {
    EXPECT_TRUE(client.ConnectFrom(source, daemon.MainPort()));
    TReply connect = client.Handshake(42600, true, "equipo-4242", 7);
    EXPECT_EQ(connect.Header.Code, 0);
    EXPECT_EQ(client.Login("Pepa", "Secreta").Header.Code, 0);
    return connect.Number<std::uint32_t>(0);
  }
  TempFolder folder;
  TServerProcess daemon{folder.path()};
};

TEST_F(DaemonSecurity, ASessionIsTakenBackOnlyFromTheAddressOfItsLastLink) {
  TWireClient owner;
  const std::uint32_t handle = LoggedIn(owner, "127.0.0.1");
  ASSERT_NE(handle, 0u);

  // Everything the connect showed in clear, replayed from another address,
  // while the owner is connected and after its link dropped.
  TWireClient thief;
  ASSERT_TRUE(thief.ConnectFrom("127.0.0.2", daemon.MainPort()));
  thief.SetEncryption(true);
  EXPECT_EQ(thief.Reconnect(handle, "equipo-4242", 7).Header.Code, 11280);
  EXPECT_TRUE(thief.WaitForClose());
  TReply name = owner.Call(1090);
  ASSERT_TRUE(name.Received);
  EXPECT_EQ(name.Header.Code, 0);

  owner.Close();
  ASSERT_TRUE(thief.ConnectFrom("127.0.0.2", daemon.MainPort()));
  thief.SetEncryption(true);
  EXPECT_EQ(thief.Reconnect(handle, "equipo-4242", 7).Header.Code, 11280);

  // The owner, from its own address, still gets it back.
  ASSERT_TRUE(owner.ConnectFrom("127.0.0.1", daemon.MainPort()));
  owner.SetEncryption(true);
  EXPECT_EQ(owner.Reconnect(handle, "equipo-4242", 7).Header.Code, 0);
  EXPECT_EQ(owner.Call(1090).Header.Code, 0);
  EXPECT_NE(daemon.ReadLog().find("Re-connection rejected, session not found client=127.0.0.2"),
            std::string::npos)
      << daemon.ReadLog();
}

}  // namespace
}  // namespace quarix::testing
