// Random lock and unlock sequences against a plain list that answers what
// byte-range locks must answer: a range is granted when no byte of it is
// held by anyone, and only its holder releases it, by its start. Ranges
// are packed close together so that overlapping and adjacent ones meet all
// the time, and locks are released in whatever order the sequence picks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/core/locks/lock_runs.h"
#include "engine/core/os/os_files.h"
#include "engine/core/os/os_locks.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/memory_file.h"
#include "engine/core/storage/physical_file.h"
#include "temp_folder.h"

namespace quarix {
namespace {

using testing::LeasesWork;
using testing::Pipe;
using testing::WaitChild;

// Just below the top of a table's record-lock region, where record locks
// run downward one byte each.
constexpr std::int64_t kBase = 4294967295LL - 400;
constexpr std::int64_t kSpan = 400;

struct THeld {
  int owner;
  std::int64_t start;
  std::int64_t length;
};

class TReference {
 public:
  // The file objects release a range by its start alone; the system layer
  // wants its length too.
  explicit TReference(bool exactLength = false) : exactLength_(exactLength) {}

  bool Lock(int owner, std::int64_t start, std::int64_t length) {
    for (const THeld& h : held_)
      if (h.start < start + length && start < h.start + h.length) return false;
    held_.push_back({owner, start, length});
    return true;
  }
  bool Unlock(int owner, std::int64_t start, std::int64_t length) {
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (held_[i].start == start && held_[i].owner == owner &&
          (!exactLength_ || held_[i].length == length)) {
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  const std::vector<THeld>& Held() const { return held_; }

 private:
  bool exactLength_;
  std::vector<THeld> held_;
};

struct TStep {
  bool lock;
  int owner;
  std::int64_t start;
  std::int64_t length;
};

// The next step of a sequence: mostly one-byte record locks, some short
// ranges, now and then a wide one; unlocks mostly of a held range picked at
// random, sometimes of a start that may not be held, with any length.
TStep NextStep(std::mt19937& random, const TReference& model, int owners) {
  TStep step{};
  step.owner = static_cast<int>(random() % static_cast<unsigned>(owners));
  step.lock = random() % 100 < 55 || model.Held().empty();
  const unsigned kind = random() % 100;
  step.length = kind < 70 ? 1 : kind < 95 ? 1 + random() % 12 : 1 + random() % 120;
  step.start = kBase + static_cast<std::int64_t>(random() % kSpan);
  if (!step.lock && random() % 100 < 80) {
    const THeld& h = model.Held()[random() % model.Held().size()];
    step.start = h.start;
    if (random() % 100 < 80) step.length = h.length;
    // Mostly its holder; another owner must be refused.
    if (random() % 100 < 85) step.owner = h.owner;
  }
  return step;
}

// One file object per owner of the model.
template <typename TFile>
void RunSequence(std::vector<TFile*> files, std::uint32_t seed, int steps,
                 bool exactLength = false) {
  std::mt19937 random(seed);
  TReference model(exactLength);
  const int owners = static_cast<int>(files.size());
  for (int i = 0; i < steps; ++i) {
    const TStep s = NextStep(random, model, owners);
    TFile& file = *files[static_cast<std::size_t>(s.owner)];
    if (s.lock) {
      ASSERT_EQ(file.LockRange(s.start, s.length), model.Lock(s.owner, s.start, s.length))
          << "step " << i << " lock " << s.start - kBase << "+" << s.length << " by " << s.owner;
    } else {
      ASSERT_EQ(file.UnlockRange(s.start, s.length), model.Unlock(s.owner, s.start, s.length))
          << "step " << i << " unlock " << s.start - kBase << " by " << s.owner;
    }
  }
  // Every byte is held exactly where the model says.
  for (std::int64_t at = kBase - 2; at < kBase + kSpan + 122; ++at) {
    bool held = false;
    for (const THeld& h : model.Held()) held = held || (h.start <= at && at < h.start + h.length);
    TFile& probe = *files[static_cast<std::size_t>(random() % files.size())];
    ASSERT_EQ(probe.LockRange(at, 1), !held) << "byte " << at - kBase;
    if (!held) {
      ASSERT_TRUE(probe.UnlockRange(at, 1));
    }
  }
  // Released in a shuffled order, everything comes free.
  std::vector<THeld> rest = model.Held();
  std::shuffle(rest.begin(), rest.end(), random);
  for (const THeld& h : rest)
    ASSERT_TRUE(files[static_cast<std::size_t>(h.owner)]->UnlockRange(h.start, h.length));
  for (TFile* file : files) {
    ASSERT_TRUE(file->LockRange(kBase - 2, kSpan + 124));
    ASSERT_TRUE(file->UnlockRange(kBase - 2, kSpan + 124));
  }
}

// A transaction's record locks come one byte at a time, downward or in any
// order; neighbours of one owner and one length must share an entry, or a
// million-record transaction would keep a million of them.
TEST(LockRuns, NeighboursShareAnEntryUntilReleasedApart) {
  TLockRuns runs;
  const int a = 0, b = 0;
  for (std::int64_t n = 1; n <= 1000; ++n) runs.Add(&a, kBase + kSpan - n, 1);
  EXPECT_EQ(runs.RunCount(), 1u);
  runs.Add(&b, kBase + kSpan, 1);          // adjacent, another owner
  runs.Add(&a, kBase + kSpan - 1010, 10);  // adjacent, another length
  EXPECT_EQ(runs.RunCount(), 3u);
  EXPECT_EQ(runs.Find(&a, kBase + kSpan - 500), 1);
  EXPECT_EQ(runs.Find(&b, kBase + kSpan - 500), -1);
  EXPECT_EQ(runs.Find(&a, kBase + kSpan - 1005), -1);  // inside, not a start

  // Released from the middle, then its ends, then filled in again.
  EXPECT_EQ(runs.Remove(&a, kBase + kSpan - 500), 1);
  EXPECT_EQ(runs.Remove(&a, kBase + kSpan - 500), -1);
  EXPECT_EQ(runs.RunCount(), 4u);
  EXPECT_FALSE(runs.Overlaps(kBase + kSpan - 500, kBase + kSpan - 500));
  EXPECT_TRUE(runs.Overlaps(kBase + kSpan - 500, kBase + kSpan - 499));
  EXPECT_EQ(runs.Remove(&a, kBase + kSpan - 1000), 1);
  EXPECT_EQ(runs.Remove(&a, kBase + kSpan - 1), 1);
  EXPECT_EQ(runs.RunCount(), 4u);
  runs.Add(&a, kBase + kSpan - 500, 1);
  runs.Add(&a, kBase + kSpan - 1000, 1);
  runs.Add(&a, kBase + kSpan - 1, 1);
  EXPECT_EQ(runs.RunCount(), 3u);

  runs.RemoveOwner(&a);
  EXPECT_EQ(runs.RunCount(), 1u);
  EXPECT_EQ(runs.Remove(&b, kBase + kSpan), 1);
  EXPECT_TRUE(runs.Empty());
}

// Runs of one-byte locks taken or given back in one step, as a transaction
// locks and releases neighbouring records, mixed with single ones: each
// lock of a run must behave as if taken alone, and a run that cannot be
// had or is not held whole must change nothing.
// `partlyKept`: the system layer refuses a held run that is partly kept in
// the process and partly with the system; the table then gives its locks
// back one by one, and so does the sequence.
template <typename TFile>
void RunRunSequence(std::vector<TFile*> files, std::uint32_t seed, int steps,
                    bool partlyKept = false) {
  std::mt19937 random(seed);
  TReference model(true);
  const auto holds = [&](int owner, std::int64_t at) {
    for (const THeld& h : model.Held())
      if (h.owner == owner && h.start == at && h.length == 1) return true;
    return false;
  };
  for (int i = 0; i < steps; ++i) {
    const int owner = static_cast<int>(random() % files.size());
    TFile& file = *files[static_cast<std::size_t>(owner)];
    const bool lock = random() % 100 < 55 || model.Held().empty();
    const std::int64_t count = random() % 100 < 40 ? 1 : 2 + random() % 30;
    std::int64_t start = kBase + static_cast<std::int64_t>(random() % kSpan);
    if (!lock && random() % 100 < 80) start = model.Held()[random() % model.Held().size()].start;
    if (lock) {
      bool free = true;
      for (const THeld& h : model.Held())
        free = free && !(h.start < start + count && start < h.start + h.length);
      if (free)
        for (std::int64_t k = 0; k < count; ++k) model.Lock(owner, start + k, 1);
      ASSERT_EQ(file.LockRangeRun(start, 1, count), free)
          << "step " << i << " lock run " << start - kBase << "+" << count << " by " << owner;
    } else {
      bool held = true;
      for (std::int64_t k = 0; k < count && held; ++k) held = holds(owner, start + k);
      if (held)
        for (std::int64_t k = 0; k < count; ++k) model.Unlock(owner, start + k, 1);
      bool released = file.UnlockRangeRun(start, 1, count);
      if (partlyKept && held && !released && count > 1) {
        for (std::int64_t k = 0; k < count; ++k) ASSERT_TRUE(file.UnlockRange(start + k, 1));
        released = true;
      }
      ASSERT_EQ(released, held) << "step " << i << " unlock run " << start - kBase << "+" << count
                                << " by " << owner;
    }
  }
  for (std::int64_t at = kBase - 2; at < kBase + kSpan + 34; ++at) {
    bool held = false;
    for (const THeld& h : model.Held()) held = held || h.start == at;
    TFile& probe = *files[static_cast<std::size_t>(random() % files.size())];
    ASSERT_EQ(probe.LockRange(at, 1), !held) << "byte " << at - kBase;
    if (!held) {
      ASSERT_TRUE(probe.UnlockRange(at, 1));
    }
  }
  // Every lock of a run goes back alone, in any order.
  std::vector<THeld> rest = model.Held();
  std::shuffle(rest.begin(), rest.end(), random);
  for (const THeld& h : rest)
    ASSERT_TRUE(files[static_cast<std::size_t>(h.owner)]->UnlockRange(h.start, 1));
  for (TFile* file : files) {
    ASSERT_TRUE(file->LockRange(kBase - 2, kSpan + 36));
    ASSERT_TRUE(file->UnlockRange(kBase - 2, kSpan + 36));
  }
}

TEST(LockRuns, RunsOfRangesAreAddedAndRemovedAsTheirRangesOneByOne) {
  TLockRuns runs;
  const int a = 0, b = 0;
  runs.Add(&a, kBase + 10, 1, 20);
  runs.Add(&a, kBase + 30, 1, 5);  // joins the run before it
  runs.Add(&a, kBase + 5, 1, 5);   // and the one after
  EXPECT_EQ(runs.RunCount(), 1u);
  EXPECT_TRUE(runs.HoldsRun(&a, kBase + 5, 1, 30));
  EXPECT_FALSE(runs.HoldsRun(&a, kBase + 5, 1, 31));
  EXPECT_FALSE(runs.HoldsRun(&b, kBase + 5, 1, 3));
  EXPECT_FALSE(runs.HoldsRun(&a, kBase + 5, 2, 3));
  // Nothing goes when the whole run is not held.
  EXPECT_FALSE(runs.RemoveRun(&a, kBase + 30, 1, 6));
  EXPECT_TRUE(runs.HoldsRun(&a, kBase + 5, 1, 30));
  EXPECT_TRUE(runs.RemoveRun(&a, kBase + 12, 1, 3));
  EXPECT_EQ(runs.RunCount(), 2u);
  EXPECT_EQ(runs.Find(&a, kBase + 11), 1);
  EXPECT_EQ(runs.Find(&a, kBase + 12), -1);
  EXPECT_EQ(runs.Find(&a, kBase + 15), 1);
  EXPECT_TRUE(runs.RemoveRun(&a, kBase + 5, 1, 7));
  EXPECT_TRUE(runs.RemoveRun(&a, kBase + 34, 1, 1));
  EXPECT_TRUE(runs.RemoveRun(&a, kBase + 15, 1, 19));
  EXPECT_TRUE(runs.Empty());
  // Ranges of four bytes, as a run too.
  runs.Add(&b, kBase, 4, 10);
  EXPECT_FALSE(runs.HoldsRun(&b, kBase + 2, 4, 1));
  EXPECT_TRUE(runs.RemoveRun(&b, kBase + 8, 4, 2));
  EXPECT_EQ(runs.Remove(&b, kBase + 4), 4);
  EXPECT_EQ(runs.RunCount(), 2u);
}

// Thousands of scattered ranges of three owners, taken and given back
// singly and in runs, in any order, with an owner dropped now and then:
// enough of them that the list keeps them in many pieces, which split,
// empty and join as they go. After every step the list answers as the
// reference, here one entry per byte; now and then every byte, the walk
// down a window and the number of entries (touching ranges of one owner
// and length always share one) are checked too.
TEST(LockRuns, ManyScatteredRangesAgreeWithTheReference) {
  constexpr std::int64_t kWide = 6000;
  constexpr std::int64_t kLow = kBase - kWide;
  struct TByte {
    int owner = -1;
    std::int64_t start = 0, length = 0;
  };
  std::vector<TByte> bytes(kWide + 100);
  const auto byte = [&](std::int64_t at) -> TByte& {
    return bytes[static_cast<std::size_t>(at - kLow)];
  };
  const auto holds = [&](int owner, std::int64_t at, std::int64_t length) {
    return byte(at).owner == owner && byte(at).start == at && byte(at).length == length;
  };
  const auto mark = [&](int owner, std::int64_t at, std::int64_t length) {
    for (std::int64_t k = 0; k < length; ++k) byte(at + k) = {owner, at, length};
  };
  const int owners[3] = {0, 0, 0};
  std::mt19937 random(91);
  TLockRuns runs;
  std::int64_t heldBytes = 0;
  const auto takeStep = [&](int step) {
    const int owner = static_cast<int>(random() % 3);
    const std::int64_t unit = random() % 10 < 8 ? 1 : 1 + random() % 4;
    const std::int64_t count = random() % 10 < 7 ? 1 : 1 + random() % 20;
    const std::int64_t start = kLow + static_cast<std::int64_t>(random() % kWide);
    // Mostly locks for a while, so the list grows to thousands of entries,
    // then mostly unlocks, so that it shrinks again.
    if (heldBytes == 0 || random() % 100 < (step % 10000 < 6000 ? 75u : 30u)) {
      bool free = true;
      for (std::int64_t at = start; at < start + unit * count; ++at)
        free = free && byte(at).owner < 0;
      if (random() % 2 == 0) {
        ASSERT_EQ(runs.TryAdd(&owners[owner], start, unit, count), free) << "step " << step;
      } else if (free) {
        runs.Add(&owners[owner], start, unit, count);
      }
      if (!free) return;
      for (std::int64_t k = 0; k < count; ++k) mark(owner, start + k * unit, unit);
      heldBytes += unit * count;
      return;
    }
    // Given back by its holder from the start of a held range, or tried by
    // another owner or from inside one.
    std::int64_t at = start;
    while (byte(at).owner < 0) at = kLow + static_cast<std::int64_t>(random() % kWide);
    const TByte h = byte(at);
    const int by = random() % 10 < 8 ? h.owner : owner;
    const std::int64_t from = random() % 10 < 8 ? h.start : at;
    const std::int64_t n = random() % 10 < 7 ? 1 : 1 + random() % 6;
    bool held = true;
    for (std::int64_t k = 0; k < n && held; ++k)
      held = from + k * h.length < kBase + 90 && holds(by, from + k * h.length, h.length);
    if (n == 1 && random() % 2 == 0) {
      ASSERT_EQ(runs.Remove(&owners[by], from), held ? h.length : -1) << "step " << step;
    } else {
      ASSERT_EQ(runs.RemoveRun(&owners[by], from, h.length, n), held) << "step " << step;
    }
    if (!held) return;
    for (std::int64_t k = 0; k < n; ++k) mark(-1, from + k * h.length, h.length);
    heldBytes -= n * h.length;
  };
  for (int step = 0; step < 30000; ++step) {
    takeStep(step);
    if (HasFatalFailure()) return;
    if (step % 7919 == 7918) {
      const int gone = static_cast<int>(random() % 3);
      runs.RemoveOwner(&owners[gone]);
      for (TByte& b : bytes)
        if (b.owner == gone) {
          b.owner = -1;
          --heldBytes;
        }
    }
    if (step % 1000 < 995) continue;
    std::size_t entries = 0;
    std::int64_t lowest = -1, highest = -1;
    const TByte* previous = nullptr;
    for (std::int64_t at = kLow; at < kBase + 90; ++at) {
      const TByte& b = byte(at);
      ASSERT_EQ(runs.Overlaps(at, at), b.owner >= 0) << "step " << step << " byte " << at;
      for (int o = 0; o < 3; ++o)
        ASSERT_EQ(runs.Find(&owners[o], at), holds(o, at, b.length) ? b.length : -1);
      if (b.owner < 0 || b.start != at) continue;
      if (lowest < 0) lowest = at;
      highest = at + b.length - 1;
      entries += previous == nullptr || previous->owner != b.owner ||
                         previous->length != b.length || previous->start + previous->length != at
                     ? 1
                     : 0;
      previous = &b;
    }
    ASSERT_EQ(runs.RunCount(), entries) << "step " << step;
    ASSERT_EQ(runs.Empty(), heldBytes == 0);
    if (heldBytes > 0) {
      EXPECT_EQ(runs.FirstByte(), lowest);
      EXPECT_EQ(runs.LastByte(), highest);
    }
    // The walk down a window meets every held byte in it once, highest
    // first, each with its owner.
    const std::int64_t low = kLow + static_cast<std::int64_t>(random() % kWide);
    const std::int64_t high = std::min(low + static_cast<std::int64_t>(random() % 700), kBase + 89);
    std::int64_t below = INT64_MAX, met = 0, expected = 0;
    runs.ForEachRunDown(low, high, [&](std::int64_t first, std::int64_t last, const void* who) {
      ASSERT_LT(last, below);
      below = first;
      for (std::int64_t at = std::max(first, low); at <= std::min(last, high); ++at, ++met)
        ASSERT_EQ(who, byte(at).owner >= 0 ? &owners[byte(at).owner] : nullptr);
    });
    for (std::int64_t at = low; at <= high; ++at) expected += byte(at).owner >= 0 ? 1 : 0;
    EXPECT_EQ(met, expected) << "step " << step;
  }
  // Given back from the lowest up, the lowest entries go first: a range
  // below all that are left is still free, and is taken and given back.
  for (std::int64_t at = kLow; at < kBase + 90; ++at) {
    const TByte b = byte(at);
    if (b.owner < 0 || b.start != at) continue;
    ASSERT_EQ(runs.Remove(&owners[b.owner], at), b.length);
    ASSERT_FALSE(runs.Overlaps(kLow - 3, at + b.length - 1)) << "byte " << at;
    ASSERT_TRUE(runs.TryAdd(&owners[0], kLow - 2, 1));
    ASSERT_EQ(runs.Remove(&owners[0], kLow - 2), 1);
  }
  EXPECT_TRUE(runs.Empty());
}

TEST(LockListModel, RunsOnAMemoryFileAgreeWithTheirLocksOneByOne) {
  for (std::uint32_t seed = 51; seed <= 53; ++seed) {
    TMemoryFile file;
    RunRunSequence<TMemoryFile>({&file}, seed, 4000);
  }
}

TEST(LockListModel, MemoryFileAgreesWithTheReference) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    TMemoryFile file;
    RunSequence<TMemoryFile>({&file}, seed, 20000);
  }
}

// A wider span below the top, for the sets one process holds while another
// opens the file.
constexpr std::int64_t kWideSpan = 20000;
constexpr std::int64_t kWideBase = 4294967295LL - kWideSpan - 10;

class LockListModelOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    path_ = folder_.File("Diario.dat");
    TempFolder::Write(path_, "x");
  }
  TempFolder folder_;
  std::string path_;
};

