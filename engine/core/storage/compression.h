// Buffer compression in the zlib stream format (deflate, 15-bit window,
// memory level 8, default strategy): BLOB data, remote messages and
// compressed file copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/error_codes.h"

namespace quarix {

// Largest output a decompression accepts unless the caller says otherwise;
// a stream that would grow beyond its limit is refused, not followed.
inline constexpr std::size_t kDefaultDecompressLimit = std::size_t{256} << 20;

// Throw std::runtime_error "Compression error: <zlib message>" or
// "Decompression error: <zlib message>". Decompression also fails on a
// stream that ends before its end marker and on output beyond `maxOutput`.
std::vector<std::uint8_t> CompressBuf(const void* in, std::uint32_t inLength, std::uint8_t level);
std::vector<std::uint8_t> DecompressBuf(const void* in, std::uint32_t inLength,
                                        std::size_t maxOutput = kDefaultDecompressLimit);

// True when the bytes are one whole stream of this format that ends exactly
// where they do. The output goes through a small buffer and is dropped, so
// any stream costs the same memory. levelClass, when given, receives the
// level class the stream's header names: 0 for level 1, 1 for 2 to 5, 2 for
// 6, 3 for 7 to 9.
bool IsWholeStream(const void* in, std::uint32_t inLength,
                   std::uint8_t* levelClass = nullptr) noexcept;

// The same without exceptions, as the engine reports them: QUARIX_NONE, or
// 15001 (QUARIX_COMPRESS) / 15002 (QUARIX_UNCOMPRESS) with `out` emptied.
TErrorCode BuiltinCompressBuffer(const void* in, std::uint32_t inLength, std::uint8_t level,
                                 std::vector<std::uint8_t>& out) noexcept;
TErrorCode BuiltinDecompressBuffer(const void* in, std::uint32_t inLength,
                                   std::vector<std::uint8_t>& out,
                                   std::size_t maxOutput = kDefaultDecompressLimit) noexcept;

}  // namespace quarix
