// Records what the clients of an in-process server ask after their login,
// one file per connection, as seeds of the data-port request fuzz target
// (tests/fuzz/server_request_fuzz.cpp). Off unless QUARIX_RECORD_CORPUS
// names the folder to write to, as in
//   QUARIX_RECORD_CORPUS=tests/fuzz/server_request_fuzz_corpus
//   build/test/tests/test_engine_server --gtest_filter='Remote*'
// (both on one line).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/crypto/md5.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "fuzz/request_corpus.h"

namespace quarix::testing {

class TRecordingThread : public server::TServerThread {
 public:
  TRecordingThread(server::TDataServer& server, std::string folder)
      : TServerThread(server), folder_(std::move(folder)) {}

 protected:
  void DispatchRequest(TRequestCode code) override {
    const bool recorded = LoggedIn() && code != REQUEST_PING && code != REQUEST_LOGOUT &&
                          code != REQUEST_LOGIN && code != REQUEST_RECONNECT;
    std::vector<std::uint8_t> payload(RequestPayload().begin(), RequestPayload().end());
    TServerThread::DispatchRequest(code);
    if (!recorded) return;
    fuzzing::RewriteNumbers(payload, [&](std::uint32_t v) { return book_.Placeholder(v); });
    fuzzing::AppendRequest(conversation_, code, payload);
    book_.NoteReply(code, ReplyBuffer());
  }

  void ConnectionEnded() override {
    if (!conversation_.empty()) {
      // Named by content, so that a second run writes no twins.
      TMD5Digest digest;
      MD5Buffer(conversation_.data(), static_cast<std::uint32_t>(conversation_.size()), digest);
      std::string name;
      for (std::uint8_t b : digest.bytes) {
        static const char hex[] = "0123456789abcdef";
        name += hex[b >> 4];
        name += hex[b & 15];
      }
      std::ofstream(folder_ + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(conversation_.data()),
                 static_cast<std::streamsize>(conversation_.size()));
    }
    conversation_.clear();
    book_ = {};
    TServerThread::ConnectionEnded();
  }

 private:
  std::string folder_;
  std::vector<std::uint8_t> conversation_;
  fuzzing::THandleBook book_;
};

inline void RecordCorpusIfAsked(server::TDataServer& server) {
  const char* folder = std::getenv("QUARIX_RECORD_CORPUS");
  if (folder == nullptr || *folder == '\0') return;
  std::string where = folder;
  server.SetMainThreadFactory(
      [&server, where] { return std::make_unique<TRecordingThread>(server, where); });
}

}  // namespace quarix::testing
