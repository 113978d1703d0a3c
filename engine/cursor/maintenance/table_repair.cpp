// Verify and repair of a whole table: headers, every record, every index,
// the BLOB chains and free lists, and the header counters. Findings are
// logged and counted, never raised; only failures outside the per-record
// work (opening, header checks that raise, emptying the index file) reach
// the caller, with the cursor closed.
#include "engine/cursor/maintenance/table_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/index_format.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/format/type_codes.h"
#include "engine/core/os/os_files.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/storage/index_page.h"
#include "engine/core/text/formatted_parse.h"
#include "engine/core/text/stored_values.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/maintenance/field_value_check.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/record_tear.h"
#include "engine/cursor/maintenance/repair_run.h"
#include "engine/expr/value_conversion.h"
#include "platform/db/format_settings.h"

namespace quarix {

namespace {

std::string NowText() {
  const TFormatSettings formats = GetFormatSettings();
  const TDateTime now = OSGetLocalDateTime();
  return FormatDateTime(formats.short_date_format, now) + " " +
         FormatDateTime(formats.short_time_format, now);
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

constexpr std::int32_t kLargestCounter = 2147483647;

// A field's value as a line of the log shows it: text quoted, NULL named.
std::string FieldValueText(TDataCursor& c, const TFieldDesc& field,
                           std::span<const std::uint8_t> record) {
  const TFieldValue v = c.ReadFieldValue(field, record);
  if (v.IsNull) return "NULL";
  std::vector<std::uint8_t> value(std::max<std::size_t>(v.Bytes.size(), 600) + 1, 0);
  std::copy(v.Bytes.begin(), v.Bytes.end(), value.begin());
  bool ok = true;
  const TFieldType type = field.FieldType;
  if (type == ftDate || type == ftTime || type == ftTimeStamp)
    ok = StoredDateTimeToFormattedText(value, type, "yyyy-mm-dd", "hh:mm:ss");
  else if (type == ftFloat || type == ftBCD)
    ok = StoredNumberToFormattedText(value, type, '.');
  else if (type != ftString)
    ok = ConvertValue(type, field.PhysicalSize, field.PhysicalScale, ftString,
                      static_cast<std::uint16_t>(value.size() - 1), 0, value);
  if (!ok) return "?";
  const auto* p = reinterpret_cast<const char*>(value.data());
  const std::string text(p, strnlen(p, value.size()));
  return type == ftString ? "'" + text + "'" : text;
}

// A unique index of a damaged index header that the records contradict.
struct TUntrustedUnique {
  std::uint32_t Slot;
};

}  // namespace

bool TTableRepair::FindRecordID(std::span<const std::int32_t> ids, std::int32_t id,
                                std::size_t& position) noexcept {
  const auto it = std::lower_bound(ids.begin(), ids.end(), id);
  position = static_cast<std::size_t>(it - ids.begin());
  return it != ids.end() && *it == id;
}

TTableRepair::THeaderResults TTableRepair::VerifyHeaders(bool verifyOnly) {
  TDataCursor& c = cursor_;
  const THeaderCheckResult checked =
      c.Table().VerifyHeaders([&c](const TLogLine& line) { c.DoLog(line); }, !verifyOnly);
  THeaderResults results;
  results.DataSound = checked.DataSound;
  results.IndexSound = checked.IndexSound;
  results.BlobSound = checked.BlobSound;
  return results;
}

// ---- Stepped progress ----

void TTableRepair::StartRepairPhase(TRepairRun& run, std::string_view verifyText,
                                    std::string_view repairText) {
  run.Step = std::string(run.VerifyOnly ? verifyText : repairText);
  run.LastPercent = 0;
  run.Reported = false;
}

void TTableRepair::RepairProgress(TRepairRun& run, std::uint32_t done, std::uint32_t total) {
  TDataCursor& c = cursor_;
  const std::int32_t percent = total == 0 ? 100
                                          : static_cast<std::int32_t>(std::min<std::uint64_t>(
                                                std::uint64_t{done} * 100 / total, 100));
  const std::int32_t step = std::max<std::int32_t>(c.GetProgressStep(), 1);
  if (percent >= run.LastPercent + step) {
    c.DoSteppedProgress(run.Step, static_cast<std::uint16_t>(percent));
    run.LastPercent = percent;
    run.Reported = true;
  }
}

void TTableRepair::EndRepairPhase(TRepairRun& run) {
  TDataCursor& c = cursor_;
  if (!(run.Reported && run.LastPercent == 100)) c.DoSteppedProgress(run.Step, 100);
  run.LastPercent = 100;
  run.Reported = true;
}

// ---- The run ----

bool TTableRepair::Run(bool verifyOnly, bool adoptBlobIDs, bool forceIndexRebuild) {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  c.CheckClosed();
  if (!c.Exclusive()) c.RaiseCursorError(QUARIX_NEEDEXCLACCESS);
  if (!verifyOnly) c.CheckWritable();

  TRepairRun run;
  run.VerifyOnly = verifyOnly;
  run.Adopt = adoptBlobIDs;
  run.Force = forceIndexRebuild;

  c.SetOpenForRepair(true);
  c.SetOpenForVerify(verifyOnly);
  try {
    c.OpenCursor();
  } catch (const EQuarixEngineError& e) {
    c.SetOpenForRepair(false);
    c.SetOpenForVerify(false);
    // Verify does not make an emptied or cut index file anew: it reports it
    // and leaves it to the repair.
    if (verifyOnly && e.ErrorCode() == QUARIX_INDEXCORRUPT) {
      const std::string name = c.GetDisplayName();
      c.DoLog(TLogLine(TLogMessage::VerificationStarted, {name, NowText()}));
      c.DoLog(TLogLine(TLogMessage::IndexFileEmptyNeedsRepair));
      c.DoLog(TLogLine(TLogMessage::VerificationCompleted, {name, NowText()}));
      return false;
    }
    // A table file that could be written but was refused is held open by
    // someone else: the table is in use, not out of reach.
    if (e.ErrorCode() == QUARIX_OSEACCES && TableFileWritable())
      c.RaiseCursorError(QUARIX_TABLEOPEN);
    throw;
  } catch (...) {
    c.SetOpenForRepair(false);
    c.SetOpenForVerify(false);
    throw;
  }
  try {
    // A repair that cannot write is refused before anything is logged.
    if (!verifyOnly) c.CheckWritable();
    const std::string name = c.GetDisplayName();
    c.DoLog(TLogLine(verifyOnly ? TLogMessage::VerificationStarted : TLogMessage::RepairStarted,
                     {name, NowText()}));
    StartRepairPhase(run, "Verifying headers", "Repairing headers");
    c.DoSteppedProgress(run.Step, 0);

    // The header repair empties the free-record list; its head is kept so
    // that a broken list is still reported.
    const std::int32_t freeHead = c.Table().DataFile().Image().Header.FreeRecordHead;
    const THeaderResults headers = VerifyHeaders(verifyOnly);
    if (!headers.DataSound || !headers.IndexSound || !headers.BlobSound) run.Result = false;
    const bool needsRepair = c.Table().IndexNeedsRepair();
    if (!verifyOnly && !run.Result) {
      // The mended headers are written and the files opened again by them,
      // so that nothing below reads by a layout that has just changed.
      const TMaintenanceAccess::THooks hooks = TMaintenanceAccess::SaveHooks(c);
      c.CloseCursor(false);
      c.OpenCursor();
      TMaintenanceAccess::RestoreHooks(c, hooks);
    }
    TDataTable& table = c.Table();
    run.IndexesValid = headers.IndexSound && !needsRepair && !table.IndexNeedsRepair();
    run.IndexHeaderDamaged = !headers.IndexSound;
    CheckFreeRecordList(run, freeHead);
    // The text-indexing parameters, read afresh from the index file. Repair
    // falls back on the engine's defaults, and the words are indexed again
    // with them.
    run.TextIndex = c.TextIndex().Exists();
    c.TextIndex().ForgetParams();
    try {
      c.TextIndex().LoadParams();
    } catch (...) {
      c.DoLog(run.Fixed(TLogMessage::TextIndexParams));
      run.Result = false;
      if (!verifyOnly) {
        c.TextIndex().UseDefaultParams();
        run.IndexesValid = false;
      }
    }
    EndRepairPhase(run);

    // ---- Records ----
    const std::int32_t slots = RecordSlotsInFile();
    run.IDs.reserve(static_cast<std::size_t>(slots));
    blobUsed_.assign(table.HasBlobFile() ? std::size_t{BlobBlocksInFile()} + 1 : 0, false);
    StartRepairPhase(run, "Verifying record, index, and BLOB data",
                     "Repairing record, index, and BLOB data");
    for (std::int32_t n = 1; n <= slots; ++n) {
      std::int32_t id = 0;
      try {
        RepairRecord(run, n);
      } catch (...) {
        const std::exception_ptr error = std::current_exception();
        run.Result = false;
        ++run.PassErrors;
        try {
          TRecord* buffer = c.ReadRecord(n, false, rdNone);
          if (buffer != nullptr) {
            id = buffer->GetRecordID();
            c.ReleaseRecord(buffer);
          }
        } catch (...) {
          // The RecordID is only for the message.
        }
        c.DoLog(TLogLine(
            verifyOnly ? TLogMessage::UnexpectedInVerification : TLogMessage::UnexpectedInRepair,
            {ErrorText(error), std::to_string(n), std::to_string(id)},
            verifyOnly ? TLogOutcome::ContinuingWithVerification
                       : TLogOutcome::ContinuingWithRepair));
      }
      RepairProgress(run, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(slots));
    }
    if (slots > 0) EndRepairPhase(run);
    // Repair has rebuilt the list from the deleted slots by now.
    if (run.FreeListBroken || run.FreeListLength != run.Deleted) {
      c.DoLog(run.Fixed(TLogMessage::FreeRecordList));
      run.Result = false;
    }
    if (table.HasBlobFile()) CheckFreeBlobBlocks(run);

    const std::int32_t lastID = table.GetLastRecordID();
    // New RecordIDs go above every valid one seen, so that no later record
    // has to give up its own.
    if (!run.BadIDRecords.empty()) {
      run.IndexesValid = false;
      if (!verifyOnly) {
        if (table.GetLastRecordID() < run.HighestID) table.SetLastRecordID(run.HighestID);
        for (const std::int32_t n : run.BadIDRecords) {
          TRecord* buffer = nullptr;
          while ((buffer = c.ReadRecord(n, false, rdNone)) == nullptr) {
          }
          const std::int32_t fresh = c.AllocateRecordID();
          buffer->SetRecordID(fresh);
          std::vector<std::uint8_t> copy(buffer->Data().begin(), buffer->Data().end());
          buffer->SetRecordHash(c.ComputeRecordHash(copy));
          c.ReleaseRecord(buffer);
        }
      }
    }

    // ---- Index counts and order ----
    const std::uint32_t secondaries = table.GetIndexCount();
    if (run.IndexesValid && !run.Force) {
      StartRepairPhase(run, "Verifying index data", "Repairing index data");
      std::vector<bool> pagesUsed(std::size_t{IndexPagesInFile()} + 1, false);
      for (std::uint32_t i = 0; i <= secondaries && run.IndexesValid; ++i) {
        try {
          TMaintenanceAccess::SelectIndex(c, static_cast<std::uint8_t>(i));
          if (!CheckIndexTree(static_cast<std::uint64_t>(run.Live), pagesUsed))
            run.IndexesValid = false;
        } catch (...) {
          run.IndexesValid = false;
        }
        if (secondaries > 0 && i > 0) RepairProgress(run, i, secondaries);
      }
      if (run.IndexesValid) {
        try {
          TMaintenanceAccess::SelectIndex(c, kPrimaryIndexNo);
          if (!CheckFreeIndexPages(pagesUsed)) run.IndexesValid = false;
        } catch (...) {
          run.IndexesValid = false;
        }
      }
      if (secondaries > 0) EndRepairPhase(run);
    }

    if (run.Force || !run.IndexesValid) {
      if (verifyOnly) {
        c.DoLog(TLogLine(TLogMessage::IndexesInvalid));
      } else {
        if (!run.Force)
          c.DoLog(TLogLine(TLogMessage::IndexesInvalid, {}, TLogOutcome::StartingToFixIndexes));
        for (;;) {
          try {
            RebuildIndexes(run);
            break;
          } catch (const TUntrustedUnique& untrusted) {
            // One damaged flag must not cost the records it contradicts:
            // the index keeps them all and the rebuild starts again.
            TIndexDesc desc = table.GetIndexDesc(untrusted.Slot);
            TLogLine line(TLogMessage::PrimaryIndexDuplicates, {}, TLogOutcome::Fixed);
            if (untrusted.Slot == kPrimaryIndexNo) {
              desc = DefaultPrimaryIndexDesc();
            } else {
              line = TLogLine(TLogMessage::UniqueIndexDuplicates, {desc.Name}, TLogOutcome::Fixed);
              desc.Unique = false;
              desc.KeySize = static_cast<std::uint16_t>(desc.KeySize + kKeySuffixSize);
            }
            table.SetIndexDesc(untrusted.Slot, desc);
            TMaintenanceAccess::SelectIndex(c, kPrimaryIndexNo);
            c.DoLog(line);
            run.Result = false;
          }
        }
        if (!run.Force) c.DoLog(TLogLine(TLogMessage::IndexesFixed));
      }
      if (!run.Force) run.Result = false;
    }

    // ---- Header counters ----
    if (lastID < run.HighestID || lastID == kLargestCounter) {
      c.DoLog(run.Fixed(TLogMessage::NextRecordID, {std::to_string(lastID)}));
      if (!verifyOnly) table.SetLastRecordID(std::max(run.HighestID, table.GetLastRecordID()));
      run.Result = false;
    }
    const std::int32_t lastAutoInc = table.GetLastAutoIncValue();
    if (lastAutoInc < run.HighestAutoInc || lastAutoInc == kLargestCounter) {
      c.DoLog(run.Fixed(TLogMessage::NextAutoInc, {std::to_string(lastAutoInc)}));
      if (!verifyOnly) table.SetLastAutoIncValue(run.HighestAutoInc);
      run.Result = false;
    }
    const std::int32_t count = table.GetRecordCount();
    if (count != run.Live) {
      c.DoLog(run.Fixed(TLogMessage::TotalRecordCount, {std::to_string(count)}));
      if (!verifyOnly) table.SetRecordCount(run.Live);
      run.Result = false;
    }

    if (!verifyOnly) table.FlushBuffers(true, true, true, true, true);
    c.DoLog(TLogLine(verifyOnly ? TLogMessage::VerificationCompleted : TLogMessage::RepairCompleted,
                     {name, NowText()}));
  } catch (...) {
    blobUsed_.clear();
    try {
      c.CloseCursor(true);
    } catch (...) {
      // The run's own error is the one worth keeping.
    }
    c.SetOpenForRepair(false);
    c.SetOpenForVerify(false);
    throw;
  }
  blobUsed_.clear();
  c.SetOpenForRepair(false);
  c.SetOpenForVerify(false);
  c.CloseCursor(true);
  return run.Result;
}

bool TTableRepair::TableFileWritable() const {
  TDataCursor& c = cursor_;
  if (c.Directory().IsMemory()) return true;
  const std::string& extension = c.GetSession().Engine().TableDataExtension;
  const std::string path =
      c.Directory().DirectoryPath() + ApplyFileExt(c.TableName(), extension, extension);
  return OSFileAttributeState(path) == OS_ATTR_WRITABLE;
}

// ---- The free-record list ----

// The slots to examine: the header's count, but never more than the file
// holds, since a header that verify leaves as it found may count anything.
std::int32_t TTableRepair::RecordSlotsInFile() {
  TDataCursor& c = cursor_;
  TDataFile& file = c.Table().DataFile();
  const std::uint32_t length = file.Header().RecordLength;
  const std::uint64_t first = file.GetFirstBufferOffset();
  const std::uint64_t size = file.GetFileSize();
  if (length < kRecordHeaderSize || length != TMaintenanceAccess::PhysicalRecordSize(c) ||
      size <= first)
    return 0;
  const std::uint64_t fit = (size - first) / length;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(
      fit,
      static_cast<std::uint64_t>(std::max<std::int64_t>(c.Table().GetPhysicalRecordCount(), 0))));
}

std::uint32_t TTableRepair::BlobBlocksInFile() {
  TDataTable& table = cursor_.Table();
  if (!table.HasBlobFile()) return 0;
  TBlobFile& file = table.BlobFile();
  const std::uint64_t size = file.GetFileSize();
  const std::uint32_t blockSize = file.BlockSize();
  if (size <= kBlobHeaderSize || blockSize == 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>((size - kBlobHeaderSize) / blockSize, table.GetBlobBlockCount()));
}

std::uint32_t TTableRepair::IndexPagesInFile() {
  TDataTable& table = cursor_.Table();
  TIndexFile& file = table.IndexFile();
  const std::uint64_t size = file.GetFileSize();
  const std::uint32_t pageSize = file.PageSize();
  if (size <= kIndexFirstPageOffset || pageSize == 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      (size - kIndexFirstPageOffset) / pageSize, table.GetIndexPageCount()));
}

