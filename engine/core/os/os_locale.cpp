/*
 * Orders and cases engine text for a given locale. For a non-zero locale, each byte is looked up
 * in one of three 256-entry tables of sort weights; a walker turns each text into a stream of
 * weights, and the first difference between two streams decides. Locale 0 bypasses the tables and
 * compares byte values. The tables are shared, built once and only read afterwards. Case
 * conversion takes a locale but ignores it.
 */
#include "engine/core/os/os_locale.h"

#include <array>

#include "platform/db/charset.h"

namespace quarix {
namespace {

// How a locale sorts: which letters stand on their own and which expand.
enum class TCollation { Plain, SpanishN, GermanPhoneBook };

struct TLocaleEntry {
  TLocaleId id;
  const char* abbreviation;
  const char* name;
  TCollation collation;
};

// Kept out of kLocales, so OSEnumLocales does not report it, yet OSIsValidLocale accepts it and
// TableFor gives it a table of its own.
constexpr TLocaleId kGermanPhoneBook = 0x10407;

constexpr TLocaleEntry kLocales[] = {
    {0x0403, "CAT", "Catalan", TCollation::Plain},
    {0x0407, "DEU", "German (Germany)", TCollation::Plain},
    {0x0409, "ENU", "English (United States)", TCollation::Plain},
    {0x040A, "ESP", "Spanish (Spain, Traditional Sort)", TCollation::SpanishN},
    {0x040C, "FRA", "French (France)", TCollation::Plain},
    {0x0410, "ITA", "Italian (Italy)", TCollation::Plain},
    {0x042D, "EUQ", "Basque", TCollation::SpanishN},
    {0x0456, "GLC", "Galician", TCollation::SpanishN},
    {0x0809, "ENG", "English (United Kingdom)", TCollation::Plain},
    {0x0816, "PTG", "Portuguese (Portugal)", TCollation::Plain},
    {0x0C0A, "ESN", "Spanish (Spain, International Sort)", TCollation::SpanishN},
};

// One character's sort keys: up to two primary weights (0: none) and its
// case rank (0 lower or caseless, 1 upper).
struct TCharKey {
  // The first weight is non-zero for every byte but 0. A zero in the second slot ends the key, so
  // a real second weight must not be 0.
  std::uint16_t primary[2];
  std::uint8_t upper;
};

using TCollationTable = std::array<TCharKey, 256>;

// Symbols sort first in byte order, then digits, then letters; letters are
// two apart so that a letter of its own (ñ) fits after its base.
constexpr std::uint16_t kDigitBase = 300;
// Above every symbol (at most 255) and digit (at most 309), so adding symbols or digits cannot
// push them in among the letters.
constexpr std::uint16_t kLetterBase = 400;

// Takes lower-case a to z only: 'a' gives 400, 'n' 426, 'o' 428 and 'z' 450. The odd value above
// each is free.
constexpr std::uint16_t Letter(char base) {
  return static_cast<std::uint16_t>(kLetterBase + 2 * (base - 'a'));
}

// Later assignments overwrite earlier ones, so the order matters: every byte first gets a symbol
// weight, then digits, letters and variants replace theirs, and the collation's own rules come
// last.
TCollationTable BuildTable(TCollation collation) {
  TCollationTable table{};
  for (int c = 1; c < 256; ++c) table[c] = {{static_cast<std::uint16_t>(c), 0}, 0};
  for (int d = 0; d < 10; ++d)
    table['0' + d] = {{static_cast<std::uint16_t>(kDigitBase + d), 0}, 0};
  // Sharing the digit's whole key makes the two compare as equal, not merely as neighbours.
  table[0xB9] = table['1'];  // superscript digits
  table[0xB2] = table['2'];
  table[0xB3] = table['3'];
  for (char c = 'a'; c <= 'z'; ++c) {
    table[static_cast<unsigned char>(c)] = {{Letter(c), 0}, 0};
    table[static_cast<unsigned char>(c - 32)] = {{Letter(c), 0}, 1};
  }
  // Accented and variant letters of the code page, lower-case forms; the
  // upper-case forms follow from the fixed case table.
  const struct {
    unsigned char lower;
    char base;
    char second;
  } variants[] = {
      {0xE0, 'a', 0}, {0xE1, 'a', 0},   {0xE2, 'a', 0}, {0xE3, 'a', 0}, {0xE4, 'a', 0},
      {0xE5, 'a', 0}, {0xE6, 'a', 'e'}, {0xE7, 'c', 0}, {0xE8, 'e', 0}, {0xE9, 'e', 0},
      {0xEA, 'e', 0}, {0xEB, 'e', 0},   {0xEC, 'i', 0}, {0xED, 'i', 0}, {0xEE, 'i', 0},
      {0xEF, 'i', 0}, {0xF0, 'd', 0},   {0xF1, 'n', 0}, {0xF2, 'o', 0}, {0xF3, 'o', 0},
      {0xF4, 'o', 0}, {0xF5, 'o', 0},   {0xF6, 'o', 0}, {0xF8, 'o', 0}, {0xF9, 'u', 0},
      {0xFA, 'u', 0}, {0xFB, 'u', 0},   {0xFC, 'u', 0}, {0xFD, 'y', 0}, {0xFF, 'y', 0},
      {0x9A, 's', 0}, {0x9C, 'o', 'e'}, {0x9E, 'z', 0},
  };
  for (const auto& v : variants) {
    const TCharKey key{{Letter(v.base), v.second ? Letter(v.second) : std::uint16_t{0}}, 0};
    table[v.lower] = key;
    const unsigned char upper = UpperChar(v.lower);
    // A letter whose upper-case form is itself must be skipped, or its lower-case entry would be
    // overwritten with case rank 1.
    if (upper != v.lower) table[upper] = {{key.primary[0], key.primary[1]}, 1};
  }
  table[0xFE] = {{static_cast<std::uint16_t>(Letter('z') + 2), 0}, 0};  // thorn after z
  table[0xDE] = {{static_cast<std::uint16_t>(Letter('z') + 2), 0}, 1};
  table[0xDF] = {{Letter('s'), Letter('s')}, 0};  // sharp s
  table[0x83] = {{Letter('f'), 0}, 0};            // florin sign, a hooked f
  table[0xAA] = {{Letter('a'), 0}, 0};            // ordinal indicators
  table[0xBA] = {{Letter('o'), 0}, 0};

  if (collation == TCollation::SpanishN) {
    // 427 lies between n (426) and o (428), so ñ follows every n, whatever comes after: "cana" and
    // "canz" both sort before "caña". In the plain table ñ weighs the same as n.
    table[0xF1] = {{static_cast<std::uint16_t>(Letter('n') + 1), 0}, 0};
    table[0xD1] = {{static_cast<std::uint16_t>(Letter('n') + 1), 0}, 1};
  } else if (collation == TCollation::GermanPhoneBook) {
    // Only the second weight is added; the base letter and case rank stay. Thus ä becomes 400,
    // 408, exactly the weights of "ae".
    for (unsigned char c : {0xE4, 0xF6, 0xFC}) {
      table[c].primary[1] = Letter('e');
      table[UpperChar(c)].primary[1] = Letter('e');
    }
  }
  return table;
}

const TCollationTable& TableFor(TLocaleId locale) {
  // The first call builds all three tables, whichever locale it asks for; initialisation of
  // function statics is thread-safe.
  static const TCollationTable plain = BuildTable(TCollation::Plain);
  static const TCollationTable spanish = BuildTable(TCollation::SpanishN);
  static const TCollationTable phoneBook = BuildTable(TCollation::GermanPhoneBook);
  if (locale == kGermanPhoneBook) return phoneBook;
  for (const TLocaleEntry& entry : kLocales)
    if (entry.id == locale) return entry.collation == TCollation::SpanishN ? spanish : plain;
  return plain;  // an unknown locale still sorts the same everywhere
}

// Walks the weights of a text, one expansion at a time.
class TKeyWalker {
 public:
  // The limit counts bytes of text, not weights; zero or less means read up to the terminator. The
  // text is not copied and must outlive the walker.
  TKeyWalker(const TCollationTable& table, const char* text, int limit)
      : table_(table), text_(reinterpret_cast<const unsigned char*>(text)), limit_(limit) {}

