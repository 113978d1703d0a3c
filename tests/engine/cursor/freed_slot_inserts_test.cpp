// Inserts into the slots deletes freed, while another process takes and
// frees slots of the same list between them and around transactions. A
// slot read ahead of its turn may have been taken or rewritten by the other
// process since: no slot may be given to two records, none may drop off the
// list, and a rolled back transaction leaves the list as it found it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/storage_env.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {
namespace {

constexpr std::int32_t kRecords = 3000;
// The peer's batches of entries, in a transaction of their own each.
constexpr std::int32_t kPeerBatch = 20;
constexpr std::int32_t kPeerFirstId = 50000;

std::string TextOf(std::int32_t id) { return "asiento " + std::to_string(id); }

TTableDefinition Book() {
  return MakeDefinition({{"Id", ftInteger}, {"Fecha", ftInteger}, {"Texto", ftString, 40}},
                        {{"", {1}, true}, {"PorFecha", {2}}});
}

// The free list walked from the header, and the slots that are in use.
struct TSlots {
  std::vector<std::int32_t> Free;
  std::int32_t Deleted = 0;
  std::int32_t InUse = 0;
};

TSlots ReadSlots(TDataCursor& c) {
  TSlots slots;
  // Slot by slot inside one read access, whose lock keeps the other
  // process's writers out only until it ends.
  c.BeginRead();
  const std::int32_t count = c.GetPhysicalRecordCount();
  std::map<std::int32_t, std::int32_t> links;
  for (std::int32_t n = 1; n <= count; ++n) {
    c.ReadPhysicalRecord(n);
    const auto record = c.GetCurrentRecordBuffer();
    if (TDataCursor::GetRecordStatus(record) == kRecordDeleted) {
      ++slots.Deleted;
      links[n] = GetRecordNextFree(record);
    } else {
      ++slots.InUse;
    }
  }
  c.ReadUnlockTable();
  std::int32_t next = c.Table().GetNextFreeRecord();
  if (next == count + 1) return slots;
  std::set<std::int32_t> seen;
  while (next != 0) {
    const auto link = links.find(next);
    if (link == links.end() || !seen.insert(next).second) {
      ADD_FAILURE() << "slot " << next << " on the free list is in use or met twice";
      break;
    }
    slots.Free.push_back(next);
    next = link->second;
  }
  return slots;
}

class FreedSlotInsertsTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Libro", Book());
    auto filler = Open("Libro");
    TRecordBuffer r(*filler);
    directory->StartTransaction();
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      Fill(r, id);
      filler->AppendRecord(r.Span());
      expected[id] = TextOf(id);
    }
    directory->Commit(false, true);
    // Deleted in the order of their keys, the slots make a list that runs
    // down the file from 2500.
    directory->StartTransaction();
    filler->SwitchToIndex(0);
    for (std::int32_t id = 1001; id <= 2500; ++id) {
      ASSERT_TRUE(Find(*filler, r, id));
      filler->DeleteRecord(r.Span(), false);
      expected.erase(id);
    }
    directory->Commit(false, true);
  }

  static void Fill(TRecordBuffer& r, std::int32_t id) {
    r.Clear();
    r.Int("Id", id).Int("Fecha", id % 97).Text("Texto", TextOf(id));
  }
  static bool Find(TDataCursor& c, TRecordBuffer& r, std::int32_t id) {
    r.Clear();
    r.Int("Id", id);
    return c.FindKey(false, r.Span(), r.Span(), 0, false, 0);
  }

  // Every entry expected found by its key with its text, and no other.
  void ExpectEveryEntry(TDataCursor& check) {
    check.SwitchToIndex(0);
    TRecordBuffer c(check);
    EXPECT_EQ(check.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    std::int32_t missing = 0;
    for (const auto& [id, text] : expected)
      if (!Find(check, c, id) || c.GetText("Texto") != text) ++missing;
    EXPECT_EQ(missing, 0);
  }

  // Id -> text of every record the table should hold.
  std::map<std::int32_t, std::string> expected;
};

