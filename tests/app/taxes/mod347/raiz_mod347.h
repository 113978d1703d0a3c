// Book F of model 347: the company "Ana Peña Ruiz" with its address for the
// additional record, two suppliers and a client with their
// data, and the rows of the worked example (moved to the year asked for).
//   40000001 "Suministros Ñandú, S.L."  1,416.00 (Q1) + 1,590.06 (Q2)
//   40000002 "Papelería Rioja"            946.30 (Q2) + 2,058.76 (Q3), exactly the minimum
//   43000001 "José García"              2,537.00 (Q1) + 1,416.00 (Q3) and a row with a
//                                        withholding
#pragma once

#include <string>

#include "app/taxes/mod347/calculo_mod347.h"
#include "engine/components/quarix_table.h"
#include "support/apuntes_prueba.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"

namespace quarix::app::prueba {

inline const char* kLibroF = R"(
14/02/2011|G|S|0|40000001|CO|R-1|1200.00/18/216.00
10/05/2011|G|S|0|40000001|CO|R-2|1347.51/18/242.55
14/04/2011|G|S|0|40000002|CO|R-3|801.95/18/144.35
19/08/2011|G|S|0|40000002|CO|R-4|1744.71/18/314.05
20/03/2011|I|R|5|43000001|IE|F-1|2150.00/18/387.00
15/09/2011|I|R|5|43000001|IE|F-2|1200.00/18/216.00
30/09/2011|I|R|5|43000001|IE|F-3|1000.00/18/180.00|||P/15/150.00
)";

inline constexpr const char* kEmpresaF = "Ana Peña Ruiz";

struct TClienteF {
  std::string codigo, nombre, nif, codpost, direccion = "", localidad = "", provincia = "";
};

class RaizMod347 : public RaizPrueba {
 protected:
  RaizMod347() : RaizPrueba(kRaizImpuestos) {}
  // A new year of the example company with book F's company row and its
  // three parties; with `filas`, book F's rows moved to that year.
  void AbreAno(int ano, bool filas = true, const std::string& moneda = "EUR") {
    TQuarixTable& e = dm->Empresas;
    // A second year of the same company.
    const bool existe = e.FindKey({db::Variant(std::string(kEmpresaF))});
    if (!existe) {
      ASSERT_TRUE(dm->CreaEmpresa(kEmpresaF));
    }
    if (existe)
      e.Edit();
    else
      e.Append();
    const auto campo = [&](const char* c, const char* v) { e.FieldByName(c)->SetAsString(v); };
    campo("NOMBRE", kEmpresaF);
    campo("NIF", "12345678Z");
    for (const char* c : {"REGIMENFISCAL", "ACTIVIDAD", "SEGURIDAD"})
      e.FieldByName(c)->SetAsVariant(0);
    e.FieldByName("NIVEL")->SetAsVariant(5);
    campo("ADMON", "26600");
    campo("SIGLAVIA", "CL");
    campo("DOMICILIO", "Mayor");
    campo("NUMERO", "12");
    campo("CODPOST", "26001");
    campo("LOCALIDAD", "Logroño");
    campo("PROVINCIA", "La Rioja");
    campo("TELEFONO", "941123456");
    campo("REPRESENTANTE", "Ana Peña Ruiz");
    campo("CARGO", "Titular");
    campo("IAE1", "011");
    e.Post();
    ASSERT_TRUE(
        dm->CreaEjercicio(kEmpresaF, ano, moneda, Fecha(ano, 1, 1), Fecha(ano, 12, 31), false));
    // Creating a year reopens whatever company was open.
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaF, std::to_string(ano)));
    AnadeClienteF({"40000001", "Suministros Ñandú, S.L.", "B26123455", "26002",
                   "Polígono Cantabria 3", "Logroño", "La Rioja"});
    AnadeClienteF({"40000002", "Papelería Rioja", "B26654327", "26003", "Vara de Rey 4", "Logroño",
                   "La Rioja"});
    AnadeClienteF(
        {"43000001", "José García", "51234567C", "28001", "Serrano 8", "Madrid", "Madrid"});
    if (filas) {
      ASSERT_EQ(CargaApuntes(*dm, LibroF(ano)), 7);
    }
  }
  static std::string LibroF(int ano) {
    std::string texto = kLibroF;
    const std::string desde = "/2011|", hasta = "/" + std::to_string(ano) + "|";
    for (size_t p = texto.find(desde); p != std::string::npos; p = texto.find(desde, p + 1))
      texto.replace(p, desde.size(), hasta);
    return texto;
  }
  void AnadeClienteF(const TClienteF& c) {
    AnadeCliente(*dm, c.codigo, c.nombre, c.nif);
    TQuarixTable& t = dm->Clientes;
    ASSERT_TRUE(t.FindKey({db::Variant(c.codigo)}));
    t.Edit();
    t.FieldByName("CODPOST")->SetAsString(c.codpost);
    t.FieldByName("DIRECCION")->SetAsString(c.direccion);
    t.FieldByName("LOCALIDAD")->SetAsString(c.localidad);
    t.FieldByName("PROVINCIA")->SetAsString(c.provincia);
    t.FieldByName("TELEMPRESA")->SetAsString("941000000");
    t.Post();
  }
  // A table component of its own on a table of the open year.
  std::unique_ptr<TQuarixTable> Tabla(const char* nombre) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName(dm->RutaEmpresa);
    t->SetTableName(nombre);
    t->Open();
    return t;
  }
  // CalculaDatos over components of its own, as the dialog runs it.
  TCalculoMod347 Calcula(double minimo = 3005.06) {
    TCalculoMod347 c(dm->MonedaEjercicio);
    auto diario = Tabla("Diario");
    auto clientes = Tabla("CLIENTES");
    auto mod347 = Tabla("mod347");
    c.CalculaDatos(*dm, *diario, *clientes, *mod347, minimo);
    return c;
  }
  // A row written straight into mod347.
  void AnadeMod347(const std::string& codigo, const std::string& nombre, const std::string& nif,
                   const std::string& codpost, char clave, double importe,
                   std::array<double, 4> t = {}) {
    auto m = Tabla("mod347");
    m->Append();
    m->FieldByName("CODIGO")->SetAsString(codigo);
    m->FieldByName("NOMBRE")->SetAsString(nombre);
    m->FieldByName("NIF")->SetAsString(nif);
    if (!codpost.empty()) m->FieldByName("CODPOST")->SetAsString(codpost);
    m->FieldByName("CLAVE")->SetAsString(std::string(1, clave));
    m->FieldByName("IMPORTE")->SetAsFloat(importe);
    for (int q = 0; q < 4; ++q) m->FieldByName("T" + std::to_string(q + 1))->SetAsFloat(t[q]);
    m->Post();
  }
  // A field of the open company's row.
  void Empresa(const char* campo, const std::string& valor) {
    dm->ReposicionaEmpresaActiva();
    GuardaEmpresa(campo, db::Variant(valor));
  }
  void VaciaMod347() {
    auto m = Tabla("mod347");
    m->First();
    while (!m->Eof()) m->Delete();
  }
};

}  // namespace quarix::app::prueba
