// The frame machinery of a connection, served by a real listener on
// 127.0.0.1 with a test dispatcher in place of the request handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/server/server_thread.h"
#include "server_fixture.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::TReply;
using quarix::testing::TValues;
using quarix::testing::TWireClient;

// Requests of the test dispatcher.
constexpr std::uint16_t kConnect = 0;          // version (8), encrypted (1)
constexpr std::uint16_t kEcho = 5000;          // size (4): a reply value of that many bytes
constexpr std::uint16_t kKeyViolation = 5001;  // an engine error
constexpr std::uint16_t kRuntimeError = 5002;  // an exception of another kind
constexpr std::uint16_t kReadTwo = 5003;       // reads two 4-byte values
constexpr std::uint16_t kFilter = 5004;        // asks the client whether a record passes
constexpr std::uint16_t kWhoAmI = 5005;        // peer version (8) and thread id (4)

// Written by the connection's thread and read by the test, hence atomic. It holds -1 until
// FilterCallback has returned, then 1 or 0. It outlives each test, so the tests that check it set
// it back to -1 first.
std::atomic<int> gFilterAnswer{-1};

// Keeps the real reading, framing and reply code of TServerThread and replaces only the choice of
// handler, so the tests can ask for replies of a known size, failures and callbacks without a
// database.
class TTestThread : public TServerThread {
 public:
  using TServerThread::TServerThread;
  // The framing of a client that has logged in; the limits before a login
  // are tried on the daemon.
  bool LoggedIn() const noexcept override { return true; }

 protected:
  // Each handler reads its values in the order the client wrote them, sets the code, then builds
  // and encodes the reply. The try surrounds the whole switch, base class included, so an
  // exception from a read or a handler becomes an error reply and the connection can go on.
  void DispatchRequest(TRequestCode code) override {
    try {
      switch (code) {
        case kConnect: {
          std::int64_t version = ReadRequestNumber<std::int64_t>();
          bool encrypted = ReadRequestNumber<std::uint8_t>() != 0;
          SetPeerVersion(version);
          // Set before this reply is encoded, yet the client must still get the connect reply in
          // plain form; EncryptedConnectionEnciphersAfterTheConnectReply checks that.
          SetEncrypted(encrypted);
          SetReplyCode(0);
          BeginReply();
          WriteReplyNumber<std::uint32_t>(1);
          EncodeReply();
          return;
        }
        case kEcho: {
          std::uint32_t size = ReadRequestNumber<std::uint32_t>();
          std::vector<std::uint8_t> bytes(size);
          // The letters a to g repeat, so the content can be foretold from the size: 3 gives
          // "abc", 6 gives "abcdef", and 8 would give "abcdefga".
          for (std::uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>('a' + i % 7);
          SetReplyCode(0);
          BeginReply();
          WriteReplyValue(bytes.data(), size);
          EncodeReply();
          return;
        }
        case kKeyViolation:
          // This leaves by an exception, so control does not run on into the next case: the client
          // sees 9729, not the code of the runtime error.
          RaiseError(QUARIX_KEYVIOL, {.TableName = "/datos/Clientes.dat", .IndexName = "NIF"});
        case kRuntimeError:
          throw std::runtime_error("fallo de prueba");
        case kReadTwo: {
          std::uint32_t a = ReadRequestNumber<std::uint32_t>();
          // With only one value in the payload this read fails before any reply is begun, and the
          // catch below answers instead. Values behind the second are left unread.
          std::uint32_t b = ReadRequestNumber<std::uint32_t>();
          SetReplyCode(0);
          BeginReply();
          WriteReplyNumber<std::uint32_t>(a + b);
          EncodeReply();
          return;
        }
        case kFilter: {
          SetReplyCode(0);
          BeginReply();
          // Written before the callback on purpose: the wait may serve a whole other request with
          // a reply of its own, and this half-built reply must come through it intact.
          WriteReplyText("antes");
          const std::uint8_t record[] = {'r', 'e', 'g'};
          // Blocks until the client answers. A closed link or a server being destroyed ends the
          // wait with false.
          bool passes = FilterCallback(record, sizeof record, 7);
          // Stored before the rest of the reply is written, so the outcome can be checked even
          // when no client is left to receive it.
          gFilterAnswer = passes ? 1 : 0;
          WriteReplyNumber<std::uint8_t>(passes ? 1 : 0);
          EncodeReply();
          return;
        }
        case kWhoAmI:
          SetReplyCode(0);
          BeginReply();
          WriteReplyNumber<std::int64_t>(PeerVersion());
          WriteReplyNumber<std::uint32_t>(ThreadId());
          EncodeReply();
          return;
        default:
          // Codes the tests do not define, such as 50 and 4242, get the server's own treatment,
          // which answers 11308.
          TServerThread::DispatchRequest(code);
      }
    } catch (const std::exception& e) {
      SendErrorReply(e);
    }
  }
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<TDataServer>(quarix::testing::LoopbackSettings(folder));
    // The factory has to be in place before the listener starts, or a connection could be given an
    // ordinary thread. The port is known only after the start.
    server->SetMainThreadFactory([this] { return std::make_unique<TTestThread>(*server); });
    server->StartMainServer();
    port = server->MainPort();
  }
  void TearDown() override {
    // The server goes first, so no connection is still running when the signature changes. The
    // signature belongs to the engine shared by the whole process and would otherwise carry over
    // from the test that alters it.
    server.reset();
    GetEngine().SetEngineSignature(kDefaultEngineSignature);
  }

