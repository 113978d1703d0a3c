// Canned SELECT results: the values and aggregates of the result's rows,
// the rows kept in memory for a forward read, the groups finished in the
// result table, the running sums, TOP, and the set operands merged. The run
// that drives them, phase by phase, is canned_run.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join.h"
#include "engine/sql/run/query_executor.h"
#include "engine/sql/run/result_rows.h"
#include "engine/sql/value_store.h"
#include "engine/sql/whole_numbers.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Work areas of this size hold one value, and conversions run in place in them. Where a text may
// be copied in, at most 1023 bytes are taken, so a zero byte is left to end it.
constexpr std::size_t kWorkBytes = 1024;

// A boolean value takes two bytes and either one being nonzero makes it true. A missing, NULL or
// too short value counts as false, so a HAVING condition that comes out NULL drops its group.
bool IsTrueValue(const TExpToken* condition) {
  return condition != nullptr && !condition->isNull && condition->ValueCapacity() >= 2 &&
         (condition->Value()[0] != 0 || condition->Value()[1] != 0);
}

// The bytes are the bare value, without the null flag in front of it, and must reach as far as the
// field's PhysicalSize. Types that are neither whole numbers nor 8-byte floats go through a
// conversion in a work area, and one that fails reads as 0.
double ReadDouble(const TFieldDesc& field, const std::uint8_t* bytes) {
  if (IsWholeNumber(field.FieldType))
    return static_cast<double>(LoadWholeNumber(field.FieldType, bytes));
  if (field.FieldType == ftFloat && field.PhysicalSize >= 8) {
    // Values lie in a record at any offset, so the double is copied out and not read through a
    // cast pointer, which could be misaligned.
    double v;
    std::memcpy(&v, bytes, 8);
    return v;
  }
  std::array<std::uint8_t, kWorkBytes> work{};
  std::memcpy(work.data(), bytes, std::min<std::size_t>(field.PhysicalSize, kWorkBytes));
  if (field.FieldType != ftFloat &&
      !ConvertValue(field.FieldType, field.PhysicalSize, field.PhysicalScale, ftFloat, 8, 0, work))
    return 0;
  double v;
  std::memcpy(&v, work.data(), 8);
  return v;
}

// Rows collected on a walk and deleted apart from it, each found again by
// the first `keyFields` fields of the current index.
void DeleteRowsFoundAgain(TDataCursor& cursor, const std::vector<std::vector<std::uint8_t>>& rows,
                          std::int32_t keyFields) {
  std::vector<std::uint8_t> found(cursor.GetRecordSize(), 0);
  for (const auto& row : rows) {
    // The caller must leave current the index whose leading fields the key is taken from:
    // "GroupBy" with the number of grouped columns in FinishGroupedRows, the primary index with
    // all its fields in MergeOperands. A row that is not found is passed over.
    if (!cursor.FindKey(false, row, found, keyFields, false, 0)) continue;
    ReadCurrentRow(cursor, found);
    cursor.DeleteRecord(found);
  }
}

// Orders two stored values of one field: numbers by value, text and bytes
// by their bytes (the result's locale-0 order).
int CompareStored(const TFieldDesc& field, const std::uint8_t* a, const std::uint8_t* b) {
  switch (field.FieldType) {
    case ftString: {
      // The comparison stops at the text's end, so bytes behind the terminator have no say, and
      // the field's size bounds a text that fills the field without one.
      const int c = std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                                 field.PhysicalSize);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
      // The whole stored width is compared. The result may be any negative or positive number, so
      // callers may test only its sign.
      return std::memcmp(a, b, field.PhysicalSize);
    case ftBoolean:
    case ftDate:
    case ftTime:
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt: {
      // Booleans are stored in two bytes and dates and times in four, so they are loaded as the
      // whole number types of those widths.
      const TFieldType t = field.FieldType == ftBoolean ? ftSmallInt
                           : (field.FieldType == ftDate || field.FieldType == ftTime)
                               ? ftInteger
                               : field.FieldType;
      const std::int64_t x = LoadWholeNumber(t, a), y = LoadWholeNumber(t, b);
      // Compared and not subtracted: the difference of two 64-bit values can overflow and turn its
      // sign.
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
      // The remaining types are ordered by their value as a double, so two values that round to
      // the same double count as equal and MIN or MAX keeps the one stored first.
      const double x = ReadDouble(field, a), y = ReadDouble(field, b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
  }
}

}  // namespace

// Loads the record the cursor stands on into the caller's buffer and turns an error code into a
// raised error, so callers need not test for one. The walks below call it after each step or seek,
// before they change or delete the row.
void ReadCurrentRow(TDataCursor& cursor, std::span<std::uint8_t> row) {
  const TErrorCode code = cursor.GetCurRecord(row, true);
  if (code != 0) cursor.RaiseCursorError(code);
}

// Finds an index by name without regard to case. 0 is both the primary index's number and the
// answer when no index has the name, so callers that ask for a secondary index read 0 as "not
// there".
std::uint32_t IndexNumberOf(TDataCursor& cursor, std::string_view name) {
  const TDataTable& table = cursor.Table();
  // Slot 0 is the primary index and the secondary ones follow it, hence the bound is inclusive:
  // with two secondary indexes the slots are 0, 1 and 2.
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot)
    if (SameTextFold(table.GetIndexDesc(slot).Name, name)) return slot;
  return 0;
}

// The value of an expression stored in a result field, converted to the
// field's type; a text longer than the field is refused, never cut.
void TQueryExecutor::StoreResultValue(std::span<std::uint8_t> record, const TFieldDesc& field,
                                      TExpToken& value, const std::string& columnName) {
  TDataCursor& result = *query_.ResultCursor;
  // Once NULLs and blobs have been dealt with here, the rest may take the value for a plain one
  // that is not NULL and fits a work area.
  if (StoreNullOrBlobValue(result, field, record, value)) return;
  std::array<std::uint8_t, kWorkBytes> work{};
  const std::size_t bytes =
      std::min<std::size_t>(kWorkBytes - 1, static_cast<std::size_t>(value.ValueCapacity()));
  std::memcpy(work.data(), value.Value(), bytes);
  if (value.type == ftString) {
    // A field of PhysicalSize 11 holds ten characters and the terminator: a text of ten gives 10 +
    // 1 = 11 and passes, one of eleven gives 12 and is refused.
    const std::size_t length = strnlen(reinterpret_cast<const char*>(work.data()), bytes);
    // The token's buffer can hold more bytes than its text. They are cleared so that the bytes
    // handed on depend on the text alone.
    std::fill(work.begin() + static_cast<std::ptrdiff_t>(length), work.end(), std::uint8_t{0});
    // Stored cut, the value would silently differ from what was computed.
    if (field.FieldType == ftString && length + 1 > field.PhysicalSize)
      query_.RaiseExecutionError("The value is too long for column " + columnName);
  }
  // A text is converted by its declared size, other types by the capacity of their value. The cap
  // keeps the size within what was copied into the work area.
  const std::int32_t sourceSize = std::min<std::int32_t>(
      static_cast<std::int32_t>(kWorkBytes - 1),
      value.type == ftString ? std::max(0, value.size) : value.ValueCapacity());
  // A value of the field's own type is stored as it stands. Otherwise the conversion overwrites
  // the work area with the value in the field's type, size and scale.
  if (value.type != field.FieldType &&
      !ConvertValue(value.type, static_cast<std::uint16_t>(sourceSize), value.scale,
                    field.FieldType, field.PhysicalSize, field.PhysicalScale, work)) {
    query_.RaiseExecutionError("Internal error: type mismatch in column " + columnName);
  }
  if (field.FieldType == ftFloat) {
    double v;
    std::memcpy(&v, work.data(), 8);
    // -0 and 0 are one value; their bytes must be one too for the hashes.
    if (v == 0) {
      // The assignment does change something: -0 compares equal to 0, so a negative zero gets here
      // and loses its sign bit.
      v = 0;
      std::memcpy(work.data(), &v, 8);
    }
  }
  result.PutTableFieldValue(field.FieldNo, record, work.data());
}

// Gives the expression an aggregate column takes its values from: the argument of the aggregate
// call or, where the column's expression is no such call, the expression itself. The column still
// owns the token. The result is null when there is no expression.
TExpToken* TQueryExecutor::AggregateArgument(TResultField& column) {
  TExpToken* call = column.Expression.get();
  if (call == nullptr) return nullptr;
  if (IsAggregateCall(call)) return call->GetArgument(0);
  return call;
}

