// Feeds arbitrary values to the reader of server-procedure parameter sets,
// which both ends of a connection use on what the other sent, and arbitrary
// blocks to the writer, which takes what an application's procedure made.
// A set that reads goes out and reads back to the same block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/remote/procedure_wire.h"

namespace {

using namespace quarix;

// The values of a message: a 4-byte length and its bytes, cut short at the
// end of the input.
std::vector<std::vector<std::uint8_t>> SplitValues(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> values;
  std::size_t at = 0;
  while (size - at >= 4) {
    std::uint32_t n;
    std::memcpy(&n, data + at, 4);
    at += 4;
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, size - at));
    values.emplace_back(data + at, data + at + n);
    at += n;
  }
  return values;
}

std::uint16_t ReadBack(const std::vector<std::vector<std::uint8_t>>& values,
                       std::vector<std::uint8_t>& block) {
  std::size_t next = 0;
  return ReadProcedureParams(
      [&] {
        if (next == values.size()) RaiseError(QUARIX_UNCOMPRESS);
        return values[next++];
      },
      block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool readFirst = (data[0] & 1) != 0;
  ++data;
  --size;
  try {
    if (readFirst) {
      std::vector<std::uint8_t> block;
      const std::uint16_t count = ReadBack(SplitValues(data, size), block);
      std::vector<std::vector<std::uint8_t>> sent;
      WriteProcedureParams(count, block, [&](const void* bytes, std::uint32_t length) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        sent.emplace_back(p, p + length);
      });
      std::vector<std::uint8_t> again;
      if (ReadBack(sent, again) != count) __builtin_trap();
      std::vector<std::vector<std::uint8_t>> resent;
      WriteProcedureParams(count, again, [&](const void* bytes, std::uint32_t length) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        resent.emplace_back(p, p + length);
      });
      if (resent != sent) __builtin_trap();
    } else if (size >= 2) {
      std::uint16_t count;
      std::memcpy(&count, data, 2);
      std::size_t total = 0;
      WriteProcedureParams(count, std::span<const std::uint8_t>(data + 2, size - 2),
                           [&](const void*, std::uint32_t length) { total += length; });
    }
  } catch (const EQuarixEngineError&) {
  }
  return 0;
}
