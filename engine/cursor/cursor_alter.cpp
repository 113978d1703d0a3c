// Changing a table's structure. A change that touches the records or the
// indexes is built in a work table and swapped in only when complete, so
// that a stopped or failed alteration leaves the table exactly as it was;
// a change of names, descriptions and header values is written in place.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/index_format.h"
#include "engine/core/record_layout.h"
#include "engine/core/type_codes.h"
#include "engine/cursor/cursor_maintenance_copy.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/value_conversion.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Room for any converted value, text with its terminator included.
constexpr std::size_t kConversionRoom = 520;

// Compares two key lists up to the first zero field number, which ends a list; entries behind it
// are not looked at. {3, 5, 0} against {3, 5, 7} differs at the third entry. Direction flags count
// only as zero or not zero.
bool SameKeyFields(const TIndexDesc& a, const TIndexDesc& b) {
  for (std::size_t k = 0; k < kMaxIndexKeyFields; ++k) {
    if (a.FieldNumbers[k] != b.FieldNumbers[k]) return false;
    if (a.FieldNumbers[k] == 0) break;
    if ((a.DescendingFields[k] != 0) != (b.DescendingFields[k] != 0)) return false;
  }
  return true;
}

// The result points into the span given, so it lives no longer than that array; nullptr means that
// no field has the number.
const TFieldDesc* FindByNumber(std::span<const TFieldDesc> fields, std::int16_t number) {
  for (const TFieldDesc& f : fields)
    if (static_cast<std::int16_t>(f.FieldNo) == number) return &f;
  return nullptr;
}

// The caller's answers to data losses, with the rule that once stop asking
// is set every later loss is accepted without a call.
struct TLossAnswers {
  TDataCursor& Cursor;
  // Both flags go to the callback by reference. With no callback set they stay as they are here,
  // so every loss is accepted and the operation goes on.
  bool Continue = true;
  bool StopAsking = false;

  // False when the operation is to end.
  bool Report(TDataLossCause cause, std::string_view context) {
    if (StopAsking) return true;
    Cursor.DoDataLost(cause, context, Continue, StopAsking);
    return Continue;
  }
};

// Holds a password in the session for the life of this object. One the session had already is
// neither added nor removed, so the user's own access outlasts the alteration.
class TSessionPassword {
 public:
  TSessionPassword(TDataSession& session, const std::string& password, bool needed)
      : session_(session), password_(password) {
    if (needed && !session.HasPassword(password)) {
      session.AddPassword(password);
      added_ = true;
    }
  }
  ~TSessionPassword() {
    if (!added_) return;
    // Destructors are noexcept by default: an exception leaving this one would end the process.
    try {
      session_.RemovePassword(password_);
    } catch (...) {
      // Leaving the password in the session only keeps access open longer.
    }
  }
  TSessionPassword(const TSessionPassword&) = delete;
  TSessionPassword& operator=(const TSessionPassword&) = delete;

 private:
  TDataSession& session_;
  std::string password_;
  bool added_ = false;
};

}  // namespace

// Whether the field differs in a way that touches stored records. The name is not compared, so a
// mere renaming can still be written in place.
bool TDataCursor::FieldDefChanged(const TFieldDesc& o, const TFieldDesc& n) {
  const bool becomesAutoInc = o.FieldType == ftInteger && n.FieldType == ftInteger &&
                              o.SubType != fstAutoInc && n.SubType == fstAutoInc;
  return o.FieldNo != n.FieldNo || o.FieldType != n.FieldType || o.SubType != n.SubType ||
         o.PhysicalSize != n.PhysicalSize || o.PhysicalScale != n.PhysicalScale ||
         o.Required != n.Required || o.CharCase != n.CharCase ||
         o.CompressionLevel != n.CompressionLevel ||
         !SameTextFold(o.DefaultValue, n.DefaultValue) || !SameTextFold(o.MinValue, n.MinValue) ||
         !SameTextFold(o.MaxValue, n.MaxValue) || becomesAutoInc;
}

