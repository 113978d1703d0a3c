#include "engine/core/storage/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "cache_test_doubles.h"
#include "engine/core/os/os_memory.h"

namespace quarix {
namespace {

constexpr std::uint32_t kRecordSize = 56;

std::vector<std::uint8_t> RecordImage(std::uint32_t number, std::uint32_t version) {
  std::vector<std::uint8_t> r(kRecordSize, static_cast<std::uint8_t>(version));
  std::memcpy(r.data(), &number, 4);
  return r;
}

// Lays down a file of `count` records, version 1 each, and change counter 1.
void WriteTable(TMemoryIO& io, std::uint32_t count) {
  io.Bytes().assign(TTestFile::kFirstOffset + std::uint64_t{count} * kRecordSize, 0);
  const std::uint32_t h[2] = {1, count + 1};
  std::memcpy(io.Bytes().data(), h, sizeof h);
  for (std::uint32_t n = 1; n <= count; ++n) {
    const auto r = RecordImage(n, 1);
    std::memcpy(io.Bytes().data() + TTestFile::kFirstOffset + (n - 1) * kRecordSize, r.data(),
                kRecordSize);
  }
}

std::vector<std::uint8_t> DiskRecord(TMemoryIO& io, std::uint32_t n) {
  const auto at = io.Bytes().begin() + TTestFile::kFirstOffset + (n - 1) * kRecordSize;
  return {at, at + kRecordSize};
}

TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Lets `writesLeft` writes through and refuses the later ones whole.
class TCutIO : public TPositionalIO {
 public:
  explicit TCutIO(TPositionalIO& inner) : inner_(&inner) {}
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    return inner_->ReadAt(offset, buffer, count);
  }
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
    if (writesLeft == 0) return 0;
    --writesLeft;
    return inner_->WriteAt(offset, buffer, count);
  }
  std::uint64_t GetSize() override { return inner_->GetSize(); }
  bool Truncate(std::uint64_t size) override { return inner_->Truncate(size); }
  bool Flush() override { return inner_->Flush(); }
  int writesLeft = 1;

 private:
  TPositionalIO* inner_;
};

class BufferedFileTest : public ::testing::Test {
 protected:
  void Open(std::uint32_t maxBuffers, std::uint32_t records) {
    if (records != 0) WriteTable(memory, records);
    file = std::make_unique<TTestFile>(table, kRecordSize, maxBuffers);
    file->SetIO(&io);
    if (records != 0) file->ReadHeader();
    file->ResetCache();
    cursor = std::make_unique<TTestCursor>(*file);
    io.Reset();
  }
  TBuffer* Get(std::uint32_t n, TReadDirection direction = rdNone) {
    const TGetBufferResult r = file->GetBuffer(cursor.get(), 0, n, direction != rdNone, direction);
    EXPECT_TRUE(r.Success);
    return r.Buffer;
  }
  // A cache of eight over forty records, holding four ordinary records
  // (1-4) that a scan in windows of two finds there.
  void OpenWithFourOrdinary() {
    Open(8, 40);  // read-ahead limit 4
    cursor->readAhead = 2;
    for (std::uint32_t n : {1u, 2u, 3u, 4u}) file->ReleaseBuffer(Get(n));
    io.Reset();
  }
  // Appends a record holding version `version` and releases it dirty.
  void Append(std::uint32_t version) {
    TBuffer* b = Get(file->GetBufferCount() + 1);
    b->SetData(RecordImage(b->BufferNumber(), version));
    file->ReleaseBuffer(b);
  }

  // The number table finds exactly the records the recency list holds,
  // each under its own number; answers how many that is.
  std::size_t CheckNumberTable(std::uint32_t records) {
    const std::vector<std::uint32_t> cached = file->MruNumbers();
    std::vector<bool> in(records + 1, false);
    for (std::uint32_t n : cached) in[n] = true;
    for (std::uint32_t n = 1; n <= records; ++n) {
      const TBuffer* b = file->PeekCached(n);
      if ((b != nullptr) != in[n] || (b != nullptr && b->BufferNumber() != n)) {
        ADD_FAILURE() << "record " << n << (in[n] ? " listed" : " not listed")
                      << (b == nullptr ? ", not found" : ", found");
        break;
      }
    }
    return cached.size();
  }

  TMemoryIO memory;
  TCountingIO io{memory};
  TTestTable table;
  std::unique_ptr<TTestFile> file;
  std::unique_ptr<TTestCursor> cursor;
};

TEST_F(BufferedFileTest, AppendGivesClearedBufferWithoutReading) {
  Open(16, 5);
  TBuffer* b = Get(6);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->BufferNumber(), 6u);
  EXPECT_EQ(b->PinCount(), 1u);
  // Counted by the header at once, so it goes to disk even if left cleared.
  EXPECT_TRUE(b->IsDirty());
  EXPECT_TRUE(std::all_of(b->Data().begin(), b->Data().end(), [](auto c) { return c == 0; }));
  EXPECT_EQ(file->GetBufferCount(), 6u);
  EXPECT_EQ(file->GetFileEnd(), TTestFile::kFirstOffset + 6u * kRecordSize);
  EXPECT_TRUE(io.reads.empty());
  EXPECT_EQ(cursor->checks, 0);
  file->ReleaseBuffer(b);
}

TEST_F(BufferedFileTest, DirtyBuffersGoOutInRunsWhenTheCacheIsFull) {
  Open(16, 0);
  for (std::uint32_t i = 0; i < 100; ++i) Append(3);
  EXPECT_TRUE(file->FlushDirty(false));
  // Every 17th append finds 16 dirty buffers and writes them as one run.
  ASSERT_EQ(io.writes.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(io.writes[i].Count, 16 * kRecordSize);
    EXPECT_EQ(io.writes[i].Offset, TTestFile::kFirstOffset + i * 16 * kRecordSize);
  }
  EXPECT_EQ(io.writes[6].Count, 4 * kRecordSize);
  EXPECT_EQ(file->GetCacheLimit(), 16u);
  EXPECT_LE(file->GetCacheCount(), 16u);
  for (std::uint32_t n = 1; n <= 100; ++n) ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, 3));
  EXPECT_FALSE(file->FlushDirty(false));
}

TEST_F(BufferedFileTest, CommitOfALongRunWritesItInBoundedConsecutivePieces) {
  Open(16, 0);
  table.inTransaction = true;
  constexpr std::uint32_t kCount = 40000;
  for (std::uint32_t i = 0; i < kCount; ++i) Append(5);
  EXPECT_TRUE(io.writes.empty());
  table.inTransaction = false;
  EXPECT_TRUE(file->FlushDirty(false));
  // The staging area stays small, yet the writes still cover the run in
  // order, each one ending where the next begins.
  ASSERT_GT(io.writes.size(), 1u);
  std::uint64_t next = TTestFile::kFirstOffset;
  for (const auto& w : io.writes) {
    EXPECT_EQ(w.Offset, next);
    EXPECT_LE(w.Count, 1u << 20);
    EXPECT_EQ(w.Count % kRecordSize, 0u);
    next = w.Offset + w.Count;
  }
  EXPECT_EQ(next, TTestFile::kFirstOffset + std::uint64_t{kCount} * kRecordSize);
  for (std::uint32_t n = 1; n <= kCount; n += 997)
    ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, 5));
  ASSERT_EQ(DiskRecord(memory, kCount), RecordImage(kCount, 5));
}

// One staging area serves flush after flush without being cleared: the
// bytes a buffer's image leaves past its own must still reach the file as
// zeros, never as what an earlier, larger run staged there.
TEST_F(BufferedFileTest, LaterFlushesWriteNothingAnEarlierRunStaged) {
  Open(64, 0);
  for (std::uint32_t i = 0; i < 40; ++i) Append(7);
  EXPECT_TRUE(file->FlushDirty(false));
  const std::uint32_t half = kRecordSize / 2;
  for (std::uint32_t i = 0; i < 8; ++i) {
    TBuffer* b = Get(file->GetBufferCount() + 1);
    b->SetSize(half);
    std::vector<std::uint8_t> image = RecordImage(b->BufferNumber(), 9);
    std::copy_n(image.begin(), half, b->Data().begin());
    b->SetDirty(true);
    file->ReleaseBuffer(b);
  }
  io.Reset();
  EXPECT_TRUE(file->FlushDirty(false));
  ASSERT_EQ(io.writes.size(), 1u);
  for (std::uint32_t n = 41; n <= 48; ++n) {
    std::vector<std::uint8_t> expected = RecordImage(n, 9);
    std::fill(expected.begin() + half, expected.end(), 0);
    EXPECT_EQ(DiskRecord(memory, n), expected) << "record " << n;
  }
  for (std::uint32_t n = 1; n <= 40; ++n) ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, 7));
}

TEST_F(BufferedFileTest, RunsFollowGapsInTheDirtyNumbers) {
  struct TCase {
    std::vector<std::uint32_t> dirty;
    std::size_t writes;
  };
  const TCase cases[] = {
      {{1, 2, 3, 7, 8, 10}, 3}, {{5}, 1}, {{1, 3, 5, 7}, 4}, {{2, 3, 4, 5, 6, 7, 8, 9}, 1}};
  for (const TCase& c : cases) {
    Open(16, 10);
    for (std::uint32_t n : c.dirty) {
      TBuffer* b = Get(n);
      b->SetData(RecordImage(n, 9));
      file->ReleaseBuffer(b);
    }
    io.Reset();
    EXPECT_TRUE(file->FlushDirty(false));
    EXPECT_EQ(io.writes.size(), c.writes);
    for (std::uint32_t n = 1; n <= 10; ++n) {
      const bool dirty = std::count(c.dirty.begin(), c.dirty.end(), n) != 0;
      EXPECT_EQ(DiskRecord(memory, n), RecordImage(n, dirty ? 9 : 1)) << n;
    }
  }
}

