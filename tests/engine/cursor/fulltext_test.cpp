// The full-text index: word splitting with the default and the table's own
// parameters, the filter hooks, word keys that follow appends, changes and
// deletions (checked against a model), TEXTSEARCH and TEXTOCCURS, and the
// parameters stored in the index file.
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

// Reaches the text index's tree, which no public index switch selects.
class TTextCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  // IndexKeys calls this before it walks the tree, and goes back through SelectPrimary so that the
  // tests can go on reading and changing records afterwards.
  void SelectTextIndex() { SelectIndex(kFullTextIndexNo); }
  void SelectPrimary() { SelectIndex(kPrimaryIndexNo); }
};

using TWordKey = std::tuple<int, std::string, std::int32_t>;  // field, word, RecordID

// Pairs each word with its value, which is a position or, in count mode, a count. Sorting makes
// the comparison independent of the list's own order. It is a byte order, so expected lists must
// put digits before capitals and capitals before small letters.
std::vector<std::pair<std::string, std::uint32_t>> Words(const TWordList& list) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (std::size_t i = 0; i < list.Count(); ++i) out.emplace_back(list.Word(i), list.Value(i));
  std::sort(out.begin(), out.end());
  return out;
}

std::string Upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which
  // bytes above 127 become where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Shared set-up for the tests below. The central piece is IndexKeys, which reads the keys straight
// from the pages, so a test compares what is really stored with a set it works out itself.
class FullTextTest : public CursorTest {
 protected:
  // Title and Body are in the text index; Code is not.
  void CreateTextTable(const std::string& name, std::int32_t pageSize = 4096) {
    TTableDefinition d = MakeDefinition(
        {{"Code", ftInteger}, {"Title", ftString, 40}, {"Body", ftString, 200}}, {}, pageSize);
    TIndexDesc text = FullTextIndexDesc();
    // Field numbers count from 1 in the order of the definition, so Code is 1, Title 2 and Body 3.
    // These numbers come back in the keys that IndexKeys decodes.
    text.FieldNumbers[0] = 2;
    text.FieldNumbers[1] = 3;
    text.FieldCount = 2;
    d.FullTextIndex = text;
    CreateTable(name, d);
  }

  std::unique_ptr<TTextCursor> OpenText(const std::string& name, bool exclusive = false) {
    auto cursor = std::make_unique<TTextCursor>(*directory);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  // The keys of the text index, read from its leaves left to right; the
  // keys must come in strictly rising order.
  std::set<TWordKey> IndexKeys(TTextCursor& cursor) {
    // Works in three steps: go down from the root to the leftmost leaf, copy the keys while
    // following the chain of leaves, then check and decode the copies. A root page of 0 skips both
    // loops and gives an empty set.
    cursor.SelectTextIndex();
    std::set<TWordKey> keys;
    std::uint32_t page = cursor.GetRootPage();
    std::vector<std::vector<std::uint8_t>> ordered;
    // The limit of 64 levels, like the guard on the leaf loop below, makes a tree with a cycle in
    // its page links end the loop instead of hanging the test.
    for (int level = 0; page != 0 && level < 64; ++level) {
      TPageBuffer* buffer = cursor.GetIndexPage(page);
      EXPECT_NE(buffer, nullptr);
      if (buffer == nullptr) break;
      const TPage& p = buffer->Page();
      const bool node = p.IsNode();
      // The link is read before the page is released, because p refers to the buffer's page and
      // must not be used after that.
      const std::uint32_t next = node ? p.GetEntryRef(1) : 0;
      cursor.ReleaseIndexPage(buffer);
      if (!node) break;
      page = next;
    }
    for (std::uint32_t guard = 0; page != 0 && guard < 100000; ++guard) {
      TPageBuffer* buffer = cursor.GetIndexPage(page);
      EXPECT_NE(buffer, nullptr);
      if (buffer == nullptr) break;
      const TPage& p = buffer->Page();
      EXPECT_TRUE(p.IsLeaf());
      for (std::uint32_t n = 1; n <= p.GetKeyCount(); ++n) {
        const auto key = p.GetEntryKey(n);
        // The bytes are copied because the keys are compared and decoded after their pages have
        // been released.
        ordered.emplace_back(key.begin(), key.end());
      }
      page = p.GetNextPage();
      cursor.ReleaseIndexPage(buffer);
    }
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const std::vector<std::uint8_t>& key = ordered[i];
      if (i > 0) {
        // Neighbours are compared with the cursor's own key order, and a result of 0 fails too, so
        // an equal pair of keys is caught as well as a wrong order.
        EXPECT_LT(cursor.CompareKeys(ordered[i - 1].data(), key.data(), kFullTextKeySize), 0);
      }
      EXPECT_EQ(key.size(), kFullTextKeySize);
      EXPECT_EQ(key[0], 1);
      // Key layout as decoded here: byte 0 is 1, bytes 1 and 2 hold the field number with the high
      // byte first, bytes 3 to 63 the word, and bytes 64 to 67 the RecordID. Field 2 is stored as
      // 00 02.
      const int field = (key[1] << 8) | key[2];
      const auto* chars = reinterpret_cast<const char*>(key.data() + 3);
      // A word that fills its 61 bytes has no zero after it, so the length must be capped here or
      // the read would run on into the RecordID.
      std::string word(chars, strnlen(chars, 61));
      std::uint32_t id = (std::uint32_t{key[64]} << 24) | (std::uint32_t{key[65]} << 16) |
                         (std::uint32_t{key[66]} << 8) | key[67];
      // The RecordID is stored with its high byte first and its sign bit flipped, which makes
      // plain byte order agree with signed order. RecordID 1 is stored as 80 00 00 01 and -1 as 7F
      // FF FF FF, so -1 sorts first.
      id ^= 0x80000000u;
      EXPECT_TRUE(keys.emplace(field, word, static_cast<std::int32_t>(id)).second);
    }
    // The primary index is selected again only here, after the comparisons above, which work on
    // keys of the text index.
    cursor.SelectPrimary();
    return keys;
  }

