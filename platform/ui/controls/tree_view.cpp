/*
 * Keeps two image numbers and the caller's data in item roles of each node, so the tree needs no
 * table of its own. SetImageIndex stores the numbers and sets one icon, while UpdateIcons walks
 * the whole tree when the current node changes. The image list and check images are read as nodes
 * are set up, so they belong before the first AddNode.
 */
#include "platform/ui/controls/tree_view.h"

#include "platform/ui/controls/image_list.h"

namespace quarix {

namespace {
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedRole = Qt::UserRole + 2;
constexpr int kDataRole = Qt::UserRole + 3;
}  // namespace

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  connect(this, &QTreeWidget::currentItemChanged, this, [this] { UpdateIcons(); });
}

QTreeWidgetItem* TTreeView::AddNode(QTreeWidgetItem* parent, const QString& text, int image_index,
                                    int selected_index, const QVariant& data) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, text);
  node->setData(0, kDataRole, data);
  SetImageIndex(node, image_index, selected_index);
  return node;
}

int TTreeView::ImageIndex(const QTreeWidgetItem* node) { return node->data(0, kImageRole).toInt(); }

int TTreeView::SelectedIndex(const QTreeWidgetItem* node) {
  return node->data(0, kSelectedRole).toInt();
}

QVariant TTreeView::NodeData(const QTreeWidgetItem* node) { return node->data(0, kDataRole); }

void TTreeView::SetImageIndex(QTreeWidgetItem* node, int image_index, int selected_index) {
  node->setData(0, kImageRole, image_index);
  // A negative selected index stores the normal image instead: image 3 with -1 gives 3 in both
  // roles.
  node->setData(0, kSelectedRole, selected_index < 0 ? image_index : selected_index);
  // With unchecked_ at its default of -1 no node gets a box.
  if (unchecked_ >= 0 && (image_index == unchecked_ || image_index == checked_)) {
    // Not user-checkable: a click on the box would toggle it a second time
    // besides the caller's own toggle.
    node->setFlags(node->flags() & ~Qt::ItemIsUserCheckable);
    node->setData(0, Qt::CheckStateRole, image_index == checked_ ? Qt::Checked : Qt::Unchecked);
  }
  if (images_)
    node->setIcon(0, images_->Icon(node == currentItem() ? SelectedIndex(node) : image_index));
}

void TTreeView::UpdateIcons() {
  if (!images_) return;
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it)
    (*it)->setIcon(0, images_->Icon(*it == currentItem() ? SelectedIndex(*it) : ImageIndex(*it)));
}

}  // namespace quarix
