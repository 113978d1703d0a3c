/*
 * Stands in for the user when code under test opens a message box or a modal form. The constructor
 * installs two handlers that lead to OnMessage and OnDialog; both scan one shared queue from the
 * front, and the first entry that fits gives the answer. Entries must be queued before the window
 * is requested, because a request without a match throws. Requests are noted in shown_ before the
 * search, so unmatched ones appear there too.
 */
#include "platform/ui/testing/dialog_script.h"

#include <QApplication>

#include "platform/ui/form.h"

namespace quarix {

// The handlers capture this, so they must not outlive the object. Nested scripts have to be
// destroyed in reverse order of construction, or a destructor would put back a handler of a script
// that is already gone.
TDialogScript::TDialogScript() {
  previous_box_ =
      SetMessageBoxHandler([this](const TMessageBoxRequest& r) { return OnMessage(r); });
  previous_dialog_ = SetModalDialogHandler([this](TForm& form) { return OnDialog(form); });
}

TDialogScript::~TDialogScript() {
  SetMessageBoxHandler(std::move(previous_box_));
  SetModalDialogHandler(std::move(previous_dialog_));
}

void TDialogScript::AnswerMessage(const QString& caption, const QString& text, TModalResult answer,
                                  int times) {
  Entry e;
  e.caption = caption;
  e.text = text;
  e.answer = answer;
  e.times = times;
  entries_.push_back(std::move(e));
}

void TDialogScript::AnswerDialog(const QString& key, std::function<void(TForm&)> fill, int times) {
  Entry e;
  e.dialog = true;
  e.caption = key;
  e.fill = std::move(fill);
  e.times = times;
  entries_.push_back(std::move(e));
}

QStringList TDialogScript::Pending() const {
  QStringList out;
  for (const Entry& e : entries_)
    if (e.times > 0) out << (e.dialog ? e.caption : e.caption + " | " + e.text);
  return out;
}

void TDialogScript::Unscripted(const QString& caption, const QString& text) {
  if (on_unscripted) on_unscripted(caption, text);
  throw EUnscriptedDialog(
      ("Sin respuesta preparada para \"" + caption + "\": \"" + text + "\"").toStdString());
}

TModalResult TDialogScript::OnMessage(const TMessageBoxRequest& request) {
  shown_ << request.caption + " | " + request.text;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->dialog || it->times == 0 || it->caption != request.caption) continue;
    if (!it->text.isEmpty() && it->text != request.text) continue;
    // Copied out because erase destroys the entry. With times 2 the first match leaves 1 and the
    // second erases the entry; kAlways (-1) is not counted down.
    TModalResult answer = it->answer;
    if (it->times > 0 && --it->times == 0) entries_.erase(it);
    return answer;
  }
  Unscripted(request.caption, request.text);
}

TModalResult TDialogScript::OnDialog(TForm& form) {
  shown_ << form.windowTitle();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->dialog || it->times == 0) continue;
    if (it->caption != form.windowTitle() && it->caption != form.objectName()) continue;
    // fill may queue answers or open further dialogs, which changes entries_, so the function is
    // copied and the iterator is not used after this count.
    std::function<void(TForm&)> fill = it->fill;
    if (it->times > 0 && --it->times == 0) entries_.erase(it);
    form.BeginModal();
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QCoreApplication::processEvents();
    if (fill) fill(form);
    if (form.isVisible()) form.hide();
    form.EndModal();
    return form.ModalResult() == mrNone ? mrCancel : form.ModalResult();
  }
  Unscripted(form.windowTitle(), form.objectName());
}

}  // namespace quarix
