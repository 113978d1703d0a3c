// What the engine does with a table when a write fails part-way: a full
// disk is real here, a file-size limit of the process (RLIMIT_FSIZE), under
// which every write that would grow a file beyond the limit fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "cursor_test_helpers.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"

namespace quarix {
namespace {

// While it lives, no file of the process grows beyond `bytes`.
class TDiskFull {
 public:
  explicit TDiskFull(std::uint64_t bytes) {
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~TDiskFull() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }
  TDiskFull(const TDiskFull&) = delete;
  TDiskFull& operator=(const TDiskFull&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = nullptr;
};

TTableDefinition Journal() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}},
                        {{"", {1}, true}, {"PorNombre", {2}}});
}

struct THookLog {
  std::vector<TErrorCode> codes;
  static void Record(void* owner, const EQuarixEngineError& error) {
    static_cast<THookLog*>(owner)->codes.push_back(error.ErrorCode());
  }
};

class FailurePathTest : public CursorTest {
 protected:
  std::uint64_t DataFileSize() { return std::filesystem::file_size(folder.File("Diario.dat")); }

  void Fill(TDataCursor& c, int count) {
    TRecordBuffer r(c);
    for (int i = 1; i <= count; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nombre", "Cliente " + std::to_string(i));
      c.AppendRecord(r.Span());
    }
  }
};

TEST_F(FailurePathTest, AnExclusiveTableThatCannotBeWrittenAtCloseKeepsItsChanges) {
  CreateTable("Diario", Journal());
  auto cursor = Open("Diario", true);
  Fill(*cursor, 300);
  {
    TDiskFull full(DataFileSize());
    EXPECT_THROW(cursor->CloseCursor(false), EQuarixEngineError);
  }
  // The table object kept what it could not write; the next close writes it.
  cursor = Open("Diario", true);
  EXPECT_EQ(cursor->GetRecordCount(), 300);
  cursor->CloseCursor(false);
  directory->CloseIdleTables();
  EXPECT_EQ(Open("Diario")->GetRecordCount(), 300);
}

TEST_F(FailurePathTest, AWriteLostWhereNothingCanRaiseReachesTheErrorHook) {
  CreateTable("Diario", Journal());
  auto cursor = Open("Diario", true);
  Fill(*cursor, 300);
  THookLog log;
  SetEngineErrorHook(&log, &THookLog::Record);
  {
    TDiskFull full(DataFileSize());
    EXPECT_THROW(cursor->CloseCursor(false), EQuarixEngineError);
    log.codes.clear();
    directory->CloseIdleTables();
  }
  SetEngineErrorHook(nullptr, nullptr);
  EXPECT_FALSE(log.codes.empty());
  EXPECT_EQ(directory->TableCount(), 0u);
}

// Reaches a secondary index directly, to take one key out of it.
class TDamagingCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  void RemoveSecondaryKey(std::span<const std::uint8_t> record) {
    TKeyBuffer key{};
    SelectIndex(1);
    BuildKeyFromRecord(record, key);
    DeleteKey(key);
    SelectIndex(0);
    FlushBuffers(true, false, true, true, false);
  }
};

// SmallCache is a shared cursor whose index cache holds so few pages that
// it writes changed ones to disk during the operation to make room.
enum class TMode { Shared, SmallCache, Exclusive, Transaction };

class HalfDoneOperationTest : public FailurePathTest, public ::testing::WithParamInterface<TMode> {
 protected:
  void SetUp() override {
    FailurePathTest::SetUp();
    CreateTable("Diario", Journal());
    {
      auto c = Open("Diario", true);
      Fill(*c, 5);
    }
    TDamagingCursor damage(*directory);
    damage.SetTableName("Diario");
    damage.SetExclusive(true);
    damage.OpenCursor();
    TRecordBuffer key(damage);
    key.Int("Id", 1);
    TRecordBuffer r(damage);
    ASSERT_TRUE(damage.FindRecordKey(key.Span(), r.Span()));
    damage.RemoveSecondaryKey(r.Span());
    damage.CloseCursor(false);
  }

  // Id -> Nombre of every record reachable through the primary index.
  std::map<std::int32_t, std::string> ByPrimary() {
    std::map<std::int32_t, std::string> out;
    auto c = Open("Diario");
    TRecordBuffer r(*c);
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) out[r.GetInt("Id")] = r.GetText("Nombre");
    EXPECT_EQ(c->GetRecordCount(), static_cast<std::int32_t>(out.size()));
    return out;
  }
};

