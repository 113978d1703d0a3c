// The schema as data: versions, key texts, naming rules with renames, the
// derived state of Prepare and the stream form.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/database_schema.h"
#include "engine/components/key_text.h"
#include "engine/components/schema_version.h"
#include "platform/db/database_error.h"
#include "platform/db/stream.h"

namespace quarix::schema {
namespace {

using db::VarArrayOf;
using db::Variant;

// Catches database errors only, so any other exception escapes and fails the test. The fixed text
// in the other case lets a check tell a missing error from a wrong message.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const db::EDatabaseError& error) {
    return error.Message();
  }
  return "<no error>";
}

TEST(SchemaVersionTest, PacksComparesAndReadsVersions) {
  EXPECT_EQ(VersionMajor(MakeVersion(1, 2)), 1);
  EXPECT_EQ(VersionMinor(MakeVersion(1, 2)), 2);
  EXPECT_EQ(MakeVersion(-1, -1), kNoVersion);
  // The major part decides before the minor one, so 2.0 is above 1.9. The result is -1, 0 or 1.
  EXPECT_EQ(CompareVersions(MakeVersion(2, 0), MakeVersion(1, 9)), 1);
  EXPECT_EQ(CompareVersions(MakeVersion(1, 2), MakeVersion(1, 3)), -1);
  EXPECT_EQ(CompareVersions(MakeVersion(1, 3), MakeVersion(1, 3)), 0);
  // The no-version value sorts below every real version.
  EXPECT_EQ(CompareVersions(kNoVersion, MakeVersion(0, 0)), -1);

  struct Case {
    std::string text;
    int major, minor;
  };
  // The two halves are read separately. An unreadable major part becomes -1, while an unreadable
  // or absent minor part after a good major becomes 0, so "2.y" and "7" give 2.0 and 7.0. With
  // neither a point nor a number, the result is no version.
  for (const Case& c : {Case{"1.3", 1, 3}, Case{"", -1, -1}, Case{"N/A", -1, -1}, Case{"7", 7, 0},
                        Case{"x.4", -1, 4}, Case{"2.y", 2, 0}, Case{"-3.5", -3, 5}}) {
    const TSchemaVersion v = StrToVersion(c.text);
    EXPECT_EQ(VersionMajor(v), c.major) << c.text;
    EXPECT_EQ(VersionMinor(v), c.minor) << c.text;
  }
  EXPECT_EQ(VersionToStr(MakeVersion(1, 2)), "1.2");
  // A zero in either half prints as N/A, so the text cannot be relied on to carry a version: 2.0
  // prints as N/A, which reads back as no version.
  EXPECT_EQ(VersionToStr(MakeVersion(2, 0)), "N/A");
  EXPECT_EQ(VersionToStr(MakeVersion(0, 4)), "N/A");
  EXPECT_EQ(VersionToStr(kNoVersion), "N/A");
}