// Two objects on one file, as two opens of one table file: each keeps its
// own list, and the process-wide list and the system keep them apart.
TEST_F(LockListModelOnDisk, TwoObjectsOfOneProcessAgreeWithTheReference) {
  for (std::uint32_t seed = 11; seed <= 13; ++seed) {
    TPhysicalFile a, b;
    a.SetName(path_);
    b.SetName(path_);
    ASSERT_GT(a.Open(), 0);
    ASSERT_GT(b.Open(), 0);
    RunSequence<TPhysicalFile>({&a, &b}, seed, 6000);
  }
}

// The system layer on its own, two handles of one file. A handle that
// locks a range overlapping its own is refused by the process-wide list
// alone: the system would let the same open file description have it.
struct TOSLockHandle {
  TOSFileHandle handle;
  bool LockRange(std::int64_t offset, std::int64_t length) {
    return OSLockFile(handle, offset, length);
  }
  bool UnlockRange(std::int64_t offset, std::int64_t length) {
    return OSUnlockFile(handle, offset, length);
  }
  bool LockRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
    return OSLockFileRun(handle, offset, unit, count);
  }
  // A run partly kept in the process and partly with the system is refused
  // whole; its locks then go one by one, as a table gives them back.
  bool UnlockRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
    return OSUnlockFileRun(handle, offset, unit, count);
  }
};

