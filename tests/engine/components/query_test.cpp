// The SQL dataset on real table files: cutting a script into statements
// with named parameters, running it statement by statement, the answers of
// an error handler, parameters from a master, and the database's Execute.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_query.h"
#include "engine/components/quarix_table.h"
#include "engine/components/quarix_update_object.h"
#include "engine/components/query_parse.h"
#include "engine/components/query_sql_text.h"
#include "engine/sql/query_statement.h"
#include "platform/db/data_source.h"

namespace quarix {

using ::testing::HasSubstr;

// ---- Cutting statements ----

struct TCutCase {
  const char* Script;
  // One entry for each statement of the script, in order, with every parameter replaced by a
  // question mark.
  std::vector<std::string> Texts;
  // Runs parallel to Texts. A name used twice in a statement is listed twice.
  std::vector<std::vector<std::string>> Params;
};

TEST(QueryParseTest, StatementsAndParametersAreCutOneAtATime) {
  // Colons inside strings, quoted or bracketed names and comments start no parameter. A quoted
  // parameter name may hold blanks, and a doubled quote stands for one: "a""b" gives a"b. The ';'
  // is dropped, but the blanks and comments behind it stay with the statement it ends. A colon
  // with no name still becomes a marker and adds no name, so the last script has three markers and
  // two names.
  const std::vector<TCutCase> cases = {
      {"SELECT * FROM Diario WHERE Fecha >= :Desde AND Fecha <= :Hasta",
       {"SELECT * FROM Diario WHERE Fecha >= ? AND Fecha <= ?"},
       {{"Desde", "Hasta"}}},
      {"SELECT 'a:b', \"c:d\", [e:f] FROM T -- x :y\n/* :z */ WHERE A = :A",
       {"SELECT 'a:b', \"c:d\", [e:f] FROM T -- x :y\n/* :z */ WHERE A = ?"},
       {{"A"}}},
      {"SELECT 'it''s :x' FROM T WHERE A = :\"Mi Param\" OR B = :[Mi Param]",
       {"SELECT 'it''s :x' FROM T WHERE A = ? OR B = ?"},
       {{"Mi Param", "Mi Param"}}},
      {"DELETE FROM A WHERE X = :p; DELETE FROM B WHERE Y = :q ;  -- end\n",
       {"DELETE FROM A WHERE X = ? ", "DELETE FROM B WHERE Y = ?   -- end\n"},
       {{"p"}, {"q"}}},
      {"SELECT :\"a\"\"b\", :x$1@!, :, 1 FROM T",
       {"SELECT ?, ?, ?, 1 FROM T"},
       {{"a\"b", "x$1@!"}}},
  };
  for (const TCutCase& c : cases) {
    SCOPED_TRACE(c.Script);
    // Carried from call to call: each cut starts where the one before it stopped.
    TScriptPosition pos;
    const std::string script = c.Script;
    for (std::size_t i = 0; i < c.Texts.size(); ++i) {
      const TCutStatement cut = CutStatement(script, pos);
      EXPECT_EQ(cut.Text, c.Texts[i]);
      EXPECT_EQ(cut.ParamNames, c.Params[i]);
      EXPECT_TRUE(cut.HasContent);
    }
    // The expected number of cuts must use up the whole script, so a statement too many would show
    // here.
    EXPECT_EQ(pos.Pos, script.size());
  }
}

TEST(QueryParseTest, LinesAndColumnsPlaceEachStatementInTheScript) {
  const std::string script = "SELECT 1 FROM A;\r\n  UPDATE B\nSET X = 1;\rDELETE FROM C";
  TScriptPosition pos;
  CutStatement(script, pos);
  EXPECT_EQ(pos.StartLine, 1);
  EXPECT_EQ(pos.StartColumn, 1);
  // The blanks behind a ';' belong to the statement before it.
  const TCutStatement second = CutStatement(script, pos);
  EXPECT_EQ(pos.StartLine, 2);
  EXPECT_EQ(pos.StartColumn, 3);
  // The CR behind the ';' is a blank and so ends the second statement's text, in the place where
  // the ';' was.
  EXPECT_EQ(second.Text, "UPDATE B\nSET X = 1\r");
  const TCutStatement third = CutStatement(script, pos);
  EXPECT_EQ(pos.StartLine, 4);
  EXPECT_EQ(pos.StartColumn, 1);
  EXPECT_EQ(third.Text, "DELETE FROM C");
  EXPECT_EQ(pos.Line, 4);
  // The position ends one past the last character: "DELETE FROM C" has 13 characters, so column
  // 14.
  EXPECT_EQ(pos.Column, 14);
  // Comments count as blanks here; in the next line the x after the comment does not.
  EXPECT_TRUE(OnlyBlanksFrom("  -- nada\n /* ni esto */ ", 0));
  EXPECT_FALSE(OnlyBlanksFrom("  -- nada\n x", 0));
}

// ---- Running scripts ----

// ---- What a provider reads from the SQL text ----

TEST(QuerySqlTextTest, OnlyASelectOfOneTableNamesItsTable) {
  // The last statement decides: a DELETE before the SELECT does no harm, one after it leaves no
  // name. Joins, table lists, derived tables and unions give an empty name, since no single table
  // stands behind the rows. A FROM in a comment, a string or a subquery of the column list is
  // passed over.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT * FROM Diario", "Diario"},
      {"select Id, Fecha from \"Mayor.dat\" m where Id > 1", "Mayor.dat"},
      {"SELECT * FROM [Cuentas de Gasto] AS c ORDER BY 1", "Cuentas de Gasto"},
      {"SELECT * FROM Diario.dat", "Diario.dat"},
      {"/* FROM Otra */ SELECT (SELECT MAX(Id) FROM Otra) FROM Diario -- FROM x", "Diario"},
      {"SELECT 'FROM Otra' FROM Diario GROUP BY Id", "Diario"},
      {"DELETE FROM Diario; SELECT * FROM Mayor;  ", "Mayor"},
      {"SELECT * FROM Diario; DELETE FROM Mayor", ""},
      {"SELECT * FROM Diario, Mayor", ""},
      {"SELECT * FROM Diario d JOIN Mayor m ON d.Id = m.Id", ""},
      {"SELECT * FROM Diario LEFT OUTER JOIN Mayor ON Diario.Id = Mayor.Id", ""},
      {"SELECT * FROM (SELECT * FROM Diario) d", ""},
      {"SELECT Id FROM Diario UNION SELECT Id FROM Mayor", ""},
      {"SELECT 1 + 1", ""},
      {"UPDATE Diario SET Id = 1", ""},
      {"", ""},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(TableNameFromSQL(sql), table) << sql;
}

TEST(QuerySqlTextTest, AnOrderByOfColumnsGivesItsItems) {
  struct TCase {
    std::string Sql;
    bool Found;
    std::string Items;  // "name[#][-]" per item: # a position, - descending
  };
  // An alias before the column is dropped, and a number is kept as a position. An expression or a
  // function call refuses the whole order instead of giving part of it, and the ORDER BY of a
  // subquery does not count.
  const std::vector<TCase> cases = {
      {"SELECT * FROM Diario ORDER BY Fecha", true, "Fecha"},
      {"SELECT * FROM Diario d ORDER BY d.Fecha DESC, \"Concepto\" ASC, 1", true,
       "Fecha- Concepto 1#"},
      {"SELECT * FROM Diario ORDER BY [Mi Campo] descending;", true, "Mi Campo-"},
      {"SELECT * FROM (SELECT * FROM D ORDER BY Id) x", false, ""},
      {"SELECT * FROM Diario ORDER BY Fecha + 1", false, ""},
      {"SELECT * FROM Diario ORDER BY UPPER(Concepto)", false, ""},
      {"SELECT * FROM Diario ORDER BY", false, ""},
      {"SELECT * FROM Diario", false, ""},
  };
  for (const TCase& c : cases) {
    // The items are compared for refused texts too, where the list must stay empty.
    std::vector<TSQLOrderItem> items;
    EXPECT_EQ(OrderFromSQL(c.Sql, items), c.Found) << c.Sql;
    std::string shown;
    for (const TSQLOrderItem& item : items)
      shown += (shown.empty() ? "" : " ") + item.Name + (item.Position ? "#" : "") +
               (item.Descending ? "-" : "");
    EXPECT_EQ(shown, c.Items) << c.Sql;
  }
}

// Fixture that works on table files in a folder of its own. Tables and queries take the folder's
// path as their database name, so no database component is needed.
class QueryTest : public ComponentsTest {
 protected:
  std::unique_ptr<TQuarixTable> Table(const std::string& name) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetDatabaseName(folder.path());
    t->SetTableName(name);
    return t;
  }

