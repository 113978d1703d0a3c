// quarix-server as a real process on 127.0.0.1, tried as someone who means
// it harm would try it: a session taken over from another address, another
// client's in-memory tables, a dead client's locks, a silent flood and
// guessed passwords.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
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

// Prepares the configuration before the daemon runs. The object is gone when the function returns,
// so the daemon finds a finished file and no second writer. Load comes first so that the new user
// joins the defaults, the administrator among them.
void AddUser(const std::string& file) {
  TConfiguration c;
  c.SetFileName(file);
  c.Load();
  ASSERT_TRUE(c.AddUser("Pepa", "Secreta", 4, false, "Contable"));
}

class DaemonSecurity : public ::testing::Test {
 protected:
  // The user has to be on disk before Start, because the daemon runs as a separate process and
  // sees only the file.
  void SetUp() override {
    AddUser(daemon.ConfigFile());
    ASSERT_TRUE(daemon.Start());
  }
  // A logged-in client of identity "equipo-4242" and tag 7 from `source`.
  std::uint32_t LoggedIn(TWireClient& client, const char* source) {
    // EXPECT is used because ASSERT cannot leave a function that returns a value. After a failure
    // callers may get a meaningless handle, so they check it against 0.
    EXPECT_TRUE(client.ConnectFrom(source, daemon.MainPort()));
    TReply connect = client.Handshake(42600, true, "equipo-4242", 7);
    EXPECT_EQ(connect.Header.Code, 0);
    EXPECT_EQ(client.Login("Pepa", "Secreta").Header.Code, 0);
    // The connect reply begins with the session handle, which Reconnect presents later.
    return connect.Number<std::uint32_t>(0);
  }
  // Declared before daemon, which takes its path, and therefore destroyed after it: the folder
  // outlasts the process that works in it.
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
  // The refused attempt must leave the owner's own link working.
  TReply name = owner.Call(1090);
  ASSERT_TRUE(name.Received);
  EXPECT_EQ(name.Header.Code, 0);

  owner.Close();
  // The answer has to be the same code as before: whether the session is in use or free, another
  // address learns nothing from it.
  ASSERT_TRUE(thief.ConnectFrom("127.0.0.2", daemon.MainPort()));
  thief.SetEncryption(true);
  EXPECT_EQ(thief.Reconnect(handle, "equipo-4242", 7).Header.Code, 11280);

  // The owner, from its own address, still gets it back.
  ASSERT_TRUE(owner.ConnectFrom("127.0.0.1", daemon.MainPort()));
  owner.SetEncryption(true);
  EXPECT_EQ(owner.Reconnect(handle, "equipo-4242", 7).Header.Code, 0);
  EXPECT_EQ(owner.Call(1090).Header.Code, 0);
  // The log names the address that asked, while the reply carries only the code.
  EXPECT_NE(daemon.ReadLog().find("Re-connection rejected, session not found client=127.0.0.2"),
            std::string::npos)
      << daemon.ReadLog();
}

// Resident memory of the process in KiB.
std::size_t ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  std::size_t kib = 0;
  // Reads word by word; the figure in KiB follows its label directly. The result stays 0 if the
  // process or the label is not found.
  while (in >> word)
    if (word == "VmRSS:") in >> kib;
  return kib;
}

