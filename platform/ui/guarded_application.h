// The application object of both programs. Qt cannot carry an exception out
// of an event handler or a slot: one that escaped would end the program and
// lose whatever the user had typed. This is the last guard: it shows the
// failure through the one message box and the event loop goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace quarix {

class TGuardedApplication : public QApplication {
 public:
  TGuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The Spanish text of a failure as the user should read it. The programs
// install their wording of engine errors; without one the exception's own
// text is shown. An empty function restores that.
using TExceptionText = std::function<QString(const std::exception&)>;
void SetExceptionText(TExceptionText text);
QString ExceptionText(const std::exception& e);

// The error box of a failure nobody else handled; the silent abort shows
// nothing.
void ShowException(const std::exception& e);

}  // namespace quarix
