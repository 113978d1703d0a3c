/*
 * Supplies number, date and time formats per locale from a built-in table, and builds the
 * character order of a locale on demand. A settings request starts from shared defaults and then
 * takes one of three paths: the fixed formats of locale 0, a table row, or general fallbacks. The
 * character order starts as plain byte order and is sorted by the locale's comparison unless the
 * locale is 0. It is built once per locale object and shared by its callers afterwards.
 */
#include "engine/core/text/data_locale.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quarix {
namespace {

// The fixed collation that orders locale names.
constexpr TLocaleId kNameCollation = 0x0409;

using TMonthNames = std::array<const char*, 12>;
using TDayNames = std::array<const char*, 7>;

// The names are pointers to string literals, so a set can be a compile-time constant. The days
// start with Sunday, matching the order that TLocaleSettings documents, because CopyNames copies
// by index.
struct TNameSet {
  TMonthNames shortMonths;
  TMonthNames longMonths;
  TDayNames shortDays;
  TDayNames longDays;
};

constexpr TNameSet kEnglishNames = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
};

// Windows-1252 text.
constexpr TNameSet kSpanishNames = {
    {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
    {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
     "octubre", "noviembre", "diciembre"},
    {"dom", "lun", "mar", "mi\xE9", "jue", "vie",
     "s\xE1"
     "b"},
    {"domingo", "lunes", "martes", "mi\xE9rcoles", "jueves", "viernes",
     "s\xE1"
     "bado"},
};

// Windows-1252 text like the Spanish set; \xE7 is the c with cedilla in the name of March.
constexpr TNameSet kCatalanNames = {
    {"gen", "feb", "mar", "abr", "maig", "juny", "jul", "ag", "set", "oct", "nov", "des"},
    {"gener", "febrer", "mar\xE7", "abril", "maig", "juny", "juliol", "agost", "setembre",
     "octubre", "novembre", "desembre"},
    {"dg", "dl", "dt", "dc", "dj", "dv", "ds"},
    {"diumenge", "dilluns", "dimarts", "dimecres", "dijous", "divendres", "dissabte"},
};

// What the system would report for each locale the engine knows, in the
// engine's own picture style.
struct TLocaleFormats {
  // Matched as a whole value, which is why 0x0407 and 0x10407 each need a row although their
  // formats are the same.
  TLocaleId id;
  // Windows-1252 text, where \x80 is the euro sign and \xA3 the pound sign.
  const char* currency;
  int currencyFormat;
  int negCurrFormat;
  char thousands;
  char decimal;
  int currencyDecimals;
  char dateSeparator;
  const char* shortDate;
  const char* longDate;
  // Selects "hh" instead of "h" for the hour in both time pictures.
  bool leadingZeroHour;
  // When false, both time pictures end in " AMPM".
  bool twentyFourHour;
  // Points to one of the constant sets above. Several locales, such as 0x0407 and 0x040C, share
  // the English names.
  const TNameSet* names;
};

// Rows are found by a linear search, so their order has no effect as long as the ids stay
// distinct. With a repeated id the later row would win, because the search does not stop at a
// match.
const TLocaleFormats kFormats[] = {
    {0x0403, "\x80", 3, 8, '.', ',', 2, '/', "dd/mm/yyyy", "dddd, d' de 'mmmm' de 'yyyy", false,
     true, &kCatalanNames},
    {0x0407, "\x80", 3, 8, '.', ',', 2, '.', "dd.mm.yyyy", "dddd, d. mmmm yyyy", true, true,
     &kEnglishNames},
    {0x10407, "\x80", 3, 8, '.', ',', 2, '.', "dd.mm.yyyy", "dddd, d. mmmm yyyy", true, true,
     &kEnglishNames},
    {0x0409, "$", 0, 0, ',', '.', 2, '/', "m/d/yyyy", "dddd, mmmm dd, yyyy", false, false,
     &kEnglishNames},
    {0x040A, "\x80", 3, 8, '.', ',', 2, '/', "dd/mm/yyyy", "dddd, d' de 'mmmm' de 'yyyy", false,
     true, &kSpanishNames},
    {0x040C, "\x80", 3, 8, '\xA0', ',', 2, '/', "dd/mm/yyyy", "dddd d mmmm yyyy", true, true,
     &kEnglishNames},
    {0x0410, "\x80", 3, 8, '.', ',', 2, '/', "dd/mm/yyyy", "dddd d mmmm yyyy", true, true,
     &kEnglishNames},
    {0x042D, "\x80", 3, 8, '.', ',', 2, '/', "yyyy/mm/dd", "dddd, yyyy'(e)ko' mmmm'ren' d'a'",
     false, true, &kEnglishNames},
    {0x0456, "\x80", 3, 8, '.', ',', 2, '/', "dd/mm/yyyy", "dddd, d' de 'mmmm' de 'yyyy", false,
     true, &kEnglishNames},
    {0x0809, "\xA3", 0, 1, ',', '.', 2, '/', "dd/mm/yyyy", "dd mmmm yyyy", true, true,
     &kEnglishNames},
    {0x0816, "\x80", 3, 8, '.', ',', 2, '/', "dd/mm/yyyy", "dddd, d' de 'mmmm' de 'yyyy", true,
     true, &kEnglishNames},
    {0x0C0A, "\x80", 3, 8, '.', ',', 2, '/', "dd/mm/yyyy", "dddd, d' de 'mmmm' de 'yyyy", false,
     true, &kSpanishNames},
};

void CopyNames(const TNameSet& names, TLocaleSettings& s) {
  for (int i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = names.shortMonths[i];
    s.LongMonthNames[i] = names.longMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    s.ShortDayNames[i] = names.shortDays[i];
    s.LongDayNames[i] = names.longDays[i];
  }
}

// Builds both time pictures from the two flags: false and false give "h:mm AMPM" and "h:mm:ss
// AMPM", true and true give "hh:mm" and "hh:mm:ss".
void SetTimeFormats(bool leadingZero, bool twentyFourHour, TLocaleSettings& s) {
  const std::string hour = leadingZero ? "hh" : "h";
  const std::string suffix = twentyFourHour ? "" : " AMPM";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;
}

}  // namespace

