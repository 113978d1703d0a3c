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
  kMetricCount
};

bool On() noexcept;
void Add(TMetric metric, TClock::duration time) noexcept;

// A table region given back, and the next one taken (one table measured).
void RegionFreed() noexcept;
void RegionTaken() noexcept;

// Per thread: the start of the current write and read holds.
void BeginHold(bool write) noexcept;
void EndHold(bool write) noexcept;

}  // namespace quarix::lock_timeline
