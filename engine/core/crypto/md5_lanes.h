// MD5 digests of several buffers at once: the same digests MD5Buffer gives,
// for paths that seal many records together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/crypto/md5.h"

namespace quarix {

// One MD5 step waits for the one before it, so a single buffer runs at the
// latency of that chain; this many buffers have their steps interleaved and
// the processor overlaps them.
inline constexpr std::size_t kMD5Lanes = 4;

// digests[i] = MD5 of lengths[i] bytes at data[i], for i < count. Any count
// and any mix of lengths; the buffers are taken by groups of kMD5Lanes.
void MD5Buffers(const void* const* data, const std::uint32_t* lengths, TMD5Digest* digests,
                std::size_t count) noexcept;

}  // namespace quarix