TEST_P(HalfDoneOperationTest, AFailedModifyOrDeleteLeavesTheRecordAsItWas) {
  const std::map<std::int32_t, std::string> before = ByPrimary();
  ASSERT_EQ(before.size(), 5u);
  const TMode mode = GetParam();
  if (mode == TMode::Transaction) directory->StartTransaction();
  if (mode == TMode::SmallCache) {
    directory->CloseIdleTables();
    GetEngine().MaxTableIndexBufferCount = 1;
  }
  {
    auto c = Open("Diario", mode == TMode::Exclusive);
    TRecordBuffer key(*c);
    key.Int("Id", 1);
    TRecordBuffer r(*c);
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(c->GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Text("Nombre", "otro nombre");
    try {
      c->ModifyRecord(r.Span());
      ADD_FAILURE() << "modified";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_INDEXCORRUPT);
    }
    c->CancelRecord();
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
    EXPECT_EQ(r.GetText("Nombre"), "Cliente 1");
    try {
      c->DeleteRecord(r.Span());
      ADD_FAILURE() << "deleted";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_INDEXCORRUPT);
    }
    // The cursor's own table still answers as before.
    EXPECT_EQ(c->GetRecordCount(), 5);
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
  }
  if (mode == TMode::Transaction) directory->Commit(false, true);
  directory->CloseIdleTables();
  GetEngine().MaxTableIndexBufferCount = 8192;
  EXPECT_EQ(ByPrimary(), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfDoneOperationTest,
                         ::testing::Values(TMode::Shared, TMode::SmallCache, TMode::Exclusive,
                                           TMode::Transaction));

TEST_F(FailurePathTest, ADiskFullWhileTheNewBlobIsWrittenKeepsTheOldValue) {
  CreateTable("Notas",
              MakeDefinition({{"Id", ftInteger}, {"Nota", ftBlob, 0, fstMemo}}, {{"", {1}}}));
  std::vector<std::uint8_t> old(3000);
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 13);
  const auto readNote = [&](TDataCursor& c) {
    TRecordBuffer key(c);
    key.Int("Id", 1);
    TRecordBuffer r(c);
    EXPECT_TRUE(c.FindRecordKey(key.Span(), r.Span()));
    const int field = c.FieldDescByName("Nota").FieldNo;
    std::vector<std::uint8_t> value(
        c.Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenRead));
    c.Blobs().GetBlob(field, r.Span(), false, value, 0);
    c.Blobs().FreeBlob(field, r.Span(), false);
    return value;
  };
  auto cursor = Open("Notas");
  const int field = cursor->FieldDescByName("Nota").FieldNo;
  for (std::int32_t id : {1, 2}) {
    TRecordBuffer r(*cursor);
    r.Int("Id", id);
    cursor->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
    cursor->Blobs().PutBlob(field, r.Span(), false, old, 0);
    cursor->AppendRecord(r.Span());
    cursor->Blobs().FreeBlob(field, r.Span(), false);
  }
  TRecordBuffer key(*cursor);
  key.Int("Id", 1);
  TRecordBuffer r(*cursor);
  // A value the cache holds whole fails when the operation writes it out;
  // a large one already when the cache makes room by writing blocks.
  for (const std::size_t size : {std::size_t{5000}, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), QUARIX_NONE);
    cursor->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
    const std::vector<std::uint8_t> larger(size, 'n');
    cursor->Blobs().PutBlob(field, r.Span(), false, larger, 0);
    {
      TDiskFull full(std::filesystem::file_size(folder.File("Notas.blb")));
      EXPECT_THROW(cursor->ModifyRecord(r.Span()), EQuarixEngineError);
    }
    cursor->Blobs().FreeAllBlobs(true);
    cursor->CancelRecord();
    EXPECT_EQ(readNote(*cursor), old);
  }
  cursor.reset();

  // What the disk holds, read by a session of its own.
  TDataSession* other = engine.CreateSession();
  auto fresh = Open("Notas", false, other->OpenDataDirectory("Otra", folder.path()));
  EXPECT_EQ(fresh->GetRecordCount(), 2);
  EXPECT_EQ(readNote(*fresh), old);
  fresh.reset();
  engine.FreeSession(other);
}

}  // namespace
}  // namespace quarix
