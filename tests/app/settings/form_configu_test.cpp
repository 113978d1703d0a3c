// The environment settings window on a generated data root.
#include "app/settings/form_configu.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/printers.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix::app {
namespace {

TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// Drops any time of day. A value that cannot be decoded is recorded as a failure and gives an
// invalid QDate.
QDate AQDate(TDateTime t) {
  int y = 0, m = 0, d = 0;
  EXPECT_TRUE(TryDecodeDate(t, y, m, d));
  return QDate(y, m, d);
}

// Checks the window's conversion functions on their own, without a form or a data root.
TEST(ConfiguRulesTest, ColoursFiltersAndTheReportPrinter) {
  // Blue takes the highest of the three bytes, so 128 becomes 128*65536 = 8388608, while red takes
  // the lowest and 255 stays 255.
  EXPECT_EQ(ColorAValor(0, 0, 128), 8388608.0);
  EXPECT_EQ(ColorAValor(255, 0, 0), 255.0);
  int r = 0, g = 0, b = 0;
  ValorAColor(ColorAValor(102, 146, 217), r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{102, 146, 217}));
  ValorAColor(-5e30, r, g, b);  // a damaged value reads as black, not as garbage
  // The variables still held 102, 146 and 217 from the round trip above, so this also shows that
  // they are overwritten.
  EXPECT_EQ(r + g + b, 0);
  // Both ends are inclusive, so holidays on 1 January and 31 December belong to their year.
  EXPECT_EQ(FiltroFiestas(2024), "Fecha>='2024-01-01' AND Fecha<='2024-12-31'");
  EXPECT_EQ(ImpresoraParaInformes(""), "Default");
  // Surrounding spaces and letter case do not matter when the default printer's wording is
  // recognised; other names pass through unchanged.
  EXPECT_EQ(ImpresoraParaInformes("  impresora predeterminada de windows "), "Default");
  EXPECT_EQ(ImpresoraParaInformes("Láser"), "Láser");
}

// Fixes what the window takes from its surroundings, namely the clock, printers and number
// formats, and puts each back afterwards. These settings are shared by the whole process and would
// otherwise leak into later tests.
class FormConfiguTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    // The decimal comma and thousands point the program fixes at start.
    formatos = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    InitializeComponents();
    TSystemServices s;
    // Noon on 17 May 2024: the whole part of the value is the day and 0.5 is half of it. This is
    // why the window opens on 2024.
    s.now = [] { return Fecha(2024, 5, 17) + 0.5; };
    previous = SetSystemServices(s);
    TPrinterService p;
    // The names are given out of alphabetical order, so finding "Alfa" at position 1 of the combo
    // shows that the window sorts them.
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
    // Some tests install a colour dialog handler of their own; clearing it here keeps it from
    // answering in the next test.
    SetColorDialogHandler(nullptr);
    SetSystemServices(previous);
    FinalizeComponents();
    SetFormatSettings(formatos);
  }
  TFormatSettings formatos;
  TempFolder folder;
  TSystemServices previous;
  TPrinterService previousPrinters;
  std::unique_ptr<TDM> dm;
};

