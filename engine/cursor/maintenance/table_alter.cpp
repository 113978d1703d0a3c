// Changing a table's structure. A change that touches the records or the
// indexes is built in a work table and swapped in only when complete, so
// that a stopped or failed alteration leaves the table exactly as it was;
// a change of names, descriptions and header values is written in place.
#include "engine/cursor/maintenance/table_alter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/index_format.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/format/type_codes.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/table_copy_pieces.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/expr/value_conversion.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Room for any converted value, text with its terminator included.
constexpr std::size_t kConversionRoom = 520;

bool SameKeyFields(const TIndexDesc& a, const TIndexDesc& b) {
  for (std::size_t k = 0; k < kMaxIndexKeyFields; ++k) {
    if (a.FieldNumbers[k] != b.FieldNumbers[k]) return false;
    if (a.FieldNumbers[k] == 0) break;
    if ((a.DescendingFields[k] != 0) != (b.DescendingFields[k] != 0)) return false;
  }
  return true;
}

const TFieldDesc* FindByNumber(std::span<const TFieldDesc> fields, std::int16_t number) {
  for (const TFieldDesc& f : fields)
    if (static_cast<std::int16_t>(f.FieldNo) == number) return &f;
  return nullptr;
}

// The caller's answers to data losses, with the rule that once stop asking
// is set every later loss is accepted without a call.
struct TLossAnswers {
  TDataCursor& Cursor;
  bool Continue = true;
  bool StopAsking = false;

  // False when the operation is to end.
  bool Report(TDataLossCause cause, std::string_view context) {
    if (StopAsking) return true;
    Cursor.DoDataLost(cause, context, Continue, StopAsking);
    return Continue;
  }
};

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

// Where an alteration builds its work table: an in-memory table's own
// database, the table's folder when the engine keeps work tables with the
// data, else the session's private folder. A session without a private
// folder keeps its work tables with the data too, rather than in whatever
// folder the process happens to run in.
class TWorkDirectory {
 public:
  TWorkDirectory(TDataSession& session, TDataDirectory& own) : session_(session), own_(own) {
    if (own.IsMemory() || session.Engine().CreateTempTablesInDatabase ||
        session.PrivateDir().empty())
      return;
    directory_ = session.OpenDataDirectory("", session.GetPrivateDir());
  }
  ~TWorkDirectory() {
    if (directory_ == nullptr) return;
    try {
      session_.CloseDataDirectory(directory_);
    } catch (...) {
      // The directory goes with the session at the latest.
    }
  }
  TWorkDirectory(const TWorkDirectory&) = delete;
  TWorkDirectory& operator=(const TWorkDirectory&) = delete;

  TDataDirectory& Get() const { return directory_ != nullptr ? *directory_ : own_; }
  bool Separate() const { return &Get() != &own_; }

 private:
  TDataSession& session_;
  TDataDirectory& own_;
  TDataDirectory* directory_ = nullptr;
};

bool IsEmptyCharSet(const TTextCharSet& set) {
  return std::all_of(set.begin(), set.end(), [](std::uint8_t b) { return b == 0; });
}

// Stop-word lists hold the same words, in any order, under the locale;
// stop words match without regard to case, so case makes no difference.
bool SameStringLists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                     TLocaleId locale) {
  TLocaleStringList x;
  TLocaleStringList y;
  x.SetLocaleID(locale);
  y.SetLocaleID(locale);
  for (const std::string& word : a) x.Add(word);
  for (const std::string& word : b) y.Add(word);
  if (x.Count() != y.Count()) return false;
  for (std::size_t i = 0; i < x.Count(); ++i)
    if (CompareLocaleText(locale, x[i], y[i], true) != 0) return false;
  return true;
}

}  // namespace

bool TTableAlter::FieldDefChanged(const TFieldDesc& o, const TFieldDesc& n) {
  const bool becomesAutoInc = o.FieldType == ftInteger && n.FieldType == ftInteger &&
                              o.SubType != fstAutoInc && n.SubType == fstAutoInc;
  return o.FieldNo != n.FieldNo || o.FieldType != n.FieldType || o.SubType != n.SubType ||
         o.PhysicalSize != n.PhysicalSize || o.PhysicalScale != n.PhysicalScale ||
         o.Required != n.Required || o.CharCase != n.CharCase ||
         o.CompressionLevel != n.CompressionLevel ||
         !SameTextFold(o.DefaultValue, n.DefaultValue) || !SameTextFold(o.MinValue, n.MinValue) ||
         !SameTextFold(o.MaxValue, n.MaxValue) || becomesAutoInc;
}