TEST_F(LockListModelOnDisk, RunsOnTwoObjectsAgreeWithTheirLocksOneByOne) {
  for (std::uint32_t seed = 61; seed <= 62; ++seed) {
    TPhysicalFile a, b;
    a.SetName(path_);
    b.SetName(path_);
    ASSERT_GT(a.Open(), 0);
    ASSERT_GT(b.Open(), 0);
    RunRunSequence<TPhysicalFile>({&a, &b}, seed, 3000);
  }
}

// Alone on its file, the handle keeps runs in its process once it holds
// enough locks, and may hold runs partly there and partly with the system.
TEST_F(LockListModelOnDisk, RunsOfOneHandleAloneAgreeWithTheirLocksOneByOne) {
  for (std::uint32_t seed = 71; seed <= 73; ++seed) {
    TOSLockHandle a{OSOpenFile(path_, false, false, false, false)};
    ASSERT_NE(a.handle, OS_INVALID_HANDLE);
    RunRunSequence<TOSLockHandle>({&a}, seed, 3000, true);
    EXPECT_TRUE(OSCloseFile(a.handle));
  }
}

TEST_F(LockListModelOnDisk, SystemLayerAgreesWithTheReference) {
  for (std::uint32_t seed = 31; seed <= 33; ++seed) {
    TOSLockHandle a{OSOpenFile(path_, false, false, false, false)};
    TOSLockHandle b{OSOpenFile(path_, false, false, false, false)};
    ASSERT_NE(a.handle, OS_INVALID_HANDLE);
    ASSERT_NE(b.handle, OS_INVALID_HANDLE);
    RunSequence<TOSLockHandle>({&a, &b}, seed, 6000, true);
    EXPECT_TRUE(OSCloseFile(a.handle));
    EXPECT_TRUE(OSCloseFile(b.handle));
  }
}

