// A round indicator lamp: lit in its colour, or dark.
#pragma once

#include <QColor>
#include <QWidget>

namespace quarix {

class TLed : public QWidget {
  Q_OBJECT

 public:
  explicit TLed(QWidget* parent = nullptr);

  bool Lit() const { return lit_; }
  void SetLit(bool lit);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

  QSize sizeHint() const override { return {16, 16}; }

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool lit_ = false;
  QColor color_ = QColor(0, 200, 0);
};

}  // namespace quarix
