// Records found one at a time by key, as a delete by key in key order finds
// them: where they lie a few slots apart, one read of the file brings the
// next ones with it; where they lie far apart, each costs one read of its
// own and nothing more.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/os/storage_env.h"

namespace quarix {
namespace {

constexpr std::int32_t kRecords = 4000;

// Reads of whole records from the data file, told from index pages by their
// length: how many reads, and how many records they brought.
class TRecordReadCount : public TStorageEnv {
 public:
  TRecordReadCount(std::uint32_t recordLength, std::uint32_t pageLength)
      : record_(recordLength), page_(pageLength) {
    SetStorageEnv(this);
  }
  ~TRecordReadCount() override { SetStorageEnv(nullptr); }
  std::int32_t Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                    std::uint32_t count) override {
    if (count % record_ == 0 && count % page_ != 0) {
      const std::lock_guard<std::mutex> guard(lock_);
      ++calls_;
      records_ += count / record_;
    }
    return TStorageEnv::Read(file, offset, buffer, count);
  }
  int Calls() {
    const std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int Records() {
    const std::lock_guard<std::mutex> guard(lock_);
    return records_;
  }

 private:
  const std::uint32_t record_;
  const std::uint32_t page_;
  std::mutex lock_;
  int calls_ = 0;
  int records_ = 0;
};

class KeyedRecordReadsTest : public CursorTest {
 protected:
  void CreateBook(const std::string& name) {
    CreateTable(name,
                MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 40}}, {{"", {1}, true}}));
    auto filler = Open(name);
    TRecordBuffer r(*filler);
    directory->StartTransaction();
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      r.Clear();
      r.Int("Id", id).Text("Texto", TextOf(id));
      filler->AppendRecord(r.Span());
    }
    directory->Commit(false, true);
    filler->CloseCursor(false);
  }
  static std::string TextOf(std::int32_t id) { return "asiento " + std::to_string(id); }
};

TEST_F(KeyedRecordReadsTest, DeletesByKeyReadNearbyRecordsTogetherAndFarOnesAlone) {
  struct TCase {
    const char* Name;
    std::vector<std::int32_t> Ids;
    // Most reads of the file for each hundred deletes, and most records
    // read for each one deleted.
    int CallsPerHundred;
    int RecordsPerDelete;
  };
  std::vector<std::int32_t> up, down, scattered;
  for (std::int32_t id = 10; id <= kRecords; id += 10) up.push_back(id);
  down.assign(up.rbegin(), up.rend());
  // A thousand slots or more apart from one to the next: a window would
  // bring records no later delete wants.
  for (std::int32_t k = 0; k < 60; ++k) scattered.push_back(k * 1237 % kRecords + 1);
  // Before, every delete read its record alone: a hundred reads for a
  // hundred deletes.
  const TCase cases[] = {
      {"DecenasArriba", up, 25, 12},
      {"DecenasAbajo", down, 25, 12},
      {"Dispersos", scattered, 100, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CreateBook(c.Name);
    const TDataCacheSize size(16 << 10);
    // Opened afresh: nothing of the table is cached.
    auto cursor = Open(c.Name);
    cursor->SwitchToIndex(0);
    TRecordBuffer r(*cursor);
    const std::uint32_t length = cursor->Table().DataFile().Image().Header.RecordLength;
    const std::uint32_t page = cursor->Table().IndexFile().PageSize();
    ASSERT_NE(page % length, 0u);
    TRecordReadCount reads(length, page);
    directory->StartTransaction();
    for (const std::int32_t id : c.Ids) {
      r.Clear();
      r.Int("Id", id);
      ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0)) << id;
      ASSERT_EQ(r.GetInt("Id"), id);
      cursor->DeleteRecord(r.Span(), false);
    }
    directory->Commit(false, true);
    const int deletes = static_cast<int>(c.Ids.size());
    EXPECT_GE(reads.Calls(), 1);
    EXPECT_LE(reads.Calls() * 100, c.CallsPerHundred * deletes) << reads.Calls();
    EXPECT_LE(reads.Records(), c.RecordsPerDelete * deletes) << reads.Records();
    cursor->CloseCursor(false);

    // Every record deleted is gone and every other one is there whole.
    auto check = Open(c.Name);
    check->SwitchToIndex(0);
    TRecordBuffer k(*check);
    EXPECT_EQ(check->GetRecordCount(), kRecords - deletes);
    const std::vector<std::int32_t> gone(c.Ids.begin(), c.Ids.end());
    int wrong = 0;
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      k.Clear();
      k.Int("Id", id);
      const bool found = check->FindKey(false, k.Span(), k.Span(), 0, false, 0);
      const bool deleted = std::find(gone.begin(), gone.end(), id) != gone.end();
      if (found == deleted || (found && k.GetText("Texto") != TextOf(id))) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    check->CloseCursor(false);
  }
}

}  // namespace
}  // namespace quarix