// A commit finds its changed buffers in the order they were changed, which
// is rarely the order of their numbers.
TEST_F(BufferedFileTest, CommitWritesBuffersChangedInAnyOrderAsAscendingRunsOfTheirBytes) {
  constexpr std::uint32_t kCount = 300;
  Open(64, kCount);
  table.inTransaction = true;
  std::mt19937 random(3);
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t n = 1; n <= kCount; ++n)
    if (random() % 3 != 0) numbers.push_back(n);
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::vector<std::uint8_t> expected = memory.Bytes();
  for (std::uint32_t n : numbers) {
    const auto image = RecordImage(n, 2 + n % 250);
    TBuffer* b = Get(n);
    b->SetData(image);
    file->ReleaseBuffer(b);
    std::copy(image.begin(), image.end(),
              expected.begin() +
                  static_cast<std::ptrdiff_t>(TTestFile::kFirstOffset + (n - 1) * kRecordSize));
  }
  ASSERT_TRUE(io.writes.empty());
  table.inTransaction = false;
  EXPECT_TRUE(file->FlushDirty(false));

  std::sort(numbers.begin(), numbers.end());
  std::size_t runs = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    if (i == 0 || numbers[i] != numbers[i - 1] + 1) ++runs;
  EXPECT_EQ(io.writes.size(), runs);
  for (std::size_t i = 1; i < io.writes.size(); ++i)
    EXPECT_LT(io.writes[i - 1].Offset + io.writes[i - 1].Count, io.writes[i].Offset) << i;
  EXPECT_TRUE(memory.Bytes() == expected);
  EXPECT_FALSE(file->HasDirtyBuffers());
  EXPECT_FALSE(file->FlushDirty(false));
}

// A disk that stops taking writes half way through a flush: what went out
// is clean, and every buffer of the failed run and of the runs after it
// is still dirty, so that the next flush writes all of them.
TEST_F(BufferedFileTest, AFlushCutShortKeepsEveryUnwrittenBufferForTheNext) {
  Open(16, 40);
  table.inTransaction = true;
  const std::vector<std::uint32_t> changed = {31, 4, 20, 10, 32, 3, 11, 5, 30};
  for (std::uint32_t n : changed) {
    TBuffer* b = Get(n);
    b->SetData(RecordImage(n, 6));
    file->ReleaseBuffer(b);
  }
  table.inTransaction = false;
  TCutIO cut(io);
  file->SetIO(&cut);
  EXPECT_EQ(CodeOf([&] { file->FlushDirty(false); }), QUARIX_WRITEERR);
  ASSERT_EQ(io.writes.size(), 1u);
  for (std::uint32_t n : changed) {
    const bool written = n <= 5;
    ASSERT_NE(file->PeekCached(n), nullptr) << n;
    EXPECT_EQ(file->PeekCached(n)->IsDirty(), !written) << n;
    EXPECT_EQ(DiskRecord(memory, n), RecordImage(n, written ? 6 : 1)) << n;
  }

  file->SetIO(&io);
  io.Reset();
  EXPECT_TRUE(file->FlushDirty(false));
  ASSERT_EQ(io.writes.size(), 3u);
  EXPECT_EQ(io.writes[0].Offset, TTestFile::kFirstOffset + 9 * kRecordSize);
  EXPECT_EQ(io.writes[1].Offset, TTestFile::kFirstOffset + 19 * kRecordSize);
  EXPECT_EQ(io.writes[2].Offset, TTestFile::kFirstOffset + 29 * kRecordSize);
  for (std::uint32_t n = 1; n <= 40; ++n) {
    const bool isChanged = std::count(changed.begin(), changed.end(), n) != 0;
    EXPECT_EQ(DiskRecord(memory, n), RecordImage(n, isChanged ? 6 : 1)) << n;
  }
  EXPECT_FALSE(file->HasDirtyBuffers());
}

TEST_F(BufferedFileTest, FlushWritesAscendingRunsAndLeavesTheCleanListInRecencyOrder) {
  struct TCase {
    const char* Name;
    // Change a record ('c'), change it and keep it held ('h'), change it
    // as a deleted one that is to cool ('k'), only use it again ('t'), or
    // use that many records from 41 on, which no other step names ('s').
    const char* Steps;
    bool Evicting = false;
    // Writes that go through before the file refuses the rest; -1: all.
    int WritesLeft = -1;
  };
  const std::vector<TCase> cases = {
      {"changed in file order among records used in between",
       "t1 c3 c4 t10 c5 c8 t2 c9 t12 c21 c22 t6"},
      {"changed against file order", "c22 c9 t5 c8 c4 c3"},
      {"the newest change first in file order", "c5 c6 t11 c7 t12 c2"},
      {"one change out of file order", "c3 c4 t10 c6 c5 c8 t2 c9"},
      {"a changed record used again before the next change", "c3 c4 c5 t4 c9"},
      {"deleted records among the changes", "c3 k4 t10 c5 k7 c8"},
      {"changes in file order with a long scan between them", "c3 c4 s200 c5 c6 t2 c7"},
      {"an evicting flush passing a held record", "c3 h4 t10 c5 c6", true},
      {"the file refusing the second run", "c3 c4 t10 c8 c9 t2 c15", false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    memory.Bytes().clear();
    Open(400, 340);
    // Records older than any change, clean before the flush.
    for (std::uint32_t n = 1; n <= 20; ++n) file->ReleaseBuffer(Get(n));
    std::vector<TBuffer*> held;
    std::vector<std::uint32_t> changed;
    std::vector<std::uint32_t> cooled;
    std::istringstream steps(c.Steps);
    char op = 0;
    std::uint32_t number = 0;
    while (steps >> op >> number) {
      if (op == 's') {
        for (std::uint32_t n = 41; n < 41 + number; ++n) file->ReleaseBuffer(Get(n));
        continue;
      }
      TBuffer* b = Get(number);
      if (op != 't') {
        b->SetData(RecordImage(number, 2));
        changed.push_back(number);
      }
      if (op == 'k') {
        file->CoolWhenClean(*b);
        cooled.push_back(number);
      }
      if (op == 'h') {
        held.push_back(b);
      } else {
        file->ReleaseBuffer(b);
      }
    }
    // The writes expected: ascending runs of consecutive changed numbers,
    // a held one cutting them, up to the one the file refuses.
    std::vector<std::uint32_t> toWrite;
    for (std::uint32_t n : changed) {
      const bool isHeld = std::any_of(held.begin(), held.end(),
                                      [n](const TBuffer* b) { return b->BufferNumber() == n; });
      if (!isHeld) toWrite.push_back(n);
    }
    std::sort(toWrite.begin(), toWrite.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // first, count
    for (std::uint32_t n : toWrite) {
      if (!runs.empty() && runs.back().first + runs.back().second == n) {
        ++runs.back().second;
      } else {
        runs.push_back({n, 1});
      }
    }
    const std::size_t runsWritten =
        c.WritesLeft < 0 ? runs.size() : std::min<std::size_t>(runs.size(), c.WritesLeft);

    TCutIO cut(io);
    cut.writesLeft = c.WritesLeft < 0 ? 1000 : c.WritesLeft;
    file->SetIO(&cut);
    io.Reset();
    const TErrorCode code = CodeOf([&] { file->FlushDirty(c.Evicting); });
    EXPECT_EQ(code, runsWritten == runs.size() ? QUARIX_NONE : QUARIX_WRITEERR);
    ASSERT_EQ(io.writes.size(), runsWritten);
    for (std::size_t r = 0; r < runsWritten; ++r) {
      EXPECT_EQ(io.writes[r].Offset, TTestFile::kFirstOffset + (runs[r].first - 1) * kRecordSize);
      EXPECT_EQ(io.writes[r].Count, runs[r].second * kRecordSize);
    }
    for (std::uint32_t n = 1; n <= 22; ++n) {
      const bool isChanged = std::count(changed.begin(), changed.end(), n) != 0;
      bool written = false;
      for (std::size_t r = 0; r < runsWritten; ++r)
        written = written || (n >= runs[r].first && n - runs[r].first < runs[r].second);
      EXPECT_EQ(DiskRecord(memory, n), RecordImage(n, written ? 2 : 1)) << n;
      if (n > 20 && !isChanged) continue;
      ASSERT_NE(file->PeekCached(n), nullptr) << n;
      EXPECT_EQ(file->PeekCached(n)->IsDirty(), isChanged && !written) << n;
    }
    // The clean list holds the clean buffers in the recency list's order,
    // the cooled ones at the tail of both, the first cooled last: the next
    // victims are the same.
    std::vector<std::uint32_t> cleanByRecency;
    for (std::uint32_t n : file->MruNumbers())
      if (!file->PeekCached(n)->IsDirty()) cleanByRecency.push_back(n);
    const std::vector<std::uint32_t> clean = file->CleanNumbers();
    EXPECT_EQ(clean, cleanByRecency);
    ASSERT_GE(clean.size(), cooled.size());
    EXPECT_TRUE(std::equal(cooled.rbegin(), cooled.rend(), clean.end() - cooled.size()));
    for (TBuffer* b : held) file->ReleaseBuffer(b);
    file->SetIO(&io);
  }
}

TEST_F(BufferedFileTest, TransactionGrowsTheCacheInsteadOfWriting) {
  Open(16, 0);
  table.inTransaction = true;
  for (std::uint32_t i = 0; i < 100; ++i) Append(4);
  EXPECT_TRUE(io.writes.empty());
  EXPECT_EQ(file->GetCacheLimit(), 16u + 64u + 64u);
  EXPECT_EQ(file->GetCacheCount(), 100u);
  // Trimming inside the transaction must not write either.
  file->Trim();
  EXPECT_TRUE(io.writes.empty());
  EXPECT_EQ(file->GetCacheCount(), 100u);

  table.inTransaction = false;
  EXPECT_TRUE(file->FlushDirty(false));
  EXPECT_EQ(io.writes.size(), 1u);
  file->Trim();
  EXPECT_EQ(file->GetCacheCount(), 16u);
  EXPECT_EQ(file->GetCacheLimit(), 16u);
  for (std::uint32_t n = 1; n <= 100; ++n) ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, 4));
}