bool TTableAlter::IndexDefChanged(const TIndexDesc& o, const TIndexDesc& n,
                                  std::span<const TFieldDesc> newFields) const {
  if (o.KeySize != n.KeySize || o.FieldCount != n.FieldCount ||
      o.CaseInsensitive != n.CaseInsensitive || o.Unique != n.Unique ||
      o.Compression != n.Compression || !SameKeyFields(o, n))
    return true;
  for (std::size_t k = 0; k < kMaxIndexKeyFields && n.FieldNumbers[k] != 0; ++k) {
    const std::int16_t number = n.FieldNumbers[k];
    if (number == kRecordIDFieldNo || number == kRecordHashFieldNo) continue;
    const TFieldDesc* now = FindByNumber(newFields, number);
    if (now == nullptr) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.IndexName = n.Name});
    const TFieldDesc* before = cursor_.FindTableFieldByNumber(number);
    if (before == nullptr || FieldDefChanged(*before, *now)) return true;
  }
  return false;
}

void TTableAlter::RenumberFields(TTableDefinition& definition) {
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
  for (std::size_t i = 0; i < definition.Fields.size(); ++i)
    definition.Fields[i].FieldNo = static_cast<std::uint16_t>(i + 1);
}

void TTableAlter::Run(const TTableDefinition& source, bool noBackup) {
  TDataCursor& cursor = cursor_;
  cursor.CommitPendingTransaction();
  cursor.CheckClosed();
  cursor.CheckExclusive();
  cursor.CheckWritable();
  TTableDefinition wanted = TTableCreate(cursor).CheckedForNewFile(source);

  std::optional<TWorkDirectory> workDirectory;
  std::unique_ptr<TDataCursor> work;
  std::string workName;
  // The work table once moved beside the table, before the swap.
  std::string movedName;
  TLossAnswers answers{cursor};
  try {
    cursor.OpenCursor();
    cursor.SwitchToIndex(kPhysicalOrder);
    const TTableDefinition current = TTableCreate(cursor).GetTableDefinition();
    if (wanted.Info.LastAutoInc == -1) wanted.Info.LastAutoInc = current.Info.LastAutoInc;
    // The word parameters the table is to have: those given, else its own.
    std::vector<std::string> ownStopWords;
    for (std::size_t i = 0; i < cursor.TextIndex().GetStopWords().Count(); ++i)
      ownStopWords.push_back(cursor.TextIndex().GetStopWords()[i]);
    const TTextCharSet ownSpace = cursor.TextIndex().GetSpaceChars();
    const TTextCharSet ownInclude = cursor.TextIndex().GetIncludeChars();
    if (!wanted.StopWords) wanted.StopWords = ownStopWords;
    if (IsEmptyCharSet(wanted.SpaceChars)) wanted.SpaceChars = ownSpace;
    if (IsEmptyCharSet(wanted.IncludeChars)) wanted.IncludeChars = ownInclude;
    const bool wordsChanged =
        !SameStringLists(ownStopWords, *wanted.StopWords, wanted.Info.LocaleID) ||
        ownSpace != wanted.SpaceChars || ownInclude != wanted.IncludeChars;

    bool rebuild = current.Info.Encrypted != wanted.Info.Encrypted ||
                   current.Password != wanted.Password ||
                   current.Info.IndexPageSize != wanted.Info.IndexPageSize ||
                   current.Info.BlobBlockSize != wanted.Info.BlobBlockSize ||
                   current.Info.LocaleID != wanted.Info.LocaleID ||
                   current.Fields.size() != wanted.Fields.size();
    for (std::size_t i = 0; !rebuild && i < wanted.Fields.size(); ++i)
      rebuild = FieldDefChanged(current.Fields[i], wanted.Fields[i]);
    bool reindex = current.Indexes.size() != wanted.Indexes.size() ||
                   current.FullTextIndex.has_value() != wanted.FullTextIndex.has_value() ||
                   wordsChanged;
    for (std::size_t i = 0; !rebuild && !reindex && i < wanted.Indexes.size(); ++i)
      reindex = IndexDefChanged(current.Indexes[i], wanted.Indexes[i], wanted.Fields);
    if (!rebuild && !reindex && wanted.FullTextIndex)
      reindex = IndexDefChanged(*current.FullTextIndex, *wanted.FullTextIndex, wanted.Fields);

    if (!rebuild && !reindex) {
      // Names, descriptions and header values: no record is touched.
      TDataTable& table = cursor.Table();
      for (std::size_t i = 0; i < wanted.Fields.size(); ++i)
        table.SetFieldDesc(static_cast<int>(i + 1), wanted.Fields[i]);
      for (std::size_t slot = 0; slot < wanted.Indexes.size(); ++slot)
        table.UpdateIndexDesc(static_cast<std::uint32_t>(slot), wanted.Indexes[slot]);
      TTableCreate(cursor).UpdateHeaderInfo(wanted.Info, wanted.Password);
      table.SetLastAutoIncValue(wanted.Info.LastAutoInc);
      cursor.FlushBuffers(true, false, true, true, false);
      cursor.CloseCursor(false);
      return;
    }

    // Indexes, the text index and its word parameters are rebuilt in the
    // index file; the records stay as they are.
    if (!rebuild) {
      const bool textChanged =
          wordsChanged || current.FullTextIndex.has_value() != wanted.FullTextIndex.has_value() ||
          (wanted.FullTextIndex &&
           IndexDefChanged(*current.FullTextIndex, *wanted.FullTextIndex, wanted.Fields));
      Reindex(current, wanted, noBackup, textChanged);
      cursor.CloseCursor(false);
      return;
    }

    const std::vector<TFieldDesc> oldFields = current.Fields;
    const std::vector<TFieldDesc> numbered = wanted.Fields;  // numbers as the caller gave them
    TTableDefinition target = wanted;
    RenumberFields(target);

    TSessionPassword password(cursor.GetSession(), target.Password, target.Info.Encrypted);
    workDirectory.emplace(cursor.GetSession(), cursor.Directory());
    TDataDirectory& workIn = workDirectory->Get();
    workName = workIn.MakeTempTableName();
    work = std::make_unique<TDataCursor>(workIn);
    work->SetTableName(workName);
    work->SetDisplayName(cursor.GetDisplayName());
    work->SetExclusive(true);
    work->SetRestructureTarget(true);
    // The word parameters are set on the open work table below.
    TTableDefinition created = target;
    created.StopWords.reset();
    created.SpaceChars = {};
    created.IncludeChars = {};
    TTableCreate(*work).Create(created, true);
    work->SetCopyMode(true);
    work->SetNoTriggers(true);
    work->SetSourceTable(true);
    work->OpenCursor();
    if (target.FullTextIndex || wordsChanged) {
      TLocaleStringList stopWords;
      stopWords.SetLocaleID(target.Info.LocaleID);
      for (const std::string& word : *target.StopWords) stopWords.Add(word);
      work->TextIndex().SetParams(&stopWords, target.SpaceChars, target.IncludeChars);
    }

    // Where each old field's value goes: the position of the new field of
    // the same number, or none.
    std::vector<int> destination(oldFields.size(), 0);
    for (std::size_t i = 0; i < oldFields.size(); ++i)
      for (std::size_t j = 0; j < numbered.size(); ++j)
        if (numbered[j].FieldNo == oldFields[i].FieldNo) destination[i] = static_cast<int>(j + 1);

    const std::int32_t physical = cursor.GetPhysicalRecordCount();
    TCursorProgress progress(cursor, physical);
    std::vector<std::uint8_t> out = work->NewRecordBuffer();
    std::array<std::uint8_t, kConversionRoom> value{};
    bool ended = false;
    for (std::int32_t recNo = 1; recNo <= physical && !ended; ++recNo) {
      cursor.ReadPhysicalRecord(recNo);
      const std::vector<std::uint8_t> record(cursor.GetCurrentRecordBuffer().begin(),
                                             cursor.GetCurrentRecordBuffer().end());
      if (TDataCursor::GetRecordStatus(record) == kRecordDeleted) {
        progress.Report(recNo);
        continue;
      }
      work->ClearRecordBuffer(out);
      work->SetDefaultValues(out);
      for (std::size_t i = 0; i < oldFields.size() && !ended; ++i) {
        const TFieldDesc& from = oldFields[i];
        if (destination[i] == 0) {
          ended = !answers.Report(dlFieldDeletion, from.Name);
          continue;
        }
        const TFieldDesc& to = work->GetTableFieldDesc(destination[i]);
        const TFieldValue v = cursor.ReadFieldValue(from, record);
        if (v.IsNull) {
          work->WriteFieldValue(to, out, false, false, nullptr);
          continue;
        }
        if (from.FieldType == ftBlob) {
          if (to.FieldType == ftBlob)
            CopyFieldValue(cursor, from, record, *work, to, out);
          else
            ended = !answers.Report(dlFieldConversion, from.Name);
          continue;
        }
        value.fill(0);
        std::memcpy(value.data(), v.Bytes.data(), std::min(v.Bytes.size(), value.size()));
        // A text longer than its new field keeps only its start: that is a
        // loss the caller is asked about, like a value that does not convert.
        const auto textLength = [&value](std::size_t within) {
          return static_cast<std::size_t>(
              std::find(value.begin(), value.begin() + std::min(within, value.size()), 0) -
              value.begin());
        };
        const std::size_t room = to.PhysicalSize > 0 ? to.PhysicalSize - 1u : 0u;
        bool cut = from.FieldType == ftString && to.FieldType == ftString &&
                   textLength(from.PhysicalSize) > room;
        const bool converted = to.FieldType != ftBlob &&
                               ConvertValue(from.FieldType, from.PhysicalSize, from.PhysicalScale,
                                            to.FieldType, to.PhysicalSize, to.PhysicalScale, value);
        if (converted && to.FieldType == ftString && from.FieldType != ftString)
          cut = textLength(value.size()) > room;
        if (!converted || cut) ended = !answers.Report(dlFieldConversion, from.Name);
        if (converted && !ended) work->WriteFieldValue(to, out, false, false, value.data());
      }
      if (ended) {
        work->Blobs().FreeAllBlobs(true);
        break;
      }
      TDataCursor::SetRecordID(out, TDataCursor::GetRecordID(record));
      try {
        work->AppendRecord(out, false, false, false, false, true);
      } catch (const EQuarixEngineError& error) {
        const TErrorCode code = error.ErrorCode();
        if (code == QUARIX_KEYVIOL)
          ended = !answers.Report(dlKeyViolation, error.ErrorInfo().IndexName);
        else if (code == QUARIX_MINVALERR || code == QUARIX_MAXVALERR || code == QUARIX_REQDERR)
          ended = !answers.Report(dlValidityCheckFail, error.ErrorInfo().FieldName);
        else
          ended = !answers.Report(dlUnknown, {});
      }
      work->Blobs().FreeAllBlobs(true);
      progress.Report(recNo);
    }

    if (!ended) {
      TDataTable& table = work->Table();
      if (table.GetLastAutoIncValue() < wanted.Info.LastAutoInc)
        work->SetLastAutoIncValue(wanted.Info.LastAutoInc);
      work->SetLastRecordID(cursor.Table().GetLastRecordID());
    }
    work->CloseCursor(false);
    // Closing forgets the callbacks; the last report comes after the swap.
    const TEngineHook<TProgressProc> reporter = TMaintenanceAccess::ProgressHook(cursor);
    cursor.CloseCursor(false);
    if (ended) {
      DeleteQuietly(workIn, workName);
    } else {
      std::string ready = workName;
      if (workDirectory->Separate()) {
        // Beside the table first, so that the swap is a rename in one
        // folder; until then the table is as it was.
        movedName = cursor.Directory().MakeTempTableName();
        workIn.RenameTable(workName, cursor.Directory(), false, movedName);
        ready = movedName;
      }
      SwapInWorkTable(cursor.Directory(), cursor.TableName(), ready, noBackup);
      TMaintenanceAccess::SetProgressHook(cursor, reporter);
      progress.Finish();
      TMaintenanceAccess::SetProgressHook(cursor, {});
    }
  } catch (...) {
    if (work) CloseQuietly(*work);
    CloseQuietly(cursor);
    if (!workName.empty())
      DeleteQuietly(workDirectory ? workDirectory->Get() : cursor.Directory(), workName);
    if (!movedName.empty()) DeleteQuietly(cursor.Directory(), movedName);
    throw;
  }
}

}  // namespace quarix
