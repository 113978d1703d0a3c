/*
 * Places a label in a container of fixed height and shows it for a limited time on each Flash().
 */
#include "platform/ui/controls/refused_key_hint.h"

#include <QTimer>
#include <QVBoxLayout>

namespace quarix {

TRefusedKeyHint::TRefusedKeyHint(const QString& text, QWidget* parent)
    : QLabel(text), room_(new QWidget(parent)) {
  setStyleSheet(QStringLiteral("color: #b00000"));
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* lay = new QVBoxLayout(room_);
  lay->setContentsMargins(0, 0, 0, 0);
  // The label is created without a parent; this hands it to the room, which from then on owns it.
  lay->addWidget(this);
  room_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Set once, from the font in use at construction.
  room_->setFixedHeight(minimumSizeHint().height());
  hide();
  hide_ = new QTimer(this);
  hide_->setSingleShot(true);
  hide_->setInterval(kShownMs);
  connect(hide_, &QTimer::timeout, this, &QWidget::hide);
}

QSize TRefusedKeyHint::sizeHint() const { return {0, minimumSizeHint().height()}; }

QSize TRefusedKeyHint::minimumSizeHint() const {
  return {0, fontMetrics().lineSpacing() + 2 * (margin() + frameWidth())};
}

void TRefusedKeyHint::Flash(const QString& text) {
  if (!text.isEmpty()) setText(text);
  show();
  // Starting a running timer restarts it, so the latest refusal gets the full time.
  hide_->start();
}

}  // namespace quarix
