// Starting other programs: detached (the updater, the calculator), or
// waiting for their end while the windows keep painting (the tax agency's
// print programs). Tests replace the runner and see what would be started.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quarix {

struct TProcessRequest {
  QString program;
  QStringList arguments;
  QString working_dir;  // empty: the current folder
};

struct TProcessRunner {
  std::function<bool(const TProcessRequest&)> start_detached;
  // The exit code, or nothing when the program could not be started or
  // crashed.
  std::function<std::optional<int>(const TProcessRequest&)> run_and_wait;
};

bool StartDetached(const TProcessRequest& request);
std::optional<int> RunAndWait(const TProcessRequest& request);

TProcessRunner SetProcessRunner(TProcessRunner runner);  // empty members: real behaviour
TProcessRunner DefaultProcessRunner();

}  // namespace quarix
