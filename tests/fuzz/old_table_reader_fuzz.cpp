// Hostile bytes through the reader of older table files: the input is cut
// into a data, an index and a BLOB file, and the conversion must either
// succeed or raise an engine error, reading only the bytes given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/core/engine_error.h"
#include "engine/cursor/maintenance/old_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first two 16-bit words give the lengths of the index and BLOB parts
  // (scaled so that whole old index blocks can be reached).
  const std::size_t indexLength = static_cast<std::size_t>(data[0] | data[1] << 8) % 8192;
  const std::size_t blobLength = static_cast<std::size_t>(data[2] | data[3] << 8) % 8192;
  std::span<const std::uint8_t> rest(data + 4, size - 4);
  const std::size_t i = std::min(indexLength, rest.size());
  const std::span<const std::uint8_t> index = rest.first(i);
  rest = rest.subspan(i);
  const std::size_t b = std::min(blobLength, rest.size());
  const std::span<const std::uint8_t> blob = rest.first(b);
  rest = rest.subspan(b);
  try {
    quarix::ReadOldDataHeader(rest);
  } catch (const quarix::EQuarixEngineError&) {
  }
  try {
    quarix::ConvertOldTable(
        rest, index.empty() ? std::nullopt : std::optional(index),
        blob.empty() ? std::nullopt : std::optional(blob), quarix::TMD5Digest{},
        [](const quarix::TFieldDesc&, const std::string& text) { return text; });
  } catch (const quarix::EQuarixEngineError&) {
  }
  return 0;
}
