// A list of same-sized pictures reached by index (button glyphs, window
// header icons, tree node images), loaded from the program's resources.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <vector>

namespace quarix {

class TImageList {
 public:
  explicit TImageList(QSize size = QSize(16, 16)) : size_(size) {}

  QSize Size() const { return size_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Scaled to the list's size; answers the new index.
  int Add(const QPixmap& picture);
  // Loads "<prefix>0.png", "<prefix>1.png" ... until the first that is
  // missing (a resource prefix such as ":/images/bar/"); answers how many.
  int LoadNumbered(const QString& prefix);
  // A null picture for an index outside the list.
  QPixmap Picture(int index) const;
  QIcon Icon(int index) const;

 private:
  QSize size_;
  std::vector<QPixmap> images_;
};

}  // namespace quarix
