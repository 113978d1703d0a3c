/*
 * Turns a table definition into files on disk, reads a definition back from an open table, and
 * deletes, renames or empties tables. Create works on a private copy of the definition that
 * CheckedForNewFile has rounded, checked and completed; inside it, CheckTableDefinition settles
 * the fields before the indexes, because key sizes are computed from field sizes. Failed checks
 * are raised through the cursor, before a file is created. Create, Delete and Rename demand a
 * closed cursor, while Empty, GetTableDefinition and UpdateHeaderInfo work on the cursor's table.
 */
#include "engine/cursor/maintenance/table_create.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/crypto/data_password.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/index_format.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/format/table_sizes.h"
#include "engine/core/text/number_text.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

constexpr std::size_t kMaxFields = 1024;
// Used for error messages alone, since the primary index is stored without a name.
constexpr std::string_view kPrimaryIndexName = "Primary";

// Trims field and index names and silently cuts them at kMaxFieldNameLength. The duplicate checks
// compare the cut names, so two long names that differ only beyond the limit count as equal.
std::string TrimmedName(std::string_view name) {
  std::string trimmed(TrimBlanks(name));
  if (trimmed.size() > kMaxFieldNameLength) trimmed.resize(kMaxFieldNameLength);
  return trimmed;
}

// Looks at the first byte only: "_2nd" passes, "2nd" and an empty name do not. Bytes 128 to 254
// are accepted so that names can start with a character outside ASCII; 255 is not.
bool ValidNameStart(const std::string& name) {
  if (name.empty()) return false;
  const auto c = static_cast<std::uint8_t>(name[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// Types for which the caller chooses Size; for all others CheckFieldDefinitions sets it to 0.
bool HasDeclaredSize(const TFieldDesc& f) {
  return f.FieldType == ftString || f.FieldType == ftBytes || f.FieldType == ftVarBytes;
}

// Key sizes are taken from the descriptors as they stand, so CheckFieldDefinitions must have set
// the physical sizes before this runs.
std::vector<TIndexFieldInfo> FieldInfos(std::span<const TFieldDesc> fields) {
  std::vector<TIndexFieldInfo> infos;
  infos.reserve(fields.size());
  for (const TFieldDesc& f : fields) {
    TIndexFieldInfo info;
    info.FieldNumber = static_cast<std::int16_t>(f.FieldNo);
    info.Name = f.Name;
    info.Type = f.FieldType;
    info.SubType = f.SubType;
    info.KeySize = GetKeyFieldSize(f);
    infos.push_back(info);
  }
  return infos;
}

// The primary index as a table stores it: no name, unique, and the RecordID
// key when no key field was given.
void SettlePrimary(TIndexDesc& primary) {
  // The whole descriptor is replaced, so other settings that came with an empty key are dropped.
  if (primary.FieldNumbers[0] == 0) {
    primary = DefaultPrimaryIndexDesc();
    return;
  }
  primary.Name.clear();
  primary.Unique = true;
}

}  // namespace

// Checks the fields in order and raises at the first one that breaks a rule. It also changes them
// in place: names are trimmed, sizes and scales that do not apply become 0, physical sizes are set
// and, if asked for, record offsets are assigned.
void TTableCreate::CheckFieldDefinitions(std::vector<TFieldDesc>& fields, bool assignOffsets,
                                         bool allowComputed) const {
  TDataCursor& c = cursor_;
  // Kept in 32 bits, so that a sum beyond 0xFFFF is seen by the limit check below instead of
  // wrapping around.
  std::uint32_t offset = kRecordHeaderSize;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& f = fields[i];
    f.Name = TrimmedName(f.Name);
    if (!ValidNameStart(f.Name) || SameTextFold(f.Name, "RecordID") ||
        SameTextFold(f.Name, "RecordHash"))
      c.RaiseCursorError(QUARIX_INVALIDFIELDNAME, {.FieldName = f.Name});
    // Comparing with the earlier fields is enough to find each pair, and their names have already
    // been trimmed by this loop.
    for (std::size_t j = 0; j < i; ++j)
      if (SameTextFold(fields[j].Name, f.Name))
        c.RaiseCursorError(QUARIX_INVALIDFIELDNAME, {.FieldName = f.Name});
    const auto number = static_cast<std::int16_t>(f.FieldNo);
    if (number != kRecordIDFieldNo && number != kRecordHashFieldNo) {
      for (std::size_t j = 0; j < i; ++j)
        if (fields[j].FieldNo == f.FieldNo)
          c.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = f.Name});
    }
    // A maximum value size of 0 marks a combination of type and subtype that cannot be stored.
    if (GetMaxValueSize(f.FieldType, f.SubType) == 0)
      c.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = f.Name});
    if (HasDeclaredSize(f)) {
      // Both ends are allowed: 1 to 256 for a wide string, 1 to 512 for the other sized types.
      const std::uint16_t limit = f.FieldType == ftString && f.SubType == fstWide ? 256 : 512;
      if (f.Size < 1 || f.Size > limit)
        c.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = f.Name});
    } else {
      f.Size = 0;
    }
    for (const std::string* text : {&f.DefaultValue, &f.MinValue, &f.MaxValue})
      if (!IsValidDefaultText(*text, f.FieldType))
        c.RaiseCursorError(QUARIX_INVALIDVCHKSTRUCT, {.FieldName = f.Name});
    // Level 0 is accepted for every type; levels 1 to 9 are for BLOB fields only.
    if (f.CompressionLevel != 0 && (f.FieldType != ftBlob || f.CompressionLevel > 9))
      c.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = f.Name});
    if (f.Computed && !allowComputed)
      c.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = f.Name});
    if (f.FieldType != ftBCD) f.Scale = 0;
    SetPhysicalFieldSize(f);
    SetPhysicalFieldScale(f);
    if (assignOffsets) {
      // A computed field takes no room in the stored record, so the offset of the next field does
      // not move.
      if (f.Computed) {
        f.RecordOffset = 0;
      } else {
        // A record longer than its 16-bit offsets can reach cannot be laid out.
        if (offset + f.PhysicalSize + 1 > 0xFFFF)
          c.RaiseCursorError(QUARIX_FLDLIMIT, {.FieldName = f.Name});
        // Each field takes one byte more than its value, for the null flag in front of it. A field
        // with a physical size of 20 placed at offset n puts the next one at n + 21.
        f.RecordOffset = static_cast<std::uint16_t>(offset);
        offset += f.PhysicalSize + 1u;
      }
    }
  }
}

