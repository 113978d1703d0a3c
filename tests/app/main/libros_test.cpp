// The books' windows reached from the main window with every class
// registered as the program registers them.
#include <QAction>
#include <QMenuBar>

#include "app/main/registro_ventanas.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

class LibrosPrincipal : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    RegistraVentanasQuintaral();
    AbreDM(2024);
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    principal->ActualizaEntradas();
  }
  void TearDown() override {
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
  }
  int Hijas(const QString& nombre) {
    int n = 0;
    for (TForm* f : principal->MdiChildren())
      if (f->Name() == nombre && !f->IsFreed()) ++n;
    return n;
  }
};

TEST_F(LibrosPrincipal, TheConceptEntriesOpenTheBrowserOnceAndTheListing) {
  QAction* entrada = FindMenuItem(principal->MenuBar(), QStringLiteral("Conceptosdegastos1"));
  ASSERT_NE(entrada, nullptr);
  EXPECT_TRUE(entrada->isEnabled());
  principal->Ejecuta(QStringLiteral("Conceptosdegastos1"));
  ASSERT_EQ(Hijas(QStringLiteral("FormConceptos")), 1);
  TForm* primera = principal->FindMdiChild(QStringLiteral("FormConceptos"));
  EXPECT_EQ(primera->ClassName(), QStringLiteral("TFormConceptos"));
  principal->Ejecuta(QStringLiteral("Conceptosdegastos1"));
  EXPECT_EQ(Hijas(QStringLiteral("FormConceptos")), 1);
  EXPECT_EQ(principal->ActiveMdiChild(), primera);

  QAction* listado = FindMenuItem(principal->MenuBar(), QStringLiteral("Conceptos1"));
  ASSERT_NE(listado, nullptr);
  EXPECT_TRUE(listado->isEnabled());
  script.AnswerDialog(QStringLiteral("Listado de conceptos para Ingresos y Gastos"),
                      [](TForm& f) { Click(FindWidget(&f, QStringLiteral("BitBtnCerrar"))); });
  principal->Ejecuta(QStringLiteral("Conceptos1"));
  EXPECT_TRUE(
      script.Shown().contains(QStringLiteral("Listado de conceptos para Ingresos y Gastos")));
}

}  // namespace
}  // namespace quarix::app