  // False at the end; else the next primary weight and its case rank.
  bool Next(std::uint16_t& weight, std::uint8_t& upper) {
    // The second half of an expansion comes out before the limit is tested, so a limit of 1 on "æ"
    // still yields both 400 and 408.
    if (pending_ != 0) {
      weight = pending_;
      upper = pendingUpper_;
      pending_ = 0;
      return true;
    }
    if ((limit_ > 0 && used_ >= limit_) || text_[used_] == 0) return false;
    const TCharKey& key = table_[text_[used_++]];
    weight = key.primary[0];
    upper = key.upper;
    pending_ = key.primary[1];
    pendingUpper_ = key.upper;
    return true;
  }

 private:
  const TCollationTable& table_;
  const unsigned char* text_;
  int limit_;
  int used_ = 0;
  std::uint16_t pending_ = 0;
  std::uint8_t pendingUpper_ = 0;
};

int Sign(int value) { return (value > 0) - (value < 0); }

// A result of 0 does not mean identical bytes: "é" and "e" tie in every table here, even when case
// counts.
int CollateText(TLocaleId locale, const char* a, const char* b, bool ignoreCase, int n) {
  const TCollationTable& table = TableFor(locale);
  // First the letters alone; case only breaks a tie of the whole texts.
  int caseOrder = 0;
  TKeyWalker left(table, a, n), right(table, b, n);
  for (;;) {
    std::uint16_t wa = 0, wb = 0;
    std::uint8_t ua = 0, ub = 0;
    const bool moreA = left.Next(wa, ua);
    const bool moreB = right.Next(wb, ub);
    if (!moreA || !moreB) {
      // A text that runs out first sorts first, whatever case difference was noted: "A" comes
      // before "ab".
      if (moreA != moreB) return moreA ? 1 : -1;
      return ignoreCase ? 0 : caseOrder;
    }
    if (wa != wb) return wa < wb ? -1 : 1;
    // Only the first case difference is kept, lower before upper. "Ab" against "aC" notes 1 here,
    // but b against c then decides -1.
    if (caseOrder == 0 && ua != ub) caseOrder = ua < ub ? -1 : 1;
  }
}

int CompareBytes(const char* a, const char* b, bool ignoreCase, int n) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  // With n of zero or less the loop relies on both texts being terminated. The difference test
  // comes before the terminator test, so a shorter text meets 0 against a larger byte and sorts
  // first.
  for (int i = 0; n <= 0 || i < n; ++i) {
    const unsigned char ca = ignoreCase ? UpperChar(x[i]) : x[i];
    const unsigned char cb = ignoreCase ? UpperChar(y[i]) : y[i];
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

std::vector<TOSLocaleInfo> OSEnumLocales() {
  std::vector<TOSLocaleInfo> list;
  for (const TLocaleEntry& entry : kLocales)
    list.push_back({entry.id, entry.abbreviation, entry.name});
  return list;
}

// Locale 0 is not valid here, although the comparison functions accept it as plain byte order.
bool OSIsValidLocale(TLocaleId locale) noexcept {
  if (locale == kGermanPhoneBook) return true;
  for (const TLocaleEntry& entry : kLocales)
    if (entry.id == locale) return true;
  return false;
}

int CompareShortText(std::string_view a, std::string_view b) noexcept {
  return Sign(CompareTextFold(a, b));
}

int LocaleCompareChar(TLocaleId locale, char a, char b) noexcept {
  if (locale == 0) {
    // Compared unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(a), y = static_cast<unsigned char>(b);
    return (x > y) - (x < y);
  }
  const char left[2] = {a, 0}, right[2] = {b, 0};
  return CollateText(locale, left, right, false, 1);
}

int LocaleCompareText(TLocaleId locale, const char* text1, const char* text2, bool ignoreCase,
                      int n) noexcept {
  // A null text counts as empty, so it equals "" and sorts before any other text.
  if (text1 == nullptr) text1 = "";
  if (text2 == nullptr) text2 = "";
  if (locale == 0) return CompareBytes(text1, text2, ignoreCase, n);
  return CollateText(locale, text1, text2, ignoreCase, n);
}

// Every locale of the list cases letters as the code page's fixed tables do.
void LocaleUpperCase(TLocaleId, char* text) noexcept {
  if (text == nullptr) return;
  for (; *text != 0; ++text)
    *text = static_cast<char>(UpperChar(static_cast<unsigned char>(*text)));
}

void LocaleLowerCase(TLocaleId, char* text) noexcept {
  if (text == nullptr) return;
  for (; *text != 0; ++text)
    *text = static_cast<char>(LowerChar(static_cast<unsigned char>(*text)));
}

std::string LocaleUpperCase(TLocaleId, std::string_view text) { return UpperCase(text); }

std::string LocaleLowerCase(TLocaleId, std::string_view text) { return LowerCase(text); }

}  // namespace quarix
