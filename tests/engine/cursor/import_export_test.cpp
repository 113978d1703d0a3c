// Delimited text: export then import gives the same records (quotes,
// delimiters and line ends inside values, the caller's date, time and
// decimal forms), the mapping of columns by list or by a field-name line,
// files read in several turns, and the parser's errors with line and
// column.
#include <fstream>
#include <sstream>

#include "cursor_test_helpers.h"
#include "engine/core/text/formatted_parse.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "platform/db/bcd.h"

namespace quarix {

namespace {

// Nine columns of different types make up the table that the cursor tests below fill and read
// back. Numero alone has a default, 7, which is how the tests see that an empty column was left to
// the default. The order counts: the round trip test replaces the value at position 6, counted
// from zero, and that has to stay Numero.
TTableDefinition Ledger() {
  return MakeDefinition({TFieldDef("Concepto", ftString, 40), TFieldDef("Fecha", ftDate),
                         TFieldDef("Hora", ftTime), TFieldDef("Marca", ftTimeStamp),
                         TFieldDef("Tipo", ftFloat), TFieldDef("Saldo", ftBCD).WithScale(2),
                         TFieldDef("Numero", ftInteger).WithDefault("7"),
                         TFieldDef("Pagado", ftBoolean), TFieldDef("Notas", ftBlob, 0, fstMemo)});
}

// Sets nothing but the name of each descriptor. An empty name still takes up a position in the
// line, which is how a test marks a column to be skipped.
std::vector<TFieldDesc> Columns(std::initializer_list<const char*> names) {
  std::vector<TFieldDesc> list;
  for (const char* name : names) {
    TFieldDesc f;
    f.Name = name;
    list.push_back(f);
  }
  return list;
}

// Gives each field's stored bytes instead of a formatted value, so that two records compare
// exactly whatever their types. Field numbers start at 1, so the value of field f lands at
// position f - 1.
std::vector<std::string> Values(TDataCursor& c, std::span<const std::uint8_t> record) {
  std::vector<std::string> values;
  for (std::uint16_t f = 1; f <= c.GetFieldCount(); ++f) {
    const TFieldValue v = c.GetFieldValue(f, record);
    values.push_back(
        v.IsNull ? "<null>"
                 : std::string(reinterpret_cast<const char*>(v.Bytes.data()), v.Bytes.size()));
  }
  return values;
}

// Walks the whole table in the cursor's current order and leaves the cursor past the last record.
// One buffer serves every record, which works because Values copies the bytes out before the next
// read overwrites them.
std::vector<std::vector<std::string>> AllValues(TDataCursor& c) {
  std::vector<std::vector<std::string>> all;
  std::vector<std::uint8_t> record(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record) == 0) all.push_back(Values(c, record));
  return all;
}

class ImportExportTest : public CursorTest {
 protected:
  std::string Path(const std::string& name) const { return folder.path() + "/" + name; }

  // Binary mode keeps "\r\n" and bare "\n" just as the test wrote them; text mode could change
  // line ends on some platforms. The stream closes on return, so an import that follows finds the
  // whole text on disk.
  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << text;
  }
  // A file that cannot be opened gives an empty string, so a missing export shows up as a failed
  // comparison in the caller.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The decimal separator differs from the delimiter, so 1,5 can stand unquoted between
  // semicolons. Callers that go through Imported may pass an empty file name, since it is replaced
  // there.
  TDelimitedTextOptions Options(const std::string& file,
                                std::vector<TFieldDesc> fields = {}) const {
    TDelimitedTextOptions o;
    o.FileName = Path(file);
    o.Delimiter = ';';
    o.DecimalSeparator = ',';
    o.DatePicture = "dd/mm/yyyy";
    o.TimePicture = "hh:mm:ss";
    o.Fields = std::move(fields);
    return o;
  }

  // Imports the text into a fresh "Libro" and returns the cursor.
  std::unique_ptr<TDataCursor> Imported(const std::string& text, TDelimitedTextOptions options,
                                        std::int32_t* count = nullptr) {
    // The counter gives each call a table of its own, so one test can import several times without
    // meeting earlier records. The text file is shared and overwritten by each call.
    static int n = 0;
    const std::string table = "Libro" + std::to_string(++n);
    CreateTable(table, Ledger());
    auto c = Open(table);
    WriteFile("datos.txt", text);
    options.FileName = Path("datos.txt");
    // If the import throws, the count below is not assigned and the caller's variable keeps its
    // earlier value.
    const std::int32_t appended = TTableMaintenance::For(*c)->ImportTable(options);
    if (count != nullptr) *count = appended;
    return c;
  }

