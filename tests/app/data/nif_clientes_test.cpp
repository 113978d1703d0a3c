// Clients and suppliers without a NIF, any number of them, and a real NIF
// once per type; the years made with the former unique index on TIPO;NIF
// lose it when the data module opens them alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/data/indice_nif.h"
#include "engine/core/child_process.h"
#include "platform/db/db_errors.h"
#include "platform/ui/message_box.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Drives the CLIENTES table through the data module with empty, repeated and real NIFs, and reads
// the index definitions of the year's folder to see whether the index named NIF is unique. One
// fixture is the plain generated root; the other keeps the year closed, swaps in a unique index
// and stores the rows as text and the bytes of the .dat file, so that a test can compare them
// after AbreEmpresa has run. The last test adds a second process, steered over two pipes, that
// keeps CLIENTES open during that opening.
const char* const kRepetido =
    "Contenido duplicado para el campo NIF no permitido. Fichero: CLIENTES";

// Adds a client or supplier as the client editor saves one: the new row's
// five digits behind the type's prefix.
void Nuevo(TDM& dm, const std::string& tipo, const std::string& nombre, const std::string& nif) {
  // Set before Append, because the new row takes its TIPO and its next free number from it. With
  // type C and digits 00004 the stored code becomes 43000004.
  dm.TipoClienteNuevo = tipo;
  dm.Clientes.Append();
  const std::string digitos = dm.Clientes.FieldByName("CODIGO")->AsString();
  dm.Clientes.FieldByName("CODIGO")->SetAsString((tipo == "C" ? "430" : "400") + digitos);
  dm.Clientes.FieldByName("NOMBRE")->SetAsString(nombre);
  dm.Clientes.FieldByName("NIF")->SetAsString(nif);
  // A refused NIF throws from here and leaves the row in insert state, so the caller has to Cancel
  // before it goes on with the table.
  dm.Clientes.Post();
}

// A missing index fails the test as well as returning false, so a caller that expects false cannot
// pass for lack of the index. The fields and the case flag are checked for both kinds; the result
// tells the ixUnique bit alone.
bool IndiceNIFUnico(const fs::path& ano) {
  TQuarixTable t;
  t.SetDatabaseName(ano.string());
  t.SetTableName("CLIENTES");
  t.IndexDefs().Update();
  const int i = t.IndexDefs().IndexOf("NIF");
  EXPECT_GE(i, 0);
  if (i < 0) return false;
  EXPECT_EQ(t.IndexDefs().Items(i)->Fields(), "TIPO;NIF");
  EXPECT_NE(t.IndexDefs().Items(i)->Options() & db::ixCaseInsensitive, 0);
  return (t.IndexDefs().Items(i)->Options() & db::ixUnique) != 0;
}

using NIFClientesTest = RaizPrueba;

TEST_F(NIFClientesTest, ManyWithoutNifAndARealNifOncePerType) {
  CargaEjemplo2024(*dm);
  EXPECT_FALSE(IndiceNIFUnico(Ano("2024"))) << "a new year has the index from the structures";
  Nuevo(*dm, "C", "PEDRO GIL", "");
  EXPECT_EQ(dm->Clientes.FieldByName("CODIGO")->AsString(), "43000004")
      << "a second client without NIF, after CARMEN RUIZ";

  script.AnswerMessage("Atención:", kRepetido, mrOk);
  // The index is not unique here, so the refusal comes from a check made at Post. The lower case
  // and the spaces show that " b11111119 " counts as B11111119.
  EXPECT_THROW(Nuevo(*dm, "C", "COPIA DE ALFA", " b11111119 "), db::EAbort);
  EXPECT_EQ(dm->Clientes.State(), db::dsInsert) << "the row stays unsaved in the editor";
  EXPECT_EQ(dm->Clientes.FieldByName("NOMBRE")->AsString(), "COPIA DE ALFA");
  dm->Clientes.Cancel();
  EXPECT_TRUE(script.Pending().isEmpty());

  // The same NIF is accepted because the type differs, and numbers run per type: the supplier gets
  // 40000003 although clients have already reached 43000004.
  Nuevo(*dm, "P", "ALFA COMO PROVEEDOR", "B11111119");
  EXPECT_EQ(dm->Clientes.FieldByName("CODIGO")->AsString(), "40000003");

  // A client keeps its own NIF when it is changed.
  ASSERT_TRUE(dm->Clientes.FindKey({db::Variant(std::string("43000001"))}));
  // The NIF is left alone, so the check at Post meets this row's own B11111119 and must not take
  // it for a repetition.
  dm->Clientes.Edit();
  dm->Clientes.FieldByName("COMERCIAL")->SetAsString("ALFA");
  dm->Clientes.Post();
  // And cannot take another's.
  script.AnswerMessage("Atención:", kRepetido, mrOk);
  ASSERT_TRUE(dm->Clientes.FindKey({db::Variant(std::string("43000002"))}));
  dm->Clientes.Edit();
  dm->Clientes.FieldByName("NIF")->SetAsString("B11111119");
  EXPECT_THROW(dm->Clientes.Post(), db::EAbort);
  dm->Clientes.Cancel();
  EXPECT_EQ(script.Shown().size(), 2);
}