// Works out once per run, ahead of the first candidate, how each result column is filled and
// accumulated. The vectors it sets up are indexed by result column, and a column passed over with
// "continue" keeps a default entry, which sends it down the general path. The result cursor must
// be open, and a source table whose cursor is not open gets no fast form.
void TQueryExecutor::NumberHelperFields() {
  wholeNumberAggregates_.assign(query_.ResultColumns.size(), {});
  TDataCursor& result = *query_.ResultCursor;
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
    TResultField& c = *query_.ResultColumns[i];
    const std::uint8_t kind = c.AggregateKind;
    // AVG, STDDEV and running sums are left out, since AccumulateWholeNumber keeps no helper
    // fields and knows only these four kinds.
    if (kind != akCount && kind != akSum && kind != akMin && kind != akMax) continue;
    const TFieldDesc& field = result.TableFieldDescByNumber(c.ResultFieldNumber);
    // The fast form writes straight into the record, so the field must be stored there, at its
    // type's own width, with room for the null flag and the value. A 4-byte integer at offset 30
    // takes bytes 30 to 34 and needs a record of at least 35.
    if (!IsWholeNumber(field.FieldType) || field.Computed ||
        field.PhysicalSize != WholeNumberSize(field.FieldType) ||
        field.RecordOffset < kRecordHeaderSize ||
        std::size_t{field.RecordOffset} + 1 + field.PhysicalSize > result.GetRecordSize())
      continue;
    TWholeNumberAggregate fast;
    fast.Offset = field.RecordOffset;
    fast.Type = field.FieldType;
    // COUNT(*) reads no source value, so the result field alone decides whether it can be fast.
    if (!c.CountAll) {
      const TExpToken* argument = AggregateArgument(c);
      if (argument == nullptr || argument->kind != etColumnName) continue;
      TSourceTable* table = TableOfColumn(*argument);
      if (table == nullptr || table->Cursor == nullptr || !table->Cursor->IsOpen()) continue;
      const TFieldDesc* source = table->Cursor->FindTableFieldByNumber(argument->fieldNumber);
      // The lookup may find no field, and blobs are left to the general path.
      if (source == nullptr || source->FieldType == ftBlob) continue;
      // COUNT reads only whether the value is there.
      if (kind != akCount &&
          (source->FieldType != field.FieldType || source->PhysicalSize != field.PhysicalSize))
        continue;
      fast.Table = table;
      fast.SourceField = argument->fieldNumber;
      const std::size_t sourceSize = source->FieldType == ftBlob ? 4u : source->PhysicalSize;
      // The offset is set only for a field that can be read directly from the row buffer. Left at
      // 0, it makes AccumulateWholeNumber fetch the value through the cursor, so the column is
      // still usable.
      if (static_cast<std::int16_t>(source->FieldNo) > 0 && !source->Computed &&
          source->RecordOffset >= kRecordHeaderSize &&
          std::size_t{source->RecordOffset} + 1 + sourceSize <= table->Cursor->GetRecordSize() &&
          (kind == akCount || sourceSize >= WholeNumberSize(fast.Type)))
        fast.SourceOffset = source->RecordOffset;
    }
    fast.Usable = true;
    wholeNumberAggregates_[i] = fast;
  }
  floatSums_.assign(query_.ResultColumns.size(), {});
  // One computed field in the result rules out the fast form for the whole table, hence the test
  // in the loop's condition.
  for (std::size_t i = 0; i < query_.ResultColumns.size() && !result.HasComputedFields(); ++i) {
    const TResultField& c = *query_.ResultColumns[i];
    if (c.AggregateKind != akSum || c.CountAll) continue;
    const TFieldDesc& field = result.TableFieldDescByNumber(c.ResultFieldNumber);
    // Nine bytes are the null flag and the 8-byte double. Both result and source must have that
    // shape, because AccumulateFloatSum copies the bytes with no conversion.
    if (field.FieldType != ftFloat || field.PhysicalSize != 8 || field.Computed ||
        static_cast<std::int16_t>(field.FieldNo) <= 0 || field.RecordOffset < kRecordHeaderSize ||
        std::size_t{field.RecordOffset} + 9 > result.GetRecordSize())
      continue;
    const TExpToken* argument = AggregateArgument(*query_.ResultColumns[i]);
    if (argument == nullptr || argument->kind != etColumnName) continue;
    TSourceTable* table = TableOfColumn(*argument);
    if (table == nullptr || table->Cursor == nullptr || !table->Cursor->IsOpen()) continue;
    const TFieldDesc* source = table->Cursor->FindTableFieldByNumber(argument->fieldNumber);
    if (source == nullptr || source->FieldType != ftFloat || source->PhysicalSize != 8 ||
        static_cast<std::int16_t>(source->FieldNo) <= 0 ||
        source->RecordOffset < kRecordHeaderSize ||
        std::size_t{source->RecordOffset} + 9 > table->Cursor->GetRecordSize())
      continue;
    floatSums_[i] = {true, table, source->RecordOffset, field.RecordOffset};
  }
  // SUM(v), MIN(v) and MAX(v) read v once per candidate.
  sharedArgument_.assign(query_.ResultColumns.size(), -1);
  // Names the column an aggregate reads when its argument is nothing but a column. It gives null
  // for COUNT(*), for columns that are no aggregate and for arguments that are calculated.
  const auto plainColumn = [&](std::size_t i) -> const TExpToken* {
    TResultField& c = *query_.ResultColumns[i];
    if (c.AggregateKind == akNone || c.CountAll) return nullptr;
    const TExpToken* argument = AggregateArgument(c);
    return argument != nullptr && argument->kind == etColumnName ? argument : nullptr;
  };
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
    const TExpToken* a = plainColumn(i);
    if (a == nullptr) continue;
    // Only an earlier column will do: the columns are accumulated in ascending order, so its token
    // already holds the current candidate's value. It must also evaluate its own argument, which a
    // column that shares one or takes a fast form does not do. With SUM(v), MIN(v) and MAX(v) on
    // the general path, the first keeps -1 and both others get 0.
    for (std::size_t j = 0; j < i; ++j) {
      const TExpToken* b = plainColumn(j);
      if (b != nullptr && sharedArgument_[j] < 0 && !wholeNumberAggregates_[j].Usable &&
          !floatSums_[j].Usable && TableOfColumn(*a) == TableOfColumn(*b) &&
          TableOfColumn(*a) != nullptr && a->fieldNumber == b->fieldNumber && a->type == b->type &&
          a->subType == b->subType && a->size == b->size && a->scale == b->scale) {
        sharedArgument_[i] = static_cast<std::int32_t>(j);
        break;
      }
    }
  }
  NumberDirectColumns();
  // Helper fields come after the result columns in the result table, in column order: AVG takes
  // one for its count, STDDEV two for its count and its sum. With three columns, AVG second and
  // STDDEV third, AVG gets field 4 and STDDEV fields 5 and 6. The table must have been laid out
  // the same way.
  helperFields_.assign(query_.ResultColumns.size(), 0);
  std::uint16_t next = static_cast<std::uint16_t>(query_.ResultColumns.size() + 1);
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
    const std::uint8_t kind = query_.ResultColumns[i]->AggregateKind;
    if (kind == akAvg) {
      helperFields_[i] = next;
      next += 1;
    } else if (kind == akStdDev) {
      helperFields_[i] = next;
      next += 2;
    }
  }
}

// Picks the plain columns whose stored bytes can go from the source row to the result row
// unconverted, for CopyDirectColumn to use on each candidate.
void TQueryExecutor::NumberDirectColumns() {
  directColumns_.assign(query_.ResultColumns.size(), {});
  const TDataCursor& result = *query_.ResultCursor;
  if (result.HasComputedFields()) return;
  const auto fits = [](const TFieldDesc& f, std::size_t recordSize) {
    // The number is read as signed, so numbers that are negative in 16 bits are refused along with
    // 0. The field must lie behind the record header, and its flag and value must end within the
    // record.
    return static_cast<std::int16_t>(f.FieldNo) > 0 && f.RecordOffset >= kRecordHeaderSize &&
           std::size_t{f.RecordOffset} + 1 + f.PhysicalSize <= recordSize;
  };
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
    const TResultField& c = *query_.ResultColumns[i];
    const TSourceTable* table = c.SourceTable;
    // Aggregates and calculated columns have no single source field to copy from.
    if (c.AggregateKind != akNone || c.HasAggregates || c.Calculated || table == nullptr ||
        table->Cursor == nullptr || !table->Cursor->IsOpen())
      continue;
    const TFieldDesc& to = result.TableFieldDescByNumber(c.ResultFieldNumber);
    const TFieldDesc* from = table->Cursor->FindTableFieldByNumber(c.SourceFieldNumber);
    // The source and the result must agree in type and width. Blobs, booleans and fields with a
    // character case of their own go through PutTableFieldValue instead.
    if (from == nullptr || to.Computed || to.FieldType == ftBlob || to.FieldType == ftBoolean ||
        to.CharCase != TFieldCharCase::None || from->FieldType != to.FieldType ||
        from->PhysicalSize != to.PhysicalSize || to.PhysicalSize == 0 ||
        !fits(to, result.GetRecordSize()) || !fits(*from, table->Cursor->GetRecordSize()))
      continue;
    TDirectColumn& direct = directColumns_[i];
    direct.Usable = true;
    direct.Text = to.FieldType == ftString;
    // Trailing blanks belong to the value only in a fixed length text; from the others they are
    // stripped during the copy.
    direct.KeepBlanks = to.SubType == fstFixed;
    direct.Type = to.FieldType;
    direct.From = from->RecordOffset;
    direct.To = to.RecordOffset;
    direct.Size = to.PhysicalSize;
  }
}

// False means that the column must go through the general path in FillResultColumns, which then
// writes the whole field. True means that the field is settled, as a value or as NULL.
bool TQueryExecutor::CopyDirectColumn(std::size_t i, std::span<std::uint8_t> record) const {
  if (i >= directColumns_.size() || !directColumns_[i].Usable) return false;
  const TDirectColumn& direct = directColumns_[i];
  const TSourceTable& table = *query_.ResultColumns[i]->SourceTable;
  if (direct.To + 1 + direct.Size > record.size()) return false;
  std::uint8_t* to = record.data() + direct.To;
  // The field is cleared and set to NULL first, so each early return below leaves a proper NULL
  // and a short text has only zeros behind it.
  std::memset(to + 1, 0, direct.Size);
  to[0] = 0;
  // A table without a current row, as an outer join can leave it, gives NULL for all its columns.
  if (!table.HasRow) return true;
  if (direct.From + 1 + direct.Size > table.RecordBuffer.size()) return false;
  const std::uint8_t* from = table.RecordBuffer.data() + direct.From;
  if (from[0] == 0) return true;
  if (direct.Text) {
    // One byte of the field is kept for the text's end.
    std::size_t length = strnlen(reinterpret_cast<const char*>(from + 1), direct.Size - 1);
    // The text starts at from + 1, so from[length] is its last character. For "AB" and two blanks,
    // length goes from 4 to 2 and stops at the B. A text of blanks alone ends at 0 and is stored
    // as NULL.
    if (!direct.KeepBlanks)
      while (length > 0 && from[length] == ' ') --length;
    std::memcpy(to + 1, from + 1, length);
    // An empty text is stored as NULL.
    to[0] = length > 0 ? 1 : 0;
    return true;
  }
  std::memcpy(to + 1, from + 1, direct.Size);
  to[0] = 1;
  if (direct.Type == ftFloat && direct.Size == 8) {
    double d;
    std::memcpy(&d, to + 1, 8);
    // The test holds for -0 as well, and clearing the bytes leaves the one form of zero that the
    // general path stores too.
    if (d == 0) std::memset(to + 1, 0, 8);
  }
  return true;
}

