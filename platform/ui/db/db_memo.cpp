/*
 * Ties a plain-text and a rich-text control to a field through TControlLink. In TDBMemo the first
 * changing key starts the edit, textChanged marks it modified and losing the focus passes the text
 * on to the field. TDBRichEdit stays read-only and changes its field through the dialog of
 * ExecuteEditor.
 */
#include "platform/ui/db/db_memo.h"

#include <QKeyEvent>

#include "platform/ui/controls/rich_editor_dialog.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/rtf.h"

namespace quarix {

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), link_(this) {
  SetKeyRole(this, TKeyRole::krMultiline);
  auto show = [this] {
    setPlainText(FieldText(link_.Field(), false));
    setReadOnly(!link_.CanModify());
  };
  link_.on_data_change = show;
  link_.on_active_change = show;
  link_.on_update_data = [this] {
    if (db::TField* f = link_.Field()) f->SetAsString(toPlainText().toStdString());
  };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // setPlainText emits textChanged as well; the Showing test keeps a newly shown record from
    // counting as typed text.
    if (!link_.Showing() && link_.Editing()) link_.Modified();
  });
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  bool changes =
      (!event->text().isEmpty() && (event->text()[0].isPrint() || event->key() == Qt::Key_Return ||
                                    event->key() == Qt::Key_Enter)) ||
      event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
  // The edit must start before the base class inserts anything. When it is refused the key is
  // swallowed, so the text cannot drift from the field.
  if (changes && !isReadOnly() && !link_.Editing() && !link_.Edit()) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // When the text is not taken the focus comes back, so the user stays on the value to correct.
  if (!link_.UpdateRecord()) setFocus(Qt::OtherFocusReason);
}

TDBRichEdit::TDBRichEdit(QWidget* parent) : QTextEdit(parent), link_(this) {
  setReadOnly(true);
  SetKeyRole(this, TKeyRole::krMultiline);
  auto show = [this] {
    db::TField* f = link_.Field();
    QByteArray bytes = f && !f->IsNull() ? QByteArray::fromStdString(f->AsString()) : QByteArray();
    RtfToDocument(bytes, *document());
  };
  link_.on_data_change = show;
  link_.on_active_change = show;
}

bool TDBRichEdit::ExecuteEditor() {
  db::TField* f = link_.Field();
  if (!f) return false;
  QByteArray current = f->IsNull() ? QByteArray() : QByteArray::fromStdString(f->AsString());
  std::optional<QByteArray> edited = EditRichText(caption_, current, this);
  // No value means the dialog gave no new text, and the field is left as it was.
  if (!edited || !link_.CanModify()) return false;
  return RunDataAction([&] {
    if (!link_.Edit()) return;
    f->SetAsString(edited->toStdString());
  });
}

void TDBRichEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  ExecuteEditor();
  event->accept();
}

}  // namespace quarix
