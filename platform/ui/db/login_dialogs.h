// The table-password and remote-login dialogs that the data layer asks for
// when a table is encrypted or a remote session needs a user, with no
// handler of the program's own.
#pragma once

#include <QString>

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;

namespace quarix {

class TPasswordDialog : public TForm {
  Q_OBJECT

 public:
  explicit TPasswordDialog(QWidget* parent = nullptr);
  QString Password() const;
  void SetPrompt(const QString& prompt);

 private:
  QLineEdit* password_;
  QLabel* prompt_;
};

class TRemoteLoginDialog : public TForm {
  Q_OBJECT

 public:
  explicit TRemoteLoginDialog(QWidget* parent = nullptr);
  QString UserName() const;
  void SetUserName(const QString& name);
  QString Password() const;

 private:
  QLineEdit* user_;
  QLineEdit* password_;
};

// Installs both dialogs into the data layer's seams.
void InstallDataDialogs();

}  // namespace quarix
