// AND chains over indexed and unindexed fields: whatever order and index the
// optimiser picks, the records are those a plain evaluation keeps; and the
// more selective index serves a chain of two indexed conditions.
#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>

#include "cursor_test_helpers.h"
#include "engine/core/format/index_format.h"
#include "engine/cursor/cursor_filters.h"

namespace quarix {

namespace {

// Checks that filters on a cursor keep the right records whichever index serves them. The fixture
// writes the same random rows to a table and to a vector, and each condition exists twice, as
// filter text for the engine and as a C++ predicate for the vector. A test adds a filter, looks at
// the plan chosen for it, activates it and compares the Ids the cursor returns with those the
// predicate keeps. The last test uses a table of its own and takes the cursor's direct text search
// as the reference instead of a predicate.
struct TRow {
  std::int32_t Id;
  std::int32_t Fino;    // indexed, about a thousand distinct values
  std::int32_t Grueso;  // indexed, ten values
  std::int32_t Suelto;  // not indexed
  std::string Nombre;   // case-insensitive index
};

using TKeep = std::function<bool(const TRow&)>;

// Text and Keep must state the same condition, since a difference between them shows up as a
// failed comparison of Ids.
struct TAtom {
  std::string Text;
  TKeep Keep;
};

// SetUp runs before each TEST_F, so every test starts with a newly filled table and a model that
// matches it.
class FilterOptimiserTest : public CursorTest {
 protected:
  static constexpr int kRecords = 3000;

  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Partes", MakeDefinition({{"Id", ftInteger},
                                          {"Fino", ftInteger},
                                          {"Grueso", ftInteger},
                                          {"Suelto", ftInteger},
                                          {"Nombre", ftString, 12}},
                                         {{"", {1}, true},
                                          {"PorFino", {2}},
                                          {"PorGrueso", {3}},
                                          {"PorNombre", {5}, false, true}},
                                         1024));
    cursor = Open("Partes");
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(20261212);
    static const char* const kNames[] = {"alba", "Bruno", "CELIA", "dario", "Eva"};
    for (int i = 1; i <= kRecords; ++i) {
      // Braced initialisers are evaluated from left to right, so the draws come in a fixed order:
      // Fino, Grueso, Suelto, Nombre. Another draw in between would change all later rows, among
      // them the row that the selectivity test picks.
      TRow row{i, static_cast<std::int32_t>(random() % 1000),
               static_cast<std::int32_t>(random() % 10), static_cast<std::int32_t>(random() % 100),
               kNames[random() % 5]};
      TRecordBuffer r(*cursor);
      r.Int("Id", row.Id)
          .Int("Fino", row.Fino)
          .Int("Grueso", row.Grueso)
          .Int("Suelto", row.Suelto)
          .Text("Nombre", row.Nombre);
      cursor->AppendRecord(r.Span(), false);
      // Rows are added in Id order, so model[i] holds Id i + 1.
      model.push_back(row);
    }
  }

  // Walks the model in order, so the Ids come out ascending. The tests compare whole vectors, so
  // the cursor has to return the same order as well as the same set.
  std::vector<std::int32_t> Expected(const TKeep& keep) const {
    std::vector<std::int32_t> ids;
    for (const TRow& row : model)
      if (keep(row)) ids.push_back(row.Id);
    return ids;
  }

  // Reads under whatever filter is active at the time. Any nonzero result ends the loop, so a read
  // error would shorten the list just as the end of the table does.
  std::vector<std::int32_t> Visible() {
    std::vector<std::int32_t> ids;
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == 0) ids.push_back(r.GetInt("Id"));
    return ids;
  }

  // Only adds the filter. The caller can inspect its level and estimates first, and must activate
  // it before Visible() reflects it.
  TFilter* Add(const std::string& text, bool caseInsensitive = false) {
    return cursor->AddFilter(nullptr, text.c_str(), false, caseInsensitive, true, false, nullptr,
                             true, nullptr);
  }

  std::unique_ptr<TDataCursor> cursor;
  std::vector<TRow> model;
};

