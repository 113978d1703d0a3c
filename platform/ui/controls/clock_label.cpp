/*
 * Shows the current time as HH:MM:SS in a sunken label, which a one-second timer owned by the
 * label rewrites through Refresh.
 */
#include "platform/ui/controls/clock_label.h"

#include <QTimer>
#include <cstdio>

#include "platform/ui/system_services.h"

namespace quarix {

TClock::TClock(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12);
  connect(timer_, &QTimer::timeout, this, &TClock::Refresh);
  timer_->start(1000);
  // The first timeout comes a second later; without this the label would start blank.
  Refresh();
}

void TClock::Refresh() {
  int h = 0, m = 0, s = 0, ms = 0;
  TryDecodeTime(Now(), h, m, s, ms);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  setText(QString::fromLatin1(text));
}

}  // namespace quarix