// Follows one refused and one accepted save through the stored row, the data module's timer and
// its report printer, then repeats with a second window that has to start from what was stored.
TEST_F(FormConfiguTest, SavesTheSettingsAndAppliesTheTimerAndPrinter) {
  TFormConfigu f;
  EXPECT_EQ(f.ComboAno->count(), 26);
  EXPECT_EQ(f.ComboAno->currentText(), "2024");
  EXPECT_GT(f.GridFiestas->RowCount(), 5);  // the year's national holidays
  // The system default comes first, followed by the two printers of the replaced service.
  ASSERT_EQ(f.ComboImpresora->count(), 3);
  EXPECT_EQ(f.ComboImpresora->itemText(0), "Impresora predeterminada del sistema");
  EXPECT_EQ(f.ComboImpresora->itemText(1), "Alfa");
  // Picking a day in another year has to change the table's filter as well as the rows on show.
  f.Calendario->setSelectedDate(QDate(1999, 6, 1));
  EXPECT_EQ(f.GridFiestas->RowCount(), 0);  // no holidays stored for 1999
  EXPECT_EQ(dm->FiestasNac.Filter(), FiltroFiestas(1999));

  SetColorDialogHandler(
      [](const TColorDialogRequest&) { return std::optional<QColor>(QColor(0, 0, 128)); });
  f.EligeColor("Color2");
  const double iva = dm->Configu.FieldByName("IVA_Defecto")->AsFloat();
  // The text is set by code and focus never leaves the field, so the message quotes "150" as it
  // stands. In the typed test below, leaving the field has already turned it into "150,00".
  f.EditIva->setText(QStringLiteral("150"));  // no rate: refused, nothing saved
  f.EditDificil->SetValue(99.99);
  f.CheckAutoRefresh->setChecked(true);
  f.EditSegundos->setValue(0);
  f.ComboImpresora->setCurrentIndex(2);
  {
    TDialogScript script;
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("Un porcentaje va de 0 a 100: \"150\" no lo es."), mrOk);
    f.Grabar();
    EXPECT_TRUE(script.Pending().isEmpty());
  }
  // Refresh before reading, so that the check sees the stored row and not values still held in
  // memory.
  dm->Configu.Refresh();
  EXPECT_EQ(dm->Configu.FieldByName("IVA_Defecto")->AsFloat(), iva);
  f.EditIva->SetValue(10);
  f.Grabar();
  dm->Configu.Refresh();
  EXPECT_EQ(dm->Configu.FieldByName("IVA_Defecto")->AsFloat(), 10);
  // This was entered before the refused save. The refusal must keep the other edits in the window,
  // so that the second Grabar stores them.
  EXPECT_DOUBLE_EQ(dm->Configu.FieldByName("DificilJustificacion")->AsFloat(), 99.99);
  EXPECT_EQ(dm->Configu.FieldByName("Color2")->AsFloat(), 8388608.0);
  EXPECT_EQ(dm->Configu.FieldByName("Impresora")->AsString(), "Zeta");
  EXPECT_EQ(dm->ImpresoraInformes, "Zeta");
  EXPECT_FALSE(dm->TimerRefresco.isActive());  // a period of 0 leaves it off

  TFormConfigu g;
  EXPECT_EQ(g.ComboImpresora->currentText(), "Zeta");
  g.EditSegundos->setValue(30);
  // Entry 0 is the system printer, which reaches the data module as "Default".
  g.ComboImpresora->setCurrentIndex(0);
  g.Grabar();
  EXPECT_TRUE(dm->TimerRefresco.isActive());
  // The setting is in seconds and the timer in milliseconds: 30 becomes 30000.
  EXPECT_EQ(dm->TimerRefresco.interval(), 30000);
  EXPECT_EQ(dm->ImpresoraInformes, "Default");
}

// Typed as a user types: a text refused as ambiguous and then mended with
// the field's previous value keeps that whole value; a rate above 100 is
// refused on "Grabar"; "Salir" asks before dropping what was typed.
TEST_F(FormConfiguTest, TypedRatesAreReadWholeAndSalirAsksBeforeDroppingThem) {
  TQuarixTable& c = dm->Configu;
  c.Edit();
  // The stored rates match the texts typed back later, "20" and "12", and differ from each other
  // so that a mix-up between the two fields would show.
  c.FieldByName("DificilJustificacion")->SetAsFloat(20);
  c.FieldByName("PorcentajeTributacion")->SetAsFloat(12);
  c.Post();
  const double iva = c.FieldByName("IVA_Defecto")->AsFloat();
  auto f = std::make_unique<TFormConfigu>();
  f->show();
  f->activateWindow();
  // Keyboard focus works only in an active window, and both the typing and the hasFocus checks
  // depend on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  TDialogScript script;
  // Selects the whole content before typing, so the new text replaces the old one instead of being
  // inserted into it.
  auto teclea = [&](QWidget* campo, const QString& texto) {
    QTest::mouseClick(campo, Qt::LeftButton);
    QTest::keyClick(campo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(campo, texto);
  };
  // Sends Tab to whichever widget has the focus, as a keyboard would, then lets events run so that
  // the field's checks on leaving are done before the next line.
  auto tabula = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ProcessEventsFor(10);
  };

  for (auto [campo, anterior] : {std::pair{f->EditDificil, QStringLiteral("20")},
                                 std::pair{f->EditTributacion, QStringLiteral("12")}}) {
    SCOPED_TRACE(campo->objectName().toStdString());
    // The script keeps messages from earlier rounds, so each round counts from here.
    const qsizetype vistos = script.Shown().size();
    script.AnswerMessage(QStringLiteral("Atención"), QString(), mrOk);
    // With a point for thousands and a comma for decimals, "1.234" may mean 1234 or a mistyped
    // 1,234, so the field asks instead of choosing.
    teclea(campo, QStringLiteral("1.234"));
    tabula();
    ASSERT_EQ(script.Shown().size(), vistos + 1);
    EXPECT_TRUE(script.Shown().last().contains(QStringLiteral("ambiguo")))
        << script.Shown().last().toStdString();
    // After the message the user is back in the same field with the text untouched, ready to mend
    // it.
    EXPECT_TRUE(campo->hasFocus());
    EXPECT_EQ(campo->text(), QStringLiteral("1.234"));
    teclea(campo, anterior);
    tabula();
    // No further message: the mended text is accepted on leaving, and "20" is then shown as
    // "20,00".
    EXPECT_EQ(script.Shown().size(), vistos + 1);
    EXPECT_EQ(campo->Value(), std::optional<double>(anterior.toDouble()));
    EXPECT_EQ(campo->text(), anterior + QStringLiteral(",00"));
  }

  // 150 % is no rate: refused on "Grabar", the field keeps it and nothing
  // is stored.
  teclea(f->EditIva, QStringLiteral("150"));
  // Leaving the field raises no message, because 150 is a readable number; its range is checked
  // only on "Grabar".
  tabula();
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("Un porcentaje va de 0 a 100: \"150,00\" no lo es."), mrOk);
  QTest::mouseClick(f->BtnGrabar, Qt::LeftButton);
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->EditIva->hasFocus());
  c.Refresh();
  EXPECT_EQ(c.FieldByName("IVA_Defecto")->AsFloat(), iva);

  // "Salir" with a typed change asks; No keeps the window and what was typed.
  teclea(f->EditIva, QStringLiteral("7"));
  tabula();
  script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                       mrNo);
  QTest::mouseClick(f->BtnSalir, Qt::LeftButton);
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_TRUE(f->isVisible());
  // Answering No must leave the typed 7 in place, not bring back the stored rate.
  EXPECT_EQ(f->EditIva->Value(), std::optional<double>(7));
  // Yes drops it: the window closes and the stored settings are as they were.
  script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                       mrYes);
  QTest::mouseClick(f->BtnSalir, Qt::LeftButton);
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_FALSE(f->isVisible());
  c.Refresh();
  EXPECT_EQ(c.FieldByName("IVA_Defecto")->AsFloat(), iva);
  EXPECT_EQ(c.FieldByName("DificilJustificacion")->AsFloat(), 20);

  // Nothing typed: "Salir" closes without asking.
  TFormConfigu g;
  g.show();
  const qsizetype vistos = script.Shown().size();
  QTest::mouseClick(g.BtnSalir, Qt::LeftButton);
  EXPECT_FALSE(g.isVisible());
  EXPECT_EQ(script.Shown().size(), vistos);
}

TEST_F(FormConfiguTest, HolidaysAreAddedAndDescribedInTheGridAndFollowTheCalendar) {
  TFormConfigu f;
  for (auto b :
       {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast,
        TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit})
    EXPECT_TRUE(f.NavFiestas->Button(b) && !f.NavFiestas->Button(b)->isHidden());
  // The post button may be missing or merely hidden; either way the user cannot see it.
  EXPECT_TRUE(f.NavFiestas->Button(TNavigateBtn::nbPost) == nullptr ||
              f.NavFiestas->Button(TNavigateBtn::nbPost)->isHidden());
  ASSERT_EQ(f.PaginasFiestas->count(), 2);
  EXPECT_EQ(f.PaginasFiestas->tabText(1), " Información ");
  EXPECT_FALSE(f.Informacion->toPlainText().trimmed().isEmpty());
  EXPECT_TRUE(f.Informacion->isReadOnly());

  // A day of its own, added and described in the grid.
  f.Calendario->setSelectedDate(QDate(2024, 3, 19));
  // Counted after the date is chosen, since that choice sets the year filter and with it the
  // number of rows.
  const int antes = f.GridFiestas->RowCount();
  f.AnadeFestivo();
  ASSERT_EQ(f.GridFiestas->RowCount(), antes + 1);
  const QModelIndex celda = f.GridFiestas->currentIndex();
  // The new row opens on the description column; its date has already been taken from the
  // calendar.
  EXPECT_EQ(celda.column(), 1);
  ASSERT_TRUE(f.GridFiestas->model()->setData(celda, "San José", Qt::EditRole));
  f.Salir();  // the holiday rows are not the settings' edit: they stay
  TQuarixTable& t = dm->FiestasNac;
  // The description may still be an unposted edit, so it is stored before the filter is removed
  // and the rows are walked.
  if (t.State() != db::dsBrowse) t.Post();
  // Without the filter the search covers every year, so a count of one also rules out a copy
  // stored under another date.
  t.SetFilteredProperty(false);
  int encontradas = 0;
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("Descripcion")->AsString() == "San José") {
      ++encontradas;
      EXPECT_EQ(AQDate(t.FieldByName("Fecha")->AsDateTime()), QDate(2024, 3, 19));
    }
  EXPECT_EQ(encontradas, 1);
  t.First();

  // Choosing another row of the grid moves the calendar to its day.
  TFormConfigu g;
  ASSERT_TRUE(g.NavFiestas->Button(TNavigateBtn::nbLast)->isEnabled());
  ASSERT_GT(g.GridFiestas->RowCount(), 1);
  g.NavFiestas->Button(TNavigateBtn::nbLast)->click();
  // The grid works on dm->FiestasNac itself, so after the click its current record is the row the
  // navigator moved to.
  const QDate ultima = AQDate(t.FieldByName("Fecha")->AsDateTime());
  EXPECT_EQ(g.Calendario->selectedDate(), ultima);
  g.NavFiestas->Button(TNavigateBtn::nbFirst)->click();
  EXPECT_EQ(g.Calendario->selectedDate(), AQDate(t.FieldByName("Fecha")->AsDateTime()));
  EXPECT_NE(g.Calendario->selectedDate(), ultima);
  // Picking a day on the calendar keeps it, though the filter moves the rows.
  g.Calendario->setSelectedDate(QDate(2023, 6, 15));
  EXPECT_EQ(g.Calendario->selectedDate(), QDate(2023, 6, 15));
  EXPECT_EQ(g.ComboAno->currentText(), "2023");
}

TEST_F(FormConfiguTest, TheSamplesShowTheTitleColoursAsTheyAreChosen) {
  TFormConfigu f;
  // Starts from known colours, whatever is stored, so the later checks can tell which sample
  // changed.
  f.RestauraColores();
  EXPECT_EQ(f.Muestra1->text(), "Muestra");
  EXPECT_EQ(f.Muestra1->palette().color(QPalette::Window), QColor(102, 146, 217));
  EXPECT_EQ(f.Muestra1->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_EQ(f.Muestra2->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(f.Muestra2->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  SetColorDialogHandler(
      [](const TColorDialogRequest&) { return std::optional<QColor>(QColor(200, 10, 30)); });
  f.EligeColor("Fondo2");
  // Only the sample whose colour was chosen may change; the other is checked to be as before.
  EXPECT_EQ(f.Muestra2->palette().color(QPalette::Window), QColor(200, 10, 30));
  EXPECT_EQ(f.Muestra1->palette().color(QPalette::Window), QColor(102, 146, 217));
  // An empty result is how the handler reports a dialog closed without a choice.
  SetColorDialogHandler([](const TColorDialogRequest&) { return std::optional<QColor>(); });
  f.EligeColor("Color1");  // a cancelled dialog leaves the sample alone
  EXPECT_EQ(f.Muestra1->palette().color(QPalette::WindowText), QColor(255, 255, 255));
}

}  // namespace
}  // namespace quarix::app