  std::unique_ptr<TQuarixQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TQuarixQuery>();
    q->SetDatabaseName(folder.path());
    // Live results: canned ones are not what these tests are about.
    q->SetRequestLive(true);
    q->SetSQL(sql);
    return q;
  }

  // Diario: Id (primary), Fecha integer, Concepto; rows Id 1..n with
  // Fecha = 10 * Id.
  void MakeDiario(const std::string& name, int rows) {
    auto t = Table(name);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Fecha", db::ftInteger);
    t->FieldDefs().Add("Concepto", db::ftString, 30);
    // The unique primary key on Id is what later tests rely on to make an INSERT fail.
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->CreateTable();
    t->Open();
    for (int id = 1; id <= rows; ++id) {
      t->Append();
      t->FieldByName("Id")->SetAsVariant(id);
      t->FieldByName("Fecha")->SetAsVariant(10 * id);
      t->FieldByName("Concepto")->SetAsVariant("Asiento " + std::to_string(id));
      t->Post();
    }
  }

  // Reads from the first row to the end and leaves the data set there. The rows come in the data
  // set's own order, which the expected lists must match.
  std::vector<int> Ids(db::TDataSet& d, const std::string& field = "Id") {
    std::vector<int> ids;
    d.First();
    while (!d.Eof()) {
      ids.push_back(d.FieldByName(field)->AsVariant().AsInteger());
      d.Next();
    }
    return ids;
  }

  // Reads through a table opened just for this, so it shows what a script really changed, whatever
  // state the query is in.
  std::vector<int> TableIds(const std::string& name) {
    auto t = Table(name);
    t->Open();
    return Ids(*t);
  }
};