void TTableRepair::CheckFreeRecordList(TRepairRun& run, std::int32_t head) {
  TDataCursor& c = cursor_;
  const std::int32_t slots = RecordSlotsInFile();
  std::vector<bool> seen(static_cast<std::size_t>(std::max(slots, 0)) + 1, false);
  bool broken = false;
  std::int32_t length = 0;
  try {
    for (std::int32_t n = head; n != 0; ++length) {
      if (n < 1 || n > slots || seen[static_cast<std::size_t>(n)]) {
        broken = true;
        break;
      }
      seen[static_cast<std::size_t>(n)] = true;
      TRecord* buffer = nullptr;
      while ((buffer = c.ReadRecord(n, false, rdNone)) == nullptr) {
      }
      const bool deleted = buffer->GetStatus() != 0;
      const std::int32_t next = buffer->GetNextFree();
      c.ReleaseRecord(buffer);
      if (!deleted) {
        broken = true;
        break;
      }
      n = next;
    }
  } catch (...) {
    broken = true;
  }
  run.FreeListBroken = broken;
  run.FreeListLength = length;
}

// ---- One record ----

void TTableRepair::RepairRecord(TRepairRun& run, std::int32_t n) {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  std::vector<std::uint8_t> record(TMaintenanceAccess::PhysicalRecordSize(c), 0);
  {
    TRecord* buffer = nullptr;
    while ((buffer = c.ReadRecord(n, false, rdForward)) == nullptr) {
    }
    const std::span<const std::uint8_t> data = buffer->Data();
    std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
    if (quarix::GetRecordStatus(record) != 0) {
      ++run.Deleted;
      // A deleted record's RecordID was given out once and may still be held
      // by a reader as the mark of a record that is gone: the counter must
      // stay above it, or a new record would answer for the old one. Only an
      // intact slot is trusted, so a damaged one cannot push the counter up.
      const std::int32_t deletedID = quarix::GetRecordID(record);
      if (deletedID > run.HighestID) {
        const TMD5Digest hash = c.ComputeRecordHash(record);
        const TMD5Digest stored = quarix::GetRecordHash(record);
        if (std::memcmp(hash.bytes, stored.bytes, sizeof hash.bytes) == 0)
          run.HighestID = deletedID;
      }
      // A deleted record whose chains were freed must not point at blocks
      // that may belong to another value by now.
      bool stale = false;
      for (int i = 1; i <= table.GetFieldCount(); ++i) {
        const TFieldDesc* desc = table.GetFieldDesc(i);
        if (desc == nullptr || desc->FieldType != ftBlob || desc->Computed) continue;
        const std::size_t offset = desc->RecordOffset;
        if (offset + 9 > record.size() || LoadLE<std::int32_t>(record.data() + offset + 1) == 0)
          continue;
        c.DoLog(run.Fixed(TLogMessage::BlobOffsetInto, RecordArgs(n, quarix::GetRecordID(record))));
        stale = true;
      }
      if (stale) run.Result = false;
      // The header repair emptied the free list; every deleted slot goes
      // back on it here.
      if (!run.VerifyOnly) {
        try {
          buffer->WillChange();
          if (stale && TMaintenanceAccess::ClearBlobReferences(c, buffer->Data()))
            buffer->SetDirty(true);
          c.FreeRecord(*buffer);
        } catch (...) {
          c.ReleaseRecord(buffer);
          throw;
        }
      }
      c.ReleaseRecord(buffer);
      return;
    }
    c.ReleaseRecord(buffer);
  }

  const TMD5Digest hash = c.ComputeRecordHash(record);
  const TMD5Digest stored = quarix::GetRecordHash(record);
  const bool hashFails = std::memcmp(hash.bytes, stored.bytes, sizeof hash.bytes) != 0;
  if (hashFails && DropTornRecord(run, n, record)) return;

  bool changed = false;
  const std::int32_t id = quarix::GetRecordID(record);
  std::size_t position = 0;
  if (id <= 0 || FindRecordID(run.IDs, id, position)) {
    c.DoLog(run.Fixed(TLogMessage::RecordID, {std::to_string(id), std::to_string(n)}));
    run.Result = false;
    run.BadIDRecords.push_back(n);
  } else {
    run.IDs.insert(run.IDs.begin() + static_cast<std::ptrdiff_t>(position), id);
    run.HighestID = std::max(run.HighestID, id);
  }

  if (hashFails) {
    // The bytes changed behind the engine's back: a new hash alone would
    // bless whatever they hold. Each field must hold a value of its type;
    // one that does not is set NULL, and the line names it.
    std::string invalid;
    std::vector<int> invalidNumbers;
    std::size_t invalidCount = 0;
    const std::uint32_t blobBlocks = table.HasBlobFile() ? BlobBlocksInFile() : 0;
    for (int i = 1; i <= table.GetFieldCount(); ++i) {
      const TFieldDesc* desc = table.GetFieldDesc(i);
      if (desc == nullptr || StoredFieldValid(*desc, record, blobBlocks)) continue;
      invalid += (invalid.empty() ? "" : ", ") + desc->Name;
      invalidNumbers.push_back(desc->FieldNo);
      ++invalidCount;
      if (!run.VerifyOnly) SetFieldNull(*desc, record);
    }
    using M = TLogMessage;
    std::vector<std::string> facts = RecordArgs(n, id);
    if (!invalid.empty()) facts.push_back(invalid);
    const bool one = invalidCount == 1;
    if (run.VerifyOnly) {
      c.DoLog(TLogLine(invalid.empty() ? M::RecordChecksum
                       : one           ? M::RecordChecksumField
                                       : M::RecordChecksumFields,
                       facts));
    } else if (invalid.empty()) {
      c.DoLog(TLogLine(M::RecordChecksumRenewed, facts));
    } else {
      c.DoLog(TLogLine(one ? M::RecordFieldNulled : M::RecordFieldsNulled, facts));
    }
    // The new hash vouches for nothing: the user is told which record to
    // check by the key it is known by.
    LogPrimaryKey(run, n, record, static_cast<std::uint32_t>(record.size()), invalidNumbers);
    run.Result = false;
    run.DamagedRecords.push_back(n);
    if (!run.VerifyOnly) {
      quarix::SetRecordHash(record, c.ComputeRecordHash(record));
      changed = true;
    }
  }
  ++run.Live;

  if (!run.Force && run.IndexesValid) {
    try {
      if (!RecordKeysPresent(record, n)) run.IndexesValid = false;
    } catch (...) {
      run.IndexesValid = false;
    }
  }

  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDesc* desc = table.GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftInteger || desc->SubType != fstAutoInc) continue;
    const TFieldValue value = c.ReadFieldValue(*desc, record);
    if (value.IsNull || value.Bytes.size() < 4) continue;
    const auto v = LoadLE<std::int32_t>(value.Bytes.data());
    if (v != 0) run.HighestAutoInc = std::max(run.HighestAutoInc, v);
  }

  if (table.HasBlobFile()) CheckRecordBlobs(run, record, n, changed);

  // The record's words in the text index, read with the BLOB references as
  // the record now holds them.
  if (!run.Force && run.IndexesValid && run.TextIndex) {
    try {
      if (!c.TextIndex().CheckRecordWords(record, n)) run.IndexesValid = false;
    } catch (...) {
      run.IndexesValid = false;
    }
  }

  if (changed && !run.VerifyOnly) {
    TMaintenanceAccess::StoreRecord(c, n, record, false);
    // The fixed hash must cover the fixed BLOB references.
    TRecord* buffer = nullptr;
    while ((buffer = c.ReadRecord(n, false, rdNone)) == nullptr) {
    }
    std::vector<std::uint8_t> copy(buffer->Data().begin(), buffer->Data().end());
    buffer->SetRecordHash(c.ComputeRecordHash(copy));
    c.ReleaseRecord(buffer);
  }
}