  // Appends and gives the RecordID the table gave the record.
  std::int32_t Append(TTextCursor& cursor, TRecordBuffer& r) {
    // The RecordID is read from the cursor's current record after the append, not from r, the
    // buffer the caller filled.
    cursor.AppendRecord(r.Span());
    return TDataCursor::GetRecordID(cursor.GetCurrentRecordBuffer());
  }
};

// ---- Splitting ----

TEST_F(FullTextTest, SplitsWithTheDefaultSets) {
  // The number beside a word is its count when countMode is set, otherwise the zero-based offset
  // where the word first starts. In "a b a a" the count of a is 3; in the first case "2024" starts
  // at offset 24.
  struct TCase {
    std::string text;
    bool countMode;
    bool patternMode;
    std::vector<std::pair<std::string, std::uint32_t>> words;
  };
  // Nine characters more than the 61 a word may have. The expected list holds one word, so the
  // surplus is dropped and does not start a second word.
  const std::string longWord(70, 'x');
  // Three kinds of character appear here. One from the include set joins the word, one from the
  // space set ends it, and one from neither is skipped. The zero bytes of the last case are of the
  // third kind, so a and b join into "ab", which starts at offset 1.
  const std::vector<TCase> cases = {
      {"The e-mail of JOHN_DOE, 2024.",
       false,
       false,
       {{"2024", 24}, {"JOHN_DOE", 14}, {"The", 0}, {"e", 4}, {"mail", 6}, {"of", 11}}},
      // '!' is in neither set: dropped without ending the word.
      {"wow!great", false, false, {{"wowgreat", 0}}},
      {std::string("caf\xEF") + "s ok", false, false, {{"caf\xEFs", 0}, {"ok", 6}}},
      {longWord, false, false, {{std::string(61, 'x'), 0}}},
      {"a b a a", true, false, {{"a", 3}, {"b", 1}}},
      // Case does not make two words; the first spelling and position stay.
      {"Word word WORD", false, false, {{"Word", 0}}},
      {"data* x*y", false, true, {{"data*", 0}, {"x*y", 6}}},
      {"data* x*y", false, false, {{"data", 0}, {"x", 6}, {"y", 8}}},
      {"", false, false, {}},
      {std::string("\0a\0b", 4), false, false, {{"ab", 1}}},
  };
  TTextCharSet space = GetDefaultSpaceChars();
  TTextCharSet include = GetDefaultIncludeChars();
  for (const TCase& c : cases) {
    TWordList list(0);
    // SplitWords must clear the list it is given. Without that, "stale" would turn up in the
    // comparison of each case.
    list.Add("stale", false, 0);
    SplitWords(engine, "T", "F", c.text, list, space, include, c.countMode, c.patternMode);
    EXPECT_EQ(Words(list), c.words) << c.text;
  }
  // The asterisk is a separator by default, so it is pattern mode that keeps it inside a word:
  // "data* x*y" gives two words with it and three without.
  EXPECT_TRUE(InCharSet(space, '*'));
  EXPECT_FALSE(InCharSet(space, 0));
  EXPECT_FALSE(InCharSet(include, 255));
  EXPECT_TRUE(InCharSet(include, 254));
}

TEST_F(FullTextTest, CountsStopAtTheLimit) {
  std::string text;
  // The word comes 70000 times, yet the count must read kMaxWordCount: it has to stay at the limit
  // and not wrap round to a small number.
  for (int i = 0; i < 70000; ++i) text += "z ";
  TWordList list(0);
  SplitWords(engine, "T", "F", text, list, GetDefaultSpaceChars(), GetDefaultIncludeChars(), true,
             false);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Value(0), kMaxWordCount);
}

// ---- Hooks ----

void DropSecret(void*, std::string_view, std::string_view, std::string_view word, bool& include) {
  // Setting include to false drops the word. The comparison is made in capitals, so it does not
  // depend on how the word is spelled in the text.
  include = Upper(std::string(word)) != "SECRET";
}
void ThrowingWordFilter(void*, std::string_view, std::string_view, std::string_view, bool&) {
  throw std::runtime_error("filter failed");
}
void ExpandTitle(void*, std::string_view, std::string_view field, std::string& text) {
  // Works on the text before it is split, so the added word gets a key of its own. The leading
  // space keeps it apart from the last word: "plain secret" becomes "plain secret extra".
  if (field == "Title") text += " extra";
}
void ThrowingTextFilter(void*, std::string_view, std::string_view, std::string& text) {
  // The text is overwritten before the throw on purpose, so that the test can tell whether a
  // half-finished change is thrown away.
  text = "garbage";
  throw std::runtime_error("filter failed");
}

