// The header band every window takes: the configured dialog title colours
// (or the default look when none is open) and the main window's icons.
#include "app/common/cabecera.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app {
namespace {

// An impossible date is reported as a failure but does not stop the test, because EXPECT lets it
// continue; the caller then works with whatever TryEncodeDate left in the result, which starts at
// 0.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

TEST(CabeceraTest, HeadersTakeTheConfiguredLookAndTheMainWindowsIcons) {
  TImageList grandes(QSize(16, 16)), barra(QSize(16, 16));
  // The red of each picture is its index times eight, so one pixel tells which index was used: 26
  // gives 208 and 5 gives 40. The last index, 29, gives 232, still within a colour byte.
  for (int i = 0; i < 30; ++i) {
    QPixmap p(16, 16);
    p.fill(QColor(i * 8, 0, 0));
    grandes.Add(p);
    barra.Add(p);
  }
  SetImagenesPrincipales(&grandes, &barra);
  TGradientPanel panel;
  QLabel etiqueta(&panel), imagen(&panel);
  FormateaCabecera(&panel, &etiqueta, &imagen, 26);
  EXPECT_EQ(panel.height(), 39);
  EXPECT_EQ(panel.MidColor(), QColor(106, 106, 255)) << "no configuration open: the default look";
  EXPECT_EQ(imagen.pos(), QPoint(20, 3));
  EXPECT_EQ(etiqueta.pos(), QPoint(60, 6));
  EXPECT_TRUE(etiqueta.font().bold());
  EXPECT_EQ(imagen.pixmap().toImage().pixelColor(0, 0), QColor(26 * 8, 0, 0));
  EXPECT_EQ(BitmapGrabar().toImage().pixelColor(0, 0), QColor(5 * 8, 0, 0));
  // Both lists are locals handed over by pointer, so they are withdrawn before they go out of
  // scope; this also sets up the case without lists.
  SetImagenesPrincipales(nullptr, nullptr);
  EXPECT_FALSE(BitmapCerrar().isNull()) << "without the main window's lists the theme's glyph";
  // The red is in the low byte: 14258790 is 217 * 65536 + 146 * 256 + 102, hence red 102, green
  // 146 and blue 217.
  EXPECT_EQ(ColorRGB(14258790), QColor(102, 146, 217));
}

// The data module of a generated root, whose configuration the headers read.
class CabeceraConfiguradaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
  }
  // The data module is released while the components it uses are still initialised. The last check
  // fails if a scripted answer was not used.
  void TearDown() override {
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  TempFolder folder;
  TSystemServices previous;
  TDialogScript script;
  std::string raiz;
  std::unique_ptr<TDM> dm;
};

TEST_F(CabeceraConfiguradaTest, DialogHeadersTakeTheDialogTitleColours) {
  const struct {
    double fondo2, color2;
    QColor medio, letra;
  } casos[] = {{8421504, 8388608, QColor(128, 128, 128), QColor(0, 0, 128)},
               {0, 0, QColor(106, 106, 255), QColor(Qt::black)}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fondo2);
    TQuarixTable& t = dm->Configu;
    t.Edit();
    // Fondo1 and Color1 hold colours different from both cases, so a header reading these fields
    // would show (102, 146, 217) and fail.
    t.FieldByName("Fondo1")->SetAsFloat(14258790);
    t.FieldByName("Color1")->SetAsFloat(16777215);
    t.FieldByName("Fondo2")->SetAsFloat(c.fondo2);
    t.FieldByName("Color2")->SetAsFloat(c.color2);
    t.Post();
    TGradientPanel panel;
    QLabel etiqueta(&panel);
    FormateaCabecera(&panel, &etiqueta, nullptr, -1);
    EXPECT_EQ(panel.MidColor(), c.medio);
    EXPECT_EQ(panel.PanelColor(), c.fondo2 != 0 ? c.medio : QColor(Qt::blue));
    EXPECT_EQ(etiqueta.palette().color(QPalette::WindowText), c.letra);
  }
}

}  // namespace
}  // namespace quarix::app
