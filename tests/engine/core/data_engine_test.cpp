/*
 * Covers the engine object from its defaults through start and stop: limits and lock positions,
 * signatures, locales, cipher and compression, hooks, the server and the open files. Settings are
 * plain fields that starting turns into derived values, and stopping drops the loaded functions,
 * the server and the file objects. Hooks are pairs of an owner pointer and a function, and a test
 * passes its own record as owner to see what the engine handed over. Format settings, the server
 * factory and the shared engine belong to the whole process, so tests that touch them must put
 * them back.
 */
#include "engine/core/data_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/crypto/blowfish.h"
#include "engine/core/data_session.h"
#include "engine/core/os/engine_random.h"
#include "platform/db/format_settings.h"

namespace quarix {
namespace {

std::string Hex(const TMD5Digest& d) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : d.bytes) {
    // The high half of the byte goes first, so 0x3A becomes "3a".
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Stands for the digest a table made under the given signature would carry, hashing the text with
// MD5.
TMD5Digest DigestOf(std::string_view text) {
  TMD5Digest d{};
  MD5String(text, d);
  return d;
}

// Turns an engine error into its code, and a normal return into QUARIX_NONE. An exception of
// another type passes through and fails the test, so a hook's own error cannot pass for one from
// the engine.
template <typename F>
TErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Clears the process-wide registrations that a test may leave behind.
class DataEngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // RegisterProbe leaves a factory holding a reference to a local of the test, which is dead by
    // now; it must not be called by a later one.
    RegisterServerFactory(nullptr);
    ResetEngine();
  }
  // Separate from the shared engine that GetEngine returns, so what a test sets here does not
  // reach the next test.
  TDataEngine engine;
};

// ---- Defaults and start ----

TEST_F(DataEngineTest, FreshEngineHasEveryDefault) {
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.EngineType(), TEngineType::etClient);
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_FALSE(engine.LargeFileSupport);
  EXPECT_FALSE(engine.CreateTempTablesInDatabase);
  EXPECT_EQ(engine.LockFileName(), "quarix.lck");
  EXPECT_EQ(engine.CustomFunctionCount(), 0u);

  // Holds references into the engine next to the expected text, so one loop can check the twelve
  // names. The temporary extensions are the same as those of ordinary tables.
  const struct {
    const std::string& value;
    const char* expected;
  } extensions[] = {
      {engine.TableDataExtension, ".dat"},        {engine.TableIndexExtension, ".idx"},
      {engine.TableBlobExtension, ".blb"},        {engine.TableDataBackupExtension, ".dbk"},
      {engine.TableIndexBackupExtension, ".ibk"}, {engine.TableBlobBackupExtension, ".bbk"},
      {engine.TableDataUpgradeExtension, ".dup"}, {engine.TableIndexUpgradeExtension, ".iup"},
      {engine.TableBlobUpgradeExtension, ".bup"}, {engine.TableDataTempExtension, ".dat"},
      {engine.TableIndexTempExtension, ".idx"},   {engine.TableBlobTempExtension, ".blb"},
  };
  for (const auto& e : extensions) EXPECT_EQ(e.value, e.expected);

  // The settings are widened to one type to fit a single table; a failure reports its index,
  // counted from 0 and along the rows.
  const struct {
    long long value;
    long long expected;
  } numbers[] = {
      {engine.MaxTableDataBufferSize, 32768},   {engine.MaxTableDataBufferCount, 8192},
      {engine.MaxTableIndexBufferSize, 65536},  {engine.MaxTableIndexBufferCount, 8192},
      {engine.MaxTableBlobBufferSize, 32768},   {engine.MaxTableBlobBufferCount, 8192},
      {engine.TableFilterIndexThreshhold, 1},   {engine.TableReadLockWaitTime, 3},
      {engine.TableReadLockRetryCount, 32768},  {engine.TableWriteLockWaitTime, 3},
      {engine.TableWriteLockRetryCount, 32768}, {engine.TableTransLockWaitTime, 3},
      {engine.TableTransLockRetryCount, 32768}, {engine.TableMaxReadLockCount, 100},
  };
  for (std::size_t i = 0; i < std::size(numbers); ++i)
    EXPECT_EQ(numbers[i].value, numbers[i].expected) << "setting " << i;

  EXPECT_EQ(engine.EngineSignature(), "QuarixData");
  EXPECT_EQ(engine.EngineSignature().size(), 10u);
  // Pinned as text because CheckTableSignature goes by the digest: with another default, tables
  // that carry this one would no longer be accepted.
  EXPECT_EQ(Hex(engine.SignatureDigest()), "3a2993a9e86e56c9d9ed6335be34a157");
  EXPECT_EQ(Hex(TDataEngine::DefaultSignatureDigest()), "3a2993a9e86e56c9d9ed6335be34a157");
}

TEST_F(DataEngineTest, StartDerivesLimitsAndLockPositions) {
  // Worked by hand: top - 65535 for the transaction region, 4096 below it for
  // the slot regions, and the record count below the data-lock top for the
  // semaphores.
  const struct {
    bool largeFiles;
    std::int64_t maxFileSize;
    std::uint32_t maxRecords;
    std::uint64_t top;
    std::uint64_t transTop;
    std::uint64_t slotTop;
    std::uint64_t semaphoreTop;
  } cases[] = {
      {false, 4000000000LL, 200000000, 4294967295ULL, 4294901760ULL, 4294897664ULL, 4094967295ULL},
      {true, 128000000000LL, 1000000000, 9223372036854775807ULL, 9223372036854710272ULL,
       9223372036854706176ULL, 9223372035854775807ULL},
  };
  for (const auto& c : cases) {
    // A fresh engine for both cases, as the limits are worked out at the start from the
    // LargeFileSupport set just before it.
    TDataEngine e;
    e.LargeFileSupport = c.largeFiles;
    e.StartEngine("quarix.lck");
    EXPECT_TRUE(e.Active());
    EXPECT_EQ(e.MaxFileSize(), c.maxFileSize);
    EXPECT_EQ(e.MaxRecordCount(), c.maxRecords);
    const TLockPositions& p = e.LockPositions();
    // Without large files the top is 4294967295, the highest 32-bit position. Subtracting 65535
    // gives 4294901760 for transactions, 4096 less gives 4294897664 for the slots, and 4294967295
    // - 200000000 gives 4094967295 for the semaphores.
    EXPECT_EQ(p.LockFileRegionTop, c.top);
    EXPECT_EQ(p.DataLockRegionTop, c.top);
    EXPECT_EQ(p.LockFileRegionSize, 65535u);
    EXPECT_EQ(p.TableSlotCount, 4096u);
    EXPECT_EQ(p.SlotReadRangeSize, 65535u);
    EXPECT_EQ(p.SlotWriteRangeSize, 65535u);
    // The product of the two values above: 4096 slots of 65535 positions each make 268431360.
    EXPECT_EQ(p.TotalSlotRegionSize, 268431360u);
    EXPECT_EQ(p.MaxRecordCount, c.maxRecords);
    EXPECT_EQ(p.TransRegionTop, c.transTop);
    EXPECT_EQ(p.SlotReadRegionTop, c.slotTop);
    EXPECT_EQ(p.SlotWriteRegionTop, c.slotTop);
    EXPECT_EQ(p.SemaphoreRegionTop, c.semaphoreTop);
    EXPECT_EQ(p.SemaphoreCount, 1024u);
    EXPECT_FALSE(e.SeparateBufferCaseMapping());
  }
}