// One handle alone on its file: once it holds enough locks it keeps new
// ones in this process, and must still answer exactly as the system would.
TEST_F(LockListModelOnDisk, OneHandleAloneAgreesWithTheReference) {
  const std::uint64_t leasesBefore = OSLeasesGranted();
  for (std::uint32_t seed = 41; seed <= 43; ++seed) {
    TOSLockHandle a{OSOpenFile(path_, false, false, false, false)};
    ASSERT_NE(a.handle, OS_INVALID_HANDLE);
    RunSequence<TOSLockHandle>({&a}, seed, 6000, true);
    EXPECT_TRUE(OSCloseFile(a.handle));
  }
  if (LeasesWork(path_)) {
    EXPECT_GT(OSLeasesGranted(), leasesBefore);
  }
}

// Scattered locks and short ranges over a wide span, a third of them given
// back again: what one process holds when another opens the file.
TReference HeldSet(std::vector<TStep>& steps) {
  std::mt19937 random(7);
  TReference model(true);
  for (int i = 0; i < 1500; ++i) {
    const std::int64_t length = random() % 10 < 8 ? 1 : 1 + random() % 5;
    const std::int64_t start = kWideBase + static_cast<std::int64_t>(random() % kWideSpan);
    steps.push_back({true, 0, start, length});
    model.Lock(0, start, length);
  }
  std::vector<THeld> held = model.Held();
  std::shuffle(held.begin(), held.end(), random);
  held.resize(held.size() / 3);
  for (const THeld& h : held) {
    steps.push_back({false, 0, h.start, h.length});
    model.Unlock(0, h.start, h.length);
  }
  return model;
}