// A slot whose bytes are zeros where a record was, all of them or from a
// sector boundary on, is what a lost or cut page write leaves: its values
// are gone, and renewing its hash would pass zeros off as a record. Such a
// slot is freed; the key of a record cut this way is logged when its bytes
// survived, so that the user can enter it again.
bool TTableRepair::DropTornRecord(TRepairRun& run, std::int32_t n,
                                  std::span<const std::uint8_t> record) {
  TDataCursor& c = cursor_;
  TDataFile& file = c.Table().DataFile();
  std::vector<std::uint8_t> stored(record.size(), 0);
  if (!file.ReadStoredRecord(static_cast<std::uint32_t>(n), stored)) return false;
  const std::uint64_t offset = file.GetFirstBufferOffset() +
                               std::uint64_t(n - 1) * static_cast<std::uint64_t>(record.size());
  const TRecordTear tear = FindRecordTear(stored, offset);
  if (tear.Kind == TTearKind::None) return false;
  const TLogOutcome removed = run.VerifyOnly ? TLogOutcome::None : TLogOutcome::RecordRemoved;
  std::vector<std::string> facts = RecordArgs(n, quarix::GetRecordID(record));
  facts.push_back(std::to_string(tear.At));
  switch (tear.Kind) {
    case TTearKind::AllZero:
      c.DoLog(run.Fixed(TLogMessage::RecordAllZeros, {std::to_string(n)}));
      break;
    case TTearKind::ZeroTail:
      c.DoLog(TLogLine(TLogMessage::RecordZerosFrom, facts, removed));
      LogPrimaryKey(run, n, record, tear.At);
      break;
    case TTearKind::ZeroHead:
      c.DoLog(TLogLine(TLogMessage::RecordZerosUpTo, facts, removed));
      break;
    case TTearKind::None:
      break;
  }
  run.Result = false;
  // The indexes may still hold keys of the slot.
  run.IndexesValid = false;
  if (!run.VerifyOnly) {
    FreeSlot(n, {});
  }
  return true;
}