TEST(KeyTextTest, WritesAndReadsEveryKind) {
  // A key text is a letter for the kind followed by the value. An array puts each element's own
  // text in quotes and separates them with commas.
  EXPECT_EQ(VariantToKeyText(Variant(VarArrayOf({Variant(5), Variant("AB")}))), "A\"I5\",\"SAB\"");
  const Variant pair = KeyTextToVariant("A\"I5\",\"SAB\"");
  ASSERT_TRUE(pair.IsArray());
  ASSERT_EQ(pair.AsArray().size(), 2u);
  EXPECT_EQ(pair[0].AsInteger(), 5);
  EXPECT_EQ(pair[1].AsString(), "AB");

  // Unassigned, null and an empty array share the empty text, which reads back as null. An empty
  // array therefore does not survive the trip.
  EXPECT_EQ(VariantToKeyText(Variant()), "");
  EXPECT_EQ(VariantToKeyText(Variant::Null()), "");
  EXPECT_EQ(VariantToKeyText(Variant(true)), "B1");
  // A 16-bit integer gets the same letter as a full one, so the width is not part of the text.
  EXPECT_EQ(VariantToKeyText(Variant(std::int16_t{-7})), "I-7");
  EXPECT_EQ(VariantToKeyText(Variant(2.5)), "F2.5");
  EXPECT_EQ(VariantToKeyText(Variant(Variant::Array{})), "");
  EXPECT_TRUE(KeyTextToVariant("").IsNull());
  EXPECT_TRUE(KeyTextToVariant("A").IsNull());

  // Texts written with a comma separator still read.
  EXPECT_DOUBLE_EQ(KeyTextToVariant("F2,5").AsDouble(), 2.5);
  // Any number other than zero reads as true, not just the 1 that is written.
  EXPECT_EQ(KeyTextToVariant("B-3").AsBoolean(), true);
  EXPECT_EQ(KeyTextToVariant("B0").AsBoolean(), false);
  // Goes through both directions instead of fixing the text. The type is checked as well, because
  // a date must not come back as a plain number.
  const Variant date = KeyTextToVariant(VariantToKeyText(Variant::FromDateTime(45000.25)));
  EXPECT_EQ(date.VarType(), db::varDate);
  EXPECT_DOUBLE_EQ(date.AsDateTime(), 45000.25);

  // In turn: an unknown kind letter, an integer that is no number, a float without a value, and an
  // array whose quote is not closed.
  for (const std::string bad : {"X12", "Iabc", "F", "A\"Sopen"})
    EXPECT_EQ(MessageOf([&] { KeyTextToVariant(bad); }), "Invalid variant string") << bad;
  // Raw bytes have no text form, so this refusal comes from writing, not from reading.
  EXPECT_EQ(MessageOf([] {
              VariantToKeyText(Variant(Variant::Bytes{1, 2}));
            }),
            "Invalid variant string");
}

TEST(KeyTextTest, QuotesCommasAndLongArraysRoundTrip) {
  // Holds the two characters that also delimit array elements, the quote and the comma.
  const std::string tricky = "say \"hi\", ok";
  EXPECT_EQ(KeyTextToVariant(VariantToKeyText(Variant(tricky))).AsString(), tricky);

  // Numbers and tricky texts alternate, so one badly quoted element would shift or spoil its
  // neighbours.
  Variant::Array elements;
  for (int i = 0; i < 20; ++i)
    elements.push_back(i % 2 == 0 ? Variant(i) : Variant(tricky + std::to_string(i)));
  // The inner array is itself a quoted element, so its quote has to survive two levels of quoting.
  elements.push_back(Variant(VarArrayOf({Variant("in\"ner"), Variant(1)})));
  const Variant back = KeyTextToVariant(VariantToKeyText(Variant(elements)));
  ASSERT_EQ(back.AsArray().size(), elements.size());
  // Covers the twenty plain elements. The nested array at index 20 is checked by its content on
  // the next line.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(back[i], elements[i]) << i;
  EXPECT_EQ(back[20][0].AsString(), "in\"ner");
  // Texts without quotes inside keep the form stored rows already hold.
  EXPECT_EQ(VariantToKeyText(Variant(VarArrayOf({Variant("a b"), Variant(3)}))),
            "A\"Sa b\",\"I3\"");
  // Unquoted elements and blanks between them.
  const Variant loose = KeyTextToVariant("A I1, SX");
  ASSERT_EQ(loose.AsArray().size(), 2u);
  EXPECT_EQ(loose[1].AsString(), "X");
}

TEST(KeyTextTest, GuardKeysFoldAsAsked) {
  // The table and field names are folded to upper case in both modes. The flag decides only
  // whether the key value is folded too, so with false "Sabc" keeps its case. The last check shows
  // that accented letters fold as well.
  EXPECT_EQ(MakeGuardKey("Diario", "Codigo;Fecha", "Sabc", true), "DIARIO.CODIGO;FECHA=SABC");
  EXPECT_EQ(MakeGuardKey("Diario", "Codigo", "Sabc", false), "DIARIO.CODIGO=Sabc");
  EXPECT_EQ(MakeGuardKey("Año", "Código", "Sñ", true), "AÑO.CÓDIGO=SÑ");
}

