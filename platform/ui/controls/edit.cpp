#include "platform/ui/controls/edit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QToolTip>

#include "platform/ui/keyboard.h"
#include "platform/ui/system_services.h"

namespace quarix {

namespace {

// Characters that Qt reads as mask characters but the platform's masks
// write as literals.
bool QtMaskChar(QChar c) { return QStringLiteral("AaNnXx9D0d#HhBb><!{}[]\\").contains(c); }

bool PlatformMaskChar(QChar c) { return QStringLiteral("09#LlAaCc").contains(c); }

// True, with a beep and the limit named under the edit, when `adding`
// characters do not fit in its maximum length: what does not fit would
// otherwise be dropped without a word.
bool PastTheLimit(QLineEdit* edit, int adding) {
  if (edit->maxLength() >= 32767 || edit->isReadOnly()) return false;
  const int kept = static_cast<int>(edit->text().size() - edit->selectedText().size());
  if (kept + adding <= edit->maxLength()) return false;
  Beep();
  QToolTip::showText(
      edit->mapToGlobal(QPoint(0, edit->height())),
      QStringLiteral("Este campo admite como máximo %1 caracteres").arg(edit->maxLength()), edit);
  return true;
}

}  // namespace

TEditMask ParseEditMask(const QString& mask) {
  TEditMask m;
  if (mask.isEmpty()) return m;
  // The picture ends at the first unescaped ';'.
  QString picture;
  int i = 0;
  for (; i < mask.size(); ++i) {
    if (mask[i] == '\\' && i + 1 < mask.size()) {
      picture += mask[i];
      picture += mask[++i];
      continue;
    }
    if (mask[i] == ';') break;
    picture += mask[i];
  }
  QStringList rest = mask.mid(i + 1).split(';');
  if (i < mask.size() && !rest.isEmpty() && !rest[0].isEmpty()) m.save_literals = rest[0] != "0";
  if (i < mask.size() && rest.size() > 1 && !rest[1].isEmpty()) m.blank = rest[1][0];
  m.picture = picture;
  QString qt;
  for (int k = 0; k < picture.size(); ++k) {
    QChar c = picture[k];
    if (c == '\\' && k + 1 < picture.size()) {
      qt += '\\';
      qt += picture[++k];
      continue;
    }
    switch (c.unicode()) {
      case '0':
        qt += '9';
        break;  // digit required
      case '9':
        qt += '0';
        break;  // digit optional
      case '#':
        // A digit or a sign in the platform; a '-' typed here is almost
        // always meant as the separator that follows, so Qt takes digits.
        qt += '0';
        break;
      case 'L':
        qt += 'A';
        break;  // letter required
      case 'l':
        qt += 'a';
        break;  // letter optional
      case 'A':
        qt += 'N';
        break;  // letter or digit required
      case 'a':
        qt += 'n';
        break;
      case 'C':
        qt += 'X';
        break;  // any character required
      case 'c':
        qt += 'x';
        break;
      case '>':
        if (k + 1 < picture.size() && picture[k + 1] == '<') {
          qt += '!';
          ++k;
        } else {
          qt += '>';
        }
        break;
      case '<':
        qt += '<';
        break;
      default:
        if (QtMaskChar(c)) qt += '\\';
        qt += c;
    }
  }
  m.qt_mask = qt + ';' + (m.blank == ' ' ? QChar(' ') : m.blank);
  return m;
}

QString MaskedValue(const TEditMask& mask, const QString& text) {
  if (mask.empty()) return text;
  QString out;
  int t = 0;
  for (int k = 0; k < mask.picture.size() && t < text.size(); ++k) {
    QChar c = mask.picture[k];
    if (c == '>' || c == '<') continue;
    bool literal = !PlatformMaskChar(c);
    if (c == '\\' && k + 1 < mask.picture.size()) ++k;
    QChar ch = text[t++];
    if (literal) {
      if (mask.save_literals) out += ch;
    } else if (ch != mask.blank && ch != ' ') {
      out += ch;
    }
  }
  // Trailing literals with nothing typed after them are no part of the value.
  return out.trimmed();
}

int FirstFreePosition(const TEditMask& mask) {
  int position = 0;
  const QString& qt = mask.qt_mask;
  for (int k = 0; k < qt.size() && qt[k] != ';'; ++k) {
    const QChar c = qt[k];
    if (c == '>' || c == '<' || c == '!') continue;  // case markers take no place
    if (c == '\\') {
      ++k;
      ++position;
      continue;
    }
    if (QStringLiteral("AaNnXx90Dd#HhBb").contains(c)) return position;
    ++position;
  }
  return 0;
}

QString ApplyPicture(const TEditMask& mask, const QString& value) {
  if (mask.empty() || value.isEmpty()) return value;
  QString out;
  int v = 0;
  for (int k = 0; k < mask.picture.size(); ++k) {
    QChar c = mask.picture[k];
    if (c == '>' || c == '<') continue;
    if (c == '\\' && k + 1 < mask.picture.size())
      c = mask.picture[++k];
    else if (PlatformMaskChar(c)) {
      out += v < value.size() ? value[v++] : QChar(' ');
      continue;
    }
    out += c;
    if (v < value.size() && value[v] == c) ++v;  // the value already holds this literal
  }
  return out.trimmed();
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) { SetKeyRole(this, TKeyRole::krEdit); }

void TEdit::SetCharCase(TEditCharCase char_case) {
  char_case_ = char_case;
  if (char_case_ != TEditCharCase::ecNormal) setText(Cased(text()));
}

void TEdit::SetMaxLength(int length) { setMaxLength(length > 0 ? length : 32767); }

void TEdit::SetEditMask(const QString& mask) {
  mask_ = ParseEditMask(mask);
  setInputMask(mask_.qt_mask.isEmpty() ? QString() : mask_.qt_mask);
}

QString TEdit::Cased(const QString& text) const {
  switch (char_case_) {
    case TEditCharCase::ecUpperCase:
      return text.toUpper();
    case TEditCharCase::ecLowerCase:
      return text.toLower();
    default:
      return text;
  }
}

QString TEdit::Value() const {
  // The displayed text keeps every position of the mask, blanks included.
  return Cased(mask_.empty() ? text() : MaskedValue(mask_, displayText()));
}

void TEdit::SetValue(const QString& value) {
  setText(mask_.empty() ? Cased(value) : ApplyPicture(mask_, Cased(value)));
  setModified(false);
}

bool TEdit::MaskedAndEmpty() const {
  if (mask_.empty()) return false;
  // Every free place still shows the blank; the literals count for nothing.
  const QString shown = displayText();
  const QString& qt = mask_.qt_mask;
  int position = 0;
  for (int k = 0; k < qt.size() && qt[k] != ';'; ++k) {
    const QChar c = qt[k];
    if (c == '>' || c == '<' || c == '!') continue;
    if (c == '\\') {
      ++k;
    } else if (QStringLiteral("AaNnXx90Dd#HhBb").contains(c) && position < shown.size() &&
               shown[position] != mask_.blank) {
      return false;
    }
    ++position;
  }
  return true;
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // A click into an empty masked field anywhere would leave the caret where
  // the user clicked, and what is typed would land in the middle with its
  // end dropped: the typing starts at the first free place.
  if (MaskedAndEmpty() && !hasSelectedText()) setCursorPosition(FirstFreePosition(mask_));
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (MaskedAndEmpty() && !hasSelectedText()) setCursorPosition(FirstFreePosition(mask_));
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  if (MaskedAndEmpty() && !event->text().isEmpty() && event->text()[0].isPrint())
    setCursorPosition(FirstFreePosition(mask_));
  if (event->matches(QKeySequence::Paste) && mask_.empty()) {
    // The first characters that fit are pasted, as the field will hold them.
    PastTheLimit(this, static_cast<int>(QApplication::clipboard()->text().size()));
    QLineEdit::keyPressEvent(event);
    return;
  }
  QString typed = event->text();
  if (typed.isEmpty() || !typed[0].isPrint()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  QString out;
  for (QChar c : typed) {
    if (key_filter) {
      c = key_filter(c);
      if (c.isNull()) continue;
    }
    out += c;
  }
  out = Cased(out);
  if (out.isEmpty() || (mask_.empty() && PastTheLimit(this, static_cast<int>(out.size())))) {
    event->accept();
    return;
  }
  if (out == typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  QKeyEvent changed(event->type(), event->key(), event->modifiers(), out, event->isAutoRepeat(),
                    event->count());
  QLineEdit::keyPressEvent(&changed);
  event->setAccepted(changed.isAccepted());
}

void TEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (event->commitString().isEmpty() || (char_case_ == TEditCharCase::ecNormal && !key_filter)) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  QString out;
  for (QChar c : event->commitString()) {
    if (key_filter) c = key_filter(c);
    if (!c.isNull()) out += c;
  }
  QInputMethodEvent changed(event->preeditString(), event->attributes());
  changed.setCommitString(Cased(out), event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&changed);
}

}  // namespace quarix