// A condition on one field, drawn at random, with its meaning.
TAtom RandomAtom(std::mt19937& random) {
  // Gives 0 to n - 1, the same range SetUp draws from when n matches the column's modulus.
  const auto v = [&](int n) { return static_cast<std::int32_t>(random() % n); };
  switch (random() % 10) {
    case 0: {
      const std::int32_t x = v(1000);
      return {"Fino = " + std::to_string(x), [x](const TRow& r) { return r.Fino == x; }};
    }
    case 1: {
      const std::int32_t x = v(1000);
      // A float constant, converted to the column's type.
      return {"Fino < " + std::to_string(x) + ".0", [x](const TRow& r) { return r.Fino < x; }};
    }
    case 2: {
      const std::int32_t x = v(10);
      return {"Grueso = " + std::to_string(x), [x](const TRow& r) { return r.Grueso == x; }};
    }
    case 3: {
      const std::int32_t x = v(10);
      return {"Grueso <> " + std::to_string(x), [x](const TRow& r) { return r.Grueso != x; }};
    }
    case 4: {
      const std::int32_t x = v(100);
      return {"Suelto >= " + std::to_string(x), [x](const TRow& r) { return r.Suelto >= x; }};
    }
    case 5: {
      // The two values may be equal, which makes a list with a duplicate, such as IN (4, 4). A
      // matching record must still appear once.
      const std::int32_t a = v(10), b = v(10);
      return {"Grueso IN (" + std::to_string(a) + ", " + std::to_string(b) + ")",
              [a, b](const TRow& r) { return r.Grueso == a || r.Grueso == b; }};
    }
    case 6: {
      // hi is never below lo but may pass the largest Fino, 999: lo = 950 with a draw of 200 gives
      // BETWEEN 950 AND 1150, which keeps 950 to 999.
      const std::int32_t lo = v(1000), hi = lo + v(300);
      return {"Fino BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi),
              [lo, hi](const TRow& r) { return r.Fino >= lo && r.Fino <= hi; }};
    }
    case 7: {
      // x is at most 2999, so at least Id 3000 satisfies this condition.
      const std::int32_t x = v(3000);
      return {"Id > " + std::to_string(x), [x](const TRow& r) { return r.Id > x; }};
    }
    case 8: {
      const std::int32_t x = v(10);
      return {"NOT (Grueso = " + std::to_string(x) + ")",
              [x](const TRow& r) { return r.Grueso != x; }};
    }
    default: {
      // Adding 0 leaves the value as it is, so the predicate compares Suelto alone while the
      // filter has to evaluate an expression.
      const std::int32_t x = v(100);
      return {"Suelto + 0 < " + std::to_string(x), [x](const TRow& r) { return r.Suelto < x; }};
    }
  }
}

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// Forms the index narrows to candidates that are then decided one by one.
TEST_F(FilterOptimiserTest, CaseFoldedAndNegatedFormsAreIndexServed) {
  struct TCase {
    const char* Text;
    bool CaseInsensitive;
    std::uint8_t Level;
    TKeep Keep;
  };
  // Level is the plan expected and Keep the answer expected. They are independent: UPPER(Nombre) =
  // 'bruno' is fully served by the index that ignores case, yet keeps nothing, because upper-cased
  // text never equals a lower-case constant.
  const std::vector<TCase> cases = {
      {"UPPER(Nombre) = 'BRUNO'", false, kOptimizeFull,
       [](const TRow& r) { return Upper(r.Nombre) == "BRUNO"; }},
      {"LOWER(Nombre) = 'celia'", false, kOptimizeFull,
       [](const TRow& r) { return Upper(r.Nombre) == "CELIA"; }},
      {"UPPER(Nombre) = 'bruno'", false, kOptimizeFull, [](const TRow&) { return false; }},
      {"Nombre = 'DARIO'", true, kOptimizeFull,
       [](const TRow& r) { return Upper(r.Nombre) == "DARIO"; }},
      {"Nombre = 'ev*'", true, kOptimizeFull,
       [](const TRow& r) { return Upper(r.Nombre).starts_with("EV"); }},
      {"Grueso NOT IN (1, 2, 3)", false, kOptimizeFull,
       [](const TRow& r) { return r.Grueso < 1 || r.Grueso > 3; }},
      {"Fino NOT BETWEEN 100 AND 900", false, kOptimizeFull,
       [](const TRow& r) { return r.Fino < 100 || r.Fino > 900; }},
      {"NOT (Grueso NOT IN (4))", false, kOptimizePartial,
       [](const TRow& r) { return r.Grueso == 4; }},
      {"UPPER(Nombre) = 'EVA' AND Suelto < 50", false, kOptimizePartial,
       [](const TRow& r) { return r.Nombre == "Eva" && r.Suelto < 50; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TFilter* filter = Add(c.Text, c.CaseInsensitive);
    EXPECT_EQ(filter->optimizeLevel, c.Level);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Visible(), Expected(c.Keep));
    cursor->DropFilter(filter);
  }
}

TEST_F(FilterOptimiserTest, AndChainsKeepTheRecordsOfPlainEvaluation) {
  std::mt19937 random(77);
  for (int round = 0; round < 60; ++round) {
    // Chain lengths cycle through 2, 3 and 4 operands, 20 rounds of each.
    const int operands = 2 + round % 3;
    std::string text;
    std::vector<TKeep> keeps;
    for (int i = 0; i < operands; ++i) {
      TAtom atom = RandomAtom(random);
      text += (i == 0 ? "" : " AND ") + atom.Text;
      // The predicate can be moved out because the atom's text has already been appended. Both
      // must be taken from the same atom to keep text and meaning in step.
      keeps.push_back(std::move(atom.Keep));
    }
    SCOPED_TRACE(text);
    TFilter* filter = Add(text);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Visible(), Expected([&](const TRow& r) {
                return std::all_of(keeps.begin(), keeps.end(),
                                   [&](const TKeep& k) { return k(r); });
              }));
    cursor->DropFilter(filter);
  }
}

