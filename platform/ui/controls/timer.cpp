/*
 * Calls a handler, then emits a signal, at a set interval; Update restarts or stops the QTimer
 * after each change of settings.
 */
#include "platform/ui/controls/timer.h"

#include <QTimer>

namespace quarix {

TTimer::TTimer(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, [this] {
    if (on_timer) on_timer();
    emit Timer();
  });
  // The defaults start it on construction, at 1000 ms.
  Update();
}

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::Update() {
  if (enabled_ && interval_ > 0)
    timer_->start(interval_);
  else
    timer_->stop();
}

}  // namespace quarix
