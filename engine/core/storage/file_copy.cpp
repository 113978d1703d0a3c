/*
 * Streams the bytes of one TBaseFile into another in pieces of up to 65,528 bytes, either
 * unchanged or as length-prefixed compressed chunks behind a marker and a level byte. WriteCopy
 * produces the format for both writing calls; on the way back ReadCopyHeader decides plain or
 * compressed, and ReadChunk expands one chunk at a time. A copy in a file of its own ends with
 * that file, while one inside an open file ends at the caller's recorded length. Public calls hold
 * the file objects' sections around these steps, since a seek and its transfer share the handle's
 * position.
 */
#include "engine/core/storage/file_copy.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/util/percent_steps.h"

namespace quarix {
namespace {

// Room for one compressed chunk, which zlib may make a little larger than
// its source.
constexpr std::uint32_t kReadBufferSize = 2 * kCopyChunkSize;

const TMD5Digest& CopyMarker() {
  static const TMD5Digest marker = [] {
    TMD5Digest digest;
    MD5String("QUARIX_COMP", digest);
    return digest;
  }();
  return marker;
}

// Thins out progress calls: steps_ turns a running byte count into the percentages worth
// reporting, at the caller's step. The file name is kept as a view, so its text has to outlive the
// report.
class TProgressReport {
 public:
  TProgressReport(TCopyProgress progress, void* data, std::string_view fileName, std::uint16_t step,
                  std::int64_t total)
      : progress_(progress), data_(data), fileName_(fileName), steps_(total, step) {}

  void Report(std::int32_t percent) const {
    if (progress_ != nullptr) progress_(data_, fileName_, percent);
  }
  void Done(std::int64_t done) {
    std::uint16_t percent = 0;
    if (progress_ != nullptr && steps_.Next(done, percent)) Report(percent);
  }

