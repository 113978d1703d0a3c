// The grammar of table and index definitions, table maintenance, export
// and import of delimited text, and transactions.
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/format/field_types.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "engine/sql/parse/query_parser.h"

namespace quarix {

namespace {

// Words that end the column list of CREATE TABLE.
bool EndsColumnList(const TExpressionParser& parser) {
  // Tested before each column of CREATE TABLE, so a comma may stand before what follows the list.
  // In (a INTEGER, PRIMARY KEY (a)) the comma is consumed, PRIMARY is seen here, and the loop ends
  // without trying to read it as a column.
  for (const std::string_view w : {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT",
                                   "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER"}) {
    if (parser.IsKeyword(w)) return true;
  }
  return parser.TokenIs(')');
}

// Holds for the words with which ParseKeyDefinition can begin. CREATE TABLE uses it after the
// columns, and ALTER TABLE uses it to tell a key from a column after ADD or REDEFINE.
bool StartsKeyDefinition(const TExpressionParser& parser) {
  return parser.IsKeyword("CONSTRAINT") || parser.IsKeyword("PRIMARY") ||
         parser.IsKeyword("UNIQUE") || parser.IsKeyword("NOCASE");
}

// What may follow the column name of a REDEFINE without being its new name.
bool FollowsRedefinedColumn(const TExpressionParser& parser) {
  // A token that is no identifier, such as a comma, cannot be a new name either, so it counts as
  // following the column.
  if (!parser.IsIdentifierToken()) return true;
  for (const std::string_view w :
       {"AT",        "DESCRIPTION", "NOT",     "NULLABLE", "DEFAULT",  "MIN",
        "MINIMUM",   "MAX",         "MAXIMUM", "CHARCASE", "COMPRESS", "TEXT",
        "STOP",      "SPACE",       "INCLUDE", "INDEX",    "BLOB",     "LOCALE",
        "ENCRYPTED", "USER",        "LAST",    "NOBACKUP", "PRIMARY",  "UNIQUE"}) {
    if (parser.IsKeyword(w)) return true;
  }
  return false;
}

}  // namespace

// Copies the column's name into the argument and hands the parsed node to the caller, who owns it.
// The node is checked to be a column before its columnName is read.
TExpressionPtr TQueryParser::ParseColumnName(std::string& name) {
  TExpressionPtr node(P().ParsePrimary(0));
  V().CheckColumn(*node);
  name = node->columnName;
  return node;
}

// Fills the type members of the field from a parsed data type. If the type is optional and
// missing, it returns false before touching the field, so values set by an earlier call stay as
// they are.
bool TQueryParser::ParseColumnType(TCreateField& field, bool optional) {
  TExpressionPtr type(new TExpToken());
  // The text and position are taken before ParseDataType moves past the token, so that the node
  // still points at the place where the type was written.
  type->text = P().GetTokenText();
  type->line = P().GetTokenLine();
  type->column = P().GetTokenColumn();
  if (!P().ParseDataType(type.get(), 0, optional)) return false;
  V().CheckDataTypeArguments(*type);
  field.TypeGiven = true;
  field.DataType = type->type;
  field.SubType = type->subType;
  field.Size = 0;
  field.Scale = 0;
  // A string type's size counts one more than the field's own Size, so 21 is stored as 20. The max
  // keeps a size of 0 from becoming -1, which the cast would turn into 65535. Byte types take
  // their size unchanged.
  if (type->type == ftString) {
    field.Size = static_cast<std::uint16_t>(std::max(type->size - 1, 0));
  } else if (type->type == ftBytes || type->type == ftVarBytes) {
    field.Size = static_cast<std::uint16_t>(std::max(type->size, 0));
  } else if (type->type == ftBCD) {
    field.Scale = type->scale;
  }
  return true;
}

// Returns the constant as text and does not evaluate it. A listed keyword is returned in the
// spelling of this table, not as it was typed.
std::string TQueryParser::ParseConstantValue(std::string_view what) {
  TExpressionParser& parser = P();
  for (const std::string_view w :
       {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"}) {
    if (parser.IsKeyword(w)) {
      Next();
      return std::string(w);
    }
  }
  // The sign is a separate token, so it is kept and put in front of the value's text: the tokens -
  // and 5 become "-5".
  std::string sign;
  if (parser.TokenIs('-') || parser.TokenIs('+')) {
    sign = parser.TokenIs('-') ? "-" : "+";
    Next();
  }
  if (!parser.IsStringToken() && !parser.TokenIs(ttInteger) && !parser.TokenIs(ttFloat)) {
    parser.RaiseExpected(what);
  }
  std::string value = sign + parser.GetTokenValue();
  Next();
  return value;
}

// Reads the options after a column's type. Each is tested once and in this fixed order, so one
// written out of order is left to the caller, who does not expect it. The Given members record
// that a clause was written, which the value alone cannot show.
void TQueryParser::ParseColumnOptions(TCreateField& field, bool alter) {
  TExpressionParser& parser = P();
  if (parser.IsKeyword("DESCRIPTION")) {
    Next();
    // At the end of the text there is no value to take. Description then keeps what it had, yet
    // the clause still counts as given.
    if (!parser.TokenIs(ttEnd)) {
      field.Description = parser.GetTokenValue();
      Next();
    }
    field.DescriptionGiven = true;
  }
  if (parser.IsKeyword("NOT")) {
    Next();
    SkipKeyword("NULL");
    field.Required = true;
    field.NullabilityGiven = true;
  } else if (parser.IsKeyword("NULLABLE")) {
    Next();
    field.Required = false;
    field.NullabilityGiven = true;
  }
  if (parser.IsKeyword("PRIMARY") || parser.IsKeyword("UNIQUE")) {
    // Keys of an existing table change through ADD, REDEFINE and DROP
    // PRIMARY KEY and CREATE INDEX; a column-level key there has no
    // meaning that would not surprise.
    if (alter) parser.RaiseInvalidExpression();
    auto index = std::make_unique<TCreateIndex>(&query_);
    // The position is that of PRIMARY or UNIQUE, taken before the word is consumed.
    index->Line = parser.GetTokenLine();
    index->Column = parser.GetTokenColumn();
    if (parser.IsKeyword("PRIMARY")) {
      Next();
      SkipKeyword("KEY");
    } else {
      Next();
      index->Unique = true;
      // A UNIQUE index takes the column's name as its own, while a primary key stays unnamed. Both
      // get this column as their one key field and go into the query's CreateIndexes, not into the
      // field.
      index->Name = field.Name;
    }
    auto key = std::make_unique<TCreateIndexField>(&query_);
    key->Name = field.Name;
    key->ItemText = field.Name;
    index->Fields.push_back(std::move(key));
    query_.CreateIndexes.push_back(std::move(index));
  }
  if (parser.IsKeyword("DEFAULT")) {
    Next();
    field.DefaultValue = ParseConstantValue("default expression");
    field.DefaultGiven = true;
  }
  if (parser.IsKeyword("MIN") || parser.IsKeyword("MINIMUM")) {
    Next();
    field.MinimumValue = ParseConstantValue("minimum expression");
    field.MinimumGiven = true;
  }
  if (parser.IsKeyword("MAX") || parser.IsKeyword("MAXIMUM")) {
    Next();
    field.MaximumValue = ParseConstantValue("maximum expression");
    field.MaximumGiven = true;
  }
  if (parser.IsKeyword("CHARCASE")) {
    Next();
    if (parser.IsKeyword("UPPER")) {
      field.CharCase = TFieldCharCase::Upper;
    } else if (parser.IsKeyword("LOWER")) {
      field.CharCase = TFieldCharCase::Lower;
    } else if (parser.IsKeyword("NOCHANGE")) {
      // NOCHANGE stores None but still sets CharCaseGiven below, so asking for no case change
      // differs from leaving the clause out.
      field.CharCase = TFieldCharCase::None;
    } else {
      parser.RaiseExpected("UPPER, LOWER, or NOCHANGE");
    }
    Next();
    field.CharCaseGiven = true;
  }
  if (parser.IsKeyword("COMPRESS")) {
    Next();
    // The bounds are those of std::uint8_t, so the cast loses nothing.
    field.Compression = static_cast<std::uint8_t>(ParseInteger(0, 255));
    field.CompressionGiven = true;
  }
}

// Reads a parenthesised column list into the index. "()" is accepted if allowEmpty is set, as the
// text index does; the other callers must name at least one column.
void TQueryParser::ParseIndexFields(TCreateIndex& index, bool allowEmpty) {
  TExpressionParser& parser = P();
  parser.SkipExpected('(');
  if (allowEmpty && parser.SkipIf(')')) return;
  do {
    parser.MarkClauseStart();
    auto field = std::make_unique<TCreateIndexField>(&query_);
    field->Expression = ParseColumnName(field->Name);
    // The text is taken before ASC or DESC is read, so ItemText holds the column without its
    // direction.
    field->ItemText = parser.GetMarkedClauseText();
    // Ascending is what a field has without a word, so ASC is consumed and changes nothing.
    if (parser.IsKeyword("ASC") || parser.IsKeyword("ASCENDING")) {
      Next();
    } else if (parser.IsKeyword("DESC") || parser.IsKeyword("DESCENDING")) {
      field->Descending = true;
      Next();
    }
    index.Fields.push_back(std::move(field));
  } while (parser.SkipIf(','));
  parser.SkipExpected(')');
}

void TQueryParser::ParseIndexCompression(TCreateIndex& index) {
  TExpressionParser& parser = P();
  // Without COMPRESS the index keeps the compression it was created with.
  if (!parser.IsKeyword("COMPRESS")) return;
  Next();
  if (parser.IsKeyword("FULL")) {
    index.Compression = icFull;
  } else if (parser.IsKeyword("DUPBYTE")) {
    index.Compression = icDuplicateByte;
  } else if (parser.IsKeyword("TRAILBYTE")) {
    index.Compression = icTrailingByte;
  } else if (parser.IsKeyword("NONE")) {
    index.Compression = icNone;
  } else {
    parser.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  // Consumes whichever of the four words matched above.
  Next();
}

// Reads [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) and an optional compression. The
// caller receives the index and decides where it goes; ALTER TABLE first marks it as added or
// redefined.
std::unique_ptr<TCreateIndex> TQueryParser::ParseKeyDefinition() {
  TExpressionParser& parser = P();
  auto index = std::make_unique<TCreateIndex>(&query_);
  // Taken before anything is consumed, so the position is that of the definition's first word, be
  // it CONSTRAINT or PRIMARY.
  index->Line = parser.GetTokenLine();
  index->Column = parser.GetTokenColumn();
  if (parser.IsKeyword("CONSTRAINT")) {
    Next();
    // The constraint's name is skipped and not stored, so the index has no name. The test keeps
    // the parser from stepping beyond the end of the text.
    if (!parser.TokenIs(ttEnd)) Next();
  }
  if (parser.IsKeyword("UNIQUE")) {
    index->Unique = true;
    Next();
  }
  if (parser.IsKeyword("NOCASE")) {
    index->NoCase = true;
    Next();
  }
  SkipKeyword("PRIMARY");
  SkipKeyword("KEY");
  ParseIndexFields(*index, false);
  ParseIndexCompression(*index);
  return index;
}

// Computes a text while parsing. It accepts an additive expression and not just one literal, so
// the text may be built from several pieces. Column references are rejected, the tree is verified
// and its type checked, and after that it is evaluated without a row.
std::string TQueryParser::ParseConstantText() {
  TExpressionParser& parser = P();
  TExpressionPtr tree(parser.ParseAdditive(0));
  if (TExpToken* column = FindColumnReference(tree.get())) V().CheckConstant(*column);
  V().Verify(tree.get(), false, false);
  V().CheckTextType(*tree, false);
  // A constant that cannot be computed (a number out of range, say) is a
  // fault of the statement's text.
  bool failed = false;
  // An error that already carries the parse code goes on unchanged. The other standard exceptions
  // are turned into one message at the expression's own line and column.
  try {
    EvaluateExpression(tree.get(), nullptr, QueryHandle(&query_), 0, nullptr);
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() == QUARIX_SQLPARSE) throw;
    failed = true;
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed)
    V().RaiseErrorAt(tree->line, tree->column, "Invalid expression " + tree->text + " found");
  // A NULL result is returned as an empty text, so callers cannot tell the two apart.
  return tree->isNull ? std::string() : tree->StringValue();
}

// Reads a constant text and returns its first character, so ';,' gives a semicolon. A NULL or
// empty text is refused. The token is marked beforehand because the parser has moved past it by
// the time the value is known.
char TQueryParser::ParseCharacterOption(std::string_view what) {
  TExpressionParser& parser = P();
  const TTokenMark at = MarkToken();
  TExpressionPtr node(parser.ParsePrimary(0));
  V().CheckConstant(*node);
  // '' reads as NULL: there is no character to take.
  if (node->isNull) RaiseExpectedAt(at, what);
  V().CheckTextType(*node, false);
  const std::string text = node->StringValue();
  if (text.empty()) RaiseExpectedAt(at, what);
  return text.front();
}

// Reads the table options shared by CREATE TABLE and ALTER TABLE. They have to come in this order,
// since each test is passed once. STOP WORDS, SPACE CHARS and INCLUDE CHARS are looked for only
// after a TEXT INDEX clause.
void TQueryParser::ParseTableOptions(bool alter) {
  TExpressionParser& parser = P();
  if (parser.IsKeyword("TEXT")) {
    query_.TextIndex = std::make_unique<TCreateIndex>(&query_);
    query_.TextIndex->Line = parser.GetTokenLine();
    query_.TextIndex->Column = parser.GetTokenColumn();
    Next();
    SkipKeyword("INDEX");
    // The column list of a text index may be empty, which leaves the index without fields.
    ParseIndexFields(*query_.TextIndex, true);
    if (parser.IsKeyword("STOP")) {
      Next();
      SkipKeyword("WORDS");
      const std::string words = ParseConstantText();
      query_.StopWords.clear();
      std::size_t start = 0;
      // Splits the text at blanks and drops empty pieces. For "a  b" with two blanks, start goes
      // 0, 2, 3, 5, which yields "a", nothing, "b" and the end. The last piece sets start to size
      // + 1 and so ends the loop; an empty text passes once and adds no word.
      while (start <= words.size()) {
        const std::size_t blank = words.find(' ', start);
        const std::size_t end = blank == std::string::npos ? words.size() : blank;
        if (end > start) query_.StopWords.push_back(words.substr(start, end - start));
        start = end + 1;
      }
      // Set even if the text held no words, so an emptied list differs from a clause that was not
      // written.
      query_.StopWordsGiven = true;
    }
    // Replaces the whole set with the characters of a constant text. The cast is needed where char
    // is signed: a byte such as 0xE4 would be negative, turn into a huge index and make set()
    // throw.
    const auto charSet = [&](std::bitset<256>& set) {
      set.reset();
      for (const char c : ParseConstantText()) set.set(static_cast<unsigned char>(c));
    };
    if (parser.IsKeyword("SPACE")) {
      Next();
      SkipKeyword("CHARS");
      charSet(query_.SpaceChars);
      query_.SpaceCharsGiven = true;
    }
    if (parser.IsKeyword("INCLUDE")) {
      Next();
      SkipKeyword("CHARS");
      charSet(query_.IncludeChars);
      query_.IncludeCharsGiven = true;
    }
  }
  if (parser.IsKeyword("DESCRIPTION")) {
    Next();
    if (!parser.TokenIs(ttEnd)) {
      query_.Description = parser.GetTokenValue();
      Next();
    }
    query_.DescriptionGiven = true;
  }
  if (parser.IsKeyword("INDEX")) {
    Next();
    SkipKeyword("PAGE");
    SkipKeyword("SIZE");
    query_.IndexPageSize = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
    query_.IndexPageSizeGiven = true;
  }
  if (parser.IsKeyword("BLOB")) {
    Next();
    SkipKeyword("BLOCK");
    SkipKeyword("SIZE");
    query_.BlobBlockSize = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
    query_.BlobBlockSizeGiven = true;
  }
  // ParseLocale and ParseEncryption also serve SELECT. They consume their opening keyword
  // themselves, so there is no Next() here.
  if (parser.IsKeyword("LOCALE")) ParseLocale();
  if (parser.IsKeyword("ENCRYPTED")) ParseEncryption();
  // Two passes let MAJOR and MINOR VERSION come in either order or alone. If the same one is
  // written twice, the later value wins, and a third USER is not consumed.
  for (int i = 0; i < 2 && parser.IsKeyword("USER"); ++i) {
    Next();
    const bool major = parser.IsKeyword("MAJOR");
    if (!major && !parser.IsKeyword("MINOR")) parser.RaiseExpected("MAJOR or MINOR");
    Next();
    SkipKeyword("VERSION");
    // UINT16_MAX as the upper bound makes the cast lossless.
    const auto version = static_cast<std::uint16_t>(ParseInteger(0, UINT16_MAX));
    if (major) {
      query_.UserMajorVersion = version;
      query_.UserMajorGiven = true;
    } else {
      query_.UserMinorVersion = version;
      query_.UserMinorGiven = true;
    }
  }
  if (parser.IsKeyword("LAST")) {
    Next();
    SkipKeyword("AUTOINC");
    query_.LastAutoInc = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
    // This option has no Given member; it is RestructureNeeded that records it.
    query_.RestructureNeeded = true;
  }
  // In CREATE TABLE the word is not accepted: it stays unread and meets the check for ")".
  if (alter && parser.IsKeyword("NOBACKUP")) {
    query_.NoBackup = true;
    Next();
  }
}

// Reads the columns, then at most one key definition, then the table options. All of these stand
// inside the same parentheses, which is why ")" is expected after the options.
void TQueryParser::ParseCreateTable() {
  TExpressionParser& parser = P();
  ParseIfNotExists();
  query_.TargetTable = ParseTableName();
  parser.SkipExpected('(');
  while (!EndsColumnList(parser)) {
    auto field = std::make_unique<TCreateField>(&query_);
    parser.MarkClauseStart();
    field->NameExpression = ParseColumnName(field->Name);
    ParseColumnType(*field, false);
    // The field moves into the list before its options are read. The reference still holds,
    // because the list owns a pointer to the field and the field itself stays in place.
    TCreateField& added = *field;
    query_.CreateFields.push_back(std::move(field));
    if (!parser.TokenIs(',')) ParseColumnOptions(added, false);
    // Taken last, so ItemText runs from the column's name through its options.
    added.ItemText = parser.GetMarkedClauseText();
    if (!parser.SkipIf(',')) break;
  }
  // A key written directly after a column's type was already taken by ParseColumnOptions. What is
  // found here is a definition of its own, after a comma or after the last column's options.
  if (StartsKeyDefinition(parser)) query_.CreateIndexes.push_back(ParseKeyDefinition());
  ParseTableOptions(false);
  parser.SkipExpected(')');
  ExpectEndOfStatement();
}

void TQueryParser::ParseCreateIndex() {
  TExpressionParser& parser = P();
  if (parser.IsKeyword("UNIQUE")) {
    query_.IndexUnique = true;
    Next();
  }
  if (parser.IsKeyword("NOCASE")) {
    query_.IndexNoCase = true;
    Next();
  }
  // INDEX is read here only if UNIQUE or NOCASE came before it. Otherwise parsing goes straight on
  // to the optional existence clause and the index name.
  if (query_.IndexUnique || query_.IndexNoCase) SkipKeyword("INDEX");
  ParseIfNotExists();
  if (!parser.IsIdentifierToken()) parser.RaiseExpected("index name");
  auto index = std::make_unique<TCreateIndex>(&query_);
  index->Line = parser.GetTokenLine();
  index->Column = parser.GetTokenColumn();
  index->Name = parser.GetTokenValue();
  // The flags and the name are kept both in the query and in the index entry. The name is copied
  // to the query before the index is moved into the list below.
  index->Unique = query_.IndexUnique;
  index->NoCase = query_.IndexNoCase;
  query_.IndexName = index->Name;
  Next();
  SkipKeyword("ON");
  query_.TargetTable = ParseTableName();
  ParseIndexFields(*index, false);
  ParseIndexCompression(*index);
  query_.CreateIndexes.push_back(std::move(index));
  ExpectEndOfStatement();
}

// Reads a comma-separated series of ADD, REDEFINE and DROP actions and then the table options.
// Keys are collected in CreateIndexes and columns in CreateFields, each list in the order written,
// with IsAdd, IsRedefine or IsDrop telling what to do with an entry.
void TQueryParser::ParseAlterTable() {
  TExpressionParser& parser = P();
  ParseIfExists();
  query_.TargetTable = ParseTableName();
  while (parser.IsKeyword("ADD") || parser.IsKeyword("REDEFINE") || parser.IsKeyword("DROP")) {
    const bool add = parser.IsKeyword("ADD");
    const bool redefine = parser.IsKeyword("REDEFINE");
    // The place of the action word is saved before it is consumed, because a dropped key has no
    // definition of its own to point to.
    const std::int32_t line = parser.GetTokenLine();
    const std::int32_t column = parser.GetTokenColumn();
    Next();
    if (!add && !redefine) {
      // DROP [CONSTRAINT name] PRIMARY KEY, or DROP [COLUMN] [IF EXISTS] column.
      if (parser.IsKeyword("CONSTRAINT")) {
        Next();
        if (!parser.TokenIs(ttEnd)) Next();
        // Checks for PRIMARY without consuming it, so that the next test still finds it. Without
        // this check, DROP CONSTRAINT c followed by another word would be read as dropping a
        // column.
        parser.ExpectKeyword("PRIMARY");
      }
      if (parser.IsKeyword("PRIMARY")) {
        auto key = std::make_unique<TCreateIndex>(&query_);
        key->Line = line;
        key->Column = column;
        key->IsDrop = true;
        Next();
        SkipKeyword("KEY");
        query_.CreateIndexes.push_back(std::move(key));
      } else {
        auto field = std::make_unique<TCreateField>(&query_);
        field->IsDrop = true;
        if (parser.IsKeyword("COLUMN")) Next();
        if (parser.IsKeyword("IF")) {
          Next();
          SkipKeyword("EXISTS");
          field->IfExists = true;
        }
        parser.MarkClauseStart();
        field->NameExpression = ParseColumnName(field->Name);
        field->ItemText = parser.GetMarkedClauseText();
        // A type may be written after the dropped column. It is parsed into a field that is thrown
        // away, so it is consumed and checked but has no effect on the drop.
        TCreateField ignored(&query_);
        ParseColumnType(ignored, true);
        query_.CreateFields.push_back(std::move(field));
      }
    } else if (StartsKeyDefinition(parser)) {
      auto key = ParseKeyDefinition();
      key->IsAdd = add;
      key->IsRedefine = redefine;
      query_.CreateIndexes.push_back(std::move(key));
    } else {
      auto field = std::make_unique<TCreateField>(&query_);
      field->IsAdd = add;
      field->IsRedefine = redefine;
      if (parser.IsKeyword("COLUMN")) Next();
      // ADD takes IF NOT EXISTS and REDEFINE takes IF EXISTS, each setting its own member of the
      // field.
      if (parser.IsKeyword("IF")) {
        Next();
        if (add) {
          SkipKeyword("NOT");
          field->IfNotExists = true;
        } else {
          field->IfExists = true;
        }
        SkipKeyword("EXISTS");
      }
      parser.MarkClauseStart();
      field->NameExpression = ParseColumnName(field->Name);
      if (add) {
        ParseColumnType(*field, false);
      } else {
        // In a REDEFINE the type may stand before the new name, after it, or be missing. For
        // REDEFINE a b INTEGER, Name is a, NewName is b, and the second call reads the type. If
        // both places hold a type, the later one overwrites the earlier.
        ParseColumnType(*field, true);
        // A word that can begin an option or a table option is not taken as the new name. In
        // REDEFINE a NOT NULL the column therefore keeps its name.
        if (!FollowsRedefinedColumn(parser)) {
          field->NewNameExpression = ParseColumnName(field->NewName);
          ParseColumnType(*field, true);
        }
      }
      TCreateField& added = *field;
      query_.CreateFields.push_back(std::move(field));
      if (!parser.TokenIs(',')) {
        // AT has to come before the other column options, because ParseColumnOptions does not know
        // it.
        if (parser.IsKeyword("AT")) {
          Next();
          added.Position = static_cast<std::uint16_t>(ParseInteger(0, UINT16_MAX));
        }
        // Passing true makes a column-level PRIMARY or UNIQUE an error.
        ParseColumnOptions(added, true);
      }
      added.ItemText = parser.GetMarkedClauseText();
    }
    // The action ends here unless a comma follows. After a comma the loop goes on only if another
    // action word comes next; otherwise the table options are tried.
    if (!parser.SkipIf(',')) break;
  }
  ParseTableOptions(true);
  ExpectEndOfStatement();
}

// Reads the file name and the format options for both export and import. The options are optional
// but must come in this order, since each is tested once.
void TQueryParser::ParseExportOptions() {
  TExpressionParser& parser = P();
  if (!parser.IsIdentifierToken()) parser.RaiseExpected("file name");
  query_.FileName = parser.GetTokenValue();
  Next();
  if (parser.IsKeyword("DELIMITER")) {
    Next();
    query_.Delimiter = ParseCharacterOption("delimiter character");
  }
  if (parser.IsKeyword("WITH")) {
    Next();
    SkipKeyword("HEADERS");
    query_.WithHeaders = true;
  }
  if (parser.IsKeyword("COLUMNS")) {
    Next();
    parser.SkipExpected('(');
    // The list is created only when COLUMNS is written, so its presence shows that columns were
    // chosen.
    query_.Columns = std::make_unique<std::vector<std::string>>();
    do {
      if (!parser.IsIdentifierToken()) parser.RaiseExpected("column name");
      query_.Columns->push_back(parser.GetTokenValue());
      Next();
    } while (parser.SkipIf(','));
    parser.SkipExpected(')');
  }
  if (parser.IsKeyword("DATE")) {
    Next();
    // The format must be a quoted text. The check comes before the value is taken, as other tokens
    // also have one.
    if (!parser.IsStringToken()) parser.RaiseExpected("date format string");
    query_.DateFormat = parser.GetTokenValue();
    Next();
  }
  if (parser.IsKeyword("TIME")) {
    Next();
    if (!parser.IsStringToken()) parser.RaiseExpected("time format string");
    query_.TimeFormat = parser.GetTokenValue();
    Next();
  }
  if (parser.IsKeyword("DECIMAL")) {
    Next();
    query_.DecimalSeparator = ParseCharacterOption("decimal separator character");
  }
}

// Handles the statements without a grammar function of their own. Transaction statements name no
// single table and are finished in the outer switch. The others share an optional IF EXISTS and a
// table name, after which the inner switch reads what is special to each.
void TQueryParser::ParseOtherStatement() {
  TExpressionParser& parser = P();
  switch (query_.Kind) {
    case skStartTransaction:
      if (parser.IsKeyword("WITH")) {
        Next();
        do {
          query_.TransactionTables.push_back(ParseTableName());
        } while (parser.SkipIf(','));
      }
      break;
    case skRollback:
      if (parser.IsKeyword("WORK")) Next();
      break;
    case skCommit:
      if (parser.IsKeyword("WORK")) Next();
      if (parser.IsKeyword("FLUSH")) {
        query_.CommitFlush = true;
        Next();
      }
      break;
    default:
      ParseIfExists();
      query_.TargetTable = ParseTableName();
      switch (query_.Kind) {
        case skOptimizeTable:
          if (parser.IsKeyword("ON")) {
            Next();
            if (!parser.IsIdentifierToken()) parser.RaiseExpected("index name");
            query_.IndexName = parser.GetTokenValue();
            Next();
          }
          if (parser.IsKeyword("NOBACKUP")) {
            query_.NoBackup = true;
            Next();
          }
          break;
        case skExportTable:
        case skImportTable:
          if (parser.IsKeyword("EXCLUSIVE")) {
            query_.Exclusive = true;
            Next();
          }
          // The direction word depends on the statement: a table is exported TO a file and
          // imported FROM one. EXCLUSIVE belongs to the table and so comes before it.
          SkipKeyword(query_.Kind == skExportTable ? "TO" : "FROM");
          ParseExportOptions();
          break;
        case skRepairTable:
          if (parser.IsKeyword("FORCEINDEXREBUILD")) {
            query_.ForceIndexRebuild = true;
            Next();
          }
          break;
        case skRenameTable:
          SkipKeyword("TO");
          query_.NewTableName = ParseTableName();
          break;
        case skDropIndex:
          // The index is written after its table: t.i gives the target table t and the index name
          // i. Without the dot, IndexName is left as it was.
          if (parser.SkipIf('.')) {
            if (!parser.IsIdentifierToken()) parser.RaiseExpected("index name");
            query_.IndexName = parser.GetTokenValue();
            Next();
          }
          break;
        // The remaining kinds need nothing beyond the table name.
        default:
          break;
      }
      break;
  }
  ExpectEndOfStatement();
}

}  // namespace quarix
