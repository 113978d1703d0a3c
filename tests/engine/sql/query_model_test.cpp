// Pieces of the statement model that the parser hands to others: the
// tables of LASTAUTOINC and IDENT_CURRENT, table-name resolution and the
// sorted list of correlation names.
#include "engine/core/os/path_routines.h"
#include "engine/expr/expression_verifier.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

using QueryModel = SqlTest;

TEST_F(QueryModel, AutoIncTablesBelongToTheQueryAndResolveTheirDatabase) {
  TQueryStatement& s = Prepare("SELECT a FROM t");
  TDataQuery& q = *s.Query();
  // The call goes through the base class, and the query must still record the table.
  TExpressionQuery& asVerifierSees = q;
  TExpressionSource* source = asVerifierSees.AddAutoIncTable("Memory\\Contadores.dat");
  ASSERT_EQ(q.IdentityTables.size(), 1u);
  // The query owns the table; the returned pointer is only a view of it.
  EXPECT_EQ(source, q.IdentityTables[0].get());
  EXPECT_EQ(source->SourceKind(), TExpressionSourceKind::SourceTable);
  EXPECT_EQ(source->SourceTableName(), "Contadores");
  // Adding the table names it without giving it a cursor.
  EXPECT_EQ(source->SourceCursor(), nullptr);
  EXPECT_EQ(q.IdentityTables[0]->DatabaseName, "Memory");
  EXPECT_EQ(q.IdentityTables[0]->Alias, "Contadores");
}

TEST_F(QueryModel, TableNamesResolveAgainstTheStatementsDatabase) {
  // The extension is dropped whatever its case, and a bare name takes the directory's path.
  const TResolvedTableName plain = ResolveTableName(*directory, "Diario.DAT");
  EXPECT_EQ(plain.TableName, "Diario");
  EXPECT_EQ(plain.DatabaseName, RemoveTrailingDelimiter(directory->DirectoryPath()));
  EXPECT_FALSE(plain.Memory);

  // The memory database is recognized in any case and after a leading backslash, and is reported
  // as "Memory".
  const TResolvedTableName memory = ResolveTableName(*directory, "\\MEMORY\\t");
  EXPECT_TRUE(memory.Memory);
  EXPECT_EQ(memory.DatabaseName, "Memory");

  // A path in the name overrides the statement's directory.
  const TResolvedTableName path = ResolveTableName(*directory, "/datos/2024/Diario.dat");
  EXPECT_EQ(path.DatabaseName, "/datos/2024");
  EXPECT_EQ(path.TableName, "Diario");

  // A bare name is also in memory when its directory is.
  TDataDirectory* inMemory = session->OpenDataDirectory("Memory", "");
  EXPECT_TRUE(ResolveTableName(*inMemory, "t").Memory);
  session->CloseDataDirectory(inMemory);
}

TEST_F(QueryModel, AnAliasWrittenStaysWhenTheNameChanges) {
  TDataQuery& q = Parse("SELECT a FROM t x");
  TSourceTable& table = *q.SourceTables[0];
  EXPECT_EQ(table.Alias, "x");
  // Without a written alias the name serves as one, as Contadores shows above; x must not follow
  // the rename.
  table.SetTableName("u");
  EXPECT_EQ(table.TableName, "u");
  EXPECT_EQ(table.Alias, "x");
}

TEST(SourceAliasStringList, SortsAndFindsWithoutRegardToCase) {
  TSourceAliasStringList list;
  // Only the addresses matter: they tell apart entries whose names compare equal.
  int a = 0, b = 0, c = 0;
  list.Add("Ventas", &a);
  list.Add("clientes", &b);
  list.Add("VENTAS", &c);
  list.Sort();
  EXPECT_EQ(list.Name(0), "clientes");
  // An out-of-range start shows that Find sets the position.
  std::size_t at = 99;
  ASSERT_TRUE(list.Find("ventas", at));
  EXPECT_EQ(at, 1u);
  // Sorted order is clientes, Ventas, VENTAS; of the two equal names, Find gives the first added.
  EXPECT_EQ(list.Object(at), &a);
  // Not found: where it would go.
  EXPECT_FALSE(list.Find("proveedores", at));
  EXPECT_EQ(at, 1u);
  EXPECT_FALSE(list.Find("zonas", at));
  // Past both equal names, so the position equals the list's size.
  EXPECT_EQ(at, 3u);
  EXPECT_FALSE(list.Find("albaranes", at));
  EXPECT_EQ(at, 0u);
}

}  // namespace
}  // namespace quarix
