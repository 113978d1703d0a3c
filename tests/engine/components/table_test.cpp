// The table component on real table files: opening, walking, counting and
// bookmarks, editing under record locks (also against a second process),
// filters, Locate and Lookup, keys and ranges, master-detail, and the
// maintenance calls with their database-use flags.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_params.h"
#include "engine/components/quarix_table.h"
#include "engine/core/child_process.h"
#include "engine/core/error_codes.h"
#include "platform/db/charset.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/params.h"
#include "platform/db/stream.h"

namespace quarix {

namespace {

// Runs the table component on real files in the fixture's folder and compares fields, counts and
// error codes with values worked out beforehand. Table hands out closed components on that folder,
// CreateDiario and AddDiario make and fill the usual table, and Ids walks it, so a list of ids
// shows what an index, range or filter lets through. EngineCodeOf turns an engine error into its
// code, gives 0 when nothing is raised and fails the test on another exception. Two tests fork a
// second process and steer it with single characters over pipes, after shutting the engine down.
TErrorCode EngineCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
    return -1;
  }
  return 0;
}

}  // namespace

class TableTest : public ComponentsTest {
 protected:
  // Uses the folder path as database name, so no database component is needed. Nothing is opened
  // or created, which lets the same call serve new, existing and missing tables; the caller owns
  // the result.
  std::unique_ptr<TQuarixTable> Table(const std::string& name) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName(folder.path());
    t->SetTableName(name);
    return t;
  }

  // Diario: Id (primary), Fecha integer (index FECHA), Concepto, Tipo.
  void CreateDiario(const std::string& name = "Diario") {
    auto t = Table(name);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Fecha", db::ftInteger);
    t->FieldDefs().Add("Concepto", db::ftString, 30);
    t->FieldDefs().Add("Tipo", db::ftString, 1);
    // The primary index has no name, which is why SetIndexName with an empty text returns to
    // primary order in the tests.
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("FECHA", "Fecha", 0);
    t->CreateTable();
  }

  void AddDiario(TQuarixTable& t, int id, int fecha, const std::string& concepto,
                 const std::string& tipo) {
    // Append starts a new record and Post stores it, so the table must be open and ends on that
    // record. Key order comes from the active index and not from the order of the calls.
    t.Append();
    t.FieldByName("Id")->SetAsVariant(id);
    t.FieldByName("Fecha")->SetAsVariant(fecha);
    t.FieldByName("Concepto")->SetAsVariant(concepto);
    t.FieldByName("Tipo")->SetAsVariant(tipo);
    t.Post();
  }

  // Starts from the first record and ends at the end of the table, so the caller's position is
  // lost. The ids come in active index order, with range and filter applied.
  std::vector<int> Ids(TQuarixTable& t) {
    std::vector<int> ids;
    t.First();
    while (!t.Eof()) {
      ids.push_back(t.FieldByName("Id")->AsVariant().AsInteger());
      t.Next();
    }
    return ids;
  }
};

TEST_F(TableTest, OpensWalksCountsAndReturnsToABookmark) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  // Stored from 5 down to 1, so an ascending walk can only come from the primary index and not
  // from the order of insertion.
  for (int i = 5; i >= 1; --i) AddDiario(*t, i, 20240100 + i, "Concepto " + std::to_string(i), "I");
  EXPECT_EQ(t->RecordCount(), 5);
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 3, 4, 5})) << "primary index order";
  t->First();
  t->MoveBy(2);
  EXPECT_EQ(t->RecNo(), 3);
  // Two steps from the first record is Id 3. The bookmark has to bring that record back after Last
  // has moved to Id 5.
  const db::TBookmark mark = t->GetBookmark();
  t->Last();
  t->GotoBookmark(mark);
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 3);
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Concepto 3");
  t->Close();

  t->Open();
  EXPECT_EQ(t->RecordCount(), 5) << "the rows were stored";
}

// Fields read a browsed record straight from the record buffer; what they
// read must be what the dataset reads in every other state.
TEST_F(TableTest, FieldsReadTheSameValuesWhileBrowsingFilteringAndEditing) {
  {
    auto t = Table("Valores");
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Nombre", db::ftString, 10);
    t->FieldDefs().Add("Importe", db::ftFloat);
    t->FieldDefs().Add("Cantidad", db::ftSmallint);
    t->FieldDefs().Add("Grande", db::ftLargeint);
    t->FieldDefs().Add("Fecha", db::ftDate);
    t->FieldDefs().Add("Activo", db::ftBoolean);
    t->FieldDefs().Add("Notas", db::ftMemo);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("NOMBRE", "Nombre", 0);
    t->CreateTable();
  }
  auto t = Table("Valores");
  t->Open();
  // With filled false only Id and Nombre are assigned, which leaves the other six fields null.
  // Large negative numbers and a text of full width test the edges of the stored forms.
  const auto add = [&](int id, const std::string& nombre, bool filled) {
    t->Append();
    t->FieldByName("Id")->SetAsInteger(id);
    t->FieldByName("Nombre")->SetAsString(nombre);
    if (filled) {
      t->FieldByName("Importe")->SetAsFloat(-1234.5);
      t->FieldByName("Cantidad")->SetAsInteger(-32768);
      t->FieldByName("Grande")->SetAsLargeInt(-9000000000LL);
      t->FieldByName("Fecha")->SetAsDateTime(45000);
      t->FieldByName("Activo")->SetAsBoolean(true);
      t->FieldByName("Notas")->SetAsString("Nota");
    }
    t->Post();
  };
  add(1, "ABCDEFGHIJ", true);  // the whole width of the field
  add(2, "", false);
  add(3, "Año", true);

  EXPECT_GE(t->FieldByName("Id")->RecordOffset(), 0) << "the scan's fields are placed";
  EXPECT_GE(t->FieldByName("Nombre")->RecordOffset(), 0);
  EXPECT_EQ(t->FieldByName("Notas")->RecordOffset(), -1) << "BLOBs ask the dataset";
  // Writes a record as one text, each value closed by a bar and nulls marked, so whole records
  // compare as strings. The dataset is a parameter because the filter callback is handed its own.
  const auto row = [&](db::TDataSet* d) {
    std::string text;
    for (db::TField* f : d->Fields().List()) {
      text += f->IsNull() ? std::string("<null>") : f->AsString();
      text += "|";
    }
    return text;
  };
  const auto browse = [&]() {
    std::vector<std::string> rows;
    for (t->First(); !t->Eof(); t->Next()) rows.push_back(row(t.get()));
    return rows;
  };
  const std::vector<std::string> browsed = browse();
  ASSERT_EQ(browsed.size(), 3u);
  // Id is followed by seven nulls: the six fields that were left out and Nombre, whose empty text
  // is stored as null.
  EXPECT_EQ(browsed[1], "2|<null>|<null>|<null>|<null>|<null>|<null>|<null>|");
  EXPECT_NE(browsed[0].find("1|ABCDEFGHIJ|"), std::string::npos) << browsed[0];
  EXPECT_NE(browsed[2].find("|-32768|-9000000000|"), std::string::npos) << browsed[2];

  std::vector<std::string> filtered;
  // The callback reads each candidate through the same fields while the filter is being evaluated,
  // and accepts it, so filtering must give the same rows as browsing.
  t->SetOnFilterRecordProperty([&](db::TDataSet* d, bool& accept) {
    filtered.push_back(row(d));
    accept = true;
  });
  t->SetFilteredProperty(true);
  EXPECT_EQ(browse(), browsed);
  t->SetFilteredProperty(false);
  t->SetOnFilterRecordProperty(nullptr);
  // The callback may be asked about a record more than once, for example when the walk starts
  // again, so just the first three answers are compared.
  ASSERT_GE(filtered.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(filtered.begin(), filtered.begin() + 3), browsed);

  t->SetIndexName("NOMBRE");
  // In NOMBRE order the null name comes first, then ABCDEFGHIJ, then Año: records 2, 1 and 3.
  EXPECT_EQ(browse(), (std::vector<std::string>{browsed[1], browsed[0], browsed[2]}))
      << "another index reads the same records";
  t->SetIndexName("");

  t->First();
  t->Edit();
  EXPECT_EQ(row(t.get()), browsed[0]) << "the edit buffer starts as the record";
  t->FieldByName("Nombre")->SetAsString("Otro");
  // Both changes go to the edit buffer. Cancel must bring back the stored values, including the
  // key that was set to null.
  t->FieldByName("Id")->Clear();
  EXPECT_EQ(t->FieldByName("Nombre")->AsString(), "Otro");
  EXPECT_TRUE(t->FieldByName("Id")->IsNull());
  t->Cancel();
  EXPECT_EQ(row(t.get()), browsed[0]);
  t->Edit();
  t->FieldByName("Nombre")->SetAsString("Otro");
  t->Post();
  EXPECT_EQ(t->FieldByName("Nombre")->AsString(), "Otro");
}