// An index counts as changed by its own attributes or by any field it is built on, since its
// stored keys derive from those fields. Old fields come from this cursor's table and new ones from
// newFields, matched by number, so both sides must still carry the caller's numbering.
bool TDataCursor::IndexDefChanged(const TIndexDesc& o, const TIndexDesc& n,
                                  std::span<const TFieldDesc> newFields) const {
  if (o.KeySize != n.KeySize || o.FieldCount != n.FieldCount ||
      o.CaseInsensitive != n.CaseInsensitive || o.Unique != n.Unique ||
      o.Compression != n.Compression || !SameKeyFields(o, n))
    return true;
  for (std::size_t k = 0; k < kMaxIndexKeyFields && n.FieldNumbers[k] != 0; ++k) {
    const std::int16_t number = n.FieldNumbers[k];
    // These two key parts are not in the field list, so there is no description to compare.
    if (number == kRecordIDFieldNo || number == kRecordHashFieldNo) continue;
    const TFieldDesc* now = FindByNumber(newFields, number);
    if (now == nullptr) RaiseCursorError(QUARIX_OUTOFRANGE, {.IndexName = n.Name});
    const TFieldDesc* before = FindTableFieldByNumber(number);
    if (before == nullptr || FieldDefChanged(*before, *now)) return true;
  }
  return false;
}

// Numbers the fields 1 to n by position and lets the index keys follow. With fields numbered 1, 4,
// 2, an index on field 4 becomes one on field 2, and an index on field 2 becomes one on field 3.
void TDataCursor::RenumberFields(TTableDefinition& definition) {
  auto position = [&](std::int16_t number) -> std::int16_t {
    if (number == kRecordIDFieldNo || number == kRecordHashFieldNo) return number;
    for (std::size_t i = 0; i < definition.Fields.size(); ++i)
      if (static_cast<std::int16_t>(definition.Fields[i].FieldNo) == number)
        return static_cast<std::int16_t>(i + 1);
    return number;
  };
  auto renumber = [&](TIndexDesc& desc) {
    for (std::size_t k = 0; k < kMaxIndexKeyFields && desc.FieldNumbers[k] != 0; ++k)
      desc.FieldNumbers[k] = position(desc.FieldNumbers[k]);
  };
  for (TIndexDesc& desc : definition.Indexes) renumber(desc);
  if (definition.FullTextIndex) renumber(*definition.FullTextIndex);
  // Last, because position() searches by the old numbers. Were 1, 4, 2 already 1, 2, 3, an index
  // on old field 2 would stay on 2, which is now the former field 4.
  for (std::size_t i = 0; i < definition.Fields.size(); ++i)
    definition.Fields[i].FieldNo = static_cast<std::uint16_t>(i + 1);
}