TEST_F(BufferedFileTest, TrimWritesDirtyBuffersOnceThenFreesDownToTheLimit) {
  Open(40, 0);
  for (std::uint32_t i = 0; i < 40; ++i) Append(5);
  file->SetMaxBuffers(10);
  file->Trim();
  EXPECT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(file->GetCacheCount(), 10u);
  EXPECT_EQ(file->GetCacheLimit(), 10u);
  // The survivors are the most recently used ones.
  const auto mru = file->MruNumbers();
  EXPECT_EQ(mru.front(), 40u);
  EXPECT_EQ(mru.back(), 31u);
}

TEST_F(BufferedFileTest, TrimStopsAtPinnedBuffers) {
  Open(8, 20);
  std::vector<TBuffer*> held;
  for (std::uint32_t n = 1; n <= 8; ++n) held.push_back(Get(n));
  file->SetMaxBuffers(2);
  file->Trim();
  EXPECT_EQ(file->GetCacheCount(), 8u);
  EXPECT_EQ(file->GetCacheLimit(), 8u);
  for (TBuffer* b : held) file->ReleaseBuffer(b);
  file->Trim();
  EXPECT_EQ(file->GetCacheCount(), 2u);
}

TEST_F(BufferedFileTest, ForwardReadAheadFetchesSeveralBuffersInOneRead) {
  Open(16, 100);  // read-ahead limit 8
  cursor->readAhead = 50;
  for (std::uint32_t n = 1; n <= 16; ++n) {
    TBuffer* b = Get(n, rdForward);
    ASSERT_TRUE(b->SameData(RecordImage(n, 1))) << n;
    file->ReleaseBuffer(b);
  }
  // Header check once per operation, then two windows of 8 records each.
  const auto header =
      std::count_if(io.reads.begin(), io.reads.end(), [](const auto& r) { return r.Offset == 0; });
  EXPECT_EQ(header, 1);
  ASSERT_EQ(io.reads.size(), 3u);
  EXPECT_EQ(io.reads[1].Count, 8 * kRecordSize);
  EXPECT_EQ(io.reads[2].Offset, TTestFile::kFirstOffset + 8 * kRecordSize);
}

TEST_F(BufferedFileTest, ReadAheadStaysInsideTheFile) {
  struct TCase {
    std::uint32_t number;
    TReadDirection direction;
    std::uint32_t expectedBuffers;
    std::uint32_t firstBuffer;
  };
  const TCase cases[] = {
      {98, rdForward, 3, 98},  // last-but-two record
      {3, rdBackward, 3, 1},   // near the start going back
      {50, rdBackward, 10, 41},
      {50, rdNone, 1, 50},
  };
  for (const TCase& c : cases) {
    Open(64, 100);
    cursor->readAhead = 10;
    TBuffer* b = Get(c.number, c.direction);
    ASSERT_TRUE(b->SameData(RecordImage(c.number, 1)));
    file->ReleaseBuffer(b);
    ASSERT_EQ(io.reads.size(), 2u);
    EXPECT_EQ(io.reads[1].Count, c.expectedBuffers * kRecordSize) << c.number;
    EXPECT_EQ(io.reads[1].Offset, TTestFile::kFirstOffset + (c.firstBuffer - 1) * kRecordSize);
    EXPECT_EQ(file->GetCacheCount(), c.expectedBuffers);
    // The buffer asked for heads the list.
    EXPECT_EQ(file->MruNumbers().front(), c.number);
  }
}

TEST_F(BufferedFileTest, ReadWindowKeepsDirtyBuffersAndRefreshesCleanOnes) {
  Open(4, 20);  // read-ahead limit 2
  cursor->readAhead = 2;
  for (std::uint32_t n : {5u, 9u, 10u, 11u}) {
    TBuffer* b = Get(n);
    b->SetData(RecordImage(n, 7));
    file->ReleaseBuffer(b);
  }
  // Someone rewrites record 5 on disk; our dirty copy must win.
  const auto other = RecordImage(5, 8);
  std::memcpy(memory.Bytes().data() + TTestFile::kFirstOffset + 4 * kRecordSize, other.data(),
              kRecordSize);
  io.Reset();
  // Window 4..5: placing 4 needs a victim, and the only way to one is a flush
  // of 9..11; record 5 lies in the window and must not be written.
  TBuffer* b = Get(4, rdForward);
  file->ReleaseBuffer(b);
  ASSERT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.writes[0].Offset, TTestFile::kFirstOffset + 8 * kRecordSize);
  EXPECT_EQ(io.writes[0].Count, 3 * kRecordSize);
  b = Get(5);
  EXPECT_TRUE(b->IsDirty());
  EXPECT_TRUE(b->SameData(RecordImage(5, 7)));
  file->ReleaseBuffer(b);

  // A clean cached buffer inside a window is reloaded from disk.
  file->FlushDirty(false);
  file->DiscardAll();
  b = Get(6);
  file->ReleaseBuffer(b);
  std::memcpy(memory.Bytes().data() + TTestFile::kFirstOffset + 5 * kRecordSize,
              RecordImage(6, 14).data(), kRecordSize);
  b = Get(5, rdForward);  // window 5..6
  file->ReleaseBuffer(b);
  b = Get(6);
  EXPECT_TRUE(b->SameData(RecordImage(6, 14)));
  file->ReleaseBuffer(b);
}

TEST_F(BufferedFileTest, ReadWindowsSortInAmongCachedBuffers) {
  Open(32, 40);  // read-ahead limit 16
  cursor->readAhead = 8;
  for (std::uint32_t n : {2u, 6u, 20u, 30u}) file->ReleaseBuffer(Get(n));
  TBuffer* b = Get(6);
  b->SetData(RecordImage(6, 7));
  file->ReleaseBuffer(b);
  io.Reset();

  // Forward from 3: window 3..10 around the dirty 6, read from the top down.
  file->ReleaseBuffer(Get(3, rdForward));
  // Backward from 28: window 21..28 between 20 and 30, read from the bottom up.
  file->ReleaseBuffer(Get(28, rdBackward));

  ASSERT_EQ(io.reads.size(), 2u);
  EXPECT_EQ(io.reads[0].Offset, TTestFile::kFirstOffset + 2 * kRecordSize);
  EXPECT_EQ(io.reads[0].Count, 8 * kRecordSize);
  EXPECT_EQ(io.reads[1].Offset, TTestFile::kFirstOffset + 20 * kRecordSize);
  EXPECT_EQ(io.reads[1].Count, 8 * kRecordSize);
  const std::vector<std::uint32_t> list = {2,  3,  4,  5,  6,  7,  8,  9,  10, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 30};
  EXPECT_EQ(file->ListNumbers(), list);
  const std::vector<std::uint32_t> mru = {28, 27, 26, 25, 24, 23, 22, 21, 3, 4,
                                          5,  6,  7,  8,  9,  10, 30, 20, 2};
  EXPECT_EQ(file->MruNumbers(), mru);
  for (std::uint32_t n : list) {
    b = Get(n);
    EXPECT_TRUE(b->SameData(RecordImage(n, n == 6 ? 7 : 1))) << n;
    EXPECT_EQ(b->IsDirty(), n == 6) << n;
    file->ReleaseBuffer(b);
  }
}

TEST_F(BufferedFileTest, ReadWindowWithoutRoomReusesItsOwnEarlierBuffers) {
  Open(8, 20);  // read-ahead limit 4
  cursor->readAhead = 4;
  std::vector<TBuffer*> held;
  for (std::uint32_t n = 1; n <= 6; ++n) held.push_back(Get(n));
  io.Reset();
  // Window 10..13 with room for two: 13 and 12 come in new, then 11 and 10
  // take the least recently used unpinned buffers, which are 13 and 12.
  TBuffer* b = Get(10, rdForward);
  EXPECT_TRUE(b->SameData(RecordImage(10, 1)));
  file->ReleaseBuffer(b);
  ASSERT_EQ(io.reads.size(), 1u);
  EXPECT_EQ(io.reads[0].Offset, TTestFile::kFirstOffset + 9 * kRecordSize);
  EXPECT_EQ(io.reads[0].Count, 4 * kRecordSize);
  EXPECT_EQ(file->GetCacheLimit(), 8u);
  EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 10, 11}));
  EXPECT_EQ(file->MruNumbers(), (std::vector<std::uint32_t>{10, 11, 6, 5, 4, 3, 2, 1}));
  b = Get(11);
  EXPECT_TRUE(b->SameData(RecordImage(11, 1)));
  file->ReleaseBuffer(b);
  for (TBuffer* h : held) file->ReleaseBuffer(h);
}

