// Rows appended in a bulk append go in as Append and Post put them one by
// one: the same rows, keys, identifiers and order, and a row with a
// repeated primary key is refused whole, leaving nothing of itself.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_database.h"
#include "engine/components/quarix_table.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/data_source.h"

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

// A grid of four rows on each of the two tables compared, when the case
// asks for one; let go before the tables close.
struct TRejillas {
  TRejillas(bool con, db::TDataSet& uno, db::TDataSet& masivo) : con_(con) {
    if (!con_) return;
    fuenteUno_.SetDataSet(&uno);
    fuenteMasivo_.SetDataSet(&masivo);
    uno_.SetBufferCount(4);
    masivo_.SetBufferCount(4);
    uno_.SetDataSource(&fuenteUno_);
    masivo_.SetDataSource(&fuenteMasivo_);
  }
  void Suelta() {
    if (!con_) return;
    uno_.SetDataSource(nullptr);
    masivo_.SetDataSource(nullptr);
    con_ = false;
  }
  ~TRejillas() { Suelta(); }

 private:
  bool con_;
  db::TDataSource fuenteUno_, fuenteMasivo_;
  db::TDataLink uno_, masivo_;
};

// What a link on the table hears, in order.
class TOyente : public db::TDataLink {
 public:
  std::vector<std::string>* log = nullptr;

