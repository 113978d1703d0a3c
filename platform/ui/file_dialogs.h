// File-open, file-save, folder and colour dialogs. Windows ask through these
// functions only, so that a test can give the answer a user would pick.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace quarix {

enum class TFileDialogKind { fdOpen, fdSave, fdFolder };

struct TFileDialogRequest {
  TFileDialogKind kind = TFileDialogKind::fdOpen;
  QString caption;
  QString initial_dir;
  QString file_name;       // proposed name (save) or preselected file
  QString filter;          // "Informes (*.log);;Todos (*)"
  QString default_suffix;  // added to a saved name that has none
  QWidget* parent = nullptr;
};

struct TColorDialogRequest {
  QString caption;
  QColor initial;
  QWidget* parent = nullptr;
};

using TFileDialogHandler = std::function<std::optional<QString>(const TFileDialogRequest&)>;
using TColorDialogHandler = std::function<std::optional<QColor>(const TColorDialogRequest&)>;

// Each answers the chosen path or colour, or nothing when the user cancels.
std::optional<QString> OpenFileDialog(const TFileDialogRequest& request);
std::optional<QString> SaveFileDialog(const TFileDialogRequest& request);
std::optional<QString> FolderDialog(const TFileDialogRequest& request);
std::optional<QColor> ColorDialog(const TColorDialogRequest& request);

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler);
TColorDialogHandler SetColorDialogHandler(TColorDialogHandler handler);

std::optional<QString> DefaultFileDialog(const TFileDialogRequest& request);
std::optional<QColor> DefaultColorDialog(const TColorDialogRequest& request);

}  // namespace quarix