TEST_F(BufferedFileTest, ScanWindowsReuseTheirPassedBuffersBeforeOlderOnes) {
  OpenWithFourOrdinary();
  // A forward scan from 10 in windows of two.
  for (std::uint32_t n = 10; n <= 21; ++n) {
    TBuffer* b = Get(n, rdForward);
    EXPECT_TRUE(b->SameData(RecordImage(n, 1))) << n;
    file->ReleaseBuffer(b);
    if (n == 13) {
      // A record used twice is one the program comes back to.
      file->ReleaseBuffer(Get(13));
    }
  }
  EXPECT_EQ(io.reads.size(), 6u) << "one read per window";
  // The scan took the buffers it had passed, not the least recently used
  // ones it found in the cache, and the ones it passed last first: once the
  // cache was full it kept reusing two of them, so 10, passed well
  // before, is still there.
  EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{1, 2, 3, 4, 10, 13, 20, 21}));
  EXPECT_EQ(file->GetCacheLimit(), 8u);

  // A window's buffers that the cursor has not reached yet are not taken.
  cursor->readAhead = 4;
  TBuffer* b = Get(30, rdForward);  // 30..33
  file->ReleaseBuffer(b);
  b = Get(31);
  file->ReleaseBuffer(b);
  b = Get(36, rdForward);  // 36..39: takes 30 and 31, then the oldest ordinary ones
  file->ReleaseBuffer(b);
  const std::vector<std::uint32_t> list = file->ListNumbers();
  for (std::uint32_t n : {32u, 33u, 36u, 37u, 38u, 39u})
    EXPECT_TRUE(std::find(list.begin(), list.end(), n) != list.end()) << n;
  for (std::uint32_t n : {30u, 31u})
    EXPECT_TRUE(std::find(list.begin(), list.end(), n) == list.end()) << n;
}

// A scan that changes every record it passes, as an UPDATE does, leaves no
// passed buffer to reuse: its windows take the least recently used clean
// ones. Once it only reads again, its windows go back to reusing the
// buffers it passed, not the ones it changed and that were written since.
TEST_F(BufferedFileTest, ScanReusesItsPassedBuffersAgainAfterChangingAllItHadPassed) {
  OpenWithFourOrdinary();
  for (std::uint32_t n = 10; n <= 21; ++n) {
    TBuffer* b = Get(n, rdForward);
    EXPECT_TRUE(b->SameData(RecordImage(n, 1))) << n;
    if (n <= 15) b->SetData(RecordImage(n, 2));
    file->ReleaseBuffer(b);
    if (n == 13) {
      // Full, the changed records beside the four ordinary ones.
      EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{1, 2, 3, 4, 10, 11, 12, 13}));
    }
    if (n == 15) {
      EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{3, 4, 10, 11, 12, 13, 14, 15}));
      EXPECT_TRUE(file->FlushDirty(false));
    }
  }
  EXPECT_EQ(io.reads.size(), 6u) << "one read per window";
  // 16 and 17 took the oldest clean buffers, 3 and 4; the windows after them
  // took the buffers passed last, so the written ones are all still there.
  EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{10, 11, 12, 13, 14, 15, 20, 21}));
  EXPECT_EQ(file->GetCacheLimit(), 8u);
  for (std::uint32_t n = 10; n <= 15; ++n) EXPECT_EQ(DiskRecord(memory, n), RecordImage(n, 2)) << n;
}

// A walk along linked buffers (an index's leaves) reads them one at a time.
// Once the cache is full it takes the buffers it read and has stepped off,
// the one left last first, instead of the least recently used: buffers the
// cache held for other uses stay, and so does one the walk found cached or
// one used again after the walk left it.
TEST_F(BufferedFileTest, WalkReusesTheBuffersItReadAndLeftAndNoOthers) {
  Open(8, 40);
  for (std::uint32_t n : {1u, 2u, 3u, 4u, 12u}) file->ReleaseBuffer(Get(n));
  io.Reset();
  for (std::uint32_t n = 10; n <= 30; ++n) {
    const TGetBufferResult r = file->GetWalkBuffer(cursor.get(), 0, n);
    ASSERT_TRUE(r.Success);
    EXPECT_TRUE(r.Buffer->SameData(RecordImage(n, 1))) << n;
    file->ReleaseBuffer(r.Buffer);
    // The walk looks at the buffer it stands on again before it moves on.
    file->ReleaseBuffer(Get(n));
    if (n > 10) file->PassedByWalk(n - 1);
    EXPECT_LE(file->GetCacheCount() + file->SpareCount(), file->GetCacheLimit()) << n;
    // Used again after the walk left it.
    if (n == 21) file->ReleaseBuffer(Get(20));
  }
  EXPECT_EQ(io.reads.size(), 20u) << "one read per buffer the walk did not find cached";
  EXPECT_EQ(file->GetCacheLimit(), 8u);
  EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{1, 2, 3, 4, 12, 20, 29, 30}));
}

// A scan takes the buffers it passed last first, and the one passed last of
// all is the one its cursor still holds while it reads the next window:
// that one stays as it is, and the cache stays within its limit.
TEST_F(BufferedFileTest, ScanNeverReusesTheBufferItsCursorStillHolds) {
  Open(8, 60);  // read-ahead limit 4
  cursor->readAhead = 3;
  TBuffer* held = nullptr;
  for (std::uint32_t n = 1; n <= 60; ++n) {
    TBuffer* b = Get(n, rdForward);
    ASSERT_TRUE(b->SameData(RecordImage(n, 1))) << n;
    if (held != nullptr) {
      EXPECT_TRUE(held->IsCached()) << n - 1;
      EXPECT_EQ(held->BufferNumber(), n - 1);
      EXPECT_TRUE(held->SameData(RecordImage(n - 1, 1))) << n - 1;
      file->ReleaseBuffer(held);
    }
    held = b;
    EXPECT_LE(file->GetCacheCount() + file->SpareCount(), file->GetCacheLimit()) << n;
  }
  file->ReleaseBuffer(held);
  EXPECT_EQ(io.reads.size(), 21u)
      << "the change check, then one read per window: no record was read twice";
  EXPECT_EQ(file->GetCacheLimit(), 8u);
}

// A window over slots its cursor mostly passes over is still one transfer,
// but only the slots it takes become cached buffers, so it may span far more
// than the cache holds. Buffers already cached in it are left as they are.
TEST_F(BufferedFileTest, SparseWindowKeepsOnlyTheBuffersItsCursorTakes) {
  Open(16, 400);  // read-ahead limit 8
  file->sparseWindows = true;
  // 150 (passed over) and 170 (taken) changed in the cache, not yet written;
  // meanwhile 170 is rewritten on disk, and the cache's copy must win.
  for (std::uint32_t n : {150u, 170u}) {
    TBuffer* b = Get(n);
    b->SetData(RecordImage(n, 7));
    file->ReleaseBuffer(b);
  }
  std::memcpy(memory.Bytes().data() + TTestFile::kFirstOffset + 169 * kRecordSize,
              RecordImage(170, 8).data(), kRecordSize);
  cursor->EndOperation();
  io.Reset();

  cursor->readAhead = 160;  // 100 .. 259, ten times what the cache holds
  // The record asked for is kept even when the list leaves it out.
  cursor->wanted = {130, 170, 199, 258};
  TBuffer* b = Get(100, rdForward);
  EXPECT_TRUE(b->SameData(RecordImage(100, 1)));
  file->ReleaseBuffer(b);
  ASSERT_EQ(io.reads.size(), 2u) << "the header check, then the window";
  EXPECT_EQ(io.reads[1].Offset, TTestFile::kFirstOffset + 99 * kRecordSize);
  EXPECT_EQ(io.reads[1].Count, 160 * kRecordSize);
  EXPECT_EQ(file->ListNumbers(), (std::vector<std::uint32_t>{100, 130, 150, 170, 199, 258}));
  EXPECT_EQ(file->MruNumbers().front(), 100u);
  EXPECT_EQ(file->GetCacheLimit(), 16u);
  for (std::uint32_t n : {130u, 150u, 170u, 199u, 258u}) {
    b = Get(n);
    const bool changed = n == 150 || n == 170;
    EXPECT_TRUE(b->SameData(RecordImage(n, changed ? 7 : 1))) << n;
    EXPECT_EQ(b->IsDirty(), changed) << n;
    file->ReleaseBuffer(b);
  }
  EXPECT_EQ(io.reads.size(), 2u) << "every record taken was cached by the window";
}

