// Book C, the worked book of model 300: Ana Peña Ruiz with the rates of
// 2008 (16/7/4, surcharge 4/1/0.5), its second quarter by hand in the
// tests. The company is book A's, with the address the records of model 300
// carry and a cash payer.
#pragma once

#include <string>

#include "app/data/centimos.h"
#include "app/taxes/mod300/calculo_mod300.h"
#include "app/taxes/support/libro_a.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app::prueba {

inline std::string TextoLibroC(int ano) {
  std::string t =
      // Issued: two rates on one row, then a row whose VAT lines come before
      // its surcharge lines, an intra-community acquisition and a delivery.
      "10/04/YYYY | I | R | 5 | 43000001 | IE | C-001 | 1100.00/16/176.00/0/0.00 | "
      "300.00/7/21.00/0/0.00 | | | 1 | | Servicios abril\n"
      "20/05/YYYY | I | R | 5 | 43000002 | IE | C-002 | 350.00/4/14.00/0.5/1.75 | "
      "500.00/16/80.00/4/20.00 | | | 1 | | Venta con recargo\n"
      "15/06/YYYY | I | R | 6 | 43000003 | IE | C-003 | 400.00/16/64.00/0/0.00 | | | | 1 | | "
      "Autoliquidación UE\n"
      "20/06/YYYY | I | R | 7 | 43000003 | IE | C-004 | 900.00/0/0.00/0/0.00 | | | | 1 | | "
      "Entrega UE\n"
      // Received: the 7 % line is not deductible.
      "30/04/YYYY | G | S | 0 | 40000001 | CO | F-0430 | 600.00/16/96.00/0/0.00 | "
      "100.00/7/7.00/0/0.00/N | | | 1 | | Compra material\n"
      "15/06/YYYY | G | S | 2 | 40000003 | CO | DE-0615 | 400.00/16/64.00/0/0.00 | | | | 1 | | "
      "Adquisición UE\n";
  const std::string y = std::to_string(ano);
  for (size_t p = t.find("YYYY"); p != std::string::npos; p = t.find("YYYY", p)) t.replace(p, 4, y);
  return t;
}

class RaizMod300 : public RaizPrueba {
 protected:
  RaizMod300() : RaizPrueba(kRaizImpuestos) {}
  // Book C's company for the year, with book C's rows or none, and the
  // year's tax-agency folder.
  void AbreLibroC(int ano = 2008, bool conFilas = true) {
    ASSERT_TRUE(CreaEmpresaLibroA(*dm, ano));
    dm->ReposicionaEmpresaActiva();
    TQuarixTable& e = dm->Empresas;
    e.Edit();
    e.FieldByName("ADMON")->SetAsString("26600");
    e.FieldByName("LETRAS")->SetAsString("PERU");
    e.FieldByName("DOMICILIO")->SetAsString("Mayor");
    e.FieldByName("PROVINCIA")->SetAsString("La Rioja");
    e.FieldByName("TELEFONO")->SetAsString("941123456");
    e.FieldByName("FormaPago")->SetAsVariant(0);
    e.Post();
    if (conFilas) ASSERT_EQ(CargaApuntes(*dm, TextoLibroC(ano)), 6);
  }
  TCalculoMod300 Calcula(int trimestre, double compensacion = 0) {
    TCalculoMod300 c(dm->MonedaEjercicio);
    c.Compensacion = compensacion;
    c.CalculaDatos(dm->Diario, trimestre);
    return c;
  }
  TCentimos Cts(double x) const { return Centimos(x, dm->MonedaEjercicio); }
};

}  // namespace quarix::app::prueba