TEST_F(FullTextTest, HooksChangeWhatIsIndexed) {
  CreateTextTable("Hooks");
  engine.SetTextIndexTokenFilterHook(nullptr, &DropSecret);
  engine.SetTextIndexFilterHook(nullptr, &ExpandTitle);
  auto cursor = OpenText("Hooks");
  TRecordBuffer r(*cursor);
  r.Int("Code", 1).Text("Title", "plain secret").Text("Body", "body secret");
  const std::int32_t id = Append(*cursor, r);
  EXPECT_EQ(IndexKeys(*cursor),
            (std::set<TWordKey>{{2, "PLAIN", id}, {2, "EXTRA", id}, {3, "BODY", id}}));
  // The search text goes through the hooks as well: "extra" is not in the value passed, but
  // ExpandTitle adds it for Title. The Body search below fails because that hook leaves Body
  // alone.
  EXPECT_TRUE(cursor->TextSearch(0, "Title", "plain", "extra"));
  EXPECT_FALSE(cursor->TextSearch(0, "Body", "body", "extra"));

  // Filters that raise leave the text and the words as they are.
  engine.SetTextIndexTokenFilterHook(nullptr, &ThrowingWordFilter);
  engine.SetTextIndexFilterHook(nullptr, &ThrowingTextFilter);
  TRecordBuffer s(*cursor);
  s.Int("Code", 2).Text("Title", "kept secret");
  const std::int32_t kept = Append(*cursor, s);
  const std::set<TWordKey> keys = IndexKeys(*cursor);
  // Single keys are looked up instead of comparing the whole set, since the index still holds the
  // keys of the first record.
  EXPECT_TRUE(keys.count({2, "KEPT", kept}));
  EXPECT_TRUE(keys.count({2, "SECRET", kept}));
  EXPECT_FALSE(keys.count({2, "GARBAGE", kept}));

  // With the same filters the deletion sees the words the insert made, so
  // no key of the record is left behind.
  engine.SetTextIndexTokenFilterHook(nullptr, &DropSecret);
  engine.SetTextIndexFilterHook(nullptr, &ExpandTitle);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(s.Span()), 0);
  ASSERT_EQ(s.GetInt("Code"), 1);
  cursor->DeleteRecord(s.Span());
  // The second record is still in the table, so its keys may remain. What must be gone is any key
  // with the first record's RecordID.
  for (const TWordKey& key : IndexKeys(*cursor)) EXPECT_NE(std::get<2>(key), id);
  // The hooks belong to the engine and not to the cursor, so closing the cursor would not remove
  // them.
  engine.SetTextIndexTokenFilterHook(nullptr, nullptr);
  engine.SetTextIndexFilterHook(nullptr, nullptr);
}

// ---- Keys following the records ----

TEST_F(FullTextTest, KeysFollowAppendModifyAndDelete) {
  CreateTextTable("Words", 1024);
  auto cursor = OpenText("Words", true);
  TRecordBuffer r(*cursor);
  r.Int("Code", 1).Text("Title", "The red green").Text("Body", "red of RED");
  const std::int32_t id = Append(*cursor, r);
  // Stop words get no key; a word once per field per record.
  EXPECT_EQ(IndexKeys(*cursor),
            (std::set<TWordKey>{{2, "RED", id}, {2, "GREEN", id}, {3, "RED", id}}));

  // Loads the stored record before changing it. Of its three old keys, GREEN in Title stays, while
  // RED goes from both fields, and BLUE is new. Setting Body to null must take away its key.
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
  r.Text("Title", "green blue").Null("Body");
  cursor->ModifyRecord(r.Span());
  EXPECT_EQ(IndexKeys(*cursor), (std::set<TWordKey>{{2, "GREEN", id}, {2, "BLUE", id}}));
  // The index's own check has to agree with the key set read from the pages.
  EXPECT_TRUE(
      cursor->TextIndex().CheckRecordWords(cursor->GetCurrentRecordBuffer(), r.RecordNumber()));

  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
  cursor->DeleteRecord(r.Span());
  EXPECT_TRUE(IndexKeys(*cursor).empty());
}

