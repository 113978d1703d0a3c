/*
 * Builds, opens and closes a table cursor and keeps its list of fields. The constructor picks a
 * remote or a local backend from the session. A local open takes the table from the directory and
 * then runs OpenLocal, which sizes the record buffers, chooses an order and moves to the start.
 * CloseCursor undoes this and saves up failures until the cursor is fully reset. The field code
 * lays computed fields out behind the stored record and fills them through the expression
 * evaluator, which calls back into the cursor for column values.
 */
#include "engine/cursor/data_cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/compression.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/format/data_format.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/engine_file.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/text/string_routines.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/local/local_cursor_backend.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/maintenance/table_indexes.h"
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace quarix {

namespace {

// Source names of a field list are kept to this many characters.
constexpr std::size_t kMaxSourceNameLength = 100;

}  // namespace

TDataCursor::TDataCursor(TDataDirectory& directory) : TDataCursor(directory, false) {}

// Each base part receives a reference to a cursor that is still being built, so a part's
// constructor may keep the reference but must not use the cursor's own members yet.
TDataCursor::TDataCursor(TDataDirectory& directory, bool noServerCursor)
    : TCursorLocks(*this),
      TCursorTableFacts(*this),
      TCursorStorage(*this),
      TCursorSync(*this),
      TCursorRecords(*this),
      TCursorIndexMaintenance(*this),
      TCursorFiltering(*this),
      TCursorFields(*this),
      directory_(&directory) {
  // A remote cursor's counterpart on the server lives as long as it does.
  if (directory.Session().Remote())
    backend_ = std::make_unique<TRemoteCursorBackend>(*this, noServerCursor);
  else
    backend_ = std::make_unique<TLocalCursorBackend>(*this);
  // Registration comes last: if making the backend throws, the destructor does not run, and the
  // directory would be left holding a pointer to a cursor that never existed.
  directory_->AddCursor(this);
}

// The close runs with discard set, so changed full-text parameters are not stored here; a caller
// that wants them kept must call CloseCursor(false) first. Closing uses both the backend and the
// directory, so those are let go only afterwards.
TDataCursor::~TDataCursor() {
  Invalidate();
  try {
    CloseCursor(true);
  } catch (...) {
    // The cursor goes whatever closing met; the directory has taken the
    // table back.
  }
  backend_->Free();
  directory_->RemoveCursor(this);
}

// ---- Names and context ----

void TDataCursor::SetTableName(std::string_view name) {
  // The name must not change while a table is open, because DataFilePath builds the file's path
  // from it.
  CheckClosed();
  if (name == tableName_) return;
  tableName_ = LeftChars(ExtractTableName(name, GetSession().Engine().TableDataExtension),
                         kMaxCursorNameLength);
}

// Unlike the table name, this one may change on an open cursor. It serves error messages and is
// handed to the directory at opening; while it is empty, GetDisplayName answers with the table
// name.
void TDataCursor::SetDisplayName(std::string_view name) {
  displayName_ = LeftChars(ExtractTableName(name, GetSession().Engine().TableDataExtension),
                           kMaxCursorNameLength);
}

const std::string& TDataCursor::GetDisplayName() const noexcept {
  return displayName_.empty() ? tableName_ : displayName_;
}

std::string TDataCursor::GetDatabaseName() const { return directory_->GetDatabaseName(); }

TDataSession& TDataCursor::GetSession() const { return directory_->Session(); }

bool TDataCursor::IsRemote() const { return GetSession().Remote(); }

std::int32_t TDataCursor::GetServerVersion() const { return backend_->ServerVersion(); }

std::uint16_t TDataCursor::GetProgressStep() const { return GetSession().GetProgressStep(); }

TDataTable& TDataCursor::Table() const {
  // The pointer is null before an open and again from the middle of CloseCursor on, so code that
  // runs at such times gets an engine error here instead of a null dereference.
  if (table_ == nullptr) RaiseCursorError(QUARIX_READERR);
  return *table_;
}

// Adds the cursor's database and table to the caller's details. These two fields are overwritten
// even if the caller filled them in; the others, such as the field name or the message, pass
// through.
void TDataCursor::RaiseCursorError(TErrorCode code, const TErrorContext& extra) const {
  const std::string database = GetDatabaseName();
  const std::string table = LeftChars(GetDisplayName(), kMaxErrorTableNameLength);
  TErrorContext context = extra;
  context.DatabaseName = database;
  context.TableName = table;
  RaiseError(code, context);
}

void TDataCursor::RaiseIfError(TErrorCode code, std::string_view text) const {
  if (code == 0) return;
  RaiseCursorError(code, {.Message = text});
}

void TDataCursor::CheckExclusive() const {
  if (!exclusive_) RaiseCursorError(QUARIX_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
  if (readOnly_) RaiseCursorError(QUARIX_OSEACCES);
}

void TDataCursor::CheckClosed() const {
  if (open_) RaiseCursorError(QUARIX_TABLEOPEN);
}

void TDataCursor::CommitPendingTransaction() {
  // A cursor flagged as a result table but not as a source leaves the pending transaction alone.
  // With both flags set, or with neither, the commit goes ahead.
  if (resultTable_ && !sourceTable_) return;
  directory_->CommitPendingTransaction();
}

bool TDataCursor::InTransaction() const { return table_ != nullptr && table_->InTransaction(); }

// ---- Opening and closing ----

void TDataCursor::OpenCursor() {
  // Opening an open cursor does nothing. Otherwise the field list and index choice are reset
  // before the backend runs, since an open for repair ends without selecting an index and must
  // then show kNoIndexChosen.
  if (open_) return;
  fields_.clear();
  indexNo_ = kNoIndexChosen;
  return backend_->Open();
}

void TLocalCursorBackend::Open() {
  TDataTable& table = c_.directory_->OpenTable(c_.tableName_, c_.displayName_,
                                               !(c_.openForRepair_ || c_.restructureTarget_),
                                               c_.noReference_, c_.sourceTable_, c_.resultTable_,
                                               c_.temporary_, c_.exclusive_, c_.openForRepair_,
                                               c_.openForRepair_ && c_.openForVerify_);
  c_.table_ = &table;
  // Set before OpenLocal runs, because CloseCursor returns at once on a cursor that is not open.
  // If this came later, a failed OpenLocal would never give the table back to the directory.
  c_.open_ = true;
  try {
    c_.OpenLocal();
  } catch (...) {
    try {
      c_.CloseCursor(true);
    } catch (...) {
      // The open's own error is the one worth keeping.
    }
    throw;
  }
}

// Second half of a local open; table_ must already be set. The order matters: record sizes come
// before the buffers made from them, and the field list comes before index work.
void TDataCursor::OpenLocal() {
  if (table_->ReadOnly()) readOnly_ = true;
  noLocking_ = table_->ReadOnlyAttribute();
  if (noLocking_) readOnly_ = true;

  locale_ = table_->GetLocaleId();
  charOrder_ = GetSession().Engine().GetLocaleCharOrder(locale_);
  physicalRecordSize_ = table_->GetRecordSize();
  // Both sizes start out equal. LayOutComputedFields later raises recordSize_ above the physical
  // size when the list holds computed fields.
  recordSize_ = physicalRecordSize_;
  SaveChangeCounters();
  PrepareFieldList();

  for (auto* record : {&currentRecord_, &oldRecord_, &newRecord_, &hashRecord_})
    record->assign(recordSize_, 0);
  spot_ = {};
  physRecNo_ = 0;
  currentKey_.fill(0);
  rangeLow_.fill(0);
  rangeHigh_.fill(0);
  rangeActive_ = false;
  filterActive_ = false;
  // Both ends at once means the cursor stands on no record; SetToBegin settles the real position
  // at the end of the open.
  bof_ = eof_ = true;
  rangeFirst_ = 1;
  rangeLast_ = table_->GetRecordCount();

  // Done only on a writable table. The record count is read again afterwards because the value
  // taken above dates from before the reset.
  if (table_->IndexNeedsRepair() && !readOnly_) {
    TTableIndexes(*this).ResetDescriptors();
    rangeLast_ = table_->GetRecordCount();
  }
  // A repair open stops with no index selected and no position, so it does not depend on indexes
  // that may be the very thing to repair.
  if (openForRepair_) return;

  // RefreshRange works out its bounds and visible records for the current index, so the index has
  // to be chosen first, and the move to the beginning needs the results of both.
  SelectIndex(sourceTable_ ? kPhysicalOrder : kPrimaryIndexNo);
  RefreshRange();
  SetToBegin();
}

// Safe to call twice, as the second call finds the cursor closed. Failures along the way are
// caught and held, so that each later step still runs; one of them is rethrown at the very end,
// when the cursor is already closed.
void TDataCursor::CloseCursor(bool discard) {
  if (!open_) return;
  backend_->Close();
  // Full-text parameters set on this cursor are stored before the table
  // goes; a failure to store them is the close's failure, raised once the
  // cursor is closed. So are the primary keys a bulk append held back,
  // whose records are stored already.
  std::exception_ptr paramsFailure;
  // Each of the three stores has its own try block, so a failure in one does not keep the next
  // from running. If several fail, the last one caught is the one kept. All of them need the
  // table, which is still open here.
  try {
    bulkPrimaryKeys_.Close();
  } catch (...) {
    paramsFailure = std::current_exception();
  }
  try {
    appendIndexKeys_.Close();
  } catch (...) {
    paramsFailure = std::current_exception();
  }
  // Only a close that keeps its work stores the parameters: with discard set, or on a read-only
  // cursor, changed ones are dropped by the Clear below.
  if (textIndex_.ParamsChanged() && !discard && !readOnly_) {
    try {
      textIndex_.StoreParams();
    } catch (...) {
      paramsFailure = std::current_exception();
    }
  }
  ReleaseChangeCheckLock();
  textIndex_.Clear();
  // The trigger hooks' record object belongs to the dataset components and
  // is theirs to free. Open BLOB values die with the cursor's table.
  Blobs().FreeAllBlobs(true);
  // A filter is bound to the open table's fields; it does not outlive it.
  filters_.clear();
  ClearKeyList();
  rangeLow_.fill(0);
  rangeHigh_.fill(0);
  rangeActive_ = false;
  // Clearing a vector keeps its capacity, so shrink_to_fit asks for the memory back as well; a
  // closed cursor may live on for a long time.
  for (auto* record : {&currentRecord_, &oldRecord_, &newRecord_, &hashRecord_}) {
    record->clear();
    record->shrink_to_fit();
  }
  // Also drops the cursor's share in the leaf page the spot was holding.
  spot_ = {};
  physRecNo_ = 0;
  rangeFirst_ = rangeLast_ = 0;
  bof_ = eof_ = true;
  visible_.SetSize(0);
  visibleCount_ = 0;
  filterActive_ = false;

  TDataTable* table = table_;
  // Cleared before the directory is asked to close the table, so the cursor no longer points at it
  // even if CloseTable throws. The local copy serves for that one call.
  table_ = nullptr;
  std::exception_ptr failure;
  try {
    directory_->CloseTable(*table, discard, noReference_, sourceTable_, resultTable_);
  } catch (...) {
    failure = std::current_exception();
  }

  locale_ = 0;
  fields_.clear();
  keyFields_.clear();
  keyBytewise_ = false;
  index_ = TIndexDesc{};
  indexNo_ = kNoIndexChosen;
  keySize_ = 0;
  ForgetIndexStates();
  recordSize_ = physicalRecordSize_ = 0;
  hasConstraints_ = hasDefaults_ = hasComputed_ = hasAutoInc_ = false;
  // Callbacks last for one opening only; they have to be set again after the cursor is reopened.
  steppedProgressCallback_ = {};
  logCallback_ = {};
  progressCallback_ = {};
  dataLostCallback_ = {};
  noLocking_ = false;
  open_ = false;
  // A failure to close the table outranks a failure to store keys or parameters; the latter is
  // raised only when CloseTable itself succeeded.
  if (!failure) failure = paramsFailure;
  if (failure) std::rethrow_exception(failure);
}

// ---- Header values ----

std::string TDataCursor::DataFilePath() const {
  const TDataEngine& engine = GetSession().Engine();
  return directory_->DirectoryPath() +
         ApplyFileExt(tableName_, engine.TableDataExtension,
                      temporary_ ? engine.TableDataTempExtension : engine.TableDataExtension);
}

// Reads the header from the file and not from an open table, so it works on a closed cursor too.
// The file is opened read-only, and errors are raised with this cursor's database and table names.
TDataHeader TLocalCursorBackend::GetDataHeader() const {
  TEngineFile file(c_.DataFilePath(), c_.directory_->IsMemory());
  file.SetReadOnly(true);
  file.Open();
  std::array<std::uint8_t, kDataHeaderSize> image{};
  const std::uint64_t size = file.GetSize();
  // Reads no more than the file holds. The rest of the image stays zero, and the count read
  // decides below whether there was enough.
  const std::int64_t read = file.ReadAt(
      0, image.data(), static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kDataHeaderSize)));
  file.Close();
  // The version is the byte at index 8, so nine bytes are the least that can be judged: a file of
  // 8 bytes is refused here.
  if (read < 9) c_.RaiseCursorError(QUARIX_HEADERCORRUPT);
  // An older file has a header of its own layout, possibly shorter than the
  // current one; it is shown converted, with its version kept.
  if (image[8] < kCurrentTableVersion) {
    try {
      return OldHeaderAsCurrent(ReadOldDataHeader(std::span<const std::uint8_t>(
                                    image.data(), static_cast<std::size_t>(read))),
                                c_.GetSession().Engine().SignatureDigest());
    } catch (const EQuarixEngineError& e) {
      c_.RaiseCursorError(e.ErrorCode());
    }
  }
  // From here on the version is not an old one, so the full header must have been read; a shorter
  // read means a cut-off file.
  if (read != static_cast<std::int64_t>(kDataHeaderSize)) c_.RaiseCursorError(QUARIX_HEADERCORRUPT);
  TDataFileImage checked;
  checked.Header = LoadDataHeader(image);
  const std::uint8_t version = checked.Header.Version;
  if (version > kCurrentTableVersion || !IsKnownTableVersion(version))
    c_.RaiseCursorError(QUARIX_BADSIGNATURE);
  // An older table keeps its own layout until it is upgraded; a current one
  // must be a table of this engine whose sizes add up, or its numbers mean
  // nothing.
  if (version == kCurrentTableVersion) {
    const TDataEngine& engine = c_.GetSession().Engine();
    try {
      // Either signature is accepted, the one set on this engine or the default one. The real file
      // size is passed in so that the header's numbers can be checked against it.
      checked.CheckHeaderOnOpen(size,
                                {engine.SignatureDigest(), TDataEngine::DefaultSignatureDigest()});
    } catch (const EQuarixEngineError& e) {
      c_.RaiseCursorError(e.ErrorCode() == QUARIX_BADSIGNATURE ? QUARIX_BADSIGNATURE
                                                               : QUARIX_HEADERCORRUPT);
    }
  }
  return checked.Header;
}

