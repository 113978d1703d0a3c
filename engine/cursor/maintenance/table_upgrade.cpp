// Upgrading a table written by an older file format. The old files are read
// whole and converted in memory; the result is built as a work table in the
// table's folder, repaired (which rebuilds every index) and verified there,
// and only then swapped in. Until the swap nothing of the old table is
// touched, so a failed or stopped upgrade leaves it as it was.
#include "engine/cursor/maintenance/table_upgrade.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/storage/engine_file.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/text/formatted_parse.h"
#include "engine/core/text/number_text.h"
#include "engine/core/text/text_forms.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/maintenance/table_copy_pieces.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/cursor/maintenance/table_repair.h"
#include "platform/db/bcd.h"
#include "platform/db/format_settings.h"

namespace quarix {

namespace {

// Target version as the log messages show it; the decision whether to upgrade compares the version
// byte in the file instead.
constexpr std::string_view kVersionText = "4.00";

// The casts to unsigned char matter: toupper is undefined for negative values, which plain char
// can give for bytes above 127.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The whole file, or nothing when it does not exist and is not required.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, bool memory,
                                                       bool required) {
  TEngineFile file(path, memory);
  // Only an optional file is tested for existence. A required one that is missing goes on to Open,
  // so its absence is not reported as an empty result.
  if (!required && !file.Exists()) return std::nullopt;
  file.SetReadOnly(true);
  file.Open();
  const std::uint64_t size = file.GetSize();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::uint64_t done = 0;
  while (done < size) {
    // Reads go in pieces of at most 1 MiB, which also keeps the count within 32 bits. A file of
    // 2.5 MiB takes three reads, of 1, 1 and 0.5 MiB.
    const std::uint32_t chunk =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size - done, 1u << 20));
    // A short read counts as a failure, so a partly filled buffer is never returned as the whole
    // file.
    if (file.ReadAt(done, bytes.data() + done, chunk) != chunk) {
      file.Close();
      RaiseError(QUARIX_READERR, {.TableName = path});
    }
    done += chunk;
  }
  file.Close();
  return bytes;
}

// Writes the bytes at the offset in pieces of up to 1 MiB and raises an error on a short write.
// Empty input writes nothing. The file stays open, and closing it is up to the caller.
void WriteAll(TEngineFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    const std::uint32_t chunk =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes.size() - done, 1u << 20));
    if (file.WriteAt(offset + done, bytes.data() + done, chunk) != chunk)
      RaiseError(QUARIX_WRITEERR, {.TableName = file.GetName()});
    done += chunk;
  }
}

// Uses the format settings in force at the time of the call. Run calls it outside the stretch
// where the table's locale is applied, so log times follow the normal settings.
std::string DateTimeNowText() {
  const TFormatSettings formats = GetFormatSettings();
  const TDateTime now = OSGetLocalDateTime();
  return FormatDateTime(formats.short_date_format, now) + " " +
         FormatDateTime(formats.short_time_format, now);
}

}  // namespace