// A field writes its value straight into the record being inserted or
// edited when nothing else is to be done; what the table stores must be,
// byte for byte (record hash included), what the dataset's own write
// stores. A grid on the table takes every value through the dataset, and
// a field's OnValidate and OnChange still run.
TEST_F(TableTest, FieldsWrittenInPlaceStoreWhatTheDatasetStores) {
  // Two tables of one structure get the same values by two routes, so that their raw records can
  // be compared at the end.
  for (const char* name : {"EnSitio", "PorLaTabla"}) {
    auto t = Table(name);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Nombre", db::ftString, 10);
    t->FieldDefs().Add("Importe", db::ftCurrency);
    t->FieldDefs().Add("Cantidad", db::ftSmallint);
    t->FieldDefs().Add("Grande", db::ftLargeint);
    t->FieldDefs().Add("Fecha", db::ftDate);
    t->FieldDefs().Add("Momento", db::ftDateTime);
    t->FieldDefs().Add("Activo", db::ftBoolean);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("NOMBRE", "Nombre", 0);
    t->CreateTable();
  }
  auto enSitio = Table("EnSitio");
  auto porLaTabla = Table("PorLaTabla");
  enSitio->Open();
  porLaTabla->Open();
  db::TDataSource fuente;
  db::TDataLink rejilla;
  // A data link on the second table stands for a grid and makes its fields write through the
  // dataset. The first table has no link, so its fields may write straight into the record.
  fuente.SetDataSet(porLaTabla.get());
  rejilla.SetBufferCount(4);
  rejilla.SetDataSource(&fuente);
  // An offset of zero or more means that the field may write in place. The loop makes sure the
  // first table really takes that route; otherwise both would be filled the same way and the
  // comparison would prove nothing.
  for (const char* f : {"Id", "Nombre", "Importe", "Cantidad", "Grande", "Fecha", "Momento"})
    EXPECT_GE(enSitio->FieldByName(f)->RecordWriteOffset(), 0) << f;
  EXPECT_EQ(enSitio->FieldByName("Activo")->RecordWriteOffset(), -1)
      << "a boolean is stored as 0 or 1 whatever it is given";

  struct TFila {
    const char* nombre;
    double importe;
    bool nulos;  // the other values set, then cleared
  };
  const TFila filas[] = {{"ABCDEFGHIJ", 1234.56, false},    // the whole width
                         {"ABCDEFGHIJKLMN", -0.01, false},  // cut to the width
                         {"  Año  ", 0, false},             // accents, blanks at both ends
                         {"ñandú ÑANDÚ €", 1e9, false},     // accents cut at the width
                         {"", 5, false},                    // an empty text is NULL
                         {"Nulos", 7, true}};
  // Derives the values from the id so that records differ: id 2 gives -32766, -18000000000 and
  // true. A row with nulos is filled first and then cleared, so Clear has to wipe bytes already
  // written and not merely leave a fresh record untouched. Id and Activo keep their values.
  const auto rellena = [&](TQuarixTable& t, int id, const TFila& fila) {
    t.FieldByName("Id")->SetAsInteger(id);
    t.FieldByName("Nombre")->SetAsString(fila.nombre);
    t.FieldByName("Importe")->SetAsCurrency(db::Currency::FromDouble(fila.importe));
    t.FieldByName("Cantidad")->SetAsInteger(-32768 + id);
    t.FieldByName("Grande")->SetAsLargeInt(-9000000000LL * id);
    t.FieldByName("Fecha")->SetAsDateTime(45000 + id);
    t.FieldByName("Momento")->SetAsDateTime(45000.75 + id);
    t.FieldByName("Activo")->SetAsBoolean(id % 2 == 0);
    if (fila.nulos)
      for (const char* f : {"Nombre", "Importe", "Cantidad", "Grande", "Fecha", "Momento"})
        t.FieldByName(f)->Clear();
  };
  int id = 0;
  for (const TFila& fila : filas) {
    ++id;
    for (TQuarixTable* t : {enSitio.get(), porLaTabla.get()}) {
      t->Append();
      rellena(*t, id, fila);
      // Writing in place must mark the record as changed just as a write through the dataset does.
      EXPECT_TRUE(t->Modified());
      t->Post();
    }
  }
  // Edited: values written over others, and over NULLs.
  for (TQuarixTable* t : {enSitio.get(), porLaTabla.get()}) {
    // FindKey searches the active index, and the keys given below are ids.
    t->SetIndexName("");
    ASSERT_TRUE(t->FindKey({db::Variant(2)}));
    t->Edit();
    // Replaces a text that had been cut to ten characters with a shorter one, so bytes left over
    // from the old value would show up in the comparison. The blank at the end is dropped.
    rellena(*t, 2, {"Otro ", 3.5, false});
    t->Post();
    ASSERT_TRUE(t->FindKey({db::Variant(6)}));
    t->Edit();
    // Record 6 held six nulls; writing over them has to clear their null marks too.
    rellena(*t, 6, {"Año", -2, false});
    t->Post();
  }

  // The records as the cursor holds them: without a window of rows read
  // ahead of the current one.
  rejilla.SetDataSource(nullptr);
  // Takes the bytes of each record as the cursor holds them. They are copied because the span
  // looks into the cursor's buffer, which the next move may fill with another record.
  const auto registros = [](TQuarixTable& t, const std::string& indice) {
    t.SetIndexName(indice);
    std::vector<std::vector<std::uint8_t>> r;
    for (t.First(); !t.Eof(); t.Next()) {
      const std::span<const std::uint8_t> b = t.Cursor()->GetCurrentRecordBuffer();
      r.emplace_back(b.begin(), b.end());
    }
    return r;
  };
  // Walking NOMBRE as well shows that both routes also led to the same index order.
  for (const char* indice : {"", "NOMBRE"}) {
    SCOPED_TRACE(indice);
    const auto a = registros(*enSitio, indice);
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a, registros(*porLaTabla, indice));
  }
  // Back to primary order, since the lambda below finds records by id.
  enSitio->SetIndexName("");
  // Id, Nombre and Importe of a record.
  const auto valores = [&](int key) {
    EXPECT_TRUE(enSitio->FindKey({db::Variant(key)}));
    std::string text;
    for (const char* f : {"Id", "Nombre", "Importe"}) {
      const db::TField* campo = enSitio->FieldByName(f);
      text += (campo->IsNull() ? std::string("<null>") : campo->AsString()) + "|";
    }
    return text;
  };
  EXPECT_EQ(valores(1), "1|ABCDEFGHIJ|1234.56|");
  EXPECT_EQ(valores(2), "2|Otro|3.5|");
  // Blanks in front are part of the value and stay; those at the end are dropped.
  EXPECT_EQ(valores(3), "3|  Año|0|");
  // The width counts characters and not UTF-8 bytes: five of ñandú, a blank and ÑAND make ten.
  EXPECT_EQ(valores(4), "4|ñandú ÑAND|1000000000|");
  EXPECT_EQ(valores(5), "5|<null>|5|");
  EXPECT_EQ(valores(6), "6|Año|-2|");

  // Told and checked, in place or not.
  db::TField* nombre = enSitio->FieldByName("Nombre");
  int cambios = 0;
  nombre->OnChange = [&](db::TField*) { ++cambios; };
  // Refuses one value by throwing. The field must then keep the value it had before, which the
  // read after the refusal checks.
  nombre->OnValidate = [](db::TField* f) {
    if (f->AsString() == "Mal") throw std::runtime_error("refused");
  };
  enSitio->Edit();
  nombre->SetAsString("Bien");
  EXPECT_EQ(cambios, 1);
  EXPECT_THROW(nombre->SetAsString("Mal"), std::runtime_error);
  EXPECT_EQ(nombre->AsString(), "Bien");
  enSitio->Post();
  EXPECT_EQ(nombre->AsString(), "Bien");
}

// A load handles the same fields on many rows and takes their places once:
// the records are given only where the fields would read or write at those
// places themselves, and what is written there is what the fields read.
TEST_F(TableTest, PlacedRecordsAreGivenOnlyWhereTheFieldsUseThem) {
  {
    auto t = Table("Sitios");
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Nombre", db::ftString, 10);
    t->FieldDefs().Add("Importe", db::ftCurrency);
    t->FieldDefs().Add("Fecha", db::ftDate);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->CreateTable();
  }
  auto t = Table("Sitios");
  t->Open();
  EXPECT_EQ(t->PlacedReadRecord(), nullptr) << "an empty table has no record to read";
  db::TField* nombre = t->FieldByName("Nombre");
  db::TField* importe = t->FieldByName("Importe");
  // A place holds offset, size and whether the value is text. It is taken here, before there is a
  // record, and used on the one appended later.
  const db::TValuePlace sitioNombre = nombre->WritePlace();
  const db::TValuePlace sitioImporte = importe->WritePlace();
  ASSERT_TRUE(sitioNombre.Valid());
  EXPECT_TRUE(sitioNombre.text);
  ASSERT_TRUE(sitioImporte.Valid());
  EXPECT_FALSE(sitioImporte.text);
  EXPECT_EQ(sitioImporte.size, 8);

  t->Append();
  EXPECT_EQ(t->PlacedReadRecord(), nullptr) << "an inserted record is read through the dataset";
  EXPECT_FALSE(t->Modified());
  // Asking for the record to write to already marks it as modified, as the checks before and after
  // show, so a caller should ask only when it is going to write.
  char* r = t->PlacedWriteRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(t->Modified());
  t->FieldByName("Id")->SetAsInteger(1);
  const std::string texto = "A\xF1o \xF1";  // Windows-1252, as stored
  // The text goes in as stored bytes: A, ñ, o, blank and ñ are five in Windows-1252. Read back
  // through the field they come out as UTF-8.
  db::TField::WriteAtPlace(r + sitioNombre.offset, texto.data(),
                           static_cast<std::size_t>(sitioNombre.size), true, texto.size());
  const double doce = 12.5;
  // A number is written as its raw bytes; for this field that is a double of eight bytes, the size
  // the place reported.
  db::TField::WriteAtPlace(r + sitioImporte.offset, &doce,
                           static_cast<std::size_t>(sitioImporte.size), false, 8);
  EXPECT_EQ(nombre->AsString(), "Año ñ");
  EXPECT_EQ(importe->AsFloat(), 12.5);
  t->Post();

  // Once posted, the record is browsed and can be read directly, which was refused while it was
  // being inserted.
  const char* leido = t->PlacedReadRecord();
  ASSERT_NE(leido, nullptr);
  const db::TValuePlace lecturaImporte = importe->ReadPlace();
  ASSERT_TRUE(lecturaImporte.Valid());
  const char* valor = db::TField::ValueAt(leido, lecturaImporte);
  ASSERT_NE(valor, nullptr);
  double v = 0;
  // Copied out byte by byte because a place in a record need not be aligned for a double.
  std::memcpy(&v, valor, 8);
  EXPECT_EQ(v, 12.5);
  EXPECT_TRUE(nombre->ReadPlace().text);
  // Text in the record ends with a zero byte within its place, so it can be read as a C string.
  EXPECT_STREQ(db::TField::ValueAt(leido, nombre->ReadPlace()), "A\xF1o \xF1");
  ASSERT_TRUE(t->FieldByName("Fecha")->ReadPlace().Valid());
  // Fecha was not assigned. A null gives no pointer, so callers must test the result before they
  // read from it.
  EXPECT_EQ(db::TField::ValueAt(leido, t->FieldByName("Fecha")->ReadPlace()), nullptr) << "NULL";

  // A field with something to check or tell, or that may not change, has
  // no place to be written at.
  nombre->OnChange = [](db::TField*) {};
  // Each obstacle is set alone and taken away before the next, so every refusal has one cause. The
  // last check shows that the place returns when none is left.
  EXPECT_FALSE(nombre->WritePlace().Valid());
  nombre->OnChange = nullptr;
  nombre->OnValidate = [](db::TField*) {};
  EXPECT_FALSE(nombre->WritePlace().Valid());
  nombre->OnValidate = nullptr;
  nombre->SetReadOnly(true);
  EXPECT_FALSE(nombre->WritePlace().Valid());
  nombre->SetReadOnly(false);
  EXPECT_TRUE(nombre->WritePlace().Valid());

  // Controls shown on the table take every value through the dataset,
  // unless they are disabled.
  db::TDataSource fuente;
  db::TDataLink rejilla;
  fuente.SetDataSet(t.get());
  rejilla.SetDataSource(&fuente);
  EXPECT_EQ(t->PlacedWriteRecord(), nullptr) << "browsing";
  t->Append();
  EXPECT_EQ(t->PlacedWriteRecord(), nullptr);
  // With its controls disabled the linked table gives out the record again, so a load can write
  // directly even while a grid is attached.
  t->DisableControls();
  EXPECT_NE(t->PlacedWriteRecord(), nullptr);
  t->EnableControls();
  // Drops the appended record; nothing was written into it.
  t->Cancel();
  rejilla.SetDataSource(nullptr);
}