TEST_F(DaemonSecurity, ASilentFloodNeitherLocksOthersOutNorFillsMemory) {
  // Measured before any link exists, as the base for the growth allowed below.
  const std::size_t idle = ResidentKiB(daemon.Pid());
  std::vector<std::unique_ptr<TWireClient>> flood;
  // The links are kept in the vector because a client that went out of scope would not hold its
  // place. None of them sends a byte.
  for (int i = 0; i < 200; ++i) {
    flood.push_back(std::make_unique<TWireClient>());
    ASSERT_TRUE(flood.back()->ConnectFrom("127.0.0.2", daemon.MainPort())) << i;
  }
  // Leaves the server time to accept the links, so that the measurements below are made under the
  // full load.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto start = std::chrono::steady_clock::now();
  TWireClient real;
  EXPECT_NE(LoggedIn(real, "127.0.0.1"), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  const std::size_t flooded = ResidentKiB(daemon.Pid());
  // 64 * 1024 KiB is 64 MiB, about 327 KiB for each of the 200 links. Buffers sized for large
  // requests before login would exceed it.
  EXPECT_LT(flooded, idle + 64 * 1024) << idle << " KiB idle";

  // Frames larger than a connect and a login need, declared or once
  // inflated, close the link before any login.
  const TMD5Digest& ours = GetEngine().SignatureDigest();
  TWireClient big;
  ASSERT_TRUE(big.ConnectFrom("127.0.0.3", daemon.MainPort()));
  std::vector<std::uint8_t> announced(9000, 0);
  const std::uint32_t total = static_cast<std::uint32_t>(announced.size());
  std::memcpy(announced.data(), ours.bytes, 16);
  std::memcpy(announced.data() + 16, &total, 4);
  // Sends 32 bytes of a frame that declares 9000, so the link can be closed only on account of the
  // declared size.
  ASSERT_TRUE(big.SendRaw(announced.data(), 32));
  EXPECT_TRUE(big.WaitForClose());
  TWireClient inflating;
  ASSERT_TRUE(inflating.ConnectFrom("127.0.0.3", daemon.MainPort()));
  const std::vector<std::uint8_t> bomb = inflating.BuildFrame(0,
                                                              TValues()
                                                                  .Number<std::int64_t>(42600)
                                                                  .Number<std::uint8_t>(0)
                                                                  .Text(std::string(60000, 'x'))
                                                                  .Number<std::uint32_t>(7),
                                                              9);
  // The packed frame must itself be small; then it is the 60000 characters it inflates to that
  // close the link, not its size on the wire.
  ASSERT_LT(bomb.size(), 8192u);
  ASSERT_TRUE(inflating.SendRaw(bomb.data(), bomb.size()));
  EXPECT_TRUE(inflating.WaitForClose());

  // Silent links go once the login time is over.
  const auto closing = std::chrono::steady_clock::now();
  // The oldest link is enough to show that the time limit works. The logged-in client is called
  // afterwards to show that the limit does not touch it.
  EXPECT_TRUE(flood.front()->WaitForClose());
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(12));
  EXPECT_EQ(real.Call(1090).Header.Code, 0);
  EXPECT_TRUE(daemon.Running());
}

TEST_F(DaemonSecurity, WrongPasswordsAreAnsweredEverMoreSlowlyAndLogged) {
  TWireClient guesser;
  ASSERT_TRUE(guesser.ConnectFrom("127.0.0.4", daemon.MainPort()));
  ASSERT_EQ(guesser.Handshake(42600, false).Header.Code, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(guesser.Login("Pepa", "Adivina").Header.Code, 11287) << i;
  // Twenty attempts in at least five seconds average 250 ms each, far more than the exchange
  // itself takes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A new connection from the same address gains nothing.
  TWireClient again;
  ASSERT_TRUE(again.ConnectFrom("127.0.0.4", daemon.MainPort()));
  ASSERT_EQ(again.Handshake(42600, false).Header.Code, 0);
  const auto next = std::chrono::steady_clock::now();
  EXPECT_EQ(again.Login("Pepa", "Otra").Header.Code, 11287);
  // The very first attempt on this link is already slow, so the delay is remembered outside the
  // connection.
  EXPECT_GE(std::chrono::steady_clock::now() - next, std::chrono::milliseconds(800));
  // The right password is not held back.
  EXPECT_EQ(again.Login("Pepa", "Secreta").Header.Code, 0);
  EXPECT_NE(daemon.ReadLog().find("Invalid login client=127.0.0.4 user=Pepa"), std::string::npos)
      << daemon.ReadLog();
}

// The local addresses (as /proc writes them, "0100007F" for 127.0.0.1)
// on which something listens on the port.
std::set<std::string> ListeningAddresses(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // The first line holds the column headings.
  std::getline(in, line);
  std::set<std::string> found;
  char wanted[8];
  // The table writes ports as four upper-case hexadecimal digits: 8080 becomes "1F90".
  std::snprintf(wanted, sizeof wanted, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const std::size_t colon = local.find(':');
    // State 0A is a listening socket; without this test, established connections on the same port
    // would be counted too. The table covers IPv4 sockets only.
    if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == wanted)
      found.insert(local.substr(0, colon));
  }
  return found;
}