// Starting values of the aggregate columns from the current candidate; an
// existing group row takes them with MergeGroupRow.
void TQueryExecutor::FillResultColumns(std::span<std::uint8_t> record, bool aggregates) {
  TDataCursor& result = *query_.ResultCursor;
  // Left unset on purpose: each use fills the part it hands on. Only a value wider than this needs
  // the vector, which is kept from column to column.
  std::array<std::uint8_t, kWorkBytes> small;
  std::vector<std::uint8_t> large;
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
    TResultField& c = *query_.ResultColumns[i];
    if (c.AggregateKind != akNone) {
      // With `start` set, the aggregate begins from this candidate and whatever the record held
      // for it is ignored.
      if (aggregates) AccumulateAggregate(i, record, true);
      continue;
    }
    if (CopyDirectColumn(i, record)) continue;
    const TFieldDesc& field = result.TableFieldDescByNumber(c.ResultFieldNumber);
    // An expression over aggregates has no value until its group is complete; FinishGroupRow fills
    // it in.
    if (c.HasAggregates) continue;
    // The callback reads the current rows of the source tables, so these must stand on the
    // candidate while the expression is worked out.
    if (c.Calculated) {
      EvaluateExpression(c.Expression.get(), nullptr, &query_, query_.LocaleId,
                         &TDataQuery::GetSourceColumnValue);
      StoreResultValue(record, field, *c.Expression, c.UniqueName);
      continue;
    }
    TSourceTable* table = c.SourceTable;
    if (table == nullptr || !table->HasRow || table->Cursor == nullptr) {
      result.PutTableFieldValue(field.FieldNo, record, nullptr);
      continue;
    }
    TDataCursor& source = *table->Cursor;
    const TFieldValue v = source.GetTableFieldValue(c.SourceFieldNumber, table->RecordBuffer);
    if (v.IsNull) {
      result.PutTableFieldValue(field.FieldNo, record, nullptr);
      continue;
    }
    // A blob's record field does not hold its content, so the bytes are read from the source's
    // blob and written to one opened for the result's record. The source's blob is freed again at
    // once, so that handles do not pile up from row to row.
    if (field.FieldType == ftBlob) {
      const std::uint32_t size = source.Blobs().OpenBlob(c.SourceFieldNumber, table->RecordBuffer,
                                                         false, true, kBlobOpenRead);
      std::vector<std::uint8_t> bytes(size);
      source.Blobs().GetBlob(c.SourceFieldNumber, table->RecordBuffer, true, bytes, 0);
      source.Blobs().FreeBlob(c.SourceFieldNumber, table->RecordBuffer, true);
      result.Blobs().OpenBlob(field.FieldNo, record, false, true, kBlobOpenWrite);
      result.Blobs().TruncateBlob(field.FieldNo, record, true, 0);
      result.Blobs().PutBlob(field.FieldNo, record, true, bytes, 0);
      continue;
    }
    // The area covers the wider of the source value and the result field, plus one byte that stays
    // zero. Storing may read the full field width even when the source value is shorter.
    const std::size_t size = std::max<std::size_t>(v.Bytes.size(), field.PhysicalSize) + 1;
    std::span<std::uint8_t> work;
    if (size <= small.size()) {
      work = std::span<std::uint8_t>(small.data(), size);
    } else {
      large.resize(size);
      work = large;
    }
    std::fill(std::copy(v.Bytes.begin(), v.Bytes.end(), work.begin()), work.end(), std::uint8_t{0});
    if (field.FieldType == ftString) {
      // A text is measured only as far as the result field reaches, and all behind its end is
      // cleared.
      const std::size_t length =
          strnlen(reinterpret_cast<const char*>(work.data()), field.PhysicalSize);
      std::fill(work.begin() + static_cast<std::ptrdiff_t>(length), work.end(), std::uint8_t{0});
    }
    if (field.FieldType == ftFloat) {
      // -0 and 0 are one value; their bytes must be one too for the hashes.
      double d;
      std::memcpy(&d, work.data(), 8);
      if (d == 0) std::fill_n(work.begin(), 8, std::uint8_t{0});
    }
    result.PutTableFieldValue(field.FieldNo, record, work.data());
  }
}

// The fast form of AccumulateAggregate (same results) where it applies.
bool TQueryExecutor::AccumulateWholeNumber(std::size_t i, std::span<std::uint8_t> record,
                                           bool start) {
  // False is returned only before the record has been touched, so AccumulateAggregate can still do
  // the whole step in the general way.
  if (i >= wholeNumberAggregates_.size() || !wholeNumberAggregates_[i].Usable) return false;
  const TWholeNumberAggregate& fast = wholeNumberAggregates_[i];
  const TResultField& c = *query_.ResultColumns[i];
  bool isNull = true;
  std::int64_t value = 0;
  if (c.CountAll) {
    isNull = false;
  } else {
    const TSourceTable& table = *fast.Table;
    // As the column callback reads it: no current row reads as NULL.
    if (table.HasRow && table.RecordSize != 0 && table.RecordBuffer.size() >= table.RecordSize &&
        fast.SourceOffset != 0 &&
        fast.SourceOffset + 1 + WholeNumberSize(fast.Type) <= table.RecordBuffer.size()) {
      // The field's null flag and value as the record stores them (checked
      // against the record's size when the columns were numbered).
      const std::uint8_t* stored = table.RecordBuffer.data() + fast.SourceOffset;
      // A field is stored as a flag byte, 0 for NULL, followed by the value. COUNT stops at the
      // flag.
      isNull = stored[0] == 0;
      if (!isNull && c.AggregateKind != akCount) value = LoadWholeNumber(fast.Type, stored + 1);
    } else if (table.HasRow && table.RecordSize != 0 &&
               table.RecordBuffer.size() >= table.RecordSize) {
      // A field with no direct offset, such as a computed one, is read through the cursor. If that
      // gives fewer bytes than the type needs, the general path takes over.
      const TFieldValue v = table.Cursor->GetTableFieldValue(fast.SourceField, table.RecordBuffer);
      isNull = v.IsNull;
      if (!isNull && c.AggregateKind != akCount) {
        if (v.Bytes.size() < WholeNumberSize(fast.Type)) return false;
        value = LoadWholeNumber(fast.Type, v.Bytes.data());
      }
    }
  }
  std::uint8_t* slot = record.data() + fast.Offset;
  const std::size_t size = WholeNumberSize(fast.Type);
  // With `start` the slot counts as NULL whatever bytes it holds, so a record buffer used before
  // does no harm here.
  const bool storedNull = start || slot[0] == 0;
  const std::int64_t stored = storedNull ? 0 : LoadWholeNumber(fast.Type, slot + 1);
  // Storing fails when the value does not fit the field's type, so 32767 + 1 in a 16-bit column is
  // reported as an overflow and does not wrap around.
  const auto put = [&](std::int64_t v) {
    if (!StoreWholeNumber(fast.Type, v, slot + 1))
      query_.RaiseExecutionError("Numeric overflow in column " + c.UniqueName);
    slot[0] = 1;
  };
  // The value bytes are cleared as well as the flag, so that two NULLs are equal byte for byte.
  const auto putNull = [&] {
    slot[0] = 0;
    std::memset(slot + 1, 0, size);
  };
  switch (c.AggregateKind) {
    case akCount:
      // COUNT is never NULL: a group that starts with a NULL value stores 0 here, and later NULLs
      // add 0.
      put(stored + ((c.CountAll || !isNull) ? 1 : 0));
      break;
    case akMin:
    case akMax:
      // A NULL value writes NULL when the group starts and changes nothing afterwards. The first
      // real value is then taken because the stored one is NULL.
      if (isNull) {
        if (start) putNull();
      } else if (storedNull || (c.AggregateKind == akMin ? value < stored : value > stored)) {
        put(value);
      }
      break;
    default: {  // SUM
      if (isNull) {
        if (start) putNull();
        break;
      }
      // There are two limits to pass: the addition must fit 64 bits, and `put` then checks the
      // field's own range. In a 16-bit column 30000 + 5000 passes the first and fails the second.
      std::int64_t sum = value;
      if (!storedNull && __builtin_add_overflow(stored, value, &sum))
        query_.RaiseExecutionError("Numeric overflow in column " + c.UniqueName);
      put(sum);
      break;
    }
  }
  return true;
}

