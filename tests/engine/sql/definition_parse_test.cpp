// CREATE TABLE, CREATE INDEX, ALTER TABLE and the other statements.
#include "engine/core/format/field_types.h"
#include "parse_error_case.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

using DefinitionParse = SqlTest;

// SQL text goes through Parse or Prepare, and the tests read the result back from the TDataQuery
// it fills, the statement's kind, target, options and lists of columns and indexes. Parse hands
// over the query itself, while Prepare gives the statement, whose Query(), StatementKind() and
// TableName() are checked too. Tests of accepted statements come first, then a table of rejected
// ones, each with its message and the line and column it must name. Two constant tables of
// statements drive the loops and the parameterized test, so adding a row to one adds a check.
TEST_F(DefinitionParse, CreateTableColumnsKeysAndOptions) {
  // The line breaks inside this text matter: the Line and Column checks below count them. The
  // options also stand in the order the grammar takes them, apart from the two USER versions,
  // which another test writes the other way round.
  TDataQuery& q = Parse(
      "CREATE TABLE IF NOT EXISTS \"Ventas\" (\n"
      "  Id AUTOINC NOT NULL PRIMARY KEY,\n"
      "  Nombre VARCHAR(40) DESCRIPTION 'Nombre' NULLABLE UNIQUE DEFAULT 'x' CHARCASE UPPER,\n"
      "  Importe DECIMAL(12, 2) DEFAULT -5 MIN +0 MAXIMUM 1e6 COMPRESS 3,\n"
      "  Alta DATE DEFAULT CURRENT_DATE,\n"
      "  Datos BYTES(16), Nota MEMO,\n"
      "  CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (Nombre DESC, Id) COMPRESS FULL\n"
      "  TEXT INDEX (Nombre, Nota) STOP WORDS 'el la' || ' los' SPACE CHARS ' -' "
      "INCLUDE CHARS '_'\n"
      "  DESCRIPTION 'Tabla' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0\n"
      "  ENCRYPTED WITH 'clave' USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)");
  EXPECT_EQ(q.Kind, skCreateTable);
  EXPECT_TRUE(q.IfNotExists);
  EXPECT_EQ(q.TargetTable, "Ventas");
  // A wrong count must stop the test here, since the checks below index the list. Datos and Nota
  // share one line of the SQL but are two columns, which makes six.
  ASSERT_EQ(q.CreateFields.size(), 6u);
  const auto& f = q.CreateFields;
  EXPECT_EQ(f[0]->DataType, ftInteger);
  EXPECT_EQ(f[0]->SubType, fstAutoInc);
  EXPECT_TRUE(f[0]->Required);
  EXPECT_EQ(f[1]->Name, "Nombre");
  EXPECT_EQ(f[1]->DataType, ftString);
  EXPECT_EQ(f[1]->Size, 40);
  EXPECT_EQ(f[1]->Description, "Nombre");
  // NULLABLE was written out, so the flag is set although Required stays false. The flag tells a
  // stated nullability from one left unsaid.
  EXPECT_TRUE(f[1]->NullabilityGiven);
  EXPECT_FALSE(f[1]->Required);
  EXPECT_EQ(f[1]->DefaultValue, "x");
  EXPECT_EQ(f[1]->CharCase, TFieldCharCase::Upper);
  EXPECT_EQ(f[2]->DataType, ftBCD);
  EXPECT_EQ(f[2]->Scale, 2);
  // Defaults and bounds are kept as the text that was written, sign and exponent included: -5
  // stays "-5", +0 stays "+0" and 1e6 is not turned into 1000000. A quoted default such as 'x'
  // loses its quotes.
  EXPECT_EQ(f[2]->DefaultValue, "-5");
  EXPECT_EQ(f[2]->MinimumValue, "+0");
  EXPECT_EQ(f[2]->MaximumValue, "1e6");
  EXPECT_EQ(f[2]->Compression, 3);
  // The word itself is stored, not the date on which the statement was parsed.
  EXPECT_EQ(f[3]->DefaultValue, "CURRENT_DATE");
  EXPECT_EQ(f[4]->DataType, ftBytes);
  EXPECT_EQ(f[4]->Size, 16);
  EXPECT_EQ(f[5]->SubType, fstMemo);

  // The column keys come first, in the order written; the table's key
  // keeps no name.
  ASSERT_EQ(q.CreateIndexes.size(), 3u);
  // A PRIMARY KEY written on a column gives an index with an empty name, while UNIQUE on a column
  // gives one named after that column.
  EXPECT_EQ(q.CreateIndexes[0]->Name, "");
  EXPECT_EQ(q.CreateIndexes[0]->Fields[0]->Name, "Id");
  EXPECT_EQ(q.CreateIndexes[0]->Line, 2);
  EXPECT_TRUE(q.CreateIndexes[1]->Unique);
  EXPECT_EQ(q.CreateIndexes[1]->Name, "Nombre");
  const TCreateIndex& key = *q.CreateIndexes[2];
  EXPECT_EQ(key.Name, "");
  EXPECT_TRUE(key.Unique);
  EXPECT_TRUE(key.NoCase);
  EXPECT_EQ(key.Compression, icFull);
  ASSERT_EQ(key.Fields.size(), 2u);
  EXPECT_TRUE(key.Fields[0]->Descending);
  // Places count from 1 and point at the start of the clause: CONSTRAINT is on the seventh line of
  // the text, after two blanks, hence column 3.
  EXPECT_EQ(key.Line, 7);
  EXPECT_EQ(key.Column, 3);

  ASSERT_NE(q.TextIndex, nullptr);
  EXPECT_EQ(q.TextIndex->Fields.size(), 2u);
  // The two literals are joined before the words are split: 'el la' and ' los' give "el la los",
  // then three words. Without the blank that opens the second literal, the last two would run
  // together as "lalos".
  EXPECT_EQ(q.StopWords, (std::vector<std::string>{"el", "la", "los"}));
  EXPECT_TRUE(q.SpaceChars.test(' '));
  EXPECT_TRUE(q.SpaceChars.test('-'));
  // The count shows that the set holds the blank and the hyphen and no other character.
  EXPECT_EQ(q.SpaceChars.count(), 2u);
  EXPECT_TRUE(q.IncludeChars.test('_'));
  EXPECT_EQ(q.Description, "Tabla");
  EXPECT_EQ(q.IndexPageSize, 8192);
  EXPECT_EQ(q.BlobBlockSize, 1024);
  // LOCALE CODE 0 gives the same id that a statement without the clause has, so this flag is what
  // tells the two apart.
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_EQ(q.Password, "clave");
  EXPECT_EQ(q.UserMajorVersion, 2);
  EXPECT_EQ(q.UserMinorVersion, 3);
  EXPECT_EQ(q.LastAutoInc, 100);
  EXPECT_TRUE(q.RestructureNeeded);
}