TEST_F(BufferedFileTest, SparseScanWindowsStayInsideTheCacheBothWays) {
  Open(16, 400);  // read-ahead limit 8
  file->sparseWindows = true;
  std::vector<std::uint32_t> taken;
  for (std::uint32_t n = 3; n <= 400; n += 7) taken.push_back(n);  // 57 records
  cursor->wanted = taken;
  cursor->readAhead = 8 * 7;  // eight taken records a window
  for (TReadDirection direction : {rdForward, rdBackward}) {
    SCOPED_TRACE(direction == rdForward ? "forward" : "backward");
    file->DiscardAll();
    io.Reset();
    std::vector<std::uint32_t> order = taken;
    if (direction == rdBackward) std::reverse(order.begin(), order.end());
    for (std::uint32_t n : order) {
      TBuffer* b = Get(n, direction);
      ASSERT_TRUE(b->SameData(RecordImage(n, 1))) << n;
      file->ReleaseBuffer(b);
      cursor->EndOperation();
      ASSERT_LE(file->GetCacheCount(), 16u);
      for (std::uint32_t cached : file->ListNumbers())
        ASSERT_TRUE(std::binary_search(taken.begin(), taken.end(), cached)) << cached;
    }
    const auto windows = std::count_if(io.reads.begin(), io.reads.end(),
                                       [](const auto& r) { return r.Offset != 0; });
    EXPECT_EQ(windows, 8) << "57 records, eight a window";
    EXPECT_EQ(file->GetCacheLimit(), 16u);
  }
}

TEST_F(BufferedFileTest, ChangeByAnotherHandleIsFoundOnTheFirstMissOnly) {
  Open(16, 20);
  TBuffer* b = Get(3);
  file->ReleaseBuffer(b);
  cursor->EndOperation();

  // Another session changes record 3 and moves the change counter.
  TMemoryIO otherIO = memory.SecondHandle();
  TTestTable otherTable;
  TTestFile other(otherTable, kRecordSize, 16);
  other.SetIO(&otherIO);
  other.ReadHeader();
  other.ResetCache();
  TBuffer* ob = other.GetBuffer(nullptr, 0, 3, false, rdNone).Buffer;
  ob->SetData(RecordImage(3, 2));
  other.ReleaseBuffer(ob);
  other.FlushDirty(false);
  other.WriteHeader(true);

  io.Reset();
  // A hit answers from the cache without looking at the header.
  b = Get(3);
  EXPECT_TRUE(b->SameData(RecordImage(3, 1)));
  EXPECT_TRUE(io.reads.empty());
  // The first miss looks, finds the change and drops the caches; the buffer
  // still held survives out of the cache until it is released.
  const TGetBufferResult miss = file->GetBuffer(cursor.get(), 0, 7, false, rdNone);
  EXPECT_FALSE(miss.Success);
  EXPECT_EQ(miss.Buffer, nullptr);
  EXPECT_EQ(file->GetCacheCount(), 0u);
  EXPECT_EQ(file->DetachedCount(), 1u);
  EXPECT_EQ(file->GetChangeCount(), 2u);
  file->ReleaseBuffer(b);
  EXPECT_EQ(file->DetachedCount(), 0u);

  // The restarted operation holds the read lock: later misses do not look.
  io.Reset();
  b = Get(3);
  EXPECT_TRUE(b->SameData(RecordImage(3, 2)));
  file->ReleaseBuffer(b);
  b = Get(8);
  file->ReleaseBuffer(b);
  EXPECT_EQ(io.reads.size(), 2u);
  EXPECT_TRUE(
      std::none_of(io.reads.begin(), io.reads.end(), [](const auto& r) { return r.Offset == 0; }));
}

TEST_F(BufferedFileTest, StrictChangeDetectionLeavesTheCheckToTheCursor) {
  Open(16, 20);
  table.strict = true;
  TBuffer* b = Get(3);
  file->ReleaseBuffer(b);
  EXPECT_EQ(cursor->checks, 0);
}

TEST_F(BufferedFileTest, ErrorsNameTheTableAndLeaveTheCacheUsable) {
  Open(4, 10);
  // Number 0 and a read past the physical end.
  EXPECT_EQ(CodeOf([&] { Get(0); }), QUARIX_FILECORRUPT);
  EXPECT_EQ(CodeOf([&] { file->GetBuffer(cursor.get(), 0, 15, false, rdNone); }), QUARIX_READERR);
  EXPECT_EQ(file->GetCacheCount(), 0u);
  // Past the end is allowed for an exclusive, changed table, where appended
  // buffers may not be written yet, but it still must not yield a buffer.
  table.exclusive = true;
  table.changed = true;
  EXPECT_EQ(CodeOf([&] { file->GetBuffer(cursor.get(), 0, 15, false, rdNone); }),
            QUARIX_FILECORRUPT);
  table.exclusive = false;

  try {
    file->GetBuffer(cursor.get(), 0, 15, false, rdNone);
    FAIL();
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, "/datos/empresa");
  }

  // A short write raises and keeps the buffers dirty, so nothing is lost.
  TBuffer* b = Get(2);
  b->SetData(RecordImage(2, 6));
  file->ReleaseBuffer(b);
  memory.failWrites = true;
  EXPECT_EQ(CodeOf([&] { file->FlushDirty(false); }), QUARIX_WRITEERR);
  b = Get(2);
  EXPECT_TRUE(b->IsDirty());
  file->ReleaseBuffer(b);
  memory.failWrites = false;
  EXPECT_TRUE(file->FlushDirty(false));
  EXPECT_EQ(DiskRecord(memory, 2), RecordImage(2, 6));

  // A full flush refuses a dirty buffer still in use; eviction passes it by.
  b = Get(4);
  b->SetData(RecordImage(4, 6));
  EXPECT_EQ(CodeOf([&] { file->FlushDirty(false); }), QUARIX_FILECORRUPT);
  EXPECT_FALSE(file->FlushDirty(true));
  file->ReleaseBuffer(b);

  // Growth past the limit is refused before anything changes.
  file->maxRecords = 10;
  EXPECT_EQ(CodeOf([&] { Get(11); }), QUARIX_TABLEFULL);
  EXPECT_EQ(file->GetBufferCount(), 10u);
}

TEST_F(BufferedFileTest, EmptyDropsTheCacheAndCutsTheFile) {
  Open(8, 10);
  TBuffer* b = Get(4);
  file->ReleaseBuffer(b);
  file->EmptyBuffers();
  EXPECT_EQ(memory.Bytes().size(), TTestFile::kFirstOffset);
  EXPECT_EQ(file->GetCacheCount(), 0u);
  EXPECT_TRUE(table.changed);
}

// A dropped cache keeps its buffers for the next numbers: an appended
// buffer is still zeros, a read one holds only what the disk has, and the
// file gets exactly those bytes, whatever the buffers held before.
TEST_F(BufferedFileTest, DroppedCacheLendsItsBuffersWithoutTheirBytes) {
  Open(8, 16);
  for (std::uint32_t n = 1; n <= 8; ++n) {
    TBuffer* b = Get(n);
    b->SetData(std::vector<std::uint8_t>(kRecordSize, 0xEE));
    file->ReleaseBuffer(b);
  }
  // As a rollback drops changes, or a commit elsewhere the whole cache.
  file->DiscardAll();
  EXPECT_EQ(file->GetCacheCount(), 0u);
  EXPECT_EQ(file->SpareCount(), 8u);

  for (int i = 0; i < 5; ++i) {
    TBuffer* b = Get(file->GetBufferCount() + 1);
    EXPECT_TRUE(std::all_of(b->Data().begin(), b->Data().end(), [](auto c) { return c == 0; }))
        << b->BufferNumber();
    EXPECT_LE(file->GetCacheCount() + file->SpareCount(), file->GetCacheLimit());
    file->ReleaseBuffer(b);
  }
  for (std::uint32_t n = 9; n <= 16; ++n) {
    TBuffer* b = Get(n);
    EXPECT_TRUE(b->SameData(RecordImage(n, 1))) << n;
    file->ReleaseBuffer(b);
  }
  file->FlushDirty(false);
  ASSERT_EQ(file->GetBufferCount(), 21u);
  for (std::uint32_t n = 1; n <= 16; ++n) EXPECT_EQ(DiskRecord(memory, n), RecordImage(n, 1)) << n;
  for (std::uint32_t n = 17; n <= 21; ++n)
    EXPECT_EQ(DiskRecord(memory, n), std::vector<std::uint8_t>(kRecordSize, 0)) << n;
}

TEST_F(BufferedFileTest, DroppedBuffersWaitingAsSparesStayWithinTheLimit) {
  Open(8, 30);
  // A transaction grows the cache past its limit; dropped then, it may not
  // keep all of them.
  table.inTransaction = true;
  for (std::uint32_t n = 1; n <= 30; ++n) {
    TBuffer* b = Get(n);
    b->SetData(RecordImage(n, 4));
    file->ReleaseBuffer(b);
  }
  ASSERT_EQ(file->GetCacheCount(), 30u);
  file->DiscardAll();
  table.inTransaction = false;
  EXPECT_LE(file->SpareCount(), file->GetCacheLimit());
  // Back to its limit, the cache keeps no more spares than would fit.
  file->Trim();
  EXPECT_EQ(file->GetCacheLimit(), 8u);
  EXPECT_LE(file->SpareCount(), 8u);

  // A run of drops and reads never passes the limit with both together,
  // and a read after a drop always finds the disk's bytes.
  for (std::uint32_t round = 0; round < 20; ++round) {
    for (std::uint32_t n = 1 + round % 7; n <= 30; n += 3) {
      TBuffer* b = Get(n);
      ASSERT_TRUE(b->SameData(RecordImage(n, 1))) << n;
      file->ReleaseBuffer(b);
      ASSERT_LE(file->GetCacheCount() + file->SpareCount(), file->GetCacheLimit());
    }
    if (round % 2 == 0) {
      file->DiscardAll();
    } else {
      file->DiscardRuns({{TTestFile::kFirstOffset + (round % 5) * kRecordSize, 6 * kRecordSize}});
    }
    ASSERT_LE(file->GetCacheCount() + file->SpareCount(), file->GetCacheLimit());
  }
}

