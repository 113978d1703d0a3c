// Two database objects of one process on one data folder: what one of them
// writes is seen by a table the other opens afterwards, as it would be if
// another process had written it.
#include <memory>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"

namespace quarix {

// The same folder is reached in two ways: through the database Empresa in the session Libros, and
// by its path through the default session. Each test can therefore write on one side and read on
// the other.
class SharedFolderTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    // Made after the component unit starts afresh.
    session = std::make_unique<TQuarixSession>();
    session->SetSessionName("Libros");
    database = std::make_unique<TQuarixDatabase>();
    database->SetSessionName("Libros");
    database->SetDatabaseName("Empresa");
    database->SetDirectory(folder.path());
    database->Open();
    auto t = Table(folder.path(), "");
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Fecha", db::ftInteger);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("FECHA", "Fecha", 0);
    t->CreateTable();
  }
  void TearDown() override {
    // The database goes before the session it belongs to, and both before the base fixture is torn
    // down.
    database.reset();
    session.reset();
    ComponentsTest::TearDown();
  }

  // Returns a table that is still closed, so the caller can choose an index before opening it.
  std::unique_ptr<TQuarixTable> Table(const std::string& base, const std::string& sesion) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetSessionName(sesion);
    t->SetDatabaseName(base);
    t->SetTableName("Diario");
    return t;
  }

  // Counts by walking the rows in the current index order, which leaves the table at its end.
  static int Count(TQuarixTable& t) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
  }

  std::unique_ptr<TQuarixSession> session;
  std::unique_ptr<TQuarixDatabase> database;
};

TEST_F(SharedFolderTest, RowsWrittenThroughAnotherDatabaseAreSeenByATableOpenedAfterwards) {
  // The second pass continues on the rows of the first: antes is 0 and then 3, giving Ids 1 to 3
  // and then 4 to 6. Fecha falls from 100 to 95 meanwhile, so the FECHA order is the reverse of
  // the primary one.
  for (const std::string index : {"", "FECHA"}) {
    SCOPED_TRACE("index '" + index + "'");
    auto abierta = Table("Empresa", "Libros");
    abierta->SetIndexName(index);
    abierta->Open();
    const int antes = Count(*abierta);
    {
      auto otra = Table(folder.path(), "");
      otra->Open();
      for (int i = 0; i < 3; ++i) {
        otra->Append();
        otra->FieldByName("Id")->SetAsInteger(antes + i + 1);
        otra->FieldByName("Fecha")->SetAsInteger(100 - antes - i);
        otra->Post();
      }
      otra->Close();
    }
    auto nueva = Table("Empresa", "Libros");
    nueva->SetIndexName(index);
    nueva->Open();
    EXPECT_EQ(Count(*nueva), antes + 3);
    EXPECT_EQ(nueva->RecordCount(), antes + 3);
    // The table that was open before the writes is refreshed before it is counted, whereas the
    // newly opened one must show the rows without that.
    abierta->Refresh();
    EXPECT_EQ(Count(*abierta), antes + 3);
  }
}

}  // namespace quarix
