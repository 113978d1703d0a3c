// The locales the engine offers for tables: their names, their character
// order and their number and date formats.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/os/os_locale.h"

namespace quarix {

class TDataEngine;

// The locale entry that compares bytes.
inline constexpr std::string_view kAnsiLocaleName = "ANSI Standard";
inline constexpr std::string_view kAnsiLocaleShortName = "ANSI";

using TCharOrder = std::array<std::uint8_t, 256>;

struct TLocaleSettings {
  std::string CurrencyString;
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  // Sunday first.
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
};

// The formats of a locale. Locale 0 has fixed formats of its own; a locale
// the engine does not know gets the general fallbacks.
TLocaleSettings GetLocaleSettingsFor(TLocaleId id);

// Two characters in the locale's order: -1, 0 or 1; byte order for locale 0.
int CompareLocaleChars(TLocaleId id, char a, char b) noexcept;

// Two locale names, case-sensitive: -1, 0 or 1. Sorting uses one fixed
// collation so that the list reads the same on every machine.
int CompareLocaleNames(std::string_view a, std::string_view b) noexcept;

class TDataLocale {
 public:
  TDataLocale(TDataEngine* engine, TLocaleId id, std::string name, std::string shortName);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* Engine() const noexcept { return engine_; }
  TLocaleId Id() const noexcept { return id_; }
  const std::string& Name() const noexcept { return name_; }
  const std::string& ShortName() const noexcept { return shortName_; }
  bool Built() const noexcept { return built_.load(std::memory_order_acquire); }

  // Positions 0 to 30 hold themselves; from 31 on, the characters 31 to 255
  // in the locale's order, equal ones keeping byte order. Built on first use.
  const TCharOrder& GetCharOrder();

 private:
  TDataEngine* engine_;
  TLocaleId id_;
  std::string name_;
  std::string shortName_;
  std::once_flag once_;
  std::atomic<bool> built_{false};
  TCharOrder order_{};
};

}  // namespace quarix
