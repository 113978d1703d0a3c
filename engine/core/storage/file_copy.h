// Copies of whole files: into a file of their own, or appended to an open
// file such as a backup, and back. A copy is the file's bytes unchanged, or,
// at a compression level of 1 to 9, a marker (the MD5 digest of
// "QUARIX_COMP"), the level byte and chunks of {32-bit little-endian length,
// one zlib stream of at most 65,528 source bytes}. Inside an open file the
// chunks end when their data adds up to the length the caller recorded.
//
// Failures that the file layer reports as results (creating or opening the
// other file) come back as negated engine codes; a short read raises 9217, a
// short write 9218, a compression failure or a damaged chunk 15001 / 15002.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/storage/base_file.h"
#include "engine/core/storage/file_registry.h"

namespace quarix {

inline constexpr std::uint32_t kCopyChunkSize = 65528;
// Marker and level byte ahead of the chunks of a compressed copy.
inline constexpr std::uint32_t kCompressedCopyHeaderSize = 17;

// Told the percentage done; `fileName` is the name of the file object that
// was passed in.
using TCopyProgress = void (*)(void* data, std::string_view fileName, std::int32_t percent);

// Copies the whole source into a new file `destName`. The new file stays
// registered with no handle open. A copy that fails leaves no destination.
std::int32_t CopyToFile(TFileRegistry& registry, TBaseFile& source, std::uint32_t sourceHandle,
                        std::uint16_t step, TCopyProgress progress, void* progressData,
                        std::uint8_t level, std::string_view destName, bool destInMemory);

// Replaces the content of `dest` with that of the copy file `sourceName`,
// plain or compressed.
std::int32_t CopyFromFile(TFileRegistry& registry, TBaseFile& dest, std::uint32_t destHandle,
                          std::uint16_t step, TCopyProgress progress, void* progressData,
                          std::string_view sourceName, bool sourceInMemory);

// Appends a copy of the whole source at the current position of `dest`.
std::int32_t CopyToOpenFile(TBaseFile& source, std::uint32_t sourceHandle, std::uint16_t step,
                            TCopyProgress progress, void* progressData, std::uint8_t level,
                            std::uint32_t destHandle, TBaseFile& dest);

// Reads the copy of `length` source bytes at the current position of
// `source` into `dest`, which it replaces; the position ends right behind
// the copy.
std::int32_t CopyFromOpenFile(TBaseFile& dest, std::uint32_t destHandle, std::uint16_t step,
                              TCopyProgress progress, void* progressData, std::int64_t length,
                              std::uint32_t sourceHandle, TBaseFile& source);

// Moves over such a copy without writing it anywhere.
void SkipCopiedData(TBaseFile& source, std::uint32_t sourceHandle, std::int64_t length);

}  // namespace quarix