void TTableRepair::FreeSlot(std::int32_t n, std::span<const std::uint8_t> chainsOf) {
  TDataCursor& c = cursor_;
  TRecord* buffer = nullptr;
  while ((buffer = c.ReadRecord(n, false, rdNone)) == nullptr) {
  }
  try {
    if (!chainsOf.empty()) TMaintenanceAccess::FreeRecordBlobChains(c, chainsOf);
    // A freed slot must not keep pointing at value chains.
    buffer->WillChange();
    if (TMaintenanceAccess::ClearBlobReferences(c, buffer->Data())) buffer->SetDirty(true);
    c.FreeRecord(*buffer);
  } catch (...) {
    c.ReleaseRecord(buffer);
    throw;
  }
  c.ReleaseRecord(buffer);
}

// Names a record by its primary key, read from its first `intact` bytes,
// so that the user can find it again; a key that lies beyond the intact
// bytes tells nothing. A table keyed by RecordID alone has nothing the user
// knows the record by in that key: the fields of its secondary indexes are
// (a date, an invoice number), and those that still hold a value name it.
// `invalid` lists the positions of fields whose bytes hold no value of
// their type, which name nothing.
void TTableRepair::LogPrimaryKey(const TRepairRun& run, std::int32_t n,
                                 std::span<const std::uint8_t> record, std::uint32_t intact,
                                 std::span<const int> invalid) {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  const auto readable = [&](const TFieldDesc& field) {
    return field.FieldType != ftBlob &&
           std::uint64_t{field.RecordOffset} + 1 + field.PhysicalSize <= intact;
  };
  const TLogOutcome tail = run.VerifyOnly ? TLogOutcome::None : TLogOutcome::CheckIt;
  std::string key;
  if (!table.HasDefaultPrimaryIndex()) {
    const TIndexDesc& desc = table.GetIndexDesc(kPrimaryIndexNo);
    for (std::uint8_t i = 0; i < desc.FieldCount && i < desc.FieldNumbers.size(); ++i) {
      const TFieldDesc* field = table.FindFieldByNumber(desc.FieldNumbers[i]);
      if (field == nullptr || !readable(*field)) return;
      key += (key.empty() ? "" : ", ") + field->Name + " " + FieldValueText(c, *field, record);
    }
    if (!key.empty())
      c.DoLog(TLogLine(TLogMessage::RecordPrimaryKey, {std::to_string(n), key}, tail));
    return;
  }
  std::vector<int> named;
  for (std::uint32_t slot = 1; slot <= table.GetIndexCount(); ++slot) {
    const TIndexDesc& desc = table.GetIndexDesc(slot);
    for (std::uint8_t i = 0; i < desc.FieldCount && i < desc.FieldNumbers.size(); ++i) {
      const int number = desc.FieldNumbers[i];
      const TFieldDesc* field = table.FindFieldByNumber(number);
      if (field == nullptr || !readable(*field)) continue;
      if (std::find(named.begin(), named.end(), number) != named.end()) continue;
      named.push_back(number);
      if (std::find(invalid.begin(), invalid.end(), number) != invalid.end()) continue;
      if (c.ReadFieldValue(*field, record).IsNull) continue;
      key += (key.empty() ? "" : ", ") + field->Name + " " + FieldValueText(c, *field, record);
    }
  }
  if (!key.empty()) c.DoLog(TLogLine(TLogMessage::RecordIndexKeys, {std::to_string(n), key}, tail));
}

