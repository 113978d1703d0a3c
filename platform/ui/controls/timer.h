// A timer of the windows: an interval in milliseconds, an enabled switch and
// a handler. An interval of 0 or below never fires (Qt would fire a zero
// interval on every turn of the event loop).
#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace quarix {

class TTimer : public QObject {
  Q_OBJECT

 public:
  explicit TTimer(QObject* parent = nullptr);

  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  std::function<void()> on_timer;

 signals:
  void Timer();

 private:
  void Update();

  QTimer* timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};

}  // namespace quarix