std::int32_t TDataCursor::GetLastAutoIncValue() {
  return open_ ? table_->GetLastAutoIncValue() : GetDataHeader().LastAutoInc;
}

// ---- Field list ----

const TFieldDesc& TCursorFields::FieldAt(std::size_t position) const {
  // Positions count from 1: position 1 gives fields_[0], while 0 and size() + 1 both raise an
  // error that carries the number.
  if (position < 1 || position > fields_.size())
    cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.Message = std::to_string(position)});
  return fields_[position - 1];
}

// Only ever raises flags, so a caller going through a whole list must clear all four first, as
// PrepareFieldList and LayOutComputedFields do.
void TCursorFields::NoteFieldFlags(const TFieldDesc& desc) {
  if (desc.FieldType == ftInteger && desc.SubType == fstAutoInc) hasAutoInc_ = true;
  if (desc.Required || !desc.MinValue.empty() || !desc.MaxValue.empty()) hasConstraints_ = true;
  if (!desc.DefaultValue.empty()) hasDefaults_ = true;
  if (desc.Computed) hasComputed_ = true;
}

void TCursorFields::PrepareFieldList() {
  fields_.clear();
  hasConstraints_ = hasDefaults_ = hasComputed_ = hasAutoInc_ = false;
  const std::uint16_t count = cursor_.table_->GetFieldCount();
  fields_.reserve(count);
  // The counter is an int on purpose: a 16-bit one would wrap to 0 after 65535, and the loop would
  // never end for that count.
  for (int i = 1; i <= count; ++i) {
    const TFieldDesc* desc = cursor_.table_->GetFieldDesc(i);
    if (desc == nullptr) cursor_.RaiseCursorError(QUARIX_HEADERCORRUPT);
    // The list holds copies, so the origins set below and any later layout change this cursor's
    // view and not the table's own descriptors.
    fields_.push_back(*desc);
    NoteFieldFlags(*desc);
  }
  SetSourceNames();
}

