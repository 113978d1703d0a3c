// What one cache miss and one appended buffer cost as the cache grows: the
// cost should stay flat whatever the cache holds, also inside a transaction,
// where every buffer is dirty and the cache grows instead of writing. Also
// measures the heap bytes one cached buffer takes beside its data.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/storage/buffered_file.h"

namespace quarix {
namespace {

constexpr std::uint32_t kRecordSize = 288;
constexpr std::uint64_t kFirstOffset = 512;

class TVectorIO : public TPositionalIO {
 public:
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    if (offset >= bytes.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
    if (offset + count > bytes.size()) bytes.resize(offset + count);
    std::memcpy(bytes.data() + offset, buffer, count);
    return count;
  }
  std::uint64_t GetSize() override { return bytes.size(); }
  bool Truncate(std::uint64_t size) override {
    bytes.resize(size);
    return true;
  }
  bool Flush() override { return true; }
  std::vector<std::uint8_t> bytes;
};

class TSizeTable : public TCacheTable {
 public:
  std::string GetTableName() const override { return "Bench"; }
  std::string GetDatabaseName() const override { return ""; }
  bool InTransaction() const override { return inTransaction; }
  bool IsExclusive() const override { return true; }
  bool StrictChangeDetection() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool IsChanged(const TBufferedFile&) const override { return true; }
  void SetChanged(const TBufferedFile&) override {}
  bool inTransaction = false;
};

class TSizeFile : public TBufferedFile {
 public:
  TSizeFile(TCacheTable& table, std::uint32_t limit, std::uint32_t count)
      : TBufferedFile(kDataBufferKind, table), limit_(limit), count_(count) {}
  void CheckCanGrow() override {}
  void IncBufferCount() override { ++count_; }
  std::uint32_t GetMaxBufferCount() const override { return limit_; }
  std::uint32_t GetReadAheadLimit() const override { return 1; }
  std::uint32_t GetDiskBufferSize() const override { return kRecordSize; }
  std::uint32_t GetBufferSize() const override { return kRecordSize; }
  std::uint64_t GetFirstBufferOffset() const override { return kFirstOffset; }
  std::uint32_t GetBufferCount() const override { return count_; }
  std::uint32_t GetChangeCount() const override { return 0; }
  void ReadHeader() override {}
  void WriteHeader(bool) override {}
  void IncChangeCount() override {}
  std::uint32_t ReadDiskChangeCount() override { return 0; }

 private:
  std::uint32_t limit_;
  std::uint32_t count_;
};

class TSizeCursor : public TCacheCursor {
 public:
  bool CheckTableChanged() override { return false; }
  std::uint32_t ReadAheadRecords(TReadDirection) override { return 1; }
  std::uint32_t LimitBlobReadAhead(std::uint32_t limit) override { return limit; }
};

// Random reads of a file four times the cache: nearly every read misses,
// evicts and places a buffer. Half the cache is dirty, as in an update.
void BM_RandomMisses(benchmark::State& state) {
  const auto limit = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t records = limit * 4;
  TVectorIO io;
  io.bytes.assign(kFirstOffset + std::uint64_t{records} * kRecordSize, 1);
  TSizeTable table;
  table.inTransaction = true;
  TSizeFile file(table, limit, records);
  file.SetIO(&io);
  file.ResetCache();
  TSizeCursor cursor;
  std::mt19937 random(7);
  for (std::uint32_t i = 0; i < limit / 2; ++i) {
    TBuffer* b = file.GetBuffer(&cursor, 0, 1 + i * 8, false, rdNone).Buffer;
    b->SetDirty(true);
    file.ReleaseBuffer(b);
  }
  std::uint64_t sum = 0;
  for (auto _ : state) {
    const std::uint32_t n = 1 + random() % records;
    TBuffer* b = file.GetBuffer(&cursor, 0, n, false, rdNone).Buffer;
    sum += b->Data()[7];
    file.ReleaseBuffer(b);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["cache_limit"] = file.GetCacheLimit();
}

// Appends in one transaction: every buffer stays dirty and the cache grows
// by its step. Time per appended record should not grow with the count.
void BM_TransactionAppend(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::uint8_t record[kRecordSize];
  std::memset(record, 3, sizeof record);
  double heapPerBuffer = 0;
  for (auto _ : state) {
    TVectorIO io;
    io.bytes.assign(kFirstOffset, 0);
    TSizeTable table;
    table.inTransaction = true;
    TSizeFile file(table, 1000, 0);
    file.SetIO(&io);
    file.ResetCache();
    TSizeCursor cursor;
    const std::size_t heapBefore = mallinfo2().uordblks;
    for (std::uint32_t n = 1; n <= count; ++n) {
      TBuffer* b = file.GetBuffer(&cursor, 0, n, false, rdNone).Buffer;
      b->SetData(record);
      file.ReleaseBuffer(b);
    }
    heapPerBuffer = static_cast<double>(mallinfo2().uordblks - heapBefore) / count;
    table.inTransaction = false;
    file.FlushDirty(false);
    file.Trim();
    benchmark::DoNotOptimize(io.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["heap_bytes_per_buffer"] = heapPerBuffer;
  state.counters["record_bytes"] = kRecordSize;
  state.counters["buffer_object_bytes"] = sizeof(TBuffer);
}

BENCHMARK(BM_RandomMisses)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);
BENCHMARK(BM_TransactionAppend)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarix
