// The program's fixed formats, as the windows see them once the
// application has set them.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QTableView>

#include "platform/db/format_routines.h"
#include "platform/db/variant.h"
#include "platform/ui/application.h"
#include "platform/ui/system_services.h"

namespace quarix {
namespace {

// Runs each test under the program's fixed formats and restores the previous ones afterwards,
// because format settings are shared by the whole process.
class FormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetFormatSettings();
    TApplication::ApplyFixedFormats();
  }
  void TearDown() override {
    SetFormatSettings(saved_);
    // Some tests here call Initialize, which relaxes null conversion; strict conversion is put
    // back for whatever runs next.
    db::SetNullStrictConvert(true);
  }
  TFormatSettings saved_;
};

TEST_F(FormatsTest, FormatFloatWithThePlatformsMasks) {
  struct Case {
    const char* mask;
    double value;
    const char* expected;
  };
  // In a mask the comma asks for thousands and the dot marks the decimals, but the output uses the
  // Spanish signs. The part after the semicolon serves negative numbers. Zeros set a minimum
  // width, and a minus sign does not use one up: -1234.5 in ten places gives -0000001234,50.
  const Case cases[] = {
      {",0.00;-,0.00", 1234.5, "1.234,50"},
      {",0.00;-,0.00", -3, "-3,00"},
      {",0. ;-,0. ", 1500, "1.500 "},
      {"00000000000.00", 1234.5, "00000001234,50"},
      {"0000", 12, "0012"},
      {"0000000000.00", -1234.5, "-0000001234,50"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(db::FormatFloat(c.mask, c.value), c.expected) << c.mask << " " << c.value;
}

TEST_F(FormatsTest, DatesUnderTheFixedFormats) {
  TDateTime march7 = 0;
  ASSERT_TRUE(TryEncodeDate(2009, 3, 7, march7));
  EXPECT_EQ(db::FormatDateTime("dd/mm/yy", march7), "07/03/09");
  EXPECT_EQ(db::FormatDateTime("yyyymmdd", march7), "20090307");
  // The day comes first, so this is 7 March and not 3 July.
  EXPECT_EQ(db::StrToDate("7/3/09"), march7);
  EXPECT_DOUBLE_EQ(db::StrToFloat("1234,5"), 1234.5);
}

TEST_F(FormatsTest, TwoDigitYearsFallIn1950To2049WhateverTheClock) {
  // Pickers, grid cells and fields read one window, fixed: a date of birth
  // typed "1/1/60" stays in 1960 in 2009 as in 2040.
  TSystemServices services;
  TDateTime now = 0;
  TryEncodeDate(2009, 3, 7, now);
  // Captures now by reference, so the loop below moves the clock just by changing the variable.
  services.now = [&] { return now; };
  TSystemServices previous = SetSystemServices(services);
  TApplication::Initialize();
  for (int ano : {2009, 2040}) {
    SCOPED_TRACE(ano);
    TryEncodeDate(ano, 1, 1, now);
    int y = 0, m = 0, d = 0;
    // A window reaching fifty years back from the clock would read 59 as 2059 in 2040; the fixed
    // one gives 1959 in both years.
    TryDecodeDate(db::StrToDate("1/1/59"), y, m, d);
    EXPECT_EQ(y, 1959);
    TryDecodeDate(db::StrToDate("1/1/49"), y, m, d);
    EXPECT_EQ(y, 2049);
    TryDecodeDate(db::StrToDate("1/1/95"), y, m, d);
    EXPECT_EQ(y, 1995);
  }
  // The replaced clock refers to a local variable and must not outlive this test.
  SetSystemServices(previous);
}

TEST_F(FormatsTest, NullFieldValuesReadAsEmptyZeroAndFalse) {
  TApplication::Initialize();
  db::Variant null = db::Variant::Null();
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(null.AsInteger(), 0);
  EXPECT_EQ(null.AsDouble(), 0.0);
  EXPECT_FALSE(null.AsBoolean());
  db::SetNullStrictConvert(true);
}

// A machine with no Spanish locale installed (LANG=C) gives Qt the C
// locale; the program's formats still make Qt's own widgets Spanish.
TEST_F(FormatsTest, CalendarsAndSpinBoxesAreSpanishUnderTheCLocale) {
  const QLocale antes;
  QLocale::setDefault(QLocale::c());
  // Applied again because the line above replaced the default locale that SetUp had left. The
  // widgets are created afterwards, since they take the default locale at construction.
  TApplication::ApplyFixedFormats();
  QCalendarWidget calendario;
  calendario.setHorizontalHeaderFormat(QCalendarWidget::LongDayNames);
  // Without week numbers the seven days start at column 0; row 0 of the inner table holds their
  // names.
  calendario.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  auto* vista = calendario.findChild<QTableView*>();
  ASSERT_NE(vista, nullptr);
  QStringList dias;
  for (int c = 0; c < 7; ++c) dias << vista->model()->index(0, c).data().toString();
  EXPECT_EQ(dias, (QStringList{"lunes", "martes", "miércoles", "jueves", "viernes", "sábado",
                               "domingo"}));
  QDoubleSpinBox importe;
  // A spin box shows two decimals by default, hence 1,50.
  importe.setValue(1.5);
  EXPECT_EQ(importe.text(), "1,50");
  QLocale::setDefault(antes);
}

}  // namespace
}  // namespace quarix
