// Scripted answers for message boxes and modal dialogs, for tests that drive
// real windows headless. A box is answered by caption and text, a dialog by
// caption (or component name) with a function that fills its fields and
// presses its buttons. A box or dialog that no script answers is reported
// and raises at once, before any modal loop starts, so a test never waits.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <stdexcept>

#include "platform/ui/message_box.h"
#include "platform/ui/modal_dialog.h"

namespace quarix {

class TForm;

class EUnscriptedDialog : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDialogScript {
 public:
  // Installs the script into the message-box and modal-dialog seams; the
  // destructor puts the previous handlers back.
  TDialogScript();
  ~TDialogScript();
  TDialogScript(const TDialogScript&) = delete;
  TDialogScript& operator=(const TDialogScript&) = delete;

  static constexpr int kAlways = -1;

  // Answers the next `times` boxes with this caption and text (an empty
  // text matches any text) with the given button.
  void AnswerMessage(const QString& caption, const QString& text, TModalResult answer,
                     int times = 1);
  // Answers the next `times` runs of a modal form whose caption or
  // component name is `key`: the form is shown (not modally), `fill` acts on
  // it, and the run answers the form's modal result (mrCancel when fill
  // left none).
  void AnswerDialog(const QString& key, std::function<void(TForm&)> fill, int times = 1);

  // Called with caption and text before EUnscriptedDialog is raised; tests
  // hook their failure report here.
  std::function<void(const QString& caption, const QString& text)> on_unscripted;

  // Every box and dialog shown, as "caption | text" or "caption".
  const QStringList& Shown() const { return shown_; }
  // Answers given for fewer times than scripted.
  QStringList Pending() const;

 private:
  struct Entry {
    bool dialog = false;
    QString caption;
    QString text;
    TModalResult answer = mrNone;
    std::function<void(TForm&)> fill;
    int times = 1;
  };

  TModalResult OnMessage(const TMessageBoxRequest& request);
  TModalResult OnDialog(TForm& form);
  [[noreturn]] void Unscripted(const QString& caption, const QString& text);

  std::deque<Entry> entries_;
  QStringList shown_;
  TMessageBoxHandler previous_box_;
  TModalDialogHandler previous_dialog_;
};

}  // namespace quarix