 protected:
  void CheckBrowseMode() override { log->push_back("link browse"); }
  void DataSetChanged() override { log->push_back("link changed"); }
  void DataSetScrolled(int d) override { log->push_back("link scrolled " + std::to_string(d)); }
  void EditingChanged() override { log->push_back(Editing() ? "link editing" : "link browsing"); }
  void RecordChanged(db::TField* f) override {
    log->push_back("link record " + (f == nullptr ? std::string() : f->FieldName()));
  }
  void UpdateData() override { log->push_back("link update"); }
};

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

  // Appends the row; one refused for its repeated key is cancelled.
  static bool Anade(TQuarixTable& t, const TFila& f) {
    t.Append();
    t.FieldByName("Id")->SetAsInteger(f.id);
    t.FieldByName("Nombre")->SetAsString(f.nombre);
    t.FieldByName("Importe")->SetAsInteger(f.importe);
    try {
      t.Post();
      return true;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
      t.Cancel();
      return false;
    }
  }

  // Appends the rows; answers the refused Ids.
  std::vector<int> Anade(TQuarixTable& t, const std::vector<TFila>& filas) {
    std::vector<int> rechazados;
    for (const TFila& f : filas)
      if (!Anade(t, f)) rechazados.push_back(f.id);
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

  // The bulk-appended table holds what the table posted row by row holds,
  // in both indexes, record identifiers included.
  void MismasFilas(TQuarixTable& masivo, TQuarixTable& uno) {
    EXPECT_EQ(masivo.RecordCount(), uno.RecordCount());
    for (const char* indice : {"", "PorNombre"}) {
      SCOPED_TRACE(std::string("index ") + indice);
      EXPECT_EQ(Recorre(masivo, indice), Recorre(uno, indice));
    }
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
  MismasFilas(*masivo, *uno);
  // Nothing of the refused row stayed in either index.
  masivo->SetIndexName("");
  EXPECT_TRUE(masivo->FindKey({db::Variant(91)}));
  EXPECT_EQ(masivo->FieldByName("Importe")->AsInteger(), 7);
  masivo->Close();
  EXPECT_TRUE(masivo->VerifyTable());
}

// Whatever watches the table sees each row of a bulk append as it sees a
// row posted on its own: every handler once a row, in the same order and
// with the same values, a linked source's notices, a calculated field's
// value; a load that nothing watches stores the same rows.
TEST_F(BulkAppendTest, HandlersSourcesAndCalculatedFieldsSeeEachRowAsRowByRow) {
  struct TCaso {
    const char* nombre;
    bool manejadores;  // BeforeInsert ... AfterPost, OnNewRecord setting Importe
    bool calcula;      // a calculated field with its OnCalcFields
    bool fuente;       // a data source with a link of one row
    bool desactiva;    // the rows go in with controls disabled
  };
  const TCaso casos[] = {{"nothing watching", false, false, false, false},
                         {"handlers", true, false, false, false},
                         {"calculated field", false, true, false, false},
                         {"linked source", false, false, true, false},
                         {"linked source, controls disabled", false, false, true, true},
                         {"all of them", true, true, true, false}};
  const auto crea = [](const std::string& nombre, const TCaso& caso, db::TComponent& campos) {
    auto t = std::make_unique<TQuarixTableExt>();
    t->SetDatabaseName("Memory");
    t->SetTableName(nombre);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Nombre", db::ftString, 20);
    t->FieldDefs().Add("Importe", db::ftInteger);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("PorNombre", "Nombre", 0);
    t->CreateTable();
    if (caso.calcula) {
      for (const auto& [n, tipo, tamano] :
           {std::tuple{"Id", db::ftInteger, 0}, std::tuple{"Nombre", db::ftString, 20},
            std::tuple{"Importe", db::ftInteger, 0}}) {
        db::TField* f = db::CreateFieldForType(tipo, &campos);
        f->SetFieldName(n);
        if (tamano > 0) f->SetSize(tamano);
        f->SetDataSet(t.get());
      }
      db::TField* doble = db::CreateFieldForType(db::ftInteger, &campos);
      doble->SetFieldName("Doble");
      doble->SetFieldKind(db::fkCalculated);
      doble->SetDataSet(t.get());
      t->OnCalcFields = [doble](db::TDataSet* d) {
        doble->SetAsInteger(2 * d->FieldByName("Importe")->AsInteger());
      };
    }
    t->SetExclusive(true);
    t->Open();
    return t;
  };
  const auto ejecuta = [&](TQuarixTable& t, bool masivo, const TCaso& caso) {
    std::vector<std::string> log;
    const auto id = [&t] { return t.FieldByName("Id")->AsString(); };
    if (caso.manejadores) {
      t.BeforeInsert = [&](db::TDataSet*) { log.push_back("BeforeInsert"); };
      t.OnNewRecord = [&](db::TDataSet* d) {
        log.push_back("OnNewRecord");
        d->FieldByName("Importe")->SetAsInteger(-1);
      };
      t.AfterInsert = [&](db::TDataSet*) { log.push_back("AfterInsert"); };
      t.BeforePost = [&](db::TDataSet*) { log.push_back("BeforePost " + id()); };
      t.AfterPost = [&](db::TDataSet*) {
        log.push_back("AfterPost " + std::to_string(t.GetRecordID()) + ":" + id());
      };
    }
    db::TDataSource fuente;
    TOyente oyente;
    oyente.log = &log;
    if (caso.fuente) {
      fuente.SetDataSet(&t);
      oyente.SetDataSource(&fuente);
    }
    if (caso.desactiva) t.DisableControls();
    if (masivo) t.BeginBulkAppend();
    // Beginning the bulk append checks the browse mode, which the table
    // posting row by row is not asked to: the rows are what is compared.
    log.clear();
    const std::vector<TFila> filas = Filas();
    for (std::size_t i = 0; i < filas.size(); ++i) {
      // Rows 5 and 7 keep the Importe OnNewRecord gives them.
      TFila f = filas[i];
      t.Append();
      t.FieldByName("Id")->SetAsInteger(f.id);
      t.FieldByName("Nombre")->SetAsString(f.nombre);
      if (i != 5 && i != 7) t.FieldByName("Importe")->SetAsInteger(f.importe);
      try {
        t.Post();
      } catch (const EQuarixEngineError&) {
        t.Cancel();
        log.push_back("refused");
        continue;
      }
      if (caso.calcula) log.push_back("Doble " + t.FieldByName("Doble")->AsString());
      log.push_back("shows " + id() + ":" + t.FieldByName("Importe")->AsString());
    }
    if (masivo) t.EndBulkAppend();
    if (caso.desactiva) t.EnableControls();
    oyente.SetDataSource(nullptr);
    t.BeforeInsert = t.OnNewRecord = t.AfterInsert = t.BeforePost = t.AfterPost = nullptr;
    return log;
  };
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    db::TComponent camposUno, camposMasivo;
    auto uno = crea("VistoUno" + std::to_string(n), caso, camposUno);
    auto masivo = crea("VistoMasivo" + std::to_string(n++), caso, camposMasivo);
    std::vector<std::string> logUno = ejecuta(*uno, false, caso);
    std::vector<std::string> logMasivo = ejecuta(*masivo, true, caso);
    // Ending the bulk append goes back to the first row, a move the row by
    // row table does not make: what follows the last row is not compared.
    if (caso.fuente && !caso.desactiva) {
      ASSERT_FALSE(logMasivo.empty());
      while (!logMasivo.empty() && logMasivo.back().rfind("link", 0) == 0) logMasivo.pop_back();
      while (!logUno.empty() && logUno.back().rfind("link", 0) == 0) logUno.pop_back();
    }
    EXPECT_EQ(logMasivo, logUno);
    // Each handler and notice showed up where it should at all.
    const auto cuenta = [&](const std::string& que) {
      return std::count_if(logUno.begin(), logUno.end(),
                           [&](const std::string& e) { return e.rfind(que, 0) == 0; });
    };
    EXPECT_EQ(cuenta("shows"), 59);
    EXPECT_EQ(cuenta("refused"), 1);
    EXPECT_EQ(cuenta("AfterPost"), caso.manejadores ? 59 : 0);
    EXPECT_EQ(cuenta("OnNewRecord"), caso.manejadores ? 60 : 0);
    EXPECT_EQ(cuenta("Doble"), caso.calcula ? 59 : 0);
    EXPECT_EQ(cuenta("link editing"), caso.fuente && !caso.desactiva ? 60 : 0);
    EXPECT_EQ(cuenta("link update"), caso.fuente && !caso.desactiva ? 60 : 0);
    if (caso.calcula) {
      // Row 3 (Id 39, Importe 3) shows Doble 6; row 5 the handler's -1
      // doubled, or nothing set at all without handlers.
      EXPECT_NE(std::find(logUno.begin(), logUno.end(), "Doble 6"), logUno.end());
    }
    if (caso.manejadores) {
      EXPECT_NE(std::find(logUno.begin(), logUno.end(), "shows 65:-1"), logUno.end());
    }
    MismasFilas(*masivo, *uno);
  }
}

