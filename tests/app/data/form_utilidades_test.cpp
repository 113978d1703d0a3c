// The utilities window on Qt's offscreen platform, and the header styling
// every window takes from the configuration.
#include "app/data/form_utilidades.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

#include "app/data/cabecera.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/system_services.h"

namespace quarix::app {
namespace {

// Drives the utilities window through its own controls, without showing it, and reads back what
// its edits and labels then hold. The fixture fixes the clock at 1 March 2012 and puts the former
// services back afterwards, so the day number computed from today is predictable. The second case
// builds a header panel by hand and checks the places, colours and icons the styling routines give
// it.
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
  EXPECT_EQ(f.EditJuliana->text(), "61") << "1 March of a leap year, from today";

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
  EXPECT_EQ(f.EditJuliana->text(), "365");

  f.EditBanco->setText("2100");
  f.EditOficina->setText("418");
  f.EditCuenta->setText("200051332");
  // The click pads the branch and the account with zeros on the left to 4 and 10 digits; the
  // control digits 45 belong to the padded numbers.
  f.BitBtnCalcula->click();
  EXPECT_EQ(f.EditOficina->text(), "0418");
  EXPECT_EQ(f.EditCuenta->text(), "0200051332");
  EXPECT_EQ(f.EditDC->text(), "45");
}

TEST_F(FormUtilidadesTest, HeadersTakeTheConfiguredLookAndTheMainWindowsIcons) {
  TImageList grandes(QSize(16, 16)), barra(QSize(16, 16));
  for (int i = 0; i < 30; ++i) {
    QPixmap p(16, 16);
    // Each icon's red is its index times 8, so a pixel read back names the icon taken: 26 gives
    // 208 and 5 gives 40.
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
  // Both lists are locals of this test, so the pointers to them are dropped before they are
  // destroyed; without lists the close icon comes back null.
  SetImagenesPrincipales(nullptr, nullptr);
  EXPECT_TRUE(BitmapCerrar().isNull());
  // The low byte is red: 14258790 is 217 * 65536 + 146 * 256 + 102.
  EXPECT_EQ(ColorRGB(14258790), QColor(102, 146, 217));
}

}  // namespace
}  // namespace quarix::app
