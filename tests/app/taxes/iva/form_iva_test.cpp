// The VAT summary window on book A: the bands, the deductible VAT by class
// and the difference equal to model 303's, the activity filter, the detail
// and the shared book table given back as found.
#include "app/taxes/iva/form_iva.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTabBar>

#include "app/taxes/iva/form_detalle_iva.h"
#include "platform/ui/db/db_edit.h"
#include "tests/app/taxes/mod303/raiz_mod303.h"

namespace quarix::app {
namespace {

// Opens the VAT summary window over loaded book rows and compares the text of its labels with
// figures worked by hand. The window computes from the same book table that the tests hold through
// dm, so the first test also checks that the table's index, filter and current row survive. Label
// values are read by name through V. Answers to the detail window or to a message are queued in
// the script before the click that brings them up.
class FormIVATest : public prueba::RaizMod303 {
 protected:
  // A name without a label gives a visible marker instead of a null dereference, so a misspelt
  // name fails the comparison with a readable text.
  static std::string V(const TFormIVA& f, const char* nombre) {
    const QLabel* l = f.Valor(QString::fromLatin1(nombre));
    return l ? l->text().toStdString() : std::string("<no label>");
  }
};

TEST_F(FormIVATest, ThirdQuarterOfBookAEqualsTheReturn) {
  AbreLibroA();
  // The books browser's state of the shared table, which the window must
  // give back.
  TQuarixTable& d = dm->Diario;
  // Index, filter and a row other than the first are all set, so that a reset of any of them shows
  // in the checks at the end.
  d.SetIndexName("FECHA");
  d.SetFilter("Tipo='G'");
  d.SetFilteredProperty(true);
  d.First();
  d.Next();
  const auto fecha = d.FieldByName("Fecha")->AsDateTime();
  const auto factura = d.FieldByName("Factura")->AsString();

  TFormIVA f;
  // The window is a local variable, so it must not free itself on closing.
  f.SetFreeOnClose(false);
  // Tabs count from 0, so index 2 is the third quarter, the one Calcula(3) computes below.
  f.TabControl->setCurrentIndex(2);
  EXPECT_EQ(V(f, "Base1"), "100,00");
  EXPECT_EQ(V(f, "Tipo1"), "4,00");
  EXPECT_EQ(V(f, "Base2"), "500,00");
  // The rate shown agrees with quota over base: 46.00 on 500.00 is 9.20, and 396.00 on 2,050.00 is
  // 19.317, shown as 19,32. A band with no base shows 0,00.
  EXPECT_EQ(V(f, "Tipo2"), "9,20");
  EXPECT_EQ(V(f, "Cuota2"), "46,00");
  EXPECT_EQ(V(f, "Base3"), "2.050,00");
  EXPECT_EQ(V(f, "Tipo3"), "19,32");
  EXPECT_EQ(V(f, "Cuota3"), "396,00");
  EXPECT_EQ(V(f, "Base6"), "400,00");
  EXPECT_EQ(V(f, "Tipo6"), "5,20");
  EXPECT_EQ(V(f, "Cuota6"), "20,80");
  EXPECT_EQ(V(f, "Base4"), "0,00");
  EXPECT_EQ(V(f, "Tipo4"), "0,00");
  EXPECT_EQ(V(f, "Base7"), "600,00");
  EXPECT_EQ(V(f, "Cuota7"), "108,00");
  EXPECT_EQ(V(f, "TotalRep"), "574,80");
  EXPECT_EQ(V(f, "Sop1"), "285,00");
  EXPECT_EQ(V(f, "Sop2"), "0,00");
  EXPECT_EQ(V(f, "Sop3"), "108,00");
  EXPECT_EQ(V(f, "TotalSop"), "393,00");
  // 574.80 charged less 393.00 deductible (285.00 + 108.00).
  EXPECT_EQ(V(f, "Diferencia"), "181,80");
  EXPECT_EQ(Cts(f.Calculo.Diferencia), Cts(Calcula(3).Diferencia));
  f.show();
  Captura(&f, "form_iva");

  // The detail of the quarter.
  script.AnswerDialog(QStringLiteral("Detalle partidas I.V.A."), [](TForm& t) {
    // The cast is to a reference, so a form of another type throws instead of being read wrongly.
    auto& det = dynamic_cast<TFormDetalleIVA&>(t);
    EXPECT_EQ(det.DiarioSop.RecordCount(), 4);
    EXPECT_EQ(det.DiarioRep.RecordCount(), 5);
    det.DiarioSop.Last();  // 14/09, two lines
    EXPECT_EQ(det.DiarioSop.FieldByName("BaseTotal")->AsFloat(), 150);
    EXPECT_EQ(det.DiarioSop.FieldByName("CuotaIVATotal")->AsFloat(), 26);
    EXPECT_EQ(det.DiarioSop.FieldByName("NombreCliente")->AsString(), "SUMINISTROS NORTE SL");
    Captura(&det, "form_detalle_iva");
    Click(det.BtnCancelar);
  });
  Click(f.BtnDetalle);

  // Each quarter's computation leaves the shared table as it was.
  EXPECT_EQ(d.IndexName(), "FECHA");
  EXPECT_EQ(d.Filter(), "Tipo='G'");
  EXPECT_TRUE(d.Filtered());
  EXPECT_EQ(d.FieldByName("Fecha")->AsDateTime(), fecha);
  EXPECT_EQ(d.FieldByName("Factura")->AsString(), factura);
}

TEST_F(FormIVATest, ActivityFilterAndEmptyQuarter) {
  AbreLibroA();
  TFormIVA f;
  f.SetFreeOnClose(false);
  f.TabControl->setCurrentIndex(2);
  // A figure other than zero first, so the zeros below can only come from the filter.
  ASSERT_EQ(V(f, "Diferencia"), "181,80");
  // Only activity 2: every row of book A is of activity 1.
  dm->FiltroActividad = "(Actividad=2)";
  dm->FiltroActividadActivo = true;
  // The tab stays the same, so no change of tab would trigger a new computation; the slot is
  // invoked by name instead.
  QMetaObject::invokeMethod(&f, "TabControlChange");
  for (const char* n :
       {"Base3", "Cuota3", "Tipo3", "Base7", "TotalRep", "Sop1", "TotalSop", "Diferencia"})
    EXPECT_EQ(V(f, n), "0,00") << n;
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No hay ningún registro en el rango seleccionado"), mrOk);
  Click(f.BtnDetalle);
}

TEST_F(FormIVATest, PesetaYearShowsTheSurchargeRateWithTwoDecimals) {
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 1998, "PTA", prueba::Fecha(1998, 1, 1),
                                prueba::Fecha(1998, 12, 31), false));
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "1998"));
  prueba::AnadeCliente(*dm, "43000001", "CLIENTE UNO SL", "B26000001");
  ASSERT_EQ(prueba::CargaApuntes(
                *dm, "10/02/1998 | I | R | 5 | 43000001 | IE | P-1 | 10000/4/400/0.5/50\n"),
            1);
  TFormIVA f;
  f.SetFreeOnClose(false);
  // 50 on 10,000 is 0.5 %: the rate must keep its decimals even in a year kept in pesetas. The row
  // is of February and no tab is chosen, so the window must open on the first quarter.
  EXPECT_EQ(V(f, "Tipo4"), "0,50");
  EXPECT_EQ(V(f, "Tipo1"), "4,00");
}

}  // namespace
}  // namespace quarix::app