// A schema with one of everything.
void FillSchema(TDatabaseSchema& schema) {
  schema.SetSchemaName("Empresa");
  schema.SetDescription("Datos de un ejercicio");
  schema.CustomFieldProps().Add("Moneda");
  TDatabaseUpdate* u1 = schema.Updates().Add();
  // The first update sets the remaining properties too, while the second has just a label. The
  // higher label, 1.3, is the one the schema reports as its version.
  u1->SetVersionLabel("1.1");
  u1->SetSQLScript("UPDATE Diario SET Importe = 0");
  u1->SetIterate(true);
  u1->SetIgnoreSQLError(true);
  u1->SetDescription("Primera");
  u1->SetTableName("Diario");
  schema.Updates().Add()->SetVersionLabel("1.3");

  TTableDefinition* clientes = schema.TableDefs().Add();
  clientes->SetName("Clientes");
  TFieldDefinition* f = clientes->FieldDefs().Add();
  f->SetName("Codigo");
  f->SetDataType(db::ftString);
  f->SetSize(12);
  f->SetRequired(true);
  f = clientes->FieldDefs().Add();
  f->SetName("Saldo");
  f->SetDataType(db::ftCurrency);
  // Saldo totals Importe over the relation Apuntes, which is added further down. The setter
  // accepts a name that does not exist yet, and Prepare is what ties the two together.
  f->SetAggregateType(aSum);
  f->SetRelationName("Apuntes");
  f->SetAggregateExpression("Importe");
  // Stays unnamed, as the one unnamed index of Clientes. The naming test relies on this when it
  // expects a second one to be refused.
  TIndexDefinition* x = clientes->IndexDefs().Add();
  x->SetFields("Codigo");
  x->SetOptions(db::ixPrimary | db::ixUnique | db::ixCaseInsensitive);
  TRelation* r = clientes->Relations().Add();
  r->SetName("Apuntes");
  r->SetKeyFields("Codigo");
  // The target is held as a name, so the relation can point at Diario before that table is
  // defined.
  r->SetForeignTable("Diario");
  r->SetForeignKeyFields("Codigo");
  r->SetRelationKind(rkChildren);
  r->SetDeleteAction(raError);
  r->SetCondition("Saldo <> 0");

  TTableDefinition* diario = schema.TableDefs().Add();
  diario->SetName("Diario");
  // Differs from the table name on purpose. Clientes sets no object type and so answers with its
  // own name.
  diario->SetObjectType("Apunte");
  diario->SetReplicate(false);
  diario->SetDescription("Libro diario");
  diario->SetTypePrefix("TX");
  diario->SetCategory("Libros");
  const char* names[] = {"Codigo", "Fecha", "Importe", "Concepto"};
  const db::TFieldType types[] = {db::ftString, db::ftDate, db::ftFloat, db::ftMemo};
  for (int i = 0; i < 4; ++i) {
    f = diario->FieldDefs().Add();
    f->SetName(names[i]);
    f->SetDataType(types[i]);
  }
  // Item 2 is Importe. It gets the remaining field properties, so that the round trip has real
  // values to lose.
  f = diario->FieldDefs().Items(2);
  f->SetPrecision(2);
  f->SetDisplayLabel("Importe (€)");
  f->SetDisplayFormat("#,##0.00");
  f->SetDisplayWidth(12);
  f->SetDefaultExpression("0");
  f->SetEditMask("999");
  f->SetDescription("Cantidad");
  f->SetEnumeration("Signos");
  f->SetInternalCalcField(true);
  f->SetAttributes(db::faHiddenCol | db::faReadonly);
  f->Props().Add("Ancho=9");
  x = diario->IndexDefs().Add();
  x->SetName("PorCodigo");
  x->SetFields("Codigo;Fecha");
  x->SetDescFields("Fecha");
  x->SetSource("Diario");
  x->SetGroupingLevel(1);
  // Setting fields clears an index's expression, so the expression needs an index of its own.
  x = diario->IndexDefs().Add();
  x->SetName("PorTexto");
  x->SetExpression("UPPER(Concepto)");
  r = diario->Relations().Add();
  r->SetName("Cliente");
  // The lists differ in length, two key fields against one foreign field, and the setters accept
  // that.
  r->SetKeyFields("Codigo;Fecha");
  r->SetForeignTable("Clientes");
  r->SetForeignKeyFields("Codigo");
  r->SetRelationKind(rkParent);
  r->SetRelationType(rtManyToOne);
  r->SetRequireOneRecord(true);
  r->SetCaseInsensitive(true);
  r->SetUpdateAction(raCascade);
  r->SetUpdateErrorMessage("No se puede");
  TTriggerDefinition* t = diario->Triggers().Add();
  t->SetName("AlBorrar");
  t->SetTriggerWhen(SetOf(ctDeleted) | SetOf(ctModified));
  t->SetTriggerType(ttAfter);
  t->SetTriggerActive(taExceptWhenReplicating);
  t->SetSQLScript("DELETE FROM Log");

  TEnumeration* e = schema.Enumerations().Add();
  e->SetName("Signos");
  e->SetDisplayLabel("Signo");
  e->SetTypePrefix("sg");
  e->SetIntConsts(true);
  // Two items but one entry in each description list: the lists need not be equally long.
  e->Items().Add("D");
  e->Items().Add("H");
  e->Descriptions().Add("Debe");
  e->ShortDescriptions().Add("D.");
}