TEST_F(DataEngineTest, LockFileNameAndLimitsTakeEffectAtStart) {
  engine.StartEngine("otro.lck");
  EXPECT_EQ(engine.LockFileName(), "otro.lck");
  EXPECT_EQ(engine.MaxFileSize(), 4000000000LL);
  engine.StopEngine();
  EXPECT_FALSE(engine.Active());

  engine.LargeFileSupport = true;
  // Changing the field does nothing to the limit until the next start, and the value of the
  // previous run survives the stop.
  EXPECT_EQ(engine.MaxFileSize(), 4000000000LL);
  engine.StartEngine("");  // no name: a lock file still has one
  EXPECT_EQ(engine.LockFileName(), "quarix.lck");
  EXPECT_EQ(engine.MaxFileSize(), 128000000000LL);
}

TEST_F(DataEngineTest, EngineTypeCannotChangeWhileRunning) {
  engine.StartEngine("quarix.lck");
  // The refusal comes back as false instead of an exception, and the type stays as it was, so
  // callers must look at the result.
  EXPECT_FALSE(engine.SetEngineType(TEngineType::etServer));
  EXPECT_FALSE(engine.IsServer());
  engine.StopEngine();
  EXPECT_TRUE(engine.SetEngineType(TEngineType::etServer));
  EXPECT_TRUE(engine.IsServer());
}

// ---- Signature ----

TEST_F(DataEngineTest, DefaultSignatureStaysAcceptedAfterAChange) {
  engine.SetEngineSignature("Contabilidad");
  EXPECT_EQ(Hex(engine.SignatureDigest()), Hex(DigestOf("Contabilidad")));
  // Two digests are accepted from now on, that of the current signature and that of the default,
  // so tables made before the change still open.
  EXPECT_TRUE(engine.IsKnownSignatureDigest(DigestOf("Contabilidad")));
  EXPECT_TRUE(engine.IsKnownSignatureDigest(DigestOf("QuarixData")));
  EXPECT_FALSE(engine.IsKnownSignatureDigest(DigestOf("Otra firma")));

  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(6, DigestOf("QuarixData"), "Diario"); }),
            QUARIX_NONE);
  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(6, DigestOf("Contabilidad"), "Diario"); }),
            QUARIX_NONE);
  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(6, DigestOf("Otra"), "Diario"); }),
            QUARIX_BADSIGNATURE);
  // Versions are tested as well as digests: 0 and 5 lie below the accepted 6 and count as old,
  // even with a digest the engine knows.
  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(0, DigestOf("QuarixData"), "Diario"); }),
            QUARIX_OLDVERSION);
  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(5, DigestOf("QuarixData"), "Diario"); }),
            QUARIX_OLDVERSION);
  // Versions above 6 report a bad signature and not an old version, although the digest itself is
  // right.
  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(7, DigestOf("QuarixData"), "Diario"); }),
            QUARIX_BADSIGNATURE);
  EXPECT_EQ(CodeOf([&] { engine.CheckTableSignature(200, DigestOf("QuarixData"), "Diario"); }),
            QUARIX_BADSIGNATURE);
  // Raises the same error again without CodeOf, which keeps only the code, to see that the table's
  // name travels with it.
  try {
    engine.CheckTableSignature(6, DigestOf("Otra"), "Diario");
    FAIL() << "a foreign digest was accepted";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
  }
}

TEST_F(DataEngineTest, SignatureIsCutToAShortString) {
  engine.SetEngineSignature(std::string(300, 'x'));
  EXPECT_EQ(engine.EngineSignature().size(), 255u);
  // The digest is taken over the cut text: hashing the 300 characters given would not match a
  // table signed with the stored 255.
  EXPECT_EQ(Hex(engine.SignatureDigest()), Hex(DigestOf(std::string(255, 'x'))));
}

// ---- Locales ----

TEST_F(DataEngineTest, LocaleListStartsWithAnsiAndIsSortedByName) {
  engine.LoadLocales();
  ASSERT_GT(engine.LocaleCount(), 2u);
  EXPECT_EQ(engine.LocaleAt(0).Name(), "ANSI Standard");
  EXPECT_EQ(engine.LocaleAt(0).ShortName(), "ANSI");
  EXPECT_EQ(engine.LocaleAt(0).Id(), 0u);
  // Starts at 2 so that the first pair compared is 1 and 2: the ANSI entry at 0 stands outside the
  // sorting. The strict comparison also rules out two neighbours with one name.
  for (std::size_t i = 2; i < engine.LocaleCount(); ++i)
    EXPECT_LT(CompareLocaleNames(engine.LocaleAt(i - 1).Name(), engine.LocaleAt(i).Name()), 0)
        << engine.LocaleAt(i - 1).Name() << " / " << engine.LocaleAt(i).Name();

  // Every system locale is there once, plus German in phone-book order.
  EXPECT_EQ(engine.LocaleCount(), OSEnumLocales().size() + 2);
  EXPECT_TRUE(engine.LocaleNameExists("german (german phone book)"));
  EXPECT_EQ(engine.GetLocaleIdByName("German (German Phone Book)"), 0x10407u);
  EXPECT_EQ(engine.GetLocaleIdByName("SPANISH (SPAIN, INTERNATIONAL SORT)"), 0x0C0Au);
  // An unknown name gives 0, which is also the id of the ANSI entry, so the next check is needed
  // to tell the two apart.
  EXPECT_EQ(engine.GetLocaleIdByName("Klingon"), 0u);
  EXPECT_FALSE(engine.LocaleNameExists("Klingon"));

  EXPECT_TRUE(engine.IsValidLocaleId(0));
  EXPECT_TRUE(engine.IsValidLocaleId(0x040A));
  // The low 16 bits hold the language id 0x0407 and the 1 above them selects the sort order, so
  // this id differs from plain German.
  EXPECT_TRUE(engine.IsValidLocaleId(0x10407));
  EXPECT_FALSE(engine.IsValidLocaleId(0x7777));

  engine.LoadLocales();  // loading again replaces the list
  EXPECT_EQ(engine.LocaleCount(), OSEnumLocales().size() + 2);
}

