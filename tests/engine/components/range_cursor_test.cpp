// Range cursors on a schema-aware database: ranges where an index fits the
// key, filters where none does, with the same records either way, and the
// copy of one cursor's records into another's.
#include "engine/components/range_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/core/text/text_forms.h"
#include "platform/db/field.h"

namespace quarix {
namespace {

using namespace schema;
using db::Variant;

// Fixture for tests that reach one table through range cursors. SetUp builds Clientes with two
// indexes and five rows, and the tests then change the schema to see how a cursor picks its
// records with and without a fitting index.
class RangeCursorTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    schema::TTableDefinition* def = schema.TableDefs().Add();
    def->SetName("Clientes");
    const std::vector<std::pair<std::string, db::TFieldType>> fields = {{"Id", db::ftInteger},
                                                                        {"Nombre", db::ftString},
                                                                        {"Ciudad", db::ftString},
                                                                        {"Saldo", db::ftFloat}};
    for (const auto& [name, type] : fields) {
      TFieldDefinition* f = def->FieldDefs().Add();
      f->SetName(name);
      f->SetDataType(type);
    }
    TIndexDefinition* primary = def->IndexDefs().Add();
    primary->SetFields("Id");
    primary->SetOptions(db::ixPrimary | db::ixUnique);
    // Nombre leads this index, so it fits a key on Nombre alone as well as one on both fields; the
    // first test expects a range for both.
    byName = def->IndexDefs().Add();
    byName->SetName("NOMBRE");
    byName->SetFields("Nombre;Ciudad");
    // The schema is attached and the structure updated before any table is opened, since that step
    // creates Clientes.
    db->SetSchema(&schema);
    db->UpdateDatabaseStructure();
    // The unique_ptr deletes this table when SetUp ends, unlike the one from GetTable in the first
    // test, which goes back through ReleaseCachedTable.
    std::unique_ptr<TQuarixTableExt> t(db->GetCachedTable("Clientes", true, false));
    // Names 1 and 3 are equal, and 5 differs from them in case alone. An exact search for O'Brien
    // gives 1 and 3, while one that ignores case gives 1, 3 and 5. The apostrophe tests the
    // quoting in filters.
    const std::vector<std::tuple<int, std::string, std::string, double>> rows = {
        {1, "O'Brien", "Madrid", 1.5},
        {2, "Ana", "Madrid", 2},
        {3, "O'Brien", "Soria", 3.25},
        {4, "Luis", "Soria", 0},
        {5, "o'brien", "Madrid", 7}};
    for (const auto& [id, nombre, ciudad, saldo] : rows) {
      t->Append();
      t->FieldByName("Id")->SetAsInteger(id);
      t->FieldByName("Nombre")->SetAsString(nombre);
      t->FieldByName("Ciudad")->SetAsString(ciudad);
      t->FieldByName("Saldo")->SetAsFloat(saldo);
      t->Post();
    }
  }
  // Sorted because a range and a filter may walk the records in different orders. The walk leaves
  // the table at its end, so a caller that reads fields afterwards must position it again.
  static std::vector<int> Ids(TQuarixTableExt& t) {
    std::vector<int> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("Id")->AsInteger());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::unique_ptr<TQuarixRangeCursor> Cursor(const std::string& keyFields, const Variant& key,
                                             const std::string& condition = "") {
    return TQuarixRangeCursor::CreateExplicit(db.get(), "", key, false, condition, keyFields,
                                              "Clientes");
  }

  // The database gets the address of this object, so a test edits it in place and calls
  // UpdateDatabaseStructure when the tables themselves must follow.
  TDatabaseSchema schema;
  TIndexDefinition* byName = nullptr;
};

