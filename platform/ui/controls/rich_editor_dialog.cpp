/*
 * Wraps a QTextEdit in a modal dialog with formatting tools, and converts RTF to a document on the
 * way in and back on the way out. The tools read the format at the cursor and merge one changed
 * property into it, while the editor reports its format back to the size box. EditRichText() runs
 * the whole cycle: load, show, and return the new RTF only after "Aceptar".
 */
#include "platform/ui/controls/rich_editor_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/rtf.h"

namespace quarix {

TRichEditorDialog::TRichEditorDialog(QWidget* parent)
    : TForm(QStringLiteral("TRichEditorDialog"), QStringLiteral("RichEditorDialog"), parent) {
  SetCaption(QStringLiteral("Editor de texto"));
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout;
  auto tool = [&](const QString& name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    // The tools take no focus, so a click leaves the keyboard in the text.
    b->setFocusPolicy(Qt::NoFocus);
    tools->addWidget(b);
    return b;
  };
  QToolButton* bold = tool("BtnNegrita", "N", "Negrita");
  QFont f = bold->font();
  f.setBold(true);
  bold->setFont(f);
  QToolButton* italic = tool("BtnCursiva", "K", "Cursiva");
  QToolButton* underline = tool("BtnSubrayado", "S", "Subrayado");
  QToolButton* color = tool("BtnColor", "Color", "Color del texto");
  size_ = new QSpinBox(this);
  size_->setObjectName("SpinTamano");
  size_->setRange(6, 72);
  size_->setValue(10);
  size_->setToolTip(QStringLiteral("Tamaño de la letra"));
  tools->addWidget(size_);
  tools->addStretch(1);
  layout->addLayout(tools);
  editor_ = new QTextEdit(this);
  editor_->setObjectName("RichEdit");
  editor_->setAcceptRichText(true);
  SetKeyRole(editor_, TKeyRole::krMultiline);
  layout->addWidget(editor_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("&Aceptar"), this);
  ok->setObjectName("BtnAceptar");
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancel->setObjectName("BtnCancelar");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  SetButtonModalResult(ok, this, mrOk);
  SetButtonModalResult(cancel, this, mrCancel);
  connect(bold, &QToolButton::clicked, this, &TRichEditorDialog::ToggleBold);
  connect(italic, &QToolButton::clicked, this, &TRichEditorDialog::ToggleItalic);
  connect(underline, &QToolButton::clicked, this, &TRichEditorDialog::ToggleUnderline);
  connect(color, &QToolButton::clicked, this, &TRichEditorDialog::ChooseColor);
  // Connected after the initial setValue(10) above, which would otherwise call SetSize() before
  // editor_ exists.
  connect(size_, &QSpinBox::valueChanged, this, &TRichEditorDialog::SetSize);
  connect(editor_, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat& cf) {
    // Without the block, moving the cursor would change the box, which would call SetSize() and
    // write that size into the text. With a selection of mixed sizes, all of it would take the
    // size reported for the cursor.
    QSignalBlocker block(size_);
    // A format without a point size of its own reports 0, and the box then keeps its last value.
    // The box shows whole points from 6 to 72, so text of 80 points shows as 72 but keeps its
    // size.
    if (cf.fontPointSize() > 0) size_->setValue(qRound(cf.fontPointSize()));
  });
}

void TRichEditorDialog::SetRtf(const QByteArray& rtf) { RtfToDocument(rtf, *editor_->document()); }

QByteArray TRichEditorDialog::Rtf() const { return DocumentToRtf(*editor_->document()); }

void TRichEditorDialog::ToggleBold() {
  QTextCharFormat f;
  // Anything lighter than bold becomes bold first: semi-bold text turns bold on one click and
  // normal on the next.
  f.setFontWeight(editor_->fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
  // Merging applies only the properties set in f, so colour, size and the other styles survive. It
  // acts on the selection, or on the text typed next when nothing is selected.
  editor_->mergeCurrentCharFormat(f);
}

void TRichEditorDialog::ToggleItalic() {
  QTextCharFormat f;
  f.setFontItalic(!editor_->fontItalic());
  editor_->mergeCurrentCharFormat(f);
}

void TRichEditorDialog::ToggleUnderline() {
  QTextCharFormat f;
  f.setFontUnderline(!editor_->fontUnderline());
  editor_->mergeCurrentCharFormat(f);
}

void TRichEditorDialog::ChooseColor() {
  TColorDialogRequest request;
  request.caption = QStringLiteral("Color del texto");
  request.initial = editor_->textColor();
  request.parent = this;
  // A cancelled colour dialog gives no value and leaves the format alone.
  if (std::optional<QColor> c = ColorDialog(request)) {
    QTextCharFormat f;
    f.setForeground(*c);
    editor_->mergeCurrentCharFormat(f);
  }
}

// Runs for each value change made in the box, by typing or by its arrows, but not when the box
// merely follows the cursor.
void TRichEditorDialog::SetSize(int points) {
  QTextCharFormat f;
  f.setFontPointSize(points);
  editor_->mergeCurrentCharFormat(f);
}

std::optional<QByteArray> EditRichText(const QString& caption, const QByteArray& rtf,
                                       QWidget* parent) {
  TRichEditorDialog dialog(parent);
  // An empty caption keeps the default title set by the constructor.
  if (!caption.isEmpty()) dialog.SetCaption(caption);
  dialog.SetRtf(rtf);
  if (dialog.ShowModal() != mrOk) return std::nullopt;
  // The RTF is written anew from the document, so accepting without an edit need not give back the
  // same bytes. A caller that must know whether the text changed cannot rely on comparing them.
  return dialog.Rtf();
}

}  // namespace quarix
