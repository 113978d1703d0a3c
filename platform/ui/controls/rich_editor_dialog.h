// The rich-text editor dialog of the memo fields: a text with bold,
// italic, underline, size and colour buttons, and "Aceptar" and
// "Cancelar". Its text goes in and out as RTF.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/ui/form.h"

class QTextEdit;
class QSpinBox;

namespace quarix {

class TRichEditorDialog : public TForm {
  Q_OBJECT

 public:
  explicit TRichEditorDialog(QWidget* parent = nullptr);

  void SetRtf(const QByteArray& rtf);
  QByteArray Rtf() const;
  QTextEdit* Editor() const { return editor_; }

 private:
  void ToggleBold();
  void ToggleItalic();
  void ToggleUnderline();
  void ChooseColor();
  void SetSize(int points);

  QTextEdit* editor_;
  QSpinBox* size_;
};

// Runs the editor over an RTF text; answers the edited text, or nothing
// when the user cancelled.
std::optional<QByteArray> EditRichText(const QString& caption, const QByteArray& rtf,
                                       QWidget* parent = nullptr);

}  // namespace quarix
