// Statements prepared whole through the handle over real tables: the live
// result on the source cursor, the canned result table as a plain cursor
// reads it back, HAVING bound to the result's columns, the checks that only
// preparation can make, and UPDATE and DELETE with their join graph.
#include <filesystem>

#include "engine/cursor/cursor_test_helpers.h"
#include "engine/sql/join.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

// t holds three rows, (1, n1, 10) to (3, n3, 30), while u and w stay empty. The indexes differ on
// purpose: t has a usable one for each column, u has none, and w has just a case-insensitive one.
class SelectPrepareTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    // With this off, Prepare goes on past the parse to open the tables and build the results that
    // these tests look at.
    syntaxOnly = false;
    // t: primary on Id, a case-sensitive index on Nombre, one on Importe.
    MakeTable("t",
              MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}, {"Importe", ftInteger}},
                             {{"", {1}, true}, {"PorNombre", {2}}, {"PorImporte", {3}}}));
    MakeTable("u", MakeDefinition({{"Id", ftInteger}, {"Importe", ftInteger}, {"Foto", ftBlob}}));
    MakeTable("w", MakeDefinition({{"Nombre", ftString, 10}}, {{"", {1}, true, true}}));
    TDataCursor cursor(*directory);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    for (int id = 1; id <= 3; ++id) {
      // The buffer is reused for the three rows, so it is cleared first to keep values of the
      // previous row out.
      r.Clear();
      r.Int("Id", id).Text("Nombre", "n" + std::to_string(id)).Int("Importe", id * 10);
      cursor.AppendRecord(r.Span(), false);
    }
  }

  void MakeTable(const std::string& name, const TTableDefinition& definition) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
  }

  // The request has to be made before Prepare, because preparation decides whether the result is
  // live or a table of its own.
  TQueryStatement& PrepareLive(std::string_view text) {
    TQueryStatement& s = NewStatement();
    s.SetRequestLive(true);
    s.Prepare(text);
    return s;
  }

  // The table as a cursor of its own reads it.
  std::unique_ptr<TDataCursor> Reopen(const std::string& name) {
    // Reading through a fresh cursor shows what was really stored in the table. Tests clear the
    // statements first, so the one that made the table has let go of it.
    auto cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName(name);
    cursor->OpenCursor();
    return cursor;
  }

  // Just the first FieldCount entries of FieldNumbers belong to the key; the rest must not be
  // compared.
  static std::vector<std::int16_t> KeyFields(const TIndexDesc& desc) {
    return {desc.FieldNumbers.begin(), desc.FieldNumbers.begin() + desc.FieldCount};
  }
};

struct TFieldShape {
  std::uint16_t Number;
  std::string Name;
  TFieldType Type;
  bool Hidden;
};

// Walks the fields of the table by position from 1, so the hidden helper fields are listed along
// with the visible ones.
std::vector<TFieldShape> FieldsOf(TDataCursor& cursor) {
  std::vector<TFieldShape> fields;
  for (int p = 1; p <= cursor.Table().GetFieldCount(); ++p) {
    const TFieldDesc& f = cursor.GetTableFieldDesc(p);
    fields.push_back({f.FieldNo, f.Name, f.FieldType, f.Excluded});
  }
  return fields;
}

bool operator==(const TFieldShape& a, const TFieldShape& b) {
  return a.Number == b.Number && a.Name == b.Name && a.Type == b.Type && a.Hidden == b.Hidden;
}

// Lets a failed comparison print the fields in readable form.
std::ostream& operator<<(std::ostream& os, const TFieldShape& f) {
  return os << f.Number << " " << f.Name << " type " << int(f.Type) << (f.Hidden ? " hidden" : "");
}

}  // namespace