// Goes from a character to its place in the table, the reverse of indexing. A character that is
// absent gives 256, the size of the table.
std::size_t PositionOf(const TCharOrder& order, unsigned char c) {
  return static_cast<std::size_t>(std::find(order.begin(), order.end(), c) - order.begin());
}

TEST_F(DataEngineTest, CharacterOrderTables) {
  engine.LoadLocales();
  const TCharOrder& ansi = engine.GetLocaleCharOrder(0);
  // The ANSI table is plain byte order, where position and character are the same number.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ansi[i], i);

  const TCharOrder& spanish = engine.GetLocaleCharOrder(0x0C0A);
  // Sorts a copy and compares it with 0 to 255, which finds a doubled or lost character wherever
  // it stands in the table.
  TCharOrder sorted = spanish;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ansi) << "a table holds every character once";
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(spanish[i], i);
  EXPECT_GT(PositionOf(spanish, 0xF1), PositionOf(spanish, 'n'));  // ñ after n
  EXPECT_LT(PositionOf(spanish, 0xF1), PositionOf(spanish, 'o'));
  // Tells a linguistic order from byte order, where 'B' (0x42) would come before 'a' (0x61).
  EXPECT_LT(PositionOf(spanish, 'a'), PositionOf(spanish, 'B'));

  // à and á sort equal in English; the table keeps them in byte order.
  const TCharOrder& english = engine.GetLocaleCharOrder(0x0409);
  EXPECT_EQ(LocaleCompareChar(0x0409, '\xE0', '\xE1'), 0);
  EXPECT_LT(PositionOf(english, 0xE0), PositionOf(english, 0xE1));
  EXPECT_GT(PositionOf(english, 0xF1), PositionOf(english, 'n'));
  EXPECT_LT(PositionOf(english, 0xF1), PositionOf(english, 'o'));

  // An unknown locale falls back to the ANSI table.
  EXPECT_EQ(&engine.GetLocaleCharOrder(0x7777), &ansi);
}

TEST_F(DataEngineTest, CharacterOrderIsBuiltOnFirstUse) {
  // Made directly and not taken from the engine's list, so nothing can have asked for its table
  // yet.
  TDataLocale locale(&engine, 0x040A, "Spanish", "ESP");
  EXPECT_FALSE(locale.Built());
  const TCharOrder& first = locale.GetCharOrder();
  EXPECT_TRUE(locale.Built());
  // The second call returns the same table, so a reference from an earlier call stays usable.
  EXPECT_EQ(&locale.GetCharOrder(), &first);
}

TEST_F(DataEngineTest, LocaleFormats) {
  TLocaleSettings s;
  // The process's formats go back as they were for the tests that follow.
  const TFormatSettings before = GetFormatSettings();
  // These values differ from those expected below, so a locale record that read the process's
  // formats would fail the checks.
  SetFormatSettings({.decimal_separator = ',',
                     .short_date_format = "mm/dd/yy",
                     .short_time_format = "h:mm"});  // the machine's formats never count
  engine.GetLocaleSettings(0, s);
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");

  // The record still holds the ANSI values from before, so the call must overwrite the fields
  // checked here.
  engine.GetLocaleSettings(0x0C0A, s);
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, '.');
  EXPECT_EQ(s.CurrencyString, "\x80");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm");  // 24-hour clock, no leading zero
  // The byte escape ends at the r, which is not a hexadecimal digit; a following letter from a to
  // f would be taken into the number.
  EXPECT_EQ(s.LongMonthNames[0], "enero");
  EXPECT_EQ(s.LongDayNames[3], "mi\xE9rcoles");

  engine.GetLocaleSettings(0x0409, s);
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");

  engine.GetLocaleSettings(0x7777, s);  // nothing known: the general fallbacks
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
  // Reached even after a failed check, because EXPECT carries on where ASSERT would leave the test
  // and the changed formats with it.
  SetFormatSettings(before);
}

TEST_F(DataEngineTest, FormatSettingsSwitchAndRestore) {
  const TFormatSettings before = GetFormatSettings();
  TLocaleSettings saved, spanish;
  // Held from the save to the restore, because the formats are shared by the whole process and are
  // foreign values in between.
  engine.Lock();
  engine.SaveFormatSettings(saved);
  engine.GetLocaleSettings(0x0C0A, spanish);
  engine.ApplyFormatSettings(spanish);
  EXPECT_EQ(GetFormatSettings().decimal_separator, ',');
  EXPECT_EQ(GetFormatSettings().short_date_format, "dd/mm/yyyy");
  EXPECT_EQ(GetFormatSettings().short_time_format, "h:mm");
  // Applying the saved record is the whole restore; there is no separate call for it.
  engine.ApplyFormatSettings(saved);
  engine.Unlock();
  const TFormatSettings after = GetFormatSettings();
  EXPECT_EQ(after.decimal_separator, before.decimal_separator);
  EXPECT_EQ(after.short_date_format, before.short_date_format);
  EXPECT_EQ(after.short_time_format, before.short_time_format);
  // The year window is not a locale field, so neither of the two applies may disturb it.
  EXPECT_EQ(after.two_digit_year_window, before.two_digit_year_window);
}

// Every format a locale record carries survives a save and apply, so an
// upgrade that switches to a table's locale can put the program's back.
TEST_F(DataEngineTest, FormatSettingsRoundTripEveryLocaleField) {
  const TFormatSettings before = GetFormatSettings();
  // The values are unusual on purpose and the month and day names are numbered, so a skipped field
  // or a swapped entry shows up.
  TLocaleSettings custom;
  custom.CurrencyString = "Pts";
  custom.CurrencyFormat = 3;
  custom.NegCurrFormat = 8;
  custom.ThousandSeparator = '\'';
  custom.DecimalSeparator = ';';
  custom.CurrencyDecimals = 0;
  custom.DateSeparator = '.';
  custom.ShortDateFormat = "d.m.yy";
  custom.LongDateFormat = "dddd d mmmm yyyy";
  custom.TimeSeparator = 'h';
  custom.TimeAMString = "mat";
  custom.TimePMString = "tar";
  custom.ShortTimeFormat = "h:nn";
  custom.LongTimeFormat = "h:nn:ss";
  for (int i = 0; i < 12; ++i) {
    custom.ShortMonthNames[i] = "m" + std::to_string(i);
    custom.LongMonthNames[i] = "mes " + std::to_string(i);
  }
  for (int i = 0; i < 7; ++i) {
    custom.ShortDayNames[i] = "d" + std::to_string(i);
    custom.LongDayNames[i] = "dia " + std::to_string(i);
  }
  TLocaleSettings saved, back;
  // Must come before the first apply, as it is the one copy of the program's formats that the end
  // of the test puts back.
  engine.SaveFormatSettings(saved);
  engine.ApplyFormatSettings(custom);
  engine.SaveFormatSettings(back);
  // Builds a tuple of references, so one == compares the listed fields. A field added to the
  // record must be added here too, or its loss goes unnoticed.
  const auto fields = [](const TLocaleSettings& s) {
    return std::tie(s.CurrencyString, s.CurrencyFormat, s.NegCurrFormat, s.ThousandSeparator,
                    s.DecimalSeparator, s.CurrencyDecimals, s.DateSeparator, s.ShortDateFormat,
                    s.LongDateFormat, s.TimeSeparator, s.TimeAMString, s.TimePMString,
                    s.ShortTimeFormat, s.LongTimeFormat, s.ShortMonthNames, s.LongMonthNames,
                    s.ShortDayNames, s.LongDayNames);
  };
  EXPECT_TRUE(fields(back) == fields(custom));
  EXPECT_EQ(GetFormatSettings().long_month_names[11], "mes 11");
  EXPECT_EQ(GetFormatSettings().thousand_separator, '\'');
  engine.ApplyFormatSettings(saved);
  // Reads the formats into the same record again, this time to show that the restore brought back
  // every listed field.
  engine.SaveFormatSettings(back);
  EXPECT_TRUE(fields(back) == fields(saved));
  EXPECT_EQ(GetFormatSettings().two_digit_year_window, before.two_digit_year_window);
  EXPECT_EQ(GetFormatSettings().currency_string, before.currency_string);
}