namespace {

// A table that works out a calculated value of its own, with no handler.
class TTablaTriple : public TQuarixTable {
 protected:
  void CalculateFields(char* buffer) override {
    TQuarixTable::CalculateFields(buffer);
    FieldByName("Doble")->SetAsInteger(3 * FieldByName("Importe")->AsInteger());
  }
};

}  // namespace

// A plain table whose handler was taken away before the post has nothing
// to work out for the posted row, yet the row must not show the value the
// handler gave while it was filled in; a handler put back is called again,
// and a class that calculates by itself is asked at every row.
TEST_F(BulkAppendTest, APostedRowShowsItsOwnCalculatedValuesWhateverCalculatesThem) {
  struct TCaso {
    const char* nombre;
    bool propia;  // the table's own class calculates
  };
  const TCaso casos[] = {{"plain table", false}, {"a class calculating itself", true}};
  const auto crea = [](const std::string& nombre, bool propia, db::TComponent& campos) {
    std::unique_ptr<TQuarixTable> t;
    if (propia)
      t = std::make_unique<TTablaTriple>();
    else
      t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName("Memory");
    t->SetTableName(nombre);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Importe", db::ftInteger);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->CreateTable();
    for (const char* n : {"Id", "Importe"}) {
      db::TField* f = db::CreateFieldForType(db::ftInteger, &campos);
      f->SetFieldName(n);
      f->SetDataSet(t.get());
    }
    db::TField* doble = db::CreateFieldForType(db::ftInteger, &campos);
    doble->SetFieldName("Doble");
    doble->SetFieldKind(db::fkCalculated);
    doble->SetDataSet(t.get());
    t->SetExclusive(true);
    t->Open();
    return t;
  };
  // Every row is filled in with the handler, which rows 4-6 lose before
  // their post; what Doble shows after each post.
  const auto ejecuta = [](TQuarixTable& t, bool masivo) {
    const auto manejador = [](db::TDataSet* d) {
      d->FieldByName("Doble")->SetAsInteger(2 * d->FieldByName("Importe")->AsInteger());
    };
    std::vector<std::string> vistos;
    if (masivo) t.BeginBulkAppend();
    for (int id = 1; id <= 8; ++id) {
      t.OnCalcFields = manejador;
      t.Append();
      t.FieldByName("Id")->SetAsInteger(id);
      t.FieldByName("Importe")->SetAsInteger(10 * id);
      if (id >= 4 && id <= 6) t.OnCalcFields = nullptr;
      t.Post();
      vistos.push_back(std::to_string(id) + ":" + t.FieldByName("Doble")->AsString());
    }
    if (masivo) t.EndBulkAppend();
    t.OnCalcFields = nullptr;
    return vistos;
  };
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    db::TComponent camposUno, camposMasivo;
    auto uno = crea("CalculoUno" + std::to_string(n), caso.propia, camposUno);
    auto masivo = crea("CalculoMasivo" + std::to_string(n++), caso.propia, camposMasivo);
    const std::vector<std::string> vistos = ejecuta(*masivo, true);
    EXPECT_EQ(vistos, ejecuta(*uno, false));
    // The class's own value stands last; without it and without the
    // handler there is none.
    EXPECT_EQ(vistos[3], caso.propia ? "4:120" : "4:");
    EXPECT_EQ(vistos[6], caso.propia ? "7:210" : "7:140");
  }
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
    MismasFilas(*masivo, *uno);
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