TEST_F(FullTextTest, IndexMatchesAModelOverRandomChanges) {
  CreateTextTable("Model", 1024);
  auto cursor = OpenText("Model", true);
  // The words are chosen to meet the special cases: stop words, mixed case, a digit and an
  // underscore inside a word, and data, database and datum, which share a beginning for the
  // pattern searches.
  const std::vector<std::string> vocabulary = {"alpha", "Beta",  "gamma", "data",  "database",
                                               "datum", "the",   "of",    "zeta",  "Omega",
                                               "red",   "green", "blue",  "x2024", "long_word"};
  // With a fixed seed the run can be repeated: the standard fixes the numbers mt19937 gives. The
  // code takes remainders because the results of the standard distributions differ between
  // libraries.
  std::mt19937 random(7);
  // Gives between 0 and most words, so empty values occur too. A separator is put in only before a
  // further word, which means a comma always directly follows a word and the model can strip it
  // from the end.
  auto text = [&](std::size_t most) {
    std::string t;
    const std::size_t n = random() % (most + 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (!t.empty()) t += (random() % 3 == 0) ? ", " : " ";
      t += vocabulary[random() % vocabulary.size()];
    }
    return t;
  };
  struct TRow {
    std::string title, body;
  };
  std::map<std::int32_t, TRow> rows;  // by Code
  std::map<std::int32_t, std::int32_t> ids;
  // Works out the keys from the model alone, without SplitWords, so that a fault in the splitting
  // cannot hide in both sides. Using a set folds repeats: "red, red" in one field of one record
  // gives one key.
  auto expected = [&] {
    std::set<TWordKey> keys;
    for (const auto& [code, row] : rows) {
      for (const auto& [field, value] : {std::pair{2, row.title}, std::pair{3, row.body}}) {
        std::string word;
        std::stringstream in(value);
        while (in >> word) {
          if (word.back() == ',') word.pop_back();
          const std::string upper = Upper(word);
          if (upper == "THE" || upper == "OF") continue;
          // The RecordID comes from ids, which is filled once at the append. A changed record must
          // therefore keep its RecordID, or the comparison after the changes fails.
          keys.emplace(field, upper, ids[code]);
        }
      }
    }
    return keys;
  };
  TRecordBuffer r(*cursor);
  for (std::int32_t code = 1; code <= 300; ++code) {
    rows[code] = {text(4), text(12)};
    // Clearing the buffer first matters because empty texts are not set below, and the previous
    // record's text would otherwise be stored again.
    r.Clear();
    r.Int("Code", code);
    if (!rows[code].title.empty()) r.Text("Title", rows[code].title);
    if (!rows[code].body.empty()) r.Text("Body", rows[code].body);
    ids[code] = Append(*cursor, r);
  }
  ASSERT_EQ(IndexKeys(*cursor), expected());

  // Change and delete records found by a scan.
  for (int round = 0; round < 150; ++round) {
    // Record numbers run from 1 to the number of rows left. The rounds divisible by 3 delete,
    // which is 50 of the 150, so 250 rows remain and the remainder is never taken by zero.
    const std::int32_t recNo = 1 + static_cast<std::int32_t>(random() % rows.size());
    ASSERT_TRUE(cursor->SetToRecNo(recNo));
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
    // The row is identified by the Code read from the record, since after deletions a record
    // number no longer tells which row it is.
    const std::int32_t code = r.GetInt("Code");
    if (round % 3 == 0) {
      cursor->DeleteRecord(r.Span());
      rows.erase(code);
    } else {
      rows[code] = {text(4), text(12)};
      // The buffer still holds the old values, so an empty text must be set to null explicitly;
      // leaving the field alone would keep its old words.
      if (rows[code].title.empty())
        r.Null("Title");
      else
        r.Text("Title", rows[code].title);
      if (rows[code].body.empty())
        r.Null("Body");
      else
        r.Text("Body", rows[code].body);
      cursor->ModifyRecord(r.Span());
    }
  }
  // The keys are compared once, after all the rounds, so a key lost or left over in any round
  // still shows here.
  EXPECT_EQ(IndexKeys(*cursor), expected());

  // Rebuilding gives the same keys.
  cursor->TextIndex().Rebuild();
  EXPECT_EQ(IndexKeys(*cursor), expected());

  // TEXTSEARCH and TEXTOCCURS against the model's words.
  auto modelWords = [&](const std::string& value) {
    // Unlike the expected keys, this list keeps stop words and repeats. TEXTOCCURS counts repeats,
    // and the stop words are skipped in the search loop.
    std::vector<std::string> words;
    std::string word;
    std::stringstream in(value);
    while (in >> word) {
      if (word.back() == ',') word.pop_back();
      words.push_back(Upper(word));
    }
    return words;
  };
  // The last two kinds matter most: an empty search and one made of stop words leave nothing to
  // look for, so TEXTSEARCH is true and TEXTOCCURS is 0.
  const std::vector<std::string> searches = {"data*",     "data",  "alpha beta", "the", "GREEN red",
                                             "dat* blue", "omega", "z*",         "",    "of the"};
  for (const auto& [code, row] : rows) {
    const std::vector<std::string> field = modelWords(row.body);
    for (const std::string& search : searches) {
      bool all = true;
      std::int32_t occurs = 0;
      const std::vector<std::string> searchWords = modelWords(search);
      // The set makes a word that is repeated in the search count once.
      for (const std::string& s : std::set<std::string>(searchWords.begin(), searchWords.end())) {
        const bool pattern = s.back() == '*';
        // A trailing asterisk turns the word into a prefix: "DATA*" has the stem DATA and matches
        // DATA and DATABASE but not DATUM, while "DAT*" matches those three.
        const std::string stem = pattern ? s.substr(0, s.size() - 1) : s;
        if (!pattern && (s == "THE" || s == "OF")) continue;
        std::int32_t n = 0;
        for (const std::string& w : field)
          if (pattern ? w.compare(0, stem.size(), stem) == 0 : w == stem) ++n;
        // The two answers part here. The occurrences of the words found are added up even when
        // another word is missing: for "alpha beta" in a body holding alpha twice, the sum is 2
        // but the search is false.
        occurs += n;
        if (n == 0) all = false;
      }
      EXPECT_EQ(cursor->TextSearch(3, "Body", row.body, search), all)
          << search << " / " << row.body;
      EXPECT_EQ(cursor->TextOccurs(3, "Body", row.body, search), occurs)
          << search << " / " << row.body;
    }
  }
}

