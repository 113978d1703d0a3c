/*
 * Builds the MX question for a domain and reads the first answer record out of the reply, working
 * on raw bytes without a socket. BuildMxQuery and ParseMxAnswer are tied by the id and the domain:
 * the parser accepts a reply only when it repeats both. Names in the reply go through ReadName,
 * which checks each offset against the given size before reading.
 */
#include "app/mail/wire/dns_message.h"

namespace quintaral::mail {

namespace {

constexpr std::uint16_t kTypeMx = 15;
constexpr std::uint16_t kClassIn = 1;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxName = 253;
// More jumps than a valid name can need means a pointer loop.
constexpr int kMaxPointerJumps = 64;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// High byte first, the DNS order; the caller must have checked that two bytes are there.
std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view WithoutTrailingDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// Reads the name at `pos`; `next` receives the offset after the name as it
// stands in place (pointers end it). False when malformed.
bool ReadName(const std::uint8_t* data, std::size_t size, std::size_t pos, std::string& name,
              std::size_t& next) {
  name.clear();
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (pos >= size) return false;
    std::uint8_t len = data[pos];
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= size) return false;
      // The lower 14 bits are an offset from the start of the message: C0 0C gives 12, the first
      // byte after the header.
      std::size_t target = static_cast<std::size_t>(((len & 0x3F) << 8) | data[pos + 1]);
      // The record goes on after the first pointer, so later jumps leave next alone.
      if (!jumped) next = pos + 2;
      jumped = true;
      // A pointer may only point backwards, which with the jump limit rules
      // out loops.
      if (target >= pos || ++jumps > kMaxPointerJumps) return false;
      pos = target;
      continue;
    }
    if ((len & 0xC0) != 0) return false;  // reserved label kinds
    if (len == 0) {
      if (!jumped) next = pos + 1;
      return true;
    }
    if (pos + 1 + len > size) return false;
    if (!name.empty()) name.push_back('.');
    name.append(reinterpret_cast<const char*>(data + pos + 1), len);
    if (name.size() > kMaxName) return false;
    pos += 1 + len;
  }
}

}  // namespace

// For example.org the name becomes 7 example 3 org 0, 13 bytes, and the whole query 12 + 13 + 4 =
// 29. An empty result means the domain cannot be put into a query.
std::vector<std::uint8_t> BuildMxQuery(std::uint16_t id, std::string_view domain) {
  domain = WithoutTrailingDot(domain);
  if (domain.empty() || domain.size() > kMaxName) return {};
  std::vector<std::uint8_t> out;
  Put16(out, id);
  Put16(out, 0x0100);  // standard query, recursion desired
  Put16(out, 1);       // one question
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  std::size_t start = 0;
  // The test includes the end so that a dot still left there yields an empty label and is refused;
  // after a regular last label, start is size + 1 and the loop ends.
  while (start <= domain.size()) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    std::size_t len = dot - start;
    // A length byte has six bits to use, as the top two mark pointers.
    if (len == 0 || len > 63) return {};
    out.push_back(static_cast<std::uint8_t>(len));
    for (std::size_t i = start; i < dot; ++i) {
      unsigned char c = static_cast<unsigned char>(domain[i]);
      if (c <= ' ' || c == 0x7F) return {};
      out.push_back(c);
    }
    start = dot + 1;
  }
  out.push_back(0);
  Put16(out, kTypeMx);
  Put16(out, kClassIn);
  return out;
}

TMxAnswer ParseMxAnswer(const std::uint8_t* data, std::size_t size, std::uint16_t id,
                        std::string_view domain) {
  TMxAnswer result;
  if (data == nullptr || size < kHeaderSize) return result;
  if (Get16(data) != id) return result;
  std::uint16_t flags = Get16(data + 2);
  if ((flags & 0x8000) == 0) return result;        // not a response
  if (((flags >> 11) & 0x0F) != 0) return result;  // not a standard query
  if (Get16(data + 4) != 1) return result;         // our one question
  std::uint16_t answers = Get16(data + 6);

  std::string name;
  std::size_t pos = kHeaderSize;
  // pos is passed by value and again as next, so it moves past the name without disturbing the
  // read.
  if (!ReadName(data, size, pos, name, pos)) return result;
  if (!SameName(name, WithoutTrailingDot(domain))) return result;
  if (pos + 4 > size) return result;
  if (Get16(data + pos) != kTypeMx || Get16(data + pos + 2) != kClassIn) return result;
  pos += 4;

  // Checked after the question, so an error reply also has to match our query before it counts.
  if ((flags & 0x000F) != 0) {
    result.kind = TMxAnswer::Kind::kFailed;
    return result;
  }
  if (answers == 0) {
    result.kind = TMxAnswer::Kind::kNoRecords;
    return result;
  }
  if (!ReadName(data, size, pos, name, pos)) return result;
  // Type, class, TTL and length take 10 bytes, with the length at offset 8.
  if (pos + 10 > size) return result;
  std::uint16_t type = Get16(data + pos);
  std::uint16_t rdlength = Get16(data + pos + 8);
  pos += 10;
  if (pos + rdlength > size) return result;
  if (type != kTypeMx) {
    result.kind = TMxAnswer::Kind::kOther;
    return result;
  }
  if (rdlength < 3) return result;
  std::size_t end = 0;
  std::string exchange;
  // The exchange may point anywhere before it, but its own labels must stay
  // inside the record.
  if (!ReadName(data, pos + rdlength, pos + 2, exchange, end)) return result;
  // Preference, the label mx and a pointer to the question name take 2 + 3 + 2 = 7 bytes; with
  // rdlength 7 the end fits, and for example.org the name is mx.example.org. Left-over bytes or a
  // bare root name are refused.
  if (end != pos + rdlength || exchange.empty()) return result;
  result.kind = TMxAnswer::Kind::kMx;
  result.exchange = std::move(exchange);
  return result;
}

}  // namespace quintaral::mail
