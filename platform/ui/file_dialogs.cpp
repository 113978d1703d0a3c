/*
 * Routes each request for a file, folder or colour either to an installed handler or to a Qt
 * dialog. The three file functions go through Run(), which stamps the kind on the request;
 * ColorDialog() makes the same choice for colours. The handlers are process-wide, one for files
 * and one for colours, and both start empty, which selects the default dialogs.
 */
#include "platform/ui/file_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <utility>

namespace quarix {

namespace {

TFileDialogHandler& FileHandler() {
  // Built on first use, so a handler can be installed even during static initialisation.
  static TFileDialogHandler handler;
  return handler;
}

TColorDialogHandler& ColorHandler() {
  static TColorDialogHandler handler;
  return handler;
}

// The request is taken by value so that setting the kind leaves the caller's copy alone; whatever
// kind the caller had put there is overwritten.
std::optional<QString> Run(TFileDialogRequest request, TFileDialogKind kind) {
  request.kind = kind;
  // Calling a copy lets a handler install another one while it runs without destroying itself.
  TFileDialogHandler handler = FileHandler();
  return handler ? handler(request) : DefaultFileDialog(request);
}

}  // namespace

std::optional<QString> DefaultFileDialog(const TFileDialogRequest& request) {
  // Without a parent in the request, the active window owns the dialog.
  QFileDialog dialog(request.parent ? request.parent : QApplication::activeWindow(),
                     request.caption, request.initial_dir, request.filter);
  // The platform's own dialog would bring its language with it; ours reads
  // in Spanish like the rest of the program.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
  switch (request.kind) {
    case TFileDialogKind::fdOpen:
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Abrir"));
      break;
    case TFileDialogKind::fdSave:
      // AnyFile accepts a name that does not exist yet, which saving needs; the open case insists
      // on an existing file.
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Guardar"));
      break;
    case TFileDialogKind::fdFolder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Seleccionar"));
      break;
  }
  // With the suffix "txt", "informe" comes back as "informe.txt", while a name that already has a
  // suffix is kept.
  if (!request.default_suffix.isEmpty()) dialog.setDefaultSuffix(request.default_suffix);
  if (!request.file_name.isEmpty()) dialog.selectFile(request.file_name);
  // An accepted dialog with no selection is treated as a cancel, so first() below has an element
  // to return.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QColor> DefaultColorDialog(const TColorDialogRequest& request) {
  QColorDialog dialog(request.initial,
                      request.parent ? request.parent : QApplication::activeWindow());
  dialog.setWindowTitle(request.caption.isEmpty() ? QStringLiteral("Color") : request.caption);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  // Cancelling gives nothing rather than the initial colour, so the caller can tell it from
  // choosing the same colour again.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

std::optional<QString> OpenFileDialog(const TFileDialogRequest& request) {
  return Run(request, TFileDialogKind::fdOpen);
}
std::optional<QString> SaveFileDialog(const TFileDialogRequest& request) {
  return Run(request, TFileDialogKind::fdSave);
}
std::optional<QString> FolderDialog(const TFileDialogRequest& request) {
  return Run(request, TFileDialogKind::fdFolder);
}

std::optional<QColor> ColorDialog(const TColorDialogRequest& request) {
  TColorDialogHandler handler = ColorHandler();
  return handler ? handler(request) : DefaultColorDialog(request);
}

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler) {
  // The previous handler is returned so that the caller can put it back afterwards; installing an
  // empty one returns to the default dialog.
  return std::exchange(FileHandler(), std::move(handler));
}

TColorDialogHandler SetColorDialogHandler(TColorDialogHandler handler) {
  return std::exchange(ColorHandler(), std::move(handler));
}

}  // namespace quarix
