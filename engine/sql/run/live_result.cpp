// Results that need no result table: a live result is the source table's
// own cursor showing the result's columns, and a single MIN, MAX or
// COUNT(*) can be read from an index.
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/run/query_executor.h"

namespace quarix {

namespace {

constexpr std::size_t kMaxOriginLength = 100;
constexpr std::size_t kMaxLiveColumns = 1024;

// Texts no longer than n come back whole; longer ones are cut to their first n chars.
std::string FirstChars(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

}  // namespace

// Builds one descriptor per result column and lays them over the first source table's cursor,
// which thereby shows the result's columns. That table and its cursor must exist, as neither
// pointer is tested.
void TQueryExecutor::SetLiveFieldDescriptors() {
  TSourceTable& first = *query_.GetFirstSourceTable();
  TDataCursor& cursor = *first.Cursor;
  const bool remote = query_.GetSession().IsServerSession();
  std::vector<TFieldDesc> descs;
  for (const auto& c : query_.ResultColumns) {
    // Columns after the 1024th get no descriptor.
    if (descs.size() >= kMaxLiveColumns) break;
    TFieldDesc f;
    if (!c->Calculated && c->SourceTable != nullptr) {
      // Starts from the table's own descriptor, so type and size carry over and only origin,
      // number and name are replaced.
      f = cursor.TableFieldDescByNumber(static_cast<std::int16_t>(c->SourceFieldNumber));
      f.OriginName = FirstChars(first.TableName + "." + c->Name, kMaxOriginLength);
      f.OriginFieldNo = c->SourceFieldNumber;
      // A server session identifies the origin by database name, a local one by directory path.
      f.OriginDatabase =
          remote ? first.Directory->DatabaseName() : first.Directory->DirectoryPath();
      // The record ID and record hash fields keep their special numbers; other fields are
      // renumbered to their place in the result.
      const auto number = static_cast<std::int16_t>(f.FieldNo);
      if (number != kRecordIDFieldNo && number != kRecordHashFieldNo)
        f.FieldNo = c->ResultFieldNumber;
    } else {
      f.FieldType = c->ResultType;
      f.SubType = c->ResultSubType;
      // A string's descriptor size is one less than ResultSize, but at least 1: 21 gives 20, while
      // 1 and 0 both give 1. Byte types take the size unchanged, and other types leave it as
      // constructed.
      if (c->ResultType == ftString)
        f.Size = static_cast<std::uint16_t>(c->ResultSize > 1 ? c->ResultSize - 1 : 1);
      else if (c->ResultType == ftBytes || c->ResultType == ftVarBytes)
        f.Size = c->ResultSize;
      if (c->ResultType == ftBCD) f.Scale = c->ResultScale;
      f.Computed = true;
      // The column still owns the expression, so it has to outlive the use of this descriptor.
      f.Expression = c->Expression.get();
      f.FieldNo = c->ResultFieldNumber;
    }
    f.Name = FirstChars(c->UniqueName, kMaxFieldNameLength);
    descs.push_back(f);
  }
  cursor.SetFieldDescriptors(descs);
}

}  // namespace quarix