TEST_F(RangeCursorTest, AnIndexGivesARangeAndWithoutOneAFilterFindsTheSameRecords) {
  struct Case {
    std::string keyFields;
    Variant key;
    std::string condition;
    std::vector<int> ids;
  };
  // Row 5 is absent from the expected ids because the match respects case. The condition Saldo > 2
  // drops row 1 (1.5) and keeps row 3 (3.25).
  const std::vector<Case> cases = {
      {"Nombre", Variant("O'Brien"), "", {1, 3}},
      {"Nombre", Variant("O'Brien"), "Saldo > 2", {3}},
      {"Nombre;Ciudad", Variant(db::VarArrayOf({Variant("O'Brien"), Variant("Soria")})), "", {3}},
      {"Nombre", Variant("Nadie"), "", {}},
  };
  for (const Case& c : cases) {
    auto cursor = Cursor(c.keyFields, c.key, c.condition);
    EXPECT_TRUE(cursor->DataSet()->IsRangeActive()) << c.keyFields;
    EXPECT_EQ(Ids(*cursor->DataSet()), c.ids) << c.keyFields << " " << c.condition;
    EXPECT_EQ(cursor->KeyFields().size(), c.keyFields.find(';') == std::string::npos ? 1u : 2u);
  }

  // Position 1 is the NOMBRE index, added after the primary one. With it gone the same keys must
  // fall back to a filter and give the same ids.
  schema.TableDefs().Items(0)->IndexDefs().Delete(1);
  db->UpdateDatabaseStructure();
  for (const Case& c : cases) {
    auto cursor = Cursor(c.keyFields, c.key, c.condition);
    EXPECT_FALSE(cursor->DataSet()->IsRangeActive()) << c.keyFields;
    EXPECT_TRUE(cursor->DataSet()->Filtered());
    EXPECT_EQ(Ids(*cursor->DataSet()), c.ids) << c.keyFields << " " << c.condition;
  }
  auto quoted = Cursor("Nombre", Variant("O'Brien"), "Saldo > 2");
  // The caller's condition comes first and each part has its own parentheses, so an "or" inside it
  // could not change the meaning of the whole. The quote in the name is doubled.
  EXPECT_EQ(quoted->DataSet()->Filter(), "(Saldo > 2) and (Nombre = 'O''Brien')");
  quoted.reset();
  // The table goes back to the cache showing all its records.
  TQuarixTableExt* cached = db->GetTable("Clientes");
  EXPECT_EQ(Ids(*cached), (std::vector<int>{1, 2, 3, 4, 5}));
  db->ReleaseCachedTable(cached);

  // The case rule of a relation reaches the filter.
  schema::TTableDefinition* pedidos = schema.TableDefs().Add();
  // Pedidos stays in the schema alone, as no structure update follows. The cursor needs just its
  // relation, which describes how to look into Clientes.
  pedidos->SetName("Pedidos");
  TRelation* relation = pedidos->Relations().Add();
  relation->SetName("Cliente");
  relation->SetKeyFields("Cliente");
  relation->SetForeignTable("Clientes");
  relation->SetForeignKeyFields("Nombre");
  relation->SetCaseInsensitive(true);
  // Ignoring case, the key matches 1, 3 and 5; this condition then drops 3, which is in Soria.
  relation->SetForeignCondition("Ciudad = 'Madrid'");
  TQuarixRangeCursor linked(db.get(), Variant("O'BRIEN"), *relation);
  EXPECT_EQ(Ids(*linked.DataSet()), (std::vector<int>{1, 5}));
  // The same through the interface another database drives this one by.
  auto viaInterface = db->DatabaseExt().CreateLinkRangeCursor(*relation, Variant("o'brien"));
  EXPECT_EQ(Ids(*viaInterface->DataSet()), (std::vector<int>{1, 5}));
}

TEST_F(RangeCursorTest, BadParametersAndLiterals) {
  // Here the table name is empty; the relation below names its table but has no key fields. Both
  // end in the same message.
  EXPECT_EQ(TextOf([&] {
              TQuarixRangeCursor::CreateExplicit(db.get(), "", Variant(1), false, "", "Id", "");
            }),
            "Invalid parameters supplied to range cursor");
  TRelation* relation = schema.TableDefs().Items(0)->Relations().Add();
  relation->SetName("R");
  relation->SetForeignTable("Clientes");
  EXPECT_EQ(TextOf([&] { TQuarixRangeCursor cursor(db.get(), Variant(1), *relation); }),
            "Invalid parameters supplied to range cursor");
  EXPECT_EQ(db->CachedTableCount(), 1) << "the failed cursor handed its table back";

  TQuarixTableExt literals;
  literals.SetDatabaseName("Empresa");
  literals.SetTableName("Clientes");
  literals.Open();
  // The field's type decides the form of the literal: numbers stay bare, while text and dates are
  // quoted.
  EXPECT_EQ(RangeFilterLiteral(*literals.FieldByName("Saldo"), Variant(2.5)), "2.5");
  EXPECT_EQ(RangeFilterLiteral(*literals.FieldByName("Id"), Variant(7)), "7");
  // Both inner quotes are doubled and an outer pair is added, so the literal ends in three quotes.
  EXPECT_EQ(RangeFilterLiteral(*literals.FieldByName("Nombre"), Variant("a'b'")), "'a''b'''");
  // This field and the two below belong to no dataset, so the literal has to come from the field's
  // type and the value alone.
  db::TBooleanField flag(nullptr);
  EXPECT_EQ(RangeFilterLiteral(flag, Variant(true)), "True");
  db::TDateField day(nullptr);
  EXPECT_EQ(RangeFilterLiteral(day, Variant::FromDateTime(AnsiStrToDate("2024-03-05"))),
            "'2024-03-05'");
  db::TBlobField blob(nullptr);
  EXPECT_EQ(TextOf([&] { RangeFilterLiteral(blob, Variant("x")); }), "Unsupported data type");
}

