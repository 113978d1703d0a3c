// The line that says why a key was refused, beside the field that refused
// it. A message box would take the keys typed after the refused one (and
// stay open under the next question), so the hint only shows for a few
// seconds and never takes the keyboard; it keeps its room while hidden and
// empty, so the window does not move as it comes and goes.
#pragma once

#include <QLabel>

class QTimer;

namespace quarix {

class TRefusedKeyHint : public QLabel {
 public:
  explicit TRefusedKeyHint(const QString& text, QWidget* parent = nullptr);

  // Shows the hint (with a new text when one is given) for kShownMs from
  // now; a further refused key starts the time again.
  void Flash(const QString& text = {});

  static constexpr int kShownMs = 5000;

  // One line high whatever it says, empty or hidden, and never wider than
  // its place: a hint that grew with its text would push the fields below
  // it down, and the user's next click would land in the wrong one.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  QTimer* hide_;
};

}  // namespace quarix