TEST(DaemonAddresses, AFreshServerListensOnLoopbackOnly) {
  TempFolder folder;
  TServerProcess daemon(folder.path());
  daemon.SetNameAddresses(false);
  ASSERT_TRUE(daemon.Start());
  // Comparing the whole set also fails on an additional address, not just on a missing loopback.
  EXPECT_EQ(ListeningAddresses(daemon.MainPort()), std::set<std::string>{"0100007F"});
  EXPECT_EQ(ListeningAddresses(daemon.AdminPort()), std::set<std::string>{"0100007F"});
  // The records name the port the system chose.
  EXPECT_NE(daemon.ReadLog().find("Starting server on address 127.0.0.1 and port " +
                                  std::to_string(daemon.MainPort())),
            std::string::npos)
      << daemon.ReadLog();
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(DaemonAddresses, AllAddressesAreRefusedWhileTheAdministratorHasTheDefaultPassword) {
  TempFolder folder;
  TServerProcess daemon(folder.path());
  daemon.SetNameAddresses(false);
  // The start still succeeds: a refused address is replaced by loopback on both ports, as the next
  // checks show.
  ASSERT_TRUE(daemon.Start({"--main-address", "0.0.0.0", "--admin-address", "0.0.0.0"}));
  EXPECT_EQ(ListeningAddresses(daemon.MainPort()), std::set<std::string>{"0100007F"});
  EXPECT_EQ(ListeningAddresses(daemon.AdminPort()), std::set<std::string>{"0100007F"});
  const std::string log = daemon.ReadLog();
  EXPECT_NE(log.find("Refusing to listen on address 0.0.0.0 while the administrator Admin has "
                     "the default password"),
            std::string::npos)
      << log;
  // Reachable where it does listen.
  TWireClient client(daemon.MainPort());
  EXPECT_EQ(client.Handshake(42600, false).Header.Code, 0);
  EXPECT_EQ(daemon.Stop(), 0);
}

// Everything the pseudo-terminal shows until the program ends, answering
// its password prompt once.
std::string RunOnTerminal(const std::vector<std::string>& args, const std::string& answer,
                          int& exitCode) {
  int master = -1;
  // The child gets the pseudo-terminal as its controlling terminal, so it can prompt as it would
  // for a person, and whatever the terminal echoes comes back through master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null pointer. The password variable is then removed from the
    // environment, so the program cannot take the password from there instead of asking.
    argv.push_back(nullptr);
    ::unsetenv("QUARIX_ADMIN_PASSWORD");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string shown;
  bool answered = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // The 20 seconds apply to each wait for output, not to the whole run.
    if (::poll(&p, 1, 20000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    // Zero and errors both end the loop: on Linux, reading the master fails with EIO once the
    // child has closed its side.
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
    // Searches everything received so far, because the prompt may arrive in pieces. The text stays
    // in shown, so without the flag the answer would be sent again after every read.
    if (!answered && shown.find("Contraseña de Admin: ") != std::string::npos) {
      answered = true;
      const std::string line = answer + "\n";
      if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and gives -1; one that could not be started gives
  // 127.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

TEST_F(DaemonSecurity, AdministrationAsksForThePasswordOnTheTerminalWithoutEcho) {
  int code = -1;
  const std::string shown =
      RunOnTerminal({QUARIX_ADMIN_PROGRAM, "--port", std::to_string(daemon.AdminPort()), "users"},
                    "KPsuvex", code);
  EXPECT_EQ(code, 0) << shown;
  EXPECT_NE(shown.find("Pepa"), std::string::npos) << shown;
  // An echoed password would be part of the captured output, so its absence shows that echo was
  // off while it was typed.
  EXPECT_EQ(shown.find("KPsuvex"), std::string::npos) << shown;

  const std::string wrong = RunOnTerminal(
      {QUARIX_ADMIN_PROGRAM, "--port", std::to_string(daemon.AdminPort()), "users"}, "otra", code);
  // A wrong password must end in a failure code and also print nothing of the user list.
  EXPECT_EQ(code, 1) << wrong;
  EXPECT_EQ(wrong.find("Pepa"), std::string::npos) << wrong;
}

}  // namespace
}  // namespace quarix::testing
