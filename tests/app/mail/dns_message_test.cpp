/*
 * Checks the building and reading of DNS MX messages byte by byte, and a parser of SMTP replies
 * that is fed in pieces. Answers are made by turning a built query into a response and appending
 * hand-written records, so offsets in the cases count from the start of that query. Malformed
 * input must end in a refusal.
 */
#include "app/mail/wire/dns_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/mail/wire/smtp_reply.h"

namespace quintaral::mail {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TMxAnswer::Kind;

// The answer to BuildMxQuery(0x1234, "a.test"), with the given answer
// section appended and the answer count set.
Bytes Answer(int count, const Bytes& records, int rcode = 0) {
  // The header takes 12 bytes and the question for a.test another 12, so records start at offset
  // 24. Byte 2 marks a response, the low bits of byte 3 carry rcode, and byte 7 is the low byte of
  // the answer count, which limits count to 255.
  Bytes b = BuildMxQuery(0x1234, "a.test");
  b[2] = 0x81;
  b[3] = static_cast<std::uint8_t>(0x80 | rcode);
  b[7] = static_cast<std::uint8_t>(count);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

TMxAnswer Parse(const Bytes& b) { return ParseMxAnswer(b.data(), b.size(), 0x1234, "a.test"); }

// The owner C0 0C points back to offset 12, the name in the question. The data length 9 is 2 bytes
// of preference, 5 for the label mail and 2 for a second pointer, which completes the name as
// mail.a.test.
const Bytes kMxToMail = {0xC0, 0x0C, 0,  15, 0,   1,   0,   0,   0,    60,  0,
                         9,    0,    10, 4,  'm', 'a', 'i', 'l', 0xC0, 0x0C};

TEST(DnsMessage, QueryAsksForMxRecordsWithRecursion) {
  Bytes q = BuildMxQuery(0xBEEF, "Mail.Example.test.");
  Bytes expected = {0xBE, 0xEF, 1,   0,   0,   1,   0,   0,   0,   0,   0,   0,
                    4,    'M',  'a', 'i', 'l', 7,   'E', 'x', 'a', 'm', 'p', 'l',
                    'e',  4,    't', 'e', 's', 't', 0,   0,   15,  0,   1};
  EXPECT_EQ(q, expected);
  // Names that cannot be encoded give an empty query: no name, an empty label, a label over 63
  // bytes, or a space.
  EXPECT_TRUE(BuildMxQuery(1, "").empty());
  EXPECT_TRUE(BuildMxQuery(1, "a..b").empty());
  EXPECT_TRUE(BuildMxQuery(1, std::string(64, 'x') + ".test").empty());
  EXPECT_TRUE(BuildMxQuery(1, "bad name.test").empty());
}

TEST(DnsMessage, ReadsTheFirstRecordOnly) {
  TMxAnswer mx = Parse(Answer(1, kMxToMail));
  EXPECT_EQ(mx.kind, Kind::kMx);
  EXPECT_EQ(mx.exchange, "mail.a.test");
  EXPECT_EQ(Parse(Answer(0, {})).kind, Kind::kNoRecords);
  EXPECT_EQ(Parse(Answer(0, {}, 3)).kind, Kind::kFailed);
  // A CNAME ahead of the MX record decides the result, so the MX behind it does not count.
  Bytes cname = {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C};
  Bytes both = cname;
  both.insert(both.end(), kMxToMail.begin(), kMxToMail.end());
  EXPECT_EQ(Parse(Answer(2, both)).kind, Kind::kOther);
}

TEST(DnsMessage, IgnoresWhatIsNotAnAnswerToTheQuery) {
  Bytes good = Answer(1, kMxToMail);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 11)},
      {"truncated record", Bytes(good.begin(), good.end() - 1)},
      {"wrong id",
       [&] {
         Bytes b = good;
         b[1] ^= 1;
         return b;
       }()},
      {"a query, not a response",
       [&] {
         Bytes b = good;
         b[2] &= 0x7F;
         return b;
       }()},
      {"two questions",
       [&] {
         Bytes b = good;
         b[5] = 2;
         return b;
       }()},
      {"another domain",
       [&] {
         Bytes b = good;
         b[13] = 'b';
         return b;
       }()},
      {"another type",
       [&] {
         Bytes b = good;
         b[22] = 1;
         return b;
       }()},
      {"pointer loop", Answer(1, {0xC0, 24, 0, 15, 0, 1, 0, 0, 0, 60, 0, 4, 0, 10, 0xC0, 36})},
      {"forward pointer",
       Answer(1, {0xC0, 0x30, 0, 15, 0, 1, 0, 0, 0, 60, 0, 4, 0, 10, 0xC0, 0x0C})},
      {"rdlength past the end", Answer(1, {0xC0, 0x0C, 0, 15, 0, 1, 0, 0, 0, 60, 0, 90, 0, 10, 0})},
      {"name past its record",
       Answer(1, {0xC0, 0x0C, 0, 15, 0, 1, 0, 0, 0, 60, 0, 4, 0, 10, 4, 'm', 'a', 'i', 'l', 0})},
      {"reserved label", Answer(1, {0x80, 0x0C, 0, 15, 0, 1, 0, 0, 0, 60, 0, 3, 0, 10, 0})},
  };
  // Among the hand-written records, the loop sits at offset 24 and its owner points to 24, itself;
  // the forward pointer aims at offset 48 of a 40-byte message; and a declared length of 4 cannot
  // hold 2 bytes of preference plus a 6-byte name.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes).kind, Kind::kInvalid) << c.what;
}

