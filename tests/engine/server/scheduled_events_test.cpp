// Scheduled events: which checks find an event due, what a run records, and
// what the server logs, with "now" set by the test.
#include "engine/server/scheduled_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/db/date_time.h"
#include "server_fixture.h"

namespace quarix::server {
namespace {

using quarix::testing::LoopbackSettings;
using quarix::testing::TLogCatcher;

// Whole days and the fraction of a day are added into one number, so 12:00 adds 0.5. An impossible
// date or time fails the calling test without stopping it.
double At(int year, int month, int day, int hour = 0, int minute = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, date));
  EXPECT_TRUE(TryEncodeTime(hour, minute, 0, 0, time));
  return date + time;
}

// 30 December 1899 is day zero of TDateTime, which leaves the bare time of day: 02:00 gives 2/24,
// about 0.083.
double Time(int hour, int minute) { return At(1899, 12, 30, hour, minute); }

// A schedule open all through 2025, from 02:00 to 03:00.
TConfigEvent Event(std::uint8_t kind, std::uint16_t interval = 1) {
  TConfigEvent e;
  e.Schedule.RunKind = kind;
  e.Schedule.Interval = interval;
  e.Schedule.StartDate = At(2025, 1, 1);
  e.Schedule.EndDate = At(2025, 12, 31);
  e.Schedule.StartTime = Time(2, 0);
  e.Schedule.EndTime = Time(3, 0);
  // No weekday or month is ruled out by default; a test that needs a narrower schedule clears
  // entries itself. LastRun is not touched, so the event counts as not yet run.
  e.Schedule.Days.fill(1);
  e.Schedule.Months.fill(1);
  return e;
}

TEST(ScheduledEventDue, DailyRunsRecordTheWindowsStartAndComeBackNextDay) {
  TConfigEvent daily = Event(kEventDaily);
  const double ranAt = At(2025, 3, 10, 2, 40);
  EXPECT_TRUE(IsEventDue(daily, ranAt));
  // The stamp is the window's start, 02:00, not the 02:40 of the run. The next day's 02:00 is then
  // a full day later, and a late run does not push back the following one.
  daily.LastRun = PendingRunStamp(daily.Schedule, ranAt);
  EXPECT_DOUBLE_EQ(daily.LastRun, At(2025, 3, 10, 2, 0));
  EXPECT_FALSE(IsEventDue(daily, At(2025, 3, 10, 2, 50)));
  // One minute before the window opens, and further down one minute after it closes, the event is
  // refused; 02:00 itself is accepted.
  EXPECT_FALSE(IsEventDue(daily, At(2025, 3, 11, 1, 59)));
  EXPECT_TRUE(IsEventDue(daily, At(2025, 3, 11, 2, 0)));
  EXPECT_FALSE(IsEventDue(daily, At(2025, 3, 11, 3, 1)));
  // Outside the date window, and an hourly run's stamp is its own start.
  EXPECT_FALSE(IsEventDue(daily, At(2026, 1, 1, 2, 30)));
  EXPECT_DOUBLE_EQ(PendingRunStamp(Event(kEventHourly).Schedule, ranAt), ranAt);
}

TEST(ScheduledEventDue, WeeklyEveryOtherMondayCountedFromTheLastRun) {
  TConfigEvent weekly = Event(kEventWeekly, 2);
  weekly.Schedule.Days.fill(0);
  weekly.Schedule.Days[1] = 1;  // Monday
  const double monday = At(2025, 3, 3, 2, 10);
  ASSERT_TRUE(IsEventDue(weekly, monday));
  // No run has been recorded yet, so the weekday alone causes this refusal.
  EXPECT_FALSE(IsEventDue(weekly, At(2025, 3, 4, 2, 10)));  // a Tuesday
  weekly.LastRun = PendingRunStamp(weekly.Schedule, monday);
  // The 10th is a Monday too, but only one week after the run of the 3rd. With an interval of 2
  // the next is the 17th.
  EXPECT_FALSE(IsEventDue(weekly, At(2025, 3, 10, 2, 10)));
  EXPECT_TRUE(IsEventDue(weekly, At(2025, 3, 17, 2, 10)));
}