// The number of bytes of the wide span whose state differs from the model,
// as a handle of another process finds it.
int Mismatches(TOSFileHandle handle, const TReference& model) {
  int mismatches = 0;
  for (std::int64_t at = kWideBase - 2; at < kWideBase + kWideSpan + 8; ++at) {
    bool held = false;
    for (const THeld& h : model.Held()) held = held || (h.start <= at && at < h.start + h.length);
    const bool locked = OSLockFile(handle, at, 1);
    if (locked) OSUnlockFile(handle, at, 1);
    mismatches += locked == held ? 1 : 0;
  }
  return mismatches;
}

// Locks a handle kept in its process while it had the file to itself must
// all be there for a process that opens the file afterwards, and gone once
// released; the handle then goes on keeping them when alone again.
TEST_F(LockListModelOnDisk, KeptLocksAreThereForAProcessThatOpensTheFileLater) {
  if (!LeasesWork(path_)) GTEST_SKIP() << "this file system grants no leases";
  Pipe toChild, toParent;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<TStep> steps;
    const TReference model = HeldSet(steps);
    if (toChild.Receive() != 'o') _exit(10);
    // This open waits until the parent has handed its locks over.
    TOSFileHandle own = OSOpenFile(path_, false, false, false, false);
    if (own == OS_INVALID_HANDLE) _exit(11);
    toParent.Send(Mismatches(own, model) == 0 ? 'P' : 'x');
    if (toChild.Receive() != 'e') _exit(12);
    const bool free = Mismatches(own, TReference(true)) == 0;
    OSCloseFile(own);
    toParent.Send(free ? 'E' : 'x');
    if (toChild.Receive() != 'f') _exit(13);
    own = OSOpenFile(path_, false, false, false, false);
    if (own == OS_INVALID_HANDLE) _exit(14);
    toParent.Send(Mismatches(own, TReference(true)) == 0 ? 'F' : 'x');
    OSCloseFile(own);
    _exit(0);
  }
  TOSFileHandle mine = OSOpenFile(path_, false, false, false, false);
  ASSERT_NE(mine, OS_INVALID_HANDLE);
  std::vector<TStep> steps;
  TReference model = HeldSet(steps);
  TReference replay(true);
  for (const TStep& s : steps) {
    const bool expected =
        s.lock ? replay.Lock(0, s.start, s.length) : replay.Unlock(0, s.start, s.length);
    ASSERT_EQ(s.lock ? OSLockFile(mine, s.start, s.length) : OSUnlockFile(mine, s.start, s.length),
              expected);
  }
  EXPECT_TRUE(OSLocksLeased(mine));
  toChild.Send('o');
  EXPECT_EQ(toParent.Receive(), 'P');
  EXPECT_FALSE(OSLocksLeased(mine));
  // Handed over, they behave as any system lock.
  const THeld& some = model.Held().front();
  EXPECT_FALSE(OSLockFile(mine, some.start, 1));
  std::vector<THeld> rest = model.Held();
  std::mt19937 random(8);
  std::shuffle(rest.begin(), rest.end(), random);
  for (const THeld& h : rest) ASSERT_TRUE(OSUnlockFile(mine, h.start, h.length));
  toChild.Send('e');
  EXPECT_EQ(toParent.Receive(), 'E');

  // Alone again: kept in the process, and given back without a trace.
  for (std::int64_t n = 0; n < 200; ++n)
    ASSERT_TRUE(OSLockFile(mine, kWideBase + n * 37, 1 + n % 3));
  EXPECT_TRUE(OSLocksLeased(mine));
  for (std::int64_t n = 0; n < 200; ++n)
    ASSERT_TRUE(OSUnlockFile(mine, kWideBase + n * 37, 1 + n % 3));
  EXPECT_FALSE(OSLocksLeased(mine));
  toChild.Send('f');
  EXPECT_EQ(toParent.Receive(), 'F');
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_TRUE(OSCloseFile(mine));
}

