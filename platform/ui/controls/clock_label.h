// A clock in the status panel: the time of the clock seam, once a second.
#pragma once

#include <QLabel>

class QTimer;

namespace quarix {

class TClock : public QLabel {
  Q_OBJECT

 public:
  explicit TClock(QWidget* parent = nullptr);
  // Shows the time of the clock seam now.
  void Refresh();

 private:
  QTimer* timer_;
};

}  // namespace quarix