TEST_F(DefinitionParse, CreateTableDefaults) {
  TDataQuery& q = Parse("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(q.IndexPageSize, 4096);
  EXPECT_EQ(q.BlobBlockSize, 512);
  EXPECT_EQ(q.UserMajorVersion, 1);
  EXPECT_EQ(q.UserMinorVersion, 0);
  // Without LAST AUTOINC the value stays -1, which differs from a written 0.
  EXPECT_EQ(q.LastAutoInc, -1);
  EXPECT_EQ(q.LocaleId, 0u);
  EXPECT_FALSE(q.RestructureNeeded);
  // No TEXT INDEX clause leaves a null pointer. An empty list, TEXT INDEX (), gives an object with
  // no fields instead, so code that reads it must tell the two cases apart.
  EXPECT_EQ(q.TextIndex, nullptr);
  EXPECT_TRUE(q.CreateIndexes.empty());
}

// Options may follow the last column or the table's key directly. Some are also taken after a
// comma, as DESCRIPTION and TEXT INDEX are here, but INDEX PAGE SIZE is not: after a comma INDEX
// is read as a column name, as the first error case shows.
TEST_F(DefinitionParse, TableOptionsFollowTheColumnsWithoutAComma) {
  EXPECT_EQ(Parse("CREATE TABLE t (a INTEGER INDEX PAGE SIZE 1024)").IndexPageSize, 1024);
  EXPECT_EQ(Parse("CREATE TABLE t (a INTEGER, PRIMARY KEY (a) INDEX PAGE SIZE 1024)").IndexPageSize,
            1024);
  TDataQuery& q = Parse("CREATE TABLE t (a INTEGER, DESCRIPTION 'x')");
  EXPECT_EQ(q.Description, "x");
  // The size of 1 proves that DESCRIPTION was taken as the table's option and not as a second
  // column.
  EXPECT_EQ(q.CreateFields.size(), 1u);
  EXPECT_EQ(Parse("CREATE TABLE t (a INTEGER, TEXT INDEX ())").TextIndex->Fields.size(), 0u);
}

TEST_F(DefinitionParse, CreateIndexFlagsInEitherOrder) {
  for (const char* text : {"CREATE NOCASE UNIQUE INDEX i ON t (a) COMPRESS DUPBYTE",
                           "CREATE UNIQUE NOCASE INDEX i ON t (a) COMPRESS DUPBYTE"}) {
    TQueryStatement& s = Prepare(text);
    TDataQuery& q = *s.Query();
    EXPECT_EQ(s.StatementKind(), skCreateIndex);
    EXPECT_EQ(s.TableName(), "t");
    ASSERT_EQ(q.CreateIndexes.size(), 1u);
    EXPECT_EQ(q.CreateIndexes[0]->Name, "i");
    EXPECT_TRUE(q.CreateIndexes[0]->Unique);
    EXPECT_TRUE(q.CreateIndexes[0]->NoCase);
    EXPECT_EQ(q.CreateIndexes[0]->Compression, icDuplicateByte);
  }
  // RecordID is accepted as the indexed name, and an index without the flag words is not unique.
  TDataQuery& plain = Parse("CREATE INDEX IF NOT EXISTS i ON t (RecordID)");
  EXPECT_TRUE(plain.IfNotExists);
  EXPECT_FALSE(plain.CreateIndexes[0]->Unique);
}

TEST_F(DefinitionParse, AlterTableActions) {
  TQueryStatement& s = Prepare(
      "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS x INTEGER AT 2 NOT NULL, "
      "REDEFINE a b VARCHAR(20), REDEFINE c NOT NULL, DROP COLUMN IF EXISTS y INTEGER, "
      "DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (b), "
      "DESCRIPTION 'z' NOBACKUP");
  TDataQuery& q = *s.Query();
  EXPECT_EQ(s.StatementKind(), skAlterTable);
  EXPECT_EQ(s.TableName(), "t");
  EXPECT_TRUE(q.IfExists);
  // Added, redefined and dropped columns share one list in the order written: x, a, c, y. The
  // IsAdd, IsRedefine and IsDrop flags tell them apart, and the keys are kept the same way in
  // CreateIndexes.
  ASSERT_EQ(q.CreateFields.size(), 4u);
  const auto& f = q.CreateFields;
  EXPECT_TRUE(f[0]->IsAdd);
  EXPECT_TRUE(f[0]->IfNotExists);
  EXPECT_EQ(f[0]->Position, 2);
  EXPECT_TRUE(f[0]->Required);
  EXPECT_TRUE(f[1]->IsRedefine);
  EXPECT_EQ(f[1]->Name, "a");
  // Two names after REDEFINE are the present name and the new one. In "REDEFINE c NOT NULL" the
  // word NOT is not taken for a new name, so NewName stays empty and no type counts as given.
  EXPECT_EQ(f[1]->NewName, "b");
  EXPECT_TRUE(f[1]->TypeGiven);
  EXPECT_EQ(f[1]->Size, 20);
  EXPECT_EQ(f[2]->NewName, "");
  EXPECT_FALSE(f[2]->TypeGiven);
  EXPECT_TRUE(f[2]->NullabilityGiven);
  EXPECT_TRUE(f[3]->IsDrop);
  EXPECT_TRUE(f[3]->IfExists);
  // DROP COLUMN accepts a type after the name, INTEGER here, but does not record it as given.
  EXPECT_FALSE(f[3]->TypeGiven);
  ASSERT_EQ(q.CreateIndexes.size(), 2u);
  EXPECT_TRUE(q.CreateIndexes[0]->IsDrop);
  EXPECT_TRUE(q.CreateIndexes[1]->IsAdd);
  EXPECT_EQ(q.CreateIndexes[1]->Fields[0]->Name, "b");
  EXPECT_EQ(q.Description, "z");
  EXPECT_TRUE(q.NoBackup);
}

// The text is a view, so it must outlive the case; the string literals used below last for the
// whole program.
struct TOtherCase {
  std::string_view Text;
  std::uint8_t Kind;
};

// The flag words UNIQUE and NOCASE before INDEX, and a parenthesis before SELECT, must not change
// the kind found.
TEST_F(DefinitionParse, EveryKindFromItsLeadingWords) {
  const TOtherCase kinds[] = {
      {"SELECT a FROM t", skSelect},
      {"(SELECT a FROM t)", skSelect},
      {"INSERT INTO t VALUES (1)", skInsert},
      {"UPDATE t SET a = 1", skUpdate},
      {"DELETE FROM t", skDelete},
      {"CREATE TABLE t (a INTEGER)", skCreateTable},
      {"ALTER TABLE t ADD b INTEGER", skAlterTable},
      {"CREATE INDEX i ON t (a)", skCreateIndex},
      {"CREATE UNIQUE INDEX i ON t (a)", skCreateIndex},
      {"CREATE NOCASE INDEX i ON t (a)", skCreateIndex},
  };
  for (const TOtherCase& c : kinds) EXPECT_EQ(Parse(c.Text).Kind, c.Kind) << c.Text;
  // Major comes before minor here and after it in the full CREATE TABLE above, so both orders are
  // covered.
  TDataQuery& versions =
      Parse("CREATE TABLE t (a INTEGER USER MAJOR VERSION 4 USER MINOR VERSION 5)");
  EXPECT_EQ(versions.UserMajorVersion, 4);
  EXPECT_EQ(versions.UserMinorVersion, 5);
  EXPECT_TRUE(versions.UserMajorGiven && versions.UserMinorGiven);
}

// The order of the rows matters: the test below takes the EXPORT row as kOthers[2] and the IMPORT
// row as kOthers[3]. Put new rows after those two, or change the indexes with them.
const TOtherCase kOthers[] = {
    {"EMPTY TABLE IF EXISTS t", skEmptyTable},
    {"OPTIMIZE TABLE t ON i NOBACKUP", skOptimizeTable},
    {"EXPORT TABLE t EXCLUSIVE TO \"/tmp/t.txt\" DELIMITER ';' WITH HEADERS", skExportTable},
    {"IMPORT TABLE t FROM f COLUMNS (a, [b c]) DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
     skImportTable},
    {"VERIFY TABLE t", skVerifyTable},
    {"REPAIR TABLE t FORCEINDEXREBUILD", skRepairTable},
    {"UPGRADE TABLE t", skUpgradeTable},
    {"DROP TABLE IF EXISTS t", skDropTable},
    {"RENAME TABLE t TO u", skRenameTable},
    {"DROP INDEX t.PRIMARY", skDropIndex},
    {"START TRANSACTION WITH t, u", skStartTransaction},
    {"ROLLBACK WORK", skRollback},
    {"COMMIT WORK FLUSH", skCommit},
};

TEST_F(DefinitionParse, OtherStatementsAndTheirOptions) {
  for (const TOtherCase& c : kOthers) EXPECT_EQ(Parse(c.Text).Kind, c.Kind) << c.Text;

  EXPECT_TRUE(Parse("EMPTY TABLE IF EXISTS t").IfExists);
  TDataQuery& optimize = Parse("OPTIMIZE TABLE t ON i NOBACKUP");
  EXPECT_EQ(optimize.IndexName, "i");
  EXPECT_TRUE(optimize.NoBackup);

  TDataQuery& out = Parse(kOthers[2].Text);
  EXPECT_TRUE(out.Exclusive);
  EXPECT_EQ(out.FileName, "/tmp/t.txt");
  EXPECT_EQ(out.Delimiter, ';');
  EXPECT_TRUE(out.WithHeaders);
  // No COLUMNS list leaves a null pointer, and the formats and the decimal separator below are the
  // defaults, as this EXPORT names none of them.
  EXPECT_EQ(out.Columns, nullptr);
  EXPECT_EQ(out.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(out.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(out.DecimalSeparator, '.');

  TDataQuery& in = Parse(kOthers[3].Text);
  EXPECT_EQ(in.FileName, "f");
  ASSERT_NE(in.Columns, nullptr);
  // The brackets around [b c] are dropped and the blank inside is kept as part of the name.
  EXPECT_EQ(*in.Columns, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(in.DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(in.TimeFormat, "hh:mm");
  EXPECT_EQ(in.DecimalSeparator, ',');
  // DECIMAL ',' changes the decimal separator alone. The delimiter keeps its default, also a
  // comma, and the parser accepts the two being equal.
  EXPECT_EQ(in.Delimiter, ',');

  EXPECT_TRUE(Parse("REPAIR TABLE t FORCEINDEXREBUILD").ForceIndexRebuild);
  EXPECT_EQ(Parse("RENAME TABLE t TO u").NewTableName, "u");
  EXPECT_EQ(Parse("DROP INDEX t.PRIMARY").IndexName, "PRIMARY");
  // With no name after the table the index name is empty, whereas PRIMARY after the dot is kept as
  // a plain word.
  EXPECT_EQ(Parse("DROP INDEX t").IndexName, "");
  EXPECT_EQ(Parse("START TRANSACTION WITH t, u").TransactionTables,
            (std::vector<std::string>{"t", "u"}));
  EXPECT_TRUE(Parse("START TRANSACTION").TransactionTables.empty());
  EXPECT_TRUE(Parse("COMMIT WORK FLUSH").CommitFlush);
  EXPECT_FALSE(Parse("COMMIT").CommitFlush);
}

// Joins the SQL fixture to a parameter, so that each row of the table below runs as a test of its
// own with a fresh fixture.
class DefinitionErrors : public SqlTest, public ::testing::WithParamInterface<TErrorCase> {};

TEST_P(DefinitionErrors, GiveTheMessageAtThePlace) { CheckError(*this, GetParam()); }

const TErrorCase kDefinitionErrors[] = {
    {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 1024)",
     "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 3, 40},
    // LAST is taken for a column of type AUTOINC.
    {"CREATE TABLE t (a INTEGER, LAST AUTOINC 5)",
     "Expected ) but instead found 5 in CREATE TABLE SQL statement", 3, 47},
    {"CREATE TABLE t (a INTEGER NOBACKUP)",
     "Expected ) but instead found NOBACKUP in CREATE TABLE SQL statement", 3, 33},
    {"CREATE TABLE t (a INTEGER DEFAULT x)",
     "Expected default expression but instead found x in CREATE TABLE SQL statement", 3, 41},
    {"CREATE TABLE t (a INTEGER MIN NULL)",
     "Expected minimum expression but instead found NULL in CREATE TABLE SQL statement", 3, 37},
    {"CREATE TABLE t (a INTEGER CHARCASE TITLE)",
     "Expected UPPER, LOWER, or NOCHANGE but instead found TITLE in CREATE TABLE SQL statement", 3,
     42},
    {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
     "Expected KEY but instead found ( in CREATE TABLE SQL statement", 3, 42},
    {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS ALL)",
     "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE TABLE SQL "
     "statement",
     3, 59},
    {"CREATE TABLE t (a INTEGER USER VERSION 1)",
     "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 3, 38},
    {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 70000)",
     "Expected Integer but instead found 70000 in CREATE TABLE SQL statement", 3, 52},
    {"CREATE TABLE t (a VARCHAR(0))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
     "statement",
     3, 25},
    {"CREATE UNIQUE i ON t (a)",
     "Expected INDEX but instead found i in CREATE UNIQUE SQL statement", 3, 21},
    {"CREATE INDEX 'i' ON t (a)",
     "Expected index name but instead found 'i' in CREATE INDEX SQL statement", 3, 20},
    {"ALTER TABLE t ADD c INTEGER AT 70000",
     "Expected Integer but instead found 70000 in ALTER TABLE SQL statement", 3, 38},
    {"ALTER TABLE t ADD c INTEGER PRIMARY KEY",
     "Invalid expression PRIMARY found in ALTER TABLE SQL statement", 3, 35},
    {"ALTER TABLE t REDEFINE c UNIQUE",
     "Invalid expression UNIQUE found in ALTER TABLE SQL statement", 3, 32},
    {"ALTER TABLE t DROP CONSTRAINT pk KEY",
     "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 3, 40},
    {"EXPORT TABLE t TO 'f.txt'",
     "Expected file name but instead found 'f.txt' in EXPORT TABLE SQL "
     "statement",
     3, 25},
    {"EXPORT TABLE t TO f DELIMITER ''",
     "Expected delimiter character but instead found '' in EXPORT TABLE SQL statement", 3, 37},
    {"IMPORT TABLE t FROM f DECIMAL ''",
     "Expected decimal separator character but instead found '' in IMPORT TABLE SQL statement", 3,
     37},
    {"EXPORT TABLE t TO f DATE yyyy",
     "Expected date format string but instead found yyyy in EXPORT TABLE SQL statement", 3, 32},
    {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 3, 22},
    {"DROP INDEX t.'i'", "Expected index name but instead found 'i' in DROP INDEX SQL statement", 3,
     20},
    {"OPTIMIZE TABLE t FAST",
     "Expected end of statement but instead found FAST in OPTIMIZE TABLE SQL statement", 3, 24},
    {"EMPTY TABLE IF t", "Expected EXISTS but instead found t in EMPTY TABLE SQL statement", 3, 22},
    // Options stand in a fixed order.
    {"SELECT a FROM t LOCALE CODE 0 TOP 5",
     "Expected end of statement but instead found TOP in SELECT SQL statement", 3, 37},
    {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 512 INDEX PAGE SIZE 1024)",
     "Expected ) but instead found INDEX in CREATE TABLE SQL statement", 3, 53},
};
INSTANTIATE_TEST_SUITE_P(Definitions, DefinitionErrors, ::testing::ValuesIn(kDefinitionErrors));

}  // namespace
}  // namespace quarix