// Text given as its stored Windows-1252 bytes (SetValue) is stored byte
// for byte as its UTF-8 form given to SetAsString, written in place or
// through the dataset (a grid on the table): cut to the width in
// characters, trailing blanks dropped, an empty text NULL.
TEST_F(TableTest, TextGivenAsStoredBytesIsStoredAsItsUtf8FormIs) {
  // The first table is the reference and takes UTF-8 through SetAsString. The other two take
  // Windows-1252 bytes through SetValue, one in place and one through the dataset.
  const char* nombres[] = {"Texto", "EnSitio", "PorLaTabla"};
  for (const char* name : nombres) {
    auto t = Table(name);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Nombre", db::ftString, 10);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->CreateTable();
  }
  auto texto = Table("Texto");
  auto enSitio = Table("EnSitio");
  auto porLaTabla = Table("PorLaTabla");
  for (TQuarixTable* t : {texto.get(), enSitio.get(), porLaTabla.get()}) t->Open();
  db::TDataSource fuente;
  db::TDataLink rejilla;
  fuente.SetDataSet(porLaTabla.get());
  rejilla.SetBufferCount(4);
  rejilla.SetDataSource(&fuente);
  // Confirms that the second table writes in place, so the three tables really cover three routes.
  ASSERT_GE(enSitio->FieldByName("Nombre")->RecordWriteOffset(), 0);

  const std::string valores[] = {"ABCDEFGHIJ", "ABCDEFGHIJKLMN", "  Año  ", "ñandú ÑANDÚ €",
                                 "",           "Otro "};
  int id = 0;
  for (const std::string& v : valores) {
    ++id;
    for (TQuarixTable* t : {texto.get(), enSitio.get(), porLaTabla.get()}) {
      t->Append();
      t->FieldByName("Id")->SetAsInteger(id);
      db::TField* nombre = t->FieldByName("Nombre");
      if (t == texto.get())
        nombre->SetAsString(v);
      else
        dynamic_cast<db::TStringField&>(*nombre).SetValue(Utf8ToCp1252(v));
      t->Post();
    }
  }
  // Without the link no rows are read ahead, so the cursor's buffer is that of the record the
  // dataset is on.
  rejilla.SetDataSource(nullptr);
  const auto registros = [](TQuarixTable& t) {
    std::vector<std::vector<std::uint8_t>> r;
    for (t.First(); !t.Eof(); t.Next()) {
      const std::span<const std::uint8_t> b = t.Cursor()->GetCurrentRecordBuffer();
      r.emplace_back(b.begin(), b.end());
    }
    return r;
  };
  const auto esperados = registros(*texto);
  ASSERT_EQ(esperados.size(), 6u);
  EXPECT_EQ(registros(*enSitio), esperados);
  EXPECT_EQ(registros(*porLaTabla), esperados);
  std::vector<std::string> leidos;
  for (enSitio->First(); !enSitio->Eof(); enSitio->Next()) {
    const db::TField* nombre = enSitio->FieldByName("Nombre");
    leidos.push_back(nombre->IsNull() ? "<null>" : nombre->AsString());
  }
  // Comparing the tables shows that they agree; these literals show that what they agree on is
  // right. ABCDEFGHIJKLMN, for one, is cut to its first ten characters.
  EXPECT_EQ(leidos, (std::vector<std::string>{"ABCDEFGHIJ", "ABCDEFGHIJ", "  Año", "ñandú ÑAND",
                                              "<null>", "Otro"}));
}

TEST_F(TableTest, ReadAheadSizeReachesTheCursorWhenOpenedAndWhileOpen) {
  CreateDiario();
  auto t = Table("Diario");
  t->SetReadAheadSize(16);
  t->SetReadAheadSize(0);  // ignored
  t->Open();
  EXPECT_EQ(t->Cursor()->ReadAheadCount(), 16u) << "handed over when the cursor opens";
  t->SetReadAheadSize(40);
  EXPECT_EQ(t->Cursor()->ReadAheadCount(), 40u) << "handed at once to the open cursor";
  // Block reading shares the read-ahead count: 8 replaces the 40 set before, both in the property
  // and in the open cursor.
  t->SetBlockReadSizeProperty(8);
  EXPECT_EQ(t->ReadAheadSize(), 8);
  EXPECT_EQ(t->Cursor()->ReadAheadCount(), 8u);
  // Ending block reading does not bring the 40 back; 8 is still the count after the table is
  // reopened.
  t->SetBlockReadSizeProperty(0);
  t->Close();
  t->Open();
  EXPECT_EQ(t->Cursor()->ReadAheadCount(), 8u) << "a reopened cursor gets the kept count";
}

TEST_F(TableTest, EditsPostsCancelsAndDeletes) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  AddDiario(*t, 1, 20240101, "Alquiler", "G");
  AddDiario(*t, 2, 20240102, "Luz", "G");
  t->First();
  t->Edit();
  t->FieldByName("Concepto")->SetAsVariant(std::string("Alquiler enero"));
  t->Post();
  t->Next();
  t->Edit();
  t->FieldByName("Concepto")->SetAsVariant(std::string("nada"));
  // Drops the edited text, so record 2 still reads Luz on the second visit.
  t->Cancel();
  t->First();
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Alquiler enero");
  t->Next();
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Luz");
  // The table stands on record 2 here, which leaves just record 1.
  t->Delete();
  EXPECT_EQ(Ids(*t), (std::vector<int>{1}));
  t->Append();
  t->FieldByName("Id")->SetAsVariant(1);
  // Assigning a key that exists is accepted; the violation is found when the record is posted.
  EXPECT_EQ(EngineCodeOf([&] { t->Post(); }), QUARIX_KEYVIOL);
  // The failed post leaves the record in insert state, so it has to be given up before the table
  // can be counted as it was.
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 1);
}

// What the second process does on command: edit or change a record and
// answer 'O' (done), 'L' (10258, lock refused), 'K' (8708, changed by
// another) or 'X' (anything else).
int RunLockPeer(const std::string& folderPath, testing::Pipe& commands, testing::Pipe& replies) {
  TQuarixSession* session = GetDefaultSession();
  // Few retries with a short wait let a refused lock come back quickly instead of holding up the
  // other process.
  session->SetLockRetryCount(3);
  session->SetLockWaitTime(10);
  TQuarixTable t;
  t.SetDatabaseName(folderPath);
  t.SetTableName("Diario");
  t.Open();
  int counter = 0;
  // Runs one action and answers with one character, which keeps both processes in step: the test
  // waits for that answer before it goes on.
  auto reply = [&](const std::function<void()>& action) {
    try {
      action();
      replies.Send('O');
    } catch (const EQuarixEngineError& e) {
      // The state is looked at before the error code. A refused action that leaves the table
      // editing answers S, which no check in the test accepts.
      const bool browsing = t.State() == db::dsBrowse;
      replies.Send(!browsing                                 ? 'S'
                   : e.ErrorCode() == QUARIX_RECLOCKFAILED   ? 'L'
                   : e.ErrorCode() == QUARIX_KEYORRECDELETED ? 'K'
                                                             : 'X');
    } catch (...) {
      replies.Send('X');
    }
  };
  for (;;) {
    const char command = commands.Receive();
    switch (command) {
      // Leaves the edit open after answering, so the lock is held until the command C cancels it.
      case 'E':
        reply([&] {
          t.First();
          t.Edit();
        });
        break;
      case 'C':
        reply([&] { t.Cancel(); });
        break;
      case 'R':
        // The first refusal tells the other process, which then posts; the
        // whole edit is tried again.
        t.OnEditError = [&](db::TDataSet*, db::EDatabaseError&, db::TDataAction& action) {
          // This answer goes out from inside the edit. The handler then waits for the next command
          // itself, so G is taken here and not by the loop below.
          replies.Send('L');
          action = commands.Receive() == 'G' ? db::daRetry : db::daFail;
          t.OnEditError = nullptr;
        };
        reply([&] {
          t.First();
          t.Edit();
        });
        break;
      case '1':
      case '2':
      case '3':
        reply([&] {
          // The command digit is the id of the record to change.
          if (!t.Locate("Id", command - '0', 0)) throw std::runtime_error("no record");
          t.Edit();
          // The counter makes every written text different: the first change of record 1 writes
          // B1-1 and the next one B1-2. The test can tell from the text which write it sees.
          t.FieldByName("Concepto")
              ->SetAsVariant("B" + std::string(1, command) + "-" + std::to_string(++counter));
          t.Post();
        });
        break;
      // Any other command, such as the Q the test sends, ends the loop and becomes exit code 0.
      default:
        return 0;
    }
  }
}

