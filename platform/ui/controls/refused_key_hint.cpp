#include "platform/ui/controls/refused_key_hint.h"

#include <QTimer>

namespace quarix {

TRefusedKeyHint::TRefusedKeyHint(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setStyleSheet(QStringLiteral("color: #b00000"));
  QSizePolicy keeps(QSizePolicy::Preferred, QSizePolicy::Fixed);
  keeps.setRetainSizeWhenHidden(true);
  setSizePolicy(keeps);
  hide();
  hide_ = new QTimer(this);
  hide_->setSingleShot(true);
  hide_->setInterval(kShownMs);
  connect(hide_, &QTimer::timeout, this, &QWidget::hide);
}

QSize TRefusedKeyHint::sizeHint() const {
  return {QLabel::sizeHint().width(), minimumSizeHint().height()};
}

QSize TRefusedKeyHint::minimumSizeHint() const {
  return {0, fontMetrics().lineSpacing() + 2 * (margin() + frameWidth())};
}

void TRefusedKeyHint::Flash(const QString& text) {
  if (!text.isEmpty()) setText(text);
  show();
  hide_->start();
}

}  // namespace quarix