TEST_F(FreedSlotInsertsTest, InsertsAmongAnotherProcesssTakesAndFreesLoseNoSlotAndShareNone) {
  // '1'..'9': batch n of the peer's entries in one transaction; the answer
  // is the slot of its first entry. 'x', 'y': the peer deletes ten entries
  // near the end of the file, whose slots head the list after it.
  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (!writer) {
      writer = std::make_unique<TDataCursor>(d);
      writer->SetTableName("Libro");
      writer->OpenCursor();
      writer->SwitchToIndex(0);
    }
    TRecordBuffer w(*writer);
    d.StartTransaction();
    try {
      std::int32_t answer = 0;
      if (command >= '1' && command <= '9') {
        const std::int32_t first = kPeerFirstId + (command - '1') * kPeerBatch + 1;
        for (std::int32_t id = first; id < first + kPeerBatch; ++id) {
          Fill(w, id);
          writer->AppendRecord(w.Span());
          if (id == first) answer = writer->GetPhysicalRecNo();
        }
      } else if (command == 'x' || command == 'y') {
        const std::int32_t first = command == 'x' ? 2990 : 2980;
        for (std::int32_t id = first; id < first + 10; ++id) {
          if (!Find(*writer, w, id)) return -2;
          writer->DeleteRecord(w.Span(), false);
        }
      } else {
        d.Rollback();
        return -1;
      }
      d.Commit(false, true);
      return answer;
    } catch (...) {
      d.Rollback();
      throw;
    }
  });
  ASSERT_TRUE(peer.Started());
  const auto peerInserts = [&](char batch) {
    const std::int32_t slot = peer.Do(batch);
    if (slot > 0) {
      const std::int32_t first = kPeerFirstId + (batch - '1') * kPeerBatch + 1;
      for (std::int32_t id = first; id < first + kPeerBatch; ++id) expected[id] = TextOf(id);
    }
    return slot;
  };
  const auto peerDeletes = [&](char batch) {
    const std::int32_t answer = peer.Do(batch);
    if (answer == 0)
      for (std::int32_t id = batch == 'x' ? 2990 : 2980, n = 0; n < 10; ++id, ++n)
        expected.erase(id);
    return answer;
  };

  session->SetStrictChangeDetection(false);
  auto cursor = Open("Libro");
  cursor->SwitchToIndex(0);
  TRecordBuffer r(*cursor);
  std::int32_t nextId = 20001;
  // The slots the next inserts took, in order.
  const auto insert = [&](std::int32_t count) {
    std::vector<std::int32_t> slots;
    for (std::int32_t n = 0; n < count; ++n, ++nextId) {
      Fill(r, nextId);
      cursor->AppendRecord(r.Span());
      slots.push_back(cursor->GetPhysicalRecNo());
      expected[nextId] = TextOf(nextId);
    }
    return slots;
  };
  const auto run = [](std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> slots;
    for (std::int32_t n = from; n >= to; --n) slots.push_back(n);
    return slots;
  };
  const auto join = [](std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  // The records the peer will delete are cached here as records in use.
  for (std::int32_t id = 2980; id < 3000; ++id) ASSERT_TRUE(Find(*cursor, r, id));
  EXPECT_EQ(insert(30), run(2500, 2471));
  // Between this process's inserts the peer takes the slots read ahead
  // here, and frees ten whose records were read here.
  ASSERT_EQ(peerInserts('1'), 2470);
  ASSERT_EQ(peerDeletes('x'), 0);
  EXPECT_EQ(insert(30), join(run(2999, 2990), run(2450, 2431)));

  // The peer changes the list again; a transaction begun after it finds
  // the table changed and goes on from the list as the peer left it, not
  // from the slots read ahead before.
  ASSERT_EQ(peerInserts('2'), 2430);
  ASSERT_EQ(peerDeletes('y'), 0);
  directory->StartTransaction();
  EXPECT_EQ(insert(30), join(run(2989, 2980), run(2410, 2391)));
  // While the transaction runs the peer is kept out and keeps nothing of
  // its batch.
  EXPECT_LT(peerInserts('3'), 0);
  directory->Commit(false, true);

  // A transaction rolled back gives its slots back to the list, which the
  // peer then takes from.
  const TSlots beforeRollback = ReadSlots(*cursor);
  directory->StartTransaction();
  EXPECT_EQ(insert(30), run(2390, 2361));
  directory->Rollback();
  for (std::int32_t id = nextId - 30; id < nextId; ++id) expected.erase(id);
  EXPECT_EQ(ReadSlots(*cursor).Free, beforeRollback.Free);
  EXPECT_EQ(peerInserts('4'), 2390);
  EXPECT_EQ(insert(10), run(2370, 2361));
  cursor->CloseCursor(false);
  EXPECT_EQ(peer.Finish(), 0);

  auto check = Open("Libro", true);
  ExpectEveryEntry(*check);
  // Every slot is in use by one record or on the free list once.
  const TSlots slots = ReadSlots(*check);
  EXPECT_EQ(slots.InUse, static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(static_cast<std::int32_t>(slots.Free.size()), slots.Deleted);
  EXPECT_EQ(slots.InUse + slots.Deleted, check->GetPhysicalRecordCount());
  check->CloseCursor(false);

  TDataCursor verifier(*directory);
  verifier.SetTableName("Libro");
  verifier.SetExclusive(true);
  EXPECT_TRUE(TTableMaintenance::For(verifier)->RepairTable(true));
}

// How often each record of the data file was read from the disk: reads of
// whole records, told from index pages by their length.
class TRecordReads : public TStorageEnv {
 public:
  TRecordReads(std::uint32_t recordLength, std::uint32_t pageLength)
      : record_(recordLength), page_(pageLength) {
    SetStorageEnv(this);
  }
  ~TRecordReads() override { SetStorageEnv(nullptr); }
  std::int32_t Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                    std::uint32_t count) override {
    if (count % record_ == 0 && count % page_ != 0) {
      const std::lock_guard<std::mutex> guard(lock_);
      for (std::uint32_t k = 0; k < count / record_; ++k)
        ++times_[offset + std::int64_t{k} * record_];
    }
    return TStorageEnv::Read(file, offset, buffer, count);
  }
  // How many reads of a record were of one read before, and how many
  // records were read.
  std::pair<int, std::size_t> Take() {
    const std::lock_guard<std::mutex> guard(lock_);
    int again = 0;
    for (const auto& [offset, times] : times_) again += times - 1;
    const std::pair<int, std::size_t> result{again, times_.size()};
    times_.clear();
    return result;
  }

 private:
  const std::uint32_t record_;
  const std::uint32_t page_;
  std::mutex lock_;
  std::map<std::int64_t, int> times_;
};