TEST_F(FilterOptimiserTest, TheMoreSelectiveIndexServesTheChain) {
  // Both constants come from one existing row, Id 18, so the chain always has at least one record
  // to find.
  const std::int32_t rare = model[17].Fino;
  const std::int32_t common = model[17].Grueso;
  for (const std::string& text :
       {"Grueso = " + std::to_string(common) + " AND Fino = " + std::to_string(rare),
        "Fino = " + std::to_string(rare) + " AND Grueso = " + std::to_string(common)}) {
    SCOPED_TRACE(text);
    TFilter* broad = Add("Grueso = " + std::to_string(common));
    TFilter* narrow = Add("Fino = " + std::to_string(rare));
    TFilter* chain = Add(text);
    // The order checks below need a clear gap. With 3000 rows, a Fino value is expected about 3
    // times and a Grueso value about 300 times, so 3 * 20 = 60 stays well below 300.
    ASSERT_LT(narrow->estimatedRecords * 20, broad->estimatedRecords);

    // The rare value's index comes first; the common one is tried only on
    // the records it leaves, at the cost of reading them.
    const TExpToken* first = chain->tree->left;
    const TExpToken* second = chain->tree->right;
    EXPECT_EQ(first->left->fieldNumber, 2);  // Fino
    // Only the text that starts with Grueso needs its operands swapped; the other already has Fino
    // first.
    EXPECT_EQ(chain->reordered, text.starts_with("Grueso"));
    EXPECT_EQ(first->optimizeLevel, kOptimizeFull);
    EXPECT_EQ(second->optimizeLevel, kOptimizeNone);
    // The second operand sees only what the first leaves, so its estimate is the narrow filter's
    // count and not the broad one's.
    EXPECT_EQ(second->estimatedRecords, narrow->estimatedRecords);
    EXPECT_EQ(chain->optimizeLevel, kOptimizePartial);
    EXPECT_EQ(chain->estimatedRecords, narrow->estimatedRecords);
    EXPECT_EQ(chain->estimatedCost, narrow->estimatedCost + second->estimatedCost);
    EXPECT_LT(chain->estimatedCost, broad->estimatedCost);

    cursor->ActivateFilter(chain);
    EXPECT_EQ(Visible(),
              Expected([&](const TRow& r) { return r.Fino == rare && r.Grueso == common; }));
    cursor->DropFilter(nullptr);
  }
}

}  // namespace quarix

