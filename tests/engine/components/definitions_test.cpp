// Field and index definitions of the table component: sizes checked against
// types, values refused without leaving half a definition, the index rules,
// the search for an index that serves a field list, and the extra field
// values carried into a table file and read back from it.
#include <functional>
#include <string>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"

namespace quarix {

namespace {

// Definitions are checked mostly in memory, on tables that are never created, and at the end
// through a real file that one component writes and another reads. Refusals are compared by
// message, with "(nothing raised)" standing for acceptance, and the list is then examined for what
// the refusal left behind. The component name "Tabla" matters because the messages begin with it.
std::string TextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Looked for inside the message and not compared whole, so the text around it is free to vary.
constexpr const char* kBadSize = "Tamaño de archivo inválido";

}  // namespace

class DefinitionsTest : public ComponentsTest {
 protected:
  // Gives the caller a component that is neither opened nor created. The folder path serves as
  // database name, so no database component is needed, and two calls with one name give two
  // components on the same file.
  std::unique_ptr<TQuarixTable> Table(const std::string& name) {
    auto t = std::make_unique<TQuarixTable>();
    t->SetName("Tabla");
    t->SetDatabaseName(folder.path());
    t->SetTableName(name);
    return t;
  }
};

TEST_F(DefinitionsTest, SizesAreCheckedAgainstTheTypeAndARefusedSizeStaysStored) {
  TQuarixTable table;
  TQuarixFieldDef* def = table.FieldDefs().AddFieldDef();
  // Choosing the string type sets the size to 20 without being asked.
  def->SetDataType(db::ftString);
  EXPECT_EQ(def->Size(), 20);
  // The setter raises but keeps 600, so code that catches the error must set a valid size itself.
  EXPECT_NE(TextOf([&] { def->SetSize(600); }).find(kBadSize), std::string::npos);
  EXPECT_EQ(def->Size(), 600);
  def->SetSize(0);  // no check at 0
  EXPECT_EQ(def->Size(), 0);

  // Strings and BCD are tried on both sides of their upper limit, 512/513 and 32/33. Integer and
  // date refuse the sizes given here.
  struct {
    db::TFieldType type;
    int size;
    bool valid;
  } const kCases[] = {{db::ftString, 512, true},  {db::ftString, 513, false},
                      {db::ftBytes, 1, true},     {db::ftInteger, 5, false},
                      {db::ftBCD, 32, true},      {db::ftBCD, 33, false},
                      {db::ftGuid, 38, true},     {db::ftDate, 4, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
    EXPECT_EQ(TextOf([&] { CheckFieldSize(c.type, c.size); }) == "(nothing raised)", c.valid);
  }
}

TEST_F(DefinitionsTest, AFieldThatCannotBeAddedLeavesNoDefinitionBehind) {
  auto table = Table("T");
  TQuarixFieldDefs& defs = table->FieldDefs();
  defs.Add("Codigo", db::ftString, 10, true, "A");
  // Three ways to fail: no name, a size too large, and a name that differs from "Codigo" in case
  // alone. The count must still be 1 and the first definition must keep its default.
  EXPECT_EQ(TextOf([&] { defs.Add("", db::ftInteger, 0, false, ""); }),
            "Tabla: Falta el nombre del campo");
  EXPECT_NE(TextOf([&] { defs.Add("Grande", db::ftString, 900, false, ""); }).find(kBadSize),
            std::string::npos);
  EXPECT_NE(TextOf([&] { defs.Add("codigo", db::ftInteger, 0, false, ""); }), "(nothing raised)");
  ASSERT_EQ(defs.Count(), 1);
  EXPECT_EQ(defs.Find("CODIGO")->DefaultValue(), "A");
  EXPECT_EQ(TextOf([&] { defs.Find("Nada"); }), "Tabla: Campo 'Nada' no encontrado");
  // Position and field number are independent: this one stands at 0 but carries number 7.
  defs.Insert(0, 7, "Primero", db::ftInteger, 0, false);
  EXPECT_EQ(defs.Items(0)->Name(), "Primero");
  EXPECT_EQ(defs.Items(0)->FieldNo(), 7);
}

TEST_F(DefinitionsTest, IndexOptionsFollowTheirFields) {
  TQuarixTable table;
  table.SetName("Tabla");
  TQuarixIndexDefs& defs = table.IndexDefs();
  // Descending without a field list covers all the fields, here "A;B".
  TQuarixIndexDef* both = defs.Add("Ambos", "A;B", db::ixDescending);
  EXPECT_EQ(both->DescFields(), "A;B");
  // The reverse also holds: naming a descending field switches the option on, though 0 was passed.
  TQuarixIndexDef* some = defs.Add("Algunos", "A;B", 0, "B");
  EXPECT_NE(some->Options() & db::ixDescending, 0u);
  EXPECT_EQ(some->DescFields(), "B");
  // With the expression option "A" is taken as an expression, so the field list reads as empty.
  TQuarixIndexDef* expression = defs.Add("Expr", "A", db::ixExpression);
  EXPECT_EQ(expression->Fields(), "");
  expression->SetFields("A");  // even the same text ends the expression
  EXPECT_EQ(expression->Fields(), "A");
  EXPECT_EQ(expression->Options() & db::ixExpression, 0u);
  TQuarixIndexDef* primary = defs.Add("", "A", db::ixPrimary, "", icDuplicateByte);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  EXPECT_EQ(TextOf([&] { defs.Add("ambos", "B", 0); }), "Tabla: Nombre de índice duplicado 'ambos'");
  EXPECT_EQ(TextOf([&] { defs.Find("Otro"); }), "Tabla: Indice 'Otro' no encontrado");

  // A definition without a list can stand alone, which makes it a plain target for Assign.
  TQuarixIndexDef copy(nullptr);
  copy.Assign(primary);
  EXPECT_EQ(copy.Compression(), icDuplicateByte);
  db::TIndexDef plain(nullptr);
  plain.SetFields("A;B");
  // Assigning from the platform's definition resets the compression to icNone; the icDuplicateByte
  // copied just before does not linger.
  copy.Assign(&plain);
  EXPECT_EQ(copy.Fields(), "A;B");
  EXPECT_EQ(copy.Compression(), icNone);
}

TEST_F(DefinitionsTest, AnIndexServesAFieldListWhenItsFieldsEqualOrGoOnAfterASemicolon) {
  TQuarixTable table;
  table.SetName("Tabla");
  TQuarixIndexDefs& defs = table.IndexDefs();
  // For "codigo", Postal fails because no semicolon follows the match, Bajando because it is
  // descending and SinCaso because it ignores case, which leaves PorNombre.
  defs.Add("Postal", "CodigoPostal", 0);
  defs.Add("Bajando", "Codigo", db::ixDescending);
  defs.Add("PorNombre", "Codigo;Nombre", 0);
  defs.Add("SinCaso", "Codigo;Fecha", db::ixCaseInsensitive);
  defs.SetUpdated(true);  // definitions made by hand, not read from a file
  EXPECT_EQ(defs.FindIndexForFields("codigo", false)->Name(), "PorNombre");
  EXPECT_EQ(defs.FindIndexForFields("Codigo", true)->Name(), "SinCaso");
  EXPECT_EQ(defs.FindIndexForFields("CodigoPostal", false)->Name(), "Postal");
  // Nombre stands second in PorNombre, and an index serves a list only from its first field. Find
  // answers null, Get raises.
  EXPECT_EQ(defs.FindIndexForFields("Nombre", false), nullptr);
  EXPECT_EQ(TextOf([&] { defs.GetIndexForFields("Nombre"); }),
            "Tabla: Sin índice para los campos 'Nombre'");
}

TEST_F(DefinitionsTest, DefaultsLimitsDescriptionsCaseAndCompressionReachTheTableFile) {
  {
    // The writing component is destroyed at the end of this block, so what is checked below comes
    // from the file.
    auto t = Table("Configu");
    t->FieldDefs().Add("Id", db::ftInteger, 0, true, "", "1", "99", "Clave");
    t->FieldDefs().Add("IVA_Defecto", db::ftBCD, 2, false, "18", "0", "99.99", "IVA por defecto");
    t->FieldDefs().Add("Nombre", db::ftString, 30, false, "", "", "", "", fcUpperCase);
    t->FieldDefs().Add("Logo", db::ftBlob, 0, false, "", "", "", "", fcNoChange, 6);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("PorNombre", "Nombre", db::ixCaseInsensitive, "", icTrailingByte);
    t->CreateTable();
  }
  auto t = Table("Configu");
  // Fields and indexes are read separately, each by its own Update, from a table that is not
  // opened here.
  t->FieldDefs().Update();
  TQuarixFieldDefs& defs = t->FieldDefs();
  ASSERT_EQ(defs.Count(), 4);
  EXPECT_EQ(defs.Find("Id")->MinValue(), "1");
  EXPECT_EQ(defs.Find("Id")->MaxValue(), "99");
  EXPECT_EQ(defs.Find("Id")->Description(), "Clave");
  EXPECT_EQ(defs.Find("IVA_Defecto")->DefaultValue(), "18");
  // For BCD the size 2 is the number of decimals, and it must come back as such.
  EXPECT_EQ(defs.Find("IVA_Defecto")->Size(), 2);
  EXPECT_EQ(defs.Find("Nombre")->CharCase(), fcUpperCase);
  EXPECT_EQ(defs.Find("Logo")->Compression(), 6);
  t->IndexDefs().Update();
  EXPECT_EQ(t->IndexDefs().Find("PorNombre")->Compression(), icTrailingByte);
  EXPECT_EQ(t->IndexDefs().FindIndexForFields("Nombre", true)->Name(), "PorNombre");
}

}  // namespace quarix