// Slot 0 is the primary index and the later slots are the secondary ones. KeySize and FieldCount
// are overwritten with computed values, so what the caller put there does not matter. The fields
// must have been checked before.
void TTableCreate::CheckIndexDefinitions(TTableDefinition& definition) const {
  TDataCursor& c = cursor_;
  if (definition.Indexes.empty()) definition.Indexes.push_back(DefaultPrimaryIndexDesc());
  const std::vector<TIndexFieldInfo> infos = FieldInfos(definition.Fields);
  const auto pageSize = static_cast<std::uint32_t>(definition.Info.IndexPageSize);
  for (std::size_t i = 0; i < definition.Indexes.size(); ++i) {
    TIndexDesc& desc = definition.Indexes[i];
    std::string errorName;
    if (i == 0) {
      SettlePrimary(desc);
      errorName = kPrimaryIndexName;
    } else {
      desc.Name = TrimmedName(desc.Name);
      if (!ValidNameStart(desc.Name))
        c.RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = desc.Name});
      // Starts at 1 because the primary index in slot 0 has no name to compare with.
      for (std::size_t j = 1; j < i; ++j)
        if (SameTextFold(definition.Indexes[j].Name, desc.Name))
          c.RaiseCursorError(QUARIX_INDEXEXISTS, {.IndexName = desc.Name});
      errorName = desc.Name;
    }
    const TIndexKeyLayout layout = ComputeIndexKeyLayout(desc, infos, pageSize, errorName);
    desc.KeySize = layout.KeySize;
    desc.FieldCount = layout.FieldCount;
  }

  if (!definition.FullTextIndex) return;
  // The caller chooses the fields of the text index; name, key size, compression and counts are
  // fixed here whatever the definition says.
  TIndexDesc& text = *definition.FullTextIndex;
  const TIndexDesc defaults = FullTextIndexDesc();
  text.Name = defaults.Name.empty() ? std::string(kFullTextIndexName) : defaults.Name;
  text.KeySize = kFullTextKeySize;
  text.Compression = icFull;
  text.NoCounts = true;
  std::uint8_t count = 0;
  bool ended = false;
  // The field numbers must stand together at the front. 3, 5, 0, 0 gives a count of 2, while 3, 0,
  // 5 is refused with 5 in the message. That is why the loop goes on after the first 0 instead of
  // stopping there.
  for (std::size_t k = 0; k < kMaxIndexKeyFields; ++k) {
    const std::int16_t number = text.FieldNumbers[k];
    if (number == 0) {
      ended = true;
      continue;
    }
    if (ended)
      c.RaiseCursorError(QUARIX_INVALIDIDXDESC,
                         {.IndexName = text.Name, .Message = std::to_string(number)});
    const auto found = std::find_if(
        definition.Fields.begin(), definition.Fields.end(),
        [&](const TFieldDesc& f) { return static_cast<std::int16_t>(f.FieldNo) == number; });
    if (found == definition.Fields.end())
      c.RaiseCursorError(QUARIX_INVALIDIDXDESC,
                         {.IndexName = text.Name, .Message = std::to_string(number)});
    // Only strings and memo BLOBs can be indexed by word; another field type raises an error that
    // names the field.
    const bool textual =
        found->FieldType == ftString || (found->FieldType == ftBlob && found->SubType == fstMemo);
    if (!textual) c.RaiseCursorError(QUARIX_SEARCHCOLREQD, {.FieldName = found->Name});
    ++count;
  }
  text.FieldCount = count;
}

