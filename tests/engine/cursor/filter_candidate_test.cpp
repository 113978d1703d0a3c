// Conditions an index narrows down without deciding them: texts compared
// through UPPER or LOWER or without case, found through an index that folds
// case, and numbers of another type against integer columns. The same rows
// sit in a table with those indexes and in one without any, so each filter
// is checked against what a plain scan keeps.
#include <random>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/cursor/cursor_filters.h"

namespace quarix {

namespace {

constexpr TLocaleId kSpanishLocale = 0x0C0A;

class FilterCandidateTest : public CursorTest, public ::testing::WithParamInterface<TLocaleId> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    const std::vector<TFieldDef> fields = {{"Id", ftInteger},
                                           {"Nombre", ftString, 10},
                                           {"Corto", ftSmallInt},
                                           {"Grande", ftLargeInt},
                                           {"Abajo", ftInteger}};
    CreateTable("Indexada", MakeDefinition(fields,
                                           {{"", {1}, true},
                                            {"PorNombre", {2}, false, true},
                                            {"PorNombreExacto", {2}},
                                            {"PorCorto", {3}},
                                            {"PorGrande", {4}},
                                            {"PorAbajo", {5}, false, false, {true}}},
                                           4096, GetParam()));
    CreateTable("Llana", MakeDefinition(fields, {}, 4096, GetParam()));
    indexed = Open("Indexada");
    plain = Open("Llana");
    // Letters of both cases, the characters between the two alphabets,
    // accents, blanks, empty texts and NULLs.
    static const char* const kNames[] = {
        "alba",  "Alba",  "ALBA", "bruno", "Bruno", "[x", "_y", "`z", "zeta", "Zeta",
        "\xF1u",  // ñu
        "\xD1U",  // ÑU
        "\xE9l", "\xC9L", "a b",  "ab ",   "",      "m",  "M",  "~"};
    std::mt19937 random(4242);
    for (int i = 1; i <= 400; ++i) {
      const int pick = static_cast<int>(random() % 21);
      const auto corto = static_cast<std::int32_t>(random() % 4001) - 2000;
      const std::int64_t grande = static_cast<std::int64_t>(random() % 4001) - 2000;
      for (TDataCursor* c : {indexed.get(), plain.get()}) {
        TRecordBuffer r(*c);
        r.Int("Id", i);
        if (pick == 20)
          r.Null("Nombre");
        else
          r.Text("Nombre", kNames[pick]);
        if (i % 37 == 0) {
          r.Null("Corto");
        } else {
          const auto v = static_cast<std::int16_t>(corto);
          c->PutFieldValue(r.Field("Corto"), r.Span(), reinterpret_cast<const std::uint8_t*>(&v));
        }
        c->PutFieldValue(r.Field("Grande"), r.Span(),
                         reinterpret_cast<const std::uint8_t*>(&grande));
        if (i % 41 == 0)
          r.Null("Abajo");
        else
          r.Int("Abajo", static_cast<std::int32_t>(grande % 300));
        c->AppendRecord(r.Span(), false);
      }
    }
  }

  static std::vector<std::int32_t> Ids(TDataCursor& c, const std::string& text,
                                       bool caseInsensitive, std::uint8_t* level) {
    TFilter* filter = c.AddFilter(nullptr, text.c_str(), false, caseInsensitive, true, false,
                                  nullptr, true, nullptr);
    if (level != nullptr) *level = filter->optimizeLevel;
    c.ActivateFilter(filter);
    std::vector<std::int32_t> ids;
    TRecordBuffer r(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == 0) ids.push_back(r.GetInt("Id"));
    c.DropFilter(filter);
    return ids;
  }

  void ExpectServedAsScanned(const std::string& text, bool caseInsensitive, bool served) {
    SCOPED_TRACE(text + (caseInsensitive ? " (without case)" : ""));
    std::uint8_t level = 0;
    const std::vector<std::int32_t> got = Ids(*indexed, text, caseInsensitive, &level);
    EXPECT_EQ(got, Ids(*plain, text, caseInsensitive, nullptr));
    EXPECT_EQ(level, served ? kOptimizeFull : kOptimizeNone);
  }

  std::unique_ptr<TDataCursor> indexed;
  std::unique_ptr<TDataCursor> plain;
};