// Three cases: a cursor that is both result and source keeps the origins its fields already carry;
// a plain result table gets only the field numbers; any other table gets number, name and
// database. Computed fields are skipped, since they come from no stored column.
void TCursorFields::SetSourceNames() {
  if (cursor_.resultTable_ && cursor_.sourceTable_) return;
  std::string database;
  if (!cursor_.resultTable_) {
    const TDataSession& session = cursor_.GetSession();
    database = LeftChars(
        session.IsServerSession() ? cursor_.directory_->DatabaseName() : cursor_.directory_->DirectoryPath(),
        kMaxSourceNameLength);
  }
  for (TFieldDesc& field : fields_) {
    if (field.Computed) continue;
    field.OriginFieldNo = field.FieldNo;
    if (cursor_.resultTable_) continue;
    field.OriginName = LeftChars(cursor_.tableName_ + "." + field.Name, kMaxSourceNameLength);
    field.OriginDatabase = database;
  }
}

// Appends the computed fields to the stored record in list order, each taking its size plus one
// byte for the NULL flag. With a physical size of 100 and two computed fields of 4 bytes, they
// start at 100 and 105, and recordSize_ becomes 110. Stored fields keep their offsets and must fit
// within the physical record.
void TCursorFields::LayOutComputedFields() {
  std::uint32_t size = physicalRecordSize_;
  hasConstraints_ = hasDefaults_ = hasComputed_ = hasAutoInc_ = false;
  for (TFieldDesc& field : fields_) {
    if (field.FieldType == 0 || GetMaxValueSize(field.FieldType, field.SubType) == 0)
      cursor_.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = field.Name});
    if (field.Computed) {
      SetPhysicalFieldSize(field);
      field.RecordOffset = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
      size += field.PhysicalSize + 1u;
    } else if (!FieldFitsRecord(field, physicalRecordSize_)) {
      cursor_.RaiseCursorError(QUARIX_INVALIDFLDTYPE, {.FieldName = field.Name});
    }
    // The sum is kept in 32 bits so that it can pass the limit and be caught. In 16 bits, 65530
    // plus 9 would wrap to 3 and look like a small record.
    if (size >= 0xFFFF) cursor_.RaiseCursorError(QUARIX_RECTOOBIG);
    NoteFieldFlags(field);
  }
  recordSize_ = static_cast<std::uint16_t>(size);
  if (cursor_.open_) {
    // The buffers of an open cursor must match the new size. They are zeroed as well, so the
    // record they held is gone and has to be read again.
    for (auto* record : {&cursor_.currentRecord_, &cursor_.oldRecord_, &cursor_.newRecord_, &cursor_.hashRecord_})
      record->assign(recordSize_, 0);
  }
}