TEST_F(FullTextTest, SearchEdgeCases) {
  CreateTextTable("Search");
  auto cursor = OpenText("Search");
  // The texts are passed in directly and no record is appended, so these answers rest on the
  // splitting and matching alone. Without an asterisk the whole word must match, so "data" does
  // not find "database".
  EXPECT_TRUE(cursor->TextSearch(0, "Body", "database", "data*"));
  EXPECT_FALSE(cursor->TextSearch(0, "Body", "database", "data"));
  EXPECT_TRUE(cursor->TextSearch(0, "Body", "anything", "the"));
  EXPECT_TRUE(cursor->TextSearch(0, "Body", "", ""));
  EXPECT_EQ(cursor->TextOccurs(0, "Body", "database data datum", "data*"), 2);
  EXPECT_EQ(cursor->TextOccurs(0, "Body", "Data data DATA", "data"), 3);
  EXPECT_EQ(cursor->TextOccurs(0, "Body", "the the", "the"), 0);
  EXPECT_EQ(cursor->TextOccurs(0, "Body", "x", ""), 0);
}

// ---- Parameters ----

TEST_F(FullTextTest, ParametersSurviveCloseAndReopen) {
  CreateTextTable("Params", 1024);
  {
    auto cursor = OpenText("Params");
    EXPECT_EQ(cursor->TextIndex().GetStopWords().Count(), 22u);
    EXPECT_EQ(cursor->TextIndex().GetSpaceChars(), GetDefaultSpaceChars());
    cursor->CloseCursor(false);
    // Defaults are not stored.
    cursor->OpenCursor();
    // The stop words and space characters were read before the close, so this also shows that
    // using the defaults does not write them to the file.
    EXPECT_EQ(cursor->GetTextParamRoot(), 0u);
  }
  // Enough stop words to need a chain of pages.
  TLocaleStringList stops;
  // The 150 words come to 1540 characters (10 of 9, 90 of 10 and 50 of 11), more than one page of
  // 1024 bytes can hold.
  for (int i = 0; i < 150; ++i) stops.Add("stopword" + std::to_string(i));
  // Spelled with a capital while the record below has "lorem", so the stop word check must
  // disregard case. The spelling itself must come back unchanged after the reopen.
  stops.Add("Lorem");
  // Starts from an empty set, so the full stop is no longer a separator. As it is not in the
  // include set either, it is skipped and "x.y" becomes XY, while the added hyphen keeps E-MAIL
  // whole.
  TTextCharSet space{};
  AddToCharSet(space, ' ');
  AddToCharSet(space, '|');
  TTextCharSet include = GetDefaultIncludeChars();
  AddToCharSet(include, '-');
  {
    auto cursor = OpenText("Params");
    // The parameters must be set before the append, because the keys are made with those in force
    // at that moment. That is why lorem and stopword7 get no key.
    cursor->TextIndex().SetParams(&stops, space, include);
    TRecordBuffer r(*cursor);
    r.Int("Code", 1).Text("Body", "lorem e-mail|x.y stopword7");
    const std::int32_t id = Append(*cursor, r);
    EXPECT_EQ(IndexKeys(*cursor), (std::set<TWordKey>{{3, "E-MAIL", id}, {3, "XY", id}}));
    cursor->CloseCursor(false);
  }
  auto cursor = OpenText("Params");
  const TLocaleStringList& read = cursor->TextIndex().GetStopWords();
  ASSERT_EQ(read.Count(), stops.Count());
  for (std::size_t i = 0; i < stops.Count(); ++i) EXPECT_EQ(read[i], stops[i]);
  EXPECT_EQ(cursor->TextIndex().GetSpaceChars(), space);
  EXPECT_EQ(cursor->TextIndex().GetIncludeChars(), include);
  // The split uses the parameters read from the file: "e-mail" is one word, and "lorem" is a stop
  // word that does not hold up the search.
  EXPECT_TRUE(cursor->TextSearch(0, "Body", "e-mail", "E-MAIL lorem"));

  // Rewriting shorter parameters reuses the chain.
  const std::uint32_t pages = cursor->GetIndexPageCount();
  // A null list means no stop words at all, not the defaults, as the count of 0 after the reopen
  // shows.
  cursor->TextIndex().SetParams(nullptr, space, include);
  cursor->CloseCursor(false);
  cursor = OpenText("Params");
  EXPECT_EQ(cursor->TextIndex().GetStopWords().Count(), 0u);
  EXPECT_EQ(cursor->GetIndexPageCount(), pages);
}

