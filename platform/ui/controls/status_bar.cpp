/*
 * Lays widgets out in a row and uses the order of adding as the panel index. Text is reached by
 * casting a panel to a label, so a bad index or a panel of another kind reads as an empty string
 * and ignores writes.
 */
#include "platform/ui/controls/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quarix {

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
  layout_->setContentsMargins(2, 2, 2, 2);
  layout_->setSpacing(2);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int TStatusBar::AddPanel(int width, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  return AddWidget(label, width);
}

int TStatusBar::AddWidget(QWidget* widget, int width) {
  widget->setParent(this);
  if (width > 0) widget->setFixedWidth(width);
  // A width of 0 or below gives stretch 1, so several such panels share equally what the fixed
  // ones leave.
  layout_->addWidget(widget, width > 0 ? 0 : 1);
  panels_.push_back(widget);
  return static_cast<int>(panels_.size()) - 1;
}

QString TStatusBar::PanelText(int index) const {
  auto* label = qobject_cast<QLabel*>(Panel(index));
  return label ? label->text() : QString();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(Panel(index))) label->setText(text);
}

QWidget* TStatusBar::Panel(int index) const {
  return index >= 0 && index < PanelCount() ? panels_[index] : nullptr;
}

}  // namespace quarix