// Replaces the whole list or leaves the old one in force. The limit and the names are checked
// before anything is touched; later errors are undone in the catch block.
void TCursorFields::SetFieldDescriptors(std::span<const TFieldDesc> descs) {
  if (descs.size() > kMaxFieldCount) cursor_.RaiseCursorError(QUARIX_FLDLIMIT);
  for (const TFieldDesc& desc : descs) {
    if (desc.Name.empty()) cursor_.RaiseCursorError(QUARIX_INVALIDFIELDNAME);
  }
  const std::vector<TFieldDesc> previous = std::move(fields_);
  fields_.assign(descs.begin(), descs.end());
  try {
    LayOutComputedFields();
  } catch (...) {
    fields_ = previous;
    // Restoring the list alone is not enough: the failed layout has already cleared or changed the
    // four flags, so they are worked out again from the old fields.
    LayOutComputedFields();
    throw;
  }
}

void TCursorFields::PrepareFieldDescriptors() {
  LayOutComputedFields();
  SetSourceNames();
}

// Fills every computed field that has an expression. The record must have room for the full
// recordSize_; a buffer of only the physical size is left untouched.
void TCursorFields::CalculateFields(std::span<std::uint8_t> record) {
  if (!hasComputed_ || calculating_ || record.size() < recordSize_) return;
  // Stands after the early return so that a nested call leaves without clearing the outer call's
  // flag. It also resets the flag when an expression throws.
  TScopeExit guard([this] { calculating_ = false; });
  calculating_ = true;
  for (const TFieldDesc& field : fields_) {
    if (!field.Computed || field.Expression == nullptr) continue;
    auto* tree = static_cast<TExpToken*>(field.Expression);
    // The evaluator hands &cursor_ back as a void pointer, and the callback casts it to
    // TDataCursor. Passing this instead would be wrong, as a base part may lie at another address.
    EvaluateExpression(tree, record.data(), &cursor_, cursor_.locale_,
                       &TDataCursor::GetFieldValueForEvaluation);
    if (tree->isNull)
      WriteFieldValue(field, record, false, true, nullptr);
    else
      WriteComputedValue(field, record, *tree);
  }
}