TEST_F(SelectPrepareTest, ALiveResultIsTheSourceCursorShowingTheResultColumns) {
  TQueryStatement& s = PrepareLive("SELECT Importe, Nombre AS N, Importe * 2 FROM t WHERE Id > 1");
  TDataQuery& q = *s.Query();
  ASSERT_TRUE(s.ResultLive());
  EXPECT_TRUE(s.ResultShared());
  TDataCursor* cursor = s.GetResultCursor();
  // The same pointer, not an equal cursor: a live result has no table of its own, and the source
  // cursor shows the selected columns.
  ASSERT_EQ(cursor, q.GetFirstSourceTable()->Cursor.get());
  ASSERT_EQ(cursor->GetFieldCount(), 3);
  const TFieldDesc& importe = cursor->FieldAt(1);
  EXPECT_EQ(importe.Name, "Importe");
  // Fields are renumbered by the select list, while OriginFieldNo keeps the place in t: Importe is
  // shown as field 1 and comes from field 3.
  EXPECT_EQ(importe.FieldNo, 1);
  EXPECT_EQ(importe.OriginFieldNo, 3);
  EXPECT_EQ(importe.OriginName, "t.Importe");
  EXPECT_EQ(importe.OriginDatabase, directory->DirectoryPath());
  EXPECT_EQ(cursor->FieldAt(2).Name, "N");
  EXPECT_EQ(cursor->FieldAt(2).OriginFieldNo, 2);
  const TFieldDesc& twice = cursor->FieldAt(3);
  EXPECT_EQ(twice.Name, "Expression");
  EXPECT_TRUE(twice.Computed);
  EXPECT_EQ(twice.FieldNo, 3);
  // A computed field holds its value after the record's own bytes.
  EXPECT_GT(cursor->GetRecordSize(), cursor->Table().GetRecordSize());

  // The index that gives the ORDER BY becomes the cursor's order.
  TQueryStatement& ordered = PrepareLive("SELECT Nombre FROM t ORDER BY Nombre");
  ASSERT_TRUE(ordered.ResultLive());
  EXPECT_EQ(ordered.Query()->OrderByIndex, 1);
  // PorNombre is case-sensitive, so no index gives this order and the live request falls back to a
  // result table.
  EXPECT_FALSE(PrepareLive("SELECT Nombre FROM t ORDER BY Nombre NOCASE").ResultLive());
  // The query could be live, but Prepare did not ask for it.
  EXPECT_FALSE(Prepare("SELECT Nombre FROM t").ResultLive());
}

TEST_F(SelectPrepareTest, ACannedResultTableHoldsTheColumnsHelperFieldsAndIndexes) {
  Prepare(
      "SELECT Nombre, AVG(Importe), STDDEV(Importe), SUM(Importe) + 1 INTO r FROM t "
      "GROUP BY Nombre");
  // Dropping the statements closes their cursors on r before it is opened again under its own
  // name.
  statements.clear();
  auto r = Reopen("r");
  using S = TFieldShape;
  // The four selected columns come first and the hidden helpers follow. SUM(Importe) gets hidden
  // field 5 for the expression, AVG needs a count, and STDDEV needs a count and a sum. The digits
  // at the end of the Sys__ names are the field numbers, 6 to 8.
  EXPECT_EQ(FieldsOf(*r), (std::vector<S>{{1, "Nombre", ftString, false},
                                          {2, "Average Of Importe", ftLargeInt, false},
                                          {3, "StdDev Of Importe", ftFloat, false},
                                          {4, "Expression", ftLargeInt, false},
                                          {5, "Sum Of Importe", ftLargeInt, true},
                                          {6, "Sys__Avg__Count6", ftInteger, true},
                                          {7, "Sys__StdDev__Count7", ftInteger, true},
                                          {8, "Sys__StdDev__Sum8", ftFloat, true}}));
  const TFieldDesc& nombre = r->GetTableFieldDesc(1);
  EXPECT_EQ(nombre.Size, 10);
  EXPECT_EQ(nombre.OriginName, "t.Nombre");
  const TDataTable& table = r->Table();
  // The count leaves out the primary index: index 0 is the primary, and the one counted here is
  // index 1.
  ASSERT_EQ(table.GetIndexCount(), 1u);
  const TIndexDesc& primary = table.GetIndexDesc(0);
  // The record ID closes the key, so it stays unique even where the columns before it repeat.
  EXPECT_EQ(KeyFields(primary), (std::vector<std::int16_t>{1, kRecordIDFieldNo}));
  EXPECT_TRUE(primary.Unique);
  EXPECT_EQ(primary.Compression, icFull);
  const TIndexDesc& group = table.GetIndexDesc(1);
  EXPECT_EQ(group.Name, "GroupBy");
  // The group index holds the grouping column alone, without the record ID, so it can be searched
  // by the group's value.
  EXPECT_EQ(KeyFields(group), (std::vector<std::int16_t>{1}));
  EXPECT_FALSE(group.Unique);
}

