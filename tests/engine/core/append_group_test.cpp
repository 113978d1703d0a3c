#include "engine/core/storage/append_group.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarix {
namespace {

using namespace std::chrono_literals;

// What happened, in the order it happened, across threads.
class TEvents {
 public:
  void Add(const std::string& event) {
    const std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
  }
  std::vector<std::string> Seen() {
    const std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> events_;
};

// Until its member has joined, a group has nobody to answer.
void AwaitJoined(TAppendGroups& groups, std::size_t count) {
  while (groups.Joined() < count) std::this_thread::sleep_for(1ms);
}

// A leader that came while the group before it was still being written
// must not ask for the write lock until that group is finished and its
// stored member has caught up: asked for earlier, the lock would be its the
// moment the writer let go, and the member would wait out a second group.
TEST(AppendGroups, ALeaderWaitsForTheGroupBeingWrittenAndItsMembersToCatchUp) {
  TAppendGroups groups;
  TEvents events;
  TAppendGroups::TGroup first;
  ASSERT_EQ(groups.JoinOrLead(std::make_shared<TAppendGroups::TMember>(), first),
            TAppendGroups::TRole::Leader);
  const auto member = std::make_shared<TAppendGroups::TMember>();
  std::thread memberThread([&] {
    EXPECT_EQ(groups.JoinOrLead(member, first), TAppendGroups::TRole::Member);
    events.Add("answered");
  });
  AwaitJoined(groups, 1);
  // The first leader has its lock and stores its member.
  groups.Close(first);
  first.Members.front()->Stored = true;

  TAppendGroups::TGroup second;
  ASSERT_EQ(groups.JoinOrLead(std::make_shared<TAppendGroups::TMember>(), second),
            TAppendGroups::TRole::Leader);
  std::thread secondLeader([&] {
    EXPECT_TRUE(groups.WaitForCatchUps(std::chrono::minutes(1)));
    events.Add("second asks for the lock");
  });
  // Time for a leader that did not wait to show it.
  std::this_thread::sleep_for(50ms);
  events.Add("first written");
  groups.Finish(first, true);
  memberThread.join();
  std::this_thread::sleep_for(50ms);
  events.Add("member caught up");
  groups.CaughtUp();
  secondLeader.join();
  groups.Finish(second, true);

  EXPECT_EQ(member->Outcome, TAppendGroups::TOutcome::Stored);
  const std::vector<std::string> seen = events.Seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "first written");
  EXPECT_EQ(seen[1], "answered");
  EXPECT_EQ(seen[2], "member caught up");
  EXPECT_EQ(seen[3], "second asks for the lock");
}

// A group with nobody stored, or one that failed, holds up no leader after
// it, and a leader alone never waits for itself.
TEST(AppendGroups, AGroupWithNobodyToCatchUpLetsTheNextLeaderGoOnAtOnce) {
  for (const bool written : {true, false}) {
    TAppendGroups groups;
    TAppendGroups::TGroup first;
    ASSERT_EQ(groups.JoinOrLead(std::make_shared<TAppendGroups::TMember>(), first),
              TAppendGroups::TRole::Leader);
    EXPECT_TRUE(groups.WaitForCatchUps(0us));
    groups.Close(first);
    TAppendGroups::TGroup second;
    ASSERT_EQ(groups.JoinOrLead(std::make_shared<TAppendGroups::TMember>(), second),
              TAppendGroups::TRole::Leader);
    EXPECT_FALSE(groups.WaitForCatchUps(0us));
    groups.Finish(first, written);
    EXPECT_TRUE(groups.WaitForCatchUps(0us));
    groups.Finish(second, written);
    // Finished twice, a group is counted
    // once: the next leader still goes on at once.
    groups.Finish(second, written);
    TAppendGroups::TGroup third;
    ASSERT_EQ(groups.JoinOrLead(std::make_shared<TAppendGroups::TMember>(), third),
              TAppendGroups::TRole::Leader);
    EXPECT_TRUE(groups.WaitForCatchUps(0us));
    groups.Finish(third, written);
  }
}

}  // namespace
}  // namespace quarix
