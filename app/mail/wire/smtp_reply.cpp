/*
 * Assembles SMTP replies from bytes that arrive in arbitrary pieces. Feed gathers a line across
 * calls, TakeLine checks it and adds it to the reply being built, and a last line moves that reply
 * to the caller's vector. A broken rule sets failed_, which nothing here clears.
 */
#include "app/mail/wire/smtp_reply.h"

namespace quintaral::mail {

bool TSmtpReplyParser::Feed(const char* data, std::size_t size, std::vector<TSmtpReply>& replies) {
  if (failed_) return false;
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == '\n') {
      if (!TakeLine(replies)) return !(failed_ = true);
      line_.clear();
      continue;
    }
    line_.push_back(c);
    // The line's CRLF counts towards the limit.
    if (line_.size() + 1 > kMaxLine) return !(failed_ = true);
  }
  return true;
}

bool TSmtpReplyParser::TakeLine(std::vector<TSmtpReply>& replies) {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  if (line_.size() < 3) return false;
  int code = 0;
  for (int k = 0; k < 3; ++k) {
    char d = line_[k];
    if (d < '0' || d > '9') return false;
    code = code * 10 + (d - '0');
  }
  if (code < 200 || code > 599) return false;
  bool last = true;
  if (line_.size() > 3) {
    if (line_[3] == '-')
      last = false;
    else if (line_[3] != ' ')
      return false;
  }
  if (!current_.lines.empty() && current_.code != code) return false;
  current_.code = code;
  // The text starts after the separator at index 3: "250-SIZE" stores "SIZE", while "250" and "250
  // " store an empty string.
  current_.lines.push_back(line_.size() > 4 ? line_.substr(4) : std::string());
  if (current_.lines.size() > kMaxLines) return false;
  if (last) {
    replies.push_back(std::move(current_));
    // A moved-from reply has unspecified contents, so a fresh one replaces it before the next line
    // tests current_.lines.
    current_ = TSmtpReply{};
  }
  return true;
}

}  // namespace quintaral::mail