// Gives the whole schema as bytes, which lets the tests compare two schemas by comparing strings.
// The bytes may include zeros, so the string is sized first and not built as C text.
std::string StreamOf(const TDatabaseSchema& schema) {
  db::TMemoryStream stream;
  schema.SaveToStream(stream);
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  // Writing leaves the position at the end, so without the rewind there would be nothing to read.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// The empty case skips the write and still loads from an empty stream, which the truncation test
// needs for length 0.
void LoadBytes(TDatabaseSchema& schema, const std::string& bytes) {
  db::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  schema.LoadFromStream(stream);
}

TEST(DatabaseSchemaTest, StreamFormRoundTripsEveryProperty) {
  TDatabaseSchema schema;
  FillSchema(schema);
  const std::string bytes = StreamOf(schema);

  TDatabaseSchema copy;
  LoadBytes(copy, bytes);
  // Every property is written, so equal streams mean equal properties.
  EXPECT_EQ(StreamOf(copy), bytes);
  EXPECT_EQ(copy.SchemaName(), "Empresa");
  EXPECT_EQ(copy.VersionLabel(), "1.3");
  ASSERT_EQ(copy.TableDefs().Count(), 2);
  // Found despite the different case, since names are looked up without regard to it.
  const TTableDefinition* diario = copy.TableDefs().Find("DIARIO");
  ASSERT_NE(diario, nullptr);
  EXPECT_EQ(diario->ObjectType(), "Apunte");
  EXPECT_EQ(diario->FieldDefs().Items(2)->DisplayLabel(), "Importe (€)");
  EXPECT_EQ(diario->IndexDefs().Find("PorTexto")->Expression(), "UPPER(Concepto)");
  EXPECT_EQ(diario->IndexDefs().Find("PorTexto")->Fields(), "");
  EXPECT_EQ(diario->Relations().FindRelation("Cliente")->UpdateErrorMessage(), "No se puede");
  EXPECT_EQ(diario->Triggers().Items(0)->TriggerType(), ttAfter);
  EXPECT_EQ(copy.Enumerations().Find("signos")->ShortDescriptions()[0], "D.");
  // Field definitions fill a string list with their names.
  db::TStringList names;
  // The source is a list of definitions, not of strings. Assign takes the name of each field in
  // list order.
  names.Assign(&diario->FieldDefs());
  EXPECT_EQ(names.CommaText(), "Codigo,Fecha,Importe,Concepto");

  TDatabaseSchema assigned;
  // A copy made in memory has to give the same bytes as one that went through the stream.
  assigned.Assign(&schema);
  EXPECT_EQ(StreamOf(assigned), bytes);
}

TEST(DatabaseSchemaTest, EveryTruncationIsRefusedAndLeavesTheSchemaAsItWas) {
  TDatabaseSchema source;
  FillSchema(source);
  const std::string bytes = StreamOf(source);

  TDatabaseSchema target;
  // The target is not empty, so a load that clears it before failing would show in the comparison.
  target.TableDefs().Add()->SetName("Anterior");
  const std::string before = StreamOf(target);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_EQ(MessageOf([&] { LoadBytes(target, bytes.substr(0, length)); }),
              "Error reading stream")
        << length;
    // Stops at the first change, because later rounds compare the same target with the same bytes.
    ASSERT_EQ(StreamOf(target), before) << length;
  }
  // Damage inside: Diario's field Fecha renamed to a twin of Codigo, a
  // clash that no writer makes.
  std::string twin = bytes;
  // The length of 5 is passed explicitly because the text holds zero bytes, where the constructor
  // would otherwise stop. The four bytes before the name are its length, so the twin needs 6 for
  // Codigo where Fecha has 5.
  const std::string fecha = std::string("\x06\x05\x00\x00\x00", 5) + "Fecha";
  const auto pos = twin.find(fecha);
  ASSERT_NE(pos, std::string::npos);
  twin.replace(pos, fecha.size(), std::string("\x06\x06\x00\x00\x00", 5) + "Codigo");
  // The bytes are well formed here, so the refusal comes from the rule that field names in a table
  // are unique.
  EXPECT_EQ(MessageOf([&] { LoadBytes(target, twin); }), "Error reading stream");

  bool told = false;
  target.OnReadError = [&](db::TReader*, const std::string& message, bool& handled) {
    told = message == "Error reading stream";
    // Marking the error as handled stops the exception, so the load returns normally. The schema
    // must still be unchanged.
    handled = true;
  };
  LoadBytes(target, bytes.substr(0, bytes.size() / 2));
  EXPECT_TRUE(told);
  EXPECT_EQ(StreamOf(target), before);
}

