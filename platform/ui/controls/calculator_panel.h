// The drop-down calculator of the calculator edits: digits, the decimal
// comma, the four operations, "=" and "C". "=" (or Enter) hands the result
// to the edit and closes the panel; Esc closes it without a result.
#pragma once

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;

namespace quarix {

class TCalculatorPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TCalculatorPanel(QWidget* parent = nullptr);

  void SetValue(double value);
  double Value() const;
  // Presses one key of the panel: "0".."9", ",", "+", "-", "*", "/", "=", "C".
  void Press(const QString& key);

  std::function<void(double result)> on_result;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show();
  void Apply();

  QLabel* display_;
  QString entry_;
  double accumulator_ = 0;
  QChar pending_op_;
  bool fresh_ = true;
  bool error_ = false;
};

}  // namespace quarix
