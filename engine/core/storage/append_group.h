// Appends of several sessions of this process to one shared table, stored
// together. Each append of its own takes the table's write lock, writes the
// changed pages and headers and gives the lock back: eleven system calls,
// and with many sessions appending, a hand-over between threads for every
// record. While one session waits for the lock, or holds it and has not yet
// written its pages, others that append plain records to the same table
// join its group instead of queuing for the lock; the session that opened
// the group stores their records with its own and writes the pages once.
//
// A member is told whether its record was stored (and where) or not taken;
// a record not taken is appended by its own session as usual, so that any
// error it meets is the one it would have met alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quarix {

class TAppendGroups {
 public:
  // The most records a group takes besides its leader's: the lock is held
  // for all of them, and a reader waits that long.
  static constexpr std::size_t kMaxMembers = 32;

  enum class TOutcome : std::uint8_t { Waiting, Stored, NotTaken };

  struct TMember {
    // In: the record as the member's cursor built it. Out, when stored: as
    // it stands in the table (record number, ID and hash filled in).
    std::vector<std::uint8_t> Record;
    bool SkipDuplicateCheck = false;
    bool ComputeHash = true;
    // Set by the leader before Finish, read by the member after its answer.
    std::int32_t Slot = 0;
    bool Stored = false;
    // The engine code of the lock the leader waited for and did not get:
    // the member would have waited for the same lock as long, and fails as
    // the leader did rather than wait a second time.
    std::int32_t LockRefused = 0;
    // Changed under the groups' lock only.
    TOutcome Outcome = TOutcome::Waiting;
    // Each member is woken alone, once the leader has let go of the lock:
    // one wake for the whole waiting crowd would rouse the next group's
    // members too, and a wake under the lock would have each member wait
    // for it again.
    std::condition_variable Answered;
  };

  struct TGroup {
    // Shared with the waiting members, so that a member's wake stays valid
    // after its answer lets it go.
    std::vector<std::shared_ptr<TMember>> Members;
    bool Open = false;
    // Finished once: its leader no longer counts as writing.
    bool Finished = true;
  };

  TAppendGroups() = default;
  TAppendGroups(const TAppendGroups&) = delete;
  TAppendGroups& operator=(const TAppendGroups&) = delete;

  enum class TRole : std::uint8_t { Member, Leader, Alone };
  // In one step, so that two sessions never both find no group and then
  // both miss the other's: joins the open group when it has room and waits
  // for its leader's answer (Member); opens `group` when none is open
  // (Leader); Alone when the open group is full.
  TRole JoinOrLead(const std::shared_ptr<TMember>& member, TGroup& group);
  // No member joins after this; the members to store are in the group.
  void Close(TGroup& group);
  // Closes the group if still open, tells every member its outcome (Stored
  // only for a member the leader stored when `written`; a leader whose
  // pages could not be written leaves nothing of theirs) and wakes them.
  void Finish(TGroup& group, bool written, std::int32_t lockRefused = 0);
  // A stored member catches up with the table under a read lock before it
  // answers. Asked for behind the next leader's write lock, that read
  // would wait out the whole next group; so a leader lets the groups
  // before it finish and their members take their read locks first, for a
  // short while at most, and gathers members meanwhile. A leader that came
  // while the group before it was still being written would otherwise find
  // nobody catching up yet, and take the lock the moment it went.
  void CaughtUp();
  // Called by a leader, before it asks for the write lock; false when it
  // stopped waiting at `longest`.
  bool WaitForCatchUps(std::chrono::microseconds longest);
  // Members waiting in the open group, for tests and diagnostics.
  std::size_t Joined();

 private:
  std::mutex lock_;
  TGroup* open_ = nullptr;
  std::size_t catchingUp_ = 0;
  // Groups opened and not yet finished, the open one among them.
  std::size_t unfinished_ = 0;
  std::condition_variable caughtUp_;
};

}  // namespace quarix
