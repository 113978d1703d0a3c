// A panel painted with a colour gradient: the background of dialogs and the
// header band of every window (start, middle and end colours, a direction,
// lowered or raised bevels).
#pragma once

#include <QColor>
#include <QFrame>

namespace quarix {

enum class TGradientDirection { gdLeftRight, gdRightLeft, gdTopBottom, gdBottomTop };
enum class TBevel { bvNone, bvLowered, bvRaised };

class TGradientPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TGradientPanel(QWidget* parent = nullptr);

  void SetGradientVisible(bool visible);
  bool GradientVisible() const { return gradient_visible_; }
  void SetColors(const QColor& start, const QColor& middle, const QColor& end);
  QColor StartColor() const { return start_; }
  QColor MidColor() const { return middle_; }
  QColor EndColor() const { return end_; }
  void SetDirection(TGradientDirection direction);
  TGradientDirection Direction() const { return direction_; }
  // The colour of the panel where no gradient is painted.
  void SetPanelColor(const QColor& color);
  QColor PanelColor() const { return panel_color_; }
  void SetBevels(TBevel inner, TBevel outer);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool gradient_visible_ = true;
  QColor start_ = Qt::white;
  QColor middle_ = QColor(106, 106, 255);
  QColor end_ = Qt::blue;
  QColor panel_color_ = Qt::blue;
  TGradientDirection direction_ = TGradientDirection::gdRightLeft;
  TBevel inner_ = TBevel::bvNone;
  TBevel outer_ = TBevel::bvNone;
};

}  // namespace quarix