  // Waits until the listener serves no connection (bounded by CTest).
  void WaitUntilIdle() {
    while (server->MainListener().ActiveConnections() != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  quarix::testing::TLogCatcher log;
  TempFolder folder;
  std::unique_ptr<TDataServer> server;
  std::uint16_t port = 0;
};

TValues Size(std::uint32_t n) { return TValues().Number<std::uint32_t>(n); }

TEST_F(FrameTest, RepliesFollowTheRequestedLevelAndTheSmallPayloadRule) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(42600, false).Header.Code, 0);
  // Requested packs two levels in decimal: 36 means the request is compressed at 6 and the reply
  // wanted at 3. A two-digit Expected gives the level asked for, then the one used: 31 is asked 3,
  // used 1, and 50 is asked 5, sent plain.
  struct {
    std::uint8_t Requested;
    std::uint32_t Size;
    std::uint8_t Expected;
  } cases[] = {
      {36, 2000, 3},  // decompressed at 6, large reply at 3
      {36, 300, 31},  // medium reply at level 1 for a client that asked 3
      {5, 6, 50},     // 10-byte payload goes out plain
      {0, 2000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    TReply r = client.Call(kEcho, Size(c.Size), c.Requested);
    ASSERT_TRUE(r.Received);
    EXPECT_EQ(r.Header.Code, 0);
    EXPECT_EQ(r.Header.Compression, c.Expected);
    EXPECT_EQ(r.Frame.size() % 8, 0u);
    ASSERT_EQ(r.Values.size(), 1u);
    EXPECT_EQ(r.Values[0].size(), c.Size);
  }
}

// The head is taken in one read where it has arrived: neither a frame that
// comes in pieces split inside the head nor two frames written at once may
// be cut at the wrong byte.
TEST_F(FrameTest, FramesInPiecesAndFramesBackToBackAreEachServedWhole) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(42600, false).Header.Code, 0);

  const std::vector<std::uint8_t> frame =
      client.BuildFrame(kReadTwo, TValues().Number<std::uint32_t>(40).Number<std::uint32_t>(2));
  // A frame starts with a 16-byte signature and a 4-byte length. The cuts fall inside the
  // signature (1, 15), inside the length (17), right behind it (20), one byte later (21) and
  // before the frame's last byte.
  for (std::size_t cut : {std::size_t{1}, std::size_t{15}, std::size_t{17}, std::size_t{20},
                          std::size_t{21}, frame.size() - 1}) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(client.SendRaw(frame.data(), cut));
    // Gives the server time to read the first piece by itself; without the pause both writes could
    // arrive together and the cut would test nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(client.SendRaw(frame.data() + cut, frame.size() - cut));
    TReply r = client.Receive();
    ASSERT_TRUE(r.Received);
    EXPECT_EQ(r.Number<std::uint32_t>(0), 42u);
  }

  // A request, a ping (which gets no reply), a request larger than the
  // kept buffer and a small one, all in one write.
  std::vector<std::uint8_t> all =
      client.BuildFrame(kReadTwo, TValues().Number<std::uint32_t>(1).Number<std::uint32_t>(2));
  // Three times the kept buffer, so the request cannot fit without growth while the bytes of the
  // next frame follow directly. The handler does not read this text, and the leftover must not
  // spill into the echo request.
  const std::string bulk(3 * kRemoteKeptBufferSize, 'q');
  for (const auto& next :
       {client.BuildFrame(REQUEST_PING, {}),
        client.BuildFrame(kReadTwo,
                          TValues().Number<std::uint32_t>(5).Number<std::uint32_t>(6).Text(bulk)),
        client.BuildFrame(kEcho, Size(3))})
    all.insert(all.end(), next.begin(), next.end());
  ASSERT_TRUE(client.SendRaw(all.data(), all.size()));
  TReply first = client.Receive();
  ASSERT_TRUE(first.Received);
  EXPECT_EQ(first.Number<std::uint32_t>(0), 3u);
  TReply large = client.Receive();
  ASSERT_TRUE(large.Received);
  EXPECT_EQ(large.Number<std::uint32_t>(0), 11u);
  TReply echo = client.Receive();
  ASSERT_TRUE(echo.Received);
  ASSERT_EQ(echo.Values.size(), 1u);
  EXPECT_EQ(echo.Values[0], "abc");
}