TEST_F(QueryTest, TwoDeletesRunByExecSqlAddTheirRowsAndLeaveTheFirstStatement) {
  MakeDiario("Diario", 6);
  MakeDiario("Mayor", 4);
  auto q = Query("DELETE FROM Diario WHERE Fecha >= :Desde;\nDELETE FROM Mayor WHERE Id <= :Hasta");
  // The parameters are those of the current statement only, at first the script's first one; Hasta
  // is not there yet.
  ASSERT_EQ(q->ParamCount(), 1);
  q->ParamByName("Desde")->SetAsInteger(50);
  // The second statement's parameter has no type yet.
  EXPECT_EQ(TextOf([&] { q->ExecSQL(); }), "No parameter type for parameter 'Hasta'");
  // Statements run one at a time and are not undone together: the rows with Fecha 50 and 60 are
  // gone although the second statement failed.
  EXPECT_EQ(TableIds("Diario"), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->DatabaseFlags(), 0);
  // After a failure the query stands on its first statement again, and Desde has kept its value.
  EXPECT_EQ(q->StatementText(), "DELETE FROM Diario WHERE Fecha >= ?\n");
  ASSERT_EQ(q->ParamCount(), 1);
  EXPECT_EQ(q->Params().Items(0)->Name(), "Desde");
  EXPECT_EQ(q->ParamByName("Desde")->AsInteger(), 50);

  // A handler fills each statement's parameters before it runs.
  q->OnGetParams = [&](db::TComponent*) {
    // The handler is called for both statements, and each has only one of the two names. FindParam
    // gives null for the other, where ParamByName would raise.
    if (TQuarixParam* p = q->Params().FindParam("Hasta")) p->SetAsInteger(3);
    if (TQuarixParam* p = q->Params().FindParam("Desde")) p->SetAsInteger(30);
  };
  q->SetGeneratePlan(true);
  q->ExecSQL();
  // Rows affected are added up over the script: Desde 30 removes the rows 3 and 4 of Diario, Hasta
  // 3 removes three rows of Mayor.
  EXPECT_EQ(q->RowsAffected(), 2 + 3);
  // The plan is the last statement's.
  EXPECT_THAT(q->Plan().Text(), HasSubstr("Mayor"));
  EXPECT_THAT(q->Plan().Text(), ::testing::Not(HasSubstr("Diario")));
  EXPECT_GE(q->ExecutionTime(), 0.0);
  EXPECT_EQ(TableIds("Diario"), (std::vector<int>{1, 2}));
  EXPECT_EQ(TableIds("Mayor"), (std::vector<int>{4}));
  EXPECT_EQ(TextOf([&] { q->ParamByName("Nada"); }), "Parámetro 'Nada' no encontrado");
}