void TTableRepair::CheckRecordBlobs(TRepairRun& run, std::span<std::uint8_t> record, std::int32_t n,
                                    bool& changed) {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  const std::int32_t id = quarix::GetRecordID(record);
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDesc* desc = table.GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftBlob) continue;
    const std::size_t offset = desc->RecordOffset;
    if (offset + 9 > record.size()) continue;
    const bool isNull = record[offset] == 0;
    std::int32_t first = LoadLE<std::int32_t>(record.data() + offset + 1);
    const std::int32_t blobID = LoadLE<std::int32_t>(record.data() + offset + 5);
    if (isNull) {
      if (first == 0) continue;
      c.DoLog(run.Fixed(TLogMessage::BlobOffsetInto, RecordArgs(n, id)));
      run.Result = false;
      run.BlobDamage = true;
      if (!run.VerifyOnly) {
        StoreLE<std::int32_t>(record.data() + offset + 1, 0);
        changed = true;
      }
      continue;
    }
    if (first == 0) continue;
    const std::int32_t before = first;
    bool sound = true;
    if (first < 0 || static_cast<std::uint32_t>(first) > table.GetBlobBlockCount()) {
      c.DoLog(run.Fixed(TLogMessage::BlobOffsetInto, RecordArgs(n, id)));
      first = 0;
      sound = false;
    } else {
      sound = CheckBlobChain(run.VerifyOnly, first, run.Adopt, id, n, blobID);
    }
    if (!sound) {
      run.Result = false;
      run.BlobDamage = true;
    }
    if (!run.VerifyOnly && first != before) {
      StoreLE<std::int32_t>(record.data() + offset + 1, first);
      changed = true;
    }
  }
}

