// Repara: repairs or upgrades every table file under a folder. No INI, no
// registry: everything it needs is chosen in its start window.
#include <QApplication>

#include "engine/components/quarix_engine.h"
#include "platform/ui/application.h"
#include "repair/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quarix::TApplication::Initialize();
  quarix::InitializeComponents();
  int code = 0;
  {
    quarix::TForm1 form;
    quarix::TApplication::SetMainForm(&form);
    form.show();
    code = app.exec();
    quarix::TApplication::SetMainForm(nullptr);
  }
  quarix::FinalizeComponents();
  return code;
}
