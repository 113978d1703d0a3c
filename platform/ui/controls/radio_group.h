// A framed group of radio buttons with one item index, as the windows use
// it: Enter and the arrows move between controls, not between its items.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace quarix {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  QStringList Items() const { return items_; }
  // Items laid out in this many columns.
  void SetColumns(int columns);

  int ItemIndex() const;  // -1 when none is chosen
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const;

 signals:
  void ItemIndexChanged(int index);

 private:
  void Rebuild();

  QStringList items_;
  int columns_ = 1;
  QButtonGroup* group_;
  QGridLayout* layout_;
};

}  // namespace quarix
