/*
 * Starts other programs, detached or awaited, through a replaceable pair of functions in one
 * static slot; an empty member falls back to the default one. The awaited run turns QProcess
 * signals into a blocking call with a local event loop.
 */
#include "platform/ui/process_runner.h"

#include <QEventLoop>
#include <QProcess>
#include <utility>

namespace quarix {

namespace {

TProcessRunner& Runner() {
  static TProcessRunner runner;
  return runner;
}

}  // namespace

TProcessRunner DefaultProcessRunner() {
  TProcessRunner r;
  r.start_detached = [](const TProcessRequest& request) {
    return QProcess::startDetached(request.program, request.arguments, request.working_dir);
  };
  r.run_and_wait = [](const TProcessRequest& request) -> std::optional<int> {
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.working_dir.isEmpty()) process.setWorkingDirectory(request.working_dir);
    QEventLoop loop;
    bool failed = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
      // Only a failed start has to end the loop here, because no finished signal follows it; after
      // a crash, finished still arrives.
      if (error == QProcess::FailedToStart) {
        failed = true;
        loop.quit();
      }
    });
    // A failed start may be reported inside this call, before the loop exists to be quit, so
    // `failed` is tested before entering it.
    process.start();
    // The loop keeps the windows painting while the program runs; input to
    // them is held back so the user cannot start a second run meanwhile.
    if (!failed && process.state() != QProcess::NotRunning)
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (failed) return std::nullopt;
    // The loop can also be ended from outside, as when the application quits; the program is then
    // awaited without a time limit.
    if (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process.exitCode();
  };
  return r;
}

bool StartDetached(const TProcessRequest& request) {
  auto f = Runner().start_detached;
  return f ? f(request) : DefaultProcessRunner().start_detached(request);
}

std::optional<int> RunAndWait(const TProcessRequest& request) {
  auto f = Runner().run_and_wait;
  return f ? f(request) : DefaultProcessRunner().run_and_wait(request);
}

TProcessRunner SetProcessRunner(TProcessRunner runner) {
  return std::exchange(Runner(), std::move(runner));
}

}  // namespace quarix
