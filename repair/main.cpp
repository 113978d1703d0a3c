// Repara: repairs or upgrades every table file under a folder. No INI, no
// registry: everything it needs is chosen in its start window.

#include "engine/components/quarix_engine.h"
#include "platform/ui/application.h"
#include "platform/ui/guarded_application.h"
#include "repair/form1.h"
#include "tools/files/texto_error.h"

int main(int argc, char** argv) {
  quarix::TGuardedApplication app(argc, argv);
  quarix::TApplication::Initialize();
  quarix::SetExceptionText([](const std::exception& e) {
    return quarix::TextoError(e, QString(), quarix::TLectorError::leRepara);
  });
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
