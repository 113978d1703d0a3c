// MD5 digests of several buffers at once: the same digests MD5Buffer gives,
// for paths that seal many records together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/crypto/md5.h"

namespace quarix {

// One MD5 step waits for the one before it, so a single buffer runs at the
// latency of that chain; up to this many buffers have their steps
// interleaved and the processor overlaps them (eight where it has AVX2,
// else four at a time).
inline constexpr std::size_t kMD5Lanes = 8;

// digests[i] = MD5 of lengths[i] bytes at data[i], for i < count. Any count
// and any mix of lengths; a caller that gathers kMD5Lanes buffers at a
// time fills the widest group.
void MD5Buffers(const void* const* data, const std::uint32_t* lengths, TMD5Digest* digests,
                std::size_t count) noexcept;

}  // namespace quarix