TEST_F(QueryTest, AScriptOpensOnItsLastSelectAndOpenNeedsOne) {
  MakeDiario("Diario", 5);
  auto q =
      Query("UPDATE Diario SET Concepto = 'X' WHERE Id = 1; SELECT * FROM Diario WHERE Id > :Min");
  // ParamByName raises on an unknown name, so this relies on the handler not being called for the
  // UPDATE, which has no parameters.
  q->OnGetParams = [&](db::TComponent*) { q->ParamByName("Min")->SetAsInteger(3); };
  q->ExecSQL();
  // When the script ends with a SELECT, ExecSQL leaves the query open on its result.
  ASSERT_TRUE(q->Active());
  EXPECT_EQ(Ids(*q), (std::vector<int>{4, 5}));
  // The one updated row plus the two rows selected.
  EXPECT_EQ(q->RowsAffected(), 1 + 2);
  // The parameters describe the first statement again.
  EXPECT_EQ(q->ParamCount(), 0);
  q->Close();
  // The query prepared itself in order to run, so closing also gives up the statement and the hold
  // on the database.
  EXPECT_FALSE(q->Prepared());
  EXPECT_EQ(q->DatabaseFlags(), 0);

  q->SetSQL("UPDATE Diario SET Concepto = 'Y' WHERE Id = 2");
  // Open needs a result from the last statement, but finds out only after running it. The change
  // to row 2 therefore stays although Open raises.
  EXPECT_THAT(TextOf([&] { q->Open(); }), HasSubstr("Error creating table handle"));
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->RowsAffected(), 1);  // the UPDATE ran
  auto t = Table("Diario");
  t->Open();
  ASSERT_TRUE(t->Locate("Id", db::Variant(2), {}));
  EXPECT_EQ(t->FieldByName("Concepto")->AsVariant().AsString(), "Y");

  // A parse error is placed in the whole script.
  q->SetSQL("DELETE FROM Diario WHERE Id = 9;\n  UPDATE Diario SET = 1");
  // The position counts from the start of the script, not of the statement: the '=' is the 21st
  // character of the second line, its two leading blanks included.
  EXPECT_THAT(TextOf([&] { q->ExecSQL(); }), HasSubstr("at line 2, column 21"));
  q->SetSQL("  -- nada\n");
  EXPECT_THAT(TextOf([&] { q->Open(); }), HasSubstr("No SQL statement available"));
  EXPECT_THAT(TextOf([&] { q->ExecSQL(); }), HasSubstr("No SQL statement available"));
  // Nothing holds the database any longer.
  EXPECT_EQ(q->DatabaseFlags(), 0);
}

