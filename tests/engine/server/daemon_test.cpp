// quarix-server as a real process on 127.0.0.1, driven with raw frames,
// directly and through the test proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/temp_folder.h"
#include "engine/server/configuration.h"
#include "server_launcher.h"
#include "tcp_proxy.h"
#include "wire_helper.h"

namespace quarix::testing {
namespace {

using server::TConfiguration;

// A configuration file that the daemon reads with its default password.
void WriteConfig(const std::string& file, std::uint16_t timeout) {
  TConfiguration c;
  c.SetFileName(file);
  c.Load();
  server::TConfigSettings s = c.GetConfig();
  s.ConnectionTimeout = timeout;
  c.ModifyConfig(s);
  // A failed ASSERT in a helper returns from the helper only; the calling test carries on with the
  // failure recorded.
  ASSERT_TRUE(c.AddUser("Pepa", "Secreta", 2, false, "Contable"));
}

// Builds only the first 20 bytes of a frame: the 16-byte digest, then the total length as four
// bytes in the machine's own order. The total is whatever the caller claims, not the size of the
// result.
std::vector<std::uint8_t> FrameStart(const TMD5Digest& digest, std::uint32_t total) {
  std::vector<std::uint8_t> b(20);
  std::memcpy(b.data(), digest.bytes, 16);
  std::memcpy(b.data() + 16, &total, 4);
  return b;
}

TEST(Daemon, ListensOnBothPortsAndStopsCleanlyOnSigterm) {
  TempFolder folder;
  TServerProcess daemon(folder.path());
  ASSERT_TRUE(daemon.Start());
  EXPECT_NE(daemon.MainPort(), daemon.AdminPort());
  for (std::uint16_t port : {daemon.MainPort(), daemon.AdminPort()}) {
    TWireClient client(port);
    TReply r = client.Call(50);
    ASSERT_TRUE(r.Received) << port;
    EXPECT_EQ(r.Header.Code, 11308);
  }
  // No configuration file exists before the run, and neither starting nor stopping may create one
  // when nothing was changed.
  EXPECT_FALSE(std::filesystem::exists(daemon.ConfigFile()));
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(daemon.ConfigFile()));

  std::string log = daemon.ReadLog();
  std::size_t a = log.find("Starting admin server on address 127.0.0.1 and port ");
  std::size_t b = log.find("Starting server on address 127.0.0.1 and port ");
  std::size_t c = log.find("Stopping server on address 127.0.0.1 and port ");
  std::size_t d = log.find("Stopping admin server on address 127.0.0.1 and port ");
  // Checking only the last position is enough: a missing text gives npos, the largest value, so
  // the chain of comparisons below fails if an earlier line is absent.
  ASSERT_NE(d, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
}

TEST(Daemon, KeepsItsConfigurationAcrossARun) {
  TempFolder folder;
  TServerProcess daemon(folder.path());
  WriteConfig(daemon.ConfigFile(), 300);
  // The snapshot is taken from the file before the daemon starts, so the later comparison shows
  // whether the run itself altered any setting or user.
  TConfiguration before;
  before.SetFileName(daemon.ConfigFile());
  before.Load();
  ASSERT_TRUE(daemon.Start());
  EXPECT_EQ(daemon.Stop(), 0);
  TConfiguration after;
  after.SetFileName(daemon.ConfigFile());
  after.Load();
  EXPECT_EQ(after.Snapshot(), before.Snapshot());
  EXPECT_EQ(after.GetUserNames(), (std::vector<std::string>{"Admin", "Pepa"}));
  EXPECT_EQ(daemon.ReadLog().find("corrupted"), std::string::npos);
}

class DaemonFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must be written before Start, so that the daemon comes up with the 2-second
    // time-out that the stall tests wait for.
    WriteConfig(daemon.ConfigFile(), 2);
    // Bursts of connections from one address that stay without a login.
    ASSERT_TRUE(daemon.Start({"--max-pending", "64"}));
  }
  // The folder is declared before the daemon, which takes its path from it; members are destroyed
  // in reverse order, so the folder outlives the daemon.
  TempFolder folder;
  TServerProcess daemon{folder.path()};
};

TEST_F(DaemonFrames, DefaultSignatureFrameIsAnswered) {
  TWireClient client(daemon.MainPort());
  std::vector<std::uint8_t> frame = client.BuildFrame(50, {});
  // Only the 16 digest bytes are replaced; the rest of the frame stays as built.
  std::memcpy(frame.data(), TDataEngine::DefaultSignatureDigest().bytes, 16);
  ASSERT_TRUE(client.SendRaw(frame.data(), frame.size()));
  EXPECT_EQ(client.Receive().Header.Code, 11308);
}

