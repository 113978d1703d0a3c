// A list of recipients, one a line: address and name separated by a comma.
// It has no behaviour of its own beyond its two buttons.
#pragma once

#include "platform/ui/form.h"

class QPlainTextEdit;

namespace quintaral::mail {

class TFormRecipients : public quarix::TForm {
  Q_OBJECT

 public:
  explicit TFormRecipients(QWidget* parent = nullptr);
  QPlainTextEdit* Memo() const { return memo_; }

 private:
  QPlainTextEdit* memo_ = nullptr;
};

}  // namespace quintaral::mail