TEST(DatabaseSchemaTest, DamagedBytesAreRefusedOrReadNeverCrash) {
  TDatabaseSchema source;
  FillSchema(source);
  const std::string bytes = StreamOf(source);
  int refused = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // One mask flips all the bits of a byte, the other just the highest, so a value is damaged in
    // two different ways.
    for (const unsigned char mask : {0xFFu, 0x80u}) {
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ mask);
      // A fresh target each round, because damaged bytes that still load leave their content
      // behind.
      TDatabaseSchema target;
      const std::string message = MessageOf([&] { LoadBytes(target, damaged); });
      // A flipped byte may just change a letter or a number, and the result still loads. That is
      // accepted, so only refusals are examined further.
      if (message == "<no error>") continue;
      ASSERT_EQ(message, "Error reading stream") << at;
      EXPECT_EQ(target.TableDefs().Count(), 0) << at;
      ++refused;
    }
  }
  // Without this the test would also pass if no damage at all were noticed.
  EXPECT_GT(refused, 0);
}

TEST(DatabaseSchemaTest, RenamingAFieldRewritesEveryListThatNamesIt) {
  TDatabaseSchema schema;
  FillSchema(schema);
  TTableDefinition* diario = schema.TableDefs().Find("Diario");
  TTableDefinition* clientes = schema.TableDefs().Find("Clientes");
  // Clientes' relation points at Diario by Codigo; make it name both fields.
  clientes->Relations().Items(0)->SetForeignKeyFields("codigo;Fecha");
  TIndexDefinition* byCode = diario->IndexDefs().Find("PorCodigo");
  // Puts the field into a second list of the same index, so the rename has to reach both.
  byCode->SetDescFields("Codigo");
  // Prepared first, so that the later check shows the rename itself discarding the prepared state.
  schema.Prepare();

  // The blanks around the name are trimmed before it is stored and before it goes into the lists.
  // In Clientes the entry was written as "codigo", so the match ignores case.
  diario->FieldDefs().Find("Codigo")->SetName("  Code ");
  EXPECT_EQ(diario->FieldDefs().Items(0)->Name(), "Code");
  EXPECT_EQ(diario->FieldDefs().Items(0)->RenamedFrom(), "Codigo");
  EXPECT_EQ(byCode->Fields(), "Code;Fecha");
  EXPECT_EQ(byCode->DescFields(), "Code");
  EXPECT_EQ(diario->Relations().Items(0)->KeyFields(), "Code;Fecha");
  EXPECT_EQ(clientes->Relations().Items(0)->ForeignKeyFields(), "Code;Fecha");
  // Clientes' own Codigo and its lists are another table's business.
  EXPECT_EQ(clientes->IndexDefs().Items(0)->Fields(), "Codigo");
  EXPECT_EQ(clientes->Relations().Items(0)->KeyFields(), "Codigo");
  EXPECT_FALSE(schema.Prepared());

  diario->FieldDefs().Items(0)->SetName("Codigo");
  // Holds the name just before the last change, so going back to Codigo records Code instead of
  // clearing it.
  EXPECT_EQ(diario->FieldDefs().Items(0)->RenamedFrom(), "Code");
  EXPECT_EQ(byCode->Fields(), "Codigo;Fecha");

  // A table rename reaches the relations that point at it.
  diario->SetName("Apuntes");
  EXPECT_EQ(clientes->Relations().Items(0)->ForeignTable(), "Apuntes");
  // Diario has an object type of its own, so renaming the table does not change it.
  EXPECT_EQ(diario->ObjectType(), "Apunte");
}

