// An append's unique check finds where each unique key goes and the insert
// puts the key there without a second descent: a refused duplicate must
// leave the table and every index as they were, in and out of a
// transaction and whichever unique index refuses it; keys that land at a
// leaf's edge must split and link the leaves as a fresh descent would; and
// a key another process committed between two appends must be refused.
#include <algorithm>
#include <map>
#include <random>

#include "cursor_test_helpers.h"
#include "engine/core/child_process.h"

namespace quarix {

namespace {

// Id (primary), Nombre (unique, case-insensitive), Codigo (unique,
// descending), Grupo (not unique), on the smallest pages so that a few
// hundred rows make a tree of several levels. The order of the two unique
// secondaries is given: an append keeps the places of two unique keys, so
// the one listed last is checked by a descent of its own.
TTableDefinition People(bool nameFirst) {
  const TIndexDef name{"PorNombre", {2}, true, true};
  const TIndexDef code{"PorCodigo", {3}, true, false, {true}};
  std::vector<TIndexDef> indexes{{"", {1}, true}};
  indexes.push_back(nameFirst ? name : code);
  indexes.push_back(nameFirst ? code : name);
  indexes.push_back({"PorGrupo", {4}});
  return MakeDefinition(
      {{"Id", ftInteger}, {"Nombre", ftString, 20}, {"Codigo", ftInteger}, {"Grupo", ftInteger}},
      indexes, 1024);
}

std::string NameOf(std::int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "Nombre%05d", n);
  return text;
}

void FillPerson(TRecordBuffer& r, std::int32_t id, const std::string& name, std::int32_t code) {
  r.Clear();
  r.Int("Id", id).Text("Nombre", name).Int("Codigo", code).Int("Grupo", id % 7);
}

// Every index's keys and records in tree order, each tree checked for
// order, counts, links and node keys, and the free page list.
struct TIndexImage {
  std::vector<std::vector<std::vector<std::uint8_t>>> Keys;
  std::vector<std::vector<std::uint32_t>> Records;
  bool operator==(const TIndexImage&) const = default;
};

TIndexImage CheckedImage(TDataCursor& cursor) {
  TTreeCheck check(cursor);
  TIndexImage image;
  const std::uint8_t current = cursor.GetIndexNo();
  for (std::uint32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
    cursor.SwitchToIndex(static_cast<std::uint8_t>(i));
    check.CheckIndex();
    image.Keys.push_back(check.keys);
    image.Records.push_back(check.records);
  }
  check.CheckFreePages(cursor.Table());
  cursor.SwitchToIndex(current);
  return image;
}

// The engine error an action raised, or none.
struct TRaised {
  TErrorCode Code = QUARIX_NONE;
  std::string Index;
  std::string Text;
};

TRaised Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return {e.ErrorCode(), e.ErrorIndex(), e.what()};
  }
  return {};
}

}  // namespace

