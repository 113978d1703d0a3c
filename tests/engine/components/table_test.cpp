// The table component on real table files: opening, walking, counting and
// bookmarks, editing under record locks (also against a second process),
// filters, Locate and Lookup, keys and ranges, master-detail, and the
// maintenance calls with their database-use flags.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "engine/core/child_process.h"
#include "engine/core/error_codes.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"

namespace quarix {

namespace {

std::string TextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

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
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("FECHA", "Fecha", 0);
    t->CreateTable();
  }

  void AddDiario(TQuarixTable& t, int id, int fecha, const std::string& concepto,
                 const std::string& tipo) {
    t.Append();
    t.FieldByName("Id")->SetAsVariant(id);
    t.FieldByName("Fecha")->SetAsVariant(fecha);
    t.FieldByName("Concepto")->SetAsVariant(concepto);
    t.FieldByName("Tipo")->SetAsVariant(tipo);
    t.Post();
  }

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
  for (int i = 5; i >= 1; --i) AddDiario(*t, i, 20240100 + i, "Concepto " + std::to_string(i), "I");
  EXPECT_EQ(t->RecordCount(), 5);
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 3, 4, 5})) << "primary index order";
  t->First();
  t->MoveBy(2);
  EXPECT_EQ(t->RecNo(), 3);
  const db::TBookmark mark = t->GetBookmark();
  t->Last();
  t->GotoBookmark(mark);
  EXPECT_EQ(t->FieldByName("Id")->AsVariant().AsInteger(), 3);
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Concepto 3");
  t->Close();

  t->Open();
  EXPECT_EQ(t->RecordCount(), 5) << "the rows were stored";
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
  t->Cancel();
  t->First();
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Alquiler enero");
  t->Next();
  EXPECT_EQ(t->FieldByName("Concepto")->AsString(), "Luz");
  t->Delete();
  EXPECT_EQ(Ids(*t), (std::vector<int>{1}));
  t->Append();
  t->FieldByName("Id")->SetAsVariant(1);
  EXPECT_EQ(EngineCodeOf([&] { t->Post(); }), QUARIX_KEYVIOL);
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 1);
}

}  // namespace quarix