// A transaction begun while keys are held writes them and the append goes
// on row by row. Whether the transaction is committed or rolled back, and
// whatever it did meanwhile, every row the table keeps is found by its key
// afterwards and a repeated key is refused, as row by row: a rollback takes
// the written keys out of the index while their rows stay, so they go in
// again.
TEST_F(BulkAppendTest, ATransactionBegunWhileKeysAreHeldLeavesEveryRowFoundByItsKey) {
  struct TCaso {
    const char* nombre;
    bool confirma;         // commit, else rollback
    bool leeAntes;         // a FindKey on the primary at row 600, before the transaction
    bool borraUltimo;      // the transaction deletes the last row held (Id 1000)
    bool otraTransaccion;  // after the end, another one before anything reads the index
  };
  const TCaso casos[] = {{"commit", true, false, false, false},
                         {"rollback", false, false, false, false},
                         {"read before, then rollback", false, true, false, false},
                         {"commit after deleting the last row held", true, false, true, false},
                         {"rollback, then another transaction", false, false, false, true},
                         {"read before, rollback, another transaction", false, true, false, true}};
  const auto filas = [](int desde, int hasta) {
    std::vector<TFila> r;
    for (int i = desde; i <= hasta; ++i) r.push_back({i, "Nombre " + std::to_string(i % 13), i});
    return r;
  };
  // The same steps for both tables; answers the refused Ids.
  const auto ejecuta = [&](TQuarixTable& t, bool masivo, const TCaso& caso) {
    TQuarixDatabase& base = *t.Database();
    std::vector<int> rechazados;
    const auto anade = [&](const std::vector<TFila>& f) {
      for (int id : Anade(t, f)) rechazados.push_back(id);
    };
    if (masivo) t.BeginBulkAppend();
    if (caso.leeAntes) {
      anade(filas(1, 600));
      EXPECT_TRUE(t.FindKey({db::Variant(500)}));
      anade(filas(601, 1000));
    } else {
      anade(filas(1, 1000));
    }
    base.StartTransaction();
    anade(filas(1001, 1100));
    // Refused inside the transaction: the held key is in the index there.
    anade({{500, "Repetido", 0}});
    if (caso.borraUltimo) {
      EXPECT_TRUE(t.FindKey({db::Variant(1000)}));
      t.Delete();
    }
    if (caso.confirma)
      base.Commit();
    else
      base.Rollback();
    if (caso.otraTransaccion) {
      base.StartTransaction();
      anade({{2000, "Otra", 1}, {700, "Repetido", 0}});
      base.Commit();
    }
    anade(filas(1101, 1200));
    anade({{300, "Repetido", 0}});
    if (masivo) t.EndBulkAppend();
    return rechazados;
  };
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto uno = Tabla("TransUno" + std::to_string(n));
    auto masivo = Tabla("TransMasivo" + std::to_string(n++));
    const std::vector<int> rechazadosUno = ejecuta(*uno, false, caso);
    const std::vector<int> rechazadosMasivo = ejecuta(*masivo, true, caso);
    std::vector<int> esperados = {500};
    if (caso.otraTransaccion) esperados.push_back(700);
    esperados.push_back(300);
    EXPECT_EQ(rechazadosUno, esperados);
    EXPECT_EQ(rechazadosMasivo, rechazadosUno);
    MismasFilas(*masivo, *uno);
    masivo->SetIndexName("");
    for (int id : {1, 500, 999, 1150}) {
      EXPECT_TRUE(masivo->FindKey({db::Variant(id)})) << id;
      EXPECT_EQ(masivo->FieldByName("Importe")->AsInteger(), id);
    }
    EXPECT_EQ(masivo->FindKey({db::Variant(1050)}), caso.confirma);
    masivo->Close();
    EXPECT_TRUE(masivo->VerifyTable());
  }
}