TEST_F(CursorTest, ARefusedDuplicateLeavesTheTableAndEveryIndexAsTheyWere) {
  struct TCase {
    const char* What;
    std::int32_t Id;
    std::string Name;
    std::int32_t Code;
    const char* Index;
  };
  // The rows hold even ids 2..800, names Nombre00001.. and codes 10..4000.
  const std::vector<TCase> cases{
      {"primary key in the middle", 400, "Nuevo1", 5001, "Primary"},
      {"primary key below every key", 2, "Nuevo2", 5002, "Primary"},
      {"primary key above every key", 800, "Nuevo3", 5003, "Primary"},
      {"name in another case", 401, "NOMBRE00123", 5004, "PorNombre"},
      {"name as stored", 403, NameOf(400), 5005, "PorNombre"},
      {"descending code in the middle", 405, "Nuevo6", 2000, "PorCodigo"},
      {"descending code at its first key", 407, "Nuevo7", 4000, "PorCodigo"},
      {"descending code at its last key", 409, "Nuevo8", 10, "PorCodigo"},
  };
  int table = 0;
  for (const bool nameFirst : {true, false}) {
    for (const bool inTransaction : {false, true}) {
      const std::string name = "Personas" + std::to_string(++table);
      CreateTable(name, People(nameFirst));
      auto cursor = Open(name);
      TRecordBuffer r(*cursor);
      std::vector<std::int32_t> order(400);
      for (std::int32_t n = 0; n < 400; ++n) order[n] = n + 1;
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
      for (const std::int32_t n : order) {
        FillPerson(r, 2 * n, NameOf(n), 10 * n);
        cursor->AppendRecord(r.Span());
      }
      const TIndexImage before = CheckedImage(*cursor);
      const std::uint64_t size = cursor->GetDataFileSize();
      std::string firstText;
      for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.What) + (nameFirst ? ", name first" : ", code first") +
                     (inTransaction ? ", in a transaction" : ""));
        if (inTransaction) directory->StartTransaction();
        FillPerson(r, c.Id, c.Name, c.Code);
        const TRaised raised = Raised([&] { cursor->AppendRecord(r.Span()); });
        if (inTransaction) directory->Commit(false, true);
        EXPECT_EQ(raised.Code, QUARIX_KEYVIOL);
        EXPECT_EQ(raised.Index, c.Index);
        EXPECT_NE(raised.Text.find(c.Index), std::string::npos) << raised.Text;
        EXPECT_EQ(cursor->GetTotalRecordCount(), 400);
        EXPECT_EQ(cursor->GetDataFileSize(), size);
        EXPECT_TRUE(CheckedImage(*cursor) == before);
      }
      // The keys refused with another index's duplicate go in now, each at
      // its own place in every index.
      for (const std::int32_t id : {401, 403, 405}) {
        FillPerson(r, id, "Libre" + std::to_string(id), 6000 + id);
        cursor->AppendRecord(r.Span());
      }
      const TIndexImage after = CheckedImage(*cursor);
      for (std::size_t i = 0; i < after.Records.size(); ++i)
        EXPECT_EQ(after.Records[i].size(), 403u) << "index " << i;
      cursor->SwitchToIndex(0);
      r.Clear();
      r.Int("Id", 403);
      ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
      ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
      EXPECT_EQ(r.GetText("Nombre"), "Libre403");
    }
  }
}

// Ids appended in order fill each leaf; a key just past a leaf's last key
// belongs at the end of that leaf, before the next leaf's first, and one
// below every key at the very start: the place found is the edge of a leaf,
// where the insert splits it and links the halves.
TEST_F(CursorTest, KeysAtTheEdgesOfLeavesGoInOrderAndSplitTheLeafTheyLandIn) {
  CreateTable("Bordes", People(true));
  auto cursor = Open("Bordes");
  TRecordBuffer r(*cursor);
  constexpr std::int32_t kRows = 600;
  for (std::int32_t n = 1; n <= kRows; ++n) {
    FillPerson(r, 4 * n, NameOf(4 * n), 4 * n);
    cursor->AppendRecord(r.Span());
  }
  // The last id of every leaf of the primary index, in tree order.
  std::vector<std::int32_t> leafEnds;
  {
    cursor->SwitchToIndex(0);
    TTreeCheck check(*cursor);
    std::vector<std::uint32_t> leaves;
    std::vector<TPageBuffer*> pins;
    check.Walk(cursor->GetRootPage(), nullptr, 1, leaves, pins);
    std::size_t seen = 0;
    for (const std::uint32_t leaf : leaves) {
      seen += check.Page(leaf, pins).GetKeyCount();
      // Slot s holds id 4 s: the slots were taken in order.
      leafEnds.push_back(4 * static_cast<std::int32_t>(check.records[seen - 1]));
    }
    for (TPageBuffer* pin : pins) cursor->ReleaseIndexPage(pin);
  }
  ASSERT_GT(leafEnds.size(), 4u);
  std::map<std::int32_t, bool> ids;
  for (std::int32_t n = 1; n <= kRows; ++n) ids[4 * n] = true;
  // Past each leaf's end twice (the second lands after the first, in the
  // same leaf or the half a split left), and below every key.
  std::vector<std::int32_t> added{1};
  for (const std::int32_t end : leafEnds) {
    added.push_back(end + 1);
    added.push_back(end + 2);
  }
  for (const std::int32_t id : added) {
    SCOPED_TRACE(id);
    FillPerson(r, id, NameOf(id), id);
    cursor->AppendRecord(r.Span());
    ids[id] = true;
    const TIndexImage image = CheckedImage(*cursor);
    for (const auto& records : image.Records) ASSERT_EQ(records.size(), ids.size());
  }
  // The primary index lists the ids in order, each once.
  cursor->SwitchToIndex(0);
  cursor->SetToBegin();
  std::vector<std::int32_t> walked;
  while (cursor->GetNextRecord(r.Span()) == 0) walked.push_back(r.GetInt("Id"));
  std::vector<std::int32_t> expected;
  for (const auto& [id, present] : ids) expected.push_back(id);
  EXPECT_EQ(walked, expected);
}

