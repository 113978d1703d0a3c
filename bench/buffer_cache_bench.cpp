// Appending 1,000,000 records of 56 bytes through the buffer cache and reading
// them back in physical order, beside plain sequential pwrite/pread of the
// same bytes to the same disk.
//
// Every run starts without the file and ends with it flushed to the system
// and closed; removing the previous run's file is not timed, so that no side
// pays for the system dropping its pages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/storage/buffered_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/storage/engine_file.h"
#include "engine/core/os/os_system.h"

namespace quarix {
namespace {

// Writes a million small records and reads them back in order, once through TBufferedFile and
// three times with direct system calls of different transfer sizes. The three small classes answer
// what the cache asks of its table, file and cursor, with locking, headers and change detection
// reduced to constants or nothing. All variants number records from 1, place them at the same
// offsets and fill them with FillRecord, so they move the same bytes. The read loops sum one byte
// per record to keep the reads from being optimized away.
constexpr std::uint32_t kRecords = 1000000;
constexpr std::uint32_t kRecordSize = 56;
// Record n starts at 512 + (n - 1) * 56, so record 1 is at 512 and record 2 at 568; the bytes
// before the first record are not written by the plain variants.
constexpr std::uint64_t kFirstOffset = 512;

// The name is appended without a separator, so the path from OSGetTempPath has to end with one.
std::string BenchFile(const char* name) { return OSGetTempPath() + name; }

// The result of unlink is ignored because on the first iteration there may be no file to remove.
void RemoveUntimed(benchmark::State& state, const std::string& name) {
  state.PauseTiming();
  ::unlink(name.c_str());
  state.ResumeTiming();
}

// Describes a table in exclusive use outside a transaction. Its one piece of state is a flag that
// SetChanged raises and IsChanged returns, whichever file asks; nothing in the class lowers it
// again.
class TBenchTable : public TCacheTable {
 public:
  std::string GetTableName() const override { return "Bench"; }
  std::string GetDatabaseName() const override { return ""; }
  bool InTransaction() const override { return false; }
  bool IsExclusive() const override { return true; }
  bool StrictChangeDetection() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool IsChanged(const TBufferedFile&) const override { return changed; }
  void SetChanged(const TBufferedFile&) override { changed = true; }
  bool changed = false;
};

// A data-file-like kind with the engine's default data buffer settings.
class TBenchFile : public TBufferedFile {
 public:
  explicit TBenchFile(TCacheTable& table) : TBufferedFile(kDataBufferKind, table) {}
  void CheckCanGrow() override {}
  // The count lives only in this object, starting at 0 for an empty file, since WriteHeader stores
  // nothing.
  void IncBufferCount() override { ++count_; }
  // The byte and count limits come from a default-constructed engine, and the size of the TBuffer
  // object is passed beside the record size so that the limit can allow for both.
  std::uint32_t GetMaxBufferCount() const override {
    const TDataEngine defaults;
    return ComputeMaxBufferCount(defaults.MaxTableDataBufferSize, defaults.MaxTableDataBufferCount,
                                 kRecordSize, sizeof(TBuffer));
  }
  std::uint32_t GetReadAheadLimit() const override {
    // Half the cache, rounded down, but at least 1: a limit of 9 gives 4, and a limit of 1 still
    // gives 1 instead of 0.
    return std::max<std::uint32_t>(1, GetCacheLimit() / 2);
  }
  std::uint32_t GetDiskBufferSize() const override { return kRecordSize; }
  std::uint32_t GetBufferSize() const override { return kRecordSize; }
  std::uint64_t GetFirstBufferOffset() const override { return kFirstOffset; }
  std::uint32_t GetBufferCount() const override { return count_; }
  std::uint32_t GetChangeCount() const override { return 0; }
  std::uint32_t GetReadAheadCount(TCacheCursor& cursor, TReadDirection direction) override {
    // The cursor below asks for 1,000,000 records whatever the direction, so the file's own limit
    // decides unless it is larger than that.
    return std::min(cursor.ReadAheadRecords(direction), GetReadAheadLimitValue());
  }
  void ReadHeader() override {}
  void WriteHeader(bool) override {}
  void IncChangeCount() override {}
  // This matches the constant 0 of GetChangeCount, so the count on disk and the one in memory
  // agree at any moment.
  std::uint32_t ReadDiskChangeCount() override { return 0; }

