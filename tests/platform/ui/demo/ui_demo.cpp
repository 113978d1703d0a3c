// Shows the sample main window until it is closed, for the Xvfb screenshot
// helper (scripts/ui_screenshot.sh).
#include <QApplication>

#include "platform/ui/application.h"
#include "sample_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quarix::TApplication::Initialize();
  quarix::TMdiParentForm* form = quarix::CreateSampleMainWindow();
  form->setFixedSize(900, 650);
  form->show();
  int rc = app.exec();
  delete form;
  return rc;
}