  // The import's error for the text.
  TEngineErrorInfo ImportError(const std::string& text, const TDelimitedTextOptions& options) {
    // Only engine errors are turned into a result; any other exception goes on to the test
    // framework. An import that succeeds is recorded as a failure and gives an empty error, so the
    // caller's own checks still run.
    try {
      Imported(text, options);
    } catch (const EQuarixEngineError& e) {
      return e.ErrorInfo();
    }
    ADD_FAILURE() << "no error";
    return {};
  }
};

}  // namespace

TEST_F(ImportExportTest, ExportThenImportGivesTheSameRecords) {
  CreateTable("Origen", Ledger());
  auto source = Open("Origen");
  TRecordBuffer r(*source);
  // Only a pointer is passed, with no length, so each variable below must have the very width and
  // form in which its field is stored: 32 bits for the date and the time, a double for the
  // timestamp, 16 bits for the boolean.
  const auto put = [&](const char* name, const void* value) {
    source->PutFieldValue(r.Field(name), r.Span(), static_cast<const std::uint8_t*>(value));
  };
  const std::int32_t day = 739000;
  const std::int32_t ms = (13 * 3600 + 5 * 60 + 9) * 1000;
  // Day and time of day joined as milliseconds: 739000 * 86400000 + 47109000 = 63849647109000.
  // That is well below 2^53, so the double holds it exactly and the round trip can be compared
  // byte for byte.
  const double stamp = 739000.0 * 86400000.0 + ms;
  const double rate = 1.5;
  const TBcd saldo = CurrencyToBCD(-123456700, 2);
  const std::uint16_t yes = 1;
  // Holds the delimiter and the quote character at once, so the value must be quoted on export and
  // its inner quotes doubled. The apostrophes and the comma need no such treatment.
  r.Text("Concepto", "Dijo \"hola\"; y 'adios', fin");
  put("Fecha", &day);
  put("Hora", &ms);
  put("Marca", &stamp);
  put("Tipo", &rate);
  put("Saldo", saldo.data());
  r.Int("Numero", -42);
  put("Pagado", &yes);
  r.Null("Notas");
  source->AppendRecord(r.Span());
  // A record of NULLs: every column empty.
  r.Clear();
  for (const char* name :
       {"Concepto", "Fecha", "Hora", "Marca", "Tipo", "Saldo", "Numero", "Pagado", "Notas"})
    r.Null(name);
  source->AppendRecord(r.Span());

  auto options = Options("salida.txt", Columns({"Concepto", "Fecha", "Hora", "Marca", "Tipo",
                                                "Saldo", "Numero", "Pagado", "Notas"}));
  options.FieldNamesFirst = true;
  EXPECT_EQ(TTableMaintenance::For(*source)->ExportTable(options), 2);
  const std::string text = ReadFile("salida.txt");
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "Concepto;Fecha;Hora;Marca;Tipo;Saldo;Numero;Pagado;Notas");
  EXPECT_NE(text.find("\"Dijo \"\"hola\"\"; y 'adios', fin\""), std::string::npos) << text;
  EXPECT_NE(text.find(";1,5;"), std::string::npos) << text;
  EXPECT_NE(text.find(";13:05:09;"), std::string::npos) << text;
  // Nine NULL columns give eight delimiters with nothing around them, on a line of their own.
  EXPECT_NE(text.find("\r\n;;;;;;;;\r\n"), std::string::npos) << text;

  // Columns come from the field-name line; the given list is not needed.
  auto importOptions = options;
  importOptions.Fields.clear();
  std::int32_t count = 0;
  auto copy = Imported(text, importOptions, &count);
  EXPECT_EQ(count, 2);
  const auto imported = AllValues(*copy);
  auto expected = AllValues(*source);
  // Empty columns keep the field's default value.
  ASSERT_EQ(expected.size(), 2u);
  const std::int32_t seven = 7;
  // Numero was NULL in the second source record, so it went out as an empty column and comes back
  // as 7. The expected value is the raw bytes of the integer, matching what Values gives.
  expected[1][6] = std::string(reinterpret_cast<const char*>(&seven), sizeof seven);
  EXPECT_EQ(imported, expected);
}