TEST_F(TableTest, RecordLocksAndChangeChecksHoldBetweenProcesses) {
  CreateDiario();
  {
    auto t = Table("Diario");
    t->Open();
    for (int i = 1; i <= 3; ++i) AddDiario(*t, i, 20240100 + i, "A" + std::to_string(i), "I");
  }
  // A fork shares open files with its child. Shutting the engine down first makes each process
  // open the table for itself, so their locks are those of two separate users.
  engine->SetActive(false);
  // Created before the fork so that both processes hold the same two pipes.
  testing::Pipe commands, replies;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 30;
    try {
      code = RunLockPeer(folder.path(), commands, replies);
    } catch (...) {
    }
    // Leaves at once, without running the test framework or the fixture's clean-up a second time
    // in the child. Code 30 means that the peer ended with an exception.
    _exit(code);
  }
  TQuarixSession* session = GetDefaultSession();
  session->SetLockRetryCount(3);
  session->SetLockWaitTime(10);
  auto a = Table("Diario");
  a->Open();

  // Pessimistic: A's edit holds the lock, B's edit is refused and keeps
  // nothing; B's retry succeeds once A has posted.
  a->First();
  a->Edit();
  commands.Send('E');
  EXPECT_EQ(replies.Receive(), 'L');
  // R tries the edit again and reports the refusal while it is still inside it. A posts in the
  // meantime, G allows the retry, and C then lets go of the lock that B obtained.
  commands.Send('R');
  EXPECT_EQ(replies.Receive(), 'L');
  a->Post();
  commands.Send('G');
  EXPECT_EQ(replies.Receive(), 'O') << "the retried edit got the lock";
  commands.Send('C');
  EXPECT_EQ(replies.Receive(), 'O');

  // A read record 1, B changed it: A's edit fails and holds no lock.
  a->Refresh();
  a->First();
  commands.Send('1');
  ASSERT_EQ(replies.Receive(), 'O');
  // The edit compares the record with what A last read. B has written since, so A would be working
  // on old values and is refused.
  EXPECT_EQ(EngineCodeOf([&] { a->Edit(); }), QUARIX_KEYORRECDELETED);
  EXPECT_EQ(a->State(), db::dsBrowse);
  commands.Send('1');
  EXPECT_EQ(replies.Receive(), 'O') << "A's failed edit left no lock behind";
  a->Refresh();
  // B changed the record twice while A stood on it, so the text carries the number 2.
  EXPECT_EQ(a->FieldByName("Concepto")->AsString(), "B1-2");

  // A delete of a record changed since it was read fails without an edit.
  a->Next();
  commands.Send('2');
  ASSERT_EQ(replies.Receive(), 'O');
  // Delete makes the same check as an edit, although no Edit call comes before it.
  EXPECT_EQ(EngineCodeOf([&] { a->Delete(); }), QUARIX_KEYORRECDELETED);

  // Optimistic: the edit takes no lock, the post finds the change.
  session->SetLockProtocol(lpOptimistic);
  a->Refresh();
  a->First();
  a->Edit();
  commands.Send('1');
  // B can write while A is editing, which the pessimistic edit above prevented. The conflict now
  // shows when A posts.
  EXPECT_EQ(replies.Receive(), 'O') << "an optimistic edit holds no lock";
  a->FieldByName("Concepto")->SetAsVariant(std::string("A1 cambiado"));
  EXPECT_EQ(EngineCodeOf([&] { a->Post(); }), QUARIX_KEYORRECDELETED);
  // The refused post leaves A editing. The protocol belongs to the session, so it is put back as
  // well.
  a->Cancel();
  session->SetLockProtocol(lpPessimistic);
  a->Close();
  EXPECT_EQ(a->Database(), nullptr);
  // B reads the command once its last reply is out; its exit code shows that it ended normally.
  commands.Send('Q');
  EXPECT_EQ(testing::WaitChild(child), 0);
}

TEST_F(TableTest, FilteredRecordCountFollowsFilterRecordCounts) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  // Ids ending in 0, 1 or 2 get type I: three in every ten, 300 of the 1000.
  for (int i = 1; i <= 1000; ++i) AddDiario(*t, i, 20240101 + i % 28, "C", i % 10 < 3 ? "I" : "G");
  t->SetFilter("Tipo='I'");
  t->SetFilteredProperty(true);
  // A setting of the engine and not of the table, so it acts on the open table at once and the
  // test can switch it between two counts.
  engine->SetFilterRecordCounts(true);
  EXPECT_EQ(t->RecordCount(), 300);
  EXPECT_FALSE(t->IsSequenced()) << "a filter count is not a sequence";
  engine->SetFilterRecordCounts(false);
  EXPECT_EQ(t->RecordCount(), 1000) << "without filter counts the table's size";
  EXPECT_TRUE(t->IsSequenced());
  int seen = 0;
  // The switch changes how records are counted and not which ones are shown: the walk still visits
  // the 300 that pass the filter.
  for (t->First(); !t->Eof(); t->Next()) {
    ASSERT_EQ(t->FieldByName("Tipo")->AsString(), "I");
    ++seen;
  }
  EXPECT_EQ(seen, 300);
  t->SetFilteredProperty(false);
  engine->SetFilterRecordCounts(true);
  EXPECT_EQ(t->RecordCount(), 1000);
  EXPECT_TRUE(t->IsSequenced());
}

TEST_F(TableTest, FilterTextPrefixesOptionsAndCallbackFilters) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  AddDiario(*t, 1, 1, "AB", "I");
  AddDiario(*t, 2, 1, "ABC", "i");
  AddDiario(*t, 3, 1, "XAB", "G");
  AddDiario(*t, 4, 1, "AB*", "G");
  t->SetFilter("Concepto = 'AB*'");
  t->SetFilteredProperty(true);
  // The prefix AB fits AB, ABC and AB* but not XAB, where it stands further in.
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 4})) << "a trailing asterisk compares a prefix";
  t->SetFilterOptionsProperty(db::foNoPartialCompare);
  // Without prefix comparison the asterisk is an ordinary character, so just the text AB* is
  // equal.
  EXPECT_EQ(Ids(*t), (std::vector<int>{4}));
  t->SetFilter("Tipo = 'I'");
  // Replaces the earlier option instead of adding to it. The types of records 1 and 2 differ in
  // case alone, so both pass now.
  t->SetFilterOptionsProperty(db::foCaseInsensitive);
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2}));
  // Takes the text filter away, which leaves the decision to the callback.
  t->SetFilter("");
  t->SetOnFilterRecordProperty([](db::TDataSet* d, bool& accept) {
    accept = d->FieldByName("Id")->AsVariant().AsInteger() % 2 == 0;
  });
  EXPECT_EQ(Ids(*t), (std::vector<int>{2, 4}));

  // A handler that fails is shown once per record and hides nothing.
  int shown = 0;
  SetFilterExceptionHandler([&](std::exception_ptr) { ++shown; });
  t->SetOnFilterRecordProperty(
      [](db::TDataSet*, bool&) { throw std::runtime_error("fallo del filtro"); });
  // All four records stay visible, so an exception from the handler does not count as a rejection.
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_GT(shown, 0);
  // The handler is set for the whole program and refers to a local counter, so it must be taken
  // out before the test returns.
  SetFilterExceptionHandler(nullptr);
  t->SetFilteredProperty(false);
  t->SetOnFilterRecordProperty(nullptr);
  EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(TableTest, LocatesAndLooksUpWithoutScrollingOnLookup) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  AddDiario(*t, 1, 20240101, "ABC", "I");
  AddDiario(*t, 2, 20240102, "XYZ", "G");
  AddDiario(*t, 3, 20240103, "ABD", "G");
  EXPECT_TRUE(t->Locate("Concepto", std::string("AB"), db::loPartialKey));
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 1);
  EXPECT_FALSE(t->Locate("Concepto", std::string("AB"), 0)) << "whole value without the option";
  // Values belong to the fields by position. Text and date together single out record 3.
  EXPECT_TRUE(t->Locate("Concepto;Fecha", db::VarArrayOf({std::string("ABD"), 20240103}), 0));
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 3);

  int scrolls = 0;
  // One counter for both events, so a scroll in either direction of the lookup would show.
  t->BeforeScroll = t->AfterScroll = [&](db::TDataSet*) { ++scrolls; };
  const db::Variant v = t->Lookup("Id", 2, "Concepto");
  EXPECT_EQ(v.AsString(), "XYZ");
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 3) << "Lookup keeps the record";
  // Record 3 is the last one. Had the cursor stayed on record 2 after the lookup, this step would
  // have reached a record instead of the end.
  t->Next();
  EXPECT_TRUE(t->Eof()) << "the cursor went back to where the dataset is";
  // A key that is not found gives null and no error.
  EXPECT_TRUE(t->Lookup("Id", 9, "Concepto").IsNull());
  EXPECT_EQ(TextOf([&] { t->Locate("", 1, 0); }), "No fields specified for locate");
}

