// Book D of the net income and model 130: the example company renamed
// "Ana Peña Ruiz" with a year of its own, the seeded concepts, one good
// depreciated 110.00 a quarter and the nine rows of the worked example.
#pragma once

#include <string>

#include "app/taxes/support/filas_impuestos.h"
#include "support/apuntes_prueba.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"

namespace quarix::app::prueba {

inline const char* kLibroD = R"(
20/01/2011|I|R|5|43000001|IE|F1|2850/18
14/03/2011|I|R|5|43000001|IE|F2|2400/18|||P/15/360
05/02/2011|G|S|0|40000001|CO|R1|1650/18
25/03/2011|G|S|0|40000001|SU|R2|420/18
12/04/2011|G|S|0|40000001|CO|R3|1340/18
18/05/2011|I|R|5|43000001|IE|F3|2150/18
27/06/2011|G|S|0|40000001|SU|R4|380/18
29/06/2011|I|R|5|43000001|IE|F4|1100/18|||P/15/165
09/08/2011|G|S|0|40000001|CO|R5|4700/18
)";

class RaizRendimiento : public RaizPrueba {
 protected:
  RaizRendimiento() : RaizPrueba(kRaizImpuestos) {}
  // Opens a new year of the example company and fills the company row of
  // the worked examples.
  void AbreAno(int ano) {
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, ano, "EUR", Fecha(ano, 1, 1), Fecha(ano, 12, 31),
                                  false));
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
    GuardaEmpresa("NOMBRE", db::Variant(std::string("Ana Peña Ruiz")));
    GuardaEmpresa("NIF", db::Variant(std::string("12345678Z")));
    GuardaEmpresa("ADMON", db::Variant(std::string("26600")));
    GuardaEmpresa("LETRAS", db::Variant(std::string("PERU")));
    GuardaEmpresa("LOCALIDAD", db::Variant(std::string("Logroño")));
    GuardaEmpresa("FormaPago", db::Variant(0));
    // The name is the key of the row: the open company's mark follows it.
    dm->MarcaEmpresa = dm->Empresas.GetBookmark();
    AnadeCliente(*dm, "43000001", "CLIENTE UNO SL", "B26000001");
    AnadeCliente(*dm, "40000001", "SUMINISTROS NORTE SL", "B26000003");
  }
  // A good of the activity with its plan row of the year, the same amount
  // each quarter.
  void AnadeBien(int ano, double trimestral, int actividad = 1) {
    TQuarixTable b;
    b.SetDatabaseName(dm->RutaEmpresa);
    b.SetTableName("Bienes");
    b.Open();
    b.Append();
    b.FieldByName("Actividad")->SetAsInteger(actividad);
    b.FieldByName("Descripcion")->SetAsString("ORDENADOR");
    b.Post();
    const int codigo = b.FieldByName("Codigo")->AsInteger();
    b.Close();
    TFilaAmortizacion f;
    f.codigo = codigo;
    f.actividad = actividad;
    f.ano = ano;
    f.importe = 4 * trimestral;
    f.acumulado = 4 * trimestral;
    f.trimestres = {trimestral, trimestral, trimestral, trimestral};
    AnadeAmortizacion(*dm, f);
    if (dm->Bienes.Active()) dm->Bienes.Refresh();
  }
  void LibroD() {
    AbreAno(2011);
    AnadeBien(2011, 110);
    CargaApuntes(*dm, kLibroD);
  }
};

}  // namespace quarix::app::prueba
