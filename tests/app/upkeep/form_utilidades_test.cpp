// The utilities window on Qt's offscreen platform.
#include "app/upkeep/form_utilidades.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/system_services.h"

namespace quarix::app {
namespace {

// Each test runs with the clock fixed at 1 March 2012. The services in force before are kept in
// previous and put back afterwards, so later tests don't inherit the fixed date.
class FormUtilidadesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSystemServices s;
    s.now = [] {
      TDateTime d = 0;
      TryEncodeDate(2012, 3, 1, d);
      return d;
    };
    previous = SetSystemServices(s);
  }
  void TearDown() override { SetSystemServices(previous); }
  TSystemServices previous;
};

TEST_F(FormUtilidadesTest, EachPageComputesWhatItShows) {
  TFormUtilidades f;
  EXPECT_EQ(f.Caption(), "Utilidades Varias");
  EXPECT_EQ(f.PageControl1->count(), 4);
  EXPECT_EQ(f.PageControl1->currentIndex(), 0);
  // 31 days of January, 29 of February and 1 of March make 61.
  EXPECT_EQ(f.EditJuliana->text(), "61") << "1 March of a leap year, from today";

  // The letter comes from the number modulo 23: 87654321 leaves 10, which stands for X.
  f.EditDNI->setText("87654321");
  EXPECT_EQ(f.EditNIF->text(), "87654321-X");
  f.EditDNI->setText("");
  EXPECT_EQ(f.EditNIF->text(), "");
  f.EditCIF->setText("B12345674");
  EXPECT_EQ(f.LabelCIF->text(), "C.I.F. Correcto");
  f.EditCIF->setText("B12345675");
  EXPECT_EQ(f.LabelCIF->text(), "C.I.F. Incorrecto");
  f.EditCIF->setText(" ");
  EXPECT_EQ(f.LabelCIF->text(), "");

  f.DateTimePicker1->setDate(QDate(2013, 12, 31));
  // 2013 has no 29 February, so its last day is number 365.
  EXPECT_EQ(f.EditJuliana->text(), "365");

  // Branch and account go in short, because the click must first pad them with zeros to 4 and 10
  // digits.
  f.EditBanco->setText("2100");
  f.EditOficina->setText("418");
  f.EditCuenta->setText("200051332");
  f.BitBtnCalcula->click();
  EXPECT_EQ(f.EditOficina->text(), "0418");
  EXPECT_EQ(f.EditCuenta->text(), "0200051332");
  EXPECT_EQ(f.EditDC->text(), "45");
}

}  // namespace
}  // namespace quarix::app
