// The text index's word parameters belong to the table definition: created
// with it, and changed by an alteration that rebuilds the index file alone
// and puts it back when the caller stops it.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cursor_test_helpers.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

namespace {

// Refuses the first loss it is told of. The count shows that the alteration asked at all, which
// unchanged files alone would not prove.
struct TStopAll {
  int calls = 0;
  static void Answer(void* data, std::uint8_t, std::string_view, bool& go, bool&) {
    ++static_cast<TStopAll*>(data)->calls;
    go = false;
  }
};

// Fill creates and loads the table, Closed gives a cursor for maintenance, and Found and StopWords
// read the result through a cursor opened afterwards. Nothing is created in a common setup, since
// each case needs its own definition.
class AlterWordsTest : public CursorTest {
 protected:
  // Titulo is text-indexed only where a case says so.
  static TTableDefinition Textos(bool titleIndexed = false) {
    TTableDefinition d =
        MakeDefinition({{"Code", ftInteger}, {"Body", ftString, 60}, {"Titulo", ftString, 20}});
    TIndexDesc text = FullTextIndexDesc();
    text.FieldNumbers[0] = 2;
    if (titleIndexed) text.FieldNumbers[1] = 3;
    // FieldCount has to agree with the slots of FieldNumbers filled above.
    text.FieldCount = titleIndexed ? 2 : 1;
    d.FullTextIndex = text;
    return d;
  }

  // The cursor is set up but not opened. Used as a temporary, it lives until the end of the whole
  // statement, so the exclusive cursor is gone before the next line opens the table.
  std::unique_ptr<TDataCursor> Closed() {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName("Textos");
    c->SetExclusive(true);
    return c;
  }

  // 30 records: "the casa" in each, "gato" in every third, the title
  // "tejado" in every fifth; Code 1..30 with Code 7 twice.
  void Fill(const TTableDefinition& d) {
    TTableMaintenance::For(*Closed())->CreateTable(d, true);
    auto c = Open("Textos");
    TRecordBuffer r(*c);
    for (int i = 1; i <= 30; ++i) {
      r.Clear();
      // Record 8 takes Code 7, so 8 itself is missing and a unique index over Code meets exactly
      // one violation.
      r.Int("Code", i == 8 ? 7 : i);
      // Over 30 records this gives 10 with "gato" and 20 with "raton". The titles below split into
      // 6 "tejado" and 24 "suelo".
      r.Text("Body", std::string("the casa ") + (i % 3 == 0 ? "gato" : "raton"));
      r.Text("Titulo", i % 5 == 0 ? "tejado" : "suelo");
      c->AppendRecord(r.Span());
    }
  }

  std::vector<char> Bytes(const std::string& file) const {
    std::ifstream in(folder.File(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The data file without its change counter and update time.
  std::vector<char> DataBytes() const {
    std::vector<char> bytes = Bytes("Textos.dat");
    if (bytes.size() < 71) return bytes;
    // Blanks the two header fields, bytes 0 to 3 and 63 to 70, so that the rest can be compared
    // across an alteration.
    std::fill_n(bytes.begin(), 4, 0);
    std::fill_n(bytes.begin() + 63, 8, 0);
    return bytes;
  }

  // The records whose field holds the word, through the text index.
  static int Found(TDataCursor& c, const std::string& word, const std::string& field) {
    // The word goes between the quotes unescaped, so it must not hold a quote itself.
    const std::string text = "TEXTSEARCH('" + word + "' IN " + field + ") = TRUE";
    TFilter* filter =
        c.AddFilter(nullptr, text.c_str(), false, false, true, false, nullptr, true, nullptr);
    c.ActivateFilter(filter);
    const int count = c.GetRecordCount();
    // Without this the filter would stay on the cursor and narrow the next count made through it.
    c.DropFilter(filter);
    return count;
  }

  static std::vector<std::string> StopWords(TDataCursor& c) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < c.TextIndex().GetStopWords().Count(); ++i)
      words.push_back(c.TextIndex().GetStopWords()[i]);
    return words;
  }
};

}  // namespace

TEST_F(AlterWordsTest, WordParametersGivenAtCreationAreTheTables) {
  TTableDefinition d = Textos();
  d.StopWords = std::vector<std::string>{"casa", "gato"};
  Fill(d);
  auto c = Open("Textos");
  EXPECT_EQ(StopWords(*c), (std::vector<std::string>{"casa", "gato"}));
  // "the" is a default stop word. Finding it in all 30 records shows that the given list replaces
  // the defaults and is not added to them.
  EXPECT_EQ(c->TextIndex().EstimateSearch(2, "Body", "the"), 30);
  EXPECT_EQ(c->TextIndex().EstimateSearch(2, "Body", "raton"), 20);
  // No sets given: the defaults.
  EXPECT_EQ(c->TextIndex().GetSpaceChars(), GetDefaultSpaceChars());
  EXPECT_EQ(c->TextIndex().GetIncludeChars(), GetDefaultIncludeChars());
}

TEST_F(AlterWordsTest, ChangingTheWordsOrTheTextIndexRebuildsTheIndexFileAlone) {
  struct TCase {
    const char* what;
    TTableDefinition definition;
    const char* word;
    const char* field;
    int found;
  };
  TTableDefinition noStops = Textos();
  // An empty list given on purpose means no stop words, while a list left unset brings the
  // defaults.
  noStops.StopWords = std::vector<std::string>{};
  TTableDefinition dashes = Textos();
  // With 'a' a space, "raton" holds the word "ton".
  dashes.SpaceChars = GetDefaultSpaceChars();
  AddToCharSet(dashes.SpaceChars, 'a');
  const std::vector<TCase> cases = {
      {"the default stop words dropped", noStops, "the", "Body", 30},
      {"'a' made a space", dashes, "ton", "Body", 20},
      {"the title indexed too", Textos(true), "tejado", "Titulo", 6},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.what);
    // A backup left by the previous case could otherwise pass for this one's. Removing a file that
    // is not there does no harm, as in the first round.
    std::filesystem::remove(folder.File("Textos.ibk"));
    Fill(Textos());
    const std::vector<char> data = DataBytes();
    const std::vector<char> index = Bytes("Textos.idx");
    TTableMaintenance::For(*Closed())->AlterTable(test.definition, false, false, false);
    EXPECT_EQ(DataBytes(), data);
    EXPECT_FALSE(std::filesystem::exists(folder.File("Textos.dbk")));
    EXPECT_EQ(Bytes("Textos.ibk"), index);
    EXPECT_TRUE(TTableMaintenance::For(*Closed())->VerifyTable());
    auto c = Open("Textos");
    EXPECT_EQ(Found(*c, test.word, test.field), test.found);
    // With 'a' as a space "gato" itself is cut in two, and the same 10 records must still be
    // found.
    EXPECT_EQ(Found(*c, "gato", "Body"), 10);
  }
}