// Returns a fresh value on each call and keeps no cache, so callers may change their copy freely.
// An unknown id is not an error.
TLocaleSettings GetLocaleSettingsFor(TLocaleId id) {
  TLocaleSettings s;
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  // English names are the default for locale 0 and for unknown locales. A table row replaces them
  // at the end with its own set.
  CopyNames(kEnglishNames, s);
  // Locale 0 is settled before the search, so a table row with id 0 would have no effect.
  if (id == 0) {
    s.CurrencyString = "";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    return s;
  }
  const TLocaleFormats* known = nullptr;
  for (const TLocaleFormats& f : kFormats)
    if (f.id == id) known = &f;
  if (known == nullptr) {
    s.CurrencyString = "$";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '/';
    s.ShortDateFormat = "M/d/yyyy";
    s.LongDateFormat = "dddd, MMMM dd, yyyy";
    // Gives the twelve-hour pictures "h:mm AMPM" and "h:mm:ss AMPM".
    SetTimeFormats(false, false, s);
    return s;
  }
  s.CurrencyString = known->currency;
  s.CurrencyFormat = known->currencyFormat;
  s.NegCurrFormat = known->negCurrFormat;
  s.ThousandSeparator = known->thousands;
  s.DecimalSeparator = known->decimal;
  s.CurrencyDecimals = known->currencyDecimals;
  s.DateSeparator = known->dateSeparator;
  s.ShortDateFormat = known->shortDate;
  s.LongDateFormat = known->longDate;
  SetTimeFormats(known->leadingZeroHour, known->twentyFourHour, s);
  CopyNames(*known->names, s);
  return s;
}

int CompareLocaleChars(TLocaleId id, char a, char b) noexcept {
  return LocaleCompareChar(id, a, b);
}

int CompareLocaleNames(std::string_view a, std::string_view b) noexcept {
  // A string_view need not end in a NUL, and the comparison is handed plain C pointers, so both
  // names are copied into terminated strings first.
  const std::string left(a), right(b);
  return LocaleCompareText(kNameCollation, left.c_str(), right.c_str(), false);
}

TDataLocale::TDataLocale(TDataEngine* engine, TLocaleId id, std::string name, std::string shortName)
    : engine_(engine), id_(id), name_(std::move(name)), shortName_(std::move(shortName)) {}

// Concurrent first callers wait in call_once until one of them has filled the table. The table is
// not written again after that, so the returned reference can be read without a lock for as long
// as this object lives.
const TCharOrder& TDataLocale::GetCharOrder() {
  std::call_once(once_, [this] {
    // The identity order is the final result for locale 0 and the starting point of the sort for
    // the others.
    for (int i = 0; i < 256; ++i) order_[i] = static_cast<std::uint8_t>(i);
    if (id_ != 0) {
      const TLocaleId id = id_;
      // Stable, so characters the locale holds equal keep their byte order
      // and the table is the same on every machine.
      std::stable_sort(order_.begin() + 31, order_.end(), [id](std::uint8_t x, std::uint8_t y) {
        // Only a negative result puts x first. Zero leaves the pair to the stable sort, which
        // keeps the lower byte ahead.
        return CompareLocaleChars(id, static_cast<char>(x), static_cast<char>(y)) < 0;
      });
    }
    // Set last and with release order, so a thread that sees true from Built() also sees the
    // finished table.
    built_.store(true, std::memory_order_release);
  });
  return order_;
}

}  // namespace quarix