TEST_F(ImportExportTest, ColumnsLinesAndDefaults) {
  std::int32_t count = -1;
  // The last line has no line end; a bare line feed also ends a line; two
  // delimiters in a row leave the default; an unnamed column is skipped;
  // a BLOB value is not stored.
  auto c = Imported("uno;x;1\r\n\"dos\";y;;memo\ntres;z;3",
                    Options("", Columns({"Concepto", "", "Numero", "Notas"})), &count);
  // The first and last lines bring three values for four columns: a short line is accepted, and
  // the columns it does not reach are left alone.
  EXPECT_EQ(count, 3);
  TRecordBuffer r(*c);
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"uno", 1}, {"dos", 7}, {"tres", 3}};
  c->SetToBegin();
  for (const auto& [name, number] : expected) {
    ASSERT_EQ(c->GetNextRecord(r.Span()), 0);
    EXPECT_EQ(r.GetText("Concepto"), name);
    EXPECT_EQ(r.GetInt("Numero"), number);
    EXPECT_TRUE(r.IsNull("Notas"));
  }

  // A file holding only the field-name line appends nothing.
  auto names = Options("");
  names.FieldNamesFirst = true;
  Imported("Concepto;Numero\r\n", names, &count);
  // The count still held 3 from the import before, so 0 shows that this import did set it.
  EXPECT_EQ(count, 0);
  // Header names ignore case and pick the column order.
  auto byName = Imported("numero;CONCEPTO\r\n5;cinco\r\n", names, &count);
  ASSERT_EQ(count, 1);
  TRecordBuffer b(*byName);
  byName->SetToBegin();
  ASSERT_EQ(byName->GetNextRecord(b.Span()), 0);
  EXPECT_EQ(b.GetText("Concepto"), "cinco");
  EXPECT_EQ(b.GetInt("Numero"), 5);
}

TEST_F(ImportExportTest, ManyTurnsKeepLinesWholeAndNumbered) {
  std::string text;
  for (int i = 1; i <= 9000; ++i)
    text += std::to_string(i) + ";linea numero " + std::to_string(i) + "\r\n";
  // The text comes to 213786 bytes against the 131056 required here, so it cannot be read in one
  // or two turns and lines get cut at the turn boundaries.
  ASSERT_GT(text.size(), 2u * 65528u);
  std::int32_t count = 0;
  session->SetProgressSteps(10);
  std::vector<std::uint16_t> progress;
  // Without captures the lambda can serve as a plain function pointer; the vector reaches it
  // through the data argument. The vector is declared before the cursor, so it outlives the cursor
  // that keeps its address.
  const auto note = [](void* data, std::uint16_t percent) {
    static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
  };
  CreateTable("Progreso", Ledger());
  auto c = Open("Progreso");
  c->SetProgressCallback(note, &progress);
  WriteFile("muchas.txt", text);
  count = TTableMaintenance::For(*c)->ImportTable(
      Options("muchas.txt", Columns({"Numero", "Concepto"})));
  EXPECT_EQ(count, 9000);
  // One report a turn as the percentage moves on by the step, then the end.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  std::int64_t sum = 0;
  TRecordBuffer r(*c);
  c->SetToBegin();
  while (c->GetNextRecord(r.Span()) == 0) {
    // Each record must pair a number with its own text, which a line joined wrongly across two
    // turns would break. The sum after the loop, 40504500, then catches lines lost or read twice.
    EXPECT_EQ(r.GetText("Concepto"), "linea numero " + std::to_string(r.GetInt("Numero")));
    sum += r.GetInt("Numero");
  }
  EXPECT_EQ(sum, 9000LL * 9001 / 2);

  // An error in a later turn names its line of the whole file.
  const TEngineErrorInfo e =
      ImportError(text + "9001;bien;de mas\r\n", Options("", Columns({"Numero", "Concepto"})));
  EXPECT_EQ(e.ErrorCode, QUARIX_IMPORTERROR);
  EXPECT_EQ(e.Line, 9001);
  EXPECT_EQ(e.Message, "Invalid number of fields in import data");

  // A line longer than the read buffer cannot be taken whole.
  EXPECT_EQ(
      ImportError(std::string(70000, 'a') + "\r\n", Options("", Columns({"Concepto"}))).ErrorCode,
      QUARIX_IMPORTERROR);
}