TEST_F(QueryTest, ParamCheckOffKeepsTheParameters) {
  MakeDiario("Diario", 5);
  auto q = Query("SELECT * FROM Diario WHERE Id >= :Desde");
  q->ParamByName("Desde")->SetAsInteger(2);
  // With the check off, a new text leaves the parameter list alone; the markers in the statement
  // are still cut.
  q->SetParamCheck(false);
  q->SetSQL("SELECT * FROM Diario WHERE Id >= :Otro AND Id <= :Hasta");
  EXPECT_EQ(q->StatementText(), "SELECT * FROM Diario WHERE Id >= ? AND Id <= ?\n");
  ASSERT_EQ(q->ParamCount(), 1);
  EXPECT_EQ(q->Params().Items(0)->Name(), "Desde");
  // The one value is the first marker's; the second marker is NULL.
  q->Open();
  // No comparison with NULL is true, so the second condition rejects every row.
  EXPECT_EQ(Ids(*q), std::vector<int>{});
  q->Close();
  q->SetSQL("SELECT * FROM Diario WHERE Id >= :Otro");
  q->Open();
  // Values go to markers by position, not by name: the 2 set for Desde is used for :Otro.
  EXPECT_EQ(Ids(*q), (std::vector<int>{2, 3, 4, 5}));
}

// A row limit makes the result a canned one.
TEST_F(QueryTest, MaxRowCountReachesThePreparedStatementForItsNextRun) {
  MakeDiario("Diario", 5);
  auto q = Query("SELECT * FROM Diario WHERE Id >= 2");
  q->SetRequestLive(false);
  q->Prepare();
  TQueryStatement* handle = q->StatementHandle();
  // Set after Prepare, so the limit has to be passed on to the statement that already exists.
  q->SetMaxRowCount(2);
  EXPECT_EQ(handle->MaxRowCount(), 2);
  const std::string failure = TextOf([&] { q->Open(); });
  ASSERT_EQ(failure, "(nothing raised)");
  // The same handle shows that opening used the prepared statement and did not build a new one.
  EXPECT_EQ(q->StatementHandle(), handle);
  EXPECT_EQ(Ids(*q), (std::vector<int>{2, 3}));
  q->Close();
  // An explicit Prepare outlives Close; the database is held until UnPrepare.
  EXPECT_TRUE(q->Prepared());
  q->UnPrepare();
  EXPECT_EQ(q->DatabaseFlags(), 0);
}

// Each run of a canned query starts from its result without the filters
// of the run before: a dataset opened again with another filter shows what
// that filter keeps, not what the old one left.
TEST_F(QueryTest, ACannedResultOpenedAgainShowsOnlyItsNewFilter) {
  MakeDiario("Diario", 5);
  auto q = Query("SELECT * FROM Diario");
  q->SetRequestLive(false);
  q->SetFilter("Id <> 2");
  q->SetFilteredProperty(true);
  q->Open();
  EXPECT_EQ(Ids(*q), (std::vector<int>{1, 3, 4, 5}));
  q->Close();
  q->SetFilter("Id <> 3");
  q->Open();
  EXPECT_EQ(Ids(*q), (std::vector<int>{1, 2, 4, 5}));
  q->Close();
  // The filter text stays set but no longer applies, so the rows hidden in both earlier runs must
  // be back.
  q->SetFilteredProperty(false);
  q->Open();
  EXPECT_EQ(Ids(*q), (std::vector<int>{1, 2, 3, 4, 5}));
}

// The script's second statement fails on a duplicate key until Id changes.
class QueryErrorTest : public QueryTest {
 protected:
  // Names a database component on the same folder, so that the query finds it as "Empresa" and the
  // test can look at its transaction.
  void SetUp() override {
    QueryTest::SetUp();
    MakeDiario("Diario", 3);
    database = std::make_unique<TQuarixDatabase>();
    database->SetDatabaseName("Empresa");
    database->SetDirectory(folder.path());
    database->Open();
    query = std::make_unique<TQuarixQuery>();
    query->SetDatabaseName("Empresa");
    // The script opens and commits its own transaction. Its second INSERT is the one that fails,
    // after one row went in and before one is deleted, so the rows left over show which statements
    // ran.
    query->SetSQL(
        "START TRANSACTION;\n"
        "INSERT INTO Diario (Id, Fecha, Concepto) VALUES (100, 1, 'a');\n"
        "INSERT INTO Diario (Id, Fecha, Concepto) VALUES (:Id, 2, 'b');\n"
        "DELETE FROM Diario WHERE Id = 1;\n"
        "COMMIT");
    // Reads the member at each call, so a value changed by the error handler is used by the retry.
    query->OnGetParams = [this](db::TComponent*) {
      if (TQuarixParam* p = query->Params().FindParam("Id")) p->SetAsInteger(id);
    };
  }
  void TearDown() override {
    // The query goes before the database it works on, and both before the base class clears up the
    // folder.
    query.reset();
    database.reset();
    QueryTest::TearDown();
  }

