/*
 * Evaluates keyed arithmetic strictly left to right, with no operator precedence. Button clicks
 * and the keyboard both end in Press, which edits the text in entry_ or has Apply fold it into
 * accumulator_ under the operator pressed before. fresh_ marks an entry that the next digit
 * replaces instead of extending. Once error_ is set, Press ignores everything but "C" until
 * SetValue resets the state.
 */
#include "platform/ui/controls/calculator_panel.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <cmath>

#include "platform/db/format_routines.h"

namespace quarix {

TCalculatorPanel::TCalculatorPanel(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName(QStringLiteral("Calculadora"));
  setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(2);
  display_ = new QLabel(QStringLiteral("0"), this);
  display_->setObjectName(QStringLiteral("Visor"));
  display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  display_->setFrameShape(QFrame::Panel);
  display_->setFrameShadow(QFrame::Sunken);
  grid->addWidget(display_, 0, 0, 1, 4);
  const char* keys[4][4] = {
      {"7", "8", "9", "/"}, {"4", "5", "6", "*"}, {"1", "2", "3", "-"}, {"0", ",", "=", "+"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      QString key = QString::fromLatin1(keys[r][c]);
      auto* b = new QToolButton(this);
      b->setText(key);
      b->setObjectName(QStringLiteral("Tecla") + key);
      // Keeps the keyboard focus off the buttons, so typed keys still reach keyPressEvent after a
      // click.
      b->setFocusPolicy(Qt::NoFocus);
      b->setMinimumSize(28, 24);
      connect(b, &QToolButton::clicked, this, [this, key] { Press(key); });
      grid->addWidget(b, r + 1, c);
    }
  auto* clear = new QToolButton(this);
  clear->setText(QStringLiteral("C"));
  clear->setObjectName(QStringLiteral("TeclaC"));
  clear->setFocusPolicy(Qt::NoFocus);
  connect(clear, &QToolButton::clicked, this, [this] { Press(QStringLiteral("C")); });
  grid->addWidget(clear, 5, 0, 1, 4);
}

void TCalculatorPanel::SetValue(double value) {
  accumulator_ = 0;
  pending_op_ = QChar();
  error_ = false;
  entry_ = QString::fromStdString(db::FloatToStr(value));
  // The value stands as a first operand: an operator takes it, a digit starts over.
  fresh_ = true;
  Show();
}

double TCalculatorPanel::Value() const {
  double v = 0;
  db::TryStrToFloat(entry_.toStdString(), v);
  return v;
}

void TCalculatorPanel::Apply() {
  double v = Value();
  switch (pending_op_.unicode()) {
    case '+':
      accumulator_ += v;
      break;
    case '-':
      accumulator_ -= v;
      break;
    case '*':
      accumulator_ *= v;
      break;
    case '/':
      if (v == 0) {
        error_ = true;
        return;
      }
      accumulator_ /= v;
      break;
    default:
      // No operator is waiting, so the entry becomes the left operand.
      accumulator_ = v;
  }
  if (!std::isfinite(accumulator_)) error_ = true;
  entry_ = QString::fromStdString(db::FloatToStr(accumulator_));
}

void TCalculatorPanel::Press(const QString& key) {
  if (key == QStringLiteral("C")) {
    SetValue(0);
    return;
  }
  if (error_) return;
  QChar k = key.isEmpty() ? QChar() : key[0];
  if (k.isDigit() || k == ',') {
    if (fresh_) entry_.clear();
    fresh_ = false;
    if (k == ',' && entry_.contains(',')) return;
    // A lone zero gives way to the next digit: 0 then 7 reads "7", while 0 then a comma reads
    // "0,".
    if (entry_ == QStringLiteral("0") && k != ',') entry_.clear();
    entry_ += (k == ',' && entry_.isEmpty()) ? QStringLiteral("0,") : QString(k);
  } else if (k == '+' || k == '-' || k == '*' || k == '/') {
    // An operator right after another only replaces it: 5 + * 2 = gives 10. Otherwise the waiting
    // one is applied first, so 2 + 3 * 4 = gives 20.
    if (!fresh_ || pending_op_.isNull()) Apply();
    pending_op_ = k;
    fresh_ = true;
  } else if (k == '=') {
    // Runs even when no second operand was typed: 5 + = adds the displayed 5 again and gives 10.
    Apply();
    pending_op_ = QChar();
    fresh_ = true;
    Show();
    // After an error the panel stays open and no result goes out.
    if (!error_) {
      if (on_result) on_result(accumulator_);
      close();
    }
    return;
  }
  Show();
}

void TCalculatorPanel::Show() {
  display_->setText(error_ ? QStringLiteral("Error")
                           : (entry_.isEmpty() ? QStringLiteral("0") : entry_));
}

void TCalculatorPanel::keyPressEvent(QKeyEvent* event) {
  QString t = event->text();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Press(QStringLiteral("="));
  } else if (event->key() == Qt::Key_Escape) {
    close();
  } else if (event->key() == Qt::Key_Backspace) {
    // A fresh entry, such as a running total, can't be shortened.
    if (!fresh_ && !entry_.isEmpty()) entry_.chop(1);
    Show();
  } else if (t == QStringLiteral(".")) {
    Press(QStringLiteral(","));
  } else if (!t.isEmpty() && QStringLiteral("0123456789,+-*/=cC").contains(t[0])) {
    Press(t.toUpper());
  } else {
    QFrame::keyPressEvent(event);
    return;
  }
  event->accept();
}

}  // namespace quarix