// Turns an old default, written as a keyword or in locale formats, into the text the new format
// expects. It reads the current format settings, so Run must have applied the table's locale
// first. Types not listed, and texts that cannot be parsed, come back unchanged.
std::string TTableUpgrade::ConvertDefaultText(const TFieldDesc& field, const std::string& text) {
  if (text.empty()) return text;
  const TFormatSettings formats = GetFormatSettings();
  try {
    switch (field.FieldType) {
      case ftDate:
        if (SameTextNoCase(text, "DATE")) return "CURRENT_DATE";
        return AnsiDateToStr(FormattedTextToDate(text, formats.short_date_format));
      case ftTime:
        if (SameTextNoCase(text, "TIME")) return "CURRENT_TIME";
        return AnsiTimeToStr(1, FormattedTextToTime(text, formats.long_time_format));
      // Keywords are tried first, then a full date and time, then a date alone, then a time alone.
      // The first two parses swallow their errors to let the next one try; a failure of the last
      // reaches the outer handler, which returns the original text.
      case ftTimeStamp: {
        if (SameTextNoCase(text, "NOW")) return "CURRENT_TIMESTAMP";
        if (SameTextNoCase(text, "DATE")) return "CURRENT_DATE";
        if (SameTextNoCase(text, "TIME")) return "CURRENT_TIME";
        try {
          return AnsiDateTimeToStr(1, FormattedTextToDateTime(text, formats.short_date_format,
                                                              formats.long_time_format));
        } catch (...) {
        }
        try {
          return AnsiDateToStr(FormattedTextToDate(text, formats.short_date_format));
        } catch (...) {
        }
        return AnsiTimeToStr(1, FormattedTextToTime(text, formats.long_time_format));
      }
      case ftFloat: {
        // The locale's decimal separator decides the reading: where it is a comma, "1,5" is taken
        // as 1.5 and written back in ANSI form.
        double value = 0;
        if (TryTextToFloat(text, formats.decimal_separator, value)) return AnsiFloatToStr(value);
        return text;
      }
      case ftBCD: {
        // Through a currency value, which holds four decimals.
        std::int64_t value = 0;
        if (TryTextToCurr(text, formats.decimal_separator, value)) return AnsiCurrToStr(value);
        return text;
      }
      default:
        return text;
    }
  } catch (...) {
    // A text the old engine accepted but this one cannot read stays as it
    // is; the field check of the new table decides about it.
    return text;
  }
}

