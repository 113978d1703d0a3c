/*
 * Keeps pictures in the order they were added and hands them out by index, scaled down or up when
 * they are added, not when they are read.
 */
#include "platform/ui/controls/image_list.h"

#include <QFile>

namespace quarix {

int TImageList::Add(const QPixmap& picture) {
  // The aspect ratio is kept, so a 32x16 picture in a 16x16 list is stored as 16x8. A null picture
  // is stored too and takes an index.
  images_.push_back(picture.size() == size_ || picture.isNull()
                        ? picture
                        : picture.scaled(size_, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

int TImageList::LoadNumbered(const QString& prefix) {
  int loaded = 0;
  for (int i = 0;; ++i) {
    QString path = prefix + QString::number(i) + QStringLiteral(".png");
    if (!QFile::exists(path)) break;
    QPixmap picture(path);
    if (picture.isNull()) break;
    Add(picture);
    ++loaded;
  }
  return loaded;
}

QPixmap TImageList::Picture(int index) const {
  return index >= 0 && index < Count() ? images_[index] : QPixmap();
}

QIcon TImageList::Icon(int index) const {
  QPixmap p = Picture(index);
  return p.isNull() ? QIcon() : QIcon(p);
}

}  // namespace quarix