TEST_F(SelectPrepareTest, TheResultOrderComesFromOrderByOrTheSourceKey) {
  Prepare("SELECT DISTINCT Id, Nombre INTO r1 FROM t ORDER BY Nombre DESC, Id DESC NOCASE");
  statements.clear();
  auto r1 = Reopen("r1");
  const TIndexDesc& ordered = r1->Table().GetIndexDesc(0);
  // The key follows the ORDER BY and not the select list: Nombre is result field 2 and Id is field
  // 1, then comes the record ID.
  EXPECT_EQ(KeyFields(ordered), (std::vector<std::int16_t>{2, 1, kRecordIDFieldNo}));
  EXPECT_TRUE(ordered.Descending);
  EXPECT_TRUE(ordered.CaseInsensitive);
  EXPECT_EQ(ordered.DescendingFields[0], 1);
  const TIndexDesc& distinct = r1->Table().GetIndexDesc(1);
  EXPECT_EQ(distinct.Name, "Distinct");
  // Duplicates are looked up by the hash of the record, so the index has one field however many
  // columns are selected.
  EXPECT_EQ(KeyFields(distinct), (std::vector<std::int16_t>{kRecordHashFieldNo}));
  EXPECT_EQ(distinct.Compression, icDuplicateByte);

  // Without ORDER BY the rows keep the order of t's key, where selected.
  Prepare("SELECT Nombre, Id INTO r2 FROM t, u");
  statements.clear();
  // The key of t is Id, which is the second column of this result, hence field 2 before the record
  // ID.
  EXPECT_EQ(KeyFields(Reopen("r2")->Table().GetIndexDesc(0)),
            (std::vector<std::int16_t>{2, kRecordIDFieldNo}));
  Prepare("SELECT Nombre INTO r3 FROM t, u");
  statements.clear();
  // Id is not selected here, so the key of t cannot be carried over and the record ID stands
  // alone.
  EXPECT_EQ(KeyFields(Reopen("r3")->Table().GetIndexDesc(0)),
            (std::vector<std::int16_t>{kRecordIDFieldNo}));

  // DISTINCT with GROUP BY groups only.
  TDataQuery& grouped = *Prepare("SELECT DISTINCT Nombre FROM t GROUP BY Nombre").Query();
  // GROUP BY Nombre already yields one row for each name, so Distinct is dropped and no "Distinct"
  // index is added beside "GroupBy".
  EXPECT_FALSE(grouped.Distinct);
  EXPECT_EQ(grouped.ResultCursor->Table().GetIndexCount(), 1u);
}

