// A line edit with a browse button: the file edit asks the file-open (or
// save) dialog, the folder edit the folder dialog, both through the dialog
// seam, and put the chosen path into the edit.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace quarix {

class TPathEdit : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { pkOpenFile, pkSaveFile, pkFolder };
  TPathEdit(Kind kind, QWidget* parent = nullptr);

  QString Text() const;
  void SetText(const QString& text);
  // Caption and filter of the dialog ("Informes (*.log)").
  void SetDialogCaption(const QString& caption) { caption_ = caption; }
  void SetFilter(const QString& filter) { filter_ = filter; }
  void SetDefaultExt(const QString& ext) { default_ext_ = ext; }
  void SetInitialDir(const QString& dir) { initial_dir_ = dir; }

  QLineEdit* Edit() const { return edit_; }
  QToolButton* BrowseButton() const { return button_; }

  // Opens the dialog; answers whether a path was chosen.
  bool Browse();

 signals:
  void Changed(const QString& text);

 private:
  Kind kind_;
  QLineEdit* edit_;
  QToolButton* button_;
  QString caption_, filter_, default_ext_, initial_dir_;
};

class TFileEdit : public TPathEdit {
  Q_OBJECT
 public:
  explicit TFileEdit(QWidget* parent = nullptr, bool save = false)
      : TPathEdit(save ? Kind::pkSaveFile : Kind::pkOpenFile, parent) {}
};

class TFolderEdit : public TPathEdit {
  Q_OBJECT
 public:
  explicit TFolderEdit(QWidget* parent = nullptr) : TPathEdit(Kind::pkFolder, parent) {}
};

}  // namespace quarix