// A transaction keeps every record it changes until its commit. Counted
// against the cache's limit, they left fewer and fewer clean buffers, until
// the window that read the next freed slots ahead evicted its own records
// before they were taken, and was read again a few slots further on: the
// same records came from the disk again and again.
TEST_F(FreedSlotInsertsTest, ALargeTransactionTakingFreedSlotsDoesNotReadThemAgainAndAgain) {
  std::int32_t nextId = 30001;
  // Deleted in the order of their keys, a run of entries leaves a list that
  // runs down the file one slot at a time, every tenth entry one that runs
  // down ten slots at a time.
  for (const bool tenth : {false, true}) {
    SCOPED_TRACE(tenth ? "every tenth" : "in a run");
    const TDataCacheSize size(16 << 10);
    auto cursor = Open("Libro");
    cursor->SwitchToIndex(0);
    TRecordBuffer r(*cursor);
    std::vector<std::int32_t> ids;
    std::size_t at = 0;
    for (const auto& [id, text] : expected)
      if (tenth ? at++ % 10 == 9 : ids.size() < 1500) ids.push_back(id);
    directory->StartTransaction();
    for (const std::int32_t id : ids) {
      ASSERT_TRUE(Find(*cursor, r, id));
      cursor->DeleteRecord(r.Span(), false);
      expected.erase(id);
    }
    directory->Commit(false, true);
    const TSlots before = ReadSlots(*cursor);
    ASSERT_GT(before.Free.size(), 250u);
    cursor->CloseCursor(false);
    // Read afresh from the disk: nothing of the list is cached.
    cursor = Open("Libro");
    TRecordBuffer w(*cursor);
    const std::uint32_t length = cursor->Table().DataFile().Image().Header.RecordLength;
    const std::uint32_t page = cursor->Table().IndexFile().PageSize();
    ASSERT_NE(page % length, 0u);
    TRecordReads reads(length, page);
    directory->StartTransaction();
    std::set<std::int32_t> taken;
    for (std::size_t n = 0; n < before.Free.size(); ++n, ++nextId) {
      Fill(w, nextId);
      cursor->AppendRecord(w.Span());
      taken.insert(cursor->GetPhysicalRecNo());
      expected[nextId] = TextOf(nextId);
    }
    directory->Commit(false, true);
    const auto [again, records] = reads.Take();
    // A small cache's windows overlap a little where one ends among slots
    // the cache could not keep; before, a tenth of the records or more
    // came again, and in the list of every tenth slot each one several
    // times over.
    EXPECT_LT(again * 20, static_cast<int>(records));
    EXPECT_GE(records, before.Free.size());
    EXPECT_EQ(taken, std::set<std::int32_t>(before.Free.begin(), before.Free.end()));
    EXPECT_TRUE(ReadSlots(*cursor).Free.empty());
    cursor->CloseCursor(false);
  }
  auto check = Open("Libro", true);
  ExpectEveryEntry(*check);
}

}  // namespace
}  // namespace quarix
