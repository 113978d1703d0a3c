// INSERT and UPDATE prepared over real tables: the target columns found in
// the changed table (all of its fields without a column list), the values
// counted and type-checked against them, and INSERT ... SELECT reading the
// sub-select's columns.
#include "engine/cursor/cursor_test_helpers.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

// Holds two empty tables on disk. Field numbers follow the definition order: Id 1, Nombre 2, and
// Alta 3 in t alone, so u is a source whose first two columns line up with t's.
class ChangePrepareTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
    MakeTable("t", MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}, {"Alta", ftDate}}));
    MakeTable("u", MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}}));
  }

  // Closes the new table at once, so the statements under test open it themselves. No rows are
  // added, since these tests prepare statements and never execute them.
  void MakeTable(const std::string& name, const TTableDefinition& definition) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
  }
};

// Keeps the order in which the statement names its targets, not the table's: (x.Alta, id) gives
// Alta 3 before Id 1.
std::vector<std::pair<std::string, int>> Targets(const TDataQuery& q) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& f : q.UpdateFields) out.emplace_back(f->Name, f->FieldNumber);
  return out;
}

}  // namespace

TEST_F(ChangePrepareTest, TargetColumnsAreTheChangedTablesFields) {
  using V = std::vector<std::pair<std::string, int>>;
  TQueryStatement& all = Prepare("INSERT INTO t VALUES (1, 'uno', '2026-01-02')");
  EXPECT_EQ(Targets(*all.Query()), (V{{"Id", 1}, {"Nombre", 2}, {"Alta", 3}}));
  EXPECT_EQ(all.Query()->UpdateFields[1]->DataType, ftString);
  EXPECT_EQ(all.Query()->UpdateFields[1]->Size, 10);
  EXPECT_EQ(all.TableName(), "t");
  EXPECT_FALSE(all.Query()->GetFirstSourceTable()->Cursor->ReadOnly());

  // The alias x may qualify a target, and id matches in any case but comes back in the table's
  // spelling.
  EXPECT_EQ(Targets(*Prepare("INSERT INTO t x (x.Alta, id) VALUES (NULL, ?)").Query()),
            (V{{"Alta", 3}, {"Id", 1}}));
  TDataQuery& update =
      *Prepare("UPDATE t SET Nombre = u.Nombre FROM t, u WHERE t.Id = u.Id").Query();
  EXPECT_EQ(Targets(update), (V{{"Nombre", 2}}));
  // The value is read from u, where Nombre is also field 2.
  EXPECT_EQ(update.UpdateValues[0]->Expression->fieldNumber, 2);
}

TEST_F(ChangePrepareTest, ColumnsAndValuesAreCheckedWhereWritten) {
  struct TCase {
    std::string Sql;
    std::string Message;
    std::int32_t Column;
  };
  const std::string count = "The number of columns must match match the number of values";
  // Columns count from 1. In the first case Id starts at 16 and Nombre at 20, so a wrong count is
  // reported at the last column listed, whether values are too few or too many.
  const TCase cases[] = {
      {"INSERT INTO t (Id, Nombre) VALUES (1)", count, 20},
      {"INSERT INTO t (Id, Nombre) VALUES (1, 'a', 2)", count, 20},
      // Without a column list, at the table's name.
      {"INSERT INTO t VALUES (1, 'a')", count, 13},
      {"INSERT INTO t (Id, Nada) VALUES (1, 2)", "Expected column name but instead found Nada", 20},
      {"UPDATE t SET u.Nombre = 'a' FROM t, u",
       "Only columns from the table being updated can be assigned a value", 14},
  };
  for (const TCase& c : cases) {
    const TParseError e = ErrorOf(c.Sql, 1, 1);
    EXPECT_EQ(e.Code, QUARIX_SQLPARSE) << c.Sql;
    // rfind with position 0 tests for a prefix, so text that the engine appends to the message is
    // ignored.
    EXPECT_EQ(e.Message.rfind(c.Message, 0), 0u) << c.Sql << ": " << e.Message;
    EXPECT_EQ(e.Column, c.Column) << c.Sql << ": " << e.Message;
  }
  // A value of a type the column cannot take.
  EXPECT_EQ(ErrorOf("UPDATE t SET Id = 'uno'", 1, 1).Column, 19);
  // Position 30 is TRUE itself: a type mismatch is reported at the value, a wrong count at the
  // target.
  EXPECT_EQ(ErrorOf("INSERT INTO t (Alta) VALUES (TRUE)", 1, 1).Column, 30);
}

TEST_F(ChangePrepareTest, InsertSelectValuesReadTheSubSelectsColumns) {
  TDataQuery& live = *Prepare("INSERT INTO t (Id, Nombre) SELECT Id, Nombre FROM u").Query();
  ASSERT_EQ(live.UpdateValues.size(), 2u);
  // A plain select over another table is read in place, so the values refer straight to u's own
  // columns.
  ASSERT_TRUE(live.SubQueries.front()->ResultLive);
  EXPECT_EQ(live.UpdateValues[1]->Expression->columnName, "Nombre");
  EXPECT_EQ(live.UpdateValues[1]->Expression->fieldNumber, 2);

  // Reading the changed table itself needs a result of its own.
  TDataQuery& canned = *Prepare("INSERT INTO t (Id, Nombre) SELECT Id + 1, Nombre FROM t").Query();
  ASSERT_FALSE(canned.SubQueries.front()->ResultLive);
  // Id + 1 was already computed into the sub-select's result, so the value is a plain reference to
  // field 1 there, under the generated name Expression.
  EXPECT_EQ(canned.UpdateValues[0]->Expression->kind, etColumnName);
  EXPECT_EQ(canned.UpdateValues[0]->Expression->columnName, "Expression");
  EXPECT_EQ(canned.UpdateValues[0]->Expression->fieldNumber, 1);

  const TParseError e = ErrorOf("INSERT INTO t (Id) SELECT Id, Nombre FROM u", 1, 1);
  EXPECT_EQ(e.Message.rfind("The number of columns must match", 0), 0u) << e.Message;
}

}  // namespace quarix