 private:
  std::uint32_t count_ = 0;
};

class TBenchCursor : public TCacheCursor {
 public:
  bool CheckTableChanged() override { return false; }
  std::uint32_t ReadAheadRecords(TReadDirection) override { return kRecords; }
  std::uint32_t LimitBlobReadAhead(std::uint32_t limit) override { return limit; }
};

// The low byte of n fills the record and n itself then overwrites the first four bytes. Record 258
// is filled with the value 2 and starts with 258 in the machine's byte order. Byte 5, which the
// read loops sum, lies past the number and holds the fill value.
void FillRecord(std::uint8_t* r, std::uint32_t n) {
  std::memset(r, static_cast<int>(n & 0xFF), kRecordSize);
  std::memcpy(r, &n, 4);
}

void BM_CacheAppendThenRead(benchmark::State& state) {
  const std::string name = BenchFile("quarix-cache-bench.dat");
  std::uint8_t record[kRecordSize];
  for (auto _ : state) {
    RemoveUntimed(state, name);
    // Declaration order matters: locals are destroyed in reverse, so the buffered file goes before
    // the table and disk it refers to, and the disk before its registry.
    TFileRegistry registry;
    TEngineFile disk(name, false, &registry);
    disk.CreateFile();
    TBenchTable table;
    TBenchFile file(table);
    file.SetIO(&disk);
    file.ResetCache();
    TBenchCursor cursor;
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
      // Numbers rise by one from an empty file, so each request is for the record just past the
      // end, and no read direction is given.
      TBuffer* b = file.GetBuffer(&cursor, 0, n, false, rdNone).Buffer;
      FillRecord(record, n);
      b->SetData(record);
      // Each buffer is given back before the next is requested, so the loop holds one at a time
      // and must not touch b after this call.
      file.ReleaseBuffer(b);
    }
    // The flush has to come before the discard, or records still dirty in memory would be lost.
    // The discard then empties the cache, so the second loop starts from the file and not from
    // buffers left by the first.
    file.FlushDirty(false);
    file.DiscardAll();
    std::uint64_t sum = 0;
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
      TBuffer* b = file.GetBuffer(&cursor, 0, n, true, rdForward).Buffer;
      sum += b->Data()[5];
      file.ReleaseBuffer(b);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["cache_limit"] = file.GetCacheLimit();
  }
  ::unlink(name.c_str());
  // The factor 2 counts each record once written and once read: 2 * 1,000,000 * 56 is 112,000,000
  // bytes per iteration.
  state.SetBytesProcessed(state.iterations() * 2 * std::int64_t{kRecords} * kRecordSize);
}

// One pwrite and one pread per record: what the engine would do without a
// cache.
void BM_PlainPerRecord(benchmark::State& state) {
  const std::string name = BenchFile("quarix-plain-bench.dat");
  std::uint8_t record[kRecordSize];
  for (auto _ : state) {
    RemoveUntimed(state, name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
      FillRecord(record, n);
      // The product is computed in 32 bits before the 64-bit offset is added; its largest value,
      // 999,999 * 56 = 55,999,944, fits. More or larger records could make it wrap.
      if (::pwrite(fd, record, kRecordSize, kFirstOffset + (n - 1) * kRecordSize) != kRecordSize) {
        state.SkipWithError("short write");
        break;
      }
    }
    std::uint64_t sum = 0;
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
      if (::pread(fd, record, kRecordSize, kFirstOffset + (n - 1) * kRecordSize) != kRecordSize) {
        state.SkipWithError("short read");
        break;
      }
      sum += record[5];
    }
    benchmark::DoNotOptimize(sum);
    ::close(fd);
  }
  ::unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * 2 * std::int64_t{kRecords} * kRecordSize);
}