TEST(DatabaseSchemaTest, NamingRulesRefuseAndLeaveTheItemUnchanged) {
  TDatabaseSchema schema;
  FillSchema(schema);
  TTableDefinition* diario = schema.TableDefs().Find("Diario");
  TTableDefinition* clientes = schema.TableDefs().Find("Clientes");
  TFieldDefinition* fecha = diario->FieldDefs().Find("Fecha");
  struct Case {
    std::function<void()> action;
    std::string message;
  };
  // The names are compared without case, and a single blank counts as empty. Clientes cannot be
  // called Apunte because, having no object type of its own, it would take that name as one, and
  // Diario already has it.
  const Case cases[] = {
      {[&] { fecha->SetName(" "); }, "Field name must not be empty"},
      {[&] { fecha->SetName("importe"); }, "Field name must be unique: importe"},
      {[&] { clientes->IndexDefs().Add()->SetName(""); }, "Index name must be unique: "},
      {[&] { diario->IndexDefs().Items(0)->SetName("PORTEXTO"); },
       "Index name must be unique: PORTEXTO"},
      {[&] { diario->SetName(""); }, "Table name must not be empty"},
      {[&] { diario->SetName("clientes"); }, "Table name must be unique: clientes"},
      {[&] { clientes->SetName("Apunte"); }, "Object type must be unique: Apunte"},
      {[&] { clientes->SetObjectType("APUNTE"); }, "Object type must be unique: APUNTE"},
      {[&] { diario->Relations().Items(0)->SetName(""); },
       "Relation constaint name must not be empty"},
      {[&] {
         TRelation* r = diario->Relations().Add();
         r->SetName("cliente");
       },
       "Relation constaint name must be unique"},
      {[&] { diario->Triggers().Items(0)->SetName(""); }, "Trigger name must not be empty"},
      {[&] { diario->Triggers().Add()->SetName("alborrar"); },
       "Trigger name must be unique: alborrar"},
      {[&] { schema.Enumerations().Add()->SetName("SIGNOS"); },
       "Enumeration name must be unique: SIGNOS"},
  };
  // The cases run in order on one schema, so a refused change must leave it fit for the next case.
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.action), c.message);
  EXPECT_EQ(fecha->Name(), "Fecha");
  EXPECT_EQ(diario->Name(), "Diario");
  EXPECT_EQ(clientes->ObjectType(), "Clientes");

  // Renaming an enumeration carries into the fields that use it.
  schema.Enumerations().Find("Signos")->SetName("Lados");
  EXPECT_EQ(diario->FieldDefs().Find("Importe")->Enumeration(), "Lados");
}

