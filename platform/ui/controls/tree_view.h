// A tree of captions with a picture per node from an image list (an image
// for the node and one for when it is selected), and data per node: the
// companies and their fiscal years.
#pragma once

#include <QTreeWidget>
#include <QVariant>

namespace quarix {

class TImageList;

class TTreeView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TTreeView(QWidget* parent = nullptr);

  void SetImages(const TImageList* images) { images_ = images; }
  // Nodes whose image is one of these two also show a check box, ticked
  // for `checked`: a state carried by a picture alone is easy to miss.
  // The box only shows the state; what toggles it is the caller's.
  void SetCheckImages(int unchecked, int checked) {
    unchecked_ = unchecked;
    checked_ = checked;
  }

  // Adds a node under `parent` (null: at the top) and answers it.
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, int image_index,
                           int selected_index = -1, const QVariant& data = QVariant());
  static int ImageIndex(const QTreeWidgetItem* node);
  static int SelectedIndex(const QTreeWidgetItem* node);
  void SetImageIndex(QTreeWidgetItem* node, int image_index, int selected_index = -1);
  static QVariant NodeData(const QTreeWidgetItem* node);

 private:
  void UpdateIcons();
  const TImageList* images_ = nullptr;
  int unchecked_ = -1;
  int checked_ = -1;
};

}  // namespace quarix
