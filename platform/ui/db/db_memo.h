// Data-aware memo (plain text, keeps its Enter) and rich-text memo: a
// read-only view of the RTF the field holds, edited in the rich-text editor
// dialog.
#pragma once

#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/ui/db/control_link.h"

namespace quarix {

class TDBMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TControlLink link_;
};

class TDBRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TDBRichEdit(QWidget* parent = nullptr);
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  void SetEditorCaption(const QString& caption) { caption_ = caption; }

  // Opens the editor dialog on the field's text; answers whether the field
  // took a new text.
  bool ExecuteEditor();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TControlLink link_;
  QString caption_ = QStringLiteral("Editor de texto");
};

}  // namespace quarix