// Whether the system lists a write lock on the file's hand-over marker;
// asked without opening the file, which would end a lease. The system
// lists its locks a page at a time, so while other processes take and
// give back locks a pass can skip a line that stays there all along: a
// lock is held if any of a few passes finds it. A lock that is not there
// is in no pass.
bool MarkerHeld(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const std::string where =
      ":" + std::to_string(st.st_ino) + " " + std::to_string(OS_HANDOVER_MARKER) + " ";
  for (int pass = 0; pass < 20; ++pass) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find(" WRITE ") != std::string::npos && line.find(where) != std::string::npos)
        return true;
  }
  return false;
}

// The byte's state as a descriptor of its own finds it in the system.
bool SystemHolds(const std::string& path, std::int64_t at) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = at;
  probe.l_len = 1;
  const bool held = fd >= 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return held;
}

// A handle holds the marker exactly while locks of it may be missing from
// the system: while it keeps them under a lease, not once they are handed
// over or released, and never when the lease is refused. A second open in
// this process takes the lease away and goes through.
TEST_F(LockListModelOnDisk, TheHandOverMarkerIsHeldWhileLocksAreKeptInTheProcess) {
  if (!LeasesWork(path_)) GTEST_SKIP() << "this file system grants no leases";
  const auto lockAll = [](TOSFileHandle h, bool lock) {
    for (std::int64_t n = 0; n < 200; ++n) {
      const std::int64_t at = kWideBase + n * 37;
      if (!(lock ? OSLockFile(h, at, 1) : OSUnlockFile(h, at, 1))) return false;
    }
    return true;
  };
  TOSFileHandle mine = OSOpenFile(path_, false, false, false, false);
  ASSERT_NE(mine, OS_INVALID_HANDLE);
  EXPECT_FALSE(OSLockFile(mine, OS_HANDOVER_MARKER - 1, 2)) << "no lock covers the marker";
  EXPECT_FALSE(OSLockFile(mine, OS_HANDOVER_MARKER, 1));
  ASSERT_TRUE(lockAll(mine, true));
  EXPECT_TRUE(OSLocksLeased(mine));
  EXPECT_TRUE(MarkerHeld(path_));
  ASSERT_TRUE(lockAll(mine, false));
  EXPECT_FALSE(OSLocksLeased(mine));
  EXPECT_FALSE(MarkerHeld(path_)) << "released with the lease";

  ASSERT_TRUE(lockAll(mine, true));
  ASSERT_TRUE(OSLocksLeased(mine));
  TOSFileHandle second = OSOpenFile(path_, false, false, false, false);
  ASSERT_NE(second, OS_INVALID_HANDLE) << "the hand-over gave the marker back first";
  EXPECT_FALSE(OSLocksLeased(mine));
  EXPECT_FALSE(MarkerHeld(path_));
  EXPECT_TRUE(SystemHolds(path_, kWideBase + 199 * 37));
  ASSERT_TRUE(lockAll(mine, false));

  // Not alone: no lease, and no marker left behind by the refusal.
  ASSERT_TRUE(lockAll(mine, true));
  EXPECT_FALSE(OSLocksLeased(mine));
  EXPECT_FALSE(MarkerHeld(path_));
  EXPECT_TRUE(SystemHolds(path_, kWideBase));
  ASSERT_TRUE(lockAll(mine, false));
  EXPECT_TRUE(OSCloseFile(second));
  EXPECT_TRUE(OSCloseFile(mine));
}