TEST_F(SelectPrepareTest, TemporaryIdentityAndIntersectResults) {
  TQueryStatement& s = Prepare("SELECT Id FROM t");
  TDataCursor* temporary = s.GetResultCursor();
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->IsOpen());
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_EQ(temporary->GetDisplayName(), "query (" + temporary->TableName() + ")");
  // t has three rows, but preparing only creates the result table; it is filled when the statement
  // runs.
  EXPECT_EQ(temporary->GetRecordCount(), 0);
  // rfind from position 0 tests for a prefix: the table must lie below the session's private
  // directory.
  EXPECT_EQ(s.Query()->TargetDirectory->DirectoryPath().rfind(session->GetPrivateDir(), 0), 0u);

  // The temporary table goes with the statement.
  const std::string temporaryName = temporary->TableName();
  TDataDirectory* temporaryFolder = s.Query()->TargetDirectory;
  // Name and path are copied while the statement lives, since its cursor cannot be asked once the
  // statements are cleared.
  const std::string temporaryPath = temporaryFolder->DirectoryPath();
  EXPECT_TRUE(temporaryFolder->TableExists(temporaryName, false, true));
  statements.clear();
  bool left = false;
  // Looks at the directory itself and accepts no file whose name starts with the table's, so
  // leftovers with any extension are found too.
  for (const auto& entry : std::filesystem::directory_iterator(temporaryPath))
    left = left || entry.path().filename().string().rfind(temporaryName, 0) == 0;
  EXPECT_FALSE(left) << temporaryPath << temporaryName;

  TDataCursor* identity = Prepare("SELECT @@IDENTITY").GetResultCursor();
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(FieldsOf(*identity), (std::vector<TFieldShape>{{1, "Identity", ftInteger, false}}));

  Prepare("SELECT Id INTO r FROM t INTERSECT SELECT Id FROM u");
  statements.clear();
  // INTERSECT needs to mark the rows that the other operand also has, so a hidden boolean follows
  // the selected column.
  EXPECT_EQ(FieldsOf(*Reopen("r")),
            (std::vector<TFieldShape>{{1, "Id", ftInteger, false},
                                      {2, "Sys__Intersect__Mark2", ftBoolean, true}}));
}

TEST_F(SelectPrepareTest, AnEncryptedResultKeepsTheSessionPasswordsAsTheyWere) {
  const std::size_t before = session->PasswordCount();
  TQueryStatement& s = Prepare("SELECT Id INTO secreto FROM t ENCRYPTED WITH 'clave'");
  // The password of the ENCRYPTED clause must not stay behind in the session, or later statements
  // could open the table without giving it.
  EXPECT_EQ(session->PasswordCount(), before);
  ASSERT_NE(s.GetResultCursor(), nullptr);
  EXPECT_TRUE(s.GetResultCursor()->IsEncrypted());
  statements.clear();
  TDataCursor plain(*directory);
  plain.SetTableName("secreto");
  // A new cursor fails until the session knows the password; the same cursor object can then be
  // opened.
  EXPECT_THROW(plain.OpenCursor(), EQuarixEngineError);
  session->AddPassword("clave");
  plain.OpenCursor();
  EXPECT_TRUE(plain.IsOpen());
}

TEST_F(SelectPrepareTest, HavingReadsTheResultColumns) {
  // SUM(Importe) is in the select list but MIN(Importe) is not, so HAVING has no column to read it
  // from. The error points at MIN, column 8 of the second line.
  const TParseError missing =
      ErrorOf("SELECT Nombre, SUM(Importe) FROM t GROUP BY Nombre\nHAVING MIN(Importe) > 1", 1, 1);
  EXPECT_EQ(missing.Message,
            "Expression in HAVING clause not found in source columns in SELECT SQL statement");
  EXPECT_EQ(missing.Line, 2);
  EXPECT_EQ(missing.Column, 8);

  TDataQuery& bound = *Prepare(
                           "SELECT Nombre, SUM(Importe), MAX(Importe) + 1 FROM t GROUP BY Nombre "
                           "HAVING SUM(Importe) > 10 AND Nombre <> 'x' AND MAX(Importe) > 2")
                           .Query();
  // AND(AND(SUM > 10, Nombre <> 'x'), MAX > 2)
  const TExpToken* sum = bound.Having->left->left->left;
  // Preparation has turned the aggregate call into a plain column reference, so HAVING reads the
  // finished group value instead of computing the sum again.
  ASSERT_EQ(sum->kind, etColumnName);
  EXPECT_EQ(sum->fieldNumber, 2);
  EXPECT_EQ(sum->columnName, "Sum Of Importe");
  EXPECT_EQ(bound.Having->left->right->left->fieldNumber, 1);
  const TExpToken* max = bound.Having->right->left;
  ASSERT_EQ(max->kind, etColumnName);
  // The hidden column that holds MAX(Importe) for the expression.
  EXPECT_EQ(max->fieldNumber, 4);
  // ResultColumns counts from 0 and fields from 1, so element 3 is field 4. The hidden column
  // comes after the three selected ones, the expression being field 3.
  EXPECT_TRUE(bound.ResultColumns[3]->HiddenAggregate);
}