// ---- Cipher and compression ----

TEST_F(DataEngineTest, BuiltinCipherRestartsTheChainForEveryBuffer) {
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TCipherContext context;
  engine.InitCipher(key, sizeof key, context);
  // The size tells which cipher filled the context; the hook test below relies on 4184 for the
  // built-in one against 1 for its own.
  ASSERT_EQ(context.size(), 4184u);

  std::uint8_t plain[20];
  for (int i = 0; i < 20; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t first[20], second[20];
  std::memcpy(first, plain, 20);
  std::memcpy(second, plain, 20);
  engine.EncryptBuffer(context, first, 20);
  engine.EncryptBuffer(context, second, 20);
  // Equal input gives equal output with one context, so nothing of the first buffer's chain leaks
  // into the second. Without this a buffer could be decrypted only in the order it was encrypted.
  EXPECT_EQ(0, std::memcmp(first, second, 20));
  EXPECT_NE(0, std::memcmp(first, plain, 8));
  EXPECT_NE(0, std::memcmp(first + 8, plain + 8, 8));
  // Of the 20 bytes two blocks of 8 are encrypted, and the last 4 stay as plain text.
  EXPECT_EQ(0, std::memcmp(first + 16, plain + 16, 4));

  // The same as the built-in routine with the same key.
  TBlowfishContext reference{};
  BlowfishInit(reference, key, sizeof key);
  std::uint8_t expected[20];
  std::memcpy(expected, plain, 20);
  // The free function, called on a context of its own, against which the engine's method is
  // compared.
  quarix::EncryptBuffer(reference, expected, 20);
  EXPECT_EQ(0, std::memcmp(first, expected, 20));

  engine.DecryptBuffer(context, first, 20);
  EXPECT_EQ(0, std::memcmp(first, plain, 20));

  // Below 8 bytes there is no full block, so the buffer comes back unchanged.
  std::uint8_t shortBuffer[7] = {1, 2, 3, 4, 5, 6, 7};
  engine.EncryptBuffer(context, shortBuffer, 7);
  EXPECT_EQ(shortBuffer[0], 1);
  EXPECT_EQ(shortBuffer[6], 7);

  // A context that InitCipher has not filled is refused with a logic_error, not used as if it held
  // a key.
  TCipherContext unset;
  std::uint8_t block[8] = {};
  EXPECT_THROW(engine.EncryptBlock(unset, block), std::logic_error);
}

struct TCipherLog {
  int inits = 0, encrypts = 0, decrypts = 0, resets = 0;
  bool failOnSecond = false;
};

TEST_F(DataEngineTest, CipherHooksReplaceTheBuiltinCipher) {
  TCipherLog log;
  engine.SetCryptoInitHook(
      &log, [](void* owner, const void* key, std::uint32_t length, TCipherContext& context) {
        ++static_cast<TCipherLog*>(owner)->inits;
        // This toy cipher's whole state is the first key byte. The blocks are XORed with it, so
        // encrypting and decrypting are the same step.
        context.assign(1, static_cast<const std::uint8_t*>(key)[0]);
      });
  engine.SetEncryptBlockHook(&log, [](void* owner, TCipherContext& context, std::uint8_t* b) {
    auto* l = static_cast<TCipherLog*>(owner);
    // One block has been counted by the time the second arrives, so the failure falls in the
    // middle of a buffer.
    if (l->failOnSecond && l->encrypts == 1) throw std::runtime_error("hook failed");
    ++l->encrypts;
    for (int i = 0; i < 8; ++i) b[i] ^= context[0];
  });
  engine.SetDecryptBlockHook(&log, [](void* owner, TCipherContext& context, std::uint8_t* b) {
    ++static_cast<TCipherLog*>(owner)->decrypts;
    for (int i = 0; i < 8; ++i) b[i] ^= context[0];
  });
  engine.SetCryptoResetHook(
      &log, [](void* owner, TCipherContext&) { ++static_cast<TCipherLog*>(owner)->resets; });

  const std::uint8_t key[1] = {0x5A};
  TCipherContext context;
  engine.InitCipher(key, 1, context);
  EXPECT_EQ(log.inits, 1);
  EXPECT_EQ(context.size(), 1u);

  std::uint8_t buffer[19] = {};
  engine.EncryptBuffer(context, buffer, 19);
  EXPECT_EQ(log.encrypts, 2);
  // The reset belongs to the buffer and not to the block: 19 bytes make two encrypt calls but one
  // reset.
  EXPECT_EQ(log.resets, 1);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[15], 0x5A);
  EXPECT_EQ(buffer[16], 0);
  engine.DecryptBuffer(context, buffer, 19);
  EXPECT_EQ(log.decrypts, 2);
  EXPECT_EQ(buffer[0], 0);

  // A failing hook passes its exception on, after the chain was reset.
  log = {};
  log.failOnSecond = true;
  // 16 bytes are two blocks: the first goes through and the second throws, leaving the buffer half
  // encrypted.
  EXPECT_THROW(engine.EncryptBuffer(context, buffer, 16), std::runtime_error);
  EXPECT_EQ(log.resets, 1);

  // Removing the hooks brings the built-in cipher back.
  engine.SetCryptoInitHook(nullptr, nullptr);
  engine.InitCipher(key, 1, context);
  // InitCipher has replaced the one-byte context left by the hook, so the same variable can serve
  // both ciphers.
  EXPECT_EQ(context.size(), 4184u);
}

