#include "platform/ui/controls/refused_key_hint.h"

#include <QTimer>

namespace quarix {

TRefusedKeyHint::TRefusedKeyHint(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setStyleSheet(QStringLiteral("color: #b00000"));
  QSizePolicy keeps = sizePolicy();
  keeps.setRetainSizeWhenHidden(true);
  setSizePolicy(keeps);
  hide();
  hide_ = new QTimer(this);
  hide_->setSingleShot(true);
  hide_->setInterval(kShownMs);
  connect(hide_, &QTimer::timeout, this, &QWidget::hide);
}

void TRefusedKeyHint::Flash(const QString& text) {
  if (!text.isEmpty()) setText(text);
  show();
  hide_->start();
}

}  // namespace quarix