// Adds the current candidate to aggregate column `i` of the record; with
// `start` the record holds nothing of it yet.
void TQueryExecutor::AccumulateAggregate(std::size_t i, std::span<std::uint8_t> record,
                                         bool start) {
  // Each fast form does the whole step or declines with the record unchanged, so the general code
  // below never adds a value a second time.
  if (AccumulateWholeNumber(i, record, start) || AccumulateFloatSum(i, record, start)) return;
  TDataCursor& result = *query_.ResultCursor;
  TResultField& c = *query_.ResultColumns[i];
  const TFieldDesc& field = result.TableFieldDescByNumber(c.ResultFieldNumber);
  TExpToken* argument = c.CountAll ? nullptr : AggregateArgument(c);
  bool isNull = true;
  // Filled only where a value is read: COUNT needs none, and a whole number
  // of the column's own type is taken as it stands.
  std::array<std::uint8_t, kWorkBytes> value;
  if (argument != nullptr) {
    // The earlier column's token was evaluated for this same candidate and still holds its value
    // and NULL state. That is why the columns must be gone through in ascending order.
    if (i < sharedArgument_.size() && sharedArgument_[i] >= 0)
      argument =
          AggregateArgument(*query_.ResultColumns[static_cast<std::size_t>(sharedArgument_[i])]);
    else
      EvaluateExpression(argument, nullptr, &query_, query_.LocaleId,
                         &TDataQuery::GetSourceColumnValue);
    isNull = argument->isNull;
    const std::size_t integerSize =
        IsWholeNumber(field.FieldType) ? WholeNumberSize(field.FieldType) : 0;
    // STDDEV is kept out of the plain copy because it sums doubles, whatever type the column has.
    if (!isNull && c.AggregateKind != akCount && c.AggregateKind != akStdDev &&
        argument->type == field.FieldType && integerSize != 0 &&
        static_cast<std::size_t>(argument->ValueCapacity()) >= integerSize) {
      std::memcpy(value.data(), argument->Value(), integerSize);
    } else if (!isNull && c.AggregateKind != akCount) {
      // As an example of the clearing below, a 4-byte integer bound for an 8-byte float needs
      // max(4, 8, 8) + 1 = 9 zeroed bytes, not 1024.
      const std::size_t bytes = std::min<std::size_t>(
          kWorkBytes - 1, static_cast<std::size_t>(argument->ValueCapacity()));
      // Zeros past the value as far as either side of the conversion
      // reaches; the whole work area, per candidate, was most of a sum.
      std::fill_n(value.begin(),
                  std::min<std::size_t>(kWorkBytes,
                                        std::max<std::size_t>({bytes, field.PhysicalSize, 8}) + 1),
                  std::uint8_t{0});
      std::memcpy(value.data(), argument->Value(), bytes);
      if (argument->type == ftString) {
        const std::size_t length = strnlen(reinterpret_cast<const char*>(value.data()), bytes);
        // Here the whole rest of the area is cleared, so nothing unset follows the text, however
        // far the conversion reads.
        std::fill(value.begin() + static_cast<std::ptrdiff_t>(length), value.end(),
                  std::uint8_t{0});
      }
      const TFieldType want = c.AggregateKind == akStdDev ? ftFloat : field.FieldType;
      const std::uint16_t wantSize = c.AggregateKind == akStdDev ? 8 : field.PhysicalSize;
      const std::int32_t sourceSize =
          argument->type == ftString ? std::max(0, argument->size) : argument->ValueCapacity();
      if (argument->type != want &&
          !ConvertValue(
              argument->type,
              static_cast<std::uint16_t>(std::min<std::int32_t>(sourceSize, kWorkBytes - 1)),
              argument->scale, want, wantSize, field.PhysicalScale, value))
        query_.RaiseExecutionError("Internal error: type mismatch in column " + c.UniqueName);
    }
  }
  const TFieldValue stored = result.GetTableFieldValue(field.FieldNo, record);
  // The generic switch below goes by this flag, so the first value that is not NULL replaces the
  // stored one instead of being added to it or compared with it.
  const bool storedNull = start || stored.IsNull;
  const auto overflow = [&] {
    query_.RaiseExecutionError("Numeric overflow in column " + c.UniqueName);
  };
  switch (c.AggregateKind) {
    case akCount: {
      std::int64_t n = storedNull ? 0 : LoadWholeNumber(field.FieldType, stored.Bytes.data());
      if (c.CountAll || !isNull) ++n;
      // Eight bytes are room for the widest whole number type; the field takes as many as its own
      // type needs.
      std::array<std::uint8_t, 8> out{};
      if (!StoreWholeNumber(field.FieldType, n, out.data())) overflow();
      result.PutTableFieldValue(field.FieldNo, record, out.data());
      break;
    }
    case akMin:
    case akMax: {
      if (isNull) {
        if (start) result.PutTableFieldValue(field.FieldNo, record, nullptr);
        break;
      }
      bool take = storedNull;
      if (!take) {
        // Only a strictly smaller or greater value replaces the stored one, so among equal values
        // the first stays.
        const int order = CompareStored(field, value.data(), stored.Bytes.data());
        take = c.AggregateKind == akMin ? order < 0 : order > 0;
      }
      if (take) result.PutTableFieldValue(field.FieldNo, record, value.data());
      break;
    }
    case akStdDev: {
      // Until FinishGroupRow runs, the column's own field holds the sum of the squares, the first
      // helper field the count and the second the plain sum.
      const std::uint16_t countField = helperFields_[i];
      const std::uint16_t sumField = static_cast<std::uint16_t>(countField + 1);
      if (start) {
        result.PutTableFieldValue(field.FieldNo, record, nullptr);
        const std::int32_t zero = 0;
        result.PutTableFieldValue(countField, record, reinterpret_cast<const std::uint8_t*>(&zero));
      }
      if (isNull) break;
      double x;
      std::memcpy(&x, value.data(), 8);
      const TFieldValue n0 = result.GetTableFieldValue(countField, record);
      // The count covers only values that are not NULL, since a NULL has left the switch already.
      const std::int32_t n = (n0.IsNull ? 0 : LoadWholeNumber(ftInteger, n0.Bytes.data())) + 1;
      const TFieldValue q0 = result.GetTableFieldValue(field.FieldNo, record);
      const TFieldValue s0 = result.GetTableFieldValue(sumField, record);
      double q = q0.IsNull ? 0 : ReadDouble(field, q0.Bytes.data());
      double s = 0;
      if (!s0.IsNull) std::memcpy(&s, s0.Bytes.data(), 8);
      // For the values 2, 4 and 6 the group ends with a count of 3, a sum of 12 and a sum of
      // squares of 4 + 16 + 36 = 56.
      q += x * x;
      s += x;
      std::array<std::uint8_t, kWorkBytes> out{};
      std::memcpy(out.data(), &q, 8);
      if (field.FieldType != ftFloat)
        ConvertValue(ftFloat, 8, 0, field.FieldType, field.PhysicalSize, field.PhysicalScale, out);
      result.PutTableFieldValue(field.FieldNo, record, out.data());
      result.PutTableFieldValue(sumField, record, reinterpret_cast<const std::uint8_t*>(&s));
      result.PutTableFieldValue(countField, record, reinterpret_cast<const std::uint8_t*>(&n));
      break;
    }
    default: {  // SUM, RUNSUM, AVG
      // The count is set to 0 even when the first value is NULL, so that FinishGroupRow can tell a
      // group without values from one with some. The column's own field holds the running sum
      // until then.
      if (c.AggregateKind == akAvg && start) {
        const std::int32_t zero = 0;
        result.PutTableFieldValue(helperFields_[i], record,
                                  reinterpret_cast<const std::uint8_t*>(&zero));
      }
      if (isNull) {
        if (start) result.PutTableFieldValue(field.FieldNo, record, nullptr);
        break;
      }
      if (c.AggregateKind == akAvg) {
        const TFieldValue n0 = result.GetTableFieldValue(helperFields_[i], record);
        // The count goes up together with the sum below and only for values that are not NULL,
        // which leaves NULLs out of the average altogether.
        const std::int32_t n = (n0.IsNull ? 0 : LoadWholeNumber(ftInteger, n0.Bytes.data())) + 1;
        result.PutTableFieldValue(helperFields_[i], record,
                                  reinterpret_cast<const std::uint8_t*>(&n));
      }
      if (storedNull) {
        result.PutTableFieldValue(field.FieldNo, record, value.data());
        break;
      }
      // Whole numbers are added exactly. As doubles, sums beyond 2^53 would lose their last
      // digits.
      if (IsWholeNumber(field.FieldType)) {
        std::array<std::uint8_t, 8> sumBytes{};
        std::int64_t sum = 0;
        if (__builtin_add_overflow(LoadWholeNumber(field.FieldType, stored.Bytes.data()),
                                   LoadWholeNumber(field.FieldType, value.data()), &sum) ||
            !StoreWholeNumber(field.FieldType, sum, sumBytes.data()))
          overflow();
        result.PutTableFieldValue(field.FieldNo, record, sumBytes.data());
        break;
      }
      std::array<std::uint8_t, kWorkBytes> out;
      std::fill_n(
          out.begin(),
          std::min<std::size_t>(kWorkBytes, std::max<std::size_t>(field.PhysicalSize, 8) + 1),
          std::uint8_t{0});
      {
        // The remaining types are added as doubles and converted back into the column's type. A
        // total that the type cannot take is reported as an overflow.
        const double sum = ReadDouble(field, stored.Bytes.data()) + ReadDouble(field, value.data());
        std::memcpy(out.data(), &sum, 8);
        if (field.FieldType != ftFloat &&
            !ConvertValue(ftFloat, 8, 0, field.FieldType, field.PhysicalSize, field.PhysicalScale,
                          out))
          overflow();
      }
      result.PutTableFieldValue(field.FieldNo, record, out.data());
      break;
    }
  }
}

