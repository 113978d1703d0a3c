// Every data dialog of the returns is walked with the Tab key on the
// returns' year: the keyboard must reach the fields in the order the eye
// reads them. Each walk is painted with its numbered order in the test's
// temporary folder (and in QUINTARAL_KEEP_PICTURES when set).
#include <QDir>
#include <memory>

#include "app/taxes/registro_impuestos.h"
#include "platform/ui/form_registry.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/paginas_tab.h"

namespace quarix::app {
namespace {

class OrdenTabDialogos : public prueba::RaizPrueba {
 protected:
  OrdenTabDialogos() : RaizPrueba(prueba::kRaizImpuestos) {}
  void SetUp() override {
    RaizPrueba::SetUp();
    RegistraVentanasImpuestos();
  }
};

TEST_F(OrdenTabDialogos, TabFollowsTheScreenInEveryDataDialogOfTheReturns) {
  // The dialogs that ask for a return's data (each keeps its Tab order on
  // the screen), the quarter's ones through their shared base.
  const char* const clases[] = {"TDlgMod303",    "TDlgMod300",    "TDlgMod130",
                                "TDlgReport110", "TDlgReport115", "TDlgMod347",
                                "TDlgMod390",    "TDlg80Bis",     "TFormDatosAEAT"};
  for (const char* nombre : clases) {
    const QString clase = QString::fromLatin1(nombre);
    SCOPED_TRACE(nombre);
    ASSERT_TRUE(FormClassRegistered(clase));
    std::unique_ptr<TForm> f(CreateForm(clase));
    ASSERT_TRUE(f);
    f->show();
    ProcessEventsFor(20);
    prueba::RecorrePaginasConTab(f.get(), clase, QDir(temp.path()));
    f->hide();
  }
}

}  // namespace
}  // namespace quarix::app