// ---- Index rebuild ----

void TTableRepair::RebuildIndexes(TRepairRun& run) {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  StartRepairPhase(run, run.Force ? "Rebuilding indexes" : "Repairing indexes",
                   run.Force ? "Rebuilding indexes" : "Repairing indexes");
  // The text index's stop words and character sets live in the index file:
  // they are read before it is emptied and written into the new one, and
  // its words are indexed again with the other keys.
  const bool textIndex = c.TextIndex().Exists();
  const bool storedParams = textIndex && c.GetTextParamRoot() != 0;
  if (textIndex) c.TextIndex().LoadParams();
  table.EmptyIndexFile();
  const std::uint32_t secondaries = table.GetIndexCount();
  const auto slots = static_cast<std::int32_t>(table.GetPhysicalRecordCount());
  std::vector<std::uint8_t> record(TMaintenanceAccess::PhysicalRecordSize(c), 0);
  TKeyBuffer key{};
  // Records whose hash checked out go in first: of two that claim one
  // unique key, the damaged one is given up, not the intact one. Within
  // each group the earlier slot wins.
  auto damaged = [&](std::int32_t n) {
    return std::binary_search(run.DamagedRecords.begin(), run.DamagedRecords.end(), n);
  };
  std::vector<std::int32_t> order;
  order.reserve(static_cast<std::size_t>(std::max(slots, 0)));
  for (std::int32_t n = 1; n <= slots; ++n)
    if (!damaged(n)) order.push_back(n);
  for (const std::int32_t n : run.DamagedRecords)
    if (n >= 1 && n <= slots) order.push_back(n);
  std::uint32_t done = 0;
  for (const std::int32_t n : order) {
    std::int32_t id = 0;
    try {
      TRecord* buffer = nullptr;
      while ((buffer = c.ReadRecord(n, false, rdForward)) == nullptr) {
      }
      const std::span<const std::uint8_t> data = buffer->Data();
      std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
      c.ReleaseRecord(buffer);
      if (quarix::GetRecordStatus(record) == 0) {
        id = quarix::GetRecordID(record);
        try {
          for (std::uint32_t i = 0; i <= secondaries; ++i) {
            TMaintenanceAccess::SelectIndex(c, static_cast<std::uint8_t>(i));
            if (!c.GetCurrentIndexDesc().Unique) continue;
            c.BuildKeyFromRecord(record, key);
            if (c.KeyExists(key)) {
              if (run.IndexHeaderDamaged) throw TUntrustedUnique{i};
              c.RaiseKeyViolation();
            }
          }
          for (std::uint32_t i = 0; i <= secondaries; ++i) {
            TMaintenanceAccess::SelectIndex(c, static_cast<std::uint8_t>(i));
            c.BuildKeyFromRecord(record, key);
            c.InsertKey(key, static_cast<std::uint32_t>(n));
          }
          if (textIndex) c.TextIndex().AddRecordWords(record, n);
        } catch (const EQuarixEngineError& e) {
          if (e.ErrorCode() != QUARIX_KEYVIOL) throw;
          const TLogLine line(TLogMessage::RebuildKeys, RecordArgs(n, id),
                              TLogOutcome::FixedRecordDeleted);
          c.DoLog(line);
          // The caller hears of every record the repair gives up; the
          // rebuild goes on whatever it answers, since stopping halfway
          // would leave the indexes empty.
          if (!run.StopAskingLost) {
            bool keepGoing = true;
            c.DoDataLost(dlKeyViolation, line.Text(), keepGoing, run.StopAskingLost);
          }
          run.Result = false;
          // The value chains it names go back as unused blocks.
          FreeSlot(n, record);
          --run.Live;
        }
      }
    } catch (const TUntrustedUnique&) {
      throw;
    } catch (...) {
      run.Result = false;
      c.DoLog(TLogLine(TLogMessage::UnexpectedInRebuild,
                       {ErrorText(std::current_exception()), std::to_string(n), std::to_string(id)},
                       TLogOutcome::ContinuingWithRepair));
    }
    RepairProgress(run, ++done, static_cast<std::uint32_t>(slots));
  }
  if (storedParams || (textIndex && c.TextIndex().ParamsChanged())) {
    c.TextIndex().MarkParamsChanged();
    c.TextIndex().WriteParamPages();
  }
  EndRepairPhase(run);
  TMaintenanceAccess::SelectIndex(c, kPrimaryIndexNo);
}

}  // namespace quarix