TEST_F(DataEngineTest, CompressionWithAndWithoutHooks) {
  const std::string text(1000, 'a');
  std::vector<std::uint8_t> packed, unpacked;
  engine.CompressBuffer(text.data(), text.size(), 6, packed);
  EXPECT_LT(packed.size(), text.size());
  engine.DecompressBuffer(packed.data(), packed.size(), unpacked);
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);

  std::vector<std::uint8_t> corrupt = packed;
  corrupt[corrupt.size() / 2] ^= 0xFF;
  // With two bytes gone the four-byte checksum at the end cannot be complete, so decompression
  // fails whatever the flipped byte does.
  corrupt.resize(corrupt.size() - 2);
  EXPECT_EQ(CodeOf([&] { engine.DecompressBuffer(corrupt.data(), corrupt.size(), unpacked); }),
            QUARIX_UNCOMPRESS);
  // A stream that would grow past the caller's limit is refused.
  EXPECT_EQ(CodeOf([&] { engine.DecompressBuffer(packed.data(), packed.size(), unpacked, 100); }),
            QUARIX_UNCOMPRESS);

  int calls = 0;
  // Stands in for compression by copying the input and adding the level as a last byte, which
  // shows that the level reaches the hook. The decompress hook drops that byte again.
  engine.SetCompressHook(&calls, [](void* owner, const void* in, std::uint32_t n,
                                    std::uint8_t level, std::vector<std::uint8_t>& out) {
    ++*static_cast<int*>(owner);
    out.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + n);
    out.push_back(level);
  });
  engine.SetDecompressHook(&calls, [](void* owner, const void* in, std::uint32_t n,
                                      std::vector<std::uint8_t>& out) {
    ++*static_cast<int*>(owner);
    // Must come before the copy: with n at 0 the end pointer in + n - 1 would lie before the
    // start.
    if (n == 0) throw std::runtime_error("nothing to unpack");
    out.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + n - 1);
  });
  engine.CompressBuffer("abc", 3, 9, packed);
  EXPECT_EQ(packed, (std::vector<std::uint8_t>{'a', 'b', 'c', 9}));
  engine.DecompressBuffer(packed.data(), packed.size(), unpacked);
  EXPECT_EQ(unpacked, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(calls, 2);
  // Anything the hook throws becomes the engine's own error.
  EXPECT_EQ(CodeOf([&] { engine.DecompressBuffer("", 0, unpacked); }), QUARIX_UNCOMPRESS);
  // Throws an int, which a handler for std::exception would miss, so the engine has to catch more
  // than that. The owner is null and the function does not use it.
  engine.SetCompressHook(nullptr, [](void*, const void*, std::uint32_t, std::uint8_t,
                                     std::vector<std::uint8_t>&) { throw 42; });
  EXPECT_EQ(CodeOf([&] { engine.CompressBuffer("abc", 3, 1, packed); }), QUARIX_COMPRESS);
  // It held the four bytes of the earlier call, so a failed compression leaves no old data that
  // could be mistaken for a result.
  EXPECT_TRUE(packed.empty());
}

// ---- Custom functions ----

struct TFunctionSource {
  std::vector<TCustomFunctionDesc> functions;
  int loads = 0;
};

// Plays the program's part: it puts its functions in the engine's list and counts the calls. It
// takes no heed of the capacity, so a source with more than 1023 entries tests the engine's own
// limit.
void FillFunctions(void* owner, std::vector<TCustomFunctionDesc>& list, std::size_t capacity) {
  auto* source = static_cast<TFunctionSource*>(owner);
  ++source->loads;
  EXPECT_EQ(capacity, 1023u);
  list = source->functions;
}

TEST_F(DataEngineTest, CustomFunctionsLoadAtStartAndAreFoundWithoutCase) {
  EXPECT_EQ(engine.FindCustomFunction("Redondea"), nullptr);  // nothing loaded

  TFunctionSource source;
  TCustomFunctionDesc redondea;
  redondea.Name = "Redondea";
  redondea.ResultType = 7;
  redondea.ParamCount = 2;
  redondea.Params[1] = {5, 1};
  TCustomFunctionDesc nif;
  nif.Name = "NIFValido";
  nif.ResultType = 3;
  source.functions = {redondea, nif};
  // Only stores the hook; the list is asked for when the engine starts, which the load count of 1
  // confirms.
  engine.SetFunctionListHook(&source, FillFunctions);

  engine.StartEngine("quarix.lck");
  EXPECT_EQ(source.loads, 1);
  EXPECT_EQ(engine.CustomFunctionCount(), 2u);
  const TCustomFunctionDesc* found = engine.FindCustomFunction("REDONDEA");
  ASSERT_NE(found, nullptr);
  // The lookup ignores case but the stored name keeps the spelling it was registered with.
  EXPECT_EQ(found->Name, "Redondea");
  EXPECT_EQ(found->ParamCount, 2);
  EXPECT_EQ(found->Params[1].Type, 5);
  EXPECT_NE(engine.FindCustomFunction("nifvalido"), nullptr);
  EXPECT_EQ(engine.FindCustomFunction("Redondeo"), nullptr);

  engine.StopEngine();
  // Stopping empties the list although the hook stays registered.
  EXPECT_EQ(engine.CustomFunctionCount(), 0u);
  EXPECT_EQ(engine.FindCustomFunction("Redondea"), nullptr);
}

TEST_F(DataEngineTest, CustomFunctionListIsKeptWithinItsBounds) {
  TFunctionSource source;
  TCustomFunctionDesc wide;
  wide.Name = std::string(200, 'F');
  wide.ParamCount = 200;
  source.functions.assign(1100, wide);
  engine.SetFunctionListHook(&source, FillFunctions);
  // Loads the list without starting the engine, through the same hook.
  engine.LoadCustomFunctions();
  // The hook delivers 1100 functions and the engine keeps 1023. Names of 200 characters are cut to
  // 128 and parameter counts of 200 to 64, so the fixed limits hold whatever the hook returns.
  EXPECT_EQ(engine.CustomFunctionCount(), 1023u);
  const TCustomFunctionDesc* found = engine.FindCustomFunction(std::string(128, 'f'));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ParamCount, 64);
}

struct TCallRecord {
  std::string name;
  std::uint8_t paramCount = 0;
  std::uint8_t resultType = 0;
  std::uint32_t maxParams = 0;
  // Keeps the address itself, to show that the hook sees the caller's values and not a copy; it is
  // good for as long as the caller's array.
  const std::uint8_t* values = nullptr;
};

