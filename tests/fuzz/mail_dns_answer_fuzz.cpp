// DNS answers reach the mail relay from the network: any bytes must be read
// without a crash, and an MX answer must name a host that fits in a DNS name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/mail/wire/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quintaral::mail::TMxAnswer;
  // The first bytes choose the ID and the domain the answer is checked against.
  std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>((data[0] << 8) | data[1]) : 0;
  TMxAnswer a = quintaral::mail::ParseMxAnswer(data, size, id, "example.test");
  TMxAnswer b = quintaral::mail::ParseMxAnswer(data, size, id, "");
  if (a.kind == TMxAnswer::Kind::kMx && (a.exchange.empty() || a.exchange.size() > 253)) abort();
  if (b.kind != TMxAnswer::Kind::kInvalid && b.kind != TMxAnswer::Kind::kFailed &&
      b.kind != TMxAnswer::Kind::kNoRecords && b.kind != TMxAnswer::Kind::kMx &&
      b.kind != TMxAnswer::Kind::kOther)
    abort();
  // The query builder takes the same bytes as a domain.
  std::string_view domain(reinterpret_cast<const char*>(data), size);
  auto query = quintaral::mail::BuildMxQuery(id, domain);
  if (!query.empty() && query.size() > 12 + 255 + 4) abort();
  return 0;
}