// The same sum as the generic path: the stored total plus the value, in
// that order, NULLs skipped.
bool TQueryExecutor::AccumulateFloatSum(std::size_t i, std::span<std::uint8_t> record, bool start) {
  if (i >= floatSums_.size() || !floatSums_[i].Usable) return false;
  const TFloatSum& fast = floatSums_[i];
  const TSourceTable& table = *fast.Table;
  // As in the whole number form, both bounds checks come before the first write, so a false return
  // leaves the record to the general path unchanged.
  if (fast.Offset + 9 > record.size()) return false;
  bool isNull = true;
  double value = 0;
  // As the column callback reads it: no current row reads as NULL.
  if (table.HasRow && table.RecordSize != 0 && table.RecordBuffer.size() >= table.RecordSize) {
    if (fast.SourceOffset + 9 > table.RecordBuffer.size()) return false;
    const std::uint8_t* stored = table.RecordBuffer.data() + fast.SourceOffset;
    isNull = stored[0] == 0;
    if (!isNull) std::memcpy(&value, stored + 1, 8);
  }
  std::uint8_t* slot = record.data() + fast.Offset;
  // A NULL value counts as handled. At the start it makes the total NULL, and a group with nothing
  // but NULLs stays that way.
  if (isNull) {
    if (start) {
      slot[0] = 0;
      std::memset(slot + 1, 0, 8);
    }
    return true;
  }
  // A total that is still NULL is replaced by the value as it stands; otherwise the value is added
  // to it.
  if (!start && slot[0] != 0) {
    double sum;
    std::memcpy(&sum, slot + 1, 8);
    value = sum + value;
  }
  std::memcpy(slot + 1, &value, 8);
  slot[0] = 1;
  return true;
}

// Adds the current candidate to a group row that already exists. FillResultColumns must have
// started that row from its first candidate, and the ascending loop is what makes shared arguments
// valid.
void TQueryExecutor::MergeGroupRow(std::span<std::uint8_t> record) {
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i)
    if (query_.ResultColumns[i]->AggregateKind != akNone) AccumulateAggregate(i, record, false);
}

// Averages and deviations from their running sums, then the expressions
// over aggregates; the helper fields are cleared so that equal rows stay
// equal bytes.
void TQueryExecutor::FinishGroupRow(std::span<std::uint8_t> record) {
  // Must run exactly once per group row: it replaces the running sums with the results and clears
  // the counts, so a second pass would find no count and set the averages and deviations to NULL.
  TDataCursor& result = *query_.ResultCursor;
  for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
    TResultField& c = *query_.ResultColumns[i];
    if (c.AggregateKind != akAvg && c.AggregateKind != akStdDev) continue;
    const TFieldDesc& field = result.TableFieldDescByNumber(c.ResultFieldNumber);
    const TFieldValue n0 = result.GetTableFieldValue(helperFields_[i], record);
    const std::int32_t n =
        n0.IsNull ? 0 : static_cast<std::int32_t>(LoadWholeNumber(ftInteger, n0.Bytes.data()));
    const TFieldValue v0 = result.GetTableFieldValue(field.FieldNo, record);
    std::array<std::uint8_t, kWorkBytes> out{};
    // A group in which each value was NULL has a count of 0 and gives NULL, which also keeps the
    // divisions below away from 0.
    if (n == 0 || v0.IsNull) {
      result.PutTableFieldValue(field.FieldNo, record, nullptr);
    } else if (c.AggregateKind == akAvg) {
      if (IsWholeNumber(field.FieldType)) {
        // The division drops the fraction toward zero: a sum of 7 over 2 values gives 3, and -7
        // over 2 gives -3. The quotient is never further from 0 than the stored sum, so it fits
        // the field.
        StoreWholeNumber(field.FieldType, LoadWholeNumber(field.FieldType, v0.Bytes.data()) / n,
                         out.data());
      } else {
        const double avg = ReadDouble(field, v0.Bytes.data()) / n;
        std::memcpy(out.data(), &avg, 8);
        if (field.FieldType != ftFloat)
          ConvertValue(ftFloat, 8, 0, field.FieldType, field.PhysicalSize, field.PhysicalScale,
                       out);
      }
      result.PutTableFieldValue(field.FieldNo, record, out.data());
    } else {
      const TFieldValue s0 = result.GetTableFieldValue(helperFields_[i] + 1, record);
      double s = 0;
      if (!s0.IsNull) std::memcpy(&s, s0.Bytes.data(), 8);
      // This is the sample variance, taken from the sums alone. The values 2, 4 and 6 give (56 -
      // 12 * 12 / 3) / 2 = 4 and so a deviation of 2. A single value gives 0, not NULL, and never
      // reaches the division by n - 1.
      const double q = ReadDouble(field, v0.Bytes.data());
      // Rounding can leave the variance a hair below 0.
      const double variance = n < 2 ? 0 : std::max(0.0, (q - s * s / n) / (n - 1));
      const double deviation = std::sqrt(variance);
      std::memcpy(out.data(), &deviation, 8);
      if (field.FieldType != ftFloat)
        ConvertValue(ftFloat, 8, 0, field.FieldType, field.PhysicalSize, field.PhysicalScale, out);
      result.PutTableFieldValue(field.FieldNo, record, out.data());
      result.PutTableFieldValue(helperFields_[i] + 1, record, nullptr);
    }
    result.PutTableFieldValue(helperFields_[i], record, nullptr);
  }
  // This needs a loop of its own after the first: such an expression may refer to any aggregate of
  // the row, so all averages and deviations must be final before the first one is evaluated. It
  // reads them from the record through the result cursor.
  for (auto& c : query_.ResultColumns) {
    if (!c->HasAggregates || c->AggregateKind != akNone || c->Expression == nullptr) continue;
    EvaluateExpression(c->Expression.get(), record.data(), &result, query_.LocaleId,
                       &TDataCursor::GetFieldValueForEvaluation);
    StoreResultValue(record, result.TableFieldDescByNumber(c->ResultFieldNumber), *c->Expression,
                     c->UniqueName);
  }
}

// The condition is judged on the result row, so FinishGroupRow must have completed it first.
// Without a HAVING clause each group stays.
bool TQueryExecutor::HavingHolds(std::span<std::uint8_t> record) {
  if (query_.Having == nullptr) return true;
  EvaluateExpression(query_.Having.get(), record.data(), query_.ResultCursor, query_.LocaleId,
                     &TDataCursor::GetFieldValueForEvaluation);
  return IsTrueValue(query_.Having.get());
}