// Compares the wanted definition with the current one and takes the cheapest of three ways:
// descriptions and header in place, secondary indexes alone, or a record-by-record copy into a
// work table. The cursor must be closed on entry, and each local way closes it again.
void TDataCursor::AlterTable(const TTableDefinition& source, bool noBackup, bool progressWanted,
                             bool dataLostWanted) {
  if (remoteHandle_ != 0) return RemoteAlterTable(source, noBackup, progressWanted, dataLostWanted);
  CommitPendingTransaction();
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  TTableDefinition wanted = source;
  // Rounded up to a multiple of 8 before the comparison with the current sizes: 4090 becomes 4096,
  // so asking for it on a table with 4096 is no change.
  wanted.Info.IndexPageSize = (wanted.Info.IndexPageSize + 7) & ~7;
  wanted.Info.BlobBlockSize = (wanted.Info.BlobBlockSize + 7) & ~7;
  CheckTableDefinition(wanted, true, false);

  // Declared outside the try block so that the handler can reach them; an empty workName tells it
  // that there is no work table to delete.
  std::unique_ptr<TDataCursor> work;
  std::string workName;
  TLossAnswers answers{*this};
  try {
    OpenCursor();
    SwitchToIndex(kPhysicalOrder);
    const TTableDefinition current = GetTableDefinition();
    // -1 asks to keep the counter; replaced here, as the value is compared and written further
    // down.
    if (wanted.Info.LastAutoInc == -1) wanted.Info.LastAutoInc = current.Info.LastAutoInc;

    bool rebuild = current.Info.Encrypted != wanted.Info.Encrypted ||
                   current.Password != wanted.Password ||
                   current.Info.IndexPageSize != wanted.Info.IndexPageSize ||
                   current.Info.BlobBlockSize != wanted.Info.BlobBlockSize ||
                   current.Info.LocaleID != wanted.Info.LocaleID ||
                   current.Fields.size() != wanted.Fields.size();
    // Runs only while rebuild is false, which means equal field counts, so i is valid in both
    // lists. Fields are paired by position: a reordered list is a rebuild.
    for (std::size_t i = 0; !rebuild && i < wanted.Fields.size(); ++i)
      rebuild = FieldDefChanged(current.Fields[i], wanted.Fields[i]);
    bool reindex = current.Indexes.size() != wanted.Indexes.size() ||
                   current.FullTextIndex.has_value() != wanted.FullTextIndex.has_value();
    for (std::size_t i = 0; !rebuild && !reindex && i < wanted.Indexes.size(); ++i)
      reindex = IndexDefChanged(current.Indexes[i], wanted.Indexes[i], wanted.Fields);
    // Reached only when both definitions have a text index or neither has, so
    // current.FullTextIndex holds a value here.
    if (!rebuild && !reindex && wanted.FullTextIndex)
      reindex = IndexDefChanged(*current.FullTextIndex, *wanted.FullTextIndex, wanted.Fields);

    if (!rebuild && !reindex) {
      // Names, descriptions and header values: no record is touched.
      TDataTable& table = Table();
      for (std::size_t i = 0; i < wanted.Fields.size(); ++i)
        table.SetFieldDesc(static_cast<int>(i + 1), wanted.Fields[i]);
      for (std::size_t slot = 0; slot < wanted.Indexes.size(); ++slot)
        table.UpdateIndexDesc(static_cast<std::uint32_t>(slot), wanted.Indexes[slot]);
      UpdateHeaderInfo(wanted.Info, wanted.Password);
      table.SetLastAutoIncValue(wanted.Info.LastAutoInc);
      FlushBuffers(true, false, true, true, false);
      CloseCursor(false);
      return;
    }

    // Secondary indexes alone are rebuilt in the index file; a change of
    // the primary or the text index goes through a work table like a change
    // of the records, as both reach every key of the table.
    const bool secondaryOnly =
        !rebuild && current.FullTextIndex.has_value() == wanted.FullTextIndex.has_value() &&
        !IndexDefChanged(current.Indexes[0], wanted.Indexes[0], wanted.Fields) &&
        (!wanted.FullTextIndex ||
         !IndexDefChanged(*current.FullTextIndex, *wanted.FullTextIndex, wanted.Fields));
    // workName is still empty on this way, so after a failure the handler only closes this cursor.
    if (secondaryOnly) {
      ReindexForAlter(current, wanted, noBackup);
      CloseCursor(false);
      return;
    }

    const std::vector<TFieldDesc> oldFields = current.Fields;
    const std::vector<TFieldDesc> numbered = wanted.Fields;  // numbers as the caller gave them
    // target gets numbers by position for the new table, while numbered keeps the caller's, the
    // only link between old and new fields.
    TTableDefinition target = wanted;
    RenumberFields(target);

    TSessionPassword password(GetSession(), target.Password, target.Info.Encrypted);
    // Set before the table is created, so that a creation that fails halfway is cleaned up too.
    workName = directory_->MakeTempTableName();
    work = std::make_unique<TDataCursor>(*directory_);
    work->SetTableName(workName);
    work->SetDisplayName(GetDisplayName());
    work->SetExclusive(true);
    work->SetRestructureTarget(true);
    work->CreateTable(target, true);
    work->SetCopyMode(true);
    work->SetNoTriggers(true);
    work->SetSourceTable(true);
    work->OpenCursor();
    if (target.FullTextIndex) KeepTextIndexParams(*this, *work);

    // Where each old field's value goes: the position of the new field of
    // the same number, or none.
    std::vector<int> destination(oldFields.size(), 0);
    // Old fields 1, 2, 3 and wanted fields given as 3, 1 make {2, 0, 1}: the value of field 2 is
    // dropped, the others change places.
    for (std::size_t i = 0; i < oldFields.size(); ++i)
      for (std::size_t j = 0; j < numbered.size(); ++j)
        if (numbered[j].FieldNo == oldFields[i].FieldNo) destination[i] = static_cast<int>(j + 1);

    const std::int32_t physical = GetPhysicalRecordCount();
    TRecordCopyProgress progress(*this, physical);
    std::vector<std::uint8_t> out = work->NewRecordBuffer();
    std::array<std::uint8_t, kConversionRoom> value{};
    bool ended = false;
    for (std::int32_t recNo = 1; recNo <= physical && !ended; ++recNo) {
      ReadPhysicalRecord(recNo);
      const std::vector<std::uint8_t> record(GetCurrentRecordBuffer().begin(),
                                             GetCurrentRecordBuffer().end());
      // The physical count includes deleted slots; they are not copied but still move the progress
      // on.
      if (GetRecordStatus(record) == kRecordDeleted) {
        progress.Report(recNo);
        continue;
      }
      work->ClearRecordBuffer(out);
      // Defaults first: a new field without an old counterpart keeps its default, and so does one
      // whose value cannot be converted.
      work->SetDefaultValues(out);
      for (std::size_t i = 0; i < oldFields.size() && !ended; ++i) {
        const TFieldDesc& from = oldFields[i];
        if (destination[i] == 0) {
          // Asked for each live record, even when the value is null, until the caller sets stop
          // asking.
          ended = !answers.Report(dlFieldDeletion, from.Name);
          continue;
        }
        const TFieldDesc& to = work->GetTableFieldDesc(destination[i]);
        const TFieldValue v = ReadFieldValue(from, record);
        if (v.IsNull) {
          // Written explicitly, as otherwise the default set above would take the place of the old
          // null.
          work->WriteFieldValue(to, out, false, false, nullptr);
          continue;
        }
        if (from.FieldType == ftBlob) {
          if (to.FieldType == ftBlob)
            CopyFieldValue(*this, from, record, *work, to, out);
          else
            ended = !answers.Report(dlFieldConversion, from.Name);
          continue;
        }
        // Cleared for each value, so that no bytes of a longer one before it remain behind a short
        // one. ConvertValue leaves its result in this same buffer.
        value.fill(0);
        std::memcpy(value.data(), v.Bytes.data(), std::min(v.Bytes.size(), value.size()));
        const bool converted = to.FieldType != ftBlob &&
                               ConvertValue(from.FieldType, from.PhysicalSize, from.PhysicalScale,
                                            to.FieldType, to.PhysicalSize, to.PhysicalScale, value);
        if (converted)
          work->WriteFieldValue(to, out, false, false, value.data());
        else
          ended = !answers.Report(dlFieldConversion, from.Name);
      }
      // The record in progress is not appended; its BLOB values are released before the loop is
      // left.
      if (ended) {
        work->FreeAllBlobs(true);
        break;
      }
      SetRecordID(out, GetRecordID(record));
      try {
        work->AppendRecord(out, false, false, false, false, true);
      } catch (const EQuarixEngineError& error) {
        // A record the work table refuses is left out of it and reported as a loss, with the index
        // or field at fault where the error names one. Exceptions of other types pass to the outer
        // handler and undo the whole alteration.
        const TErrorCode code = error.ErrorCode();
        if (code == QUARIX_KEYVIOL)
          ended = !answers.Report(dlKeyViolation, error.ErrorInfo().IndexName);
        else if (code == QUARIX_MINVALERR || code == QUARIX_MAXVALERR || code == QUARIX_REQDERR)
          ended = !answers.Report(dlValidityCheckFail, error.ErrorInfo().FieldName);
        else
          ended = !answers.Report(dlUnknown, {});
      }
      // Done after every record, stored or refused: values left open would add up towards
      // kMaxOpenBlobs.
      work->FreeAllBlobs(true);
      progress.Report(recNo);
    }

    if (!ended) {
      TDataTable& table = work->Table();
      // Only ever raised: if the copied records brought the counter to 70 and 50 is wanted, it
      // stays at 70, so that numbers in use are not given out again.
      if (table.GetLastAutoIncValue() < wanted.Info.LastAutoInc)
        work->SetLastAutoIncValue(wanted.Info.LastAutoInc);
      // Read from the old table, so this has to come before this cursor closes.
      work->SetLastRecordID(Table().GetLastRecordID());
    }
    work->CloseCursor(false);
    // Closing forgets the callbacks; the last report comes after the swap.
    const TEngineHook<TProgressProc> reporter = progressCallback_;
    CloseCursor(false);
    // A caller who stops the operation gets a normal return, not an exception, with the old table
    // still in place.
    if (ended) {
      DeleteQuietly(*directory_, workName);
    } else {
      SwapInWorkTable(*directory_, tableName_, workName, noBackup);
      progressCallback_ = reporter;
      progress.Finish();
      progressCallback_ = {};
    }
  } catch (...) {
    // The work cursor closes before its table is deleted. The cleanup steps are the quiet
    // variants, so that the caller receives the first error.
    if (work) CloseQuietly(*work);
    CloseQuietly(*this);
    if (!workName.empty()) DeleteQuietly(*directory_, workName);
    throw;
  }
}

}  // namespace quarix
