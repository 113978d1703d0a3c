// The DNS messages of the mail relay: an MX query for one domain and the
// reading of its answer. Answers come from the network and are untrusted:
// every length, count and name pointer is checked against the datagram, and
// an answer that does not match the query sent is treated as no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quintaral::mail {

// A standard query (recursion desired) for the MX records of the domain,
// class IN. Empty when the domain cannot be written as a DNS name (empty,
// a label longer than 63, a name longer than 253, an empty label).
std::vector<std::uint8_t> BuildMxQuery(std::uint16_t id, std::string_view domain);

struct TMxAnswer {
  enum class Kind {
    kInvalid,    // not an answer to our query, or malformed: ignore it
    kFailed,     // the server answered with an error code
    kNoRecords,  // no answer records: the domain itself receives mail
    kMx,         // the first answer record is an MX record
    kOther,      // the first answer record is of another type
  };
  Kind kind = Kind::kInvalid;
  std::string exchange;  // kMx: the exchange host, without a trailing dot
};

// Reads the answer to the query `id` for `domain`; only the first answer
// record is looked at.
TMxAnswer ParseMxAnswer(const std::uint8_t* data, std::size_t size, std::uint16_t id,
                        std::string_view domain);

}  // namespace quintaral::mail