TEST_F(TableTest, LocateTakesAtMost128Fields) {
  auto t = Table("Ancha");
  for (int i = 1; i <= 129; ++i) t->FieldDefs().Add("C" + std::to_string(i), db::ftInteger);
  t->CreateTable();
  t->Open();
  t->Append();
  // Each field holds its own number, so the search below has to match every one of its 128 values.
  for (int i = 1; i <= 129; ++i) t->Fields()[i - 1]->SetAsVariant(i);
  t->Post();
  std::string names;
  db::Variant::Array values;
  for (int i = 1; i <= 128; ++i) {
    // Builds C1;C2 and so on up to C128, with no separator before the first name.
    names += (i > 1 ? ";C" : "C") + std::to_string(i);
    values.push_back(i);
  }
  EXPECT_TRUE(t->Locate(names, db::VarArrayOf(values), 0));
  names += ";C129";
  values.push_back(129);
  // The 129th field exists and its value is right, so the refusal comes from the number of fields
  // alone.
  EXPECT_EQ(TextOf([&] { t->Locate(names, db::VarArrayOf(values), 0); }),
            "Too many fields for locate");
}

// Twelve rows, three on each of four dates, stored out of date order.
class KeysTest : public TableTest {
 protected:
  std::unique_ptr<TQuarixTable> FilledDiario() {
    auto t = Table("Diario");
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Fecha", db::ftInteger);
    t->FieldDefs().Add("Concepto", db::ftString, 30);
    t->FieldDefs().Add("Tipo", db::ftString, 1);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    // The index has Id as second key field, so rows of one date come in id order, and searches
    // with fewer values than key fields can be tested.
    t->IndexDefs().Add("FECHA", "Fecha;Id", 0);
    t->CreateTable();
    t->Open();
    const int order[] = {7, 2, 11, 5, 1, 9, 12, 3, 8, 4, 10, 6};
    // Integer division puts three ids on each date: 1 to 3 on 20240101, 4 to 6 on the next, up to
    // 10 to 12 on 20240104. The shuffled order keeps the stored sequence from passing for the
    // index order. The table is returned open.
    for (int id : order) AddDiario(*t, id, 20240101 + (id - 1) / 3, "C" + std::to_string(id), "I");
    return t;
  }
};

TEST_F(KeysTest, RangesOnALeadingKeyFieldWalkExactlyTheirDates) {
  auto t = FilledDiario();
  t->SetIndexName("FECHA");
  // From here to SetRangeEnd, values assigned to key fields describe the lower bound and not the
  // current record.
  t->SetRangeStart();
  t->FieldByName("Fecha")->SetAsVariant(20240102);
  // Limits the bound to Fecha. The key also has Id, for which no value is given.
  t->SetKeyFieldCount(1);
  t->SetRangeEnd();
  t->FieldByName("Fecha")->SetAsVariant(20240103);
  t->SetKeyFieldCount(1);
  t->ApplyRange();
  EXPECT_TRUE(t->IsRangeActive());
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 4) << "on the first row of the range";
  // Both bounds belong to the range: dates 20240102 and 20240103 hold ids 4 to 9.
  EXPECT_EQ(Ids(*t), (std::vector<int>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(t->RecordCount(), 6);

  t->First();
  t->Next();
  // Applying the same bounds again is no change, so the table stays on the second row instead of
  // going back to the first.
  t->ApplyRange();
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 5) << "an unchanged range stays put";

  t->CancelRange();
  EXPECT_FALSE(t->IsRangeActive());
  EXPECT_EQ(t->RecordCount(), 12);

  t->SetRange({20240104}, {});
  // The lower bound alone keeps the last date, ids 10 to 12.
  EXPECT_EQ(Ids(*t), (std::vector<int>{10, 11, 12})) << "no end values leave that side open";
  t->CancelRange();
}

TEST_F(KeysTest, FindKeyAndGotoKeySearchTheActiveIndex) {
  auto t = FilledDiario();
  t->SetIndexName("FECHA");
  // One value for a key of two fields finds the first row of that date, which is Id 7.
  EXPECT_TRUE(t->FindKey({20240103}));
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 7)
      << "fewer values than key fields search the leading fields";
  EXPECT_TRUE(t->FindKey({20240104, 11}));
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 11);

  int before = 0, after = 0;
  t->BeforeScroll = [&](db::TDataSet*) { ++before; };
  t->AfterScroll = [&](db::TDataSet*) { ++after; };
  t->SetKey();
  t->FieldByName("Fecha")->SetAsVariant(20250101);
  // While a key is being entered, only fields of the active index take values; another one is
  // refused and the key entry goes on.
  EXPECT_EQ(TextOf([&] { t->FieldByName("Concepto")->SetAsVariant(std::string("x")); }),
            "Field 'Concepto' is not in the current index");
  // No row has that date. BeforeScroll runs ahead of the search and AfterScroll only after a move,
  // so the counts are 1 and 0.
  EXPECT_FALSE(t->GotoKey());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 11) << "the position is kept";
  // Moving on from Id 11 reaches 12, which shows that the cursor itself was put back and not just
  // the visible record.
  t->Next();
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 12);

  // Selects an index by its leading field. A choice by fields replaces one by name, so the index
  // name becomes empty.
  t->SetIndexFieldNames("Fecha");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexFieldNames(), "Fecha");
  EXPECT_EQ(TextOf([&] { t->SetIndexFieldNames("Concepto"); }),
            "Sin índice para los campos 'Concepto'");
  EXPECT_EQ(t->IndexFieldNames(), "Fecha") << "a refused index changes nothing";
  // Empty field names lead back to the primary index, as an empty index name does.
  t->SetIndexFieldNames("");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

namespace {

// Facturas (Cliente;Factura primary, Vencimiento) with six invoices of three
// clients, and Cobros with as many payments per invoice as its client's
// number (13 rows), indexed CLIFAC and CLIFACIMP.
void CreateFacturasYCobros(const std::function<std::unique_ptr<TQuarixTable>(std::string)>& table) {
  // Gets the tables through a function because the one that makes them is a protected member of
  // the fixture. Both are closed when their owners go out of scope at the end.
  auto f = table("Facturas");
  f->FieldDefs().Add("Cliente", db::ftInteger, 0, true);
  f->FieldDefs().Add("Factura", db::ftInteger, 0, true);
  f->FieldDefs().Add("Vencimiento", db::ftInteger);
  f->IndexDefs().Add("", "Cliente;Factura", db::ixPrimary | db::ixUnique);
  f->CreateTable();
  auto c = table("Cobros");
  c->FieldDefs().Add("Id", db::ftInteger, 0, true);
  c->FieldDefs().Add("Cliente", db::ftInteger);
  c->FieldDefs().Add("Factura", db::ftInteger);
  c->FieldDefs().Add("Importe", db::ftInteger);
  c->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
  c->IndexDefs().Add("CLIFAC", "Cliente;Factura;Id", 0);
  c->IndexDefs().Add("CLIFACIMP", "Cliente;Factura;Importe", 0);
  c->CreateTable();
  f->Open();
  for (int cliente = 1; cliente <= 3; ++cliente)
    for (int factura = 1; factura <= 2; ++factura)
      f->AppendRecord({cliente, factura, 20240100 + factura});
  c->Open();
  int id = 0;
  // Each client has two invoices with as many payments as its number: 2 x (1 + 2 + 3) gives 12
  // rows. The amount spells out its origin, so the second payment of invoice 1 of client 2 is 211.
  for (int cliente = 1; cliente <= 3; ++cliente)
    for (int factura = 1; factura <= 2; ++factura)
      for (int n = 0; n < cliente; ++n)
        c->AppendRecord({++id, cliente, factura, 100 * cliente + 10 * factura + n});
}

}  // namespace

TEST_F(TableTest, DetailFollowsItsMasterAndTakesItsKeys) {
  CreateFacturasYCobros([&](const std::string& name) { return Table(name); });
  auto facturas = Table("Facturas");
  facturas->Open();
  auto cobros = Table("Cobros");

  db::TDataSource source;
  source.SetDataSet(facturas.get());
  // The linked master fields are matched with the leading fields of this index, so both must come
  // in the same order.
  cobros->SetIndexName("CLIFAC");
  cobros->SetMasterSource(&source);
  cobros->SetMasterFields("Cliente;Factura");
  cobros->Open();
  // The test does nothing to the detail here; moving the master is what changes its range.
  for (facturas->First(); !facturas->Eof(); facturas->Next()) {
    const int cliente = facturas->FieldByName("Cliente")->AsVariant().AsInteger();
    const int factura = facturas->FieldByName("Factura")->AsVariant().AsInteger();
    int rows = 0;
    for (cobros->First(); !cobros->Eof(); cobros->Next()) {
      EXPECT_EQ(cobros->FieldByName("Cliente")->AsVariant().AsInteger(), cliente);
      EXPECT_EQ(cobros->FieldByName("Factura")->AsVariant().AsInteger(), factura);
      ++rows;
    }
    EXPECT_EQ(rows, cliente) << "detail rows of " << cliente << "/" << factura;
  }

  facturas->Locate("Cliente;Factura", db::VarArrayOf({2, 1}), 0);
  EXPECT_EQ(cobros->RecordCount(), 2);
  cobros->Append();
  // Just the id is set. Client and invoice come from the master record, which is what puts the new
  // row inside the range.
  cobros->FieldByName("Id")->SetAsVariant(100);
  EXPECT_EQ(cobros->FieldByName("Cliente")->AsVariant().AsInteger(), 2);
  EXPECT_EQ(cobros->FieldByName("Factura")->AsVariant().AsInteger(), 1);
  cobros->Post();
  EXPECT_EQ(cobros->RecordCount(), 3) << "the new row belongs to the master";

  // This index also begins with Cliente and Factura, so the same master values still form its
  // range.
  cobros->SetIndexName("CLIFACIMP");
  EXPECT_TRUE(cobros->IsRangeActive()) << "another index keeps the master range";
  EXPECT_EQ(cobros->RecordCount(), 3);

  std::vector<db::TField*> masterFields, detailFields;
  cobros->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 2u);
  // The master gives its two linked fields, while the detail gives every field of its active
  // index, the unlinked third one included.
  ASSERT_EQ(detailFields.size(), 3u);
  EXPECT_EQ(detailFields[2]->FieldName(), "Importe");

  cobros->SetMasterSource(nullptr);
  EXPECT_FALSE(cobros->IsRangeActive());
  // Without a master the detail shows the whole table: 12 rows from the setup and the one added
  // above.
  EXPECT_EQ(cobros->RecordCount(), 13);
}

