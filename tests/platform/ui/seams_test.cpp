// The real implementations behind the seams, where they can run headless.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "platform/ui/process_runner.h"
#include "platform/ui/system_services.h"

namespace quarix {
namespace {

TEST(ProcessRunner, WaitsForTheExitCodeWhileTheEventLoopRuns) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  TProcessRequest request{"/bin/sh", {"-c", "sleep 0.3; exit 3"}, QString()};
  std::optional<int> code = DefaultProcessRunner().run_and_wait(request);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 3);
  EXPECT_GT(ticks, 0) << "windows would not have been painted while waiting";
}

TEST(ProcessRunner, MissingProgramIsReportedNotWaitedFor) {
  TProcessRequest request{"/no/such/program", {}, QString()};
  EXPECT_FALSE(DefaultProcessRunner().run_and_wait(request).has_value());
  EXPECT_FALSE(DefaultProcessRunner().start_detached(request));
}

TEST(ProcessRunner, StartsDetachedInTheGivenFolder) {
  QTemporaryDir dir;
  TProcessRequest request{"/bin/sh", {"-c", "pwd > donde.txt"}, dir.path()};
  ASSERT_TRUE(StartDetached(request));
  QString file = dir.filePath("donde.txt");
  for (int i = 0; i < 500 && !QFile::exists(file); ++i) QThread::msleep(10);
  QThread::msleep(50);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLocal8Bit(f.readAll()).trimmed(), QDir(dir.path()).canonicalPath());
}

TEST(SystemServices, DefaultsAnswerSensibly) {
  TSystemServices real = DefaultSystemServices();
  EXPECT_FALSE(real.user_name().isEmpty());
  EXPECT_FALSE(real.computer_name().isEmpty());
  for (int i = 0; i < 100; ++i) {
    int r = real.random(7);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 7);
  }
  EXPECT_EQ(real.random(0), 0);
  // Now is today's date plus the time of day.
  TDateTime now = real.now();
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(TryDecodeDate(now, y, m, d));
  QDate today = QDate::currentDate();
  EXPECT_EQ(QDate(y, m, d).daysTo(today) <= 1, true);
  EXPECT_LT(now - std::floor(now), 1.0);
}

TEST(SystemServices, ReplacedClockGivesNowAndToday) {
  TSystemServices fixed;
  fixed.now = [] { return 39879.75; };
  TSystemServices previous = SetSystemServices(fixed);
  EXPECT_EQ(Now(), 39879.75);
  EXPECT_EQ(Today(), 39879.0);
  SetSystemServices(previous);
}

}  // namespace
}  // namespace quarix
