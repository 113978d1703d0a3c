#pragma once
// Where the time of a lock hand-over between sessions of this process goes:
// the wait for a table's locks, how long the write region is held, and for
// a waiter that slept, the time from the unlock that let it in to its wake
// call, to its running and to its taking the range. Summed over every
// thread and written to standard error at exit, only when the environment
// has QUARIX_LOCK_TIMELINE (the throughput benchmark sets it); otherwise
// each probe is one test of a flag read once.
#include <chrono>
#include <cstdint>

namespace quarix::lock_timeline {

using TClock = std::chrono::steady_clock;

enum TMetric : int {
  kTransWait,        // WriteLock's wait for the table's transaction byte
  kWriteWait,        // WriteLock's wait for the table's region
  kWriteHold,        // region taken to region given back
  kReadWait,         // ReadLock's wait for a byte of the region
  kReadHold,         // read byte taken to read byte given back
  kRegionIdle,       // a region given back to the next region taken (any session)
  kRegionPause,      // the same, past a tenth of a second: a pause, not a hand-over
  kSignalToWake,     // unlock that let a sleeping waiter in to its wake call
  kWakeToRun,        // wake call to the waiter running again (region waiters)
  kWakeToRunByte,    // the same for waiters for a single byte
  kRunToTake,        // running again to the range taken (region waiters)
  kRunToTakeByte,    // the same for single bytes
  kSleepsRegion,     // sleeps of region waiters (duration: the sleep)
  kSleepsByte,       // sleeps of single-byte waiters
  kSleptInVain,      // woken, then found the range taken and slept again
  kSliceEnds,        // sleeps that ended by their time, not by a wake
  kAheadSpin,        // woken ahead of an unlock, awake until it came
  kAheadSpinInVain,  // the same, given up before it came
  // The region's idle time in stages, each from the region given back:
  kGapTransGiven,   // the same writer gives back the transaction byte
  kGapWakesGiven,   // its unlock batch has given its wakes
  kGapTransAhead,   // the next writer takes the byte, woken ahead of it
  kGapTransSlept,   // the same, by one that slept until the byte went
  kGapTransFresh,   // the same, by one that had not waited for it
  kGapRegionAsked,  // the writer with the byte asks for the region
  kAheadLag,        // a waiter woken ahead: the wake given to its spin seeing it
  kAheadRelock,     // then to its having the lock list's section again
  kTakeCall,        // one try to take a range inside the section (the OS lock)
  kSectionWait,     // a waiter's wait for the lock list's section before its first try
  kTransToRegion,   // a writer: its transaction byte taken to its asking for the region
  kMetricCount
};

bool On() noexcept;
void Add(TMetric metric, TClock::duration time) noexcept;

// A table region given back, and the next one taken (one table measured).
void RegionFreed() noexcept;
void RegionTaken() noexcept;

// A stage of the region's idle time (one of the kGap metrics): the time
// since the region was given back, unless it was taken again meanwhile.
// Pauses are left out of the stages as they are out of kRegionIdle.
void RegionGapStage(TMetric stage) noexcept;
// How this thread's last LockRangeWaiting took its range, for the stages.
enum TTakeKind : int { kTakeFresh, kTakeAhead, kTakeSlept };
// Also the moment it was taken.
void NoteTake(TTakeKind kind) noexcept;
TTakeKind LastTake() noexcept;
TClock::time_point LastTakeAt() noexcept;

// Per thread: the start of the current write and read holds.
void BeginHold(bool write) noexcept;
void EndHold(bool write) noexcept;

}  // namespace quarix::lock_timeline