TEST_F(FullTextTest, AFilterWithTextSearchPassesTheRecordsHoldingTheWords) {
  // The same filter must give the same records whether or not the table has a text index.
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "text index" : "no text index");
    const std::string name = indexed ? "Indexada" : "Plana";
    if (indexed) {
      CreateTextTable(name);
    } else {
      CreateTable(
          name,
          MakeDefinition({{"Code", ftInteger}, {"Title", ftString, 40}, {"Body", ftString, 200}}));
    }
    auto cursor = OpenText(name);
    TRecordBuffer r(*cursor);
    const std::vector<std::string> bodies{"alpha beta", "gamma delta", "gamma epsilon"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      r.Clear();
      r.Int("Code", static_cast<std::int32_t>(i + 1)).Text("Body", bodies[i]);
      cursor->AppendRecord(r.Span());
    }
    TFilter* filter = cursor->AddFilter(nullptr, "TEXTSEARCH('gamma' IN Body)", false, false, true,
                                        false, nullptr, true, nullptr);
    cursor->ActivateFilter(filter);
    std::vector<std::int32_t> codes;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == QUARIX_NONE) {
      codes.push_back(r.GetInt("Code"));
      // The filter answers what the cursor's own search answers.
      EXPECT_TRUE(cursor->TextSearch(0, "Body", r.GetText("Body"), "gamma"));
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{2, 3}));
    // With the filter active the count covers the records that pass, 2 of the 3 appended.
    EXPECT_EQ(cursor->GetRecordCount(), 2);
  }
}

TEST_F(FullTextTest, RepairOptimiseAndEmptyKeepTheTextIndexAndItsParameters) {
  CreateTextTable("Textos");
  TLocaleStringList stops;
  stops.Add("alpha");
  TTextCharSet space = GetDefaultSpaceChars();
  AddToCharSet(space, '|');
  const TTextCharSet include = GetDefaultIncludeChars();
  const std::vector<std::string> bodies{"alpha beta", "gamma|delta", "gamma epsilon"};
  const auto fill = [&](TTextCursor& c) {
    TRecordBuffer r(c);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      r.Clear();
      r.Int("Code", static_cast<std::int32_t>(i + 1)).Text("Body", bodies[i]);
      c.AppendRecord(r.Span());
    }
  };
  {
    auto c = OpenText("Textos", true);
    // Set before the records go in, so "alpha" gets no key and "gamma|delta" is split in two.
    c->TextIndex().SetParams(&stops, space, include);
    fill(*c);
    c->CloseCursor(false);
  }
  // Word keys without their RecordIDs, which a copy may renumber.
  const auto words = [&](TTextCursor& c) {
    std::set<std::pair<int, std::string>> out;
    // Without the RecordID, "gamma" of the second and third record folds into one entry, so five
    // keys become the four words counted below.
    for (const auto& [field, word, id] : IndexKeys(c)) out.emplace(field, word);
    return out;
  };
  std::set<std::pair<int, std::string>> expected;
  {
    auto c = OpenText("Textos");
    expected = words(*c);
  }
  ASSERT_EQ(expected.size(), 4u);  // beta, gamma, delta, epsilon; alpha is a stop word
  // Run after each maintenance step. It opens a new cursor, so the words and parameters are those
  // of the table as the step left it.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    auto c = OpenText("Textos");
    EXPECT_EQ(words(*c), expected);
    ASSERT_EQ(c->TextIndex().GetStopWords().Count(), 1u);
    EXPECT_EQ(c->TextIndex().GetStopWords()[0], "alpha");
    EXPECT_EQ(c->TextIndex().GetSpaceChars(), space);
    EXPECT_EQ(c->TextIndex().GetIncludeChars(), include);
    // The text does not hold "alpha", so this is true only while "alpha" is still a stop word.
    EXPECT_TRUE(c->TextSearch(0, "Body", "gamma", "alpha"));
    // Closed first, because the check that follows needs the table exclusively and works through a
    // cursor that has not been opened.
    c->CloseCursor(false);
    auto closed = std::make_unique<TTextCursor>(*directory);
    closed->SetTableName("Textos");
    closed->SetExclusive(true);
    EXPECT_TRUE(TTableMaintenance::For(*closed)->VerifyTable());
  };

  {
    auto c = std::make_unique<TTextCursor>(*directory);
    c->SetTableName("Textos");
    c->SetExclusive(true);
    TTableMaintenance::For(*c)->RepairTable(false, false, true);
  }
  check("repair");
  {
    auto c = std::make_unique<TTextCursor>(*directory);
    c->SetTableName("Textos");
    c->SetExclusive(true);
    TTableMaintenance::For(*c)->OptimizeTable("", true, false);
  }
  check("optimise");
  {
    auto c = OpenText("Textos", true);
    // Runs on an open cursor, unlike repair and optimise above. The parameters are not set again
    // before the refill, so the same four words can come back only if emptying the table kept
    // them.
    TTableMaintenance::For(*c)->EmptyTable();
    fill(*c);
    c->CloseCursor(false);
  }
  check("empty and append again");
}