// Sequential pwrite/pread in 64 KiB transfers: the best a plain file does.
void BM_PlainBulk(benchmark::State& state) {
  const std::string name = BenchFile("quarix-bulk-bench.dat");
  // Whole records only: 65536 / 56 gives 1170, so a transfer is 65,520 bytes, a little under 64
  // KiB.
  constexpr std::uint32_t kChunkRecords = 65536 / kRecordSize;
  std::vector<std::uint8_t> chunk(kChunkRecords * kRecordSize);
  for (auto _ : state) {
    RemoveUntimed(state, name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (std::uint32_t n = 1; n <= kRecords; n += kChunkRecords) {
      // The last chunk is cut to what remains: it starts at record 999,181, so k is 1,000,000 -
      // 999,181 + 1 = 820 instead of 1170.
      const std::uint32_t k = std::min(kChunkRecords, kRecords - n + 1);
      // Records are built inside the timed loop, as in the other variants, so the cost of making
      // the data is the same on each side.
      for (std::uint32_t i = 0; i < k; ++i) FillRecord(chunk.data() + i * kRecordSize, n + i);
      const std::size_t bytes = std::size_t{k} * kRecordSize;
      if (::pwrite(fd, chunk.data(), bytes, kFirstOffset + (n - 1) * kRecordSize) !=
          static_cast<ssize_t>(bytes)) {
        state.SkipWithError("short write");
        break;
      }
    }
    std::uint64_t sum = 0;
    for (std::uint32_t n = 1; n <= kRecords; n += kChunkRecords) {
      const std::uint32_t k = std::min(kChunkRecords, kRecords - n + 1);
      const std::size_t bytes = std::size_t{k} * kRecordSize;
      if (::pread(fd, chunk.data(), bytes, kFirstOffset + (n - 1) * kRecordSize) !=
          static_cast<ssize_t>(bytes)) {
        state.SkipWithError("short read");
        break;
      }
      for (std::uint32_t i = 0; i < k; ++i) sum += chunk[i * kRecordSize + 5];
    }
    benchmark::DoNotOptimize(sum);
    ::close(fd);
  }
  ::unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * 2 * std::int64_t{kRecords} * kRecordSize);
}

// The transfers the cache makes for the benchmark above, without the cache:
// its runs of dirty buffers as they are evicted (as many records as the cache
// holds) and its read-ahead windows (half as many). No cache can beat this
// with the same buffer settings.
void BM_PlainCacheTransfers(benchmark::State& state) {
  const std::string name = BenchFile("quarix-transfers-bench.dat");
  TBenchTable table;
  // This file is used only to ask for its limits, so no disk is attached; ResetCache comes before
  // they are read.
  TBenchFile limits(table);
  limits.ResetCache();
  const std::uint32_t writeRecords = limits.GetCacheLimit();
  const std::uint32_t readRecords = limits.GetReadAheadLimitValue();
  // One buffer serves both loops, so it takes the larger of the two transfer sizes.
  std::vector<std::uint8_t> chunk(std::size_t{std::max(writeRecords, readRecords)} * kRecordSize);
  for (auto _ : state) {
    RemoveUntimed(state, name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (std::uint32_t n = 1; n <= kRecords; n += writeRecords) {
      const std::uint32_t k = std::min(writeRecords, kRecords - n + 1);
      for (std::uint32_t i = 0; i < k; ++i) FillRecord(chunk.data() + i * kRecordSize, n + i);
      const std::size_t bytes = std::size_t{k} * kRecordSize;
      if (::pwrite(fd, chunk.data(), bytes, kFirstOffset + (n - 1) * kRecordSize) !=
          static_cast<ssize_t>(bytes)) {
        state.SkipWithError("short write");
        break;
      }
    }
    std::uint64_t sum = 0;
    for (std::uint32_t n = 1; n <= kRecords; n += readRecords) {
      const std::uint32_t k = std::min(readRecords, kRecords - n + 1);
      const std::size_t bytes = std::size_t{k} * kRecordSize;
      if (::pread(fd, chunk.data(), bytes, kFirstOffset + (n - 1) * kRecordSize) !=
          static_cast<ssize_t>(bytes)) {
        state.SkipWithError("short read");
        break;
      }
      for (std::uint32_t i = 0; i < k; ++i) sum += chunk[i * kRecordSize + 5];
    }
    benchmark::DoNotOptimize(sum);
    ::close(fd);
  }
  ::unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * 2 * std::int64_t{kRecords} * kRecordSize);
  // Reported so that the sizes used here can be compared with the cache_limit counter of the
  // cached run.
  state.counters["write_records"] = writeRecords;
  state.counters["read_records"] = readRecords;
}

BENCHMARK(BM_CacheAppendThenRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCacheTransfers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPerRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBulk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarix
