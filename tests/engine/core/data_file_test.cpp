#include "engine/core/storage/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cache_test_doubles.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/os_time.h"
#include "engine/core/util/scope_exit.h"
#include "table_file_helpers.h"
#include "temp_folder.h"

namespace quarix {
namespace {

constexpr std::uint32_t kRecordLength = 64;
constexpr std::uint64_t kFirstRecord = 512 + 768 * 3;
constexpr TDateTime kNoonFirstJanuary2000 = 36526.5;

std::uint64_t RecordAt(std::int32_t n) {
  return kFirstRecord + std::uint64_t(n - 1) * kRecordLength;
}

// Fills a record taken from the free list or appended: RecordID from the
// header, Importe 3 n, Concepto "Asiento n", Tipo n / 4.
void FillRecord(TDataFile& file, TRecord& record, std::int32_t n) {
  const std::vector<TFieldDesc>& fields = file.Image().FieldDescs;
  record.SetRecordID(file.Image().NextRecordID());
  const std::int32_t importe = 3 * n;
  StoreFieldValue(fields[0], record.Data(),
                  {reinterpret_cast<const std::uint8_t*>(&importe), sizeof importe});
  StoreStringValue(fields[1], record.Data(), "Asiento " + std::to_string(n));
  const double tipo = n / 4.0;
  StoreFieldValue(fields[2], record.Data(), {reinterpret_cast<const std::uint8_t*>(&tipo), 8});
  file.Image().IncRecordCount();
}

std::int32_t Importe(std::span<const std::uint8_t> record) {
  return static_cast<std::int32_t>(record[26] | record[27] << 8 | record[28] << 16 |
                                   std::uint32_t{record[29]} << 24);
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.ok()); }

  std::unique_ptr<TDataFile> NewFile(TFileRegistry& reg, TCacheTable& t) {
    return std::make_unique<TDataFile>(t, name, false, &reg);
  }

  // A journal of `records` records, flushed and closed.
  void BuildJournal(std::int32_t records, bool encrypted = false) {
    auto file = NewFile(registry, table);
    file->SetClock([] { return kNoonFirstJanuary2000; });
    file->CreateFile();
    file->SetFieldDescs(JournalFields());
    TTableInfo info;
    info.IndexPageSize = 4096;
    info.Encrypted = encrypted;
    file->Image().SetTableInfo(info);
    if (encrypted) file->SetCipher(XorCipher, XorCipher);
    for (std::int32_t n = 1; n <= records; ++n) {
      TRecord* r = file->TakeFreeRecord(nullptr);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->BufferNumber(), static_cast<std::uint32_t>(n));
      FillRecord(*file, *r, n);
      file->ReleaseRecord(r);
    }
    EXPECT_TRUE(file->Flush());
    file->Close();
  }

  TempFolder folder;
  std::string name = folder.File("Diario.dat");
  TFileRegistry registry;
  TTestTable table;
};

TEST_F(DataFileTest, TenThousandAppendsReachTheDiskAtTheFormatsOffsets) {
  BuildJournal(10000);

  const Bytes raw = ReadRaw(name);
  ASSERT_EQ(raw.size(), kFirstRecord + 10000 * kRecordLength);
  EXPECT_EQ(RawU32(raw, 0), 1u);  // one header write
  EXPECT_EQ(raw[8], 6);
  EXPECT_EQ(RawU32(raw, 29), 10001u);  // next record number
  EXPECT_EQ(RawU32(raw, 33), 10000u);  // last RecordID
  EXPECT_EQ(RawU32(raw, 41), 10000u);  // record count
  EXPECT_EQ(RawU16(raw, 45), kRecordLength);
  EXPECT_EQ(RawU16(raw, 47), 3u);
  double written = 0;
  std::memcpy(&written, raw.data() + 63, 8);
  EXPECT_EQ(written, -657067.5);       // the time of the write, less 693,594 days
  EXPECT_EQ(raw[512 + 768 + 3], 'C');  // second descriptor's name
  for (std::int32_t n : {1, 5000, 10000}) {
    const std::uint64_t at = RecordAt(n);
    EXPECT_EQ(raw[at], 0) << n;                        // in use
    EXPECT_EQ(RawU32(raw, at + 1), std::uint32_t(n));  // own number
    EXPECT_EQ(RawU32(raw, at + 5), std::uint32_t(n));  // RecordID
    EXPECT_EQ(RawU32(raw, at + 26), std::uint32_t(3 * n));
  }
}

TEST_F(DataFileTest, AnotherProcessReadsARecordByteIdentical) {
  BuildJournal(10000);
  // This process keeps the table open, shared, while the other one reads.
  auto file = NewFile(registry, table);
  file->Open();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int status = InChild([&] {
    close(pipeFds[0]);
    TFileRegistry childRegistry;
    TTestTable childTable;
    TDataFile child(childTable, name, false, &childRegistry);
    child.Open();
    TRecord* r = child.GetRecord(nullptr, 5000);
    const bool sent = write(pipeFds[1], r->Data().data(), r->Size()) == kRecordLength;
    child.ReleaseRecord(r);
    return sent ? 0 : 2;
  });
  close(pipeFds[1]);
  ASSERT_EQ(status, 0);
  Bytes fromChild(kRecordLength);
  ASSERT_EQ(read(pipeFds[0], fromChild.data(), fromChild.size()), kRecordLength);
  close(pipeFds[0]);

  const Bytes raw = ReadRaw(name);
  const Bytes onDisk(raw.begin() + RecordAt(5000), raw.begin() + RecordAt(5001));
  EXPECT_EQ(fromChild, onDisk);
  TRecord* mine = file->GetRecord(nullptr, 5000);
  EXPECT_TRUE(mine->SameData(fromChild));
  EXPECT_EQ(mine->GetRecordID(), 5000);
  file->ReleaseRecord(mine);
}

// The cache only learns of another process's change through the header's
// counter, read on a miss: hits are served without touching the file.
TEST_F(DataFileTest, ChangeByAnotherProcessIsFoundOnTheNextMissOnly) {
  BuildJournal(100);
  auto file = NewFile(registry, table);
  file->Open();
  TCountingIO counting(file->File());
  file->SetIO(&counting);
  TTestCursor cursor(*file);
  TRecord* r = file->GetRecord(&cursor, 10);
  ASSERT_NE(r, nullptr);
  file->ReleaseRecord(r);
  cursor.EndOperation();
  const std::uint32_t counterBefore = file->GetChangeCount();

  ASSERT_EQ(InChild([&] {
              TFileRegistry childRegistry;
              TTestTable childTable;
              TDataFile other(childTable, name, false, &childRegistry);
              other.Open();
              TRecord* c = other.GetRecord(nullptr, 10);
              const std::int32_t changed = 777;
              std::memcpy(c->Data().data() + 26, &changed, 4);
              c->SetDirty(true);
              other.ReleaseRecord(c);
              other.Flush();
              return 0;
            }),
            0);

  counting.Reset();
  r = file->GetRecord(&cursor, 10);
  EXPECT_EQ(Importe(r->Data()), 30);
  file->ReleaseRecord(r);
  EXPECT_TRUE(counting.reads.empty());

  EXPECT_EQ(file->GetRecord(&cursor, 11), nullptr);
  EXPECT_EQ(file->GetCacheCount(), 0u);
  EXPECT_EQ(file->GetChangeCount(), counterBefore + 1);
  r = file->GetRecord(&cursor, 10);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Importe(r->Data()), 777);
  file->ReleaseRecord(r);
}

TEST_F(DataFileTest, FreeListIsLastInFirstOutAndEmptyingMovesTheCounterOn) {
  BuildJournal(10);
  auto file = NewFile(registry, table);
  file->Open();
  for (std::int32_t n : {3, 7}) {
    TRecord* r = file->GetRecord(nullptr, n);
    file->FreeRecord(*r);
    EXPECT_EQ(r->GetStatus(), kRecordDeleted);
    file->ReleaseRecord(r);
    file->Image().DecRecordCount();
  }
  EXPECT_EQ(file->GetFreeRecordNo(), 7);
  file->Flush();
  // Without a clock of its own the file stamps the machine's local time.
  EXPECT_NEAR(file->Image().GetLastUpdate(), OSGetUTCDateTime(), 15.0 / 24);
  file->Close();
  const Bytes raw = ReadRaw(name);
  EXPECT_EQ(RawU32(raw, 25), 7u);  // free head
  EXPECT_EQ(raw[RecordAt(7)], kRecordDeleted);
  EXPECT_EQ(RawU32(raw, RecordAt(7) + 1), 3u);  // its link
  EXPECT_EQ(RawU32(raw, RecordAt(3) + 1), 0u);  // end of the list

  file->Open();
  for (std::int32_t expected : {7, 3, 11}) {
    TRecord* r = file->TakeFreeRecord(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->BufferNumber(), std::uint32_t(expected));
    EXPECT_EQ(r->GetStatus(), kRecordInUse);
    EXPECT_TRUE(r->IsDirty());
    file->ReleaseRecord(r);
  }
  EXPECT_EQ(file->Header().FreeRecordHead, 0);

  file->Image().NextBlobID();
  file->Flush();
  const std::int32_t counter = file->Header().ChangeCount;
  file->Empty();
  EXPECT_EQ(file->GetBufferCount(), 0u);
  EXPECT_EQ(file->Header().RecordCount, 0);
  EXPECT_EQ(file->Header().LastRecordID, 0);
  EXPECT_EQ(file->Header().LastBlobID, 1);
  EXPECT_GT(file->Header().ChangeCount, counter);
  file->Flush();
  EXPECT_EQ(file->GetFileSize(), kFirstRecord);
  TRecord* first = file->TakeFreeRecord(nullptr);
  EXPECT_EQ(first->BufferNumber(), 1u);
  file->ReleaseRecord(first);
}

// Frees the records of the given numbers in that order, as deletes do, and
// writes them out.
void FreeRecords(TDataFile& file, const std::vector<std::int32_t>& numbers) {
  for (const std::int32_t n : numbers) {
    TRecord* r = file.GetRecord(nullptr, n);
    ASSERT_NE(r, nullptr);
    file.FreeRecord(*r);
    file.ReleaseRecord(r);
    file.Image().DecRecordCount();
  }
  EXPECT_TRUE(file.Flush());
}

// A deleted record is read again only when an insertion takes its slot, the
// last deleted first. Once written, deleted records are the first buffers
// given up, ahead of the least recently used one and the first deleted
// first, however many writes they took; any other change written with them
// keeps its place, and a record read again before the write stays as used.
TEST_F(DataFileTest, WrittenDeletedRecordsAreTheNextBuffersGivenUpUnlessReadAgainFirst) {
  TDataEngine& engine = GetEngine();
  const std::int32_t countSetting = engine.MaxTableDataBufferCount;
  engine.MaxTableDataBufferCount = 8;
  TScopeExit restore([&] { engine.MaxTableDataBufferCount = countSetting; });
  struct TCase {
    const char* Name;
    bool WriteBetween;
    bool ReadAgain;
    // Most recently used first, after the write and after two more reads.
    std::vector<std::uint32_t> Written, AfterReads;
  };
  const TCase cases[] = {
      {"deleted, then written",
       false,
       false,
       {6, 71, 61, 51, 31, 11, 21, 41},
       {91, 81, 6, 71, 61, 51, 31, 11}},
      {"each written as deleted",
       true,
       false,
       {6, 71, 61, 51, 31, 11, 21, 41},
       {91, 81, 6, 71, 61, 51, 31, 11}},
      {"one read again before the write",
       false,
       true,
       {21, 6, 71, 61, 51, 31, 11, 41},
       {91, 81, 21, 6, 71, 61, 51, 31}},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    name = folder.File("Cola" + std::to_string(++round) + ".dat");
    BuildJournal(100);
    auto file = NewFile(registry, table);
    file->Open();
    // Far apart, so that each read brings its record alone.
    for (std::int32_t n = 1; n <= 71; n += 10) file->ReleaseRecord(file->GetRecord(nullptr, n));
    TRecord* changed = file->GetRecord(nullptr, 6);
    changed->SetDirty(true);
    file->ReleaseRecord(changed);
    for (std::int32_t n : {41, 21}) {
      TRecord* deleted = file->GetRecord(nullptr, n);
      file->FreeRecord(*deleted);
      file->ReleaseRecord(deleted);
      file->Image().DecRecordCount();
      if (c.WriteBetween) ASSERT_TRUE(file->Flush());
    }
    if (c.ReadAgain) file->ReleaseRecord(file->GetRecord(nullptr, 21));
    ASSERT_TRUE(file->Flush());
    EXPECT_EQ(file->MruNumbers(), c.Written);
    for (std::int32_t n : {81, 91}) file->ReleaseRecord(file->GetRecord(nullptr, n));
    EXPECT_EQ(file->MruNumbers(), c.AfterReads);
    file->Close();
  }
}

// Reads of records, apart from those of the header's change counter.
std::size_t RecordReads(const TCountingIO& io, std::uint64_t* bytes = nullptr) {
  std::size_t reads = 0;
  for (const TCountingIO::TCall& call : io.reads) {
    if (call.Offset < kFirstRecord) continue;
    ++reads;
    if (bytes != nullptr) *bytes += call.Count;
  }
  return reads;
}

// Inserts take the slots deletes freed, the last freed first. Whatever
// shape the list has, each slot comes once, with the bytes it held for an
// undo, and the list ends where it ended; where the slots lie close
// together they come from a few reads instead of one read each, and a list
// that jumps about is not read in windows it would mostly waste.
TEST_F(DataFileTest, FreedSlotsAreTakenOnceEachInFewReadsWhateverTheListsShape) {
  constexpr std::int32_t kRecords = 3000;
  struct TShape {
    const char* Name;
    std::vector<std::int32_t> Freed;
    // Bounds on the record reads that take them all: where the slots lie
    // close, a tenth of one read each.
    std::size_t MaxReads;
    std::uint64_t MaxBytes;
  };
  std::vector<std::int32_t> up, down, third, scattered;
  for (std::int32_t n = 1001; n <= 2500; ++n) up.push_back(n);
  down.assign(up.rbegin(), up.rend());
  for (std::int32_t n = 1001; n <= 2500; n += 3) third.push_back(n);
  // 1500 slots visited by a step prime to their count: far apart each time.
  for (std::int32_t k = 0; k < 1500; ++k) scattered.push_back(1001 + (k * 677) % 1500);
  const std::uint64_t single = kRecordLength;
  const std::vector<TShape> shapes = {
      {"freed upwards", up, up.size() / 10, ~std::uint64_t{0}},
      {"freed downwards", down, down.size() / 10, ~std::uint64_t{0}},
      {"every third freed", third, third.size() / 10, ~std::uint64_t{0}},
      {"freed far apart", scattered, scattered.size(), 2 * single * scattered.size()},
  };
  int round = 0;
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    name = folder.File("Diario" + std::to_string(++round) + ".dat");
    BuildJournal(kRecords);
    {
      auto file = NewFile(registry, table);
      file->Open();
      FreeRecords(*file, shape.Freed);
      file->Close();
    }
    auto file = NewFile(registry, table);
    file->Open();
    TCountingIO counting(file->File());
    file->SetIO(&counting);
    TTestCursor cursor(*file);
    const std::size_t count = shape.Freed.size();
    std::set<std::uint32_t> taken;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int32_t expected = shape.Freed[count - 1 - k];
      std::vector<std::uint8_t> before;
      TRecord* r = file->TakeFreeRecord(&cursor, &before);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->BufferNumber(), static_cast<std::uint32_t>(expected)) << "take " << k;
      EXPECT_TRUE(taken.insert(r->BufferNumber()).second);
      EXPECT_EQ(r->GetStatus(), kRecordInUse);
      EXPECT_TRUE(r->IsDirty());
      // The slot's own bytes as freed: deleted, linked to the next slot of
      // the list, the old amount still there.
      ASSERT_EQ(before.size(), kRecordLength);
      EXPECT_EQ(before[0], kRecordDeleted);
      EXPECT_EQ(GetRecordNextFree(before), k + 1 < count ? shape.Freed[count - 2 - k] : 0);
      EXPECT_EQ(Importe(before), 3 * expected);
      FillRecord(*file, *r, expected);
      file->ReleaseRecord(r);
    }
    std::uint64_t bytes = 0;
    const std::size_t reads = RecordReads(counting, &bytes);
    EXPECT_LE(reads, shape.MaxReads);
    EXPECT_LE(bytes, shape.MaxBytes);
    // The list is used up: the next slot is a new one, with no bytes before.
    EXPECT_EQ(file->Header().FreeRecordHead, 0);
    std::vector<std::uint8_t> before;
    TRecord* appended = file->TakeFreeRecord(&cursor, &before);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->BufferNumber(), static_cast<std::uint32_t>(kRecords + 1));
    EXPECT_TRUE(before.empty());
    FillRecord(*file, *appended, kRecords + 1);
    file->ReleaseRecord(appended);
    EXPECT_TRUE(file->Flush());
    file->SetIO(&file->File());
    file->Close();
    // Every slot holds a record in use with its own amount.
    const Bytes raw = ReadRaw(name);
    for (std::int32_t n = 1; n <= kRecords + 1; ++n) {
      ASSERT_EQ(raw[RecordAt(n)], kRecordInUse) << n;
      ASSERT_EQ(RawU32(raw, RecordAt(n) + 26), std::uint32_t(3 * n)) << n;
    }
  }
}