void TTableCreate::CheckTableDefinition(TTableDefinition& definition, bool assignOffsets,
                                        bool allowComputed) const {
  TDataCursor& c = cursor_;
  // The password is checked only when the table is to be encrypted.
  if (definition.Info.Encrypted && !IsValidTablePassword(definition.Password))
    c.RaiseCursorError(QUARIX_INVALIDPASSWORD);
  // A LocaleID of 0 is accepted without asking the engine.
  if (definition.Info.LocaleID != 0 &&
      !c.GetSession().Engine().IsValidLocaleId(definition.Info.LocaleID))
    c.RaiseCursorError(QUARIX_CANNOTLOADLDDRV);
  if (definition.Fields.empty() || definition.Fields.size() > kMaxFields)
    c.RaiseCursorError(QUARIX_FLDLIMIT);
  const std::int64_t pageSize = definition.Info.IndexPageSize;
  const std::int64_t blockSize = definition.Info.BlobBlockSize;
  // The extra 1 leaves room for the primary index, which shares the list with the secondary ones.
  if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize ||
      definition.Indexes.size() > kMaxSecondaryIndexes + 1)
    c.RaiseCursorError(QUARIX_INDEXLIMIT);
  if (blockSize < kMinBlobBlockSize || blockSize > kMaxBlobBlockSize)
    c.RaiseCursorError(QUARIX_BLOBLIMIT);
  // Fields come first: the index check computes its key sizes from the physical sizes set here.
  CheckFieldDefinitions(definition.Fields, assignOffsets, allowComputed);
  CheckIndexDefinitions(definition);
}

// Picks a page size from an estimate of the longest key among the indexes. Without indexes the
// estimate stays 0 and the smallest page, 4096, is chosen.
std::int32_t TTableCreate::DefaultIndexPageSize(std::span<const TIndexDesc> indexes,
                                                std::span<const TFieldDesc> fields) {
  std::uint32_t longest = 0;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    TIndexDesc desc = indexes[i];
    // Settled on a copy, so that an empty primary key is measured as the RecordID key it will
    // become, and as unique.
    if (i == 0) SettlePrimary(desc);
    std::uint32_t size = 0;
    for (std::size_t k = 0; k < kMaxIndexKeyFields && desc.FieldNumbers[k] != 0; ++k) {
      const std::int16_t number = desc.FieldNumbers[k];
      if (number == kRecordIDFieldNo) {
        size += 5;
      } else if (number == kRecordHashFieldNo) {
        size += 17;
      } else {
        // A number that names no field adds nothing: the definition check
        // reports it properly when the table is created.
        for (const TFieldDesc& f : fields)
          if (static_cast<std::int16_t>(f.FieldNo) == number) {
            TFieldDesc sized = f;
            // The fields may not have been through the definition check yet, so the physical size
            // is worked out on a copy before the key size is asked for.
            SetPhysicalFieldSize(sized);
            size += GetKeyFieldSize(sized) + 1u;
            break;
          }
      }
    }
    // An index that allows duplicates needs 4 bytes more per key. A key field of 300 bytes then
    // makes 300 + 1 + 4 = 305, which leads to a page of 8192.
    if (!desc.Unique) size += 4;
    longest = std::max(longest, size);
  }
  // Up to a key of 512 bytes the page is at least sixteen times as long as the longest key: 256
  // still gets 4096, 257 gets 8192 and 513 gets 16384.
  if (longest <= 256) return 4096;
  if (longest <= 512) return 8192;
  return 16384;
}

TTableDefinition TTableCreate::CheckedForNewFile(const TTableDefinition& source) const {
  TTableDefinition definition = source;
  // Rounds up to a multiple of 8, so 4096 stays and 4097 becomes 4104. This comes before the
  // check, so that the limits and the key layout see the size the file will really have.
  definition.Info.IndexPageSize = (definition.Info.IndexPageSize + 7) & ~7;
  definition.Info.BlobBlockSize = (definition.Info.BlobBlockSize + 7) & ~7;
  // A new file needs record offsets and cannot hold computed fields, hence true and false.
  CheckTableDefinition(definition, true, false);
  return definition;
}

// Leaves the cursor closed on every path. The definition is checked in full before the directory
// is asked to create anything, so a bad definition does not touch an existing table, even with
// replaceExisting.
void TTableCreate::Create(const TTableDefinition& source, bool replaceExisting) {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  c.CheckExclusive();
  c.CheckWritable();
  c.CheckClosed();
  TTableDefinition definition = CheckedForNewFile(source);
  if (c.Directory().TableExists(c.TableName(), false, c.Temporary()) && !replaceExisting)
    c.RaiseCursorError(QUARIX_TABLEEXISTS);
  TDataTable& table = c.Directory().CreateTable(
      c.TableName(), TMaintenanceAccess::DisplayNameAsSet(c), c.Temporary(), definition);
  // The new table is closed again at once; if word parameters have to be written, the cursor opens
  // it anew below.
  c.Directory().CloseTable(table, false, false, c.SourceTable(), c.ResultTable());
  // A set of zero bytes counts as not given, and the default set is then used in its place.
  const auto isEmpty = [](const std::array<std::uint8_t, 32>& set) {
    return std::all_of(set.begin(), set.end(), [](std::uint8_t b) { return b == 0; });
  };
  if (!definition.StopWords && isEmpty(definition.SpaceChars) && isEmpty(definition.IncludeChars))
    return;
  // Word parameters given with the definition replace the defaults; closing
  // the cursor writes them into the new index file.
  c.OpenCursor();
  try {
    TLocaleStringList stopWords;
    stopWords.SetLocaleID(definition.Info.LocaleID);
    if (definition.StopWords) {
      for (const std::string& word : *definition.StopWords) stopWords.Add(word);
    } else {
      for (std::size_t i = 0; i < c.TextIndex().GetStopWords().Count(); ++i)
        stopWords.Add(c.TextIndex().GetStopWords()[i]);
    }
    // All three parameters are set together, so those missing from the definition are filled in
    // from what the open cursor has now. Giving only stop words keeps both default character sets.
    c.TextIndex().SetParams(
        &stopWords,
        isEmpty(definition.SpaceChars) ? c.TextIndex().GetSpaceChars() : definition.SpaceChars,
        isEmpty(definition.IncludeChars) ? c.TextIndex().GetIncludeChars()
                                         : definition.IncludeChars);
  } catch (...) {
    c.CloseCursor(true);
    throw;
  }
  c.CloseCursor(false);
}