// Loads one column of the record into the evaluator's token. A nested call returns at once and
// leaves the token as it was. The record must point at recordSize_ bytes, which CalculateFields
// has checked on its path.
void TCursorFields::GetFieldValueForEvaluation(void* owner, const std::uint8_t* record,
                                             TExpToken& column) {
  auto* cursor = static_cast<TDataCursor*>(owner);
  if (cursor == nullptr || record == nullptr || cursor->evaluatingColumn_) return;
  TScopeExit guard([cursor] { cursor->evaluatingColumn_ = false; });
  cursor->evaluatingColumn_ = true;

  const TFieldDesc& field = cursor->TableFieldDescByNumber(column.fieldNumber);
  const std::span<const std::uint8_t> bytes(record, cursor->recordSize_);
  const TFieldValue value = cursor->ReadFieldValue(field, bytes);
  column.isNull = value.IsNull;
  if (field.FieldType == ftBlob) {
    const bool memo = field.SubType == fstMemo;
    std::vector<std::uint8_t> data;
    if (!value.IsNull && value.Bytes.size() >= 4) {
      // A stored value is read straight from its chain; values open in a
      // BLOB handle hold a negative reference and are read through it.
      const std::int32_t first = LoadLE<std::int32_t>(value.Bytes.data());
      const std::int32_t id =
          cursor->GetBlobFieldID(column.fieldNumber, bytes, /*tableField=*/true);
      if (first > 0) {
        data = cursor->Table().BlobFile().Chains().ReadValue(first, id);
        // Only the stored form is unpacked; the data of an open BLOB buffer is taken as it is.
        if (field.CompressionLevel != 0 && !data.empty()) {
          try {
            data = DecompressBuf(data.data(), static_cast<std::uint32_t>(data.size()));
          } catch (const std::runtime_error& e) {
            cursor->RaiseCursorError(QUARIX_UNCOMPRESS,
                                     {.FieldName = field.Name, .Message = e.what()});
          }
        }
      } else if (const TBlobBuffer* open = cursor->Blobs().FindOpenBlob(field, bytes)) {
        data = open->Data;
      }
    }
    // Memos end in a zero byte like strings. An empty or NULL memo therefore has size 1, and
    // isNull is what tells the two apart.
    if (memo) data.push_back(0);
    const auto size = static_cast<std::int32_t>(data.size());
    column.ReserveValue(size);
    if (size > 0) std::memcpy(column.Value(), data.data(), data.size());
    column.SetValueSize(size);
    return;
  }
  if (field.FieldType == ftString) {
    const auto* text = reinterpret_cast<const char*>(value.Bytes.data());
    // Text that fills its field has no closing zero, so the search stops at the field's size. A
    // 5-byte value holding "abc" and two zeros gives length 3 and size 4, the added zero included.
    const std::size_t length =
        value.IsNull ? 0 : strnlen(text, value.Bytes.empty() ? 0 : value.Bytes.size());
    const auto size = static_cast<std::int32_t>(length + 1);
    column.ReserveValue(size);
    if (length > 0) std::memcpy(column.Value(), text, length);
    column.Value()[length] = 0;
    column.SetValueSize(size);
    return;
  }
  const auto size = static_cast<std::int32_t>(value.Bytes.size());
  column.ReserveValue(size);
  if (size > 0) std::memcpy(column.Value(), value.Bytes.data(), value.Bytes.size());
  column.SetValueSize(size);
}

