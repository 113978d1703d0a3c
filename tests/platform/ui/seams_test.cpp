// The real implementations behind the seams, where they can run headless.
#include <gtest/gtest.h>

#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "platform/ui/desktop_services.h"
#include "platform/ui/process_runner.h"
#include "platform/ui/system_services.h"

namespace quarix {
namespace {

// The program's own help window, asked for from a modal dialog: owned by
// the main window it would be blocked by that dialog until it closed.
TEST(HelpWindow, AskedFromAModalDialogItBelongsToThatDialog) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ayuda.htm"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "<html><head><title>Ayuda de Quintaral</title></head><body><h1>Quintaral</h1></body></html>");
  // Closed first so that the page is on disk before the help window loads it.
  f.close();
  QDialog dialog;
  QTextBrowser* help = nullptr;
  QWidget* owner = nullptr;
  // A zero timer fires once exec() is running its loop, so the help is requested while the dialog
  // is truly modal. The parent is read inside the callback, before the dialog is accepted.
  QTimer::singleShot(0, &dialog, [&] {
    help = ShowHelpWindow(path);
    if (help != nullptr) owner = help->parentWidget();
    dialog.accept();
  });
  dialog.exec();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(owner, &dialog);
}

TEST(ProcessRunner, WaitsForTheExitCodeWhileTheEventLoopRuns) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  // The shell lasts 0.3 seconds against a 10 ms timer, leaving room for many ticks. The test asks
  // for just one, so a slow machine still passes.
  TProcessRequest request{"/bin/sh", {"-c", "sleep 0.3; exit 3"}, QString()};
  std::optional<int> code = DefaultProcessRunner().run_and_wait(request);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 3);
  EXPECT_GT(ticks, 0) << "windows would not have been painted while waiting";
}

TEST(ProcessRunner, MissingProgramIsReportedNotWaitedFor) {
  TProcessRequest request{"/no/such/program", {}, QString()};
  // An empty optional means the program never started, which keeps that case apart from any real
  // exit code.
  EXPECT_FALSE(DefaultProcessRunner().run_and_wait(request).has_value());
  EXPECT_FALSE(DefaultProcessRunner().start_detached(request));
}

TEST(ProcessRunner, StartsDetachedInTheGivenFolder) {
  QTemporaryDir dir;
  TProcessRequest request{"/bin/sh", {"-c", "pwd > donde.txt"}, dir.path()};
  ASSERT_TRUE(StartDetached(request));
  QString file = dir.filePath("donde.txt");
  // Waits at most 500 times 10 ms, about five seconds, for the detached shell.
  for (int i = 0; i < 500 && !QFile::exists(file); ++i) QThread::msleep(10);
  // The shell creates the output file before pwd writes to it, so existence alone does not mean
  // the content is there.
  QThread::msleep(50);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The canonical path is compared because pwd may print the folder with symbolic links resolved;
  // trimming drops the newline.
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
  // An empty range answers 0.
  EXPECT_EQ(real.random(0), 0);
  // Now is today's date plus the time of day.
  TDateTime now = real.now();
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(TryDecodeDate(now, y, m, d));
  QDate today = QDate::currentDate();
  // The clock is read before the current date, so a midnight in between may make them differ by
  // one day.
  EXPECT_EQ(QDate(y, m, d).daysTo(today) <= 1, true);
  EXPECT_LT(now - std::floor(now), 1.0);
}

TEST(SystemServices, ReplacedClockGivesNowAndToday) {
  TSystemServices fixed;
  // A TDateTime counts days, with the time as a fraction: .75 is 18:00, and Today() drops it to
  // give 39879.
  fixed.now = [] { return 39879.75; };
  TSystemServices previous = SetSystemServices(fixed);
  EXPECT_EQ(Now(), 39879.75);
  EXPECT_EQ(Today(), 39879.0);
  // The services are shared by the process, so the previous set is put back.
  SetSystemServices(previous);
}

}  // namespace
}  // namespace quarix