TEST_F(SelectPrepareTest, AggregatesInsideExpressionsReadTheirHiddenColumns) {
  TDataQuery& q = *Prepare("SELECT SUM(Importe) + 1, COUNT(*) * 2 FROM t").Query();
  // Two selected columns plus one hidden column for each aggregate call inside them, which become
  // fields 3 and 4.
  ASSERT_EQ(q.ResultColumns.size(), 4u);
  const TExpToken* sum = q.ResultColumns[0]->Expression->left;
  ASSERT_EQ(sum->kind, etColumnName);
  EXPECT_EQ(sum->fieldNumber, 3);
  // The argument goes away with the call: what is left reads field 3 and must not evaluate Importe
  // again.
  EXPECT_TRUE(sum->arguments.empty());
  EXPECT_EQ(q.ResultColumns[1]->Expression->left->fieldNumber, 4);
  EXPECT_TRUE(q.HasGroupBy);
}

// The smallest or largest value stands at one end of an index that leads with the column, so the
// rows need not be scanned.
TEST_F(SelectPrepareTest, ASingleAggregateUsesAnIndexThatLeadsWithItsColumn) {
  struct TCase {
    const char* Sql;
    bool Used;
    int Index;
  };
  // COUNT(*) is served through the primary index, 0. The refused cases lack a fitting index, have
  // two aggregates, compute the argument or read more than one table.
  const TCase cases[] = {
      {"SELECT COUNT(*) FROM t", true, 0},
      {"SELECT MIN(Id) FROM t", true, 0},
      {"SELECT MAX(Importe) FROM t", true, 2},
      {"SELECT MAX(Nombre) FROM t", true, 1},
      // Only a case-insensitive index on the text.
      {"SELECT MIN(Nombre) FROM w", false, 0},
      {"SELECT MIN(Importe) FROM u", false, 0},
      {"SELECT MIN(Id), MAX(Id) FROM t", false, 0},
      {"SELECT MIN(Id + 1) FROM t", false, 0},
      {"SELECT COUNT(*) FROM t, u", false, 0},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = *Prepare(c.Sql).Query();
    EXPECT_EQ(q.UseIndexForAggregate, c.Used) << c.Sql;
    // AggregateIndex has a meaning only when an index is used, so the 0 in the refused cases is
    // not compared.
    if (c.Used) {
      EXPECT_EQ(q.AggregateIndex, c.Index) << c.Sql;
    }
  }
}

TEST_F(SelectPrepareTest, IntoOneOfItsOwnTablesIsRefusedAndTheTableKept) {
  // The name is matched without case, so INTO T is the source table t. Column 8 of the second line
  // is the name itself, not the word INTO.
  const TParseError own = ErrorOf("SELECT Id\n  INTO T FROM t", 1, 1);
  EXPECT_EQ(own.Code, QUARIX_SQLPARSE) << own.Message;
  EXPECT_NE(own.Message.find("INTO table T"), std::string::npos) << own.Message;
  EXPECT_EQ(own.Line, 2);
  EXPECT_EQ(own.Column, 8);
  // Giving the table by its full path and extension does not hide it, nor does its being the
  // second table in the list.
  const TParseError joined = ErrorOf("SELECT u.Id INTO \"" + folder.path() + "/t.dat\" FROM u, t");
  EXPECT_EQ(joined.Code, QUARIX_SQLPARSE) << joined.Message;
  statements.clear();
  // The refusal has to come before the target is created, or the three source rows would be lost.
  EXPECT_EQ(Reopen("t")->GetRecordCount(), 3);

  // Another database's table of that name is another table.
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  Prepare("SELECT Id INTO Memory\\t FROM t");
  statements.clear();
  {
    // The block ends the cursor's life before its directory is closed below.
    TDataCursor copy(*memory);
    copy.SetTableName("t");
    copy.OpenCursor();
    EXPECT_EQ(copy.GetFieldCount(), 1);
  }
  session->CloseDataDirectory(memory);
}