// Reads and converts the old files in memory, checks the resulting definition, builds and repairs
// the work table, and swaps it in last. The order is what protects the old table: each step that
// can fail on bad data comes before the first rename. A table already at or above the current
// version is logged and left without an error.
void TTableUpgrade::Run(bool progressWanted, bool logWanted) {
  TDataCursor& c = cursor_;
  // A pending transaction is committed before the state checks. They then require a closed,
  // exclusive, writable cursor, since the files are read and replaced directly.
  c.CommitPendingTransaction();
  c.CheckClosed();
  c.CheckExclusive();
  c.CheckWritable();
  TDataEngine& engine = c.GetSession().Engine();
  const bool memory = c.Directory().IsMemory();
  const std::string name = c.GetDisplayName();
  const auto pathOf = [&](std::string_view table, std::string_view extension) {
    return c.Directory().DirectoryPath() +
           ApplyFileExt(table, engine.TableDataExtension, extension);
  };
  const auto log = [&](TLogMessage message, std::vector<std::string> facts) {
    if (logWanted) c.DoLog(TLogLine(message, std::move(facts)));
  };
  const std::string version(kVersionText);
  const auto step = [&](const std::string& text, std::uint16_t percent) {
    if (progressWanted) c.DoSteppedProgress(text, percent);
  };

  // The result can be dereferenced without a test because a required file either yields its bytes
  // or raises an error.
  std::vector<std::uint8_t> data =
      *ReadWholeFile(pathOf(c.TableName(), engine.TableDataExtension), memory, true);
  // The version byte is at offset 8, so at least 9 bytes are needed before it can be looked at.
  if (data.size() < 9) c.RaiseCursorError(QUARIX_HEADERCORRUPT);
  if (data[8] == kCurrentTableVersion) {
    log(TLogMessage::UpgradeAtHighest, {name, version});
    return;
  }
  if (data[8] > kCurrentTableVersion) {
    log(TLogMessage::UpgradeAtHigher, {name});
    return;
  }
  log(TLogMessage::UpgradeStarted, {name, version, DateTimeNowText()});
  // Index and BLOB files are optional; a missing one is passed to the conversion as absent, not as
  // empty.
  const auto index =
      ReadWholeFile(pathOf(c.TableName(), engine.TableIndexExtension), memory, false);
  const auto blob = ReadWholeFile(pathOf(c.TableName(), engine.TableBlobExtension), memory, false);

  // Old default texts were written in the formats of the table's locale.
  TUpgradedTable up;
  {
    const TOldDataHeader old = ReadOldDataHeader(data);
    const TDataHeader shown = OldHeaderAsCurrent(old, engine.SignatureDigest());
    TLocaleSettings saved, tableFormats;
    // The format settings are changed on the engine itself, so the lock is held from saving them
    // until they are restored. Both exits restore first and unlock second; the other order would
    // let another thread see the table's locale.
    engine.Lock();
    try {
      engine.SaveFormatSettings(saved);
      engine.GetLocaleSettings(shown.LocaleID, tableFormats);
      engine.ApplyFormatSettings(tableFormats);
      step("Upgrading field definitions for " + name, 0);
      // The callback runs during this call, while the table's formats are still applied, which
      // ConvertDefaultText depends on.
      up = ConvertOldTable(
          data, index ? std::optional<std::span<const std::uint8_t>>(*index) : std::nullopt,
          blob ? std::optional<std::span<const std::uint8_t>>(*blob) : std::nullopt,
          engine.SignatureDigest(),
          [](const TFieldDesc& f, const std::string& text) { return ConvertDefaultText(f, text); });
    } catch (...) {
      engine.ApplyFormatSettings(saved);
      engine.Unlock();
      throw;
    }
    engine.ApplyFormatSettings(saved);
    engine.Unlock();
  }
  // The converted table no longer needs the old data image, so its memory is given up before the
  // new files are built.
  data.clear();
  data.shrink_to_fit();
  for (const std::string& field : up.RenamedFields)
    log(TLogMessage::ReservedFieldName, {field, "_" + field});
  step("Upgrading field definitions for " + name, 100);

  TTableDefinition definition;
  definition.Fields = up.Fields;
  // Without an index file there are no index definitions to take over, and the new table is
  // defined without them.
  if (up.HasIndexFile) definition.Indexes = up.Indexes;
  // The full-text index is rebuilt from its standard description, with the old table's field
  // numbers filled in.
  if (!up.FullTextFields.empty()) {
    TIndexDesc text = FullTextIndexDesc();
    text.FieldCount = static_cast<std::uint8_t>(up.FullTextFields.size());
    for (std::size_t k = 0; k < up.FullTextFields.size(); ++k)
      text.FieldNumbers[k] = up.FullTextFields[k];
    definition.FullTextIndex = text;
  }
  definition.Info.LocaleID = up.Header.LocaleID;
  definition.Info.UserMajorVersion = up.Header.UserMajorVersion;
  definition.Info.UserMinorVersion = up.Header.UserMinorVersion;
  definition.Info.Description = up.Header.Description;
  definition.Info.IndexPageSize = up.Header.IndexPageSize;
  definition.Info.BlobBlockSize = up.Header.BlobBlockSize;
  definition.Info.LastAutoInc = up.Header.LastAutoInc;
  // Checked before any work table exists, so a definition the new format refuses leaves nothing to
  // clean up.
  TTableCreate(c).CheckTableDefinition(definition, false);
  log(TLogMessage::FieldDefinitionsUpgraded, {name, version});

  const std::string workName = c.Directory().MakeTempTableName();
  // Set once Create has returned, so the handler below deletes the work table only when it was
  // really made.
  bool workMade = false;
  try {
    {
      // This cursor lives in its own block and is gone before the work files are opened directly
      // below.
      TDataCursor work(c.Directory());
      work.SetTableName(workName);
      work.SetDisplayName(name);
      work.SetExclusive(true);
      TTableCreate(work).Create(definition, false);
      workMade = true;
    }

    // Records: written as they are, slot for slot, behind the descriptors
    // the new table already holds.
    step("Upgrading records for " + name, 0);
    {
      TEngineFile file(pathOf(workName, engine.TableDataExtension), memory);
      file.Open();
      std::array<std::uint8_t, kDataHeaderSize> image{};
      if (file.ReadAt(0, image.data(), kDataHeaderSize) != kDataHeaderSize)
        c.RaiseCursorError(QUARIX_READERR);
      TDataHeader header = LoadDataHeader(image);
      // The slots are copied as raw bytes, so both sides must agree on the record length. With a
      // different length, every slot after the first would be read from the wrong place.
      if (header.RecordLength != up.Header.RecordLength) c.RaiseCursorError(QUARIX_HEADERCORRUPT);
      // The first slot follows the header and one descriptor per field: for 12 fields it starts at
      // kDataHeaderSize + 12 * kFieldDescSize.
      const std::uint64_t first =
          kDataHeaderSize + static_cast<std::uint64_t>(header.FieldCount) * kFieldDescSize;
      WriteAll(file, first, up.Records);
      // Slots keep their numbers, so the old free-list head and next record number still fit. The
      // last RecordID, autoinc and BLOB identifier are carried over so that numbering goes on from
      // the old table's values.
      header.ChangeCount = up.Header.ChangeCount;
      header.FreeRecordHead = up.Header.FreeRecordHead;
      header.NextRecordNo = up.Header.NextRecordNo;
      header.LastRecordID = up.Header.LastRecordID;
      header.LastAutoInc = up.Header.LastAutoInc;
      header.LastBlobID = up.Header.LastBlobID;
      header.LastUpdate = up.Header.LastUpdate;
      // Left at zero on purpose: the repair below counts the records and sets the real number.
      header.RecordCount = 0;
      SaveDataHeader(header, image);
      // The header goes in after the records, so its list heads and counters do not refer to slots
      // that have not been written yet.
      WriteAll(file, 0, image);
      file.FlushOSBuffers();
      file.Close();
    }
    step("Upgrading records for " + name, 100);
    log(TLogMessage::RecordsUpgraded, {std::to_string(up.RecordSlots), name, version});
    step("Upgrading index definitions for " + name, 100);
    log(TLogMessage::IndexDefinitionsUpgraded, {name, version});

    if (up.HasBlobFile) {
      step("Upgrading BLOB blocks for " + name, 0);
      TEngineFile file(pathOf(workName, engine.TableBlobExtension), memory);
      file.Open();
      std::array<std::uint8_t, kBlobHeaderSize> image{};
      if (file.ReadAt(0, image.data(), kBlobHeaderSize) != kBlobHeaderSize)
        c.RaiseCursorError(QUARIX_READERR);
      TBlobHeader header = LoadBlobHeader(image);
      // The blocks are copied without renumbering, so the old free-list head and next block number
      // remain valid for them.
      header.ChangeCount = up.BlobHeader.ChangeCount;
      header.FreeBlockHead = up.BlobHeader.FreeBlockHead;
      header.NextBlockNo = up.BlobHeader.NextBlockNo;
      SaveBlobHeader(header, image);
      log(TLogMessage::BlobHeaderUpgraded, {name, version});
      // Blocks start directly behind the header and are written before it, in the same order as
      // the records above.
      WriteAll(file, kBlobHeaderSize, up.BlobBlocks);
      WriteAll(file, 0, image);
      file.FlushOSBuffers();
      file.Close();
      step("Upgrading BLOB blocks for " + name, 100);
      log(TLogMessage::BlobBlocksUpgraded,
          {std::to_string(up.BlobHeader.NextBlockNo - 1), name, version});
    }
    // Releases the converted records and blocks, which may be as large as the old files, before
    // the repair starts. Nothing below may use them.
    up = {};

    // The repair settles the counters, adopts the BLOB identifiers and
    // builds every index; the verification proves the result before the
    // old files are given up.
    {
      // A fresh cursor, closed and exclusive as TTableRepair requires. Its block ends before the
      // swap, so it no longer exists when the work files are renamed.
      TDataCursor work(c.Directory());
      work.SetTableName(workName);
      work.SetDisplayName(name);
      work.SetExclusive(true);
      // The work cursor reports through the callbacks of the table's own cursor, so the caller
      // sees the repair as part of the upgrade.
      if (progressWanted)
        work.SetSteppedProgressCallback(TMaintenanceAccess::SteppedProgressHook(c).Method,
                                        TMaintenanceAccess::SteppedProgressHook(c).Owner);
      if (logWanted)
        work.SetLogCallback(TMaintenanceAccess::LogHook(c).Method,
                            TMaintenanceAccess::LogHook(c).Owner);
      // This pass is expected to report findings, since the record count was written as zero, so
      // its result is not tested. The verify-only pass after it must come back without any, or the
      // upgrade stops with the old files still in place.
      TTableRepair(work).Run(false, true, true);
      if (!TTableRepair(work).Run(true)) c.RaiseCursorError(QUARIX_FILECORRUPT);
    }

    // Inside the try block, so that a failed swap also removes the work table. By then the swap
    // has moved the work files back under their own names.
    SwapInUpgradedTable(workName);
  } catch (...) {
    if (workMade) DeleteQuietly(c.Directory(), workName);
    throw;
  }
  log(TLogMessage::UpgradeCompleted, {name, version, DateTimeNowText()});
}