TEST_F(RangeCursorTest, AssignCopiesTheSourceRecordsIntoTheTarget) {
  auto madrid = Cursor("Ciudad", Variant("Madrid"));
  schema::TTableDefinition* copia = schema.TableDefs().Add();
  copia->SetName("Copia");
  copia->FieldDefs().Assign(&schema.TableDefs().Items(0)->FieldDefs());
  copia->IndexDefs().Assign(&schema.TableDefs().Items(0)->IndexDefs());
  // Position 1 is the copied NOMBRE index. Moving it to Ciudad gives the cursors on Copia an index
  // that fits their key.
  copia->IndexDefs().Items(1)->SetFields("Ciudad");
  db->UpdateDatabaseStructure();
  madrid = Cursor("Ciudad", Variant("Madrid"));

  auto target = TQuarixRangeCursor::CreateExplicit(db.get(), "", Variant("Madrid"), false, "",
                                                   "Ciudad", "Copia");
  // With no key and no condition this cursor shows the whole of Copia, which lets the test see
  // records that leave another cursor's range.
  auto all = TQuarixRangeCursor::CreateExplicit(db.get(), "", Variant(), false, "", "", "Copia");
  target->Assign(*madrid);  // empty target: every source record copied in
  EXPECT_EQ(Ids(*target->DataSet()), (std::vector<int>{1, 2, 5}));

  auto soria = Cursor("Ciudad", Variant("Soria"));
  // The new records are from Soria and so fall outside the target's own Madrid range. The check
  // therefore goes through the unrestricted cursor, refreshed first because the writes were made
  // elsewhere.
  target->Assign(*soria);  // the target's records replaced by the source's
  all->DataSet()->Refresh();
  EXPECT_EQ(Ids(*all->DataSet()), (std::vector<int>{3, 4}));

  // One record on each side: edited in place.
  auto ana = Cursor("Nombre", Variant("Ana"));
  auto one = TQuarixRangeCursor::CreateExplicit(db.get(), "", Variant(3), false, "", "Id", "Copia");
  ASSERT_EQ(Ids(*one->DataSet()), (std::vector<int>{3}));
  // Record 3 takes over every value of Ana's, its key included, and becomes record 2. Record 4
  // lies outside this cursor and stays.
  one->Assign(*ana);
  all->DataSet()->Refresh();
  EXPECT_EQ(Ids(*all->DataSet()), (std::vector<int>{2, 4}));
  // Ids left the table at its end, so it must be moved back before a field is read.
  all->DataSet()->First();
  EXPECT_EQ(all->DataSet()->FieldByName("Nombre")->AsString(), "Ana");

  // An empty source empties the target.
  auto nobody = Cursor("Nombre", Variant("Nadie"));
  auto soriaCopy = TQuarixRangeCursor::CreateExplicit(db.get(), "", Variant("Soria"), false, "",
                                                      "Ciudad", "Copia");
  // The Soria range of Copia holds just record 4 by now. Record 2 is in Madrid and must survive.
  soriaCopy->Assign(*nobody);
  all->DataSet()->Refresh();
  EXPECT_EQ(Ids(*all->DataSet()), (std::vector<int>{2}));
  // The source keeps its place.
  EXPECT_EQ(soria->DataSet()->State(), db::dsBrowse);
}

}  // namespace
}  // namespace quarix