TEST(ScheduledEventDue, MonthlyDaysAndOccurrences) {
  struct Case {
    std::uint8_t code;
    // Weekdays count from 1 for Sunday here, so Monday is 2 and Thursday 5. The Days array used by
    // the weekly test has Monday at index 1, so the two numberings must not be mixed.
    std::uint8_t weekday;
    double when;
    bool due;
  };
  // March 2025 begins on a Saturday and has five Sundays, 2, 9, 16, 23 and 30. The last one is
  // therefore the fifth, and the 23rd must be refused. Code 31 is a plain day of the month and
  // ignores the weekday, given as 0.
  const Case cases[] = {
      {34, 5, At(2025, 3, 20, 2, 30), true},   // third Thursday of March
      {34, 5, At(2025, 3, 13, 2, 30), false},  // the second
      {34, 5, At(2025, 3, 27, 2, 30), false},  // the fourth
      {36, 1, At(2025, 3, 30, 2, 30), true},   // last Sunday
      {36, 1, At(2025, 3, 23, 2, 30), false},
      {33, 2, At(2025, 3, 3, 2, 30), false},  // a first Monday is no second
      {31, 0, At(2025, 3, 31, 2, 30), true},
      {31, 0, At(2025, 4, 30, 2, 30), false},  // April has 30 days
      {37, 1, At(2025, 3, 2, 2, 30), false},
  };
  for (const Case& c : cases) {
    // A fresh event for each case keeps LastRun unset, so no case is affected by the one before
    // it.
    TConfigEvent monthly = Event(kEventMonthly);
    monthly.Schedule.DayOfMonth = c.code;
    monthly.Schedule.Weekday = c.weekday;
    EXPECT_EQ(IsEventDue(monthly, c.when), c.due) << int(c.code) << " " << c.when;
  }
  // Once a day: a run completed today is not started again today.
  TConfigEvent monthly = Event(kEventMonthly);
  monthly.Schedule.DayOfMonth = 34;
  monthly.Schedule.Weekday = 5;
  monthly.LastRun = PendingRunStamp(monthly.Schedule, At(2025, 3, 20, 2, 30));
  EXPECT_FALSE(IsEventDue(monthly, At(2025, 3, 20, 2, 31)));
  // Months are indexed from zero, so March is entry 2. LastRun is cleared as well, so that the
  // refusal can only come from the month and not from the earlier run.
  monthly.Schedule.Months[3 - 1] = 0;
  monthly.LastRun = 0;
  EXPECT_FALSE(IsEventDue(monthly, At(2025, 3, 20, 2, 31)));
}

TEST(ScheduledEventDue, WindowsThatCannotMatchAndUnknownKinds) {
  TConfigEvent crossing = Event(kEventOnce);
  // A window that starts later than it ends does not wrap past midnight: 23:30 is after the end at
  // 01:00, and 00:30 is before the start at 23:00.
  crossing.Schedule.StartTime = Time(23, 0);
  crossing.Schedule.EndTime = Time(1, 0);
  for (const double when : {At(2025, 5, 5, 23, 30), At(2025, 5, 5, 0, 30)})
    EXPECT_FALSE(IsEventDue(crossing, when));
  TConfigEvent backwards = Event(kEventOnce);
  backwards.Schedule.EndDate = At(2024, 12, 31);
  EXPECT_FALSE(IsEventDue(backwards, At(2025, 5, 5, 2, 30)));
  TConfigEvent noDates = Event(kEventOnce);
  // Zero dates do not mean an open-ended schedule; the event is simply not due.
  noDates.Schedule.StartDate = noDates.Schedule.EndDate = 0;
  EXPECT_FALSE(IsEventDue(noDates, At(2025, 5, 5, 2, 30)));
  // The unchanged event is due at the same moment, which shows that the altered dates caused the
  // two refusals above.
  EXPECT_TRUE(IsEventDue(Event(kEventOnce), At(2025, 5, 5, 2, 30)));
  // With an interval of 0 no time has to pass, so the event is due again at the very moment of its
  // last run.
  TConfigEvent hourly = Event(kEventHourly, 0);
  hourly.LastRun = At(2025, 5, 5, 2, 30);
  EXPECT_TRUE(IsEventDue(hourly, At(2025, 5, 5, 2, 30)));
  EXPECT_FALSE(IsEventDue(Event(5), At(2025, 5, 5, 2, 30)));
}

// The clock and the hook are lambdas without captures, so the test steers and observes them
// through these globals. They are changed or read only while no run is in progress, before a check
// or after WaitForEventRuns.
double g_now = 0;
int g_calls = 0;
bool g_raise = false;

