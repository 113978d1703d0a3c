/*
 * Packs and unpacks byte buffers with zlib and tests whether given bytes form a complete zlib
 * stream. CompressBuf and DecompressBuf run zlib in a loop that adds room when the output is full,
 * and raise failures as exceptions through Fail; the Builtin functions wrap them and turn
 * exceptions into error codes. No state is shared between calls: the z_stream is local and has no
 * destructor, so it must be ended by hand.
 */
#include "engine/core/storage/compression.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quarix {
namespace {

constexpr std::size_t kGrain = 256;

// Gives the next multiple of kGrain: 1 becomes 256, 256 stays 256, 257 becomes 512, and 0 stays 0.
std::size_t RoundUp(std::size_t n) { return (n + kGrain - 1) / kGrain * kGrain; }

const char* ZlibMessage(int result) {
  switch (result) {
    case Z_STREAM_ERROR:
      return "stream error";
    case Z_DATA_ERROR:
    // inflate returns this for a stream that needs a preset dictionary, which nothing here
    // supplies, so it counts as bad data.
    case Z_NEED_DICT:
      return "data error";
    case Z_MEM_ERROR:
      return "insufficient memory";
    case Z_BUF_ERROR:
      return "buffer error";
    case Z_VERSION_ERROR:
      return "incompatible version";
    case Z_ERRNO:
      return "file error";
    default:
      return "stream error";
  }
}

[[noreturn]] void Fail(const char* what, int result) {
  throw std::runtime_error(std::string(what) + ZlibMessage(result));
}

}  // namespace

std::vector<std::uint8_t> CompressBuf(const void* in, std::uint32_t inLength, std::uint8_t level) {
  z_stream stream{};
  // A level above 9 is refused here with Z_STREAM_ERROR, before any output is allocated.
  int result = deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) Fail("Compression error: ", result);
  // A first guess that leaves room for data that does not shrink: 1000 bytes give 1000 + 100 + 12
  // = 1112, rounded up to 1280.
  std::vector<std::uint8_t> out(RoundUp(std::size_t{inLength} + inLength / 10 + 12));
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  stream.avail_in = inLength;
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) break;
    // With Z_FINISH, both of these results mean that the output filled up before the end, so the
    // loop adds a grain and calls again.
    if (result != Z_OK && result != Z_BUF_ERROR) {
      deflateEnd(&stream);
      Fail("Compression error: ", result);
    }
    out.resize(out.size() + kGrain);
    // The resize may have moved the buffer, so the write position is rebuilt from the bytes
    // produced so far.
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::vector<std::uint8_t> DecompressBuf(const void* in, std::uint32_t inLength,
                                        std::size_t maxOutput) {
  z_stream stream{};
  int result = inflateInit2(&stream, 15);
  if (result != Z_OK) Fail("Decompression error: ", result);
  std::vector<std::uint8_t> out;
  // The output grows geometrically from one input-sized step, so a stream
  // that inflates a lot costs no repeated copying, and never beyond the
  // caller's limit.
  const std::size_t step = std::max<std::size_t>(RoundUp(inLength), kGrain);
  try {
    out.resize(std::min(step, maxOutput));
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    stream.avail_in = inLength;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    for (;;) {
      result = inflate(&stream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) break;
      // Z_BUF_ERROR only says that no progress was possible; the checks below tell whether input
      // or output ran short.
      if (result != Z_OK && result != Z_BUF_ERROR) Fail("Decompression error: ", result);
      if (stream.avail_out != 0) {
        // Output room is left, so zlib wants more input: the stream was cut.
        Fail("Decompression error: ", Z_BUF_ERROR);
      }
      if (out.size() >= maxOutput) Fail("Decompression error: ", Z_BUF_ERROR);
      const std::size_t grown = std::min(maxOutput, std::max(out.size() * 2, out.size() + step));
      // The cap keeps the room within zlib's 32-bit avail_out; larger growth takes several passes.
      const std::size_t room = std::min<std::size_t>(grown - out.size(), 0x40000000);
      out.resize(out.size() + room);
      stream.next_out = out.data() + stream.total_out;
      stream.avail_out = static_cast<uInt>(room);
    }
  } catch (...) {
    // Reached by Fail and by a failed allocation alike, so the inflate state is released before
    // the exception goes on.
    inflateEnd(&stream);
    throw;
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

bool IsWholeStream(const void* in, std::uint32_t inLength, std::uint8_t* levelClass) noexcept {
  // The two header bytes: deflate with a window of at most 32 KiB, no
  // preset dictionary, and a check value that makes them a multiple of 31.
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  // Cheap test before any inflating. The bytes 78 9C pass: method 8, window 7, dictionary bit
  // clear, and 0x789C is 30876 = 31 * 996; their level class is 2.
  if (inLength < 2 || (bytes[0] & 0x0F) != Z_DEFLATED || (bytes[0] >> 4) > 7 ||
      (bytes[1] & 0x20) != 0 || ((bytes[0] << 8) | bytes[1]) % 31 != 0)
    return false;
  z_stream stream{};
  if (inflateInit2(&stream, 15) != Z_OK) return false;
  std::uint8_t scratch[16384];
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = inLength;
  int result = Z_OK;
  // If the input ends just as scratch fills, the next call makes no progress and returns
  // Z_BUF_ERROR, which ends the loop.
  do {
    stream.next_out = scratch;
    stream.avail_out = sizeof scratch;
    result = inflate(&stream, Z_NO_FLUSH);
    // Room left in the output with no end reached: the input ran out.
  } while (result == Z_OK && stream.avail_out == 0);
  // inflate stops at the end of the stream and leaves later bytes in avail_in, so trailing data
  // makes the answer false.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (whole && levelClass != nullptr) *levelClass = static_cast<std::uint8_t>(bytes[1] >> 6);
  return whole;
}

TErrorCode BuiltinCompressBuffer(const void* in, std::uint32_t inLength, std::uint8_t level,
                                 std::vector<std::uint8_t>& out) noexcept {
  try {
    out = CompressBuf(in, inLength, level);
    return QUARIX_NONE;
  } catch (...) {
    out.clear();
    return QUARIX_COMPRESS;
  }
}

TErrorCode BuiltinDecompressBuffer(const void* in, std::uint32_t inLength,
                                   std::vector<std::uint8_t>& out, std::size_t maxOutput) noexcept {
  try {
    // The result is built in a separate vector and replaces the old content of out only on
    // success.
    out = DecompressBuf(in, inLength, maxOutput);
    return QUARIX_NONE;
  } catch (...) {
    out.clear();
    return QUARIX_UNCOMPRESS;
  }
}

}  // namespace quarix
