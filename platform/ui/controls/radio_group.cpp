/*
 * Shows a list of strings as exclusive radio buttons whose ids in the button group are their item
 * indexes. A change of items or columns deletes the buttons and builds them anew, then restores
 * the choice.
 */
#include "platform/ui/controls/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "platform/ui/keyboard.h"

namespace quarix {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  layout_ = new QGridLayout(this);
  SetKeyRole(this, TKeyRole::krEdit);
  connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    // A change of choice toggles two buttons, the old one off and the new one on; only the second
    // is reported.
    if (checked) emit ItemIndexChanged(id);
  });
}

void TRadioGroup::SetItems(const QStringList& items) {
  items_ = items;
  Rebuild();
}

void TRadioGroup::SetColumns(int columns) {
  // Rebuild() divides by the column count, so it must be at least 1.
  columns_ = std::max(1, columns);
  Rebuild();
}

void TRadioGroup::Rebuild() {
  // Read before the buttons go, since the choice lives only in them.
  int index = ItemIndex();
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  // Rounded up, and filled column by column: 5 items in 2 columns give 3 rows, with items 0 to 2
  // on the left and 3 and 4 on the right.
  int rows = (items_.size() + columns_ - 1) / columns_;
  for (int i = 0; i < items_.size(); ++i) {
    auto* button = new QRadioButton(items_[i], this);
    // Uses the group's object name as it is now, so that name must be set before the items.
    button->setObjectName(objectName() + QStringLiteral("_") + QString::number(i));
    SetKeyRole(button, TKeyRole::krEdit);
    group_->addButton(button, i);
    layout_->addWidget(button, rows ? i % rows : 0, rows ? i / rows : 0);
  }
  if (index >= 0 && index < items_.size()) SetItemIndex(index);
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= items_.size()) {
    // No item chosen: an exclusive group only lets go of its button this way.
    if (QAbstractButton* checked = group_->checkedButton()) {
      group_->setExclusive(false);
      checked->setChecked(false);
      group_->setExclusive(true);
      emit ItemIndexChanged(-1);
    }
    return;
  }
  group_->button(index)->setChecked(true);
}

QRadioButton* TRadioGroup::Button(int index) const {
  return qobject_cast<QRadioButton*>(group_->button(index));
}

}  // namespace quarix
