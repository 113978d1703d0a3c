/*
 * Pairs a line edit with a browse button that opens the dialog matching the kind fixed at
 * construction. Browse() fills the request from the current text and puts a chosen path back
 * through SetText(), so the line edit holds the only copy of the path. Typing, SetText() and
 * browsing all reach Changed through the edit's textChanged signal.
 */
#include "platform/ui/controls/file_edit.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/keyboard.h"

namespace quarix {

TPathEdit::TPathEdit(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  edit_ = new QLineEdit(this);
  button_ = new QToolButton(this);
  button_->setText(QStringLiteral("..."));
  button_->setToolTip(kind == Kind::pkFolder ? QStringLiteral("Seleccionar carpeta")
                                             : QStringLiteral("Seleccionar fichero"));
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  // Focus given to the whole control lands in the edit, and the button refuses focus, so a click
  // on it does not take the keyboard away.
  setFocusProxy(edit_);
  SetKeyRole(edit_, TKeyRole::krEdit);
  connect(button_, &QToolButton::clicked, this, &TPathEdit::Browse);
  connect(edit_, &QLineEdit::textChanged, this, &TPathEdit::Changed);
}

QString TPathEdit::Text() const { return edit_->text(); }

void TPathEdit::SetText(const QString& text) { edit_->setText(text); }

bool TPathEdit::Browse() {
  TFileDialogRequest request;
  request.caption = caption_;
  request.filter = filter_;
  request.default_suffix = default_ext_;
  request.parent = this;
  QString current = Text();
  if (kind_ == Kind::pkFolder) {
    request.initial_dir = current.isEmpty() ? initial_dir_ : current;
  } else {
    // The file kinds start in the folder of the typed path: /data/a.log opens in /data. A bare
    // name resolves against the current directory of the process.
    QFileInfo info(current);
    request.initial_dir = current.isEmpty() ? initial_dir_ : info.absolutePath();
    request.file_name = current;
  }
  std::optional<QString> chosen;
  switch (kind_) {
    case Kind::pkOpenFile:
      chosen = OpenFileDialog(request);
      break;
    case Kind::pkSaveFile:
      chosen = SaveFileDialog(request);
      break;
    case Kind::pkFolder:
      chosen = FolderDialog(request);
      break;
  }
  if (!chosen) return false;
  SetText(QDir::toNativeSeparators(*chosen));
  return true;
}

}  // namespace quarix