TEST_F(AlterWordsTest, AStoppedAlterKeepsTheOldWordsAndIndexes) {
  Fill(Textos());
  const std::vector<char> data = DataBytes();
  const std::vector<char> index = Bytes("Textos.idx");
  TTableDefinition d = Textos();
  // Two changes go into one alteration: the stop words could be changed without loss, but the
  // unique index below cannot be built. The stop must undo both.
  d.StopWords = std::vector<std::string>{"raton"};
  // A unique index over Code, which holds 7 twice.
  TIndexDesc byCode;
  byCode.Name = "PorCodigo";
  byCode.FieldNumbers[0] = 1;
  byCode.Unique = true;
  d.Indexes.push_back(byCode);
  TStopAll stop;
  auto closed = Closed();
  closed->SetDataLostCallback(&TStopAll::Answer, &stop);
  TTableMaintenance::For(*closed)->AlterTable(d, false, false, true);
  EXPECT_EQ(stop.calls, 1);
  EXPECT_EQ(DataBytes(), data);
  EXPECT_EQ(Bytes("Textos.idx"), index);
  EXPECT_TRUE(TTableMaintenance::For(*Closed())->VerifyTable());
  auto c = Open("Textos");
  // The text index is not part of this count, so 0 means that PorCodigo was not left behind.
  EXPECT_EQ(c->GetIndexCount(), 0u);
  // The default list has 22 words, and the one-word list of the alteration must not have replaced
  // it.
  EXPECT_EQ(StopWords(*c).size(), 22u);
  EXPECT_EQ(Found(*c, "raton", "Body"), 20);
}

TEST_F(AlterWordsTest, TheSameWordsInAnotherOrderChangeNothing) {
  TTableDefinition d = Textos();
  d.StopWords = std::vector<std::string>{"uno", "dos"};
  Fill(d);
  const std::vector<char> index = Bytes("Textos.idx");
  // The lists differ in order and in case, yet name the same words. With nothing to rebuild,
  // neither file gets a backup.
  d.StopWords = std::vector<std::string>{"DOS", "uno"};
  TTableMaintenance::For(*Closed())->AlterTable(d, false, false, false);
  EXPECT_FALSE(std::filesystem::exists(folder.File("Textos.ibk")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("Textos.dbk")));
}

TEST_F(AlterWordsTest, ATextIndexComesAndGoesInTheIndexFileAlone) {
  TTableDefinition without = Textos();
  without.FullTextIndex.reset();
  Fill(without);
  const std::vector<char> data = DataBytes();
  TTableMaintenance::For(*Closed())->AlterTable(Textos(true), true, false, false);
  EXPECT_EQ(DataBytes(), data);
  EXPECT_FALSE(std::filesystem::exists(folder.File("Textos.dbk")));
  EXPECT_TRUE(TTableMaintenance::For(*Closed())->VerifyTable());
  {
    // The inner block closes this cursor before the next alteration, which asks for the table
    // exclusively.
    auto c = Open("Textos");
    // Titulo is field 3, and 30 / 5 = 6 records carry the title "tejado".
    EXPECT_EQ(c->TextIndex().EstimateSearch(3, "Titulo", "tejado"), 6);
    EXPECT_EQ(Found(*c, "tejado", "Titulo"), 6);
  }
  TTableMaintenance::For(*Closed())->AlterTable(without, true, false, false);
  EXPECT_EQ(DataBytes(), data);
  EXPECT_TRUE(TTableMaintenance::For(*Closed())->VerifyTable());
  auto c = Open("Textos");
  EXPECT_FALSE(c->TextIndex().Exists());
  // Evaluated record by record now, with the same answer.
  EXPECT_EQ(Found(*c, "tejado", "Titulo"), 6);
}

}  // namespace quarix
