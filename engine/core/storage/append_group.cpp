/*
 * Lets threads that append at the same time share one leader's write. The first to call JoinOrLead
 * opens its group and leads; later callers join and sleep until Finish gives them an outcome.
 * Stored members then each report through CaughtUp, which a later leader can await with
 * WaitForCatchUps.
 */
#include "engine/core/storage/append_group.h"

#include "engine/core/util/short_section.h"

namespace quarix {

TAppendGroups::TRole TAppendGroups::JoinOrLead(const std::shared_ptr<TMember>& member,
                                               TGroup& group) {
  auto hold = TakeShortSection(lock_);
  if (open_ == nullptr) {
    group.Members.clear();
    group.Open = true;
    group.Finished = false;
    open_ = &group;
    ++unfinished_;
    return TRole::Leader;
  }
  // A full group takes nobody in; the caller returns at once without waiting.
  if (open_->Members.size() >= kMaxMembers) return TRole::Alone;
  member->Outcome = TOutcome::Waiting;
  member->Stored = false;
  member->LockRefused = 0;
  open_->Members.push_back(member);
  member->Answered.wait(hold, [&] { return member->Outcome != TOutcome::Waiting; });
  return TRole::Member;
}

void TAppendGroups::Close(TGroup& group) {
  const auto hold = TakeShortSection(lock_);
  if (open_ == &group) open_ = nullptr;
  group.Open = false;
}

void TAppendGroups::Finish(TGroup& group, bool written, std::int32_t lockRefused) {
  std::vector<std::shared_ptr<TMember>> answered;
  bool noneBehind = false;
  {
    const auto hold = TakeShortSection(lock_);
    if (open_ == &group) open_ = nullptr;
    group.Open = false;
    // Counts a group down once, even if Finish is called for it again.
    if (!group.Finished && unfinished_ > 0) --unfinished_;
    group.Finished = true;
    for (const std::shared_ptr<TMember>& member : group.Members) {
      // Needs both the group's write and the member's own Stored mark.
      member->Outcome = written && member->Stored ? TOutcome::Stored : TOutcome::NotTaken;
      if (member->Outcome == TOutcome::Stored)
        ++catchingUp_;
      else
        member->LockRefused = lockRefused;
    }
    answered.swap(group.Members);
    noneBehind = catchingUp_ == 0;
  }
  // The swapped-out pointers keep each member alive here, even if its thread has already woken and
  // left.
  for (const std::shared_ptr<TMember>& member : answered) member->Answered.notify_one();
  // Nobody to catch up with this group: a leader waiting for it goes on.
  if (noneBehind) caughtUp_.notify_all();
}

void TAppendGroups::CaughtUp() {
  {
    const auto hold = TakeShortSection(lock_);
    if (catchingUp_ == 0 || --catchingUp_ != 0) return;
  }
  caughtUp_.notify_all();
}

bool TAppendGroups::WaitForCatchUps(std::chrono::microseconds longest) {
  auto hold = TakeShortSection(lock_);
  // The caller's own group is open, and unfinished.
  const auto ready = [&] { return catchingUp_ == 0 && unfinished_ <= 1; };
  return ready() || caughtUp_.wait_for(hold, longest, ready);
}

std::size_t TAppendGroups::Joined() {
  const auto hold = TakeShortSection(lock_);
  return open_ == nullptr ? 0 : open_->Members.size();
}

}  // namespace quarix
