// SMTP replies reach the mail relay from the network: any bytes, in any
// pieces, must be read within the line and reply limits without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/mail/wire/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quintaral::mail::TSmtpReply;
  using quintaral::mail::TSmtpReplyParser;
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<TSmtpReply> whole, split;
  TSmtpReplyParser a, b;
  bool ok_a = a.Feed(text, size, whole);
  // The same bytes fed in pieces must read the same.
  bool ok_b = true;
  for (std::size_t i = 0; i < size && ok_b; i += 7)
    ok_b = b.Feed(text + i, size - i < 7 ? size - i : 7, split);
  if (ok_a != ok_b || whole.size() != split.size()) abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const TSmtpReply& r = whole[i];
    if (r.code < 200 || r.code > 599 || r.lines.empty() ||
        r.lines.size() > TSmtpReplyParser::kMaxLines || r.lines != split[i].lines)
      abort();
    for (const auto& line : r.lines)
      if (line.size() > TSmtpReplyParser::kMaxLine) abort();
  }
  return 0;
}
