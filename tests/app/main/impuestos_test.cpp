// The VAT returns reached from the main window as a user reaches them, with
// every class registered as the program registers them: a 2012 year with
// book A, "Impuestos" > "Modelo 303 (IVA trimestral)" for the third quarter
// previewed, and "Detalle I.V.A." on its third tab.
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <cstdlib>

#include "app/main/registro_ventanas.h"
#include "app/taxes/iva/form_iva.h"
#include "app/taxes/mod303/dlg_mod303.h"
#include "app/taxes/support/libro_a.h"
#include "platform/db/format_settings.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app {
namespace {

namespace rep = quintaral::report;

// Does nothing unless QUINTARAL_KEEP_PICTURES names a folder; then the picture is saved there as
// nombre.png, and a failure to save fails the test.
void Captura(QWidget* w, const char* nombre) {
  if (const char* carpeta = std::getenv("QUINTARAL_KEEP_PICTURES"))
    EXPECT_TRUE(GrabToPng(w, QString::fromUtf8(carpeta) + "/" + nombre + ".png"));
}

// Number and date formats belong to the whole process, so this fixture saves them in formatos,
// applies the program's own and puts the old ones back at the end. The amounts below, written with
// a decimal comma, depend on them.
class ImpuestosPrincipal : public PrincipalTest {
 protected:
  void SetUp() override {
    PrincipalTest::SetUp();
    // The program's number and date formats, as it sets them at start.
    formatos = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    RegistraVentanasQuintaral();
    AbreDM();
    // The sums the test expects rest on these 11 entries, so a different count stops it before the
    // main window is created.
    ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
    CreaPrincipal();
    TApplication::SetMainForm(principal.get());
    principal->ActualizaEntradas();
  }
  void TearDown() override {
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
    SetFormatSettings(formatos);
  }
  TFormatSettings formatos;
};

TEST_F(ImpuestosPrincipal, Model303PreviewAndTheVATSummaryOfTheThirdQuarter) {
  // The entry is looked up by its object name, which says 300, while the text the user reads says
  // 303.
  QAction* entrada = FindMenuItem(principal->MenuBar(), QStringLiteral("Modelo300"));
  ASSERT_NE(entrada, nullptr);
  EXPECT_EQ(entrada->text(), QStringLiteral("Modelo 303 (IVA trimestral)"));
  EXPECT_TRUE(entrada->isEnabled());

  std::vector<rep::TPage> paginas;
  std::string resultado, borrador;
  // Takes the place of the preview window: it keeps the pages and picks two labels out of the
  // title band by name. The lambda writes to local variables of this test, so it must not stay
  // installed after they are gone.
  const auto anterior = rep::SetPreviewerFactory([&](rep::TReport& r, std::vector<rep::TPage> p) {
    paginas = std::move(p);
    for (const rep::TItem& i : r.title.items) {
      if (i.name == "LabelResultado") resultado = i.text;
      if (i.name == "LabelBorrador") borrador = i.text;
    }
  });
  // Queued before Ejecuta(), which opens the dialog and comes back only when it has closed.
  script.AnswerDialog(QStringLiteral("Modelo 303. Impuesto sobre el Valor Añadido"), [](TForm& f) {
    auto& d = dynamic_cast<TDlgMod303&>(f);
    d.EditTrimestre->setValue(3);
    Captura(&d, "programa_dlg_mod303");
    Click(d.BtnImprimir);
  });
  principal->Ejecuta(QStringLiteral("Modelo300"));
  // Put back before any check, so the earlier previewer is in force again whatever the checks
  // give.
  rep::SetPreviewerFactory(anterior);
  EXPECT_EQ(paginas.size(), 1u);
  EXPECT_EQ(borrador, "BORRADOR");
  EXPECT_EQ(resultado, "181,80");

  principal->Ejecuta(QStringLiteral("DetalleIVA1"));
  auto* iva = dynamic_cast<TFormIVA*>(principal->FindMdiChild(QStringLiteral("FormIVA")));
  ASSERT_NE(iva, nullptr);
  // Tabs count from 0, so index 2 is the third quarter, the same one the dialog was given as 3.
  iva->TabControl->setCurrentIndex(2);
  EXPECT_EQ(iva->Valor(QStringLiteral("TotalRep"))->text(), QStringLiteral("574,80"));
  EXPECT_EQ(iva->Valor(QStringLiteral("TotalSop"))->text(), QStringLiteral("393,00"));
  // Output tax less input tax: 574,80 - 393,00 = 181,80, the same figure the return printed as its
  // result. The two windows must agree on the quarter.
  EXPECT_EQ(iva->Valor(QStringLiteral("Diferencia"))->text(), QStringLiteral("181,80"));
  principal->show();
  Captura(principal.get(), "programa_detalle_iva");
}

}  // namespace
}  // namespace quarix::app