// Describes the work in the plan and changes no rows. It reads the grouped and ordered columns
// from the result table's own indexes, so these must be in place when it is called.
void TQueryExecutor::AddCannedPlan() {
  if (!query_.IsPlanRequested()) return;
  TDataCursor& result = *query_.ResultCursor;
  const bool grouped = query_.HasGroupBy && !query_.GroupBy.empty();
  query_.AddPlanLine("Result Set Generation");
  query_.AddPlanLine("---------------------");
  query_.AddPlanLine("");
  query_.AddPlanLine("Result set will be canned");
  query_.AddPlanLine("");
  // The flag without any columns stands for aggregates over the whole input, which give a single
  // row.
  if (query_.HasGroupBy && query_.GroupBy.empty()) {
    query_.AddPlanLine("Result set will consist of one grouped row");
    query_.AddPlanLine("");
  } else if (query_.HasGroupBy) {
    query_.AddPlanLine("Result set will consist of one or more grouped rows");
    query_.AddPlanLine("");
    query_.AddPlanLine(
        "Result set will be grouped by the following column(s) using a temporary index:");
    query_.AddPlanLine("");
    const TIndexDesc& group = result.Table().GetIndexDesc(IndexNumberOf(result, "GroupBy"));
    for (std::uint32_t k = 0; k < group.FieldCount; ++k)
      query_.AddPlanLine(result.TableFieldDescByNumber(group.FieldNumbers[k]).Name);
    query_.AddPlanLine("");
    if (query_.Having != nullptr) {
      query_.AddPlanLine("The expression:");
      query_.AddPlanLine("");
      query_.AddPlanLine(ExpressionToText(query_.Having.get()));
      query_.AddPlanLine("");
      query_.AddPlanLine(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
      query_.AddPlanLine("");
    }
  } else if (query_.Distinct) {
    query_.AddPlanLine("Result set will consist of one or more distinct rows");
    query_.AddPlanLine("");
    query_.AddPlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
    query_.AddPlanLine("");
  } else {
    query_.AddPlanLine("Result set will consist of one or more rows");
    query_.AddPlanLine("");
  }
  // When an index already gives the order asked for, that index is described; otherwise the
  // result's primary index is what sorts the rows.
  if (query_.HasOrderBy && query_.OrderByServed) {
    query_.AddIndexOrderPlanLines(query_.OrderByIndex);
  } else if (query_.HasOrderBy) {
    query_.AddPlanLine(
        std::string("Result set will be ordered by the following column(s) using a ") +
        (query_.OrderByNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:");
    query_.AddPlanLine("");
    const TIndexDesc& primary = result.Table().GetIndexDesc(0);
    for (std::uint32_t k = 0; k < primary.FieldCount; ++k) {
      const auto number = primary.FieldNumbers[k];
      // The RecordID and the record hash are key fields the statement did not ask for, so the plan
      // leaves them out.
      if (number == kRecordIDFieldNo || number == kRecordHashFieldNo) continue;
      // A field runs downward when the whole index does or when its own flag says so. The list of
      // flags may be shorter than the list of fields, hence the size test.
      const bool descending = primary.Descending ||
                              (k < primary.DescendingFields.size() && primary.DescendingFields[k]);
      query_.AddPlanLine(result.TableFieldDescByNumber(number).Name +
                         (descending ? " DESC" : " ASC"));
    }
    query_.AddPlanLine("");
  } else if (grouped) {
    query_.AddPlanLine(
        "Result set will be ordered by the temporary index created for the grouping");
    query_.AddPlanLine("");
  }
  if (!query_.SetOperands.empty()) {
    query_.AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    query_.AddPlanLine("");
  }
}

// Rows lie end to end in one byte buffer and must all have the same length. With a limit of 1000
// bytes and rows of 300, three are kept; the fourth would make 1200, so all four go to the table.
void TQueryExecutor::KeepForwardRow(std::span<const std::uint8_t> record) {
  if (forwardRows_.size() + record.size() <= forwardByteLimit_) {
    forwardRows_.insert(forwardRows_.end(), record.begin(), record.end());
    return;
  }
  // Too many to keep: the rows so far go into the result table in their
  // order, and the run goes on there.
  TDataCursor& result = *query_.ResultCursor;
  // Cleared before the rows are moved: from here on the rows belong to the result table and later
  // ones must go there too.
  forwardKept_ = false;
  std::vector<std::uint8_t> row(record.size());
  const std::size_t kept = ForwardRowCount();
  // The bound is inclusive because the last pass appends the record that no longer fitted, after
  // all the rows that came before it.
  for (std::size_t i = 0; i <= kept; ++i) {
    const std::span<const std::uint8_t> from = i < kept ? ForwardRow(i) : record;
    std::copy(from.begin(), from.end(), row.begin());
    result.AppendRecord(row, false, false, false, true);
  }
  // Clearing alone would keep the memory allocated, so the buffer is also asked to give it back.
  forwardRows_.clear();
  forwardRows_.shrink_to_fit();
}

// Goes from the cheapest test to the dearest: RecordIDs alone, then stored numbers, then built
// keys. Each test returns as soon as it proves the rows to be in order, and they are moved only
// after all that apply have failed.
void TQueryExecutor::OrderForwardRows() {
  // The keys of the result's primary index, which is current: rows that
  // the table would have told apart only by the RecordID it gives out in
  // order of appending keep the order they came in.
  const TDataCursor& result = *query_.ResultCursor;
  const std::size_t count = ForwardRowCount();
  // Ordered by a unique RecordID alone, rows whose RecordIDs do not go down
  // are in order already (the key sorts RecordIDs as numbers).
  const TIndexDesc& primary = result.Table().GetIndexDesc(0);
  if (primary.FieldCount == 1 && primary.FieldNumbers[0] == kRecordIDFieldNo && primary.Unique &&
      !primary.Descending && primary.DescendingFields[0] == 0) {
    bool ordered = true;
    // Equal RecordIDs count as in order. A negative first one does not, and merely sends the rows
    // on to the slower tests.
    std::int32_t last = 0;
    for (std::size_t i = 0; i < count && ordered; ++i) {
      const std::int32_t id = TDataCursor::GetRecordID(ForwardRow(i));
      ordered = id >= last;
      last = id;
    }
    if (ordered) return;
  }
  // A key of whole numbers, dates and times, ascending, orders the rows as
  // their stored values do (NULL first): the rows are checked that way,
  // and keys are built only for rows out of that order. Rows equal on every
  // field but the RecordID keep the order they came in either way.
  struct TNumericKeyField {
    std::size_t Offset;  // of the null flag; the value follows
    TFieldType Type;
  };
  std::vector<TNumericKeyField> numericKey;
  // The key must have at least one field before the RecordID that ends it, since only those fields
  // are compared here.
  bool numeric = primary.FieldCount >= 2 && !primary.Descending &&
                 primary.FieldNumbers[primary.FieldCount - 1] == kRecordIDFieldNo;
  for (std::size_t k = 0; numeric && k + 1 < primary.FieldCount; ++k) {
    numeric = primary.FieldNumbers[k] > 0 && primary.DescendingFields[k] == 0;
    if (!numeric) break;
    const TFieldDesc& field = result.TableFieldDescByNumber(primary.FieldNumbers[k]);
    // Date and time values are taken as four bytes where WholeNumberSize gives no width for them.
    const std::size_t size =
        WholeNumberSize(field.FieldType) != 0 ? WholeNumberSize(field.FieldType) : std::size_t{4};
    numeric = (IsWholeNumber(field.FieldType) || field.FieldType == ftDate ||
               field.FieldType == ftTime) &&
              field.RecordOffset + 1 + size <= forwardRowSize_;
    numericKey.push_back({field.RecordOffset, field.FieldType});
  }
  if (numeric) {
    // Tells whether row a belongs behind row b. Where just one of two values is NULL, a comes
    // later if it is the one with a value; two NULLs are a tie and the next field decides. For (5,
    // NULL) and (5, 3) the answer is no, so they are in order.
    const auto sortsAfter = [&](const std::uint8_t* a, const std::uint8_t* b) {
      for (const TNumericKeyField& field : numericKey) {
        const bool x = a[field.Offset] != 0;
        const bool y = b[field.Offset] != 0;
        if (!x || !y) {
          if (x != y) return x;
          continue;
        }
        const std::int64_t u = LoadWholeNumber(field.Type, a + field.Offset + 1);
        const std::int64_t v = LoadWholeNumber(field.Type, b + field.Offset + 1);
        if (u != v) return u > v;
      }
      return false;
    };
    bool ordered = true;
    // Comparing neighbours is enough, as the order carries over from pair to pair. One pair out of
    // order ends the loop, and the keys are then built.
    for (std::size_t i = 1; i < count && ordered; ++i)
      ordered = !sortsAfter(ForwardRow(i - 1).data(), ForwardRow(i).data());
    if (ordered) return;
  }
  const std::uint32_t length = result.GetKeyLength();
  // All keys have the same length and lie end to end, so that the key of row i starts at i *
  // length.
  std::vector<std::uint8_t> keys(count * length);
  const auto key = [&](std::size_t i) { return keys.data() + i * length; };
  for (std::size_t i = 0; i < count; ++i)
    result.BuildKeyFromRecord(ForwardRow(i), std::span<std::uint8_t>(key(i), length));
  bool ordered = true;
  for (std::size_t i = 1; i < count && ordered; ++i)
    ordered = result.CompareKeys(key(i - 1), key(i), length) <= 0;
  if (ordered) return;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // Row numbers are sorted, not the rows themselves, so each row is copied just once afterwards.
  // The sort has to be stable, or rows with equal keys would lose the order they came in.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return result.CompareKeys(key(a), key(b), length) < 0;
  });
  std::vector<std::uint8_t> sorted;
  // Until the swap both buffers exist, so sorting takes twice the memory of the kept rows for a
  // while.
  sorted.reserve(forwardRows_.size());
  for (const std::size_t i : order) {
    const std::span<const std::uint8_t> row = ForwardRow(i);
    sorted.insert(sorted.end(), row.begin(), row.end());
  }
  forwardRows_.swap(sorted);
}

// COUNT(*) is the filtered count of the table, and MIN or MAX the first
// value that is not NULL from the proper end of an index that leads with
// the column; only where every condition lies on the table's cursor.
bool TQueryExecutor::AggregateFromIndex(std::span<std::uint8_t> record) {
  // A join, a condition outside the cursor, a HAVING clause or a second result column needs the
  // rows themselves. False then sends the caller to the normal run, and no row has been added to
  // the result.
  if (!query_.UseIndexForAggregate || query_.HasJoins || query_.PostFilter != nullptr ||
      query_.ScanExpression != nullptr || query_.SourceTables.size() != 1 ||
      query_.Having != nullptr)
    return false;
  const TResultField* column = nullptr;
  for (const auto& c : query_.ResultColumns)
    if (!c->HiddenAggregate) column = c.get();
  // Hidden aggregates count here too: the single column must be the only one and a visible one.
  if (column == nullptr || query_.ResultColumns.size() != 1) return false;
  TDataCursor& result = *query_.ResultCursor;
  TSourceTable& table = *query_.GetFirstSourceTable();
  TDataCursor& cursor = *table.Cursor;
  result.ClearRecordBuffer(record);
  const TFieldDesc& field = result.TableFieldDescByNumber(column->ResultFieldNumber);
  if (column->CountAll) {
    std::array<std::uint8_t, 8> out{};
    StoreWholeNumber(field.FieldType, cursor.GetRecordCount(), out.data());
    result.PutTableFieldValue(field.FieldNo, record, out.data());
  } else if (column->AggregateKind == akMin || column->AggregateKind == akMax) {
    // The source cursor's index is remembered and put back after the walk, so whatever reads the
    // table next finds it in the same order as before.
    const std::uint8_t previous = cursor.GetIndexNo();
    cursor.SwitchToIndex(query_.AggregateIndex);
    const TIndexDesc& index = cursor.GetCurrentIndexDesc();
    const bool descending = index.Descending || index.DescendingFields[0] != 0;
    // MIN walks an ascending index from its start and a descending one from its end; MAX does the
    // opposite. The comparison of the two flags covers all four cases.
    const bool forward = (column->AggregateKind == akMin) != descending;
    std::vector<std::uint8_t> row(cursor.GetRecordSize(), 0);
    bool found = false;
    if (forward)
      cursor.SetToBegin();
    else
      cursor.SetToEnd();
    // The first value met that is not NULL is the answer. Rows with NULL are stepped over, and a
    // filter or range on the cursor holds for this walk as well.
    while ((forward ? cursor.GetNextRecord(row) : cursor.GetPriorRecord(row)) == 0) {
      if (!cursor.GetTableFieldValue(column->SourceFieldNumber, row).IsNull) {
        found = true;
        break;
      }
    }
    cursor.SwitchToIndex(previous);
    if (found) {
      const TFieldValue v = cursor.GetTableFieldValue(column->SourceFieldNumber, row);
      // The buffer covers the wider of the value and the field, plus a zero byte, so storing the
      // field never reads past a shorter source value.
      std::vector<std::uint8_t> work(std::max<std::size_t>(v.Bytes.size(), field.PhysicalSize) + 1,
                                     0);
      std::copy(v.Bytes.begin(), v.Bytes.end(), work.begin());
      result.PutTableFieldValue(field.FieldNo, record, work.data());
    } else {
      // An empty table, or one with nothing but NULLs in the column, still gives one row, and its
      // value is NULL.
      result.PutTableFieldValue(field.FieldNo, record, nullptr);
    }
  } else {
    return false;
  }
  // One row is appended in each case that gets this far, so a COUNT(*) over no rows yields a row
  // with 0.
  result.AppendRecord(record);
  return true;
}

void TQueryExecutor::FinishGroupedRows() {
  TDataCursor& result = *query_.ResultCursor;
  std::vector<std::uint8_t> row(result.GetRecordSize(), 0);
  // The grouping key does not change here; an ORDER BY over an aggregate
  // would move the rows of the primary index under the walk.
  result.SwitchToIndex(static_cast<std::uint8_t>(IndexNumberOf(result, "GroupBy")));
  result.SetToBegin();
  // Whole copies of the failing rows are kept, because each is sought again by its grouping
  // columns once the walk is over.
  std::vector<std::vector<std::uint8_t>> failing;
  while (result.GetNextRecord(row) == 0) {
    ReadCurrentRow(result, row);
    FinishGroupRow(row);
    // The finished values are written back before HAVING is tested, so that the rows that stay are
    // already complete in the table.
    result.ModifyRecord(row);
    if (!HavingHolds(row)) failing.push_back(row);
  }
  // The "GroupBy" index must still be current here, since the rows are sought by its leading
  // fields. It is also the current index when this returns.
  DeleteRowsFoundAgain(result, failing, static_cast<std::int32_t>(query_.GroupBy.size()));
}

// Replaces each row's own value with the total up to and including that row. The walk follows the
// current index, so the final order must be set before it. Run a second time, it would sum the
// totals.
void TQueryExecutor::AccumulateRunningSums() {
  TDataCursor& result = *query_.ResultCursor;
  std::vector<std::uint8_t> row(result.GetRecordSize(), 0);
  // Whole numbers are summed exactly in 64 bits. Other types use long double and are narrowed to a
  // double only when a row is stored, so rounding does not build up from the stored totals.
  std::vector<long double> totals(query_.ResultColumns.size(), 0);
  std::vector<std::int64_t> integral(query_.ResultColumns.size(), 0);
  result.SetToBegin();
  while (result.GetNextRecord(row) == 0) {
    ReadCurrentRow(result, row);
    for (std::size_t i = 0; i < query_.ResultColumns.size(); ++i) {
      TResultField& c = *query_.ResultColumns[i];
      if (c.AggregateKind != akRunSum) continue;
      const TFieldDesc& field = result.TableFieldDescByNumber(c.ResultFieldNumber);
      const TFieldValue v = result.GetTableFieldValue(field.FieldNo, row);
      std::array<std::uint8_t, kWorkBytes> out{};
      // A NULL adds nothing, but its row still gets the total so far: 5, NULL and 3 become 5, 5
      // and 8, and a NULL in the first row becomes 0.
      if (IsWholeNumber(field.FieldType)) {
        if (!v.IsNull &&
            __builtin_add_overflow(integral[i], LoadWholeNumber(field.FieldType, v.Bytes.data()),
                                   &integral[i]))
          query_.RaiseExecutionError("Numeric overflow in column " + c.UniqueName);
        if (!StoreWholeNumber(field.FieldType, integral[i], out.data()))
          query_.RaiseExecutionError("Numeric overflow in column " + c.UniqueName);
      } else {
        if (!v.IsNull) totals[i] += ReadDouble(field, v.Bytes.data());
        const double total = static_cast<double>(totals[i]);
        std::memcpy(out.data(), &total, 8);
        if (field.FieldType != ftFloat)
          ConvertValue(ftFloat, 8, 0, field.FieldType, field.PhysicalSize, field.PhysicalScale,
                       out);
      }
      result.PutTableFieldValue(field.FieldNo, row, out.data());
    }
    result.ModifyRecord(row);
  }
}

// A result of a few rows, as a lookup leaves, is emptied row by row:
// truncating its files costs more, run after run.
void TQueryExecutor::EmptyResult() {
  constexpr std::int32_t kFewRows = 32;
  TDataCursor& result = *query_.ResultCursor;
  // Rows hidden by a filter or range laid on the result since must go too.
  const std::int32_t total = result.GetTotalRecordCount();
  // KeepFirstRows sees only the rows the cursor shows. It is used only when no range is active and
  // the visible count equals the total; in other cases, and above 32 rows, the table is emptied as
  // a whole.
  if (total > kFewRows || result.RangeActive() || result.GetRecordCount() != total) {
    TTableMaintenance::For(result)->EmptyTable();
    return;
  }
  KeepFirstRows(0);
}

// Deletes rows from the end of the primary index's order until `count` are left; as that index
// carries an ORDER BY, the first rows of the result are the ones that stay.
void TQueryExecutor::KeepFirstRows(std::int32_t count, std::uint8_t indexAfter) {
  TDataCursor& result = *query_.ResultCursor;
  // With nothing to drop it returns at once, and the current index stays as it was, whatever
  // `indexAfter` says.
  if (result.GetRecordCount() <= count) return;
  // The buffer is a member so that its memory serves again on the next call.
  std::vector<std::uint8_t>& row = keptRow_;
  row.assign(result.GetRecordSize(), 0);
  result.SwitchToIndex(0);
  // Each row is found again from the end; whatever reads the result next
  // places it first.
  for (std::int32_t rows = result.GetRecordCount(); rows > count; --rows) {
    // A lone row is the last one too: from the start, where the run before
    // left the result, the next row is it.
    if (rows == 1 && count == 0 && result.IsBOF()) {
      // A failed step ends the loop early, so a count that is higher than the rows that can be
      // reached does not make it run on.
      if (result.GetNextRecord(row) != 0) break;
    } else {
      result.SetToEnd();
      if (result.GetPriorRecord(row) != 0) break;
    }
    ReadCurrentRow(result, row);
    result.DeleteRecord(row, false);
  }
  if (indexAfter != 0) result.SwitchToIndex(indexAfter);
}

// Each operand's rows are read through its result cursor, live or canned,
// into this result's layout, and sought by their hash in a "Merge" index
// that lives while the operand is merged. Made unique with the duplicates
// already in the result dropped, it leaves the distinct rows of all
// operands for UNION, INTERSECT and EXCEPT; their ALL forms keep every row.
void TQueryExecutor::MergeSetOperands() {
  if (query_.SetOperands.empty()) return;
  TDataCursor& result = *query_.ResultCursor;
  result.Resync();
  try {
    // The merge works on the result table in place, so an error can leave it half merged; the
    // handler below tidies up the index and not the rows.
    MergeOperands();
  } catch (...) {
    // A unique "Merge" index left on the result would refuse equal rows
    // of the next run.
    try {
      // The index is there only if the error came while an operand was being merged. The inner try
      // keeps a failure in this cleanup from taking the place of the first error.
      if (IndexNumberOf(result, "Merge") != 0) TTableMaintenance::For(result)->DeleteIndex("Merge");
      result.SwitchToIndex(0);
    } catch (...) {
      // The merge's own error is the one worth keeping.
    }
    // The inner handler has ended by now, so this passes on the error from the merge itself.
    throw;
  }
}

void TQueryExecutor::MergeOperands() {
  TDataCursor& result = *query_.ResultCursor;
  using TRow = std::vector<std::uint8_t>;
  TRow row(result.GetRecordSize(), 0);
  TRow found(result.GetRecordSize(), 0);
  // The intersection's mark, the result table's last field.
  std::uint16_t mark = 0;
  for (std::uint16_t i = 1; i <= result.GetFieldCount(); ++i) {
    const TFieldDesc& field = result.GetTableFieldDesc(i);
    // Tests whether the name starts with this text. No field has the number 0, so 0 goes on
    // meaning that the table has no mark.
    if (field.Name.rfind("Sys__Intersect__Mark", 0) == 0) mark = field.FieldNo;
  }
  // Columns of the result and of an operand are paired by their position among the visible ones,
  // not by name.
  std::vector<const TResultField*> visible;
  for (const auto& c : query_.ResultColumns)
    if (!c->HiddenAggregate) visible.push_back(c.get());
  // The operands are taken in their order, each merged into what the ones before it have left.
  for (auto& operand : query_.SetOperands) {
    const std::uint8_t operation = operand->SetOperation;
    const bool intersect = operation == soIntersect || operation == soIntersectAll;
    if (intersect && mark == 0) query_.RaiseExecutionError("Internal error: intersection mark");
    // UNION ALL only appends: no row is sought.
    const bool merged = operation != soUnionAll;
    if (merged) {
      const bool all = operation == soIntersectAll || operation == soExceptAll;
      // The distinct forms build the index as a unique one, which leaves one row of each hash; for
      // INTERSECT ALL and EXCEPT ALL equal rows stay side by side in it.
      TTableMaintenance::For(result)->AddSecondaryIndex(query_.MergeIndexDesc(!all), !all, false,
                                                        false);
      result.SwitchToIndex(static_cast<std::uint8_t>(IndexNumberOf(result, "Merge")));
    }
    TDataCursor& source = *operand->ResultCursor;
    TRow read(source.GetRecordSize(), 0);
    source.SetToBegin();
    while (source.GetNextRecord(read) == 0) {
      result.ClearRecordBuffer(row);
      std::size_t position = 0;
      for (const auto& oc : operand->ResultColumns) {
        // A hidden column is passed over without moving the position: operand columns a, hidden
        // and b go to the result's first and second visible columns.
        if (oc->HiddenAggregate) continue;
        if (position >= visible.size()) break;
        const TFieldDesc& to = result.TableFieldDescByNumber(visible[position]->ResultFieldNumber);
        const TFieldDesc& from = source.FieldDescByNumber(oc->ResultFieldNumber);
        ++position;
        const TFieldValue v = source.GetFieldValue(from.FieldNo, read);
        if (v.IsNull) {
          result.PutTableFieldValue(to.FieldNo, row, nullptr);
          continue;
        }
        TRow work(kWorkBytes, 0);
        std::copy_n(v.Bytes.begin(), std::min(v.Bytes.size(), kWorkBytes - 1), work.begin());
        if (from.FieldType == ftString) {
          // The text is cut at the result field's width and the rest cleared, so that equal texts
          // give the same bytes to the hash.
          const std::size_t length = strnlen(reinterpret_cast<const char*>(work.data()),
                                             std::min<std::size_t>(to.PhysicalSize, kWorkBytes));
          std::fill(work.begin() + static_cast<std::ptrdiff_t>(length), work.end(),
                    std::uint8_t{0});
        }
        if (from.FieldType != to.FieldType &&
            !ConvertValue(from.FieldType, from.PhysicalSize, from.PhysicalScale, to.FieldType,
                          to.PhysicalSize, to.PhysicalScale, work))
          query_.RaiseExecutionError(
              "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
              "operation");
        result.PutTableFieldValue(to.FieldNo, row, work.data());
      }
      if (!merged) {
        result.AppendRecord(row);
        continue;
      }
      // The hash must be in the row before the seek, as it is the one key field used there. An
      // appended row carries it along, so later rows can be matched against it.
      TDataCursor::SetRecordHash(row, result.ComputeRecordHash(row));
      // Only UNION takes in a row the result does not have; INTERSECT and EXCEPT ignore it. The
      // new row is in the index at once, so with a result of 1 and 2, an operand of 2, 3 and 3
      // adds a single 3.
      if (!result.FindKey(false, row, found, 1, false, 0)) {
        if (operation == soUnion) result.AppendRecord(row);
        continue;
      }
      if (operation == soUnion) continue;
      ReadCurrentRow(result, found);
      if (intersect) {
        // The mark is left out of the hash: among the rows of this hash the
        // first unmarked one is taken, for INTERSECT ALL one per equal row
        // of the operand.
        const TMD5Digest hash = TDataCursor::GetRecordHash(row);
        // Plain INTERSECT looks at one row only, marking it or finding it marked. INTERSECT ALL
        // goes on past marked rows: with 7 three times in the result and twice in the operand, two
        // rows get marked and the third is deleted below.
        for (;;) {
          if (result.GetTableFieldValue(mark, found).IsNull) {
            // True as a two-byte boolean. INTERSECT's sweep tests only whether the field is NULL.
            const std::uint8_t yes[2] = {1, 0};
            result.PutTableFieldValue(mark, found, yes);
            result.ModifyRecord(found);
            break;
          }
          if (operation != soIntersectAll || result.GetNextRecord(found) != 0) break;
          ReadCurrentRow(result, found);
          const TMD5Digest other = TDataCursor::GetRecordHash(found);
          // The next row in the index can belong to another hash. Without this test a row that
          // does not match the operand's would be marked.
          if (!std::equal(std::begin(hash.bytes), std::end(hash.bytes), std::begin(other.bytes)))
            break;
        }
      } else {
        // Each operand row deletes at most one row. For EXCEPT the unique index has left only one
        // to delete; for EXCEPT ALL, 7 three times less 7 once leaves it twice.
        result.DeleteRecord(found);
      }
    }
    // The index goes after each operand because the next one may need it with the other
    // uniqueness.
    if (merged) TTableMaintenance::For(result)->DeleteIndex("Merge");
    result.SwitchToIndex(0);
    if (!intersect) continue;
    // Rows the operand did not mark go; the others are unmarked for the
    // next operand.
    std::vector<TRow> unmarked;
    // The sweep walks the primary index and only collects the rows to delete, so its place in that
    // index is not disturbed while it runs.
    result.SetToBegin();
    while (result.GetNextRecord(row) == 0) {
      ReadCurrentRow(result, row);
      if (result.GetTableFieldValue(mark, row).IsNull) {
        unmarked.push_back(row);
      } else {
        result.PutTableFieldValue(mark, row, nullptr);
        result.ModifyRecord(row);
      }
    }
    // The seek uses every field of the primary key, since a shorter key could find another row
    // that merely sorts next to the one meant.
    DeleteRowsFoundAgain(result, unmarked,
                         static_cast<std::int32_t>(result.Table().GetIndexDesc(0).FieldCount));
  }
  result.SwitchToIndex(0);
}

void TQueryExecutor::DropSubQueryFilter() {
  // The member is cleared before anything else, so a second call does nothing and the next
  // ExecuteSubQuery builds a new filter.
  TFilter* filter = std::exchange(subQueryFilter_, nullptr);
  if (filter == nullptr || query_.ResultCursor == nullptr || !query_.ResultCursor->IsOpen()) return;
  // The filter is dropped only if the cursor still lists it. Until it is found, the pointer is
  // compared and never followed, as the filter may already be gone.
  for (std::size_t i = 0; i < query_.ResultCursor->FilterCount(); ++i) {
    if (query_.ResultCursor->GetFilter(i) != filter) continue;
    query_.ResultCursor->DropFilter(filter);
    return;
  }
}

// The sub-select ran before the outer statement. Its result cursor gets one
// filter for the whole run, "column = outer value", whose constant is
// folded again for each outer row; the filtered cursor then holds the rows
// that match, and the evaluator only asks whether there is one.
std::int64_t TQueryExecutor::ExecuteSubQuery(TExpToken& predicate) {
  // Returns how many sub-select rows equal the outer value, 0 when there is nothing to compare.
  // The first call builds the filter and the later ones only change its constant.
  const TExpToken* outer = predicate.GetArgument(0);
  if (outer == nullptr || query_.ResultCursor == nullptr) return 0;
  TDataCursor& cursor = *query_.ResultCursor;
  if (subQueryFilter_ != nullptr) {
    // The new value goes into the same token the filter's constant is folded from, so updating the
    // filter is enough to make it match this outer row.
    subQueryOuter_->AssignValue(*outer);
    cursor.UpdateFilter(subQueryFilter_, nullptr, nullptr, query_.LocaleId);
    if (!subQueryFilter_->active) cursor.ActivateFilter(subQueryFilter_);
    return cursor.GetRecordCount();
  }
  const TResultField* column = nullptr;
  for (const auto& c : query_.ResultColumns)
    if (!c->HiddenAggregate) {
      // The sub-select is compared by its first visible column.
      column = c.get();
      break;
    }
  if (column == nullptr) return 0;

  // The outer value as this row gave it (the evaluator worked it out with
  // whatever record it was judging); the filter's constant is folded from it.
  subQueryOuter_.reset(new TExpToken());
  subQueryOuter_->kind = etConstantValue;
  subQueryOuter_->AssignValue(*outer);

  TExpressionPtr tree(new TExpToken());
  // The copy takes over the predicate's other properties. Its operands and arguments are then
  // removed and it is turned into a plain equality, while the predicate itself stays as it was.
  tree->Assign(predicate);
  tree->left = nullptr;
  tree->right = nullptr;
  tree->arguments.clear();
  tree->parent = nullptr;
  tree->kind = etBinaryOperator;
  tree->code = ocEqual;
  TExpressionPtr left;
  // A live result has no table of its own, so the column's expression is prepared against the
  // source cursor. A canned one has the value in a result field, which is simply referred to.
  if (query_.ResultLive && column->Expression != nullptr) {
    // The source table's own cursor: its column as the sub-select reads it.
    left.reset(PrepareExpression(column->Expression.get(), &cursor,
                                 &TDataCursor::GetFieldValueForEvaluation, true, false,
                                 query_.LocaleId));
  } else {
    left.reset(new TExpToken());
    query_.MakeResultColumnReference(*left, *column);
  }
  // Without a left side there is nothing to filter by. No filter has been set at this point, so
  // the next call tries again from the start.
  if (left == nullptr) return 0;
  tree->left = left.release();
  // The tree owns both operands through plain pointers, hence the release above, and each operand
  // needs its parent set by hand.
  tree->left->parent = tree.get();
  tree->right =
      FoldConstant(*tree->left, subQueryOuter_.get(), nullptr, query_.LocaleId, nullptr, nullptr);
  tree->right->parent = tree.get();
  // Case is ignored only when both sides apply the same case function to a column, as in UPPER(a)
  // = UPPER(b). UPPER on one side and LOWER on the other stays an exact comparison.
  tree->caseInsensitive = IsCaseFunctionOfColumn(column->Expression.get()) &&
                          IsCaseFunctionOfColumn(outer) && column->Expression->code == outer->code;
  if (tree->caseInsensitive) tree->kind = etCompareOperator;

  // Costs are worked out only for the plan: they are graded again each row.
  subQueryFilter_ = cursor.AddFilter(nullptr, nullptr, true, false, query_.IsPlanRequested(), false,
                                     nullptr, true, tree.get(), TFilterPlacement::SubQuery);
  // The filter has the tree from here on. It is let go only after AddFilter has returned, so an
  // error raised in that call still frees it.
  tree.release();
  // The plan gets these lines once per filter, because calls for later outer rows return near the
  // top.
  if (query_.IsPlanRequested()) {
    query_.AddPlanLine("Sub-Query Execution");
    query_.AddPlanLine("-------------------");
    query_.AddPlanLine("");
    query_.AddPlanLine("The expression:");
    query_.AddPlanLine("");
    query_.AddPlanLine(ExpressionToText(&predicate));
    query_.AddPlanLine("");
    query_.AddPlanLine(FilterStateWords(*subQueryFilter_) + " and is estimated to cost " +
                       std::to_string(subQueryFilter_->estimatedCost) + " bytes per candidate row");
    query_.AddPlanLine("");
  }
  // The filter must be active before the count is taken, or all rows of the sub-select would be
  // counted.
  cursor.ActivateFilter(subQueryFilter_);
  return cursor.GetRecordCount();
}

}  // namespace quarix
