/*
 * Stacks groups vertically, each as a header button followed by a page, and shows the page of one
 * group at a time. AddGroup() creates both widgets and returns the index that AddButton(),
 * AddWidget() and SetActiveGroup() take. A click on a header goes through SetActiveGroup(), as a
 * call from the program does. Groups are only appended, so an index stays valid for the life of
 * the bar.
 */
#include "platform/ui/controls/outlook_bar.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/controls/image_list.h"

namespace quarix {

TOutlookBar::TOutlookBar(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // This stretch stays the last item; AddGroup() inserts in front of it.
  layout_->addStretch(1);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(128, 128, 128));
  setPalette(pal);
}

int TOutlookBar::AddGroup(const QString& name, const QString& caption, const QString& hint) {
  int index = GroupCount();
  Group g;
  g.header = new QPushButton(caption, this);
  g.header->setObjectName(name);
  g.header->setToolTip(hint);
  g.header->setFocusPolicy(Qt::NoFocus);
  g.page = new QWidget(this);
  g.page->setObjectName(name + QStringLiteral("_Pagina"));
  g.page_layout = new QVBoxLayout(g.page);
  g.page_layout->setContentsMargins(4, 4, 4, 4);
  g.page_layout->setSpacing(6);
  g.page_layout->addStretch(1);
  g.page->setVisible(false);
  // Headers stack in order above the stretch; the active page sits under
  // its own header.
  int at = layout_->count() - 1;
  // The first group finds only the stretch, so its header goes to 0 and its page to 1; the second
  // then finds three items and goes to 2 and 3.
  layout_->insertWidget(at, g.header);
  layout_->insertWidget(at + 1, g.page, 1);
  connect(g.header, &QPushButton::clicked, this, [this, index] { SetActiveGroup(index); });
  groups_.push_back(g);
  // The first group opens by itself. It must already be in groups_, because SetActiveGroup()
  // ignores an index outside the list.
  if (active_ < 0) SetActiveGroup(index);
  return index;
}

QToolButton* TOutlookBar::AddButton(int group, const QString& name, const QString& caption,
                                    const QString& hint, int image_index,
                                    std::function<void()> on_click) {
  // at() throws std::out_of_range for an unknown group, whereas SetActiveGroup() ignores one.
  Group& g = groups_.at(group);
  auto* button = new QToolButton(g.page);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(hint);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  // The glyph is fetched once, here, so SetImages() must come before the buttons are added; a
  // later list does not change existing ones.
  if (images_) {
    button->setIcon(images_->Icon(image_index));
    button->setIconSize(images_->Size());
  }
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (on_click) connect(button, &QToolButton::clicked, this, std::move(on_click));
  g.page_layout->insertWidget(g.page_layout->count() - 1, button);
  return button;
}

void TOutlookBar::AddWidget(int group, QWidget* widget) {
  Group& g = groups_.at(group);
  widget->setParent(g.page);
  g.page_layout->insertWidget(g.page_layout->count() - 1, widget);
}

void TOutlookBar::SetActiveGroup(int group) {
  if (group < 0 || group >= GroupCount()) return;
  for (int i = 0; i < GroupCount(); ++i) {
    groups_[i].page->setVisible(i == group);
    groups_[i].header->setChecked(i == group);
  }
  // Emitted only on a real change and after the pages have been switched, so a listener sees the
  // new state and a click on the active header stays silent.
  if (active_ != group) {
    active_ = group;
    emit ActiveGroupChanged(group);
  }
}

QPushButton* TOutlookBar::GroupHeader(int group) const {
  return group >= 0 && group < GroupCount() ? groups_[group].header : nullptr;
}

}  // namespace quarix
