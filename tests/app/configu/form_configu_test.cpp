// The environment settings window on a generated data root.
#include "app/configu/form_configu.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTableWidget>

#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/printers.h"
#include "platform/ui/system_services.h"

namespace quarix::app {
namespace {

// Checks the conversion rules behind the settings window, then works the window itself with a
// fixed clock and an invented printer list. Its controls are set from code, and Grabar writes them
// to Configu and applies the printer and the refresh timer to the open TDM. A second window opened
// afterwards has to start from what the first one saved.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

TEST(ConfiguRulesTest, ColoursFiltersAndTheReportPrinter) {
  // Red sits in the lowest byte and blue in the third, so blue 128 gives 128 * 65536 = 8388608 and
  // red 255 stays 255.
  EXPECT_EQ(ColorAValor(0, 0, 128), 8388608.0);
  EXPECT_EQ(ColorAValor(255, 0, 0), 255.0);
  int r = 0, g = 0, b = 0;
  ValorAColor(ColorAValor(102, 146, 217), r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{102, 146, 217}));
  ValorAColor(-5e30, r, g, b);  // a damaged value reads as black, not as garbage
  // The three variables still held 102, 146 and 217, so a zero sum shows they were overwritten.
  EXPECT_EQ(r + g + b, 0);
  EXPECT_EQ(FiltroFiestas(2024), "Fecha>='2024-01-01' AND Fecha<='2024-12-31'");
  EXPECT_EQ(ImpresoraParaInformes(""), "Default");
  // The window's own label for the default printer is recognised despite the blanks and the lower
  // case; other names pass unchanged.
  EXPECT_EQ(ImpresoraParaInformes("  impresora predeterminada de windows "), "Default");
  EXPECT_EQ(ImpresoraParaInformes("Láser"), "Láser");
}

class FormConfiguTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    previous = SetSystemServices(s);
    TPrinterService p;
    // Given out of order on purpose, so that the sorting in the combo shows.
    p.printer_names = [] { return QStringList{"Zeta", "Alfa"}; };
    p.default_printer = [] { return QStringLiteral("Alfa"); };
    previousPrinters = SetPrinterService(p);
    GeneraRaizDatos(folder.path() + "/Datos", Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(folder.path() + "/Datos");
  }
  void TearDown() override {
    dm.reset();
    SetPrinterService(previousPrinters);
    // The colour handler a test installs has no saved predecessor, so it is simply removed.
    SetColorDialogHandler(nullptr);
    SetSystemServices(previous);
    FinalizeComponents();
  }
  TempFolder folder;
  TSystemServices previous;
  TPrinterService previousPrinters;
  std::unique_ptr<TDM> dm;
};

TEST_F(FormConfiguTest, SavesTheSettingsAndAppliesTheTimerAndPrinter) {
  TFormConfigu f;
  EXPECT_EQ(f.ComboAno->count(), 26);
  EXPECT_EQ(f.ComboAno->currentText(), "2024");
  EXPECT_GT(f.GridFiestas->rowCount(), 5);  // the year's national holidays
  // The default entry plus the two printers, sorted, which puts Zeta at index 2.
  ASSERT_EQ(f.ComboImpresora->count(), 3);
  EXPECT_EQ(f.ComboImpresora->itemText(0), "Impresora predeterminada de Windows");
  EXPECT_EQ(f.ComboImpresora->itemText(1), "Alfa");
  // Picking a day in another year is enough to change the filter and refill the grid.
  f.Calendario->setSelectedDate(QDate(1999, 6, 1));
  EXPECT_EQ(f.GridFiestas->rowCount(), 0);  // no holidays stored for 1999
  EXPECT_EQ(dm->FiestasNac.Filter(), FiltroFiestas(1999));

  SetColorDialogHandler(
      [](const TColorDialogRequest&) { return std::optional<QColor>(QColor(0, 0, 128)); });
  f.EligeColor("Color2");
  f.EditIva->setValue(21);
  // The value is cut to the bound and not rejected: 99.99 is what gets stored.
  f.EditDificil->setValue(150);  // beyond the bound
  f.CheckAutoRefresh->setChecked(true);
  f.EditSegundos->setValue(0);
  f.ComboImpresora->setCurrentIndex(2);
  f.Grabar();
  // Rereads the row, so the checks see what was saved.
  dm->Configu.Refresh();
  EXPECT_EQ(dm->Configu.FieldByName("IVA_Defecto")->AsFloat(), 21);
  EXPECT_DOUBLE_EQ(dm->Configu.FieldByName("DificilJustificacion")->AsFloat(), 99.99);
  EXPECT_EQ(dm->Configu.FieldByName("Color2")->AsFloat(), 8388608.0);
  EXPECT_EQ(dm->Configu.FieldByName("Impresora")->AsString(), "Zeta");
  EXPECT_EQ(dm->ImpresoraInformes, "Zeta");
  EXPECT_FALSE(dm->TimerRefresco.isActive());  // a period of 0 leaves it off

  TFormConfigu g;
  EXPECT_EQ(g.ComboImpresora->currentText(), "Zeta");
  // The automatic refresh box is not touched here, so the timer can only start if this window
  // loaded it as checked. The 30 seconds become an interval of 30000 ms.
  g.EditSegundos->setValue(30);
  // Index 0 is the label for the default printer, which is applied as "Default" and not under its
  // visible text.
  g.ComboImpresora->setCurrentIndex(0);
  g.Grabar();
  EXPECT_TRUE(dm->TimerRefresco.isActive());
  EXPECT_EQ(dm->TimerRefresco.interval(), 30000);
  EXPECT_EQ(dm->ImpresoraInformes, "Default");
}

}  // namespace
}  // namespace quarix::app
