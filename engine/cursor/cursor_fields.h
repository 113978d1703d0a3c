// A cursor's fields: the field list it is opened with or given (with the
// computed fields laid out after the physical record), the lookups of field
// descriptors, reading and writing values in record buffers, the table's
// default values and its required, minimum and maximum checks,
// auto-increment values, the record hash and the BLOB ids a record holds.
// The cursor is made of this part (as a base), so callers name these
// methods on the cursor; the state is the field list of cursor_state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/crypto/md5.h"
#include "engine/core/format/desc_stamp.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/cursor_state.h"
#include "engine/cursor/cursor_types.h"
#include "platform/db/date_time.h"

namespace quarix {

class TDataCursor;
class TExpToken;

class TCursorFields : public TCursorFieldState {
 public:
  explicit TCursorFields(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorFields(const TCursorFields&) = delete;
  TCursorFields& operator=(const TCursorFields&) = delete;

  // ---- Field list (data_cursor.cpp) ----
  const TFieldDesc& FieldAt(std::size_t position) const;
  // Replaces the field list (SQL results); computed fields get record space
  // after the physical record.
  void SetFieldDescriptors(std::span<const TFieldDesc> descs);
  void PrepareFieldDescriptors();
  // Evaluates the computed fields of the record.
  void CalculateFields(std::span<std::uint8_t> record);
  static void GetFieldValueForEvaluation(void* owner, const std::uint8_t* record,
                                         TExpToken& column);
  // Column callback of an expression verifier: binds a column name to the
  // cursor's table field (its number, type and size). False for a name that
  // is no table field.
  static bool BindTableColumn(void* cursor, TExpToken& column);

  // ---- BLOB ids in a record (data_cursor.cpp) ----
  std::int32_t GetBlobFieldID(int fieldNo, std::span<const std::uint8_t> record,
                              bool tableField) const;
  void SetBlobFieldID(int fieldNo, std::span<std::uint8_t> record, bool tableField,
                      std::int32_t id) const;

  // ---- Descriptor lookups (cursor_fields.cpp) ----
  const TFieldDesc& GetCursorFieldDesc(int position) const;
  const TFieldDesc& GetTableFieldDesc(int position) const;
  const TFieldDesc& FieldDescByNumber(int number) const;
  const TFieldDesc& TableFieldDescByNumber(int number) const;
  const TFieldDesc* FindCursorFieldByNumber(int number) const;
  const TFieldDesc* FindTableFieldByNumber(int number) const;
  const TFieldDesc& FieldDescByName(std::string_view name) const;
  bool HasField(std::string_view name) const;
  // The table field behind a cursor field; none for a field not from the
  // table.
  const TFieldDesc* TableFieldDescByName(std::string_view name) const;
  int TableFieldNumberByName(std::string_view name) const;
  bool SetTableFieldDesc(int position, const TFieldDesc& desc);

  // ---- Values (cursor_fields.cpp) ----
  TFieldValue ReadFieldValue(const TFieldDesc& desc, std::span<const std::uint8_t> record) const;
  // Value none writes NULL. An empty string is stored as NULL.
  void WriteFieldValue(const TFieldDesc& desc, std::span<std::uint8_t> record, bool blobEmpty,
                       bool allowComputed, const std::uint8_t* value);
  TFieldValue GetFieldValue(int fieldNo, std::span<const std::uint8_t> record) const;
  void PutFieldValue(int fieldNo, std::span<std::uint8_t> record, const std::uint8_t* value,
                     bool blobEmpty = false);
  TFieldValue GetTableFieldValue(int fieldNo, std::span<const std::uint8_t> record) const;
  void PutTableFieldValue(int fieldNo, std::span<std::uint8_t> record, const std::uint8_t* value,
                          bool blobEmpty = false);
  void ClearRecordBuffer(std::span<std::uint8_t> record) const;

  // ---- Defaults and constraints (cursor_fields.cpp) ----
  void SetDefaultValues(std::span<std::uint8_t> record);
  void CheckConstraints(std::span<const std::uint8_t> record) const;
  // -1, 0 or 1 comparing the field's value with the bound text.
  int CheckBound(const TFieldDesc& desc, TFieldValue value, std::string_view bound) const;
  TMD5Digest ComputeRecordHash(std::span<const std::uint8_t> record) const;
  // digests[i] = ComputeRecordHash(records[i]): records hashed together
  // take about half the work of each hashed alone.
  void ComputeRecordHashes(std::span<const std::span<const std::uint8_t>> records,
                           TMD5Digest* digests) const;
  // "Now" of default values; the local clock unless a test sets another.
  void SetClock(TDateTime (*clock)()) noexcept { clock_ = clock; }

 protected:
  // ---- data_cursor.cpp ----
  void PrepareFieldList();
  void NoteFieldFlags(const TFieldDesc& desc);
  void LayOutComputedFields();
  void SetSourceNames();

  // ---- cursor_fields.cpp ----
  void ConvertDefault(const TFieldDesc& desc, std::string_view text,
                      std::span<std::uint8_t> record);
  bool AssignAutoIncValues(std::span<std::uint8_t> record);
  void WriteComputedValue(const TFieldDesc& desc, std::span<std::uint8_t> record,
                          const TExpToken& value);

 private:
  TDateTime (*clock_)() = nullptr;
  // Whether the table's records hash as they lie (no field taken as
  // zeros), kept for the descriptors it was found from: every record
  // written is hashed, and its fields need not be looked at each time.
  mutable TDescStamp hashPlainFrom_ = 0;
  mutable bool hashPlain_ = false;
  TDataCursor& cursor_;
};

}  // namespace quarix