namespace {

// What a grid on the detail is told: whole-set changes (a new range, a
// re-read) apart from scrolls within the rows it has.
class TChangeCounter : public db::TDataLink {
 public:
  int changes = 0;
  int scrolls = 0;

 protected:
  // Called when the set of rows changes as a whole, which tells a new range apart from a step
  // within the same rows.
  void DataSetChanged() override { ++changes; }
  void DataSetScrolled(int) override { ++scrolls; }
};

}  // namespace

// Each move of the master changes the detail's range once: the detail goes
// to the first row of the new range (one scroll) and nothing else moves it.
// A master change that leaves the linked fields as they were changes no
// range at all.
TEST_F(TableTest, EachMasterScrollIsOneRangeChangeOfTheDetail) {
  CreateFacturasYCobros([&](const std::string& name) { return Table(name); });
  auto facturas = Table("Facturas");
  facturas->Open();
  auto cobros = Table("Cobros");
  db::TDataSource source;
  source.SetDataSet(facturas.get());
  cobros->SetIndexName("CLIFAC");
  cobros->SetMasterSource(&source);
  cobros->SetMasterFields("Cliente;Factura");
  cobros->Open();
  int before = 0, after = 0;
  cobros->BeforeScroll = [&](db::TDataSet*) { ++before; };
  cobros->AfterScroll = [&](db::TDataSet*) { ++after; };
  db::TDataSource detailSource;
  detailSource.SetDataSet(cobros.get());
  TChangeCounter grid;
  grid.SetDataSource(&detailSource);
  // Sets the event and grid counters back together, so each move is measured by itself.
  const auto reset = [&] { before = after = grid.changes = grid.scrolls = 0; };

  const auto key = [](TQuarixTable& t) {
    return std::to_string(t.FieldByName("Cliente")->AsVariant().AsInteger()) + "/" +
           std::to_string(t.FieldByName("Factura")->AsVariant().AsInteger());
  };
  // Run on the spot to get the bookmark of invoice 1/2 before counting starts.
  const db::TBookmark second = [&] {
    facturas->First();
    facturas->Next();
    return facturas->GetBookmark();
  }();
  // Starts from 3/2 so that the first entry of the list really moves. From there the moves lead to
  // 1/1, 1/2, 2/1, 1/2, 3/1, 3/2, 1/2, 3/1 and 2/2.
  facturas->Last();
  for (const auto& [what, move] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"First", [&] { facturas->First(); }},
           {"Next", [&] { facturas->Next(); }},
           {"Next", [&] { facturas->Next(); }},
           {"Prior", [&] { facturas->Prior(); }},
           {"MoveBy", [&] { facturas->MoveBy(3); }},
           {"Last", [&] { facturas->Last(); }},
           {"GotoBookmark", [&] { facturas->GotoBookmark(second); }},
           {"Locate",
            [&] {
              facturas->Locate("Cliente;Factura", db::VarArrayOf({3, 1}), 0);
            }},
           {"FindKey", [&] {
              facturas->FindKey({2, 2});
            }}}) {
    SCOPED_TRACE(what + " from " + key(*facturas));
    reset();
    const std::string from = key(*facturas);
    move();
    // A move that stayed on the same invoice would make the counts below meaningless, so it ends
    // the test.
    ASSERT_NE(key(*facturas), from) << "the master moved";
    // Even MoveBy, which passes over two invoices on its way, changes the range just once.
    EXPECT_EQ(grid.changes, 1) << "range changes of the detail";
    EXPECT_EQ(grid.scrolls, 0);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(key(*cobros), key(*facturas)) << "on the first row of the new range";
    EXPECT_EQ(cobros->RecNo(), 1);
    // Counted before the walk and compared after it: client 3 has three payments per invoice,
    // client 1 one.
    const int rows = cobros->RecordCount();
    for (cobros->First(); !cobros->Eof(); cobros->Next()) EXPECT_EQ(key(*cobros), key(*facturas));
    EXPECT_EQ(rows, facturas->FieldByName("Cliente")->AsVariant().AsInteger());
    // The walk leaves the detail at its end, so it is put back on its first row before the next
    // move or the check that follows the loop.
    cobros->First();
  }

  // Edits of the master that keep its linked fields leave the range alone.
  cobros->Next();
  // The master ended on 2/2, which has two payments, so the detail stands on its second row. A
  // range applied again from scratch would send it back to row 1.
  const int place = cobros->RecNo();
  reset();
  facturas->Edit();
  // The due date is not a linked field; post and refresh must therefore leave the detail alone.
  facturas->FieldByName("Vencimiento")->SetAsVariant(20241231);
  facturas->Post();
  facturas->Refresh();
  EXPECT_EQ(grid.changes, 0);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(cobros->RecNo(), place) << "the detail stays where it was";
}

TEST_F(TableTest, CreateTablePutsThePrimaryFirstAndRefusesTwo) {
  auto t = Table("Cuentas");
  t->FieldDefs().Add("Nombre", db::ftString, 20);
  t->FieldDefs().Add("Codigo", db::ftInteger, 0, true);
  t->FieldDefs().Add("Saldo", db::ftInteger);
  t->IndexDefs().Add("NOMBRE", "Nombre", 0);
  t->IndexDefs().Add("SALDO", "Saldo", db::ixDescending);
  // Defined last on purpose. Creating the table has to move it to the front of the list.
  t->IndexDefs().Add("", "Codigo", db::ixPrimary | db::ixUnique);
  t->CreateTable();
  ASSERT_EQ(t->IndexDefs().Count(), 3);
  EXPECT_EQ(t->IndexDefs().Items(0)->Fields(), "Codigo") << "the primary moved to the front";
  t->Open();
  t->AppendRecord({std::string("Banco"), 572, 10});
  t->AppendRecord({std::string("Caja"), 570, 30});
  std::vector<int> codes;
  for (t->First(); !t->Eof(); t->Next())
    codes.push_back(t->FieldByName("Codigo")->AsVariant().AsInteger());
  // Banco was stored first but has the higher code, so this order comes from the primary index.
  EXPECT_EQ(codes, (std::vector<int>{570, 572}));
  t->SetIndexName("SALDO");
  t->First();
  EXPECT_EQ(t->FieldByName("Saldo")->AsVariant().AsInteger(), 30) << "descending index";
  t->Close();
  // Marks the definitions as out of date, so the next call reads them from the table instead of
  // keeping those the test gave.
  t->IndexDefs().SetUpdated(false);
  t->UpdateIndexDefs();
  // The order is now Codigo, NOMBRE, SALDO, which makes the descending index the third.
  EXPECT_EQ(t->IndexDefs().Items(2)->DescFields(), "Saldo");

  auto twice = Table("Doble");
  twice->FieldDefs().Add("A", db::ftInteger);
  twice->FieldDefs().Add("B", db::ftInteger);
  twice->IndexDefs().Add("", "A", db::ixPrimary);
  twice->IndexDefs().Add("OTRO", "B", db::ixPrimary);
  EXPECT_EQ(TextOf([&] { twice->CreateTable(); }), "Only one primary index allowed per table");
  // The refusal comes before anything is written, so no file of a half-made table stays behind.
  EXPECT_FALSE(twice->Exists());
  EXPECT_FALSE(std::filesystem::exists(folder.File("Doble.dat")));
}

TEST_F(TableTest, CreateTableOnAnExistingTableLeavesItUntouched) {
  CreateDiario();
  {
    auto t = Table("Diario");
    t->Open();
    AddDiario(*t, 1, 20240101, "Alquiler", "G");
  }
  // Written in lower case, yet it has to be recognised as the same table.
  auto again = Table("diario");
  again->FieldDefs().Add("Otro", db::ftInteger);
  EXPECT_EQ(EngineCodeOf([&] { again->CreateTable(); }), QUARIX_TABLEEXISTS);
  // The failed call must let go of the database it used.
  EXPECT_EQ(again->DatabaseFlags(), 0);
  auto t = Table("Diario");
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Alquiler");
}

TEST_F(TableTest, AlterTableKeepsFieldNumbersAndData) {
  CreateDiario();
  {
    auto t = Table("Diario");
    t->Open();
    AddDiario(*t, 1, 20240101, "Alquiler", "G");
    AddDiario(*t, 2, 20240102, "Luz", "G");
  }
  auto t = Table("Diario");
  // Loads the stored definitions, since AlterTable takes the lists as the complete new structure.
  // The index list is loaded for the same reason, and FECHA is still usable afterwards.
  t->InitFieldDefs();
  ASSERT_EQ(t->FieldDefs().Count(), 4);
  t->UpdateIndexDefs();
  db::TFieldDef* nuevo = t->FieldDefs().Add("Importe", db::ftInteger);
  nuevo->SetIndex(2);  // between Fecha and Concepto
  t->AlterTable();
  // Position and number are separate: the field stands third but takes number 5, so the four old
  // fields keep theirs and their data.
  EXPECT_EQ(nuevo->FieldNo(), 5) << "a new field takes the next free number";
  t->Open();
  ASSERT_EQ(t->FieldCount(), 5);
  EXPECT_EQ(t->Fields()[2]->FieldName(), "Importe");
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Alquiler");
  EXPECT_TRUE(t->FieldByName("Importe")->IsNull());
  t->Last();
  EXPECT_EQ(t->FieldByName("Fecha")->AsVariant().AsInteger(), 20240102);
  t->SetIndexName("FECHA");
  EXPECT_EQ(t->RecordCount(), 2);
}