// A buffer still held when the cache is dropped is no spare: handing it to
// another number would change it under its holder.
TEST_F(BufferedFileTest, HeldBufferIsNeverLentWhenTheCacheIsDropped) {
  Open(4, 10);
  TBuffer* held = Get(2);
  file->DiscardAll();
  EXPECT_EQ(file->DetachedCount(), 1u);
  std::vector<TBuffer*> others;
  for (std::uint32_t n = 3; n <= 10; ++n) {
    TBuffer* b = Get(n);
    EXPECT_NE(b, held);
    file->ReleaseBuffer(b);
  }
  EXPECT_TRUE(held->SameData(RecordImage(2, 1)));
  file->ReleaseBuffer(held);
  EXPECT_EQ(file->DetachedCount(), 0u);
}

// A cache too large for the processor's caches: its victims are cold, so
// it takes them with their memory asked for ahead. A transaction that reads
// windows and changes records through it must leave every change on disk,
// never take a changed buffer to make room, and each read must show its own
// record's bytes, never those of the number a recycled buffer held before.
TEST_F(BufferedFileTest, LargeCacheTransactionKeepsEveryChangeAndRecycledBuffersShowTheirOwnBytes) {
  constexpr std::uint32_t kLimit = 20000;  // 56-byte buffers: past 1 MiB
  constexpr std::uint32_t kRecords = 30000;
  Open(kLimit, kRecords);
  std::vector<std::uint32_t> version(kRecords + 1, 1);
  const auto walk = [&](std::uint32_t first, std::uint32_t last, std::uint32_t every,
                        std::uint32_t newVersion) {
    for (std::uint32_t n = first; n <= last; ++n) {
      TBuffer* b = Get(n, rdForward);
      ASSERT_TRUE(b->SameData(RecordImage(n, version[n]))) << n;
      if (every != 0 && n % every == 0) {
        version[n] = newVersion;
        b->SetData(RecordImage(n, newVersion));
      }
      file->ReleaseBuffer(b);
    }
    cursor->EndOperation();
  };
  cursor->readAhead = 64;
  // A scan fills the cache with clean buffers that the transaction's
  // windows then replace.
  walk(1, kRecords, 0, 0);
  EXPECT_EQ(file->GetCacheCount(), kLimit);
  table.inTransaction = true;
  walk(5001, 25000, 3, 2);
  EXPECT_TRUE(io.writes.empty()) << "a transaction writes nothing before its commit";
  EXPECT_LE(file->GetCacheCount(), file->GetCacheLimit());
  table.inTransaction = false;
  EXPECT_TRUE(file->FlushDirty(false));
  EXPECT_FALSE(file->HasDirtyBuffers());
  for (std::uint32_t n = 1; n <= kRecords; ++n)
    ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, version[n])) << n;
  file->Trim();
  EXPECT_EQ(file->GetCacheLimit(), kLimit);

  // Another handle rewrites records, some cached and some recycled since;
  // the change check of a cursor's first miss drops the cache, and every
  // read then shows the disk's bytes.
  TMemoryIO other = memory.SecondHandle();
  for (std::uint32_t n : {1u, 5001u, 5004u, 24999u, 30000u}) {
    version[n] = 9;
    const auto r = RecordImage(n, 9);
    std::memcpy(other.Bytes().data() + TTestFile::kFirstOffset + (n - 1) * kRecordSize, r.data(),
                kRecordSize);
  }
  ++other.Bytes()[0];
  EXPECT_TRUE(file->ReloadIfChanged());
  walk(1, kRecords, 0, 0);
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t n = 1 + random() % kRecords;
    TBuffer* b = Get(n);
    ASSERT_TRUE(b->SameData(RecordImage(n, version[n]))) << n;
    file->ReleaseBuffer(b);
  }
  EXPECT_LE(file->GetCacheCount() + file->SpareCount(), kLimit);
}

// In a large cache a transaction's changed records take the places of long
// unused clean ones until the clean ones are down to a quarter of the
// limit; only then does the cache grow, so that its windows still have
// room. No record is read twice on the way, and every change reaches the
// disk.
TEST_F(BufferedFileTest, LargeCacheTransactionReusesCleanBuffersDownToAQuarterOfTheLimit) {
  constexpr std::uint32_t kLimit = 20000;  // 56-byte buffers: past 1 MiB
  constexpr std::uint32_t kRecords = 40000;
  Open(kLimit, kRecords);
  cursor->readAhead = 64;
  std::map<std::uint32_t, int> reads;
  const auto change = [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t n = first; n <= last; ++n) {
      TBuffer* b = Get(n, rdForward);
      ASSERT_TRUE(b->SameData(RecordImage(n, 1))) << n;
      b->SetData(RecordImage(n, 2));
      file->ReleaseBuffer(b);
    }
    cursor->EndOperation();
    for (const TCountingIO::TCall& read : io.reads)
      for (std::uint32_t k = 0; k < read.Count / kRecordSize; ++k)
        ++reads[static_cast<std::uint32_t>((read.Offset - TTestFile::kFirstOffset) / kRecordSize) +
                k + 1];
    io.reads.clear();
  };
  // A scan fills the cache with clean buffers; it reuses its own passed
  // ones once it is full, so the records past the limit are not cached.
  for (std::uint32_t n = 1; n <= kRecords; ++n) file->ReleaseBuffer(Get(n, rdForward));
  cursor->EndOperation();
  ASSERT_EQ(file->GetCacheCount(), kLimit);
  io.Reset();

  table.inTransaction = true;
  change(20001, 34000);
  EXPECT_EQ(file->GetCacheLimit(), kLimit) << "clean buffers to spare: nothing to grow for";
  EXPECT_EQ(file->GetCacheCount(), kLimit);
  change(34001, 38000);
  EXPECT_GT(file->GetCacheLimit(), kLimit);
  // Less the records of the last window, changed since it was read.
  EXPECT_GE(file->GetCacheCount(), 18000u + kLimit / 4 - 64) << "the clean ones keep a quarter";
  EXPECT_TRUE(io.writes.empty());
  ASSERT_GE(reads.size(), 18000u);
  for (const auto& [n, times] : reads) ASSERT_EQ(times, 1) << "record " << n << " read again";

  table.inTransaction = false;
  EXPECT_TRUE(file->FlushDirty(false));
  for (std::uint32_t n = 1; n <= kRecords; ++n)
    ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, n > 20000 && n <= 38000 ? 2 : 1)) << n;
  file->Trim();
  EXPECT_EQ(file->GetCacheLimit(), kLimit);
}

