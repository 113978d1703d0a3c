// Rows appended in a bulk append go in as Append and Post put them one by
// one: the same rows, keys, identifiers and order, and a row with a
// repeated primary key is refused whole, leaving nothing of itself.
#include <stdexcept>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "engine/components/quarix_table_ext.h"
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
  // Without a primary on Id the table has the default one, on RecordID.
  std::unique_ptr<TQuarixTableExt> Tabla(const std::string& nombre, bool primarioId = true) {
    auto t = std::make_unique<TQuarixTableExt>();
    t->SetDatabaseName("Memory");
    t->SetTableName(nombre);
    t->FieldDefs().Add("Id", db::ftInteger, 0, primarioId);
    t->FieldDefs().Add("Nombre", db::ftString, 20);
    t->FieldDefs().Add("Importe", db::ftInteger);
    if (primarioId) t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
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
                  t.FieldByName("Nombre")->AsString() + ":" + t.FieldByName("Importe")->AsString());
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

// Keys in ascending order are held back and the primary index is written
// once at the end; a repeated key, whether it repeats the last key or an
// earlier one, is refused at its row all the same, and reading the primary
// index in the middle finds every row already in.
TEST_F(BulkAppendTest, FillingAnEmptyTableInKeyOrderGivesWhatPostingRowByRowGives) {
  struct TCaso {
    const char* nombre;
    bool primarioId;
    int repetido;     // the Id the row at 1,500 repeats; 0: none
    bool leeEnMedio;  // a FindKey on the primary at row 1,000
  };
  const TCaso casos[] = {{"en orden", true, 0, false},
                         {"repite el ultimo", true, 1500, false},
                         {"repite uno anterior", true, 700, false},
                         {"lee en medio", true, 0, true},
                         {"primario por defecto", false, 0, false}};
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    std::vector<TFila> filas;
    for (int i = 1; i <= 3000; ++i)
      filas.push_back({i == 1501 && caso.repetido != 0 ? caso.repetido : i,
                       "Nombre " + std::to_string(i % 11), i});
    auto uno = Tabla("UnoAUno" + std::to_string(n), caso.primarioId);
    auto masivo = Tabla("Masivo" + std::to_string(n++), caso.primarioId);
    const std::vector<int> rechazadosUno = Anade(*uno, filas);
    masivo->BeginBulkAppend();
    std::vector<int> rechazadosMasivo =
        Anade(*masivo, std::vector<TFila>(filas.begin(), filas.begin() + 1000));
    if (caso.leeEnMedio) {
      EXPECT_TRUE(masivo->FindKey({db::Variant(500)}));
      EXPECT_EQ(masivo->FieldByName("Importe")->AsInteger(), 500);
    }
    for (int id : Anade(*masivo, std::vector<TFila>(filas.begin() + 1000, filas.end())))
      rechazadosMasivo.push_back(id);
    masivo->EndBulkAppend();

    EXPECT_EQ(rechazadosUno,
              caso.repetido != 0 ? std::vector<int>{caso.repetido} : std::vector<int>{});
    EXPECT_EQ(rechazadosMasivo, rechazadosUno);
    EXPECT_EQ(masivo->RecordCount(), uno->RecordCount());
    for (const char* indice : {"", "PorNombre"}) {
      SCOPED_TRACE(std::string("index ") + indice);
      EXPECT_EQ(Recorre(*masivo, indice), Recorre(*uno, indice));
    }
    // The rows appended after the bulk append find their place as well.
    masivo->SetIndexName("");
    Anade(*masivo, {{5000, "Otro", 1}});
    EXPECT_EQ(Anade(*masivo, {{42, "Otro", 2}}),
              caso.primarioId ? std::vector<int>{42} : std::vector<int>{});
    masivo->Last();
    EXPECT_EQ(masivo->FieldByName("Importe")->AsInteger(), caso.primarioId ? 1 : 2);
    masivo->Close();
    EXPECT_TRUE(masivo->VerifyTable());
  }
}

// A row that fails once its key is held leaves what it leaves row by row:
// its key goes with it, whether still held or written meanwhile.
TEST_F(BulkAppendTest, ARowThatFailsAfterItsKeyWasHeldLeavesWhatItLeavesRowByRow) {
  std::vector<std::string> unoAUno;
  const std::vector<std::string> modos = {"row by row", "still held", "written meanwhile"};
  for (std::size_t i = 0; i < modos.size(); ++i) {
    const std::string& m = modos[i];
    SCOPED_TRACE(m);
    auto t = Tabla("Fallo" + std::to_string(i));
    if (m != "row by row") t->BeginBulkAppend();
    Anade(*t, {{1, "Uno", 10}, {2, "Dos", 20}});
    TDataCursor& c = t->EngineCursor();
    c.SetTestPointHook([&](TDataCursor::TCursorTestPoint at) {
      if (at != TDataCursor::TCursorTestPoint::WordsWritten) return;
      // Something reads the primary index after the key went in.
      if (m == "written meanwhile")
        (void)c.CountKeyRange(std::vector<std::uint8_t>(64, 0),
                              std::vector<std::uint8_t>(64, 0xFF));
      throw std::runtime_error("injected");
    });
    t->Append();
    t->FieldByName("Id")->SetAsInteger(3);
    EXPECT_THROW(t->Post(), std::runtime_error);
    c.SetTestPointHook({});
    t->Cancel();
    Anade(*t, {{4, "Cuatro", 40}, {3, "Tres", 30}});
    t->EndBulkAppend();
    const std::vector<std::string> filas = Recorre(*t, "");
    ASSERT_EQ(filas.size(), 4u);
    if (unoAUno.empty())
      unoAUno = filas;
    else
      EXPECT_EQ(filas, unoAUno);
    t->Close();
    EXPECT_TRUE(t->VerifyTable());
  }
}

}  // namespace quarix
