// A burst of malformed requests from many connections at once against the
// real quarix-server: the conversations of the request fuzz corpus, with
// their bytes garbled, cut short and lengthened, from logged-in clients
// whose links are closed and opened again as the server decides. Some of
// them begin transactions and drop their links without ending them, while
// other clients append. Afterwards a
// normal client logs in and writes within a few seconds, and the server's
// threads go back to those it keeps when idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "fuzz/request_corpus.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"
#include "wire_helper.h"

namespace quarix::testing {
namespace {

using TClock = std::chrono::steady_clock;

// The daemon's own number of cached connection threads.
constexpr int kCachedThreads = 10;
constexpr int kConnections = 16;
constexpr int kRequestsEach = 250;
// The reconnect window: a session whose link the server closed and that
// holds a transaction is rolled back after it.
constexpr std::uint16_t kWindowSeconds = 2;
constexpr int kAppenders = 6;
// Far beyond a lock-retry time.
constexpr std::uint16_t kAppenderTimeoutSeconds = 20;

struct TRequest {
  std::uint16_t Code = 0;
  std::vector<std::uint8_t> Payload;
};
using TConversation = std::vector<TRequest>;

std::vector<TConversation> ReadCorpus() {
  std::vector<TConversation> corpus;
  const std::filesystem::path folder =
      std::filesystem::path(QUINTARAL_TEST_DIR) / "../../fuzz/server_request_fuzz_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::span<const std::uint8_t> rest(bytes);
    TConversation conversation;
    TRequest r;
    while (fuzzing::NextRequest(rest, r.Code, r.Payload)) conversation.push_back(r);
    if (!conversation.empty()) corpus.push_back(std::move(conversation));
  }
  return corpus;
}

// Garbles most requests one way or another; a few go as recorded, so that
// the conversations get far enough to hold something.
void Garble(std::vector<std::uint8_t>& payload, std::mt19937& random) {
  std::vector<std::uint8_t>& p = payload;
  switch (random() % 6) {
    case 0:
      break;
    case 1:  // a byte changed
      if (!p.empty()) p[random() % p.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      break;
    case 2:  // cut short
      if (!p.empty()) p.resize(random() % p.size());
      break;
    case 3:  // garbage behind
      for (int i = 0; i < 1 + static_cast<int>(random() % 40); ++i)
        p.push_back(static_cast<std::uint8_t>(random()));
      break;
    case 4:  // a length that runs past the end
      if (p.size() >= 4) {
        const std::uint32_t huge = 0x7FFFFFF0u;
        std::memcpy(p.data(), &huge, 4);
      }
      break;
    default:  // every four-byte value another number
      fuzzing::RewriteNumbers(p, [&](std::uint32_t v) { return random() % 4 == 0 ? random() : v; });
      break;
  }
}

bool LogIn(TWireClient& client, std::uint16_t port, int n) {
  return client.Connect(port) &&
         client.Handshake(42600, false, "rafaga" + std::to_string(n), n).Header.Code == 0 &&
         client.Login("ana", "Secreto1").Header.Code == 0;
}

// Opens "Empresa" and begins a transaction over the whole database on a
// logged-in link.
bool BeginTransaction(TWireClient& client) {
  const TReply opened =
      client.Call(REQUEST_OPENDATADIR, TValues().Text("Empresa").Number<std::uint8_t>(0));
  if (opened.Header.Code != 0) return false;
  return client
             .Call(REQUEST_STARTTRANS, TValues()
                                           .Number<std::uint32_t>(opened.Number<std::uint32_t>(0))
                                           .Number<std::int32_t>(0))
             .Header.Code == 0;
}

// One connection after another of one client, each logged in, until it has
// sent its share. Every fourth client begins a transaction on each of its
// links and leaves it to the end of the link, which it drops; the others
// log out at the end.
void Burst(std::uint16_t port, int n, const std::vector<TConversation>& corpus,
           std::atomic<int>& sent, std::atomic<int>& transactions) {
  const bool holder = n % 4 == 0;
  std::mt19937 random(static_cast<std::mt19937::result_type>(1000 + n));
  auto client = std::make_unique<TWireClient>();
  bool linked = false;
  int mine = 0;
  while (mine < kRequestsEach) {
    if (!linked) {
      client = std::make_unique<TWireClient>();
      if (!LogIn(*client, port, n)) return;
      linked = true;
      if (holder && BeginTransaction(*client)) ++transactions;
    }
    const TConversation& conversation = corpus[random() % corpus.size()];
    fuzzing::THandleBook book;
    for (const TRequest& recorded : conversation) {
      // A backup or restore would write or read files named in the corpus,
      // and a logout only ends the link sooner.
      if (recorded.Code == REQUEST_BACKUP || recorded.Code == REQUEST_RESTORE ||
          recorded.Code == REQUEST_LOGOUT)
        continue;
      TValues values;
      values.Payload() = recorded.Payload;
      fuzzing::RewriteNumbers(values.Payload(), [&](std::uint32_t v) { return book.Resolve(v); });
      Garble(values.Payload(), random);
      ++mine;
      ++sent;
      TReply reply = client->Call(recorded.Code, values);
      // A callback is answered no and the reply waited for.
      while (reply.Received && reply.Header.Code == 11284)
        reply = client->Call(REQUEST_CALLBACKRESPONSE, TValues().Number<std::uint8_t>(0));
      if (!reply.Received) {
        linked = false;
        break;
      }
      if (reply.Header.Compression == 0) book.NoteReply(recorded.Code, reply.Frame);
      if (mine >= kRequestsEach) break;
    }
  }
  if (!linked) return;
  if (holder)
    client->Close();
  else
    client->Send(REQUEST_LOGOUT);
}

TEST(MalformedBurst, ANormalClientIsServedAfterwardsAndTheThreadsGoBackToIdle) {
  const std::vector<TConversation> corpus = ReadCorpus();
  ASSERT_FALSE(corpus.empty());
  TDiarioDatabase db(40);
  {
    server::TConfiguration c;
    c.SetFileName(db.Folder.File("srv.scf"));
    c.Load();
    server::TConfigSettings s = c.GetConfig();
    s.ConnectionTimeout = kWindowSeconds;
    c.ModifyConfig(s);
  }
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  const int idle = daemon.ThreadCount();

  // Normal clients append all the while, several at once, so that their
  // appends go in groups; the transactions of the burst keep them out for
  // a while, and each is answered, at worst with the lock error, long
  // before its own time-out.
  std::atomic<int> sent{0}, transactions{0};
  std::atomic<bool> bursting{true};
  std::atomic<int> appended{0}, refused{0};
  std::vector<std::thread> appenders;
  std::vector<TErrorCode> appendFailures(kAppenders, QUARIX_NONE);
  for (int n = 0; n < kAppenders; ++n)
    appenders.emplace_back([&, n] {
      TRemoteDiario normal(daemon.MainPort());
      normal.Session->RemoteSettings().Timeout = kAppenderTimeoutSeconds;
      auto diario = normal.Open();
      TRecordBuffer r(*diario);
      for (std::int32_t i = 0; bursting && i < 40000; ++i) {
        FillDiarioRow(r, 1000 + n + kAppenders * i);
        const TErrorCode code = CodeOf([&] { diario->AppendRecord(r.Span()); });
        if (code == QUARIX_NONE) {
          ++appended;
        } else if (code == QUARIX_WRITELOCK || code == QUARIX_TRANSLOCK) {
          ++refused;
        } else {
          appendFailures[static_cast<std::size_t>(n)] = code;
          return;
        }
      }
    });
  std::vector<std::thread> clients;
  for (int n = 0; n < kConnections; ++n)
    clients.emplace_back([&, n] { Burst(daemon.MainPort(), n, corpus, sent, transactions); });
  for (std::thread& t : clients) t.join();
  bursting = false;
  for (std::thread& t : appenders) t.join();
  EXPECT_GE(sent.load(), kConnections * kRequestsEach);
  for (TErrorCode code : appendFailures) EXPECT_EQ(code, QUARIX_NONE);
  EXPECT_GT(transactions.load(), 0);
  EXPECT_GT(refused.load(), 0) << "the transactions held the appends for a while";
  EXPECT_GT(appended.load(), 0);
  ASSERT_TRUE(daemon.Running());

  // Lock errors are an answer; the write must land within the time.
  const auto start = TClock::now();
  bool landed = false;
  {
    TRemoteDiario normal(daemon.MainPort());
    auto diario = normal.Open();
    TRecordBuffer r(*diario);
    FillDiarioRow(r, 50001);
    while (!landed && TClock::now() - start < std::chrono::seconds(5)) {
      try {
        diario->AppendRecord(r.Span());
        landed = true;
      } catch (const EQuarixEngineError& e) {
        ASSERT_TRUE(e.ErrorCode() == QUARIX_WRITELOCK || e.ErrorCode() == QUARIX_TRANSLOCK ||
                    e.ErrorCode() == QUARIX_RECLOCKFAILED)
            << e.ErrorCode();
      }
    }
  }
  EXPECT_TRUE(landed);
  EXPECT_LT(TClock::now() - start, std::chrono::seconds(5));

  // Every thread that served the burst ends or goes back to the cache.
  const auto waitFrom = TClock::now();
  while (daemon.ThreadCount() > idle + kCachedThreads &&
         TClock::now() - waitFrom < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(daemon.ThreadCount(), idle + kCachedThreads);
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
}  // namespace quarix::testing
