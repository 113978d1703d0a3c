// Files, a table and a cursor for exercising the buffer cache before the table
// files exist: an in-memory file whose handles share one content, a counting
// wrapper around any file, and a small file kind with an 8-byte header
// (change counter, next buffer number).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/os/positional_io.h"
#include "engine/core/storage/buffered_file.h"

namespace quarix {

class TMemoryIO : public TPositionalIO {
 public:
  TMemoryIO() : bytes_(std::make_shared<std::vector<std::uint8_t>>()) {}
  // A second handle on the same content, as another session would hold.
  TMemoryIO SecondHandle() const { return TMemoryIO(bytes_); }

  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    if (offset >= bytes_->size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, bytes_->size() - offset);
    std::memcpy(buffer, bytes_->data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
    if (failWrites) return count / 2;
    if (offset + count > bytes_->size()) bytes_->resize(offset + count);
    std::memcpy(bytes_->data() + offset, buffer, count);
    return count;
  }
  std::uint64_t GetSize() override { return bytes_->size(); }
  bool Truncate(std::uint64_t size) override {
    bytes_->resize(size);
    return true;
  }
  bool Flush() override { return true; }

  std::vector<std::uint8_t>& Bytes() { return *bytes_; }
  bool failWrites = false;

 private:
  explicit TMemoryIO(std::shared_ptr<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

class TCountingIO : public TPositionalIO {
 public:
  struct TCall {
    std::uint64_t Offset;
    std::uint32_t Count;
  };
  explicit TCountingIO(TPositionalIO& inner) : inner_(&inner) {}

  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    reads.push_back({offset, count});
    return inner_->ReadAt(offset, buffer, count);
  }
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
    writes.push_back({offset, count});
    return inner_->WriteAt(offset, buffer, count);
  }
  std::uint64_t GetSize() override { return inner_->GetSize(); }
  bool Truncate(std::uint64_t size) override { return inner_->Truncate(size); }
  bool Flush() override { return inner_->Flush(); }

  void Reset() {
    reads.clear();
    writes.clear();
  }
  std::vector<TCall> reads;
  std::vector<TCall> writes;

 private:
  TPositionalIO* inner_;
};

class TTestTable : public TCacheTable {
 public:
  std::string GetTableName() const override { return "Diario"; }
  std::string GetDatabaseName() const override { return "/datos/empresa"; }
  bool InTransaction() const override { return inTransaction; }
  bool IsExclusive() const override { return exclusive; }
  bool StrictChangeDetection() const override { return strict; }
  bool ForceBufferFlush() const override { return forceFlush; }
  bool IsChanged(const TBufferedFile&) const override { return changed; }
  void SetChanged(const TBufferedFile&) override { changed = true; }

  bool inTransaction = false;
  bool exclusive = false;
  bool strict = false;
  bool forceFlush = false;
  bool changed = false;
};

// A buffer whose bytes follow its object in one block, as the data file
// makes its records.
class TFollowingBuffer final : public TBuffer {
 public:
  static std::unique_ptr<TBuffer> Make(TBufferedFile& owner, std::uint32_t size) {
    const TFollowingBytes bytes{size, owner.MakesPieceBuffers()};
    return std::unique_ptr<TBuffer>(new (bytes) TFollowingBuffer(owner, bytes));
  }

 private:
  TFollowingBuffer(TBufferedFile& owner, TFollowingBytes bytes)
      : TBuffer(owner, bytes, FollowingArea(this)) {}
};

// A record-like file: header of 8 bytes at 0, buffers from offset 64.
class TTestFile : public TBufferedFile {
 public:
  static constexpr std::uint64_t kFirstOffset = 64;

  TTestFile(TCacheTable& table, std::uint32_t bufferSize, std::uint32_t maxBuffers)
      : TBufferedFile(kDataBufferKind, table), bufferSize_(bufferSize), maxBuffers_(maxBuffers) {}

