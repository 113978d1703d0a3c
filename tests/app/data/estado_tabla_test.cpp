// The table-state guard: index, filter text, filter switch and current row
// come back however the block ends.
#include "app/data/estado_tabla.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// The place of the current row among the rows the table shows, counted
// from the first (the walk leaves the table on that row again).
int Posicion(TQuarixTable& t) {
  const int registro = t.GetRecordID();
  int n = 1;
  for (t.First(); !t.Eof() && t.GetRecordID() != registro; t.Next()) ++n;
  return t.Eof() ? 0 : n;
}

class EstadoTablaTest : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    if (HasFatalFailure()) return;
    // Ten rows of activity 1 under ten clients, in another order by date,
    // and two of activity 2 that the filter hides.
    std::string tabla;
    for (int i = 0; i < 12; ++i) {
      const int dia = 28 - 2 * i;
      tabla += std::to_string(dia) + "/01/2024 | " +
               (i % 2 ? "G | S | 0 | 400" : "I | R | 5 | 430") + "000" + std::to_string(10 + i) +
               " | " + (i % 2 ? "CO" : "IE") + " | F" + std::to_string(i) + " | 100/21 | | | | " +
               (i >= 10 ? "2" : "1") + "\n";
    }
    ASSERT_EQ(CargaApuntes(*dm, tabla), 12);
  }
};

TEST_F(EstadoTablaTest, AThrowingBlockLeavesIndexFilterAndRowAsTheyWere) {
  TQuarixTable& d = dm->Diario;
  d.SetIndexName("CLIENTE");
  d.SetFilter("Actividad=1");
  d.SetFilteredProperty(true);
  d.First();
  d.MoveBy(6);
  const int registro = d.GetRecordID();
  ASSERT_EQ(Posicion(d), 7);
  const std::string cliente = d.FieldByName("Cliente")->AsString();
  ASSERT_EQ(cliente, "43000012") << "after the five suppliers";
  EXPECT_THROW(
      {
        TConservaEstadoTabla guarda(d);
        d.SetIndexName("FECHA");
        d.SetFilter("Tipo='G'");
        d.First();
        d.Edit();
        d.FieldByName("Concepto")->SetAsString("NO SE GUARDA");
        throw std::runtime_error("fallo a mitad");
      },
      std::runtime_error);
  EXPECT_EQ(d.IndexName(), "CLIENTE");
  EXPECT_EQ(d.Filter(), "Actividad=1");
  EXPECT_TRUE(d.Filtered());
  EXPECT_EQ(d.State(), db::dsBrowse);
  EXPECT_EQ(d.GetRecordID(), registro);
  EXPECT_EQ(d.FieldByName("Cliente")->AsString(), cliente);
  EXPECT_EQ(Posicion(d), 7);
  EXPECT_EQ(d.RecordCount(), 10);
  EXPECT_FALSE(Busca(d, "Concepto", "NO SE GUARDA")) << "the half-made edit was cancelled";
}

TEST_F(EstadoTablaTest, AnOrderByFieldsAndAnUnfilteredTableComeBackAfterANormalEnd) {
  TQuarixTable& d = dm->Diario;
  d.SetIndexFieldNames("Fecha");
  d.SetFilter("Tipo='I'");
  d.SetFilteredProperty(false);
  d.Last();
  const int registro = d.GetRecordID();
  {
    TConservaEstadoTabla guarda(d);
    d.SetIndexName("CLIENTE");
    d.SetFilter("Actividad=2");
    d.SetFilteredProperty(true);
    d.First();
    guarda.Restaura();
    EXPECT_EQ(d.GetRecordID(), registro);
    d.SetFilteredProperty(true);
  }
  EXPECT_EQ(d.IndexFieldNames(), "Fecha");
  EXPECT_EQ(d.Filter(), "Tipo='I'");
  EXPECT_FALSE(d.Filtered());
  EXPECT_EQ(d.GetRecordID(), registro);
  {
    // A row the block deletes cannot be gone back to: no failure.
    TConservaEstadoTabla guarda(d);
    d.Delete();
  }
  EXPECT_EQ(d.RecordCount(), 11);
  EXPECT_EQ(d.IndexFieldNames(), "Fecha");
}

}  // namespace
}  // namespace quarix::app