  std::unique_ptr<TQuarixDatabase> database;
  std::unique_ptr<TQuarixQuery> query;
  std::vector<std::string> failures;
  // The key for the failing INSERT: 2 is already taken in Diario, 200 is free.
  int id = 2;
};

TEST_F(QueryErrorTest, TheHandlersAnswerDecidesWhatRunsNext) {
  struct TCase {
    const char* Name;
    std::function<void(TAbortAction&)> Answer;
    std::vector<int> Rows;
  };
  // The INSERT of 100 has run when the error comes. Retry adds 200, deletes row 1 and commits: 2,
  // 3, 100, 200. Continue leaves out the failed INSERT and runs the rest: 2, 3, 100. Abort rolls
  // the script's transaction back, which takes 100 out again and keeps row 1.
  const std::vector<TCase> cases = {
      {"retry after fixing the parameter",
       [&](TAbortAction& a) {
         // The key must change before the retry; with the same key the statement would fail again
         // and call the handler again.
         id = 200;
         a = aaRetry;
       },
       {2, 3, 100, 200}},
      {"continue", [](TAbortAction& a) { a = aaContinue; }, {2, 3, 100}},
      {"never set", [](TAbortAction&) {}, {2, 3, 100}},
      {"abort", [](TAbortAction& a) { a = aaAbort; }, {1, 2, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    id = 2;
    failures.clear();
    query->OnQueryError = [&](db::TComponent*, const std::exception& e, TAbortAction& action) {
      // The answer comes in as continue, which is why a handler that never sets it gives the same
      // rows as one that does.
      EXPECT_EQ(action, aaContinue);
      failures.push_back(e.what());
      c.Answer(action);
    };
    // With a handler the error counts as dealt with: even after an abort, nothing reaches the
    // caller.
    EXPECT_EQ(TextOf([&] { query->ExecSQL(); }), "(nothing raised)");
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(TableIds("Diario"), c.Rows);
    // Back to the state before the case.
    database->Execute("DELETE FROM Diario WHERE Id > 3");
    // Row 1 survives only the abort. The first Id tells whether it has to be put back, and the
    // table is never empty here because 2 and 3 are always left.
    if (TableIds("Diario").front() != 1)
      database->Execute("INSERT INTO Diario (Id, Fecha, Concepto) VALUES (1, 10, 'Asiento 1')");
  }
}

TEST_F(QueryErrorTest, WithoutHandlerOnlyTheScriptsOwnTransactionIsRolledBack) {
  const std::string failure = TextOf([&] { query->ExecSQL(); });
  EXPECT_NE(failure, "(nothing raised)");
  EXPECT_FALSE(database->InTransaction());
  // The row 100 inserted before the failure is gone with the script's transaction.
  EXPECT_EQ(TableIds("Diario"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(query->DatabaseFlags(), 0);
  EXPECT_EQ(query->StatementText(), "START TRANSACTION\n");

  // A transaction of the caller is the caller's to end.
  query->SetSQL("DELETE FROM Diario WHERE Id = 3; INSERT INTO Diario (Id) VALUES (1)");
  database->StartTransaction();
  EXPECT_NE(TextOf([&] { query->ExecSQL(); }), "(nothing raised)");
  // The script did not start this transaction, so its failure leaves it open, with the deletion of
  // row 3 still pending for the caller's Rollback to undo.
  EXPECT_TRUE(database->InTransaction());
  database->Rollback();
  EXPECT_EQ(TableIds("Diario"), (std::vector<int>{1, 2, 3}));
}

TEST_F(QueryTest, TheDatabaseExecutesAScriptAndCountsItsRows) {
  MakeDiario("Diario", 6);
  TQuarixDatabase database;
  database.SetDatabaseName("Empresa");
  database.SetDirectory(folder.path());
  TQuarixParams params;
  params.AddParam()->SetName("Desde");
  params.Items(0)->SetAsInteger(5);
  // The rows of both statements are added: Ids 5 and 6, then 1. The second statement does not use
  // Desde and runs all the same.
  EXPECT_EQ(database.Execute(
                "DELETE FROM Diario WHERE Id >= :Desde; DELETE FROM Diario WHERE Id = 1", &params),
            3);
  EXPECT_EQ(TableIds("Diario"), (std::vector<int>{2, 3, 4}));
  // A query of the caller's is used and left with the statement's text.
  TQuarixQuery query;
  EXPECT_EQ(database.Execute("UPDATE Diario SET Fecha = 0", nullptr, &query), 3);
  // The call put its own database's name into the query, which had none set.
  EXPECT_EQ(query.DatabaseName(), "Empresa");
  EXPECT_FALSE(query.Active());
  // The script is UTF-8 here and Windows-1252 in the table.
  EXPECT_EQ(database.Execute("UPDATE Diario SET Concepto = 'Año ñú' WHERE Id = 3", nullptr, &query),
            1);
  auto t = Table("Diario");
  t->Open();
  ASSERT_TRUE(t->Locate("Id", db::Variant(3), {}));
  EXPECT_EQ(t->FieldByName("Concepto")->AsVariant().AsString(), "Año ñú");
}

TEST_F(QueryTest, ADetailQueryFollowsItsMastersCurrentRow) {
  MakeDiario("Clientes", 3);
  {
    auto t = Table("Cobros");
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("CustNo", db::ftInteger);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->CreateTable();
    t->Open();
    // The second customer has two rows, so the list must change in length as well as in content
    // when the master moves.
    for (const auto& [id, cust] :
         std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}, {4, 3}}) {
      t->Append();
      t->FieldByName("Id")->SetAsVariant(id);
      t->FieldByName("CustNo")->SetAsVariant(cust);
      t->Post();
    }
  }
  auto master = Table("Clientes");
  master->Open();
  // The master's field is Id: rename through the parameter's name.
  db::TDataSource source;
  source.SetDataSet(master.get());
  auto q = Query("SELECT * FROM Cobros WHERE CustNo = :Id");
  q->SetDataSource(&source);
  q->Open();
  // The parameter Id is filled from the master's field of the same name, at first from row 1.
  EXPECT_EQ(Ids(*q), std::vector<int>{1});
  master->Next();
  // Moving the master is enough: the open detail runs again with the new value.
  EXPECT_EQ(Ids(*q), (std::vector<int>{2, 3}));
  master->Last();
  EXPECT_EQ(Ids(*q), std::vector<int>{4});
  // A value given by hand is kept; the master no longer moves it.
  q->Close();
  q->ParamByName("Id")->SetAsInteger(2);
  // A bound parameter is left out when values are taken from the master.
  q->ParamByName("Id")->SetBound(true);
  q->Open();
  master->First();
  // The master is on row 1 again; had it filled the parameter, the result would be row 1 alone.
  EXPECT_EQ(Ids(*q), (std::vector<int>{2, 3}));

  db::TDataSource own;
  own.SetDataSet(q.get());
  // The source shows the query itself, which would make it its own master.
  EXPECT_EQ(TextOf([&] { q->SetDataSource(&own); }), "Circular data links are not allowed");

  auto wrong = Query("SELECT * FROM Cobros WHERE CustNo = :CustNo");
  wrong->SetDataSource(&source);
  // Clientes has no field CustNo to fill the parameter from, and the error names the parameter.
  EXPECT_THAT(TextOf([&] { wrong->Open(); }), HasSubstr("CustNo"));
}

TEST_F(QueryTest, AnAggregateOverNoRowsReadsAsZero) {
  auto t = Table("COBROS");
  t->FieldDefs().Add("CLIENTE", db::ftString, 10);
  t->FieldDefs().Add("IMPORTE", db::ftFloat);
  t->CreateTable();
  // The table is created but gets no rows. A SUM without GROUP BY still gives one row, with NULL
  // in it, and that field reads as 0 when asked for a number.
  auto q = Query("SELECT SUM(IMPORTE) AS Total FROM COBROS WHERE CLIENTE='X'");
  q->SetRequestLive(false);
  const std::string failure = TextOf([&] { q->Open(); });
  ASSERT_EQ(failure, "(nothing raised)");
  q->First();
  EXPECT_TRUE(q->FieldByName("Total")->IsNull());
  EXPECT_EQ(q->FieldByName("Total")->AsFloat(), 0.0);
}

TEST_F(QueryTest, AProviderUpdateRunsTheUpdateObjectsStatementWithOldAndNewValues) {
  MakeDiario("Diario", 3);
  // The delta: a record of a table of the same layout, being edited.
  MakeDiario("Cambios", 2);
  auto delta = Table("Cambios");
  delta->Open();
  ASSERT_TRUE(delta->Locate("Id", db::Variant(2), {}));
  // The record stays in edit, unposted, until the end of the test: this is what gives it both an
  // old value, "Asiento 2", and a new one, "Nuevo".
  delta->Edit();
  delta->FieldByName("Concepto")->SetAsVariant("Nuevo");

  TQuarixDataSetUpdateObject update;
  // A parameter with the prefix OLD_ takes the field's value from before the edit, one without it
  // the current value. Comparing the old Concepto in the WHERE makes the update miss a row that
  // has changed since.
  update.SetSQL(db::ukModify,
                "UPDATE Diario SET Concepto = :Concepto, Fecha = :Fecha "
                "WHERE Id = :OLD_Id AND Concepto = :OLD_Concepto");
  auto target = Table("Diario");
  target->SetUpdateObject(&update);
  EXPECT_EQ(update.DataSet(), target.get());
  EXPECT_FALSE(target->PSUpdateRecord(db::ukDelete, delta.get())) << "no statement for deletes";
  // Finds row 2 by its old Concepto and writes the new one; run a second time, the same call
  // matches no row and must raise.
  EXPECT_TRUE(target->PSUpdateRecord(db::ukModify, delta.get()));
  EXPECT_EQ(target->DatabaseFlags(), 0);
  auto check = Table("Diario");
  check->Open();
  ASSERT_TRUE(check->Locate("Id", db::Variant(2), {}));
  EXPECT_EQ(check->FieldByName("Concepto")->AsVariant().AsString(), "Nuevo");
  // An unchanged field keeps its value.
  EXPECT_EQ(check->FieldByName("Fecha")->AsVariant().AsInteger(), 20);
  check->Close();
  // The row no longer holds the old value: someone else changed it.
  EXPECT_EQ(TextOf([&] { target->PSUpdateRecord(db::ukModify, delta.get()); }),
            "Registro no encontrado o cambiado por otro usuario");
  delta->Cancel();

  // The link is one to one.
  auto other = Table("Diario");
  other->SetUpdateObject(&update);
  // Handing the object to a second table takes it away from the first, and both ends of the old
  // link are updated.
  EXPECT_EQ(target->UpdateObject(), nullptr);
  EXPECT_EQ(update.DataSet(), other.get());
}

TEST_F(QueryTest, TheProviderReadsTheTableAndOrderFromTheText) {
  MakeDiario("Diario", 2);
  auto q = Query("SELECT Concepto AS Texto, Fecha, Id FROM Diario ORDER BY Fecha DESC, 3");
  // The table name comes from the text alone and is there before the query opens.
  EXPECT_EQ(q->PSGetTableName(), "Diario");
  q->Open();
  std::unique_ptr<db::TIndexDef> order = q->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  // Position 3 has become the name of the third result column, Id. Fields lists the whole order,
  // DescFields only its descending part.
  EXPECT_EQ(order->Fields(), "Fecha;Id");
  EXPECT_EQ(order->DescFields(), "Fecha");
  q->Close();
  // A position names a result column, known only once the result has fields.
  q->SetSQL("SELECT Id FROM Diario ORDER BY 1");
  // While closed, the query has no columns to resolve the 1 against, so it reports no order
  // instead of a guess.
  EXPECT_EQ(q->PSGetDefaultOrder(), nullptr);
  q->Open();
  order = q->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields(), "Id");
}

}  // namespace quarix
