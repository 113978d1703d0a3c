// The storage environment the engine takes at start: every read, write,
// flush, cut and rename of a file on disk passes through it, a failure it
// reports reaches the caller as the engine's error, and the real one is back
// once the engine that installed another stops.
#include "engine/core/os/storage_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/storage/engine_file.h"
#include "fault_storage_env.h"
#include "temp_folder.h"

namespace quarix {
namespace {

using testing::TFaultStorageEnv;

TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

TEST(StorageEnv, EveryFileCallPassesThroughItAndItsFailuresReachTheCaller) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  TFaultStorageEnv env;
  TDataEngine engine;
  engine.StorageEnv = &env;
  EXPECT_EQ(&CurrentStorageEnv(), &RealStorageEnv());
  engine.StartEngine("quarix.lck");
  EXPECT_EQ(&CurrentStorageEnv(), &env);

  TFileRegistry registry;
  {
    TEngineFile f(folder.File("Diario.dat"), false, &registry);
    f.CreateFile();
    f.Write("abcdefghij", 10);
    EXPECT_EQ(env.Count(TFaultStorageEnv::kWrite), 1u);
    f.FlushOSBuffers();
    EXPECT_EQ(env.Count(TFaultStorageEnv::kFlush), 1u);
    char got[4] = {};
    EXPECT_EQ(f.ReadAt(2, got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "cde");
    EXPECT_EQ(env.Count(TFaultStorageEnv::kRead), 1u);
    EXPECT_TRUE(f.Truncate(4));
    EXPECT_EQ(env.Count(TFaultStorageEnv::kTruncate), 1u);
    EXPECT_EQ(f.GetSize(), 4u);

    // The second write from now fails, as a full disk would; the first and
    // the third go through.
    env.Arm(TFaultStorageEnv::kWrite, 2, TFaultStorageEnv::TAction::Fail);
    f.Seek(kSeekFromStart, 4);
    f.Write("x", 1);
    EXPECT_EQ(CodeOf([&] { f.Write("y", 1); }), QUARIX_WRITEERR);
    f.Write("z", 1);
    EXPECT_EQ(env.Failures(), 1u);
    EXPECT_EQ(f.GetSize(), 6u);
    env.Arm(TFaultStorageEnv::kFlush, 1, TFaultStorageEnv::TAction::Fail);
    EXPECT_NE(CodeOf([&] { f.FlushOSBuffers(); }), QUARIX_NONE);
    env.Arm(TFaultStorageEnv::kRead, 1, TFaultStorageEnv::TAction::Fail);
    EXPECT_LT(f.ReadAt(0, got, 1), 0);
    env.Arm(TFaultStorageEnv::kTruncate, 1, TFaultStorageEnv::TAction::Fail);
    EXPECT_FALSE(f.Truncate(1));
    EXPECT_EQ(f.GetSize(), 6u);
    f.Close();

    env.Arm(TFaultStorageEnv::kRename, 1, TFaultStorageEnv::TAction::Fail);
    EXPECT_NE(CodeOf([&] { f.Rename(folder.File("Libro.dat")); }), QUARIX_NONE);
    EXPECT_TRUE(std::filesystem::exists(folder.File("Diario.dat")));
    f.Rename(folder.File("Libro.dat"));
    EXPECT_TRUE(std::filesystem::exists(folder.File("Libro.dat")));
    EXPECT_EQ(env.Count(TFaultStorageEnv::kRename), 2u);
  }
  engine.StopEngine();
  EXPECT_EQ(&CurrentStorageEnv(), &RealStorageEnv());
}

}  // namespace
}  // namespace quarix