TEST(DatabaseSchemaTest, VersionFollowsTheUpdates) {
  TDatabaseSchema schema;
  // With no updates the version is 0.0, while one update without a label already makes it no
  // version.
  EXPECT_EQ(schema.Version(), MakeVersion(0, 0));
  EXPECT_EQ(schema.VersionLabel(), "N/A");
  TDatabaseUpdate* two = schema.Updates().Add();
  EXPECT_EQ(schema.Version(), kNoVersion);
  two->SetVersionLabel("2.0");
  // The label reads N/A because the minor part is zero, yet the version behind it is still 2.0, as
  // the next check shows.
  EXPECT_EQ(two->VersionLabel(), "N/A");
  EXPECT_EQ(schema.Version(), MakeVersion(2, 0));
  schema.Updates().Add()->SetVersionLabel("1.9");
  // The highest version counts, not the last in the list, so adding 1.9 after 2.0 changes nothing.
  EXPECT_EQ(schema.Version(), MakeVersion(2, 0));
  two->SetDescription("Nueva");
  // The display name shows 2.0 where the label gives N/A, so the two must not be used for one
  // another.
  EXPECT_EQ(two->DisplayName(), "2.0 - Nueva");
  schema.Updates().Delete(0);
  EXPECT_EQ(schema.VersionLabel(), "1.9");
  // The version is derived from the updates, so setting a label on the schema has no effect.
  schema.SetVersionLabel("5.5");
  EXPECT_EQ(schema.VersionLabel(), "1.9");
}

TEST(DatabaseSchemaTest, IndexOptionsAndGeneratedMessages) {
  TDatabaseSchema schema;
  TTableDefinition* table = schema.TableDefs().Add();
  table->SetName("T");
  TIndexDefinition* index = table->IndexDefs().Add();
  index->SetName("X");
  index->SetDescFields("A");
  EXPECT_TRUE(index->Options() & db::ixDescending);
  // Naming descending fields turns the option on, but emptying the list does not turn it off
  // again.
  index->SetDescFields("");
  EXPECT_TRUE(index->Options() & db::ixDescending);
  index->SetCaseInsFields("A");
  EXPECT_TRUE(index->Options() & db::ixCaseInsensitive);
  index->SetExpression("A+B");
  // Fields and expression exclude each other, and setting the fields drops the expression.
  index->SetFields("A;B");
  EXPECT_EQ(index->Expression(), "");
  EXPECT_EQ(index->Fields(), "A;B");
  TIndexDefinition* primary = table->IndexDefs().Add();
  primary->SetOptions(db::ixPrimary);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");

  TRelation* relation = table->Relations().Add();
  relation->SetName("R");
  relation->SetKeyFields("A");
  relation->SetForeignTable("U");
  relation->SetForeignKeyFields("B");
  // The message stays empty until the action is raError. It is then built from the names of both
  // tables.
  EXPECT_EQ(relation->DeleteErrorMessage(), "");
  relation->SetDeleteAction(raError);
  EXPECT_EQ(
      relation->DeleteErrorMessage(),
      "Record in the T table cannot be deleted, because it already has related records in the U "
      "table. Please delete those records prior to deleting the master record.");
  relation->SetRequireOneRecord(true);
  EXPECT_EQ(relation->RequireRecordErrorMessage(),
            "Field A in the T table does not contain a valid or null reference to the U table.");
  EXPECT_EQ(relation->DisplayName(), "R = A -> U(B)");

  TFieldDefinition* field = table->FieldDefs().Add();
  field->SetName("A");
  // Set before the type to show that choosing a type resets precision and size: 20 for a string, 4
  // for BCD and 0 for an integer.
  field->SetPrecision(3);
  field->SetDataType(db::ftString);
  EXPECT_EQ(field->Size(), 20);
  EXPECT_EQ(field->Precision(), 0);
  field->SetDataType(db::ftBCD);
  EXPECT_EQ(field->Size(), 4);
  field->SetDataType(db::ftInteger);
  EXPECT_EQ(field->Size(), 0);
}

