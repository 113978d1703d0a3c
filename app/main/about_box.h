// The about box: the program's version year and the scrolling credits;
// any click or key closes it.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QTimer;
class QFrame;

namespace quarix::app {

class TAboutBox : public TForm {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* Version() const { return version_; }
  QLabel* Creditos() const { return creditos_; }
  QTimer* Timer() const { return timer_; }
  void Desplaza();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* version_;
  QFrame* panel_;
  QLabel* creditos_;
  QTimer* timer_;
};

}  // namespace quarix::app
