// Rows appended in a bulk append go in as Append and Post put them one by
// one: the same rows, keys, identifiers and order, and a row with a
// repeated primary key is refused whole, leaving nothing of itself.
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "engine/core/error_codes.h"

namespace quarix {

namespace {

struct TFila {
  int id;
  std::string nombre;
  int importe;
};

// Ids out of order, names that repeat, and an Id repeated at row 40.
std::vector<TFila> Filas() {
  std::vector<TFila> r;
  for (int i = 0; i < 60; ++i)
    r.push_back({i == 40 ? 7 * 13 % 101 : i * 13 % 101, "Nombre " + std::to_string(i % 7), i});
  return r;
}

}  // namespace

class BulkAppendTest : public ComponentsTest {
 protected:
  std::unique_ptr<TQuarixTable> Tabla(const std::string& nombre) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName("Memory");
    t->SetTableName(nombre);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Nombre", db::ftString, 20);
    t->FieldDefs().Add("Importe", db::ftInteger);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("PorNombre", "Nombre", 0);
    t->CreateTable();
    t->SetExclusive(true);
    t->Open();
    return t;
  }

  // Appends the rows, each refused row cancelled; answers the refused Ids.
  std::vector<int> Anade(TQuarixTable& t, const std::vector<TFila>& filas) {
    std::vector<int> rechazados;
    for (const TFila& f : filas) {
      t.Append();
      t.FieldByName("Id")->SetAsInteger(f.id);
      t.FieldByName("Nombre")->SetAsString(f.nombre);
      t.FieldByName("Importe")->SetAsInteger(f.importe);
      try {
        t.Post();
      } catch (const EQuarixEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
        t.Cancel();
        rechazados.push_back(f.id);
      }
    }
    return rechazados;
  }

  // Every row in the order of the index, with its record identifier.
  std::vector<std::string> Recorre(TQuarixTable& t, const std::string& indice) {
    t.SetIndexName(indice);
    std::vector<std::string> r;
    for (t.First(); !t.Eof(); t.Next())
      r.push_back(std::to_string(t.GetRecordID()) + ":" + t.FieldByName("Id")->AsString() + ":" +
                  t.FieldByName("Nombre")->AsString() + ":" +
                  t.FieldByName("Importe")->AsString());
    return r;
  }
};

TEST_F(BulkAppendTest, GivesWhatPostingRowByRowGivesAndRefusesARepeatedKeyWhole) {
  auto uno = Tabla("UnoAUno");
  auto masivo = Tabla("Masivo");
  const std::vector<TFila> filas = Filas();
  const std::vector<int> rechazadosUno = Anade(*uno, filas);
  masivo->BeginBulkAppend();
  const std::vector<int> rechazadosMasivo = Anade(*masivo, filas);
  masivo->EndBulkAppend();

  EXPECT_EQ(rechazadosUno, std::vector<int>{91});
  EXPECT_EQ(rechazadosMasivo, rechazadosUno);
  EXPECT_FALSE(masivo->InBulkAppend());
  EXPECT_EQ(masivo->RecordCount(), 59);
  // Left on its first row, in the order it had.
  EXPECT_EQ(masivo->FieldByName("Id")->AsInteger(), 0);
  for (const char* indice : {"", "PorNombre"}) {
    SCOPED_TRACE(std::string("index ") + indice);
    EXPECT_EQ(Recorre(*masivo, indice), Recorre(*uno, indice));
  }
  // Nothing of the refused row stayed in either index.
  masivo->SetIndexName("");
  EXPECT_TRUE(masivo->FindKey({db::Variant(91)}));
  EXPECT_EQ(masivo->FieldByName("Importe")->AsInteger(), 7);
  masivo->Close();
  EXPECT_TRUE(masivo->VerifyTable());
}

// A post that fails leaves the row being inserted; ending the bulk append
// drops it, and the table goes on as any other.
TEST_F(BulkAppendTest, EndingAfterAFailedPostDropsThePendingRow) {
  auto t = Tabla("Lineas");
  t->BeginBulkAppend();
  Anade(*t, {{1, "Uno", 10}, {2, "Dos", 20}});
  t->Append();
  t->FieldByName("Id")->SetAsInteger(1);
  EXPECT_THROW(t->Post(), EQuarixEngineError);
  t->EndBulkAppend();
  EXPECT_EQ(t->State(), db::dsBrowse);
  EXPECT_EQ(Recorre(*t, ""), (std::vector<std::string>{"1:1:Uno:10", "2:2:Dos:20"}));
  Anade(*t, {{3, "Tres", 30}});
  EXPECT_EQ(Recorre(*t, "PorNombre"),
            (std::vector<std::string>{"2:2:Dos:20", "3:3:Tres:30", "1:1:Uno:10"}));
}

}  // namespace quarix