// The old files go to the upgrade names first (older upgrade backups are
// replaced), then the work table takes the table's name. A failure on the
// way puts every old file back.
void TTableUpgrade::SwapInUpgradedTable(const std::string& workName) {
  TDataCursor& c = cursor_;
  TDataEngine& engine = c.GetSession().Engine();
  const bool memory = c.Directory().IsMemory();
  TFileRegistry& files = GetFileRegistry();
  const auto pathOf = [&](std::string_view table, std::string_view extension) {
    return c.Directory().DirectoryPath() +
           ApplyFileExt(table, engine.TableDataExtension, extension);
  };
  // One row per file, each with its name in use, its upgrade backup and its work file. Both loops
  // below go through the rows in this order.
  const struct {
    std::string current, backup, work;
  } moves[] = {
      {pathOf(c.TableName(), engine.TableDataExtension),
       pathOf(c.TableName(), engine.TableDataUpgradeExtension),
       pathOf(workName, engine.TableDataExtension)},
      {pathOf(c.TableName(), engine.TableIndexExtension),
       pathOf(c.TableName(), engine.TableIndexUpgradeExtension),
       pathOf(workName, engine.TableIndexExtension)},
      {pathOf(c.TableName(), engine.TableBlobExtension),
       pathOf(c.TableName(), engine.TableBlobUpgradeExtension),
       pathOf(workName, engine.TableBlobExtension)},
  };
  std::vector<std::pair<std::string, std::string>> done;
  // Renames report failure as a negative error code, which is negated before it is raised. A move
  // is recorded only after it succeeded, so the undo list holds nothing that did not happen.
  const auto move = [&](const std::string& from, const std::string& to) {
    const std::int32_t result = files.RenameEngineFile(from, memory, to);
    if (result < 0) c.RaiseCursorError(static_cast<TErrorCode>(-result));
    done.emplace_back(from, to);
  };
  try {
    // The first pass frees all the table's names before the second fills any. A leftover backup is
    // deleted first to make its name available, and a table without an index or BLOB file skips
    // that rename.
    for (const auto& m : moves) {
      if (files.FileExists(m.backup, memory)) {
        const std::int32_t result = files.DeleteEngineFile(m.backup, memory);
        if (result < 0) c.RaiseCursorError(static_cast<TErrorCode>(-result));
      }
      if (files.FileExists(m.current, memory)) move(m.current, m.backup);
    }
    for (const auto& m : moves)
      if (files.FileExists(m.work, memory)) move(m.work, m.current);
  } catch (...) {
    // Undone from last to first, because names are reused. If the data file went to its backup and
    // the work file took its place, the work file must move away before the old one can return.
    for (auto it = done.rbegin(); it != done.rend(); ++it)
      files.RenameEngineFile(it->second, memory, it->first);
    throw;
  }
}

}  // namespace quarix