// Owners 0 and 1 live in this process, owner 2 in a forked child. Both
// processes replay the same sequence and the same model; each carries out
// its own owners' steps in turn and checks them, so whatever the child
// sees of this process's locks, and the other way round, is what the
// model says.
TEST_F(LockListModelOnDisk, TwoProcessesAgreeWithTheReference) {
  constexpr std::uint32_t kSeed = 21;
  constexpr int kSteps = 3000;
  constexpr int kChildOwner = 2;
  Pipe toChild, toParent;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TPhysicalFile file;
    file.SetName(path_);
    if (file.Open() <= 0) _exit(10);
    std::mt19937 random(kSeed);
    TReference model;
    for (int i = 0; i < kSteps; ++i) {
      const TStep s = NextStep(random, model, 3);
      const bool expected = s.lock ? model.Lock(s.owner, s.start, s.length)
                                   : model.Unlock(s.owner, s.start, s.length);
      if (s.owner != kChildOwner) continue;
      if (toChild.Receive() != 'g') _exit(11);
      const bool actual =
          s.lock ? file.LockRange(s.start, s.length) : file.UnlockRange(s.start, s.length);
      toParent.Send(actual == expected ? 'd' : 'x');
    }
    // The child's view of the parent's locks at the end, byte by byte.
    if (toChild.Receive() != 'p') _exit(12);
    for (std::int64_t at = kBase - 2; at < kBase + kSpan + 122; ++at) {
      bool held = false;
      for (const THeld& h : model.Held())
        held = held || (h.owner != kChildOwner && h.start <= at && at < h.start + h.length);
      bool mine = false;
      for (const THeld& h : model.Held())
        mine = mine || (h.owner == kChildOwner && h.start <= at && at < h.start + h.length);
      if (mine) continue;
      if (file.LockRange(at, 1) == held) _exit(13);
      if (!held && !file.UnlockRange(at, 1)) _exit(14);
    }
    toParent.Send('P');
    _exit(0);
  }
  TPhysicalFile a, b;
  a.SetName(path_);
  b.SetName(path_);
  ASSERT_GT(a.Open(), 0);
  ASSERT_GT(b.Open(), 0);
  TPhysicalFile* files[2] = {&a, &b};
  std::mt19937 random(kSeed);
  TReference model;
  for (int i = 0; i < kSteps; ++i) {
    const TStep s = NextStep(random, model, 3);
    const bool expected =
        s.lock ? model.Lock(s.owner, s.start, s.length) : model.Unlock(s.owner, s.start, s.length);
    if (s.owner == kChildOwner) {
      toChild.Send('g');
      ASSERT_EQ(toParent.Receive(), 'd') << "the child's step " << i;
      continue;
    }
    TPhysicalFile& file = *files[s.owner];
    const bool actual =
        s.lock ? file.LockRange(s.start, s.length) : file.UnlockRange(s.start, s.length);
    ASSERT_EQ(actual, expected) << "step " << i << (s.lock ? " lock " : " unlock ")
                                << s.start - kBase << "+" << s.length << " by " << s.owner;
  }
  toChild.Send('p');
  EXPECT_EQ(toParent.Receive(), 'P');
  EXPECT_EQ(WaitChild(child), 0);
  // The child is gone and with it its locks; ours are all still here.
  for (const THeld& h : model.Held()) {
    if (h.owner == kChildOwner) continue;
    EXPECT_FALSE(files[1 - h.owner]->LockRange(h.start, 1));
    EXPECT_TRUE(files[h.owner]->UnlockRange(h.start, h.length));
  }
  EXPECT_TRUE(a.LockRange(kBase - 2, kSpan + 124));
}

}  // namespace
}  // namespace quarix