// In a large cache the records a flush cooled (deleted ones) are the next
// victims, a flush's batch before a later one's, whatever order they take
// among themselves; a pinned one, a changed one and every ordinary record
// stay, and each new record shows its own bytes.
// In a cache past the processor's caches, records deleted and written by a
// flush leave the cache for its spares at once; one held through the flush
// is not written and stays, and goes with the flush that writes it. The
// next reads take the spares before any ordinary record, and a deleted
// record read again shows what was written for it.
TEST_F(BufferedFileTest, LargeCacheFlushLetsItsCooledRecordsGoAndReadsTakeTheirBuffersFirst) {
  constexpr std::uint32_t kLimit = 20000;  // 56-byte buffers: past 1 MiB
  constexpr std::uint32_t kRecords = 30000;
  Open(kLimit, kRecords);
  file->followingBytes = true;
  for (std::uint32_t n = 1; n <= kLimit; ++n) file->ReleaseBuffer(Get(n));
  std::mt19937 random(11);
  // Changes first .. last in random order as deleted records, keeping
  // `kept` held through the flush that makes room.
  const auto cool = [&](std::uint32_t first, std::uint32_t last, std::uint32_t kept) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = first; n <= last; ++n) numbers.push_back(n);
    std::shuffle(numbers.begin(), numbers.end(), random);
    TBuffer* held = nullptr;
    for (std::uint32_t n : numbers) {
      TBuffer* b = Get(n);
      b->SetData(RecordImage(n, 2));
      file->CoolWhenClean(*b);
      if (n == kept) {
        held = b;
      } else {
        file->ReleaseBuffer(b);
      }
    }
    EXPECT_TRUE(file->FlushDirty(true));
    return held;
  };
  const auto cached = [&](std::uint32_t first, std::uint32_t last) {
    std::uint32_t count = 0;
    for (std::uint32_t n = first; n <= last; ++n) count += file->PeekCached(n) != nullptr;
    return count;
  };
  TBuffer* held = cool(1001, 3000, 1500);
  EXPECT_EQ(cached(1001, 3000), 1u) << "only the held one stays";
  EXPECT_EQ(file->SpareCount(), 1999u);
  ASSERT_EQ(file->PeekCached(1500), held);
  EXPECT_TRUE(held->IsDirty());
  EXPECT_EQ(cool(3001, 3500, 0), nullptr);
  EXPECT_EQ(cached(3001, 3500), 0u);
  EXPECT_EQ(file->SpareCount(), 2499u);
  EXPECT_EQ(file->GetCacheCount() + file->SpareCount(), kLimit);
  for (std::uint32_t n = 1001; n <= 3500; ++n)
    ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, n == 1500 ? 1 : 2)) << n;
  file->ReleaseBuffer(held);
  for (std::uint32_t n = 4001; n <= 4100; ++n) {
    TBuffer* b = Get(n);
    b->SetData(RecordImage(n, 3));
    file->ReleaseBuffer(b);
  }
  const auto read = [&](std::uint32_t first, std::uint32_t last, std::uint32_t version) {
    for (std::uint32_t n = first; n <= last; ++n) {
      TBuffer* b = Get(n);
      ASSERT_TRUE(b->SameData(RecordImage(n, version))) << n;
      file->ReleaseBuffer(b);
    }
  };
  read(2001, 2100, 2);
  read(20001, 22399, 1);
  EXPECT_EQ(file->SpareCount(), 0u);
  EXPECT_EQ(cached(1, 1000) + cached(3501, kLimit), kLimit - 2500) << "ordinary records stay";
  EXPECT_EQ(cached(1500, 1500) + cached(20001, 22399) + cached(2001, 2100), 2500u);
  for (std::uint32_t n : {1500u, 4001u, 4100u}) {
    ASSERT_NE(file->PeekCached(n), nullptr) << n;
    EXPECT_TRUE(file->PeekCached(n)->IsDirty()) << n;
  }
  std::vector<std::uint32_t> cleanByRecency;
  for (std::uint32_t n : file->MruNumbers())
    if (!file->PeekCached(n)->IsDirty()) cleanByRecency.push_back(n);
  EXPECT_EQ(file->CleanNumbers(), cleanByRecency);
  EXPECT_EQ(CheckNumberTable(kRecords), kLimit);
  EXPECT_TRUE(file->FlushDirty(false));
  EXPECT_EQ(file->PeekCached(1500), nullptr);
  EXPECT_EQ(file->SpareCount(), 1u);
  EXPECT_EQ(DiskRecord(memory, 1500), RecordImage(1500, 2));
  for (std::uint32_t n = 4001; n <= 4100; ++n) {
    ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, 3));
    ASSERT_NE(file->PeekCached(n), nullptr) << "a change that is no delete stays";
  }
  read(1500, 1500, 2);
  EXPECT_EQ(file->SpareCount(), 0u);
}

// Dirty buffers are written by a flush whatever happened to the others since
// the last one: some written by an evicting flush while one stayed pinned,
// some made dirty after it. None is ever taken to make room unwritten.
TEST_F(BufferedFileTest, FlushWritesEveryDirtyBufferAfterAnEvictingFlushPassedAPinnedOne) {
  struct TCase {
    const char* Name;
    std::uint32_t Limit;
  };
  for (const TCase& c : {TCase{"small cache", 16}, TCase{"large cache", 20000}}) {
    SCOPED_TRACE(c.Name);
    memory.Bytes().clear();
    Open(c.Limit, 400);
    std::vector<std::uint32_t> version(401, 1);
    const auto change = [&](std::uint32_t n, std::uint32_t v, bool release = true) {
      TBuffer* b = Get(n);
      b->SetData(RecordImage(n, v));
      version[n] = v;
      if (release) file->ReleaseBuffer(b);
      return b;
    };
    for (std::uint32_t n = 1; n <= 12; ++n) change(n * 3, 2);
    TBuffer* pinned = change(7, 2, false);
    EXPECT_TRUE(file->FlushDirty(true));
    EXPECT_TRUE(pinned->IsDirty()) << "an evicting flush passes over a pinned buffer";
    EXPECT_EQ(DiskRecord(memory, 7), RecordImage(7, 1));
    for (std::uint32_t n = 100; n <= 130; ++n) change(n, 3);
    // Reading through the whole file makes room over and over.
    for (std::uint32_t n = 131; n <= 400; ++n) file->ReleaseBuffer(Get(n));
    file->ReleaseBuffer(pinned);
    file->FlushDirty(false);
    EXPECT_FALSE(file->HasDirtyBuffers());
    for (std::uint32_t n = 1; n <= 400; ++n)
      ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, version[n])) << n;
  }
}

TEST(BufferTest, CopiesAndComparisons) {
  TTestTable table;
  TTestFile file(table, 8, 4);
  TBuffer a(file), b(file);
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  a.SetData(bytes);
  a.SetBufferNumber(9);
  EXPECT_TRUE(a.IsDirty());
  EXPECT_TRUE(a.SameData(bytes));
  b.Assign(a);
  EXPECT_TRUE(b.SameAs(a));
  EXPECT_EQ(b.BufferNumber(), 9u);
  EXPECT_TRUE(b.IsDirty());
  b.Clear(0);
  EXPECT_FALSE(b.IsDirty());
  EXPECT_FALSE(b.SameAs(a));
  // A source shorter than the buffer is refused instead of read past.
  const std::vector<std::uint8_t> shortSource = {1, 2, 3};
  EXPECT_EQ(CodeOf([&] { a.SetData(shortSource); }), QUARIX_FILECORRUPT);
  EXPECT_FALSE(a.SameData(shortSource));
  a.Unpin();
  EXPECT_EQ(a.PinCount(), 0u);
  // Storage grows zero-filled and the size is what comparisons use.
  b.SetSize(12);
  EXPECT_EQ(b.Data().size(), 12u);
  EXPECT_EQ(b.Data()[11], 0);
  b.SetSize(0);
  EXPECT_TRUE(b.Data().empty());
}

TEST(BufferTest, BytesFollowingTheObjectKeepTheirContentWhenOutgrownAndAreMadeAgainAfterSizeZero) {
  TTestTable table;
  TTestFile file(table, 8, 4);
  // Two of them side by side: a write past one's own bytes would show in
  // the other under the sanitizers, and in its content here.
  std::unique_ptr<TBuffer> a = TFollowingBuffer::Make(file, 8);
  std::unique_ptr<TBuffer> b = TFollowingBuffer::Make(file, 8);
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::uint8_t> other = {9, 9, 9, 9, 9, 9, 9, 9};
  a->SetData(bytes);
  b->SetData(other);
  EXPECT_TRUE(a->SameData(bytes));
  EXPECT_TRUE(b->SameData(other));
  // Shrunk and grown back inside its own bytes, then past them.
  a->SetSize(4);
  a->SetSize(8);
  EXPECT_EQ(std::vector<std::uint8_t>(a->Data().begin(), a->Data().end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  a->SetData(bytes);
  a->SetSize(20);
  ASSERT_EQ(a->Data().size(), 20u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), a->Data().begin()));
  EXPECT_TRUE(std::all_of(a->Data().begin() + 8, a->Data().end(), [](auto v) { return v == 0; }));
  a->SetSize(0);
  EXPECT_TRUE(a->Data().empty());
  a->SetSize(8);
  EXPECT_TRUE(std::all_of(a->Data().begin(), a->Data().end(), [](auto v) { return v == 0; }));
  EXPECT_TRUE(b->SameData(other));
}

TEST(BufferKindTest, MaxBufferCount) {
  struct TCase {
    std::int32_t memory, count;
    std::uint32_t size, overhead, expected;
  };
  const TCase cases[] = {
      {32768, 8192, 56, 72, 256},  {32768, 100, 56, 72, 100}, {10, 8192, 56, 72, 1},
      {32768, 8192, 0, 72, 8192},  {-5, 8192, 56, 72, 1},     {32768, 0, 56, 72, 1},
      {65536, 8192, 4083, 96, 15},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ComputeMaxBufferCount(c.memory, c.count, c.size, c.overhead), c.expected)
        << c.memory << " " << c.count << " " << c.size;
  }
}

// Buffers taken again and again as victims, by single reads and windows,
// with changed ones among them, in a cache of three buffers and in one too
// large for the processor's caches (whose victims are fetched ahead and
// whose number table grows): every read shows the record's latest bytes,
// so no buffer taken for another number shows what it held before and no
// changed buffer was taken before it was written; the number table finds
// exactly the buffers the cache's list holds.
TEST_F(BufferedFileTest, VictimsShowOnlyTheirNewRecordAndTheNumberTableFindsExactlyTheCachedOnes) {
  constexpr std::uint32_t kRecords = 40000;
  for (const std::uint32_t capacity : {3u, 24000u}) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    Open(capacity, kRecords);
    file->followingBytes = true;
    std::vector<std::uint32_t> version(kRecords + 1, 1);
    std::mt19937 random(capacity);
    const auto checkTable = [&] { ASSERT_LE(CheckNumberTable(kRecords), file->GetCacheLimit()); };
    for (int step = 0; step < 30000; ++step) {
      // Runs through the file with windows, as a scan or an UPDATE does,
      // and single reads anywhere, as lookups do.
      const bool walk = random() % 4 != 0;
      const std::uint32_t n = walk ? 1 + (step * 7u) % kRecords : 1 + random() % kRecords;
      cursor->readAhead = walk ? 64 : 1;
      TBuffer* b = Get(n, walk ? rdForward : rdNone);
      ASSERT_TRUE(b->SameData(RecordImage(n, version[n]))) << "record " << n << " step " << step;
      if (random() % 3 == 0) {
        version[n] = version[n] % 200 + 1;
        b->SetData(RecordImage(n, version[n]));
      }
      file->ReleaseBuffer(b);
      cursor->EndOperation();
      if (step % 7500 == 0) checkTable();
    }
    checkTable();
    file->FlushDirty(false);
    for (std::uint32_t n = 1; n <= kRecords; ++n)
      ASSERT_EQ(DiskRecord(memory, n), RecordImage(n, version[n])) << n;
  }
}