TEST_F(DataEngineTest, CallCustomFunctionReachesTheHook) {
  // The size and the buffer start with leftovers, so 0 and null below prove that the call clears
  // its results when no hook is set.
  std::uint32_t size = 99;
  std::unique_ptr<std::uint8_t[]> result(new std::uint8_t[1]);
  const std::uint8_t values[4] = {1, 2, 3, 4};
  engine.CallCustomFunction("REDONDEA", 1, nullptr, values, 7, size, result);
  EXPECT_EQ(result, nullptr);  // no hook: NULL
  EXPECT_EQ(size, 0u);

  TCallRecord record;
  engine.SetCustomFunctionHook(
      &record, [](void* owner, std::string_view name, std::uint8_t count, const TFieldDesc*,
                  std::uint32_t maxParams, const std::uint8_t* vals, std::uint8_t type,
                  std::uint32_t& resultSize, std::unique_ptr<std::uint8_t[]>& out) {
        auto* r = static_cast<TCallRecord*>(owner);
        r->name = std::string(name);
        r->paramCount = count;
        r->resultType = type;
        r->maxParams = maxParams;
        r->values = vals;
        // The caller's pointer takes over the new array, filled with the first and last of the
        // four values, 1 and 4. The hook must set the size itself, as the array does not carry it.
        out.reset(new std::uint8_t[2]{vals[0], vals[3]});
        resultSize = 2;
      });
  engine.CallCustomFunction("REDONDEA", 1, nullptr, values, 7, size, result);
  EXPECT_EQ(record.name, "REDONDEA");
  EXPECT_EQ(record.paramCount, 1);
  EXPECT_EQ(record.resultType, 7);
  EXPECT_EQ(record.maxParams, 1023u);
  EXPECT_EQ(record.values, values);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(result[1], 4);
}

// ---- Triggers ----

struct TTriggerLog {
  int calls = 0;
  std::uint8_t kind = 255;
  TDataSession* session = nullptr;
  std::uint8_t* record = nullptr;
  std::uint8_t* other = nullptr;
  std::int32_t number = 0;
  TDataCursor* cursor = nullptr;
  TDataDirectory* directory = nullptr;
  bool contextDuringCall = false;
  bool fail = false;
};

// Rewrites the record on every call, raising the count and carrying the fail flag over. The values
// follow the order of the fields in TTriggerLog, so the two must change together. The record is
// complete before the throw, so a failed call can be examined too.
void LogTrigger(void* owner, std::uint8_t kind, TDataSession* session, std::uint8_t* record,
                std::uint8_t* other, std::int32_t number, TDataCursor* cursor,
                TDataDirectory* directory) {
  auto* log = static_cast<TTriggerLog*>(owner);
  *log = {log->calls + 1, kind,      session,
          record,         other,     number,
          cursor,         directory, session->InApplicationContext(),
          log->fail};
  if (log->fail) throw std::runtime_error("trigger failed");
}

TEST_F(DataEngineTest, TriggerRunsInApplicationContext) {
  TDataSession* session = engine.CreateSession();
  std::uint8_t record[4] = {}, other[4] = {};
  // Distinct made-up addresses stand for the cursor and the directory, so two swapped arguments
  // would show; they must not be followed.
  auto* cursor = reinterpret_cast<TDataCursor*>(&record[1]);
  auto* directory = reinterpret_cast<TDataDirectory*>(&record[2]);

  engine.CallTrigger(TRIGGER_BEFOREINSERT, session, record, other, -1, cursor, directory);
  EXPECT_FALSE(session->InApplicationContext());  // no hook: nothing happens

  TTriggerLog log;
  engine.SetTriggerHook(&log, LogTrigger);
  engine.CallTrigger(TRIGGER_AFTERUPDATE, session, record, other, 17, cursor, directory);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.kind, TRIGGER_AFTERUPDATE);
  EXPECT_EQ(log.session, session);
  EXPECT_EQ(log.record, record);
  EXPECT_EQ(log.other, other);
  EXPECT_EQ(log.number, 17);
  EXPECT_EQ(log.cursor, cursor);
  EXPECT_EQ(log.directory, directory);
  EXPECT_TRUE(log.contextDuringCall);
  // The context holds for the length of the hook call and goes back to what it was, here false and
  // in the next case true.
  EXPECT_FALSE(session->InApplicationContext());

  // Already in application context: it stays there.
  session->SetApplicationContext(true);
  engine.CallTrigger(TRIGGER_BEFOREDELETE, session, record, nullptr, 3, cursor, directory);
  EXPECT_TRUE(log.contextDuringCall);
  EXPECT_TRUE(session->InApplicationContext());

  // A failing trigger passes its exception on and still leaves the context.
  session->SetApplicationContext(false);
  log.fail = true;
  // The exception reaches the caller, and the context must be undone on that way out as well, or
  // the session would go on as if the application were in charge.
  EXPECT_THROW(
      engine.CallTrigger(TRIGGER_BEFOREINSERT, session, record, nullptr, -1, cursor, directory),
      std::runtime_error);
  EXPECT_FALSE(session->InApplicationContext());
}

TEST_F(DataEngineTest, TriggerErrorHookChoosesTheAction) {
  TDataSession* session = engine.CreateSession();
  std::uint8_t action = TRIGGER_ACTION_FAIL;
  const std::runtime_error failure("clave duplicada");
  // Without a hook the action the caller put in comes back untouched, so the caller's choice is
  // the default.
  engine.CallTriggerError(0, session, action, failure, nullptr, 5, nullptr, nullptr);
  EXPECT_EQ(action, TRIGGER_ACTION_FAIL);

  struct TSeen {
    std::string message;
    std::uint8_t kind = 255;
    std::int32_t number = 0;
    bool inContext = false;
  } seen;
  engine.SetTriggerErrorHook(
      &seen, [](void* owner, std::uint8_t kind, TDataSession* s, std::uint8_t& act,
                const std::exception& error, std::uint8_t*, std::int32_t number, TDataCursor*,
                TDataDirectory*) {
        auto* out = static_cast<TSeen*>(owner);
        *out = {error.what(), kind, number, s->InApplicationContext()};
        // Writes through a reference to the caller's variable, which is how the hook's decision
        // gets back.
        act = TRIGGER_ACTION_RETRY;
      });
  engine.CallTriggerError(3, session, action, failure, nullptr, 5, nullptr, nullptr);
  EXPECT_EQ(action, TRIGGER_ACTION_RETRY);
  EXPECT_EQ(seen.message, "clave duplicada");
  EXPECT_EQ(seen.kind, 3);
  EXPECT_EQ(seen.number, 5);
  EXPECT_TRUE(seen.inContext);
  EXPECT_FALSE(session->InApplicationContext());
}

// ---- Server events ----

struct TServerEvents {
  int starts = 0, stops = 0, logs = 0, logins = 0, logouts = 0, disconnects = 0, reconnects = 0;
  std::string lastText;
  void* lastUser = nullptr;
};