// Damaged parameter pages are refused instead of read past their end.
TEST_F(FullTextTest, DamagedParameterPagesRaiseIndexCorrupt) {
  CreateTextTable("Damaged", 1024);
  TLocaleStringList stops;
  stops.Add("foo");
  {
    auto cursor = OpenText("Damaged");
    cursor->TextIndex().SetParams(&stops, GetDefaultSpaceChars(), GetDefaultIncludeChars());
    cursor->CloseCursor(false);
  }
  struct TCase {
    std::size_t offset;
    std::int32_t value;
  };
  // A negative count, a negative word length, a word longer than a page.
  for (const TCase& c : {TCase{0, -1}, TCase{4, -5}, TCase{4, 5000}, TCase{0, 100000}}) {
    auto holder = OpenText("Damaged");
    holder->SelectTextIndex();
    TPageBuffer* page = holder->GetIndexPage(holder->GetTextParamRoot());
    ASSERT_NE(page, nullptr);
    std::int32_t saved = 0;
    page->Edit([&](TPage& p) {
      // The old value is kept and put back at the end of the round, so each case starts from a
      // sound page with one fault in it.
      saved = LoadLE<std::int32_t>(p.RawData().data() + c.offset);
      StoreLE<std::int32_t>(p.RawData().data() + c.offset, c.value);
      p.SetDirty(true);
    });
    holder->SelectPrimary();
    // A second cursor opened while holder still has the page in hand, so it meets the edited
    // value. Opening must succeed: the error is expected later, when the parameters are needed.
    auto reader = OpenText("Damaged");
    EXPECT_EQ(CodeOf([&] { reader->TextIndex().GetStopWords(); }), QUARIX_INDEXCORRUPT) << c.value;
    // Words cannot be indexed without parameters, and the record is not
    // stored half-indexed.
    TRecordBuffer r(*reader);
    r.Int("Code", 1).Text("Body", "text");
    EXPECT_EQ(CodeOf([&] { reader->AppendRecord(r.Span()); }), QUARIX_INDEXCORRUPT);
    EXPECT_EQ(reader->GetRecordCount(), 0);
    page->Edit([&](TPage& p) {
      StoreLE<std::int32_t>(p.RawData().data() + c.offset, saved);
      p.SetDirty(true);
    });
    holder->ReleaseIndexPage(page);
  }
  auto cursor = OpenText("Damaged");
  // Shows that each round restored the page: the one stored stop word can be read again.
  EXPECT_EQ(cursor->TextIndex().GetStopWords().Count(), 1u);
}

// Memo words are indexed like those of string fields and follow the memo
// through changes and deletion; verify misses words removed by hand and
// repair puts them back.
TEST_F(FullTextTest, MemoWordsAreIndexedCheckedAndRepaired) {
  TTableDefinition d =
      MakeDefinition({{"Code", ftInteger}, {"Title", ftString, 40}, {"Notes", ftBlob, 0, fstMemo}},
                     {TIndexDef("", {1})});
  TIndexDesc text = FullTextIndexDesc();
  text.FieldNumbers[0] = 2;
  text.FieldNumbers[1] = 3;
  text.FieldCount = 2;
  d.FullTextIndex = text;
  CreateTable("Memos", d);
  auto c = OpenText("Memos", true);
  // Taken from the table and not written as a number, since memoWords compares it with the field
  // number inside the keys.
  const int notes = c->FieldDescByName("Notes").FieldNo;
  TRecordBuffer r(*c);
  auto writeMemo = [&](const std::string& memo) {
    const std::vector<std::uint8_t> value(memo.begin(), memo.end());
    // Cutting the memo to length 0 before writing keeps the tail of a longer old text from
    // surviving. The blob stays open on return, so the caller frees it after the append or change
    // that stores the record.
    c->Blobs().OpenBlob(notes, r.Span(), false, false, kBlobOpenWrite);
    c->Blobs().TruncateBlob(notes, r.Span(), false, 0);
    if (!value.empty()) c->Blobs().PutBlob(notes, r.Span(), false, value, 0);
  };
  std::int32_t first = 0;
  for (const auto& [code, memo] :
       std::vector<std::pair<int, std::string>>{{1, "la zanahoria crece"}, {2, ""}}) {
    r.Clear();
    r.Int("Code", code).Text("Title", "titulo");
    writeMemo(memo);
    const std::int32_t id = Append(*c, r);
    if (code == 1) first = id;
    c->Blobs().FreeBlob(notes, r.Span(), false);
  }
  auto memoWords = [&] {
    std::set<std::pair<std::string, std::int32_t>> out;
    // Title is indexed too, so its keys are filtered out here; otherwise TITULO would keep the set
    // from ever being empty.
    for (const auto& [field, word, id] : IndexKeys(*c))
      if (field == notes) out.emplace(word, id);
    return out;
  };
  EXPECT_TRUE(memoWords().count({"ZANAHORIA", first})) << memoWords().size();
  TFilter* filter = c->AddFilter(nullptr, "TEXTSEARCH('zanahoria' IN Notes)", false, false, true,
                                 false, nullptr, true, nullptr);
  c->ActivateFilter(filter);
  std::vector<std::int32_t> codes;
  c->SetToBegin();
  while (c->GetNextRecord(r.Span()) == QUARIX_NONE) codes.push_back(r.GetInt("Code"));
  EXPECT_EQ(codes, std::vector<std::int32_t>{1});
  // The filter must go before the memo is changed: record 1 would no longer pass it once its memo
  // reads "una patata".
  c->DropFilter(filter);

  // A changed memo changes its words.
  TRecordBuffer key(*c);
  key.Int("Code", 1);
  ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(c->GetCurRecord(r.Span(), true), 0);
  writeMemo("una patata");
  c->ModifyRecord(r.Span());
  c->Blobs().FreeBlob(notes, r.Span(), false);
  EXPECT_FALSE(memoWords().count({"ZANAHORIA", first}));
  EXPECT_TRUE(memoWords().count({"PATATA", first}));

  // Words taken out by hand are missed by verify and put back by repair.
  ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
  const std::vector<std::uint8_t> record(c->GetCurrentRecordBuffer().begin(),
                                         c->GetCurrentRecordBuffer().end());
  // Takes the keys out of the index but leaves the record in the table, which is the mismatch that
  // verify has to notice. The record is passed as a copy, not as a view of the cursor's own
  // buffer.
  c->TextIndex().DeleteRecordWords(record);
  EXPECT_FALSE(memoWords().count({"PATATA", first}));
  c->CloseCursor(false);
  {
    TDataCursor closed(*directory);
    closed.SetTableName("Memos");
    closed.SetExclusive(true);
    EXPECT_FALSE(TTableMaintenance::For(closed)->VerifyTable());
    // The result tells whether the table was sound when the repair began, so it is false even
    // though the repair succeeds. The verify after it gives the true state.
    EXPECT_FALSE(TTableMaintenance::For(closed)->RepairTable(false));
    EXPECT_TRUE(TTableMaintenance::For(closed)->VerifyTable());
  }
  c = OpenText("Memos", true);
  EXPECT_TRUE(memoWords().count({"PATATA", first}));

  // Deleting the record takes its memo words with it.
  TRecordBuffer r2(*c);
  ASSERT_TRUE(c->FindRecordKey(key.Span(), r2.Span()));
  c->DeleteRecord(r2.Span());
  // The other record has an empty memo, so no key of the memo field may be left once this one is
  // deleted.
  EXPECT_TRUE(memoWords().empty());
  c->CloseCursor(false);
}