std::int32_t TCursorFields::GetBlobFieldID(int fieldNo, std::span<const std::uint8_t> record,
                                         bool tableField) const {
  const TFieldDesc& desc =
      tableField ? TableFieldDescByNumber(fieldNo) : FieldDescByNumber(fieldNo);
  if (desc.FieldType != ftBlob || std::size_t{desc.RecordOffset} + 9 > record.size())
    cursor_.RaiseCursorError(QUARIX_NOTABLOB, {.FieldName = desc.Name});
  // The ID takes four bytes from RecordOffset + 5, hence the check for 9: a field at offset 20 is
  // read at 25 and needs a record of at least 29 bytes. SetBlobFieldID writes the same place.
  return LoadLE<std::int32_t>(record.data() + desc.RecordOffset + 5);
}

void TCursorFields::SetBlobFieldID(int fieldNo, std::span<std::uint8_t> record, bool tableField,
                                 std::int32_t id) const {
  const TFieldDesc& desc =
      tableField ? TableFieldDescByNumber(fieldNo) : FieldDescByNumber(fieldNo);
  if (desc.FieldType != ftBlob || std::size_t{desc.RecordOffset} + 9 > record.size())
    cursor_.RaiseCursorError(QUARIX_NOTABLOB, {.FieldName = desc.Name});
  StoreLE<std::int32_t>(record.data() + desc.RecordOffset + 5, id);
}

bool TDataCursor::TextSearch(std::int16_t /*fieldNumber*/, std::string_view columnName,
                             std::string_view columnValue, std::string_view words) {
  // The column is found by name; the field number is not used.
  return textIndex_.TextSearch(columnName, columnValue, words);
}

std::int32_t TDataCursor::TextOccurs(std::int16_t /*fieldNumber*/, std::string_view columnName,
                                     std::string_view columnValue, std::string_view words) {
  return textIndex_.TextOccurs(columnName, columnValue, words);
}

}  // namespace quarix

namespace quarix {

// Close and Free have nothing to do for a local table: CloseCursor itself gives the table back to
// the directory, and there is no counterpart on a server.
void TLocalCursorBackend::Close() noexcept {}

void TLocalCursorBackend::Free() noexcept {}

std::int32_t TLocalCursorBackend::ServerVersion() const { return 0; }

}  // namespace quarix