TEST_P(FilterCandidateTest, CaseFoldedRangesAndListsKeepTheScansRecords) {
  struct TCase {
    const char* Text;
    bool CaseInsensitive;
    bool Served;
  };
  const std::vector<TCase> cases = {
      {"UPPER(Nombre) < 'B'", false, true},
      {"UPPER(Nombre) < 'b'", false, true},
      {"UPPER(Nombre) <= 'ALBA'", false, true},
      {"UPPER(Nombre) > 'Z'", false, true},
      {"UPPER(Nombre) >= '['", false, true},
      {"UPPER(Nombre) > '\xD1'", false, true},
      {"UPPER(Nombre) BETWEEN 'A' AND 'M'", false, true},
      {"UPPER(Nombre) BETWEEN '_' AND 'm'", false, true},
      {"UPPER(Nombre) IN ('ALBA', 'bruno', '\xD1U')", false, true},
      {"LOWER(Nombre) IN ('alba', 'ZETA', '\xE9l')", false, true},
      {"UPPER(Nombre) LIKE 'A%'", false, true},
      {"LOWER(Nombre) LIKE 'ze%'", false, true},
      // The same function on both sides compares without case.
      {"UPPER(Nombre) < UPPER('b')", false, true},
      {"LOWER(Nombre) > LOWER('A')", false, true},
      {"LOWER(Nombre) >= LOWER('zeta')", false, true},
      {"LOWER(Nombre) BETWEEN LOWER('alba') AND LOWER('BRUNO')", false, true},
      {"LOWER(Nombre) IN (LOWER('alba'), LOWER('M'))", false, true},
      {"Nombre = 'alba'", true, true},
      // Lower-case texts do not sort as their keys do.
      {"LOWER(Nombre) < 'b'", false, false},
      {"LOWER(Nombre) BETWEEN 'a' AND 'm'", false, false},
      {"UPPER(Nombre) <> 'ALBA'", false, false},
  };
  for (const TCase& c : cases) ExpectServedAsScanned(c.Text, c.CaseInsensitive, c.Served);
}

TEST_P(FilterCandidateTest, NumbersOutsideTheColumnsTypeAreBoundedByTheIndex) {
  const std::vector<std::string> cases = {
      "Corto > 150.5",     "Corto >= 150.5",   "Corto < -7.25",      "Corto <= -7.25",
      "Corto = 12.5",      "Corto > -1999.9",  "Corto < 1e9",        "Corto > 40000.5",
      "Corto >= -40000.5", "Corto < -40000.5", "Corto > 2147483648", "Grande > 1500.5",
      "Grande <= -3.5",    "Grande < 1e19",    "Grande >= -1e19",    "Grande = 0.5"};
  for (const std::string& text : cases) ExpectServedAsScanned(text, false, true);
  // "<>" holds for every other value, NULLs included: the scan decides.
  ExpectServedAsScanned("Corto <> 12.5", false, false);
}

// Both bounds of a BETWEEN are read as one run of keys: ascending and
// descending indexes, NULLs below the low bound, bounds given in the wrong
// order, a run of one value and runs past either end of the index.
TEST_P(FilterCandidateTest, BetweenTakesTheKeysOfBothBoundsOnly) {
  const std::vector<std::string> cases = {
      "Corto BETWEEN -500 AND 700",       "Corto BETWEEN 700 AND -500",
      "Corto BETWEEN -2000 AND 2000",     "Corto BETWEEN 2001 AND 3000",
      "Corto NOT BETWEEN -500 AND 700",   "Abajo BETWEEN -100 AND 120",
      "Abajo BETWEEN 120 AND -100",       "Abajo BETWEEN 17 AND 17",
      "Abajo BETWEEN -5000 AND 5000",     "Abajo NOT BETWEEN -100 AND 120",
      "Nombre BETWEEN 'B' AND 'm'",       "Nombre BETWEEN 'alba' AND 'zeta'",
      "Nombre BETWEEN 'zeta' AND 'alba'", "Nombre NOT BETWEEN 'a' AND 'Z'"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::uint8_t level = 0;
    const std::vector<std::int32_t> got = Ids(*indexed, text, false, &level);
    EXPECT_EQ(got, Ids(*plain, text, false, nullptr));
    EXPECT_EQ(level, kOptimizeFull);
  }
}

// The keys just above and below a constant under the table's order: a
// range never starts past a value that sorts after the constant.
TEST_P(FilterCandidateTest, RangesOfTextStartNextToTheirConstant) {
  static const char* const kConstants[] = {"b", "B",    "ab",    "aB",   "Ab", "AB", "alba",
                                           "a", "A",    "zeta",  "[",    "_",  "`",  "m",
                                           "M", "\xF1", "\xD1u", "\xE9", "~",  "a b"};
  for (const char* constant : kConstants)
    for (const char* op : {"<", "<=", ">", ">="}) {
      const std::string text = std::string("Nombre ") + op + " '" + constant + "'";
      ExpectServedAsScanned(text, false, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterCandidateTest,
                         ::testing::Values(TLocaleId{0}, kSpanishLocale));

}  // namespace

}  // namespace quarix
