// Reading SMTP server replies as they arrive in pieces. A reply is one or
// more lines "ddd-text" ending with a line "ddd text" (or "ddd"). What the
// server sends is untrusted: a line longer than 512 bytes, a reply of more
// than 64 lines, a line without a three-digit code or a multi-line reply
// whose codes differ ends the reading with an error.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quintaral::mail {

struct TSmtpReply {
  int code = 0;
  std::vector<std::string> lines;  // the text after each code
};

class TSmtpReplyParser {
 public:
  static constexpr std::size_t kMaxLine = 512;  // with its CRLF
  static constexpr std::size_t kMaxLines = 64;

  // Takes the bytes received; complete replies are appended to `replies`.
  // False once the server broke the rules (from then on, always false).
  bool Feed(const char* data, std::size_t size, std::vector<TSmtpReply>& replies);

  bool Failed() const { return failed_; }
  // True when bytes of an unfinished reply are waiting.
  bool Pending() const { return !line_.empty() || !current_.lines.empty(); }

 private:
  bool TakeLine(std::vector<TSmtpReply>& replies);

  std::string line_;
  TSmtpReply current_;
  bool failed_ = false;
};

}  // namespace quintaral::mail