// After each post of a bulk append the dataset shows the row as it was
// stored, identifier included, as it does after a post row by row, with or
// without a grid showing several rows: an edit right then changes that row
// (the first row of the empty table included), a move goes on from it in
// the table's order, and a search in the middle and a refused repeated key
// change none of that; the table ends with the same rows.
TEST_F(BulkAppendTest, EachPostShowsTheRowAsStoredAsPostingRowByRowDoes) {
  struct TCaso {
    const char* nombre;
    bool rejilla;  // a data link with a window of four rows on the table
    bool busca;    // a FindKey on the primary after row 30
    bool edita;    // rows 0, 1, 2 and 20 edited right after their posts
    bool avanza;   // Next and Prior after row 10's post
    bool marca;    // row 15's bookmark, gone to once every row is in
  };
  const TCaso casos[] = {{"sin mas", false, false, false, false, false},
                         {"con rejilla", true, false, false, false, false},
                         {"busca en medio", false, true, false, false, false},
                         {"edita lo anotado", false, false, true, false, false},
                         {"edita con rejilla", true, false, true, false, false},
                         {"avanza", false, false, false, true, false},
                         {"avanza con rejilla", true, false, false, true, false},
                         {"marca", false, false, false, false, true},
                         {"marca con rejilla", true, false, false, false, true},
                         {"todo junto", true, true, true, true, true}};
  const auto muestra = [](TQuarixTable& t) {
    return std::to_string(t.GetRecordID()) + ":" + t.FieldByName("Id")->AsString() + ":" +
           t.FieldByName("Nombre")->AsString() + ":" + t.FieldByName("Importe")->AsString() +
           (t.State() == db::dsBrowse ? "" : ":no browse") + (t.Bof() ? ":bof" : "") +
           (t.Eof() ? ":eof" : "");
  };
  // What the table shows after each post; a refused row leaves "refused".
  const auto ejecuta = [&](TQuarixTable& t, bool masivo, const TCaso& caso) {
    std::vector<std::string> mostrado;
    db::TBookmark marca;
    if (masivo) t.BeginBulkAppend();
    const std::vector<TFila> filas = Filas();
    for (std::size_t i = 0; i < filas.size(); ++i) {
      if (!Anade(t, filas[i])) {
        mostrado.push_back("refused");
        continue;
      }
      mostrado.push_back(muestra(t));
      if (caso.marca && i == 15) marca = t.GetBookmark();
      if (caso.edita && (i <= 2 || i == 20)) {
        t.Edit();
        t.FieldByName("Importe")->SetAsInteger(900 + static_cast<int>(i));
        t.Post();
        mostrado.push_back(muestra(t));
      }
      if (caso.avanza && i == 10) {
        t.Next();
        mostrado.push_back(muestra(t));
        t.Prior();
        mostrado.push_back(muestra(t));
      }
      if (caso.busca && i == 30) {
        EXPECT_TRUE(t.FindKey({db::Variant(13)}));
        mostrado.push_back(muestra(t));
      }
    }
    if (masivo) t.EndBulkAppend();
    if (caso.marca) {
      t.GotoBookmark(marca);
      mostrado.push_back(muestra(t));
    }
    return mostrado;
  };
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto uno = Tabla("MuestraUno" + std::to_string(n));
    auto masivo = Tabla("MuestraMasivo" + std::to_string(n++));
    TRejillas rejillas(caso.rejilla, *uno, *masivo);
    const std::vector<std::string> mostradoUno = ejecuta(*uno, false, caso);
    const std::vector<std::string> mostradoMasivo = ejecuta(*masivo, true, caso);
    const std::size_t anadidos = 4u * caso.edita + caso.busca + 2u * caso.avanza;
    ASSERT_EQ(mostradoUno.size(), anadidos + 60u + caso.marca);
    // The row repeating an Id, after what the edits, moves and search added.
    EXPECT_EQ(mostradoUno[40 + anadidos], "refused");
    // The first rows posted have identifiers 1, 2, 3..., and an edit right
    // after a post changes that row.
    if (caso.edita) {
      EXPECT_EQ(mostradoUno[0], "1:0:Nombre 0:0");
      EXPECT_EQ(mostradoUno[1], "1:0:Nombre 0:900");
      EXPECT_EQ(mostradoUno[5], "3:26:Nombre 2:902");
    } else {
      EXPECT_EQ(mostradoUno[2], "3:26:Nombre 2:2");
    }
    // Row 10 (Id 29) is followed in Id order by row 3 (Id 39).
    if (caso.avanza) {
      const std::size_t at = 11 + 3u * caso.edita;  // after the edits of rows 0-2
      EXPECT_EQ(mostradoUno[at - 1], "11:29:Nombre 3:10");
      EXPECT_EQ(mostradoUno[at], "4:39:Nombre 3:3");
      EXPECT_EQ(mostradoUno[at + 1], "11:29:Nombre 3:10");
    }
    if (caso.marca) {
      EXPECT_EQ(mostradoUno.back(), mostradoUno[15 + 3u * caso.edita + 2u * caso.avanza]);
    }
    EXPECT_EQ(mostradoMasivo, mostradoUno);
    MismasFilas(*masivo, *uno);
    rejillas.Suelta();
    masivo->Close();
    EXPECT_TRUE(masivo->VerifyTable());
  }
}