 private:
  TCopyProgress progress_;
  void* data_;
  std::string_view fileName_;
  TPercentSteps steps_;
};

// Raises unless the whole count was written. A full table keeps its own code, while any other
// short or negative result becomes 9218, so callers can tell the two apart.
void WriteExact(TBaseFile& file, std::uint32_t handle, const void* data, std::uint32_t count) {
  const std::int32_t written = file.Write(handle, data, count);
  if (written == static_cast<std::int32_t>(count)) return;
  RaiseError(written == -QUARIX_TABLEFULL ? QUARIX_TABLEFULL : QUARIX_WRITEERR,
             {.TableName = file.Name()});
}

void ReadExact(TBaseFile& file, std::uint32_t handle, void* data, std::uint32_t count) {
  if (file.Read(handle, data, count) != static_cast<std::int32_t>(count))
    RaiseError(QUARIX_READERR, {.TableName = file.Name()});
}

// Assembles the value low byte first, whatever the machine's byte order: F8 FF 00 00 gives 0xFFF8,
// or 65,528. A top byte of 0x80 or more comes out negative, which ReadChunk turns down with its
// length test.
std::int32_t ReadLength(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
}

// The level byte when a marker follows at the current position, else 0
// with the position back where it was.
std::uint8_t ReadCopyHeader(TBaseFile& source, std::uint32_t handle) {
  const std::int64_t start = source.Seek(handle, kSeekFromCurrent, 0);
  std::uint8_t marker[sizeof(TMD5Digest::bytes)];
  // When fewer bytes than a marker remain, the count test fails and the data is taken as plain.
  if (source.Read(handle, marker, sizeof marker) == static_cast<std::int32_t>(sizeof marker) &&
      std::memcmp(marker, CopyMarker().bytes, sizeof marker) == 0) {
    std::uint8_t level = 0;
    ReadExact(source, handle, &level, 1);
    return level;
  }
  source.Seek(handle, kSeekFromStart, start);
  return 0;
}

// Reads one compressed chunk: false at a clean end of the data (nothing
// more to read), otherwise the chunk's source bytes in `out`.
bool ReadChunk(TBaseFile& source, std::uint32_t handle, std::vector<std::uint8_t>& buffer,
               std::vector<std::uint8_t>& out, bool endAllowed, std::int64_t& consumed) {
  std::uint8_t lengthBytes[4];
  // Nothing read at all is an end; one to three bytes are a chunk cut short and raise 9217. With
  // endAllowed false an end is an error too, because ReadOpenCopy still expects data.
  const std::int32_t got = source.Read(handle, lengthBytes, sizeof lengthBytes);
  if (got == 0 && endAllowed) return false;
  if (got != static_cast<std::int32_t>(sizeof lengthBytes))
    RaiseError(QUARIX_READERR, {.TableName = source.Name()});
  const std::int32_t length = ReadLength(lengthBytes);
  if (length == 0 && endAllowed) return false;
  // Checked before the read, since the length comes from the file and the next call fills buffer
  // with that many bytes. Callers size buffer to kReadBufferSize, 131,056 bytes, the limit
  // WriteCopy puts on a packed chunk.
  if (length <= 0 || static_cast<std::uint32_t>(length) > buffer.size())
    RaiseError(QUARIX_UNCOMPRESS, {.TableName = source.Name()});
  ReadExact(source, handle, buffer.data(), static_cast<std::uint32_t>(length));
  // The engine's hook, when one is installed, reads what its twin wrote.
  try {
    GetEngine().DecompressBuffer(buffer.data(), static_cast<std::uint32_t>(length), out,
                                 kCopyChunkSize);
  } catch (const EQuarixEngineError&) {
    RaiseError(QUARIX_UNCOMPRESS, {.TableName = source.Name()});
  }
  // WriteCopy never writes a chunk for an empty read, so one that expands to nothing is damaged.
  if (out.empty()) RaiseError(QUARIX_UNCOMPRESS, {.TableName = source.Name()});
  consumed = length + static_cast<std::int64_t>(sizeof lengthBytes);
  return true;
}

// Writes the copy of the whole source at the destination's position.
void WriteCopy(TBaseFile& source, std::uint32_t sourceHandle, TBaseFile& dest,
               std::uint32_t destHandle, std::uint8_t level, TProgressReport& report,
               std::int64_t size) {
  if (level != 0) {
    WriteExact(dest, destHandle, CopyMarker().bytes, sizeof(TMD5Digest::bytes));
    WriteExact(dest, destHandle, &level, 1);
  }
  source.Seek(sourceHandle, kSeekFromStart, 0);
  std::vector<std::uint8_t> buffer(kCopyChunkSize);
  std::vector<std::uint8_t> packed;
  std::int64_t done = 0;
  std::int32_t n = 0;
  // A read shorter than the chunk size ends the loop. A source of 150,000 bytes takes reads of
  // 65,528, 65,528 and 18,944; one of exactly 131,056 takes two full reads and a third that
  // returns 0 and writes nothing.
  do {
    n = source.Read(sourceHandle, buffer.data(), kCopyChunkSize);
    if (n < 0) RaiseError(QUARIX_READERR, {.TableName = source.Name()});
    if (n > 0) {
      if (level != 0) {
        try {
          GetEngine().CompressBuffer(buffer.data(), static_cast<std::uint32_t>(n), level, packed);
        } catch (const EQuarixEngineError&) {
          RaiseError(QUARIX_COMPRESS, {.TableName = source.Name()});
        }
        // A chunk the reader has no room for would make a copy that cannot
        // be restored.
        if (packed.empty() || packed.size() > kReadBufferSize)
          RaiseError(QUARIX_COMPRESS, {.TableName = source.Name()});
        const std::uint32_t length = static_cast<std::uint32_t>(packed.size());
        const std::uint8_t lengthBytes[4] = {
            static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        WriteExact(dest, destHandle, lengthBytes, sizeof lengthBytes);
        WriteExact(dest, destHandle, packed.data(), length);
      } else {
        WriteExact(dest, destHandle, buffer.data(), static_cast<std::uint32_t>(n));
      }
      done += n;
      report.Done(done);
    }
  } while (n == static_cast<std::int32_t>(kCopyChunkSize));
  // Data missing at the end means the copy is incomplete, not that the file
  // was smaller.
  if (done < size) RaiseError(QUARIX_READERR, {.TableName = source.Name()});
}

void CheckLevel(std::uint8_t level) {
  if (level > 9) RaiseError(QUARIX_COMPRESS);
}

// Reads the copy of `length` bytes at the source's position, into `dest`
// from its start when there is one.
void ReadOpenCopy(TBaseFile& source, std::uint32_t sourceHandle, TBaseFile* dest,
                  std::uint32_t destHandle, std::int64_t length, TProgressReport* report) {
  if (length < 0) RaiseError(QUARIX_UNCOMPRESS, {.TableName = source.Name()});
  const std::uint8_t level = ReadCopyHeader(source, sourceHandle);
  if (dest != nullptr) dest->Seek(destHandle, kSeekFromStart, 0);
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  std::int64_t done = 0;
  if (level != 0) {
    std::vector<std::uint8_t> out;
    // The chunks carry no end mark here, so only the expanded total tells where the copy stops.
    // With length 70,000 the first chunk gives 65,528 bytes and the second 4,472, and the source
    // is left right behind the copy. Skipping has to expand the chunks as well, for the same
    // reason.
    while (done < length) {
      std::int64_t consumed = 0;
      ReadChunk(source, sourceHandle, buffer, out, false, consumed);
      // A chunk running past the recorded length would swallow the next item.
      if (static_cast<std::int64_t>(out.size()) > length - done)
        RaiseError(QUARIX_UNCOMPRESS, {.TableName = source.Name()});
      if (dest != nullptr)
        WriteExact(*dest, destHandle, out.data(), static_cast<std::uint32_t>(out.size()));
      done += static_cast<std::int64_t>(out.size());
      if (report != nullptr) report->Done(done);
    }
  } else {
    while (done < length) {
      // Never asks past the copy, whose next byte may belong to other data: for 100,000 bytes n is
      // 65,528, then 34,472.
      const std::uint32_t n =
          static_cast<std::uint32_t>(std::min<std::int64_t>(kCopyChunkSize, length - done));
      ReadExact(source, sourceHandle, buffer.data(), n);
      if (dest != nullptr) WriteExact(*dest, destHandle, buffer.data(), n);
      done += n;
      if (report != nullptr) report->Done(done);
    }
  }
  // What the destination held beyond the copy is not part of it.
  if (dest != nullptr) WriteExact(*dest, destHandle, nullptr, 0);
}

// Holds the handle sections of two file objects, which may be one.
class TTwoSections {
 public:
  TTwoSections(TBaseFile& a, TBaseFile& b) {
    if (&a == &b) {
      first_ = std::unique_lock<std::recursive_mutex>(a.Access());
    } else {
      // std::lock takes both without deadlock even if another thread names the same two files in
      // the opposite order; adopt_lock then hands the held mutexes to the members, which release
      // them on destruction.
      std::lock(a.Access(), b.Access());
      first_ = std::unique_lock<std::recursive_mutex>(a.Access(), std::adopt_lock);
      second_ = std::unique_lock<std::recursive_mutex>(b.Access(), std::adopt_lock);
    }
  }

 private:
  std::unique_lock<std::recursive_mutex> first_;
  std::unique_lock<std::recursive_mutex> second_;
};

}  // namespace

std::int32_t CopyToFile(TFileRegistry& registry, TBaseFile& source, std::uint32_t sourceHandle,
                        std::uint16_t step, TCopyProgress progress, void* progressData,
                        std::uint8_t level, std::string_view destName, bool destInMemory) {
  CheckLevel(level);
  // The destination is created before the source's section is entered: the
  // registry takes file sections under its own lock, never the other way.
  TBaseFile* dest = nullptr;
  // Returns a negated code when destName is registered with a handle open, so an open source from
  // this registry cannot be its own destination.
  const std::int32_t created =
      registry.CreateEngineFile(destName, destInMemory, false, false, dest);
  if (created < 0) return created;
  const std::uint32_t destHandle = static_cast<std::uint32_t>(created);
  // The exception is held rather than passed on at once, because the sections must be released and
  // the new handle closed before the destination can be deleted.
  std::exception_ptr failure;
  try {
    TTwoSections sections(source, *dest);
    TProgressReport report(progress, progressData, source.Name(), step, source.GetSize());
    report.Report(0);
    WriteCopy(source, sourceHandle, *dest, destHandle, level, report, source.GetSize());
    report.Report(100);
  } catch (...) {
    failure = std::current_exception();
  }
  // The handle is closed on the object itself, which stays registered.
  dest->Close(destHandle);
  if (failure) {
    // Has to follow the Close above, because DeleteEngineFile refuses a file that still has a
    // handle. The sections were left with the try block, which keeps to the lock order.
    registry.DeleteEngineFile(destName, destInMemory);
    std::rethrow_exception(failure);
  }
  return 0;
}

std::int32_t CopyFromFile(TFileRegistry& registry, TBaseFile& dest, std::uint32_t destHandle,
                          std::uint16_t step, TCopyProgress progress, void* progressData,
                          std::string_view sourceName, bool sourceInMemory) {
  TBaseFile* source = nullptr;
  bool readOnlyAttribute = false;
  bool readOnly = true;  // the copy only reads it
  // Asks for exclusive use, so the open fails while the source has any handle, dest's own included
  // if it is the same file, and the registry admits no other until this one is closed.
  const std::int32_t opened = registry.OpenEngineFile(
      sourceName, sourceInMemory, source, readOnlyAttribute, readOnly, true, false, false);
  if (opened < 0) return opened;
  const std::uint32_t sourceHandle = static_cast<std::uint32_t>(opened);
  try {
    TTwoSections sections(*source, dest);
    std::int64_t size = source->GetSize();
    source->Seek(sourceHandle, kSeekFromStart, 0);
    TProgressReport report(progress, progressData, dest.Name(), step, size);
    report.Report(0);
    const std::uint8_t level = ReadCopyHeader(*source, sourceHandle);
    size -= source->Seek(sourceHandle, kSeekFromCurrent, 0);  // past a marker, if any
    dest.Seek(destHandle, kSeekFromStart, 0);
    std::vector<std::uint8_t> buffer(kReadBufferSize);
    std::int64_t done = 0;
    if (level != 0) {
      std::vector<std::uint8_t> out;
      std::int64_t consumed = 0;
      while (ReadChunk(*source, sourceHandle, buffer, out, true, consumed)) {
        WriteExact(dest, destHandle, out.data(), static_cast<std::uint32_t>(out.size()));
        // The expanded size is not recorded in the copy, so progress follows compressed bytes
        // here, unlike ReadOpenCopy, which counts expanded ones.
        done += consumed;
        report.Done(done);
      }
    } else {
      std::int32_t n = 0;
      do {
        n = source->Read(sourceHandle, buffer.data(), kCopyChunkSize);
        if (n < 0) RaiseError(QUARIX_READERR, {.TableName = source->Name()});
        if (n > 0) WriteExact(dest, destHandle, buffer.data(), static_cast<std::uint32_t>(n));
        done += n;
        report.Done(done);
      } while (n == static_cast<std::int32_t>(kCopyChunkSize));
    }
    WriteExact(dest, destHandle, nullptr, 0);
    report.Report(100);
  } catch (...) {
    // Closed on the object as in CopyToFile, so the source's entry stays in the registry.
    source->Close(sourceHandle);
    throw;
  }
  source->Close(sourceHandle);
  return 0;
}

std::int32_t CopyToOpenFile(TBaseFile& source, std::uint32_t sourceHandle, std::uint16_t step,
                            TCopyProgress progress, void* progressData, std::uint8_t level,
                            std::uint32_t destHandle, TBaseFile& dest) {
  CheckLevel(level);
  TTwoSections sections(source, dest);
  const std::int64_t size = source.GetSize();
  TProgressReport report(progress, progressData, source.Name(), step, size);
  report.Report(0);
  WriteCopy(source, sourceHandle, dest, destHandle, level, report, size);
  report.Report(100);
  return 0;
}

std::int32_t CopyFromOpenFile(TBaseFile& dest, std::uint32_t destHandle, std::uint16_t step,
                              TCopyProgress progress, void* progressData, std::int64_t length,
                              std::uint32_t sourceHandle, TBaseFile& source) {
  TTwoSections sections(source, dest);
  // The recorded length is the progress total, because the size of the source file would also
  // cover whatever else it holds.
  TProgressReport report(progress, progressData, dest.Name(), step, length);
  report.Report(0);
  ReadOpenCopy(source, sourceHandle, &dest, destHandle, length, &report);
  report.Report(100);
  return 0;
}

void SkipCopiedData(TBaseFile& source, std::uint32_t sourceHandle, std::int64_t length) {
  // Only one file takes part, so one section is enough. The null destination makes ReadOpenCopy
  // read and check the data without writing it.
  std::lock_guard<std::recursive_mutex> section(source.Access());
  ReadOpenCopy(source, sourceHandle, nullptr, 0, length, nullptr);
}

}  // namespace quarix