// Two processes append to one table, each committing as it goes, and each
// tries the key the other has just committed: the one that comes second is
// refused, on the primary key and on a unique secondary, and neither table
// image ever holds a key twice.
TEST_F(CursorTest, AKeyAnotherProcessCommittedBetweenTwoAppendsIsRefused) {
  CreateTable("Compartida", People(true));
  std::unique_ptr<TDataCursor> peerCursor;
  std::unique_ptr<TRecordBuffer> peerRecord;
  std::int32_t peerNext = 0;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    switch (command) {
      case 'o':
        peerCursor = std::make_unique<TDataCursor>(d);
        peerCursor->SetTableName("Compartida");
        peerCursor->OpenCursor();
        peerRecord = std::make_unique<TRecordBuffer>(*peerCursor);
        return 0;
      case 'a':  // the next id, with a name and code of its own
      case 'n':  // the next id again, with the name the parent gave it
        ++peerNext;
        FillPerson(*peerRecord, command == 'a' ? peerNext : 100000 + peerNext,
                   command == 'a' ? "Hijo" + std::to_string(peerNext) : NameOf(peerNext),
                   command == 'a' ? 100000 + peerNext : 200000 + peerNext);
        peerCursor->AppendRecord(peerRecord->Span());
        return 0;
      case 'c':
        return peerCursor->GetTotalRecordCount();
      default:
        return -1;
    }
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('o'), 0);

  auto cursor = Open("Compartida");
  TRecordBuffer r(*cursor);
  std::int32_t rows = 0;
  std::mt19937 random(11);
  for (std::int32_t id = 1; id <= 300; ++id) {
    SCOPED_TRACE(id);
    const bool peerFirst = random() % 2 == 0;
    // Every third round the clash is on the name, a unique secondary.
    const bool onName = id % 3 == 0;
    const char command = onName ? 'n' : 'a';
    if (peerFirst) {
      ASSERT_EQ(peer.Do(command), 0);
      FillPerson(r, onName ? 300000 + id : id, NameOf(onName ? id : 300000 + id), 300000 + id);
      const bool inTransaction = id % 5 == 0;
      if (inTransaction) directory->StartTransaction();
      EXPECT_EQ(Raised([&] { cursor->AppendRecord(r.Span()); }).Code, QUARIX_KEYVIOL);
      if (inTransaction) directory->Commit(false, true);
    } else {
      FillPerson(r, onName ? 300000 + id : id, NameOf(onName ? id : 300000 + id), 300000 + id);
      cursor->AppendRecord(r.Span());
      EXPECT_EQ(peer.Do(command), -static_cast<std::int32_t>(QUARIX_KEYVIOL));
    }
    ++rows;
    ASSERT_EQ(cursor->GetTotalRecordCount(), rows);
    ASSERT_EQ(peer.Do('c'), rows);
  }
  cursor->Refresh();
  const TIndexImage image = CheckedImage(*cursor);
  for (const auto& records : image.Records)
    EXPECT_EQ(records.size(), static_cast<std::size_t>(rows));
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace quarix
