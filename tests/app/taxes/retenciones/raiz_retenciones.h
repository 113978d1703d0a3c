// Book E of the withholding returns: the example company of 2012 as "Ana
// Peña Ruiz" with her full address, three landlords, a consultant and a
// client, and the rows of the worked example (rents withheld 21 %, the
// consultant 15 %, an income row withheld 15 %).
#pragma once

#include <string>

#include "support/apuntes_prueba.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"

namespace quarix::app::prueba {

// The suppliers P0001 to P0004 and the client C0001 of the worked example.
inline constexpr const char* kP0001 = "40000001";
inline constexpr const char* kP0002 = "40000002";
inline constexpr const char* kP0003 = "40000003";
inline constexpr const char* kP0004 = "40000004";
inline constexpr const char* kC0001 = "43000001";

inline const char* kLibroE = R"(
05/04/2012|G|S|0|40000001|AR|AL-04|850.00/18|||A/21
05/05/2012|G|S|0|40000001|AR|AL-05|850.00/18|||A/21
05/06/2012|G|S|0|40000001|AR|AL-06|850.00/18|||A/21
12/05/2012|G|S|0|40000002|AR|TR-01|320.00/18|||A/21
22/05/2012|G|S|0|40000003|SP|CS-01|640.00/18|||P/15
27/06/2012|G|S|0|40000003|SP|CS-02|240.00/18|||P/15
18/06/2012|G|S|0|40000004|AR|LO-01|500.00/18|||A/0
03/07/2012|G|S|0|40000001|AR|AL-07|850.00/18|||A/21
14/06/2012|I|R|5|43000001|IE|F-001|1500.00/18|||P/15
)";

class RaizRetenciones : public RaizPrueba {
 protected:
  RaizRetenciones() : RaizPrueba(kRaizImpuestos) {}
  // The company row of the worked example on the open year's company.
  void DatosEmpresa() {
    GuardaEmpresa("NOMBRE", db::Variant(std::string("Ana Peña Ruiz")));
    GuardaEmpresa("NIF", db::Variant(std::string("12345678Z")));
    GuardaEmpresa("ADMON", db::Variant(std::string("26600")));
    GuardaEmpresa("LETRAS", db::Variant(std::string("PERU")));
    GuardaEmpresa("SIGLAVIA", db::Variant(std::string("CL")));
    GuardaEmpresa("DOMICILIO", db::Variant(std::string("Mayor")));
    GuardaEmpresa("NUMERO", db::Variant(std::string("12")));
    GuardaEmpresa("ESCALERA", db::Variant::Null());
    GuardaEmpresa("PISO", db::Variant::Null());
    GuardaEmpresa("PUERTA", db::Variant::Null());
    GuardaEmpresa("CODPOST", db::Variant(std::string("26001")));
    GuardaEmpresa("LOCALIDAD", db::Variant(std::string("Logroño")));
    GuardaEmpresa("PROVINCIA", db::Variant(std::string("La Rioja")));
    GuardaEmpresa("TELEFONO", db::Variant(std::string("941123456")));
    GuardaEmpresa("FormaPago", db::Variant(0));
    GuardaEmpresa("CCCPago", db::Variant(std::string("1234-5678-06-1234567890")));
    // The name is the key of the row: the open company's mark follows it.
    dm->MarcaEmpresa = dm->Empresas.GetBookmark();
  }
  void Terceros() {
    AnadeCliente(*dm, kP0001, "ARRENDADOR UNO", "11111111H");
    AnadeCliente(*dm, kP0002, "TRASTEROS DOS SL", "B26000002");
    AnadeCliente(*dm, kP0003, "CONSULTORA TRES", "33333333P");
    AnadeCliente(*dm, kP0004, "LOCALES CUATRO SL", "B26000004");
    AnadeCliente(*dm, kC0001, "CLIENTE UNO SL", "B26000001");
  }
  // Book E in the open year 2012.
  void LibroE() {
    DatosEmpresa();
    Terceros();
    CargaApuntes(*dm, kLibroE);
  }
  // A year of its own (empty), opened, with the same company row.
  void AbreAno(int ano) {
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, ano, "EUR", Fecha(ano, 1, 1), Fecha(ano, 12, 31),
                                  false));
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
    DatosEmpresa();
  }
  // Book E's rows moved to the year `ano`.
  void LibroEEn(int ano) {
    AbreAno(ano);
    Terceros();
    std::string texto = kLibroE;
    const std::string desde = "/2012|", hasta = "/" + std::to_string(ano) + "|";
    for (size_t p = texto.find(desde); p != std::string::npos; p = texto.find(desde, p + 1))
      texto.replace(p, desde.size(), hasta);
    CargaApuntes(*dm, texto);
  }
};

}  // namespace quarix::app::prueba
