// The line that says why a key was refused, beside the field that refused
// it. A message box would take the keys typed after the refused one (and
// stay open under the next question), so the hint only shows for a few
// seconds and never takes the keyboard. It stands in a room of one line
// that stays on the screen whether the hint shows or not, so the window
// does not move as it comes and goes: a form layout drops the row of a
// hidden widget, and the user's next click would land in the field below.
#pragma once

#include <QLabel>

class QTimer;

namespace quarix {

class TRefusedKeyHint : public QLabel {
 public:
  explicit TRefusedKeyHint(const QString& text, QWidget* parent = nullptr);

  // What goes into the layout in place of the hint: its room, which holds it.
  QWidget* Room() const { return room_; }

  // Shows the hint (with a new text when one is given) for kShownMs from
  // now; a further refused key starts the time again.
  void Flash(const QString& text = {});

  static constexpr int kShownMs = 5000;

  // One line high whatever it says, empty or hidden, and never wider than
  // its place: a hint that grew with its text would widen the form and
  // move the fields beside it.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  QWidget* room_;
  QTimer* hide_;
};

}  // namespace quarix