// Slots read ahead of their turn are only as good as the cache: once
// another process has taken some of them and freed another slot, the
// header read again under the table's lock drops them, and the list goes on
// from what the disk holds, the slots that process took never given out
// again and their new bytes the ones seen.
TEST_F(DataFileTest, FreedSlotsReadAheadAreDroppedWhenAnotherProcessChangedTheList) {
  BuildJournal(3000);
  std::vector<std::int32_t> freed;
  for (std::int32_t n = 1001; n <= 2500; ++n) freed.push_back(n);
  {
    auto file = NewFile(registry, table);
    file->Open();
    FreeRecords(*file, freed);
    file->Close();
  }
  auto file = NewFile(registry, table);
  file->Open();
  TTestCursor cursor(*file);
  const auto take = [&](std::int32_t expected) {
    TRecord* r = file->TakeFreeRecord(&cursor);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->BufferNumber(), static_cast<std::uint32_t>(expected));
    FillRecord(*file, *r, expected);
    file->ReleaseRecord(r);
  };
  for (std::int32_t n = 2500; n > 2490; --n) take(n);
  EXPECT_TRUE(file->Flush());
  cursor.EndOperation();
  // Slots further down the list are cached now, as free.
  ASSERT_NE(file->PeekCached(2488), nullptr);

  ASSERT_EQ(InChild([&] {
              TFileRegistry childRegistry;
              TTestTable childTable;
              TDataFile other(childTable, name, false, &childRegistry);
              other.Open();
              for (std::int32_t n = 2490; n > 2485; --n) {
                TRecord* r = other.TakeFreeRecord(nullptr);
                if (r == nullptr || r->BufferNumber() != static_cast<std::uint32_t>(n)) return 2;
                const std::int32_t amount = 7000 + n;
                StoreFieldValue(other.Image().FieldDescs[0], r->Data(),
                                {reinterpret_cast<const std::uint8_t*>(&amount), 4});
                other.Image().IncRecordCount();
                other.ReleaseRecord(r);
              }
              TRecord* r = other.GetRecord(nullptr, 50);
              other.FreeRecord(*r);
              other.ReleaseRecord(r);
              other.Image().DecRecordCount();
              return other.Flush() ? 0 : 3;
            }),
            0);

  // What the table's lock does before a change: the header read again.
  ASSERT_TRUE(file->ReloadIfChanged());
  EXPECT_EQ(file->GetFreeRecordNo(), 50);
  std::vector<std::uint8_t> before;
  TRecord* r = file->TakeFreeRecord(&cursor, &before);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->BufferNumber(), 50u);
  EXPECT_EQ(GetRecordNextFree(before), 2485);
  FillRecord(*file, *r, 50);
  file->ReleaseRecord(r);
  for (std::int32_t n = 2485; n > 2470; --n) take(n);
  for (std::int32_t n = 2490; n > 2485; --n) {
    r = file->GetRecord(&cursor, n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetStatus(), kRecordInUse);
    EXPECT_EQ(Importe(r->Data()), 7000 + n) << n;
    file->ReleaseRecord(r);
  }
}