TEST(SmtpReply, ReadsRepliesInPieces) {
  TSmtpReplyParser p;
  std::vector<TSmtpReply> r;
  const std::string text = "220-first\r\n220 second\r\n250 OK\n354\r\n";
  // One byte per call makes the parser keep its state between calls; a bare line feed and a code
  // without text are accepted too.
  for (char c : text) ASSERT_TRUE(p.Feed(&c, 1, r));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].code, 220);
  EXPECT_EQ(r[0].lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(r[1].code, 250);
  EXPECT_EQ(r[2].code, 354);
  EXPECT_FALSE(p.Pending());
}

TEST(SmtpReply, RefusesWhatBreaksTheRules) {
  const char* bad[] = {"22 short\r\n", "2x0 text\r\n", "250+text\r\n", "250-a\r\n251 b\r\n",
                       "099 low\r\n"};
  for (const char* text : bad) {
    TSmtpReplyParser p;
    std::vector<TSmtpReply> r;
    EXPECT_FALSE(p.Feed(text, std::strlen(text), r)) << text;
    EXPECT_FALSE(p.Feed("250 OK\r\n", 8, r)) << "stays failed";
  }
  TSmtpReplyParser p;
  std::vector<TSmtpReply> r;
  // Four bytes of code and space plus the line end make this exactly kMaxLine; the next line is
  // one byte longer.
  std::string longest = "250 " + std::string(TSmtpReplyParser::kMaxLine - 6, 'x') + "\r\n";
  EXPECT_TRUE(p.Feed(longest.data(), longest.size(), r));
  std::string too_long = "250 " + std::string(TSmtpReplyParser::kMaxLine - 5, 'x') + "\r\n";
  EXPECT_FALSE(p.Feed(too_long.data(), too_long.size(), r));
  TSmtpReplyParser q;
  std::string many;
  for (std::size_t i = 0; i < TSmtpReplyParser::kMaxLines; ++i) many += "250-x\r\n";
  // kMaxLines continuation lines and a closing one exceed the limit; the refusal may come in
  // either call.
  EXPECT_FALSE(q.Feed(many.data(), many.size(), r) && q.Feed("250 y\r\n", 7, r));
}

}  // namespace
}  // namespace quintaral::mail