// Sets the server hooks with one record as owner for them. The hooks that return something use
// values easy to recognise, such as a count of 42, so a check can tell a hook's answer from a
// default.
void InstallServerHooks(TDataEngine& e, TServerEvents& ev) {
  e.SetServerStartHook(&ev, [](void* o) { ++static_cast<TServerEvents*>(o)->starts; });
  e.SetServerStopHook(&ev, [](void* o) { ++static_cast<TServerEvents*>(o)->stops; });
  e.SetServerLogEventHook(&ev, [](void* o, const TServerLogRecord& r) {
    ++static_cast<TServerEvents*>(o)->logs;
    const_cast<TServerLogRecord&>(r)[0] = 0xEE;  // the hook gets a copy
  });
  e.SetServerLogCountHook(&ev, [](void*) { return std::int32_t{42}; });
  e.SetServerLogRecordHook(
      &ev, [](void*, std::int32_t n, TServerLogRecord& r) { r[0] = static_cast<std::uint8_t>(n); });
  e.SetServerConnectHook(&ev, [](void* o, bool encrypted, std::string_view address) -> void* {
    static_cast<TServerEvents*>(o)->lastText = std::string(address) + (encrypted ? "+" : "-");
    // Returns its owner as the user object of the connection, which the test later recognises by
    // address.
    return o;
  });
  e.SetServerReconnectHook(&ev, [](void* o, bool, std::string_view, void* user) {
    ++static_cast<TServerEvents*>(o)->reconnects;
    static_cast<TServerEvents*>(o)->lastUser = user;
  });
  e.SetServerLoginHook(&ev, [](void* o, std::string_view user, void*) {
    ++static_cast<TServerEvents*>(o)->logins;
    static_cast<TServerEvents*>(o)->lastText = std::string(user);
  });
  e.SetServerLogoutHook(&ev, [](void* o, void*) { ++static_cast<TServerEvents*>(o)->logouts; });
  e.SetServerDisconnectHook(&ev, [](void* o, void*, std::string_view address) {
    ++static_cast<TServerEvents*>(o)->disconnects;
    static_cast<TServerEvents*>(o)->lastText = std::string(address);
  });
  e.SetServerScheduledEventHook(
      &ev, [](void*, std::string_view name, bool& completed) { completed = name == "Copia"; });
  // Answers with the procedure's name followed by one byte for the application context, so a
  // single result shows both what was called and how.
  e.SetServerProcedureHook(&ev,
                           [](void*, TDataSession* s, std::string_view name, TProcedureParams& p) {
                             p.OutCount = 1;
                             p.OutData.assign(name.begin(), name.end());
                             p.OutData.push_back(s->InApplicationContext() ? 1 : 0);
                           });
}

TEST_F(DataEngineTest, ServerHooksRunOnlyOnAServerEngine) {
  TServerEvents ev;
  InstallServerHooks(engine, ev);
  TDataSession* session = engine.CreateSession();

  auto runAll = [&](TDataEngine& e) {
    e.CallServerStartHook();
    e.CallServerStopHook();
    TServerLogRecord record{};
    e.CallServerLogEventHook(record);
    // The log hook writes 0xEE into this byte, so a 0 shows that the caller's record was not
    // exposed to it.
    EXPECT_EQ(record[0], 0);
    e.CallServerLoginHook("ADMIN", nullptr);
    e.CallServerLogoutHook(nullptr);
    e.CallServerReconnectHook(true, "10.0.0.1", session);
    e.CallServerDisconnectHook(nullptr, "10.0.0.2");
  };

  // The hooks are installed but the engine is still a client, so none of them may run.
  runAll(engine);
  EXPECT_EQ(
      ev.starts + ev.stops + ev.logs + ev.logins + ev.logouts + ev.reconnects + ev.disconnects, 0);
  EXPECT_EQ(engine.CallServerLogCountHook(), 0);
  EXPECT_EQ(engine.CallServerConnectHook(false, "10.0.0.1"), nullptr);
  TServerLogRecord record;
  // Filled with another value so that the zeros below can only come from the call, which clears
  // the record even on a client engine.
  record.fill(0xAB);
  engine.CallServerLogRecordHook(9, record);
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; }));
  bool completed = false;
  engine.CallServerScheduledEventHook("Copia", completed);
  EXPECT_FALSE(completed);
  TProcedureParams params;
  // Leftovers of an earlier call must be emptied too, otherwise a procedure that did not run would
  // seem to have returned data.
  params.OutCount = 7;
  params.OutData = {1, 2};
  engine.CallServerProcedureHook(session, "Totales", params);
  EXPECT_EQ(params.OutCount, 0);
  EXPECT_TRUE(params.OutData.empty());

  ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
  runAll(engine);
  EXPECT_EQ(ev.starts, 1);
  EXPECT_EQ(ev.stops, 1);
  EXPECT_EQ(ev.logs, 1);
  EXPECT_EQ(ev.logins, 1);
  EXPECT_EQ(ev.logouts, 1);
  EXPECT_EQ(ev.reconnects, 1);
  EXPECT_EQ(ev.lastUser, session);
  EXPECT_EQ(ev.disconnects, 1);
  // Login wrote "ADMIN" into the same field, and the disconnect, as the last call of the run,
  // replaced it.
  EXPECT_EQ(ev.lastText, "10.0.0.2");
  EXPECT_EQ(engine.CallServerLogCountHook(), 42);
  EXPECT_EQ(engine.CallServerConnectHook(true, "10.0.0.3"), &ev);
  EXPECT_EQ(ev.lastText, "10.0.0.3+");
  record.fill(0xAB);
  engine.CallServerLogRecordHook(9, record);
  EXPECT_EQ(record[0], 9);
  // The hook sets byte 0 alone, so a 0 here shows that the engine cleared the record before
  // passing it on.
  EXPECT_EQ(record[1], 0);
  engine.CallServerScheduledEventHook("Copia", completed);
  EXPECT_TRUE(completed);
  engine.CallServerProcedureHook(session, "Totales", params);
  EXPECT_EQ(params.OutCount, 1);
  // Leaves out the last byte, which is the context flag checked next.
  EXPECT_EQ(std::string(params.OutData.begin(), params.OutData.end() - 1), "Totales");
  EXPECT_EQ(params.OutData.back(), 1);  // ran in application context
  EXPECT_FALSE(session->InApplicationContext());
}

// ---- The database server ----

struct TServerProbe {
  int created = 0;
  int destroyed = 0;
  int adminStarts = 0;
  int mainStarts = 0;
  TServerSettings settings;
  TDataEngine* engine = nullptr;
};

// Opens no port and just counts. The probe is kept by reference, so it must outlive the server;
// the destructor reports to it as well.
class TTestServer : public TDataServer {
 public:
  explicit TTestServer(TServerProbe& probe) : probe_(probe) { ++probe_.created; }
  ~TTestServer() override { ++probe_.destroyed; }
  void StartAdminServer() override { ++probe_.adminStarts; }
  void StartMainServer() override { ++probe_.mainStarts; }

 private:
  TServerProbe& probe_;
};