TEST_F(TableTest, VerifyFindsDamageAndRepairMendsIt) {
  CreateDiario();
  {
    auto t = Table("Diario");
    t->Open();
    for (int i = 1; i <= 20; ++i) AddDiario(*t, i, 20240101 + i, "C", "I");
  }
  auto t = Table("Diario");
  std::vector<std::string> log;
  std::vector<std::string> steps;
  t->OnVerifyLog = [&](db::TComponent*, const std::string& line) { log.push_back(line); };
  t->OnVerifyProgress = [&](db::TComponent*, const std::string& step, std::uint16_t) {
    steps.push_back(step);
  };
  EXPECT_TRUE(t->VerifyTable());
  EXPECT_FALSE(log.empty());
  EXPECT_FALSE(steps.empty());

  {
    // Opened at its end, so the seven bytes lengthen the file and no stored record is overwritten.
    std::fstream data(folder.File("Diario.dat"),
                      std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
    ASSERT_TRUE(data.good());
    data.write("\x5A\x5A\x5A\x5A\x5A\x5A\x5A", 7);
  }
  log.clear();
  EXPECT_FALSE(t->VerifyTable());
  EXPECT_GT(log.size(), 2u) << "the damage was logged";
  std::vector<std::string> repairLog;
  t->OnRepairLog = [&](db::TComponent*, const std::string& line) { repairLog.push_back(line); };
  // False reports that damage was found, not that the repair failed; the check after it passes.
  EXPECT_FALSE(t->RepairTable(false)) << "repair reports what it found";
  EXPECT_FALSE(repairLog.empty());
  log.clear();
  EXPECT_TRUE(t->VerifyTable()) << "sound after the repair";
  t->Open();
  // The damage lay outside the records, so all twenty are still there.
  EXPECT_EQ(t->RecordCount(), 20);
  // The one reference is that of the open table; checking and repairing left none of their own.
  EXPECT_EQ(t->Database()->RefCount(), 1);
}

TEST_F(TableTest, MaintenanceOnATableOpenElsewhereFailsAndHoldsNothing) {
  CreateDiario();
  // As in the lock test, the child must open the table through an engine of its own and not
  // through inherited files.
  engine->SetActive(false);
  testing::Pipe commands, replies;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 30;
    try {
      TQuarixTable other;
      other.SetDatabaseName(folder.path());
      other.SetTableName("Diario");
      other.Open();
      // Tells the test that the table is open. The child then waits, holding it, until Q arrives.
      replies.Send('O');
      code = commands.Receive() == 'Q' ? 0 : 31;
    } catch (...) {
    }
    _exit(code);
  }
  ASSERT_EQ(replies.Receive(), 'O');
  auto holder = Table("Diario");
  // The call returns whether the flag was set before, so false is right for the first time.
  // Holding the database here keeps one object alive whose references can be compared after each
  // refused call.
  ASSERT_TRUE(holder->SetDatabaseFlag(dbfProvider, true) == false);
  TQuarixDatabase* database = holder->Database();
  ASSERT_NE(database, nullptr);
  const int references = database->RefCount();
  auto t = Table("Diario");
  for (const auto& [what, action] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"verify", [&] { t->VerifyTable(); }},
           {"repair", [&] { t->RepairTable(false); }},
           {"empty", [&] { t->EmptyTable(); }},
           {"delete", [&] { t->DeleteTable(); }},
           {"alter", [&] { t->AlterTable(); }},
           {"optimize", [&] { t->OptimizeTable(); }},
           {"add index", [&] { t->AddIndex("TIPO", "Tipo", 0); }}}) {
    SCOPED_TRACE(what);
    // The definitions are set anew in each round, so no call depends on what an earlier one left
    // in the lists.
    t->FieldDefs().Clear();
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->IndexDefs().Clear();
    try {
      action();
      ADD_FAILURE() << "nothing raised";
    } catch (const EQuarixEngineError& e) {
      // The engine's code and the message are both checked: programs go by the first, users read
      // the second.
      EXPECT_EQ(e.ErrorCode(), QUARIX_TABLEOPEN) << e.what();
      EXPECT_EQ(e.ErrorTable(), "Diario");
      EXPECT_NE(std::string(e.what()).find("The table 'Diario' is already in use"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(t->DatabaseFlags(), 0) << "no flag left set";
    EXPECT_EQ(database->RefCount(), references) << "no database reference left";
  }
  commands.Send('Q');
  EXPECT_EQ(testing::WaitChild(child), 0);
  // The wait for the child ended with its exit, so its hold on the table is gone.
  EXPECT_TRUE(t->VerifyTable()) << "works once the other process let go";
  holder->SetDatabaseFlag(dbfProvider, false);
}

// A table nobody holds but that cannot be written keeps the engine's
// access error: only a table someone has open is reported as in use.
TEST_F(TableTest, MaintenanceOnAReadOnlyTableIsRefusedButNotAsInUse) {
  CreateDiario();
  const std::string data = folder.File("Diario.dat");
  // Leaves read permission only. The test needs a user bound by file permissions; root can write
  // to the file all the same.
  std::filesystem::permissions(data, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  auto t = Table("Diario");
  for (const auto& [what, action] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"repair", [&] { t->RepairTable(false); }},
           {"empty", [&] { t->EmptyTable(); }},
           {"add index", [&] { t->AddIndex("TIPO", "Tipo", 0); }}}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(EngineCodeOf(action), QUARIX_OSEACCES);
    EXPECT_EQ(t->DatabaseFlags(), 0);
  }
  EXPECT_TRUE(t->VerifyTable()) << "reading needs no write access";
  // Adds write permission for the owner again and keeps the others as they are.
  std::filesystem::permissions(data, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(TableTest, DatabaseFlagsHoldATemporaryDatabaseUntilTheLastIsCleared) {
  auto t = Table("Diario");
  TQuarixSession* session = GetDefaultSession();
  // Otherwise the session could keep the temporary database after its last user, and the counts
  // below would not return to their start.
  session->SetKeepConnections(false);
  const int before = session->DatabaseCount();
  // The first flag brings the database in. A second one is noted on the table and takes no further
  // reference.
  EXPECT_FALSE(t->SetDatabaseFlag(dbfTable, true));
  EXPECT_FALSE(t->SetDatabaseFlag(dbfFieldList, true));
  TQuarixDatabase* database = t->Database();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_EQ(database->RefCount(), 1) << "the flags share one reference";
  // True means that the flag was set until now; it does not say that the database was let go.
  EXPECT_TRUE(t->SetDatabaseFlag(dbfTable, false));
  EXPECT_EQ(t->Database(), database) << "one flag still holds it";
  EXPECT_EQ(session->DatabaseCount(), before + 1);
  EXPECT_TRUE(t->SetDatabaseFlag(dbfFieldList, false));
  EXPECT_EQ(t->Database(), nullptr);
  EXPECT_EQ(session->DatabaseCount(), before) << "the temporary database was freed";

  t->SetTableName("NoExiste");
  // Opening takes the database before it finds that the table is missing, so the failure has to
  // give it back.
  EXPECT_NE(EngineCodeOf([&] { t->Open(); }), 0);
  EXPECT_EQ(t->DatabaseFlags(), 0);
  EXPECT_EQ(session->DatabaseCount(), before);
}

TEST_F(TableTest, TableNameWithAFolderSetsTheDatabase) {
  auto t = std::make_unique<TQuarixTable>();
  // A backslash separates folder and table here. The last part becomes the table name, the rest
  // the database name.
  t->SetTableName(folder.path() + "\\Empresas");
  EXPECT_EQ(t->TableName(), "Empresas");
  std::string expected = folder.path();
  // The database name is kept with a slash at its end, whether or not the folder path has one.
  if (expected.back() != '/') expected += '/';
  EXPECT_EQ(t->DatabaseName(), expected);
  EXPECT_FALSE(t->Exists());
  EXPECT_EQ(TextOf([&] {
              TQuarixTable nameless;
              nameless.SetDatabaseName(folder.path());
              nameless.Open();
            }),
            "Missing table name");
}

TEST_F(TableTest, StreamsExportAndEmptyThroughTheComponent) {
  CreateDiario();
  CreateDiario("Copia");
  auto t = Table("Diario");
  t->SetExclusive(true);
  t->Open();
  for (int i = 1; i <= 5; ++i) AddDiario(*t, i, 20240100 + i, "C" + std::to_string(i), "I");
  db::TMemoryStream stream;
  t->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);
  auto copy = Table("Copia");
  // Loads the whole table into an existing one while the component is closed. The test does not
  // rewind the stream after saving.
  copy->LoadFromStream(stream);
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 5);
  copy->Close();
  copy->EmptyTable();
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 0);
  // The copy was emptied while closed; this one is emptied while open, which its exclusive hold
  // permits, and it stays open with no rows.
  t->EmptyTable();
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->Eof());
}