  void CheckCanGrow() override {
    if (nextNumber_ - 1 >= maxRecords) RaiseError(QUARIX_TABLEFULL, {.TableName = GetName()});
  }
  void IncBufferCount() override {
    ++nextNumber_;
    Table().SetChanged(*this);
  }
  std::uint32_t GetMaxBufferCount() const override { return maxBuffers_; }
  std::uint32_t GetReadAheadLimit() const override {
    return std::max<std::uint32_t>(1, GetCacheLimit() / 2);
  }
  std::uint32_t GetDiskBufferSize() const override { return bufferSize_; }
  std::uint32_t GetBufferSize() const override { return bufferSize_; }
  std::uint64_t GetFirstBufferOffset() const override { return kFirstOffset; }
  std::uint32_t GetBufferCount() const override { return nextNumber_ - 1; }
  std::uint32_t GetChangeCount() const override { return changeCount_; }
  std::uint32_t GetReadAheadCount(TCacheCursor& cursor, TReadDirection direction) override {
    // A cursor that passes over slots may span more than the cache holds.
    return std::min(cursor.ReadAheadRecords(direction),
                    sparseWindows ? GetReadWindowSpan() : GetReadAheadLimitValue());
  }
  bool GetReadAheadWanted(TCacheCursor& cursor, std::uint32_t first, std::uint32_t count,
                          std::vector<std::uint32_t>& wanted) override {
    return sparseWindows && cursor.ReadAheadWanted(first, count, wanted);
  }
  void ReadHeader() override {
    std::uint32_t h[2];
    ReadExact(0, h, sizeof h, false);
    changeCount_ = h[0];
    nextNumber_ = h[1];
  }
  void WriteHeader(bool) override {
    ++changeCount_;
    const std::uint32_t h[2] = {changeCount_, nextNumber_};
    WriteExact(0, h, sizeof h);
  }
  void IncChangeCount() override { ++changeCount_; }
  std::uint32_t ReadDiskChangeCount() override {
    std::uint32_t c = 0;
    ReadExact(0, &c, sizeof c, false);
    return c;
  }

  std::unique_ptr<TBuffer> NewBuffer() override {
    return followingBytes ? TFollowingBuffer::Make(*this, bufferSize_) : TBufferedFile::NewBuffer();
  }

  void SetMaxBuffers(std::uint32_t n) { maxBuffers_ = n; }
  std::uint32_t maxRecords = 1000000;
  // Windows keep only the buffers their cursor wants, as the data file's.
  bool sparseWindows = false;
  // Buffers made with their bytes in the object's block.
  bool followingBytes = false;

 private:
  std::uint32_t bufferSize_;
  std::uint32_t maxBuffers_;
  std::uint32_t changeCount_ = 0;
  std::uint32_t nextNumber_ = 1;
};

// A cursor whose operations take the table's read lock on their first cache
// miss and keep it until the operation ends, checking the change counter
// once when the lock is taken.
class TTestCursor : public TCacheCursor {
 public:
  explicit TTestCursor(TBufferedFile& file) : file_(&file) {}

  bool CheckTableChanged() override {
    ++checks;
    if (lockHeld_) return false;
    lockHeld_ = true;
    return file_->ReloadIfChanged();
  }
  std::uint32_t ReadAheadRecords(TReadDirection) override { return readAhead; }
  std::uint32_t LimitBlobReadAhead(std::uint32_t limit) override {
    return std::min(limit, readAhead);
  }
  bool ReadAheadWanted(std::uint32_t first, std::uint32_t count,
                       std::vector<std::uint32_t>& out) override {
    for (std::uint32_t n : wanted)
      if (n >= first && n - first < count) out.push_back(n);
    return true;
  }
  void EndOperation() { lockHeld_ = false; }

  std::uint32_t readAhead = 1;
  // The slots the cursor takes, ascending, when the file asks.
  std::vector<std::uint32_t> wanted;
  int checks = 0;

 private:
  TBufferedFile* file_;
  bool lockHeld_ = false;
};

}  // namespace quarix