// A year written with the former unique index on TIPO;NIF, with a client
// without NIF already in it.
class NIFIndiceAntiguoTest : public RaizPrueba {
 protected:
  // The year stays closed so that SetUp can replace an index of CLIENTES and each test chooses
  // when the opening that changes it takes place.
  NIFIndiceAntiguoTest() : RaizPrueba({.abreEjercicio = false}) {}
  void SetUp() override {
    RaizPrueba::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is asked for here
    // before touching a root that may be half made.
    if (HasFatalFailure()) return;
    TQuarixTable t;
    t.SetDatabaseName(Ano("2024").string());
    t.SetTableName("CLIENTES");
    t.DeleteIndex("NIF");
    t.AddIndex("NIF", "TIPO;NIF", db::ixUnique | db::ixCaseInsensitive);
    ASSERT_TRUE(IndiceNIFUnico(Ano("2024")));
    t.Open();
    // Columns are CODIGO, TIPO, NOMBRE and NIF. A unique index on TIPO;NIF admits one empty NIF
    // per type, so CARMEN RUIZ fits and the next client without one would not.
    const char* const filas[][4] = {{"43000001", "C", "ALFA DISTRIBUCIONES SL", "B11111119"},
                                    {"43000002", "C", "CARMEN RUIZ", ""},
                                    {"40000001", "P", "SUMINISTROS GAMMA SA", "A33333339"}};
    for (const auto& f : filas) {
      t.Append();
      t.FieldByName("CODIGO")->SetAsString(f[0]);
      t.FieldByName("TIPO")->SetAsString(f[1]);
      t.FieldByName("NOMBRE")->SetAsString(f[2]);
      t.FieldByName("NIF")->SetAsString(f[3]);
      t.FieldByName("ClaseIVA")->SetAsInteger(f[1][0] == 'C' ? 5 : 0);
      t.FieldByName("Observaciones")->SetAsString("{\\rtf1\\ansi " + std::string(f[2]) + "\\par}");
      t.Post();
    }
    t.Close();
    filas_ = Filas();
    datos_ = Lee(Ano("2024") / "CLIENTES.dat");
  }
  // Every record with every field, as text.
  std::vector<std::string> Filas() {
    TQuarixTable t;
    t.SetDatabaseName(Ano("2024").string());
    t.SetTableName("CLIENTES");
    t.Open();
    std::vector<std::string> r;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string fila;
      for (int i = 0; i < t.FieldCount(); ++i) fila += t.Fields()[i]->AsString() + "|";
      r.push_back(fila);
    }
    return r;
  }

  std::vector<std::string> filas_;
  std::string datos_;
};

TEST_F(NIFIndiceAntiguoTest, OpenedAloneTheYearLosesTheUniqueIndexAndKeepsItsRecords) {
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  EXPECT_FALSE(IndiceNIFUnico(Ano("2024")));
  dm->CierraEmpresa();
  // Compared before Nuevo adds a row, which would change both the list and the file.
  EXPECT_EQ(Filas(), filas_);
  EXPECT_EQ(Lee(Ano("2024") / "CLIENTES.dat"), datos_) << "no record was rewritten";
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  Nuevo(*dm, "C", "PEDRO GIL", "");
  EXPECT_EQ(dm->Clientes.FieldByName("CODIGO")->AsString(), "43000003");
  EXPECT_FALSE(QuitaUnicoNIF(Ano("2024").string())) << "nothing left to change";
}

// The other instance holds CLIENTES open until told 'Q'.
int Otro(const std::string& ano, testing::Pipe& ordenes, testing::Pipe& respuestas) {
  InitializeComponents();
  {
    TQuarixTable t;
    t.SetDatabaseName(ano);
    t.SetTableName("CLIENTES");
    t.Open();
    // Sent only once the table is open, so the parent's opening is certain to find it in use.
    respuestas.Send('O');
    if (ordenes.Receive() != 'Q') return 4;
    t.Close();
  }
  FinalizeComponents();
  return 0;
}

TEST_F(NIFIndiceAntiguoTest, InUseElsewhereTheYearOpensWithTheFormerIndexUntilALaterOpening) {
  testing::Pipe ordenes, respuestas;
  // Module and engine are shut down before fork so that the child inherits no open tables; each
  // process then starts its own engine.
  dm.reset();
  FinalizeComponents();
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  // _exit ends the child without running the destructors and test teardown it copied from the
  // parent.
  if (hijo == 0) _exit(Otro(Ano("2024").string(), ordenes, respuestas));
  ASSERT_EQ(respuestas.Receive(), 'O');
  InitializeComponents();
  dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);

  EXPECT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  EXPECT_TRUE(IndiceNIFUnico(Ano("2024")));
  // The engine still refuses a second client without NIF meanwhile.
  TDialogScript script;
  script.AnswerMessage("Atención:", "", mrOk);
  EXPECT_THROW(Nuevo(*dm, "C", "PEDRO GIL", ""), db::EAbort);
  ASSERT_EQ(script.Shown().size(), 1);
  EXPECT_TRUE(script.Shown()[0].startsWith("Atención: | Contenido duplicado para el campo NIF"))
      << script.Shown()[0].toStdString();
  dm->Clientes.Cancel();
  dm->CierraEmpresa();

  ordenes.Send('Q');
  // Waiting for the child's end, not just sending the order, guarantees that its table is closed
  // before the year is opened again.
  EXPECT_EQ(testing::WaitChild(hijo), 0);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  EXPECT_FALSE(IndiceNIFUnico(Ano("2024")));
  dm->CierraEmpresa();
  EXPECT_EQ(Filas(), filas_);
}

}  // namespace
}  // namespace quarix::app