// RecNo right after a post of a bulk append reads the row's place in the
// table's order, as it does after a post row by row, whichever index orders
// the table, with or without a grid, and while the row is being edited
// right after; asking for it leaves the dataset where it was, so that the
// next move goes on from that row.
TEST_F(BulkAppendTest, RecNoAfterEachPostIsTheRowsPlaceInTheOrderAsRowByRow) {
  struct TCaso {
    const char* nombre;
    const char* indice;
    bool rejilla;
    bool edita;  // RecNo asked again while rows 5 and 30 are edited
  };
  const TCaso casos[] = {{"primario", "", false, false},
                         {"primario con rejilla", "", true, false},
                         {"por nombre", "PorNombre", false, false},
                         {"por nombre con rejilla y edicion", "PorNombre", true, true},
                         {"primario con edicion", "", false, true}};
  // The RecNo after each post (and each edit), and the Id a Next reaches
  // from row 20.
  const auto ejecuta = [](TQuarixTable& t, bool masivo, const TCaso& caso) {
    std::vector<int> numeros;
    int siguiente = -1;
    t.SetIndexName(caso.indice);
    if (masivo) t.BeginBulkAppend();
    const std::vector<TFila> filas = Filas();
    for (std::size_t i = 0; i < filas.size(); ++i) {
      if (!Anade(t, filas[i])) {
        numeros.push_back(-1);
        continue;
      }
      numeros.push_back(t.RecNo());
      if (caso.edita && (i == 5 || i == 30)) {
        t.Edit();
        numeros.push_back(t.RecNo());
        t.FieldByName("Importe")->SetAsInteger(500 + static_cast<int>(i));
        t.Post();
        numeros.push_back(t.RecNo());
      }
      if (i == 20) {
        t.Next();
        siguiente = t.FieldByName("Id")->AsInteger();
        numeros.push_back(t.RecNo());
        t.Prior();
      }
    }
    if (masivo) t.EndBulkAppend();
    return std::make_pair(numeros, siguiente);
  };
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto uno = Tabla("NumeroUno" + std::to_string(n));
    auto masivo = Tabla("NumeroMasivo" + std::to_string(n++));
    TRejillas rejillas(caso.rejilla, *uno, *masivo);
    const auto [numerosUno, siguienteUno] = ejecuta(*uno, false, caso);
    const auto [numerosMasivo, siguienteMasivo] = ejecuta(*masivo, true, caso);
    EXPECT_EQ(numerosMasivo, numerosUno);
    EXPECT_EQ(siguienteMasivo, siguienteUno);
    if (std::string(caso.indice).empty() && !caso.edita) {
      // In Id order a row's place is one more than the Ids before it.
      const std::vector<TFila> filas = Filas();
      std::vector<int> ids;
      std::size_t at = 0;
      for (std::size_t i = 0; i < filas.size(); ++i, ++at) {
        if (i == 40) continue;  // the repeated Id
        ids.push_back(filas[i].id);
        const int antes = static_cast<int>(
            std::count_if(ids.begin(), ids.end(), [&](int id) { return id < filas[i].id; }));
        EXPECT_EQ(numerosUno[at], antes + 1) << "row " << i;
        if (i == 20) ++at;
      }
    }
  }
}