TEST_F(ImportExportTest, ErrorsCarryTheParserMessageLineAndColumn) {
  auto names = Options("");
  names.FieldNamesFirst = true;
  // The text is a std::string and not a character pointer because one case has a NUL inside it.
  // Line and column count from 1: in "2;b;c" the value too many, c, is at column 5.
  struct TCase {
    const char* what;
    std::string text;
    TDelimitedTextOptions options;
    TErrorCode code;
    std::string message;
    std::int32_t line;
    std::int32_t column;
  };
  const std::vector<TCase> cases = {
      {"more values than fields", "1;a\r\n2;b;c\r\n", Options("", Columns({"Numero", "Concepto"})),
       QUARIX_IMPORTERROR, "Invalid number of fields in import data", 2, 5},
      {"value not a number", "1\r\nx1\r\n", Options("", Columns({"Numero"})), QUARIX_IMPORTERROR,
       "Invalid expression x1 found  in import data", 2, 1},
      {"date in another form", "2024-01-31\r\n", Options("", Columns({"Fecha"})),
       QUARIX_IMPORTERROR, "Invalid expression 2024-01-31 found  in import data", 1, 1},
      {"carriage return alone", "1\r2\r\n", Options("", Columns({"Numero"})), QUARIX_IMPORTERROR,
       "Expected \n but instead found 2 in import data", 1, 3},
      {"quote not closed", "1;\"abc\r\n", Options("", Columns({"Numero", "Concepto"})),
       QUARIX_IMPORTERROR, "Expected \" but instead found \"abc in import data", 1, 3},
      {"NUL inside the text", std::string("1\r\n2\0\r\n3\r\n", 9), Options("", Columns({"Numero"})),
       QUARIX_IMPORTERROR, "Invalid expression  found  in import data", 2, 2},
      {"no fields at all", "1\r\n", Options(""), QUARIX_IMPORTERROR,
       "No fields specified in import data", 1, 1},
      {"empty field-name line", "\r\n1\r\n", names, QUARIX_IMPORTERROR,
       "No fields specified in import data", 1, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TEngineErrorInfo e = ImportError(c.text, c.options);
    EXPECT_EQ(e.ErrorCode, c.code);
    EXPECT_EQ(e.Message, c.message);
    EXPECT_EQ(e.Line, c.line);
    EXPECT_EQ(e.Column, c.column);
  }

  // A header name that the table lacks gives a different code from the parser's errors, and the
  // name itself is in the error's field name.
  const TEngineErrorInfo unknown = ImportError("Numero;Falta\r\n", names);
  EXPECT_EQ(unknown.ErrorCode, QUARIX_OUTOFRANGE);
  EXPECT_EQ(unknown.FieldName, "Falta");

  // Records before the bad line stay.
  auto c = Imported("1\r\n", Options("", Columns({"Numero"})));
  // Overwrites the file and imports into the same cursor, where Imported would have made a new
  // table. One record is there already, 2 and 3 are added before "mal" stops the import, and so
  // three remain.
  WriteFile("datos.txt", "2\r\n3\r\nmal\r\n");
  EXPECT_THROW(TTableMaintenance::For(*c)->ImportTable(Options("datos.txt", Columns({"Numero"}))),
               EQuarixEngineError);
  EXPECT_EQ(c->GetRecordCount(), 3);

  // Export refuses an empty field list; a missing import file is the file
  // layer's error.
  try {
    TTableMaintenance::For(*c)->ExportTable(Options("salida.txt"));
    ADD_FAILURE();
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_EXPORTERROR);
    EXPECT_EQ(e.ErrorInfo().Message, "No fields specified for export data");
  }
  EXPECT_THROW(
      TTableMaintenance::For(*c)->ImportTable(Options("no_existe.txt", Columns({"Numero"}))),
      EQuarixEngineError);
}

}  // namespace quarix

namespace quarix {
namespace {

// The tests above set their own time picture, so the default one is exercised only here. The time
// is a fraction of a day, 47109 / 86400 or about 0.545243, and the tolerance of 1e-9 day is under
// a tenth of a millisecond, so a lost second would fail.
TEST(ImportExportDefaults, DefaultTimePictureReadsBackWhatItWrites) {
  const TDelimitedTextOptions defaults;
  const TDateTime t = (13 * 3600 + 5 * 60 + 9) / 86400.0;  // 13:05:09
  const std::string text = FormatDateTime(defaults.TimePicture, t);
  EXPECT_EQ(text, "13:05:09");
  EXPECT_NEAR(FormattedTextToTime(text, defaults.TimePicture), t, 1e-9);
}

}  // namespace
}  // namespace quarix