TEST_F(FrameTest, OlderClientsGetTheRequestedLevelForSmallReplies) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(41000, false).Header.Code, 0);
  // Six bytes and their 4-byte length make the same 10-byte payload that a 42600 client gets
  // plain, marked 50; version 41000 gets it at level 5.
  TReply r = client.Call(kEcho, Size(6), 5);
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Header.Compression, 5);
  ASSERT_EQ(r.Values.size(), 1u);
  EXPECT_EQ(r.Values[0], "abcdef");
}

TEST_F(FrameTest, FiveBytePayloadMakesA32ByteFrame) {
  TWireClient client(port);
  // The single byte travels behind a 4-byte length, hence 5. With the 27-byte header that is
  // exactly 32, already a multiple of 8, so no padding is added.
  TReply r = client.Call(kEcho, Size(1));
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Header.PayloadLength, 5u);
  EXPECT_EQ(r.Frame.size(), 32u);
}

TEST_F(FrameTest, EncryptedConnectionEnciphersAfterTheConnectReply) {
  TWireClient client(port);
  TReply hello = client.Handshake(42600, true);
  ASSERT_TRUE(hello.Received);
  EXPECT_EQ(hello.Header.Code, 0);
  // Plain: the header reads as written.
  EXPECT_EQ(ReadRemoteHeader(hello.Frame.data()).PayloadLength, hello.Header.PayloadLength);

  // The sizes probe the padding. Size 5 makes a payload of 9, and 27 + 9 = 36 just fits a 40-byte
  // frame with its 4 plain bytes. Size 1 would fill 32 bytes exactly and so needs a longer frame
  // than on a plain connection.
  for (std::uint32_t size : {1u, 4u, 5u, 12u, 2000u}) {
    SCOPED_TRACE(size);
    TReply r = client.Call(kEcho, Size(size));
    ASSERT_TRUE(r.Received);
    ASSERT_TRUE(r.ValuesParse);
    ASSERT_EQ(r.Values.size(), 1u);
    EXPECT_EQ(r.Values[0].size(), size);
    EXPECT_EQ(r.Frame.size() % 8, 0u);
    // The last 4 bytes stay plain: they must be padding only.
    EXPECT_LE(kRemoteHeaderSize + r.Header.PayloadLength, r.Frame.size() - 4);
    // Writes the decoded header out again in plain form and compares the 7 bytes behind signature
    // and length. They must differ from those received, or the header was not enciphered.
    std::uint8_t plain[kRemoteHeaderSize];
    WriteRemoteHeader(r.Header, plain);
    EXPECT_NE(std::memcmp(r.Frame.data() + 20, plain + 20, 7), 0);
  }
}

TEST_F(FrameTest, RefusedFirstRequestDoesNotStartTheCipher) {
  TWireClient client(port);
  client.SetEncryption(true);
  // The dispatcher does not know code 50, so the first request is refused. The handshake that
  // follows on the same link must still work, and ciphering starts only after it.
  EXPECT_EQ(client.Call(50).Header.Code, 11308);
  TReply hello = client.Handshake(42600, true);
  ASSERT_TRUE(hello.Received);
  EXPECT_EQ(hello.Header.Code, 0);
  EXPECT_EQ(client.Call(kEcho, Size(3)).Values.size(), 1u);
}