// Parameter pages that cannot be read are reported by verify; repair
// installs the defaults and the table verifies sound again.
TEST_F(FullTextTest, VerifyReportsDamagedParametersAndRepairInstallsTheDefaults) {
  CreateTextTable("Params", 1024);
  TLocaleStringList stops;
  stops.Add("foo");
  {
    auto c = OpenText("Params");
    c->TextIndex().SetParams(&stops, GetDefaultSpaceChars(), GetDefaultIncludeChars());
    TRecordBuffer r(*c);
    r.Int("Code", 1).Text("Body", "foo bar");
    c->AppendRecord(r.Span());
    c->CloseCursor(false);
  }
  {
    // Held exclusively, so that closing writes the damaged page.
    auto c = OpenText("Params", true);
    c->SelectTextIndex();
    TPageBuffer* page = c->GetIndexPage(c->GetTextParamRoot());
    ASSERT_NE(page, nullptr);
    page->Edit([&](TPage& p) {
      // Puts a negative count of stop words at the start of the parameters. Marking the page dirty
      // makes the close below write it.
      StoreLE<std::int32_t>(p.RawData().data(), -1);
      p.SetDirty(true);
    });
    c->ReleaseIndexPage(page);
    c->SelectPrimary();
    c->CloseCursor(false);
  }
  struct TLines {
    std::vector<std::string> lines;
    // Static, because the callback is a plain function pointer; the object that collects the lines
    // comes in through the data pointer.
    static void Line(void* data, std::string_view text) {
      static_cast<TLines*>(data)->lines.emplace_back(text);
    }
    bool Has(const std::string& text) const {
      return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
  };
  const std::string line = "Invalid or corrupt text indexing parameters in index";
  // Verify runs first and must leave the damage in place, since the repair in the second pass has
  // to find it again. Both passes return false, and the log line shows whether the fault was only
  // reported or also fixed.
  for (const bool verifyOnly : {true, false}) {
    TLines log;
    TDataCursor c(*directory);
    c.SetTableName("Params");
    c.SetExclusive(true);
    c.SetLogCallback(&TLines::Line, &log);
    EXPECT_FALSE(TTableMaintenance::For(c)->RepairTable(verifyOnly));
    EXPECT_TRUE(log.Has(verifyOnly ? line : line + ", error fixed"));
  }
  TDataCursor c(*directory);
  c.SetTableName("Params");
  c.SetExclusive(true);
  EXPECT_TRUE(TTableMaintenance::For(c)->VerifyTable());
  auto reader = OpenText("Params");
  EXPECT_EQ(reader->TextIndex().GetSpaceChars(), GetDefaultSpaceChars());
  EXPECT_TRUE(reader->TextSearch(0, "Body", "foo bar", "foo"));
}

}  // namespace
}  // namespace quarix
