// The table a canned result is written into: one field per result column,
// the helper fields of averages, deviations and INTERSECT, a primary index
// that gives the result its order, and the grouping and DISTINCT indexes.
#include <algorithm>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/storage/index_page.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/sql/data_query.h"

namespace quarix {

namespace {

// Both limits cap rather than reject: an origin name is cut at 100 characters, and grouping
// columns past the limit get no place in the "GroupBy" key.
constexpr std::size_t kMaxOriginLength = 100;
constexpr std::size_t kMaxGroupByKeyFields = 128;

std::string FirstChars(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

// Size is set for strings and byte types only, and Scale for ftBCD only; other types keep the
// defaults of TFieldDesc. A string takes one less than the given size but at least 1, so 21 gives
// 20, while 0 and 1 both give 1.
TFieldDesc TypedField(TFieldType type, TFieldSubType subType, std::uint16_t size,
                      std::uint8_t scale) {
  TFieldDesc f;
  f.FieldType = type;
  f.SubType = subType;
  if (type == ftString)
    f.Size = static_cast<std::uint16_t>(size > 1 ? size - 1 : 1);
  else if (type == ftBytes || type == ftVarBytes)
    f.Size = size;
  if (type == ftBCD) f.Scale = scale;
  return f;
}

// FieldCount is both the next free slot and the length so far. Once the key is full a further
// field is ignored, which keeps the writes inside both arrays.
void AppendKeyField(TIndexDesc& index, std::int16_t number, bool descending) {
  const std::size_t k = index.FieldCount;
  if (k >= kMaxIndexKeyFields) return;
  index.FieldNumbers[k] = number;
  index.DescendingFields[k] = descending ? 1 : 0;
  index.FieldCount = static_cast<std::uint8_t>(k + 1);
}

// An index key lists its fields until the first zero.
void EndKey(TIndexDesc& index) {
  for (std::size_t k = index.FieldCount; k < kMaxIndexKeyFields; ++k) index.FieldNumbers[k] = 0;
}

// Adds the session's password for the statement while the table is made,
// and takes it away again, also when making it fails.
class TStatementPassword {
 public:
  TStatementPassword(TDataSession& session, const std::string& password, bool encrypted)
      : session_(session) {
    // A password the session already holds is not recorded in added_, so the destructor leaves it
    // in place for its other users.
    if (encrypted && !password.empty() && !session.HasPassword(password)) {
      session.AddPassword(password);
      added_ = password;
    }
  }
  ~TStatementPassword() {
    if (!added_.empty()) session_.RemovePassword(added_);
  }
  // A copy would remove the same password a second time, perhaps while the first holder still
  // needs it.
  TStatementPassword(const TStatementPassword&) = delete;
  TStatementPassword& operator=(const TStatementPassword&) = delete;

 private:
  TDataSession& session_;
  std::string added_;
};

}  // namespace

// Builds the whole description in d (fields, then indexes, then table settings) before the result
// cursor creates and opens the table from it. Field numbers must be settled first, since the index
// keys refer to them.
void TDataQuery::CreateResultTable() {
  TTableDefinition d;
  std::int32_t blobBlockSize = BlobBlockSize;
  // The identity result is a single integer field; ProduceCannedRows writes the session's last
  // autoinc value into field 1.
  if (SelectIdentity) {
    TFieldDesc f = TypedField(ftInteger, fstNone, 0, 0);
    f.FieldNo = 1;
    f.Name = "Identity";
    d.Fields.push_back(f);
  } else {
    const bool remote = GetSession().IsServerSession();
    for (const auto& c : ResultColumns) {
      TFieldDesc f;
      const bool plain = !c->Calculated && c->AggregateKind == akNone &&
                         c->SourceTable != nullptr && c->SourceTable->Cursor != nullptr &&
                         c->SourceFieldNumber != 0;
      // A column taken straight from a source field starts from that field's description, which
      // keeps its type and size. The rules for entering or computing values are then cleared,
      // because the result stores values already produced.
      if (plain) {
        TDataCursor& source = *c->SourceTable->Cursor;
        f = source.TableFieldDescByNumber(static_cast<std::int16_t>(c->SourceFieldNumber));
        f.Required = false;
        f.CharCase = TFieldCharCase::None;
        f.MinValue.clear();
        f.MaxValue.clear();
        f.DefaultValue.clear();
        f.CompressionLevel = 0;
        f.Computed = false;
        f.Expression = nullptr;
        f.OriginName = FirstChars(c->SourceTable->TableName + "." + c->Name, kMaxOriginLength);
        f.OriginFieldNo = c->SourceFieldNumber;
        TDataDirectory& directory = source.Directory();
        f.OriginDatabase = remote ? directory.DatabaseName() : directory.DirectoryPath();
      } else {
        f = TypedField(c->ResultType, c->ResultSubType, c->ResultSize, c->ResultScale);
      }
      // This also counts calculated columns that name an open source. The result ends with the
      // largest block size among the query's own setting and those sources.
      if (c->SourceTable != nullptr && c->SourceTable->Cursor != nullptr &&
          c->SourceTable->Cursor->IsOpen())
        blobBlockSize = std::max(blobBlockSize, c->SourceTable->Cursor->GetBlobBlockSize());
      f.FieldNo = c->ResultFieldNumber;
      f.Name = FirstChars(c->UniqueName, kMaxFieldNameLength);
      f.Excluded = c->HiddenAggregate;
      d.Fields.push_back(f);
    }
    // A helper is numbered after the fields already present, and the number makes its name unique.
    // With three result columns, the first average adds field 4, "Sys__Avg__Count4".
    const auto addHelper = [&](const char* prefix, TFieldType type) {
      TFieldDesc f = TypedField(type, fstNone, 0, 0);
      f.FieldNo = static_cast<std::uint16_t>(d.Fields.size() + 1);
      f.Name = prefix + std::to_string(f.FieldNo);
      f.Excluded = true;
      d.Fields.push_back(f);
    };
    // A second pass, so that helpers come after all result columns and do not shift their numbers.
    for (const auto& c : ResultColumns) {
      if (c->AggregateKind == akAvg) addHelper("Sys__Avg__Count", ftInteger);
      if (c->AggregateKind == akStdDev) {
        addHelper("Sys__StdDev__Count", ftInteger);
        addHelper("Sys__StdDev__Sum", ftFloat);
      }
    }
    // One mark field serves the whole statement, however many operands are INTERSECT.
    const bool intersect = std::any_of(SetOperands.begin(), SetOperands.end(), [](const auto& o) {
      return o->SetOperation == soIntersect || o->SetOperation == soIntersectAll;
    });
    if (intersect) addHelper("Sys__Intersect__Mark", ftBoolean);
  }

  // The primary index orders the result; RecordID ends every key so that
  // equal rows stay apart.
  TIndexDesc primary;
  primary.Unique = true;
  primary.Compression = icFull;
  // The order comes from the first case that applies: ORDER BY, then the grouping columns, then
  // the first source's own primary key. Aggregates without GROUP BY add no field here, leaving
  // RecordID alone.
  if (HasOrderBy && !OrderBy.empty() && !SelectIdentity) {
    bool allDescending = true;
    for (const auto& item : OrderBy) {
      AppendKeyField(primary, static_cast<std::int16_t>(item->ColumnNumber), item->Descending);
      allDescending = allDescending && item->Descending;
    }
    primary.CaseInsensitive = OrderByNoCase;
    // The index as a whole is descending only if every item is; mixed orders rely on the flag of
    // each field. ORDER BY 2 DESC, 1 gives the flags 1 and 0, and false here.
    primary.Descending = allDescending;
  } else if (HasGroupBy) {
    for (const auto& item : GroupBy)
      AppendKeyField(primary, static_cast<std::int16_t>(item->ColumnNumber), false);
  } else if (TSourceTable* first = GetFirstSourceTable();
             first != nullptr && first->Cursor != nullptr && first->Cursor->IsOpen()) {
    const TIndexDesc& key = first->Cursor->Table().GetIndexDesc(0);
    // Follows the source key's field order, not the order of the select list. A key field that was
    // not selected is passed over: for key (3, 1) with only field 1 selected, the result is
    // ordered by that column. With no match RecordID stands alone, a condition KeepsSourceIds
    // tests.
    for (std::size_t k = 0; k < key.FieldCount && k < kMaxIndexKeyFields; ++k) {
      for (const auto& c : ResultColumns) {
        if (c->Calculated || c->AggregateKind != akNone || c->SourceTable != first) continue;
        if (static_cast<std::int16_t>(c->SourceFieldNumber) != key.FieldNumbers[k]) continue;
        AppendKeyField(primary, static_cast<std::int16_t>(c->ResultFieldNumber),
                       key.DescendingFields[k] != 0);
      }
    }
  }
  // TKeptRowsEnd relies on this last place: it compares keys only up to the offset of the final
  // field.
  AppendKeyField(primary, kRecordIDFieldNo, false);
  EndKey(primary);
  d.Indexes.push_back(primary);

  if (HasGroupBy && !GroupBy.empty()) {
    TIndexDesc group;
    // The run finds this index by its name and looks up groups through it, using as many key
    // fields as GROUP BY has items.
    group.Name = "GroupBy";
    group.Compression = icFull;
    for (const auto& item : GroupBy)
      if (group.FieldCount < kMaxGroupByKeyFields)
        AppendKeyField(group, static_cast<std::int16_t>(item->ColumnNumber), false);
    EndKey(group);
    d.Indexes.push_back(group);
  }
  if (Distinct) {
    TIndexDesc distinct;
    distinct.Name = "Distinct";
    distinct.Compression = icDuplicateByte;
    // AddCandidateRow stores a hash in each row and looks it up through this one-field key before
    // appending.
    AppendKeyField(distinct, kRecordHashFieldNo, false);
    EndKey(distinct);
    d.Indexes.push_back(distinct);
  }

  d.Info.LocaleID = LocaleId;
  d.Info.UserMajorVersion = UserMajorVersion;
  d.Info.UserMinorVersion = UserMinorVersion;
  d.Info.Description = Description;
  d.Info.Encrypted = Encrypted;
  d.Password = Encrypted ? Password : std::string();
  d.Info.BlobBlockSize = blobBlockSize;
  // Computed from the finished lists, so every field and index must be in d by now.
  d.Info.IndexPageSize = TTableCreate::DefaultIndexPageSize(d.Indexes, d.Fields);
  d.Info.LastAutoInc = -1;

  TDataCursor& cursor = *ResultCursor;
  // A named object, so the password stays with the session until the method returns, through both
  // the creation and the opening of the table.
  const TStatementPassword password(GetSession(), Password, Encrypted);
  cursor.SetExclusive(true);
  cursor.SetResultTable(true);
  // Without a target table the result is temporary.
  cursor.SetTemporary(TargetTable.empty());
  cursor.SetNoTriggers(true);
  TTableMaintenance::For(cursor)->CreateTable(d, true);
  cursor.OpenCursor();
}

// Keyed by record hash like the "Distinct" index, but the caller decides whether equal hashes may
// occur more than once.
TIndexDesc TDataQuery::MergeIndexDesc(bool unique) const {
  TIndexDesc merge;
  merge.Name = "Merge";
  merge.Unique = unique;
  merge.Compression = icDuplicateByte;
  merge.NoCounts = true;
  AppendKeyField(merge, kRecordHashFieldNo, false);
  EndKey(merge);
  return merge;
}

}  // namespace quarix
