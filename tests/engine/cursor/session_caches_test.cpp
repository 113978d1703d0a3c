// Sessions of one process each keep their own cache of a table. A commit by
// one of them must reach the others at once (changed, deleted and new
// records, a grown file, new index pages), dropping only what it wrote;
// a change by another process still drops everything.
#include <map>

#include "cursor_test_helpers.h"
#include "engine/core/data_table_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/index_file.h"

namespace quarix {
namespace {

TTableDefinition Ledger() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}},
                        {{"", {1}, true}, {"Nombre", {2}, false}});
}

class SessionCachesTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Diario", Ledger());
    other = engine.CreateSession();
    QuickLockRetries(*other);
    // Every operation looks for a change, as the server's sessions do.
    session->SetStrictChangeDetection(true);
    other->SetStrictChangeDetection(true);
    otherDirectory = other->OpenDataDirectory("Otra", folder.path());
    writer = Open("Diario");
    reader = Open("Diario", false, otherDirectory);
    for (int id = 1; id <= 300; ++id) Append(*writer, id, Name(id, "original"));
  }

  static std::string Name(int id, const std::string& what) {
    return what + " " + std::to_string(100000 + id);
  }

  static void Append(TDataCursor& c, int id, const std::string& name) {
    TRecordBuffer r(c);
    r.Int("Id", id).Text("Nombre", name);
    c.AppendRecord(r.Span());
  }

  // Every record by the primary index, then the same through the name
  // index, which must hold exactly the same pairs.
  static std::map<int, std::string> Records(TDataCursor& c) {
    std::map<int, std::string> out;
    TRecordBuffer r(c);
    c.SwitchToIndex(0);
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) out[r.GetInt("Id")] = r.GetText("Nombre");
    std::map<int, std::string> byName;
    c.SwitchToIndex(1);
    c.SetToBegin();
    std::string last;
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) {
      EXPECT_LE(last, r.GetText("Nombre"));
      last = r.GetText("Nombre");
      byName[r.GetInt("Id")] = last;
    }
    EXPECT_EQ(byName, out);
    EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(out.size()));
    c.SwitchToIndex(0);
    return out;
  }

  static void Rewrite(TDataCursor& c, int id, const std::string& name) {
    TRecordBuffer r(c);
    r.Int("Id", id);
    c.SwitchToIndex(0);
    ASSERT_TRUE(c.FindKey(false, r.Span(), r.Span(), 0, false, 0));
    ASSERT_EQ(c.GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Text("Nombre", name);
    c.ModifyRecord(r.Span());
  }

  static void Delete(TDataCursor& c, int id) {
    TRecordBuffer r(c);
    r.Int("Id", id);
    c.SwitchToIndex(0);
    ASSERT_TRUE(c.FindKey(false, r.Span(), r.Span(), 0, false, 0));
    c.DeleteRecord(r.Span());
  }

  // Takes and gives back the table's read lock, which is when a session
  // finds another's change; true when it found one.
  static bool CheckForChange(TDataCursor& c) {
    const bool changed = c.Table().ReadLock();
    c.Table().ReadUnlock();
    return changed;
  }

  TDataSession* other = nullptr;
  TDataDirectory* otherDirectory = nullptr;
  std::unique_ptr<TDataCursor> writer;
  std::unique_ptr<TDataCursor> reader;
};