TEST_F(TableTest, BlobStreamsWriteOnlyWhileEditingAndStoreOnPost) {
  auto t = Table("Notas");
  t->FieldDefs().Add("Id", db::ftInteger, 0, true);
  t->FieldDefs().Add("Texto", db::ftMemo);
  t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
  t->CreateTable();
  t->Open();
  db::TField* texto = t->FieldByName("Texto");
  // The stream is destroyed when the lambda returns, so its text has been handed to the record
  // before the caller posts or cancels.
  auto write = [&](const std::string& text) {
    auto stream = t->CreateBlobStream(texto, db::bmWrite);
    stream->WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  };
  t->Append();
  t->FieldByName("Id")->SetAsVariant(1);
  write("Factura de enero pagada");
  t->Post();
  EXPECT_EQ(t->Cursor()->Blobs().OpenBlobCount(), 0u);
  {
    auto stream = t->CreateBlobStream(texto, db::bmRead);
    // The text has 23 characters. The first eleven are "Factura de ", so six more from there give
    // "enero ".
    EXPECT_EQ(stream->Size(), 23);
    char part[7] = {};
    stream->Seek(11, db::soBeginning);
    EXPECT_EQ(stream->Read(part, 6), 6);
    EXPECT_EQ(std::string(part), "enero ");
    EXPECT_EQ(TextOf([&] { stream->Write("x", 1); }), "Table is not in edit or insert mode");
  }
  EXPECT_EQ(TextOf([&] { t->CreateBlobStream(texto, db::bmWrite); }),
            "Table is not in edit or insert mode")
      << "a write in browse state is refused, not dropped";

  t->Edit();
  write("borrador");
  t->Cancel();
  // Cancel must let go of the blob opened by the write, as the post did before.
  EXPECT_EQ(t->Cursor()->Blobs().OpenBlobCount(), 0u);
  t->Refresh();
  std::vector<std::uint8_t> bytes;
  // The stored text is still the first one; the draft went with the cancelled edit.
  EXPECT_EQ(t->GetBlobFieldData(texto->FieldNo(), bytes), 23);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 23), "Factura de enero pagada");

  t->Edit();
  write("Cobrada");
  t->Post();
  t->Close();
  t->Open();
  // Emptied first so that what is compared comes from this read. The field is asked for by name
  // again because the table has been reopened since.
  bytes.clear();
  EXPECT_EQ(t->GetBlobFieldData(t->FieldByName("Texto")->FieldNo(), bytes), 7);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "Cobrada");
}

TEST_F(TableTest, ClosingItsDatabaseClosesAnOpenTable) {
  CreateDiario();
  TQuarixDatabase database;
  database.SetDatabaseName("DbGeneral");
  database.SetDirectory(folder.path());
  database.Open();
  TQuarixTable t;
  t.SetDatabaseName("DbGeneral");
  t.SetTableName("Diario");
  t.Open();
  AddDiario(t, 1, 20240101, "Alquiler", "G");
  EXPECT_EQ(t.Database(), &database);
  EXPECT_EQ(t.GetTableVersion(), "4.00");
  // The table is closed along with its database and forgets it, so it holds no pointer to a closed
  // connection.
  database.Close();
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.Database(), nullptr);
  // The database is not opened by the test. The table finds it by name and gets it open again.
  t.Open();
  EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(TableTest, GotoCurrentNeedsTheSameTableFile) {
  CreateDiario();
  CreateDiario("Otro");
  auto a = Table("Diario");
  a->Open();
  for (int i = 1; i <= 4; ++i) AddDiario(*a, i, 20240100 + i, "C", "I");
  // Case and extension differ from the first component's name, but it is the same file, and that
  // is what counts.
  auto b = Table("DIARIO.dat");
  b->Open();
  a->First();
  a->MoveBy(2);
  // Moves the second table to the record the first is on, two steps after the first: Id 3.
  b->GotoCurrent(*a);
  EXPECT_EQ(b->FieldByName("Id")->AsVariant().AsInteger(), 3);
  auto other = Table("Otro");
  other->Open();
  EXPECT_EQ(TextOf([&] { other->GotoCurrent(*a); }),
            "Source and destination tables are incompatible");
}

TEST_F(TableTest, AParameterCarriesAWholeTableAsItsStream) {
  CreateDiario();
  CreateDiario("Copia");
  auto t = Table("Diario");
  t->SetExclusive(true);
  t->Open();
  for (int i = 1; i <= 3; ++i) AddDiario(*t, i, 20240100 + i, "C" + std::to_string(i), "I");
  TQuarixParams params;
  TQuarixParam* p = params.AddParam();
  // Takes the table's content as a blob; assigning the parameter to the other table loads it
  // there.
  p->Assign(t.get());
  EXPECT_EQ(p->DataType(), db::ftBlob);
  auto copy = Table("Copia");
  copy->Assign(p);
  copy->Open();
  EXPECT_EQ(Ids(*copy), (std::vector<int>{1, 2, 3}));
}

// A provider sets a range from its parameters: by field name, or by key
// position for a nameless one.
TEST_F(TableTest, ProviderParametersSetARangeByFieldName) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  AddDiario(*t, 1, 20240101, "A", "I");
  AddDiario(*t, 2, 20240102, "B", "G");
  AddDiario(*t, 3, 20240102, "C", "I");
  // Closed for the index to be added, and still closed when the parameters arrive.
  t->Close();
  t->AddIndex("TIPOFECHA", "Tipo;Fecha", 0);
  t->SetIndexName("TIPOFECHA");
  // Named in another order than the key's.
  db::TParams byName;
  byName.CreateParam(db::ftInteger, "Fecha", db::ptInput)->SetValue(20240102);
  byName.CreateParam(db::ftString, "Tipo", db::ptInput)->SetValue(std::string("I"));
  t->PSSetParams(byName);
  EXPECT_EQ(Ids(*t), (std::vector<int>{3}));
  db::TParams byPosition;
  // Without names the first value belongs to Tipo and the second to Fecha, the order of the key.
  byPosition.CreateParam(db::ftString, "", db::ptInput)->SetValue(std::string("I"));
  byPosition.CreateParam(db::ftInteger, "", db::ptInput)->SetValue(20240101);
  t->PSSetParams(byPosition);
  EXPECT_EQ(Ids(*t), (std::vector<int>{1}));
  t->PSSetParams(db::TParams());
  EXPECT_EQ(Ids(*t), (std::vector<int>{2, 1, 3}));  // the whole index again
}

TEST_F(TableTest, ExportedTextImportsIntoAnotherTableWithItsFieldList) {
  CreateDiario();
  CreateDiario("Copia");
  auto t = Table("Diario");
  t->Open();
  // Holds a comma and accented letters, which must come through a file that separates its fields
  // by semicolons.
  AddDiario(*t, 1, 20240101, "Café, té", "I");
  AddDiario(*t, 2, 20240102, "Año nuevo", "G");
  t->Close();
  const std::string file = folder.path() + "/diario.txt";
  t->ExportTable(file, ';', true, {"Id", "Concepto"});
  std::ifstream in(file, std::ios::binary);
  std::string header;
  std::getline(in, header);
  EXPECT_NE(header.find("Concepto"), std::string::npos);
  EXPECT_EQ(header.find("Fecha"), std::string::npos);

  auto copy = Table("Copia");
  // The empty list leaves it to the header to name the fields. The second column reaches Concepto,
  // although Fecha is second in the table, and Fecha stays null.
  copy->ImportTable(file, ';', true, {});
  copy->Open();
  EXPECT_EQ(Ids(*copy), (std::vector<int>{1, 2}));
  copy->First();
  EXPECT_EQ(copy->FieldByName("Concepto")->AsString(), "Café, té");
  EXPECT_TRUE(copy->FieldByName("Fecha")->IsNull());
}

}  // namespace quarix

namespace quarix {
namespace {

// Two components on one table share its semaphores as two users would: one
// holds a number until it lets go, and a closed table takes none.
TEST_F(TableTest, SemaphoresOfATableExcludeOtherComponentsUntilReleased) {
  CreateDiario();
  auto a = Table("Diario");
  auto b = Table("Diario");
  // There is no open table whose semaphores could be taken, so this raises an error instead of
  // returning false.
  EXPECT_THROW(a->LockSemaphore(7), std::exception) << "closed";
  a->Open();
  b->Open();
  EXPECT_TRUE(a->LockSemaphore(7));
  // A refusal is a plain false. Both components are in one process, yet they count as different
  // users.
  EXPECT_FALSE(b->LockSemaphore(7));
  EXPECT_TRUE(b->LockSemaphore(8)) << "another number is free";
  EXPECT_TRUE(a->UnlockSemaphore(7));
  EXPECT_TRUE(b->LockSemaphore(7));
  // Numbers run from 1 to 1024; those just outside are refused without an error.
  EXPECT_FALSE(a->LockSemaphore(0));
  EXPECT_FALSE(a->LockSemaphore(1025));
  EXPECT_TRUE(b->UnlockSemaphore(7));
  EXPECT_TRUE(b->UnlockSemaphore(8));
}

// Dropping an index leaves the rows and the other indexes as they were; a
// table another component holds open cannot lose one.
TEST_F(TableTest, DeletingAnIndexKeepsTheRowsAndRefusesATableInUse) {
  CreateDiario();
  auto t = Table("Diario");
  t->Open();
  AddDiario(*t, 2, 20240102, "B", "G");
  AddDiario(*t, 1, 20240101, "A", "I");
  t->Close();
  // The two rows have different types, so a unique index can be built on them.
  t->AddIndex("TIPO", "Tipo", db::ixUnique);
  auto otra = Table("Diario");
  otra->Open();
  // The other component keeps the table open, so it cannot be had exclusively. The same call
  // succeeds once that one is closed.
  EXPECT_THROW(t->DeleteIndex("TIPO"), std::exception);
  otra->Close();
  t->DeleteIndex("TIPO");
  // Reads the definitions from the table again, so the check is on what is stored and not on the
  // list in memory.
  t->IndexDefs().Update();
  EXPECT_EQ(t->IndexDefs().IndexOf("TIPO"), -1);
  EXPECT_GE(t->IndexDefs().IndexOf("FECHA"), 0);
  t->SetIndexName("FECHA");
  t->Open();
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2}));
  t->Close();
  // Leaves FECHA before it is dropped, so the table is not opened on the index about to go.
  t->SetIndexName("");
  t->SetExclusive(true);
  t->Open();
  // This time the index is dropped while the table is open, which works because this component
  // holds it exclusively.
  t->DeleteIndex("FECHA");
  t->Close();
  t->SetExclusive(false);
  t->Open();
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quarix
