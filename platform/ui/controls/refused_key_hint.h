// The line that says why a key was refused, beside the field that refused
// it. A message box would take the keys typed after the refused one (and
// stay open under the next question), so the hint only shows for a few
// seconds and never takes the keyboard; it keeps its room while hidden, so
// the window does not move as it comes and goes.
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

 private:
  QTimer* hide_;
};

}  // namespace quarix