TEST_F(SessionCachesTest, ACommitOfOneSessionIsSeenByAnotherAtOnce) {
  std::map<int, std::string> model;
  for (int id = 1; id <= 300; ++id) model[id] = Name(id, "original");
  ASSERT_EQ(Records(*reader), model);

  const std::uint64_t indexPagesBefore = reader->Table().GetIndexPageCount();
  Rewrite(*writer, 5, Name(5, "cambiado"));
  model[5] = Name(5, "cambiado");
  // Renamed to sort first: its name key moves to another leaf.
  Rewrite(*writer, 250, Name(250, "a primero"));
  model[250] = Name(250, "a primero");
  Delete(*writer, 7);
  model.erase(7);
  Delete(*writer, 299);
  model.erase(299);
  for (int id = 301; id <= 1500; ++id) {
    Append(*writer, id, Name(id, "nuevo"));
    model[id] = Name(id, "nuevo");
  }
  EXPECT_EQ(Records(*reader), model);
  EXPECT_GT(reader->Table().GetIndexPageCount(), indexPagesBefore);
  TTreeCheck tree(*reader);
  tree.CheckIndex();
  reader->SwitchToIndex(1);
  tree.CheckIndex();
  tree.CheckFreePages(reader->Table());
  reader->SwitchToIndex(0);

  // And back the other way, through the slots the deletes freed.
  Append(*reader, 7, Name(7, "otra vez"));
  model[7] = Name(7, "otra vez");
  Rewrite(*reader, 1, Name(1, "del lector"));
  model[1] = Name(1, "del lector");
  EXPECT_EQ(Records(*writer), model);
}

TEST_F(SessionCachesTest, AChangeOfThisProcessDropsOnlyTheBuffersItWrote) {
  Records(*reader);
  const std::uint32_t cachedRecords = reader->Table().DataFile().GetCacheCount();
  const std::uint32_t cachedPages = reader->Table().IndexFile().GetCacheCount();
  ASSERT_GT(cachedRecords, 100u);
  Rewrite(*writer, 150, Name(150, "cambiado"));
  ASSERT_TRUE(CheckForChange(*reader));
  // The record and the few pages its keys live on, not the whole cache.
  EXPECT_EQ(reader->Table().DataFile().GetCacheCount(), cachedRecords - 1);
  EXPECT_LT(reader->Table().IndexFile().GetCacheCount(), cachedPages);
  EXPECT_GE(reader->Table().IndexFile().GetCacheCount() + 4, cachedPages);
  EXPECT_EQ(Records(*reader).at(150), Name(150, "cambiado"));
}

TEST_F(SessionCachesTest, AChangeOfAnotherProcessStillDropsEverything) {
  // The other process rewrites a record named by its command's letter:
  // 'a' record 1, 'b' record 2.
  std::unique_ptr<TDataCursor> peerCursor;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (!peerCursor) {
      peerCursor = std::make_unique<TDataCursor>(d);
      peerCursor->SetTableName("Diario");
      peerCursor->OpenCursor();
    }
    const int id = command - 'a' + 1;
    TRecordBuffer r(*peerCursor);
    r.Int("Id", id);
    if (!peerCursor->FindKey(false, r.Span(), r.Span(), 0, false, 0)) return -1;
    if (peerCursor->GetCurRecord(r.Span(), true) != QUARIX_NONE) return -2;
    r.Text("Nombre", Name(id, "de fuera"));
    peerCursor->ModifyRecord(r.Span());
    return 0;
  });
  ASSERT_TRUE(peer.Started());

  Records(*reader);
  ASSERT_EQ(peer.Do('a'), 0);
  ASSERT_TRUE(CheckForChange(*reader));
  EXPECT_EQ(reader->Table().DataFile().GetCacheCount(), 0u);
  EXPECT_EQ(reader->Table().IndexFile().GetCacheCount(), 0u);
  EXPECT_EQ(Records(*reader).at(1), Name(1, "de fuera"));

  // A change of the other process between two of this one's: the reader
  // missed all three and must not trust the journal of this process for
  // any of them.
  Rewrite(*writer, 10, Name(10, "aqui"));
  ASSERT_EQ(peer.Do('b'), 0);
  Rewrite(*writer, 11, Name(11, "aqui"));
  const std::map<int, std::string> seen = Records(*reader);
  EXPECT_EQ(seen.at(2), Name(2, "de fuera"));
  EXPECT_EQ(seen.at(10), Name(10, "aqui"));
  EXPECT_EQ(seen.at(11), Name(11, "aqui"));
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