TEST(DatabaseSchemaTest, PrepareBuildsAggregateLinksKeysAndLevels) {
  TDatabaseSchema schema;
  FillSchema(schema);
  TTableDefinition* diario = schema.TableDefs().Find("Diario");
  TTableDefinition* clientes = schema.TableDefs().Find("Clientes");
  // Before Prepare the relations have not been worked out, so Diario still counts as top level.
  // Afterwards its tie to Clientes takes it off that level.
  EXPECT_TRUE(diario->IsTopLevel());
  schema.Prepare();
  ASSERT_TRUE(schema.Prepared());
  // The link sits on Diario, whose rows feed the total, and points back at Saldo in Clientes.
  // Prepare builds it from the field's aggregate settings and the relation Apuntes, whose
  // condition it also carries.
  ASSERT_EQ(diario->AggregateLinks().Count(), 1);
  const TAggregateLink* link = diario->AggregateLinks().Items(0);
  EXPECT_EQ(link->ForeignTable(), "Clientes");
  EXPECT_EQ(link->KeyFields(), "Codigo");
  EXPECT_EQ(link->FieldName(), "Saldo");
  EXPECT_EQ(link->AggregateType(), aSum);
  EXPECT_EQ(link->ForeignCondition(), "Saldo <> 0");
  EXPECT_EQ(clientes->AggregateLinks().Count(), 0);
  // Both values come from the index marked ixPrimary: its field list, and whether its options
  // include ixCaseInsensitive.
  EXPECT_EQ(clientes->PrimaryKeyFields(), "Codigo");
  EXPECT_TRUE(clientes->PrimaryKeyCaseInsensitive());
  EXPECT_FALSE(diario->IsTopLevel());
  EXPECT_TRUE(clientes->IsTopLevel());
  EXPECT_EQ(schema.FindObjectType("apunte"), diario);
  // Diario is found by its object type Apunte, so its table name does not count here.
  EXPECT_EQ(schema.FindObjectType("Diario"), nullptr);
  EXPECT_EQ(schema.FindTableDef(nullptr, "clientes"), clientes);

  // Changing the aggregate drops the links at once, not at the next Prepare, so the link pointer
  // above must not be used from here on.
  clientes->FieldDefs().Find("Saldo")->SetAggregateType(aCount);
  EXPECT_FALSE(schema.Prepared());
  EXPECT_EQ(diario->AggregateLinks().Count(), 0);
  schema.Prepare();
  EXPECT_EQ(diario->AggregateLinks().Items(0)->AggregateType(), aCount);
  // Removing a table also discards the prepared state, because links and levels depend on the
  // tables present.
  schema.TableDefs().Delete(0);
  EXPECT_FALSE(schema.Prepared());
}

}  // namespace
}  // namespace quarix::schema