TEST_F(BufferedFileTest, NumberTableKeepsFindingNumbersThatShareTheirPlaceInALineOfSlots) {
  // Records a stride apart all hash to the same place of their lines of
  // slots; a probe confined to that place would fill it up and never end,
  // and a removal moving entries back by the wrong distance would lose some.
  // A small table wraps its runs round its end, a large one holds many.
  constexpr std::uint32_t kRecords = 48000;
  for (const auto [capacity, stride] :
       std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
           {7, 1}, {7, 4}, {1500, 1}, {1500, 4}, {1500, 8}, {1500, 12}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", stride " << stride);
    Open(capacity, kRecords);
    std::mt19937 random(stride);
    cursor->readAhead = 1;
    const auto checkTable = [&] { ASSERT_EQ(CheckNumberTable(kRecords), file->GetCacheCount()); };
    for (int step = 0; step < 12000; ++step) {
      const std::uint32_t n = stride * (1 + random() % (kRecords / stride));
      TBuffer* b = Get(n, rdNone);
      ASSERT_TRUE(b->SameData(RecordImage(n, 1))) << "record " << n << " step " << step;
      file->ReleaseBuffer(b);
      cursor->EndOperation();
      if (step % 3000 == 2999 || (capacity < 100 && step % 50 == 0)) checkTable();
    }
    EXPECT_EQ(file->GetCacheCount(), capacity);
  }
}

// Random use of the cache against a model of the most-recently-used order,
// of the victim choice and of the record contents.
class CacheModel {
 public:
  explicit CacheModel(std::uint32_t capacity) : capacity_(capacity), limit_(capacity) {}

  // Inside a transaction nothing is written to make room; the cache grows.
  bool inTransaction = false;

  void Access(std::uint32_t n) {
    const auto it = std::find(mru.begin(), mru.end(), n);
    if (it != mru.end()) {
      mru.erase(it);
    } else if (mru.size() >= capacity_ && inTransaction && Clean() < limit_ &&
               Clean() < mru.size()) {
      // The buffers a transaction changed are kept apart from the limit,
      // which the clean ones have to themselves.
      capacity_ += 64;
    } else if (mru.size() >= capacity_) {
      auto victim = FindVictim();
      if (victim == mru.end() && !inTransaction) {
        for (std::uint32_t m : mru) {
          if (pins[m] == 0) dirty[m] = false;
        }
        victim = FindVictim();
      }
      if (victim != mru.end()) {
        mru.erase(victim);
      } else {
        capacity_ += 64;
      }
    }
    mru.push_front(n);
  }
  std::list<std::uint32_t> mru;
  std::map<std::uint32_t, bool> dirty;
  std::map<std::uint32_t, int> pins;

 private:
  std::list<std::uint32_t>::iterator FindVictim() {
    for (auto it = mru.end(); it != mru.begin();) {
      --it;
      if (!dirty[*it] && pins[*it] == 0) return it;
    }
    return mru.end();
  }
  std::size_t Clean() {
    return static_cast<std::size_t>(
        std::count_if(mru.begin(), mru.end(), [this](std::uint32_t m) { return !dirty[m]; }));
  }
  std::uint32_t capacity_;
  const std::uint32_t limit_;
};

TEST_F(BufferedFileTest, RandomUseKeepsOrderListsAndContentsConsistent) {
  // Transactions let every buffer turn dirty and the cache grow; their
  // commit makes them all clean at once, after which eviction must still
  // take the least recently used.
  for (const auto& [readAhead, transactions] : {std::pair{false, false}, std::pair{true, false},
                                                std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "readAhead " << readAhead << " transactions " << transactions);
    Open(12, 40);
    // Appended buffers may lie past the physical end until flushed, which an
    // exclusive table allows.
    table.exclusive = true;
    cursor->readAhead = 5;
    CacheModel model(12);
    std::map<std::uint32_t, std::uint32_t> version;
    for (std::uint32_t n = 1; n <= 40; ++n) version[n] = 1;
    std::vector<TBuffer*> held;
    std::mt19937 random(readAhead ? 7 : 11);

    for (int step = 0; step < 4000; ++step) {
      const int op = static_cast<int>(random() % 10);
      if (op < 6) {
        const std::uint32_t count = file->GetBufferCount();
        const std::uint32_t n = 1 + random() % (count + 1);
        const TReadDirection dir = readAhead ? static_cast<TReadDirection>(random() % 3) : rdNone;
        TBuffer* b = Get(n, dir);
        ASSERT_EQ(b->BufferNumber(), n);
        if (n == count + 1) version[n] = 0;
        const auto expected = version[n] == 0 ? std::vector<std::uint8_t>(kRecordSize, 0)
                                              : RecordImage(n, version[n]);
        ASSERT_TRUE(b->SameData(expected)) << "record " << n << " step " << step;
        if (!readAhead) {
          model.Access(n);
          ++model.pins[n];
          if (n == count + 1) model.dirty[n] = true;
        }
        held.push_back(b);
      } else if (op < 8 && !held.empty()) {
        TBuffer* b = held[random() % held.size()];
        const std::uint32_t n = b->BufferNumber();
        version[n] = (version[n] % 200) + 1;
        b->SetData(RecordImage(n, version[n]));
        model.dirty[n] = true;
      } else if (op < 9 && !held.empty()) {
        const std::size_t i = random() % held.size();
        if (!readAhead) --model.pins[held[i]->BufferNumber()];
        file->ReleaseBuffer(held[i]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (transactions && random() % 4 == 0) {
        for (TBuffer* b : held) {
          if (!readAhead) --model.pins[b->BufferNumber()];
          file->ReleaseBuffer(b);
        }
        held.clear();
        if (table.inTransaction) {
          file->FlushDirty(false);
          for (auto& [n, dirty] : model.dirty) dirty = false;
        }
        table.inTransaction = !table.inTransaction;
        model.inTransaction = table.inTransaction;
      } else {
        while (held.size() > 3) {
          if (!readAhead) --model.pins[held.back()->BufferNumber()];
          file->ReleaseBuffer(held.back());
          held.pop_back();
        }
      }
      cursor->EndOperation();

      const auto list = file->ListNumbers();
      ASSERT_TRUE(std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) ==
                  list.end());
      auto mru = file->MruNumbers();
      ASSERT_EQ(mru.size(), list.size());
      ASSERT_LE(list.size(), file->GetCacheLimit());
      ASSERT_LE(list.size() + file->SpareCount(), file->GetCacheLimit());
      if (!readAhead) {
        ASSERT_EQ(mru, std::vector<std::uint32_t>(model.mru.begin(), model.mru.end()))
            << "step " << step;
      }
      std::sort(mru.begin(), mru.end());
      ASSERT_EQ(mru, list);
    }
    for (TBuffer* b : held) file->ReleaseBuffer(b);
    table.inTransaction = false;
    file->FlushDirty(false);
    for (std::uint32_t n = 1; n <= file->GetBufferCount(); ++n) {
      const auto expected =
          version[n] == 0 ? std::vector<std::uint8_t>(kRecordSize, 0) : RecordImage(n, version[n]);
      ASSERT_EQ(DiskRecord(memory, n), expected) << n;
    }
  }
}

TEST(LargeCacheBuffers, AreMadeInPiecesAndGivenBackWhenDropped) {
  TTestTable table;
  constexpr std::uint32_t kBufferSize = 1000;
  TTestFile file(table, kBufferSize, 4);
  file.followingBytes = true;
  const std::size_t before = OSPiecesInUse();
  file.ResetCache();
  ASSERT_FALSE(file.MakesPieceBuffers());
  std::unique_ptr<TBuffer> small = file.NewBuffer();
  EXPECT_EQ(OSPiecesInUse(), before);

  // A cache of a few megabytes takes its buffers from pieces; they keep
  // their bytes and are given back.
  file.SetMaxBuffers(static_cast<std::uint32_t>((std::size_t{4} << 20) / kBufferSize));
  file.ResetCache();
  ASSERT_TRUE(file.MakesPieceBuffers());
  std::vector<std::unique_ptr<TBuffer>> large;
  for (std::uint32_t i = 0; i < 100; ++i) {
    large.push_back(file.NewBuffer());
    std::memset(large.back()->Data().data(), static_cast<int>(i), large.back()->Size());
  }
  EXPECT_EQ(OSPiecesInUse(), before + 100);
  for (std::uint32_t i = 0; i < 100; ++i) {
    const auto data = large[i]->Data();
    EXPECT_TRUE(std::all_of(data.begin(), data.end(),
                            [i](std::uint8_t b) { return b == static_cast<std::uint8_t>(i); }));
  }
  large.clear();
  small.reset();
  EXPECT_EQ(OSPiecesInUse(), before);
}

}  // namespace
}  // namespace quarix
