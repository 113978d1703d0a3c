// An open BLOB value of a cursor: the whole value in memory, read from its
// chain when opened and written back as a chain when its record is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/format/field_desc.h"

namespace quarix {

class TDataCursor;

// Modes in which a BLOB value is opened.
inline constexpr std::uint8_t kBlobOpenRead = 1;
inline constexpr std::uint8_t kBlobOpenWrite = 2;
// Opened together with a record; never written back by the record operations.
inline constexpr std::uint8_t kBlobOpenWithRecord = 3;
// Values one cursor may hold open at once.
inline constexpr std::size_t kMaxOpenBlobs = 128;

// The largest plain size that a compressed value stored in `storedLength`
// bytes may decompress to. Deflate never expands a stored byte into more
// than 1032 bytes, so a value the engine wrote always fits; the general
// decompression limit still guards short chains of damaged files.
std::size_t BlobDecompressLimit(std::size_t storedLength) noexcept;

struct TBlobBuffer {
  TDataCursor* Cursor = nullptr;
  // The positive number whose negation the record buffer's field holds.
  std::int32_t Handle = 0;
  bool Modified = false;
  std::int32_t BlobID = 0;
  TFieldDesc Desc;
  std::uint32_t FirstBlock = 0;
  std::int32_t RecordNo = 0;
  // Always the plain form; the stored chain holds the compressed form for a
  // field with a compression level.
  std::vector<std::uint8_t> Data;
  std::uint8_t OpenMode = kBlobOpenRead;
  std::uint16_t OpenCount = 0;
  bool Temporary = false;

  std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(Data.size()); }
  void SetSize(std::uint32_t n) {
    if (n == Data.size()) return;
    Modified = true;
    Data.resize(n, 0);
  }
  void AddRef() noexcept { ++OpenCount; }
  // Another open of a value already open. A caller opening for writing a
  // value that was opened temporarily to be filled takes it over, and frees
  // it itself; a read open does not stop a later caller from writing it.
  std::uint32_t OpenAgain(std::uint8_t openMode, bool temporary) noexcept {
    if (openMode == kBlobOpenWrite && Temporary && !temporary)
      Temporary = false;
    else
      AddRef();
    if (openMode == kBlobOpenWrite && OpenMode == kBlobOpenRead) OpenMode = kBlobOpenWrite;
    return Size();
  }
  void Release() noexcept {
    if (OpenCount > 0) --OpenCount;
  }
};

}  // namespace quarix