namespace quarix {

// TEXTSEARCH through the text index gives the records the cursor's own
// search accepts, prefixes and stop words included.
TEST_F(CursorTest, TextSearchIsServedFromTheTextIndexWithTheEvaluatorsAnswer) {
  TTableDefinition d = MakeDefinition({{"Code", ftInteger}, {"Notes", ftString, 80}});
  TIndexDesc text = FullTextIndexDesc();
  text.FieldNumbers[0] = 2;
  text.FieldCount = 1;
  d.FullTextIndex = text;
  CreateTable("Notas", d);
  auto cursor = Open("Notas");
  // The words overlap on purpose: "car" is a word and also a prefix of "cart" and "carbon", and
  // "red" occurs in two cases.
  static const char* const kWords[] = {"red", "car", "cart", "carbon", "blue", "the", "sky", "Red"};
  std::mt19937 random(5);
  std::vector<std::string> notes;
  TRecordBuffer r(*cursor);
  for (int i = 1; i <= 400; ++i) {
    std::string note;
    // The limit is drawn again at each check, not once per note. The first check always passes,
    // the next three pass with chances of 3/4, 1/2 and 1/4, and a fifth word is impossible, so a
    // note has 1 to 4 words and short ones are more frequent.
    for (int w = 0; w < 1 + static_cast<int>(random() % 4); ++w)
      note += std::string(w == 0 ? "" : " ") + kWords[random() % 8];
    r.Clear();
    r.Int("Code", i).Text("Notes", note);
    cursor->AppendRecord(r.Span());
    notes.push_back(note);
  }
  struct TCase {
    const char* Search;
    std::uint8_t Level;
  };
  // "zebra" is in no note: the index still serves the search in full and the answer is empty.
  // "the" alone is not served by the index, but its records must still match the reference.
  for (const TCase& c : {TCase{"red car*", kOptimizeFull}, TCase{"cart", kOptimizeFull},
                         TCase{"sky the blue", kOptimizeFull}, TCase{"the", kOptimizeNone},
                         TCase{"zebra", kOptimizeFull}}) {
    SCOPED_TRACE(c.Search);
    const std::string filterText = std::string("TEXTSEARCH('") + c.Search + "' IN Notes)";
    TFilter* filter = cursor->AddFilter(nullptr, filterText.c_str(), false, false, true, false,
                                        nullptr, true, nullptr);
    EXPECT_EQ(filter->optimizeLevel, c.Level);
    std::vector<std::int32_t> expected;
    // Runs the search on each stored text directly, without the filter. notes[i] belongs to Code i
    // + 1.
    for (std::size_t i = 0; i < notes.size(); ++i)
      if (cursor->TextSearch(0, "Notes", notes[i], c.Search))
        expected.push_back(static_cast<std::int32_t>(i + 1));
    // The estimate is the rarest word's count, never below the answer.
    if (c.Level == kOptimizeFull) {
      // An estimate below the real count would mean that the index had missed records or
      // undercounted them.
      EXPECT_GE(filter->estimatedRecords, static_cast<std::int32_t>(expected.size()));
    }
    cursor->ActivateFilter(filter);
    std::vector<std::int32_t> codes;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == 0) codes.push_back(r.GetInt("Code"));
    EXPECT_EQ(codes, expected);
    cursor->DropFilter(filter);
  }
}

}  // namespace quarix
