// What the engine does with a table when a write fails part-way: a full
// disk is real here, a file-size limit of the process (RLIMIT_FSIZE), under
// which every write that would grow a file beyond the limit fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "cursor_test_helpers.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"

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

}  // namespace
}  // namespace quarix