TEST_F(DaemonFrames, BrokenFramesCloseTheConnectionWithoutAReply) {
  TMD5Digest foreign;
  MD5String("otra firma", foreign);
  const TMD5Digest& ours = GetEngine().SignatureDigest();
  // This client is never connected; it serves only to build a well-formed frame to damage.
  TWireClient builder;
  std::vector<std::uint8_t> beyond = builder.BuildFrame(50, TValues().Number<std::uint32_t>(1));
  std::uint32_t payload = 1000;
  // The payload length at offset 23 now claims 1000 bytes while the frame's total still describes
  // the short frame, so the two contradict each other.
  std::memcpy(beyond.data() + 23, &payload, 4);
  struct {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  } cases[] = {
      {"foreign digest", FrameStart(foreign, 32)},
      {"total below the header", FrameStart(ours, 20)},
      {"payload beyond the frame", beyond},
      {"300 MiB announced", FrameStart(ours, 300u << 20)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.What);
    TWireClient client(daemon.MainPort());
    // Short starts are padded with zeros to 32 bytes. For the foreign digest that is also the
    // announced total, so the frame is complete and the digest alone is wrong.
    c.Bytes.resize(std::max<std::size_t>(c.Bytes.size(), 32));
    ASSERT_TRUE(client.SendRaw(c.Bytes.data(), c.Bytes.size()));
    EXPECT_TRUE(client.WaitForClose());
  }
  // One daemon has met all the broken frames by now, so this shows that none of them ended the
  // process.
  EXPECT_TRUE(daemon.Running());
}

TEST_F(DaemonFrames, FrameSlicedIntoSingleBytesIsAnsweredOnce) {
  TTcpProxy proxy(daemon.MainPort(), {.Slice = true}, {});
  TWireClient client(proxy.Port());
  TReply first = client.Call(50, TValues().Text("una petición algo más larga"));
  ASSERT_TRUE(first.Received);
  EXPECT_EQ(first.Header.Code, 11308);
  // A second request on the same link shows that the server found the exact end of the first
  // frame; a byte too many or too few would spoil this one.
  TReply second = client.Call(60);
  ASSERT_TRUE(second.Received);
  EXPECT_EQ(second.Header.Code, 11308);
}

TEST_F(DaemonFrames, TimeOutBoundsEachPieceOfAFrameNotTheWhole) {
  // 72 bytes, one every 40 ms: the frame takes longer than the 2-second
  // time-out, but no piece waits that long.
  TTcpProxy proxy(daemon.MainPort(), {.Slice = true, .DelayMs = 40}, {});
  TWireClient client(proxy.Port());
  // At 40 ms a byte, 72 bytes take about 2.9 seconds, so a limit on the whole frame would close
  // the link before the reply.
  TReply r = client.Call(50, TValues().Text(std::string(40, 'x')));
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Header.Code, 11308);
}

TEST_F(DaemonFrames, StalledFrameAndSilentClientAreClosedAfterTheTimeOut) {
  {
    // The relay passes 30 bytes and then holds back the rest, leaving the server in the middle of
    // a frame on an open link.
    TTcpProxy proxy(daemon.MainPort(), {.StallAfter = 30}, {});
    TWireClient client(proxy.Port());
    ASSERT_TRUE(client.Send(50, TValues().Text(std::string(40, 'x'))));
    EXPECT_TRUE(client.WaitForClose());
  }
  // This client sends nothing at all, so the time-out has to cover the wait for a first byte as
  // well.
  TWireClient silent(daemon.MainPort());
  EXPECT_TRUE(silent.WaitForClose());
}

TEST_F(DaemonFrames, ThreadsReturnToTheCacheAfterAThousandConnections) {
  // Counted before any client connects, this is the base that the final count is measured against.
  const int fixed = daemon.ThreadCount();
  // There are 1000 / 25 = 40 rounds. A batch exceeds the ten threads expected to remain, and even
  // two overlapping batches make 50 connections, below the 64 allowed to be pending.
  constexpr int kBatch = 25;
  for (int round = 0; round < 1000 / kBatch; ++round) {
    // The vector goes out of scope with each round, which closes all 25 links before the next
    // batch connects.
    std::vector<std::unique_ptr<TWireClient>> clients;
    for (int i = 0; i < kBatch; ++i) {
      clients.push_back(std::make_unique<TWireClient>(daemon.MainPort()));
      ASSERT_TRUE(clients.back()->Send(50));
    }
    // Every connection is served at once, each on a thread of its own.
    for (auto& c : clients) ASSERT_EQ(c->Receive().Header.Code, 11308);
  }
  // The server winds down its threads in its own time after the links close, so the count is
  // polled until just ten more than at the start remain.
  while (daemon.ThreadCount() != fixed + 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(daemon.ThreadCount(), fixed + 10);
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
}  // namespace quarix::testing