TEST_F(DataFileTest, EncipheredTableKeepsTheHeaderPlainAndNeedsItsPassword) {
  BuildJournal(5, /*encrypted=*/true);
  const Bytes raw = ReadRaw(name);
  EXPECT_EQ(raw[8], 6);  // the header stays readable
  EXPECT_EQ(raw[512 + 3], 'I' ^ 0x5A);
  EXPECT_EQ(RawU32(raw, RecordAt(4) + 5), 4u ^ 0x5A5A5A5Au);

  auto file = NewFile(registry, table);
  EXPECT_EQ(CodeOf([&] { file->Open(); }), QUARIX_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(file->IsOpen());
  int asked = 0;
  file->Open([&](TDataFile& f) {
    ++asked;
    f.SetCipher(XorCipher, XorCipher);
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(file->Image().FieldDescs[0].Name, "Importe");
  TRecord* r = file->GetRecord(nullptr, 4);
  EXPECT_EQ(r->GetRecordID(), 4);
  EXPECT_EQ(Importe(r->Data()), 12);
  file->ReleaseRecord(r);
}

TEST_F(DataFileTest, GrowthStopsAtTheEnginesRecordLimit) {
  BuildJournal(1);
  auto file = NewFile(registry, table);
  file->Open();
  const std::uint32_t limit = GetEngineLimits().MaxRecordCount;
  file->Image().Header.NextRecordNo = static_cast<std::int32_t>(limit) + 1;
  EXPECT_EQ(CodeOf([&] { file->TakeFreeRecord(nullptr); }), QUARIX_TABLEFULL);
  EXPECT_EQ(file->Header().NextRecordNo, static_cast<std::int32_t>(limit) + 1);
  EXPECT_EQ(file->GetCacheCount(), 0u);
}

// A table held alone in memory appends past the cache and checks the
// engine's limits once a run: the last record that ends within the size
// limit is still taken, the one after it refused, whether the run is new
// or already holds records.
TEST_F(DataFileTest, AnAppendHeldAloneInMemoryStopsWhereTheFileWouldPassTheSizeLimit) {
  table.exclusive = true;
  const std::uint64_t limit = static_cast<std::uint64_t>(GetEngineLimits().MaxFileSize);
  const auto last = static_cast<std::int32_t>((limit - kFirstRecord) / kRecordLength);
  ASSERT_LT(last, static_cast<std::int32_t>(GetEngineLimits().MaxRecordCount));
  for (const std::int32_t staged : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(staged) + " records before the last in the run");
    TDataFile file(table, "Limite" + std::to_string(staged), true, &registry);
    file.CreateFile();
    file.SetFieldDescs(JournalFields());
    ASSERT_EQ(file.GetDiskBufferSize(), kRecordLength);
    ASSERT_EQ(file.GetFirstBufferOffset(), kFirstRecord);
    // The records before these lie where no write reaches: only the
    // header counts them.
    file.Image().Header.NextRecordNo = last - staged;
    for (std::int32_t n = last - staged; n <= last; ++n) {
      TRecord* r = file.TakeFreeRecord(nullptr);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->BufferNumber(), static_cast<std::uint32_t>(n));
      file.ReleaseRecord(r);
    }
    EXPECT_EQ(CodeOf([&] { file.TakeFreeRecord(nullptr); }), QUARIX_TABLEFULL);
    EXPECT_EQ(file.Header().NextRecordNo, last + 1);
    file.Close();
  }
}

TEST_F(DataFileTest, LocksLieWhereTheEngineLimitsPutThem) {
  BuildJournal(10);
  TDataFile a(table, name, false, &registry);
  TDataFile b(table, name, false, &registry);
  a.Open();
  b.Open();
  const TLockPositions p = GetEngineLimits().LockPositions;
  TBaseFile& shared = *a.File().FileObject();
  ASSERT_EQ(&shared, b.File().FileObject());

  EXPECT_TRUE(a.LockRecord(5));
  EXPECT_FALSE(b.LockRecord(5));
  EXPECT_FALSE(shared.LockRange(static_cast<std::int64_t>(p.DataLockRegionTop - 5), 1));
  EXPECT_FALSE(b.LockAllRecords());
  EXPECT_TRUE(a.UnlockRecord(5));
  EXPECT_TRUE(b.LockAllRecords());
  EXPECT_FALSE(a.LockRecord(1));
  EXPECT_TRUE(a.LockSemaphore(2));
  EXPECT_FALSE(
      shared.LockRange(static_cast<std::int64_t>(p.DataLockRegionTop - p.MaxRecordCount - 2), 1));
  EXPECT_TRUE(b.UnlockAllRecords());
  EXPECT_TRUE(a.UnlockSemaphore(2));
  EXPECT_FALSE(a.LockRecord(0));
  EXPECT_FALSE(a.UnlockRecord(5));
}

// Damaged files: what a normal open says, what verify says over the real
// file, and the repair line that fixes it; after the repair and a flush the
// file opens and verifies.
struct TDamage {
  const char* What;
  std::function<void(Bytes&)> Damage;
  TErrorCode OpenCode;
  TErrorCode VerifyCode;   // after opening for repair
  const char* RepairLine;  // null: the repair open refuses the file too
};

TEST_F(DataFileTest, DamagedFilesAreRefusedVerifiedAndRepairedWithoutCrashing) {
  const std::vector<TDamage> cases = {
      {"3 trailing garbage bytes",
       [](Bytes& b) {
         b.insert(b.end(), {1, 2, 3});
       },
       QUARIX_NONE, QUARIX_HEADERCORRUPT,
       "Physical records not aligned on even record size boundaries, error fixed"},
      {"record length 0", [](Bytes& b) { PutRawU16(b, 45, 0); }, QUARIX_HEADERCORRUPT,
       QUARIX_HEADERCORRUPT, "Invalid physical record length in table header, error fixed"},
      {"next record number past the file", [](Bytes& b) { PutRawU32(b, 29, 9); },
       QUARIX_HEADERCORRUPT, QUARIX_HEADERCORRUPT,
       "Physical record count not correct, error fixed"},
      {"free head past the records", [](Bytes& b) { PutRawU32(b, 25, 40); }, QUARIX_HEADERCORRUPT,
       QUARIX_HEADERCORRUPT, "Invalid next free record pointer, error fixed"},
      {"second field at the wrong offset", [](Bytes& b) { PutRawU16(b, 512 + 768 + 172, 29); },
       QUARIX_NONE, QUARIX_HEADERCORRUPT,
       "Invalid field offset for field Concepto in table header, error fixed"},
      {"field beyond the record", [](Bytes& b) { PutRawU16(b, 512 + 768 * 2 + 172, 60); },
       QUARIX_HEADERCORRUPT, QUARIX_HEADERCORRUPT,
       "Invalid field offset for field Tipo in table header, error fixed"},
      // The descriptors bear out their own count.
      {"field count above 1,024", [](Bytes& b) { PutRawU16(b, 47, 1025); }, QUARIX_HEADERCORRUPT,
       QUARIX_NONE, "Invalid field count in table header, error fixed"},
      {"descriptors past the end", [](Bytes& b) { PutRawU16(b, 47, 900); }, QUARIX_HEADERCORRUPT,
       QUARIX_NONE, "Invalid field count in table header, error fixed"},
      {"field count short of the descriptors", [](Bytes& b) { PutRawU16(b, 47, 2); }, QUARIX_NONE,
       QUARIX_NONE, "Invalid field count in table header, error fixed"},
      // One wrong byte of version or signature still marks the engine's table.
      {"older version", [](Bytes& b) { b[8] = 3; }, QUARIX_OLDVERSION, QUARIX_NONE,
       "Invalid table version in table header, error fixed"},
      {"unknown version", [](Bytes& b) { b[8] = 9; }, QUARIX_BADSIGNATURE, QUARIX_NONE,
       "Invalid table version in table header, error fixed"},
      {"damaged signature", [](Bytes& b) { b[9] ^= 0xFF; }, QUARIX_BADSIGNATURE, QUARIX_NONE,
       "Invalid table signature in table header, error fixed"},
      // Nothing left to repair by: refused with its own code, not the open's.
      {"header cut short", [](Bytes& b) { b.resize(100); }, QUARIX_HEADERCORRUPT,
       QUARIX_FILECORRUPT, nullptr},
      {"no table of this engine",
       [](Bytes& b) {
         b[8] = 9;
         b[9] ^= 0xFF;
       },
       QUARIX_BADSIGNATURE, QUARIX_BADSIGNATURE, nullptr},
      {"no descriptors found",
       [](Bytes& b) {
         PutRawU16(b, 47, 1025);
         PutRawU16(b, 512, 7);
       },
       QUARIX_HEADERCORRUPT, QUARIX_FILECORRUPT, nullptr},
  };
  BuildJournal(4);
  const Bytes sound = ReadRaw(name);

  for (const TDamage& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes damaged = sound;
    c.Damage(damaged);
    WriteRaw(name, damaged);

    TTestTable t;
    TDataFile file(t, name, false, &registry);
    EXPECT_EQ(CodeOf([&] { file.Open(); }), c.OpenCode);
    file.Close();

    const TErrorCode repairOpen = CodeOf([&] { file.OpenForRepair(); });
    if (c.RepairLine == nullptr) {
      // The verify code is then the repair open's own refusal.
      EXPECT_EQ(repairOpen, c.VerifyCode);
      EXPECT_FALSE(file.IsOpen());
      continue;
    }
    ASSERT_EQ(repairOpen, QUARIX_NONE);
    EXPECT_EQ(CodeOf([&] { file.VerifyHeader(); }), c.VerifyCode);
    // Reading a record of a damaged layout is refused, never a crash.
    const TErrorCode readCode = CodeOf([&] { file.ReleaseRecord(file.GetRecord(nullptr, 1)); });
    EXPECT_TRUE(readCode == QUARIX_NONE || readCode == QUARIX_FILECORRUPT ||
                readCode == QUARIX_READERR)
        << readCode;

    std::vector<std::string> verifyLog;
    EXPECT_FALSE(
        file.RepairHeader([&](const TLogLine& s) { verifyLog.push_back(s.Text()); }, true));
    EXPECT_EQ(file.GetFileSize(), damaged.size());
    std::vector<std::string> repairLog;
    EXPECT_FALSE(
        file.RepairHeader([&](const TLogLine& s) { repairLog.push_back(s.Text()); }, false));
    EXPECT_EQ(verifyLog.size(), repairLog.size());
    EXPECT_NE(std::find(repairLog.begin(), repairLog.end(), c.RepairLine), repairLog.end());
    file.Flush();
    file.Close();

    EXPECT_EQ(CodeOf([&] { file.Open(); }), QUARIX_NONE);
    EXPECT_EQ(CodeOf([&] { file.VerifyHeader(); }), QUARIX_NONE);
    EXPECT_EQ((file.GetFileSize() - kFirstRecord) % kRecordLength, 0u);
    file.Close();
  }
}

}  // namespace
}  // namespace quarix