TEST(ScheduledEventRun, TheServerRunsDueEventsThroughTheHookAndLogsTheOutcome) {
  TempFolder folder;
  TLogCatcher log;
  TDataServer server(LoopbackSettings(folder));
  server.SetClock([] { return g_now; });
  TDataEngine& engine = GetEngine();
  engine.SetServerScheduledEventHook(nullptr, [](void*, std::string_view name, bool& completed) {
    ++g_calls;
    if (g_raise) throw std::runtime_error("sin disco");
    // Completion is reported by the hook and not assumed from its return: the flag is set for
    // "Copia" and false for other names.
    completed = name == "Copia";
  });
  TConfiguration& config = server.Configuration();
  ASSERT_TRUE(config.AddEvent("Copia", Event(kEventDaily).Schedule));
  // An event of unknown kind sits beside the real one. If it were run, the count of calls would be
  // 2 instead of 1.
  ASSERT_TRUE(config.AddEvent("Nunca", Event(5).Schedule));

  g_now = At(2025, 3, 10, 2, 40);
  server.CheckScheduledEvents();
  // The check only starts the runs. The record, the count and the log can be relied on once this
  // wait returns.
  server.WaitForEventRuns();
  TConfigEvent copia;
  ASSERT_TRUE(config.GetEvent("Copia", copia));
  EXPECT_DOUBLE_EQ(copia.LastRun, At(2025, 3, 10, 2, 0));
  EXPECT_FALSE(copia.Running);
  EXPECT_EQ(g_calls, 1);
  EXPECT_TRUE(log.HasText("Scheduled event Copia started"));
  EXPECT_TRUE(log.HasText("Scheduled event Copia completed"));

  // Not due again that day; the next day a raising hook leaves the last
  // run where it was.
  server.CheckScheduledEvents();
  server.WaitForEventRuns();
  EXPECT_EQ(g_calls, 1);
  // The event is due again on the 11th and the hook is called, but it throws. LastRun stays at the
  // 10th, and the exception's text goes to the log in brackets.
  g_now = At(2025, 3, 11, 2, 5);
  g_raise = true;
  server.CheckScheduledEvents();
  server.WaitForEventRuns();
  EXPECT_EQ(g_calls, 2);
  ASSERT_TRUE(config.GetEvent("Copia", copia));
  EXPECT_DOUBLE_EQ(copia.LastRun, At(2025, 3, 10, 2, 0));
  EXPECT_TRUE(log.HasText("Scheduled event Copia error [sin disco]"));
  // Searching backwards from position 0 matches only at the beginning, so this picks the entries
  // that start with "Scheduled event" and checks the category of each.
  for (const TLogEvent& e : log.Events())
    if (e.Text.rfind("Scheduled event", 0) == 0) {
      EXPECT_EQ(e.Category, kLogCategoryEvent);
    }
  // The hook belongs to the engine and not to this server, so it is removed before the next test.
  engine.SetServerScheduledEventHook(nullptr, nullptr);
}

// The server's own timer makes the checks: no test calls them here.
TEST(ScheduledEventRun, TheEventTimerChecksOnItsOwn) {
  TempFolder folder;
  TLogCatcher log;
  TDataServer server(LoopbackSettings(folder));
  server.SetClock([] { return At(2025, 3, 10, 2, 40); });
  // Being static, the counter can be used without a capture but keeps its value between runs,
  // hence the reset. It is atomic because the hook may run on another thread.
  static std::atomic<int> calls{0};
  calls = 0;
  TDataEngine& engine = GetEngine();
  engine.SetServerScheduledEventHook(nullptr, [](void*, std::string_view, bool& completed) {
    ++calls;
    completed = true;
  });
  ASSERT_TRUE(server.Configuration().AddEvent("Copia", Event(kEventDaily).Schedule));
  server.SetEventCheckInterval(20);
  // The loop ends as soon as the completion is logged, and the ten seconds only bound a failure.
  // The check after the loop tells the two endings apart.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!log.HasText("Scheduled event Copia completed") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(log.HasText("Scheduled event Copia completed"));
  // Further checks of that same minute find it done for the day.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A run that began during the pause must finish before the count is read. The clock stands still
  // at 02:40, so a second call would mean the recorded run had been ignored.
  server.WaitForEventRuns();
  EXPECT_EQ(calls, 1);
  TConfigEvent copia;
  ASSERT_TRUE(server.Configuration().GetEvent("Copia", copia));
  EXPECT_DOUBLE_EQ(copia.LastRun, At(2025, 3, 10, 2, 0));
  // Checks are made rare again before the hook is taken away.
  server.SetEventCheckInterval(60000);
  engine.SetServerScheduledEventHook(nullptr, nullptr);
}

}  // namespace
}  // namespace quarix::server
