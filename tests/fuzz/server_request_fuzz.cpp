// Feeds arbitrary requests to the data port's request handlers, after a
// login, on a real database in a temporary folder: the handlers of every
// request family are driven directly, as the connection's thread drives
// them, with the session of a logged-in user. An input is a conversation
// (request_corpus.h); the seeds in server_request_fuzz_corpus were recorded from
// the remote-cursor tests. Callbacks find no client and get the negative
// answer at once.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/server/data_server.h"
#include "engine/server/remote_cursor_fixture.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "request_corpus.h"

namespace {

using namespace quarix;
using server::TServerThread;

// The thread of a connection whose requests come from the fuzzer instead
// of a socket.
class TFuzzThread : public TServerThread {
 public:
  using TServerThread::TServerThread;

  bool LogIn() {
    ConnectionStarted();
    if (AttachNewSession() == 0) return false;
    Server().LoginSession(*DataSession(), "ana");
    return true;
  }
  void Serve(std::uint16_t code, std::span<const std::uint8_t> payload) {
    TakeRequest(code, payload);
    DispatchRequest(code);
  }
  // A session left with a user would wait for a reconnect: it goes now.
  void LogOut() {
    if (DataSession() != nullptr && !DataSession()->Removed() && DataSession()->HasUser()) Logout();
    ConnectionEnded();
  }
};

quarix::testing::TDiarioDatabase* gDatabase = nullptr;
server::TDataServer* gServer = nullptr;
std::filesystem::path gPristine;

// Each input starts from the same tables, whatever the one before did.
void RestoreDatabase() {
  namespace fs = std::filesystem;
  const fs::path live = gDatabase->Database;
  fs::remove_all(live);
  fs::copy(gPristine, live, fs::copy_options::recursive);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GetEngine().SetEngineType(TEngineType::etServer);
  gDatabase = new quarix::testing::TDiarioDatabase(40);
  gPristine = gDatabase->Folder.File("pristine");
  std::filesystem::copy(gDatabase->Database, gPristine, std::filesystem::copy_options::recursive);
  gServer = new server::TDataServer(quarix::testing::LoopbackSettings(gDatabase->Folder));
  // A server that has not started takes no session; its listener, on an
  // ephemeral loopback port, stays idle.
  gServer->StartMainServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RestoreDatabase();
  std::span<const std::uint8_t> in(data, size);
  TFuzzThread thread(*gServer);
  if (!thread.LogIn()) __builtin_trap();
  fuzzing::THandleBook book;
  std::uint16_t code = 0;
  std::vector<std::uint8_t> payload;
  for (int n = 0; n < 64 && fuzzing::NextRequest(in, code, payload); ++n) {
    fuzzing::RewriteNumbers(payload, [&](std::uint32_t v) { return book.Resolve(v); });
    thread.Serve(code, payload);
    book.NoteReply(code, thread.ReplyBuffer());
  }
  thread.LogOut();
  return 0;
}