TEST_F(SelectPrepareTest, SetOperandsNeedColumnsOfMatchingTypes) {
  const TParseError text = ErrorOf("SELECT Id FROM t\nUNION ALL SELECT Nombre FROM t", 1, 1);
  EXPECT_EQ(text.Code, QUARIX_SQLPARSE);
  EXPECT_EQ(text.Line, 2);
  // The error stands at the operand's column, Nombre, after the 17 characters of "UNION ALL SELECT
  // ".
  EXPECT_EQ(text.Column, 18);
  const TParseError blob =
      ErrorOf("SELECT Id, Foto FROM u\nUNION ALL SELECT Id, Importe FROM u", 1, 1);
  EXPECT_EQ(blob.Line, 2);
  // The first columns match, so the second pair is reported: Importe against Foto.
  EXPECT_EQ(blob.Column, 22);
  const TParseError blobFirst =
      ErrorOf("SELECT Id, Importe FROM u\nUNION ALL SELECT Id, Foto FROM u", 1, 1);
  EXPECT_EQ(blobFirst.Line, 2);
  // The same pair the other way round is refused too, and again at the operand's column.
  EXPECT_EQ(blobFirst.Column, 22);
  // Numbers of different widths go together.
  Prepare("SELECT Id FROM t UNION SELECT Importe * 1.5 FROM u");
}

TEST_F(SelectPrepareTest, DeleteAndUpdateStartFromTheTableTheyChange) {
  MakeTable("a", MakeDefinition({{"X", ftInteger}, {"Y", ftInteger}}));
  MakeTable("b", MakeDefinition({{"X", ftInteger}, {"Y", ftInteger}}));
  MakeTable("c", MakeDefinition({{"X", ftInteger}, {"Y", ftInteger}}));
  // Writes each join as source, kind and target: "a>c" is an inner join from a to c, and "~" would
  // stand for an outer one.
  const auto joins = [](TDataQuery& q) {
    std::vector<std::string> out;
    for (auto& t : q.SourceTables)
      for (auto& j : t->Joins)
        out.push_back(t->Alias + (j->JoinKind == jkInner ? ">" : "~") + j->Target->Alias);
    return out;
  };
  using V = std::vector<std::string>;
  for (const char* sql : {"DELETE FROM a, b, c WHERE b.Y = c.Y AND a.X = c.X",
                          "UPDATE a SET X = 1 FROM a, b, c WHERE b.Y = c.Y AND a.X = c.X"}) {
    TQueryStatement& s = Prepare(sql);
    TDataQuery& q = *s.Query();
    ASSERT_EQ(q.SourceTables.size(), 3u) << sql;
    EXPECT_EQ(q.GetFirstSourceTable()->Alias, "a") << sql;
    // The table being changed has to come first. From a, the second comparison leads to c and the
    // first one, turned around, leads from c to b.
    EXPECT_EQ(joins(q), (V{"a>c", "c>b"})) << sql;
    EXPECT_EQ(q.SourceTables[1]->Order, 2);
    EXPECT_EQ(s.TableName(), "a");
    // The target is opened for writing, and its record buffer has the cursor's full record size,
    // ready for the row to be changed.
    EXPECT_FALSE(q.GetFirstSourceTable()->Cursor->ReadOnly());
    EXPECT_EQ(q.GetFirstSourceTable()->RecordBuffer.size(),
              q.GetFirstSourceTable()->Cursor->GetRecordSize());
  }
  // A SELECT turns the comparison around instead.
  TDataQuery& select = *Prepare("SELECT * FROM a, b, c WHERE b.Y = c.Y AND a.X = c.X").Query();
  // With no table to change, the chain may start at b: the first comparison is used as written,
  // and the second is turned around to lead from c to a.
  EXPECT_EQ(joins(select), (V{"b>c", "c>a"}));

  // A RIGHT OUTER JOIN would make b the leading table, which conflicts with a having to come
  // first, so preparation refuses it.
  const TParseError right = ErrorOf("DELETE FROM a RIGHT OUTER JOIN b ON a.X = b.X", 1, 1);
  EXPECT_EQ(right.Message.rfind("b table cannot be the target of a RIGHT OUTER JOIN", 0), 0u)
      << right.Message;
}

}  // namespace quarix