TEST_F(FrameTest, DefaultSignatureIsAcceptedBesideTheEngineOne) {
  GetEngine().SetEngineSignature("Firma propia de la instalación");
  TWireClient client(port);
  EXPECT_EQ(client.Call(kEcho, Size(3)).Header.Code, 0);
  std::vector<std::uint8_t> frame = client.BuildFrame(kEcho, Size(3));
  // Replaces only the 16 signature bytes at the head of the frame; the rest stays as built, so the
  // signature alone decides whether it is accepted.
  std::memcpy(frame.data(), TDataEngine::DefaultSignatureDigest().bytes, 16);
  ASSERT_TRUE(client.SendRaw(frame.data(), frame.size()));
  TReply r = client.Receive();
  ASSERT_TRUE(r.Received);
  EXPECT_EQ(r.Header.Code, 0);
}

TEST_F(FrameTest, EngineErrorsAndOtherFailuresBecomeErrorReplies) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(42600, false).Header.Code, 0);

  TReply key = client.Call(kKeyViolation);
  EXPECT_EQ(key.Header.Code, 9729);
  ASSERT_EQ(key.Values.size(), 10u);
  // The handler named "/datos/Clientes.dat"; the reply carries the bare table name, without folder
  // or extension.
  EXPECT_EQ(key.Text(2), "Clientes");
  EXPECT_EQ(key.Text(4), "NIF");
  // An engine error is an ordinary answer and is not logged, unlike the foreign exception below,
  // whose text goes both to the log and to value 5.
  EXPECT_FALSE(log.HasText("Engine error"));

  TReply other = client.Call(kRuntimeError);
  EXPECT_EQ(other.Header.Code, 11279);
  ASSERT_EQ(other.Values.size(), 10u);
  for (int i : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(other.Text(i), "") << i;
  EXPECT_EQ(other.Text(5), "fallo de prueba");
  EXPECT_EQ(other.Number<std::int32_t>(8), 0);
  EXPECT_EQ(other.Number<std::int32_t>(9), 0);
  EXPECT_TRUE(log.HasText("Engine error [fallo de prueba]"));

  // A value past the payload, and one of the wrong width; the connection
  // stays for the next request.
  TReply past = client.Call(kReadTwo, TValues().Number<std::uint32_t>(1));
  EXPECT_EQ(past.Header.Code, 15002);
  TReply wide = client.Call(kReadTwo, TValues().Number<std::uint64_t>(1).Number<std::uint32_t>(1));
  EXPECT_EQ(wide.Header.Code, 15002);
  TReply fine = client.Call(kReadTwo, TValues().Number<std::uint32_t>(1).Number<std::uint32_t>(2));
  EXPECT_EQ(fine.Header.Code, 0);
  EXPECT_EQ(fine.Number<std::uint32_t>(0), 3u);
}

TEST_F(FrameTest, ErrorRepliesToOldClientsCarryNoPosition) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(40800, false).Header.Code, 0);
  // Eight values instead of ten: the two numbers at positions 8 and 9 are left out for this
  // version, for raised exceptions and refused codes alike.
  EXPECT_EQ(client.Call(kRuntimeError).Values.size(), 8u);
  TReply invalid = client.Call(4242);
  EXPECT_EQ(invalid.Header.Code, 11308);
  EXPECT_EQ(invalid.Values.size(), 8u);
}