// A bulk append's record hashes are computed after the rows are stored,
// several at once: every row ends with the hash it has when posted row by
// row, whatever read the rows meanwhile, over loads that fill the staged
// records more than once and end between two groups of hashes; an edit of
// a row just posted is not taken for a change by another session.
TEST_F(BulkAppendTest, RowsEndWithTheHashesRowByRowGivesWhateverReadThemMeanwhile) {
  struct TCaso {
    const char* nombre;
    int filas;
    bool optimista;  // optimistic locking, rows edited right after their posts
    bool lee;        // the row just posted read again through a move and a search
  };
  const TCaso casos[] = {{"alone", 2503, false, false},
                         {"one row", 1, false, false},
                         {"read meanwhile", 2503, false, true},
                         {"optimistic edits", 1203, true, false},
                         {"optimistic edits and reads", 1203, true, true}};
  const auto carga = [](TQuarixTableExt& t, const TCaso& caso) {
    for (int i = 0; i < caso.filas; ++i) {
      ASSERT_TRUE(Anade(t, {i, "Nombre " + std::to_string(i % 7), i}));
      if (caso.lee && i % 97 == 5 && i > 0) {
        t.Prior();
        t.Next();
        EXPECT_TRUE(t.FindKey({db::Variant(i)}));
        // Read back, the row already has its hash.
        const TDataCursor& c = t.EngineCursor();
        EXPECT_TRUE(MD5DigestsEqual(TDataCursor::GetRecordHash(c.GetCurrentRecordBuffer()),
                                    c.ComputeRecordHash(c.GetCurrentRecordBuffer())))
            << "row " << i;
      }
      if (caso.optimista && (i <= 2 || i % 301 == 0)) {
        t.Edit();
        t.FieldByName("Importe")->SetAsInteger(100000 + i);
        t.Post();
      }
    }
  };
  // Each row's Id and stored hash, in Id order.
  const auto hashes = [](TQuarixTableExt& t) {
    std::vector<std::pair<int, std::string>> r;
    t.SetIndexName("");
    for (t.First(); !t.Eof(); t.Next()) {
      const TMD5Digest hash = TDataCursor::GetRecordHash(t.EngineCursor().GetCurrentRecordBuffer());
      r.emplace_back(t.FieldByName("Id")->AsInteger(),
                     std::string(std::begin(hash.bytes), std::end(hash.bytes)));
      EXPECT_NE(r.back().second, std::string(16, '\0')) << "Id " << r.back().first;
    }
    return r;
  };
  int n = 0;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto uno = Tabla("HuellaUno" + std::to_string(n));
    auto masivo = Tabla("HuellaMasivo" + std::to_string(n++));
    GetDefaultSession()->SetLockProtocol(caso.optimista ? lpOptimistic : lpPessimistic);
    carga(*uno, caso);
    masivo->BeginBulkAppend();
    carga(*masivo, caso);
    masivo->EndBulkAppend();
    const auto esperadas = hashes(*uno);
    EXPECT_EQ(static_cast<int>(esperadas.size()), caso.filas);
    EXPECT_EQ(hashes(*masivo), esperadas);
    masivo->Close();
    EXPECT_TRUE(masivo->VerifyTable());
  }
  GetDefaultSession()->SetLockProtocol(lpPessimistic);
}

}  // namespace quarix
