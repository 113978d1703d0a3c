// Walks through an index whose records lie partly in freed slots: every
// tenth entry was deleted and entered again, and the last slot freed is
// taken first, so those records run down the end of the file while the walk
// goes up it, and a window for them reads the other way. Another process
// commits while the walk goes on; the walk must show every record once,
// none half written, and the commit's changes ahead of it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"

namespace quarix {
namespace {

constexpr std::int32_t kRecords = 20000;
// Rewritten by the peer: blocks of consecutive entries.
constexpr std::int32_t kBlock = 400;
constexpr std::int32_t kDeleted = 50;

std::string TextOf(std::int32_t id, std::int32_t version) {
  return "asiento " + std::to_string(id) + " version " + std::to_string(version);
}

TTableDefinition Book() {
  return MakeDefinition({{"Id", ftInteger},
                         {"Fecha", ftInteger},
                         {"Version", ftInteger},
                         {"Copia", ftInteger},
                         {"Texto", ftString, 60}},
                        {{"", {1}, true}, {"PorFecha", {2}}});
}

// The peer's commit during a walk, in steps of the walk (records passed).
struct TPeerCommit {
  std::int32_t At;
  std::int32_t BehindFirst;
  std::int32_t AheadFirst;
  std::int32_t DeletedFirst;
};

class FreedSlotWalksTest : public CursorTest {};

TEST_F(FreedSlotWalksTest, AWalkAmongRecordsInFreedSlotsMissesNoneAndSeesAPeersCommitAhead) {
  // A small cache keeps the windows, both ways, far shorter than the
  // distance from the walk to the block changed ahead of it. The forked
  // peer takes the same settings.
  struct TCacheSizes {
    TDataEngine& Engine = GetEngine();
    const std::int32_t Saved[2] = {Engine.MaxTableDataBufferSize, Engine.MaxTableIndexBufferSize};
    ~TCacheSizes() {
      Engine.MaxTableDataBufferSize = Saved[0];
      Engine.MaxTableIndexBufferSize = Saved[1];
    }
  } sizes;
  sizes.Engine.MaxTableDataBufferSize = 64 * 1024;
  sizes.Engine.MaxTableIndexBufferSize = 128 * 1024;

  CreateTable("Libro", Book());
  {
    auto filler = Open("Libro");
    TRecordBuffer r(*filler);
    const auto fill = [&](std::int32_t id) {
      r.Clear();
      r.Int("Id", id).Int("Fecha", id).Int("Version", 1).Int("Copia", 1);
      r.Text("Texto", TextOf(id, 1));
    };
    directory->StartTransaction();
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      fill(id);
      filler->AppendRecord(r.Span());
    }
    directory->Commit(false, true);
    directory->StartTransaction();
    filler->SwitchToIndex(0);
    for (std::int32_t id = 10; id <= kRecords; id += 10) {
      r.Clear();
      r.Int("Id", id);
      ASSERT_TRUE(filler->FindKey(false, r.Span(), r.Span(), 0, false, 0));
      filler->DeleteRecord(r.Span(), false);
    }
    for (std::int32_t id = 10; id <= kRecords; id += 10) {
      fill(id);
      filler->AppendRecord(r.Span());
    }
    directory->Commit(false, true);
    // The layout the walk is about: the record entered again last sits in
    // the slot freed last, near the end of the file.
    filler->SwitchToIndex(0);
    r.Clear();
    r.Int("Id", 20);
    ASSERT_TRUE(filler->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    EXPECT_GT(filler->GetPhysicalRecNo(), kRecords - 20);
    filler->CloseCursor(false);
  }

  const TPeerCommit commits[] = {{3000, 1000, 9000, 12000}, {12500, 6000, 17000, 18500}};
  // The record at a step of a walk in the given direction.
  const auto idAt = [](bool forward, std::int32_t step) {
    return forward ? step : kRecords + 1 - step;
  };
  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    // 0 and 1 are the commits of the forward walk, 2 and 3 of the backward.
    const int n = command - '0';
    if (n < 0 || n >= 4) return -1;
    const TPeerCommit& c = commits[n % 2];
    const bool forward = n < 2;
    const std::int32_t version = 2 + n;
    if (!writer) {
      writer = std::make_unique<TDataCursor>(d);
      writer->SetTableName("Libro");
      writer->OpenCursor();
      writer->SwitchToIndex(0);
    }
    TRecordBuffer w(*writer);
    const auto find = [&](std::int32_t id) {
      w.Clear();
      w.Int("Id", id);
      return writer->FindKey(false, w.Span(), w.Span(), 0, false, 0);
    };
    d.StartTransaction();
    try {
      for (std::int32_t first : {c.BehindFirst, c.AheadFirst}) {
        for (std::int32_t step = first; step < first + kBlock; ++step) {
          const std::int32_t id = idAt(forward, step);
          if (!find(id)) continue;  // deleted by an earlier commit
          if (writer->GetCurRecord(w.Span(), true) != QUARIX_NONE) return -3;
          w.Int("Version", version).Int("Copia", version).Text("Texto", TextOf(id, version));
          writer->ModifyRecord(w.Span());
        }
      }
      for (std::int32_t step = c.DeletedFirst; step < c.DeletedFirst + kDeleted; ++step) {
        if (!find(idAt(forward, step))) continue;
        writer->DeleteRecord(w.Span(), false);
      }
      d.Commit(false, true);
    } catch (...) {
      d.Rollback();
      throw;
    }
    return 0;
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  // Each record's version as the table holds it, 0 once deleted.
  std::vector<std::int32_t> stored(kRecords + 1, 1);
  auto walker = Open("Libro");
  walker->SwitchToIndex(1);
  TRecordBuffer r(*walker);
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    walker->Table().DiscardBuffers(false, true, true);
    if (forward)
      walker->SetToBegin();
    else
      walker->SetToEnd();
    const std::uint32_t before = walker->ReadAheadCalls();
    std::vector<bool> seen(kRecords + 1, false);
    std::int32_t last = forward ? 0 : kRecords + 1;
    std::int32_t torn = 0;
    std::int32_t wrong = 0;
    std::size_t next = 0;
    while ((forward ? walker->GetNextRecord(r.Span()) : walker->GetPriorRecord(r.Span())) ==
           QUARIX_NONE) {
      const std::int32_t id = r.GetInt("Id");
      ASSERT_TRUE(id >= 1 && id <= kRecords);
      ASSERT_TRUE(forward ? id > last : id < last) << "the walk went back or repeated " << id;
      last = id;
      const std::int32_t version = r.GetInt("Version");
      if (version != r.GetInt("Copia") || r.GetText("Texto") != TextOf(id, version)) ++torn;
      // The blocks a commit changes lie far from where the walk stands:
      // behind it, the walk showed them before the commit; ahead of it,
      // beyond any window read so far, it shows them as committed, the
      // records in freed slots among them.
      if (version != stored[id]) ++wrong;
      seen[id] = true;
      const std::int32_t steps = forward ? id : kRecords + 1 - id;
      if (next < std::size(commits) && steps >= commits[next].At) {
        const TPeerCommit& c = commits[next];
        ASSERT_EQ(peer.Do(static_cast<char>('0' + next + (forward ? 0 : 2))), 0);
        const std::int32_t v = 2 + static_cast<std::int32_t>(next) + (forward ? 0 : 2);
        for (std::int32_t first : {c.BehindFirst, c.AheadFirst})
          for (std::int32_t step = first; step < first + kBlock; ++step)
            if (stored[idAt(forward, step)] != 0) stored[idAt(forward, step)] = v;
        for (std::int32_t step = c.DeletedFirst; step < c.DeletedFirst + kDeleted; ++step)
          stored[idAt(forward, step)] = 0;
        ++next;
      }
    }
    EXPECT_EQ(next, std::size(commits));
    // Read in windows, the records in freed slots too: one read each for
    // those alone would be two thousand.
    const std::uint32_t reads = walker->ReadAheadCalls() - before;
    EXPECT_LT(reads, static_cast<std::uint32_t>(kRecords / 20)) << reads << " reads";
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(wrong, 0);
    // Every record still there was shown, none deleted ahead of the walk.
    std::int32_t missed = 0;
    for (std::int32_t id = 1; id <= kRecords; ++id)
      if (seen[id] != (stored[id] != 0)) ++missed;
    EXPECT_EQ(missed, 0);
  }
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
