// The schema update carries the index NIF of the clients, no longer unique,
// into the years made with the former one, keeping their rows.
#include <gtest/gtest.h>

#include "app/upkeep/actualiza_ficheros.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Gives the test one table object, t, on the clients of 2024. Clientes() points it there and
// returns it; direct uses of t rely on that earlier call.
class ActualizaNIFTest : public RaizPrueba {
 protected:
  ActualizaNIFTest() : RaizPrueba({.abreEjercicio = false}) {}
  TQuarixTable& Clientes() {
    t.SetDatabaseName(Ano("2024").string());
    t.SetTableName("CLIENTES");
    return t;
  }
  bool Unico() {
    // The definitions are read again from the table, since the update changes the index behind
    // this object's back.
    Clientes().IndexDefs().Update();
    const int i = t.IndexDefs().IndexOf("NIF");
    EXPECT_GE(i, 0);
    // A missing index also gives false, which the test's EXPECT_FALSE would accept; the EXPECT_GE
    // above is what fails then.
    return i >= 0 && (t.IndexDefs().Items(i)->Options() & db::ixUnique) != 0;
  }
  TQuarixTable t;
};

TEST_F(ActualizaNIFTest, TheUpdatedYearTakesClientsWithoutNif) {
  // Puts back the former unique index, and the assertion confirms it before the update runs.
  Clientes().DeleteIndex("NIF");
  t.AddIndex("NIF", "TIPO;NIF", db::ixUnique | db::ixCaseInsensitive);
  ASSERT_TRUE(Unico());
  t.Open();
  t.Append();
  t.FieldByName("CODIGO")->SetAsString("43000001");
  t.FieldByName("TIPO")->SetAsString("C");
  t.FieldByName("NOMBRE")->SetAsString("CARMEN RUIZ");
  t.Post();
  t.Close();
  // Table and data module are both closed so that the update finds the files free.
  dm->CierraTodo();

  ActualizaFicheros(raiz, {});
  EXPECT_FALSE(Unico());
  t.Open();
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("NOMBRE")->AsString(), "CARMEN RUIZ");
  t.Append();
  t.FieldByName("CODIGO")->SetAsString("43000002");
  t.FieldByName("TIPO")->SetAsString("C");
  t.FieldByName("NOMBRE")->SetAsString("PEDRO GIL");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);
  t.Close();
}

}  // namespace
}  // namespace quarix::app