void TTableCreate::Delete() {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  c.CheckClosed();
  // The signature in the header must be known to the engine before the table is deleted, so files
  // with a foreign signature are left alone.
  const TDataHeader header = c.GetDataHeader();
  if (!c.GetSession().Engine().IsKnownSignatureDigest(header.Signature))
    c.RaiseCursorError(QUARIX_BADSIGNATURE);
  c.Directory().DeleteTable(c.TableName());
}

void TTableCreate::Rename(std::string_view newName) {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  c.CheckClosed();
  // The same signature check as in Delete, made before the files get their new name.
  const TDataHeader header = c.GetDataHeader();
  if (!c.GetSession().Engine().IsKnownSignatureDigest(header.Signature))
    c.RaiseCursorError(QUARIX_BADSIGNATURE);
  c.Directory().RenameTable(c.TableName(), c.Directory(), false, newName);
}

void TTableCreate::Empty() {
  TDataCursor& c = cursor_;
  c.CommitPendingTransaction();
  c.CheckExclusive();
  c.CheckWritable();
  // The table's own text index parameters go into the emptied index file
  // when the cursor closes.
  const bool storedParams = c.TextIndex().Exists() && c.GetTextParamRoot() != 0;
  // Loaded before the files are emptied, while the index file still holds them.
  c.TextIndex().LoadParams();
  c.Table().EmptyFiles();
  if (storedParams) c.TextIndex().MarkParamsChanged();
  c.SaveChangeCounters();
  // The cursor's key list, index and range still describe the old contents, so they are renewed
  // before it moves to the beginning.
  c.ClearKeyList();
  TMaintenanceAccess::SelectIndex(c, c.GetIndexNo());
  TMaintenanceAccess::RefreshRange(c);
  c.SetToBegin();
}

// Describes the stored table and not the cursor's view of it, which is why Copy replaces the field
// list. Stop words, character sets and the last RecordID are not filled in; the copying operations
// carry those over themselves.
TTableDefinition TTableCreate::GetTableDefinition() const {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  TTableDefinition d;
  for (int i = 1; i <= table.GetFieldCount(); ++i) d.Fields.push_back(*table.GetFieldDesc(i));
  // The upper bound is included because the count leaves out the primary index in slot 0: a count
  // of 2 gives three descriptors.
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot)
    d.Indexes.push_back(table.GetIndexDesc(slot));
  const TIndexDesc& text = table.GetIndexDesc(kFullTextIndexNo);
  // A first field number of 0 means that the table has no text index.
  if (text.FieldNumbers[0] != 0) d.FullTextIndex = text;
  d.Info.LocaleID = table.GetLocaleId();
  d.Info.UserMajorVersion = table.GetUserMajorVersion();
  d.Info.UserMinorVersion = table.GetUserMinorVersion();
  d.Info.Encrypted = table.IsEncrypted();
  d.Info.Description = table.GetDescription();
  d.Info.IndexPageSize = table.GetIndexPageSize();
  d.Info.BlobBlockSize = table.GetBlobBlockSize();
  d.Info.LastAutoInc = table.GetLastAutoIncValue();
  d.Password = table.GetPassword();
  return d;
}

// Hands the values straight to the cursor's table; the rules of CheckTableDefinition are not
// applied on this path.
void TTableCreate::UpdateHeaderInfo(const TTableInfo& info, std::string_view password) {
  TDataCursor& c = cursor_;
  c.Table().SetHeaderInfo(info, password);
}

}  // namespace quarix