TEST_F(FrameTest, CallbackWaitServesOtherRequestsAndIgnoresPings) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(42600, false).Header.Code, 0);
  gFilterAnswer = -1;
  // Sent without waiting for its reply, because the next frame from the server is the callback and
  // not the answer to this request.
  ASSERT_TRUE(client.Send(kFilter));
  TReply callback = client.Receive();
  ASSERT_EQ(callback.Header.Code, 11284);
  ASSERT_EQ(callback.Values.size(), 3u);
  EXPECT_EQ(callback.Number<std::uint16_t>(0), 1);
  EXPECT_EQ(callback.Text(1), "reg");
  EXPECT_EQ(callback.Number<std::int32_t>(2), 7);

  // Served by the same thread from inside the callback wait, so its reply arrives before that of
  // the interrupted request.
  TReply meanwhile = client.Call(kEcho, Size(4));
  EXPECT_EQ(meanwhile.Header.Code, 0);
  EXPECT_EQ(meanwhile.Text(0), "abcd");
  ASSERT_TRUE(client.Send(REQUEST_PING));
  ASSERT_TRUE(client.Send(REQUEST_CALLBACKRESPONSE, TValues().Number<std::uint8_t>(1)));
  // The next frame is the interrupted request's reply, not one for the ping.
  TReply done = client.Receive();
  EXPECT_EQ(done.Header.Code, 0);
  ASSERT_EQ(done.Values.size(), 2u);
  EXPECT_EQ(done.Text(0), "antes");
  EXPECT_EQ(done.Number<std::uint8_t>(1), 1);
  EXPECT_EQ(gFilterAnswer, 1);
}

TEST_F(FrameTest, ClientClosingDuringTheWaitMeansTheRecordDoesNotPass) {
  gFilterAnswer = -1;
  {
    TWireClient client(port);
    ASSERT_TRUE(client.Send(kFilter));
    // Receiving the callback proves that the handler has reached its wait; only then does the end
    // of the block close the link.
    ASSERT_EQ(client.Receive().Header.Code, 11284);
  }
  // The handler ends on the server's thread some time after the close, so the answer may be read
  // only once the connection is gone.
  WaitUntilIdle();
  EXPECT_EQ(gFilterAnswer, 0);
  EXPECT_FALSE(log.HasText("Internal error"));
}

TEST_F(FrameTest, DestroyingTheServerEndsAConnectionWaitingForACallback) {
  gFilterAnswer = -1;
  TWireClient client(port);
  ASSERT_TRUE(client.Send(kFilter));
  ASSERT_EQ(client.Receive().Header.Code, 11284);
  // Must end the wait by itself, as the client neither answers nor closes. TearDown resets the
  // empty pointer again, which does nothing.
  server.reset();
  // The handler has run to its end before the server was gone.
  EXPECT_EQ(gFilterAnswer, 0);
  EXPECT_TRUE(client.WaitForClose());
}

TEST_F(FrameTest, ReceiveBufferGrowsOnlyWithTheBytesThatArrived) {
  TWireClient client(port);
  std::vector<std::uint8_t> start(20);
  std::memcpy(start.data(), GetEngine().SignatureDigest().bytes, 16);
  // Announces a frame of 200 MiB, of which only 100,020 bytes are sent. A buffer sized from the
  // announced length would far exceed the bound checked below.
  std::uint32_t total = 200u << 20;
  std::memcpy(start.data() + 16, &total, 4);
  std::vector<std::uint8_t> some(100000, 0x55);
  ASSERT_TRUE(client.SendRaw(start.data(), start.size()));
  ASSERT_TRUE(client.SendRaw(some.data(), some.size()));
  std::size_t received = 0, buffer = 0;
  // The server reads at its own pace, so the counters are polled until all the bytes sent have
  // been counted.
  while (received < start.size() + some.size()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->MainListener().ForEachThread([&](TBaseThread& t) {
      received = t.ReceivedBytes();
      buffer = t.ReceiveBufferSize();
    });
  }
  EXPECT_LE(buffer, kRemoteKeptBufferSize + received);
  client.Close();
  WaitUntilIdle();
}

TEST_F(FrameTest, CachedThreadStartsTheNextConnectionWithPeerVersion0) {
  std::uint32_t firstThread;
  {
    TWireClient client(port);
    ASSERT_EQ(client.Handshake(41000, false).Header.Code, 0);
    TReply who = client.Call(kWhoAmI);
    EXPECT_EQ(who.Number<std::int64_t>(0), 41000);
    firstThread = who.Number<std::uint32_t>(1);
  }
  // The first thread must be back in the cache before the next connection, or that one could get a
  // new thread and the check would prove nothing.
  while (server->MainListener().IdleThreads() != 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  TWireClient client(port);
  // No handshake here, so a version other than 0 could only be left over from the previous client,
  // which reported 41000.
  TReply who = client.Call(kWhoAmI);
  EXPECT_EQ(who.Number<std::uint32_t>(1), firstThread);
  EXPECT_EQ(who.Number<std::int64_t>(0), 0);
}

}  // namespace
}  // namespace quarix::server
