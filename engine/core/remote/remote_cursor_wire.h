// Shapes of cursor requests that the client and the server must agree on
// beyond the request codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarix {

// REQUEST_LOCATE carries its field numbers in a list of this many bytes.
inline constexpr std::size_t kLocateFieldListSize = 256;
// Bits of REQUEST_LOCATE's options byte.
inline constexpr std::uint8_t kLocateCaseInsensitive = 1;
// A BLOB field's item in the add and update blocks: the null flag, the
// data's length and four bytes without meaning; the data follows.
inline constexpr std::size_t kBlockBlobItemSize = 9;
// Callback kind of a callback filter's question.
inline constexpr std::uint16_t kRemoteCallbackFilter = 1;

}  // namespace quarix