void RegisterProbe(TServerProbe& probe) {
  // The factory refers to the probe of the running test, and TearDown removes it before another
  // test can start a server.
  RegisterServerFactory([&probe](TDataEngine& e, const TServerSettings& s) {
    probe.settings = s;
    probe.engine = &e;
    return std::make_unique<TTestServer>(probe);
  });
}

TEST_F(DataEngineTest, ServerEngineWithoutAServerFailsCleanly) {
  // The test makes sense only without a factory, so one left over by an earlier test stops it
  // here.
  ASSERT_FALSE(HasServerFactory());
  engine.SetEngineType(TEngineType::etServer);
  // Gives the start something to load, so the last check can show that a failed start leaves no
  // functions behind.
  TFunctionSource source;
  source.functions.resize(1);
  engine.SetFunctionListHook(&source, FillFunctions);
  TServerSettings settings;
  settings.ServerName = "SrvConta";
  try {
    engine.StartEngine("quarix.lck", settings);
    FAIL() << "a server engine started without a server";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_REMOTEUNKNOWN);
    EXPECT_EQ(e.ErrorInfo().ServerName, "SrvConta");
  }
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_EQ(engine.CustomFunctionCount(), 0u);
}

TEST_F(DataEngineTest, ServerEngineCreatesItsServerAtStartAndFreesItAtStop) {
  TServerProbe probe;
  RegisterProbe(probe);
  engine.SetEngineType(TEngineType::etServer);
  TServerSettings settings;
  settings.ServerName = "SrvConta";
  settings.ServerMainPort = 12005;
  settings.ServerAdminPort = 12006;
  settings.MaxConnections = 16;

  engine.StartEngine("quarix.lck", settings);
  EXPECT_TRUE(engine.Active());
  ASSERT_NE(engine.Server(), nullptr);
  EXPECT_EQ(probe.created, 1);
  // The factory receives the engine that is starting, not a copy or the shared one.
  EXPECT_EQ(probe.engine, &engine);
  EXPECT_EQ(probe.settings.ServerName, "SrvConta");
  EXPECT_EQ(probe.settings.ServerMainPort, 12005);
  EXPECT_EQ(probe.settings.ServerAdminPort, 12006);
  EXPECT_EQ(probe.settings.MaxConnections, 16);
  EXPECT_EQ(probe.mainStarts + probe.adminStarts, 0);  // listening is the server program's call

  // Starting the engine only builds the server; these two calls, which go through the engine, make
  // it listen.
  StartAdminServer(engine);
  StartMainServer(engine);
  EXPECT_EQ(probe.adminStarts, 1);
  EXPECT_EQ(probe.mainStarts, 1);

  // Starting an engine that already runs must not replace its server: a second one would raise the
  // count to 2.
  engine.StartEngine("quarix.lck", settings);  // a second start keeps the server
  EXPECT_EQ(probe.created, 1);

  engine.StopEngine();
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_FALSE(engine.Active());
}

TEST_F(DataEngineTest, ClientEngineNeverBuildsAServer) {
  TServerProbe probe;
  RegisterProbe(probe);
  engine.StartEngine("quarix.lck");
  EXPECT_EQ(probe.created, 0);
  EXPECT_EQ(engine.Server(), nullptr);
  // With no server in the engine this call does nothing, so a program may make it whatever the
  // engine type.
  StartMainServer(engine);
  EXPECT_EQ(probe.mainStarts, 0);
}

TEST_F(DataEngineTest, ProcessEngineIsCreatedOnceAndCanBeReset) {
  TDataEngine& first = GetEngine();
  EXPECT_EQ(&GetEngine(), &first);
  // No LoadLocales call comes first: unlike the fixture's engine, the shared one arrives with its
  // locale list loaded.
  EXPECT_EQ(first.LocaleAt(0).Name(), "ANSI Standard");
  first.TableDataExtension = ".xxx";
  // Frees the engine behind the reference above, which must not be used afterwards; the next
  // GetEngine makes a new one with default settings.
  ResetEngine();
  EXPECT_EQ(GetEngine().TableDataExtension, ".dat");
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST(EngineRandom, StaysInRangeAndRepeatsForASeed) {
  EngineRandomSeed(1234);
  std::vector<std::uint32_t> first;
  bool sawTop = false;
  for (int i = 0; i < 2000; ++i) {
    // The bound itself is excluded, so the values run from 0 to 65534.
    const std::uint32_t r = EngineRandom(65535);
    ASSERT_LT(r, 65535u);
    first.push_back(r);
    const double f = EngineRandomFloat();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
  // Draws from 0 and 1, where 1 is the highest value allowed. With the seed fixed above, the
  // outcome is the same in every run.
  for (int i = 0; i < 200; ++i) sawTop |= EngineRandom(2) == 1;
  EXPECT_TRUE(sawTop);
  // A bound of 0 leaves no value to choose from, and the result is 0 instead of a division by
  // zero.
  EXPECT_EQ(EngineRandom(0), 0u);

  EngineRandomSeed(1234);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(EngineRandom(65535), first[i]);
    // The value is thrown away, but the draw must be made: the recorded run made one after each
    // integer, and a repeat is promised only for the same order of calls.
    EngineRandomFloat();
  }
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

TEST_F(DataEngineTest, StopFreesTheFileObjectsOfBothRegistriesOnceNoneIsInUse) {
  // An empty name selects the default lock file, which is all this test needs.
  engine.StartEngine("");
  TBaseFile* file = nullptr;
  const std::int32_t handle =
      engine.Files().CreateEngineFile("Memoria", /*inMemory=*/true, false, false, file);
  // A positive handle marks success, and it is passed back below to close the file.
  ASSERT_GT(handle, 0);
  ASSERT_EQ(engine.Files().Count(true), 1u);
  // A file with an open handle keeps the engine up, and its object alive.
  try {
    engine.StopEngine();
    ADD_FAILURE() << "stopped with a file in use";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_TABLEOPEN);
    EXPECT_EQ(e.ErrorInfo().TableName, "Memoria");
  }
  // The refused stop must not leave the engine half down: it is still active and the file is still
  // registered.
  EXPECT_TRUE(engine.Active());
  EXPECT_EQ(engine.Files().Count(true), 1u);
  // Gives back the one handle, which removes the reason for refusing the stop.
  ASSERT_EQ(engine.Files().CloseEngineFile(file, true, static_cast<std::uint32_t>(handle)), 0);
  // A memory file keeps its content without handles; stopping drops it.
  ASSERT_EQ(engine.Files().Count(true), 1u);
  engine.StopEngine();
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.Files().Count(true), 0u);
  // The registry offered to the whole process is that of the shared engine, not of the fixture's
  // engine stopped above.
  EXPECT_EQ(&GetFileRegistry(), &GetEngine().Files());
}

}  // namespace
}  // namespace quarix
