/*
 * Joins a dataset, with its states, record buffers, bookmarks and events, to the TDataCursor that
 * reads and writes the table. Opening creates the cursor, reads its field descriptions and lays
 * out buffers that hold a record, its calculated fields, row information and a bookmark. Fetches
 * fill those buffers through GetRecord, and edits go back through the same cursor. The cursor may
 * stand away from the active row, so code that moves it calls CursorPosChanged and code that needs
 * it on the row calls UpdateCursorPos. Filter callbacks, searches and key filling switch the
 * dataset's state for a while, which redirects field reads and writes to another record.
 */
#include "engine/components/quarix_dataset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/components/quarix_blob_stream.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field_defs.h"
#include "platform/db/stream.h"

namespace quarix {

namespace {

constexpr std::size_t kMaxLocateFields = 128;

// Being a local static, the handler is built on first use, so it can be set during static
// initialisation of another file without depending on the order.
TFilterExceptionHandler& FilterExceptionHandler() {
  static TFilterExceptionHandler handler;
  return handler;
}

// Runs inside FilterCallback's catch block. With no handler set the message goes to stderr, and
// something thrown that is not a std::exception leaves no trace.
void ShowFilterException(std::exception_ptr e) {
  if (FilterExceptionHandler()) {
    FilterExceptionHandler()(e);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "%s\n", x.what());
  } catch (...) {
  }
}

// Compares the record bytes as well as the counters, so two buffers with the same number of fields
// but different values differ. SetCursorRange uses this to tell whether a range is already
// applied.
bool SameKeyBuffer(const TKeyBufferData& a, const TKeyBufferData& b) {
  return a.Modified == b.Modified && a.FieldCount == b.FieldCount && a.Record == b.Record;
}

}  // namespace

// One handler serves the datasets of the whole process. Setting an empty one brings back the
// output to stderr.
void SetFilterExceptionHandler(TFilterExceptionHandler handler) {
  FilterExceptionHandler() = std::move(handler);
}

// The events that the cursor's callbacks reach during one operation; an
// event left out is never called, and the cursor is always told to go on.
struct TQuarixDataSet::TBridge {
  TQuarixDataSet* Owner = nullptr;
  // These three pointers are borrowed: the events they name must stay alive while the cursor may
  // call back. InstallProgress and InstallStepped set them.
  const TProgressEvent* Progress = nullptr;
  const TDataSetSteppedProgressEvent* Stepped = nullptr;
  const TDataSetLogEvent* Log = nullptr;

  // Two tests are needed: the pointer is null when no event was named, and a named event can
  // itself be empty.
  static void OnProgress(void* data, std::uint16_t percent) {
    auto* b = static_cast<TBridge*>(data);
    if (b->Progress != nullptr && *b->Progress) (*b->Progress)(b->Owner, percent);
  }
  // The cursor gives its text in code page 1252, while events receive UTF-8.
  static void OnStepped(void* data, std::string_view step, std::uint16_t percent) {
    auto* b = static_cast<TBridge*>(data);
    if (b->Stepped != nullptr && *b->Stepped) (*b->Stepped)(b->Owner, Cp1252ToUtf8(step), percent);
  }
  static void OnLog(void* data, std::string_view text) {
    auto* b = static_cast<TBridge*>(data);
    if (b->Log != nullptr && *b->Log) (*b->Log)(b->Owner, Cp1252ToUtf8(text));
  }
  // The handler's choices travel back to the cursor through go and stop, which keep the cursor's
  // own values when no handler is set. The event is read from the owner at each call, so a handler
  // replaced after InstallDataLost takes effect at once.
  static void OnDataLost(void* data, std::uint8_t cause, std::string_view context, bool& go,
                         bool& stop) {
    auto* b = static_cast<TBridge*>(data);
    if (b->Owner->OnDataLost)
      b->Owner->OnDataLost(b->Owner, static_cast<TDataLossCause>(cause), Cp1252ToUtf8(context), go,
                           stop);
  }
};

// The address of the bridge is what the cursor gets as callback data, so it is made here, before a
// cursor can exist.
TQuarixDataSet::TQuarixDataSet(db::TComponent* owner)
    : TQuarixBaseDataSet(owner), bridge_(std::make_unique<TBridge>()) {
  bridge_->Owner = this;
}

TQuarixDataSet::~TQuarixDataSet() {
  BeginDestroy();
  // An exception leaving a destructor would end the program, so errors while closing are
  // swallowed.
  try {
    Close();
  } catch (...) {
  }
  // Close may have thrown before it reached DestroyCursor, in which case the cursor is still here
  // and is released now.
  if (cursor_ != nullptr) {
    try {
      DestroyCursor();
    } catch (...) {
    }
  }
}

// The guard for operations that make no sense without a cursor: it raises a database error instead
// of handing out a null reference.
TDataCursor& TQuarixDataSet::CheckCursor() const {
  if (cursor_ == nullptr)
    db::DatabaseError("Cannot perform this operation on a closed dataset", this);
  return *cursor_;
}

// ---- Opening and closing ----

void TQuarixDataSet::OpenCursor(bool infoQuery) {
  ownedCursor_ = CreateCursor();
  if (!ownedCursor_) db::DatabaseError("Error creating table handle", this);
  cursor_ = ownedCursor_.get();
  if (infoQuery) {
    // Definitions of a closed dataset come from a cursor opened just for
    // reading them.
    try {
      InternalInitFieldDefs();
    } catch (...) {
      DestroyCursor();
      throw;
    }
    // The temporary cursor is gone on both paths, and what remains of the query is the field
    // definitions.
    DestroyCursor();
    return;
  }
  TQuarixBaseDataSet::OpenCursor(false);
}

// The base class closes first, while cursor_ still points to a live cursor that InternalClose and
// its like can use.
void TQuarixDataSet::CloseCursor() {
  TQuarixBaseDataSet::CloseCursor();
  DestroyCursor();
}

// Ownership moves to a local and the members are cleared before CloseCursor runs, so code reached
// from there sees a closed dataset, and the cursor is freed even if closing throws. The filter
// pointers came from this cursor and are forgotten with it.
void TQuarixDataSet::DestroyCursor() {
  if (ownedCursor_) {
    std::unique_ptr<TDataCursor> c = std::move(ownedCursor_);
    cursor_ = nullptr;
    exprFilter_ = funcFilter_ = nullptr;
    c->CloseCursor(false);
  }
  // A cursor that was set without being owned is only let go of here, not closed.
  cursor_ = nullptr;
}

void TQuarixDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

// Rebuilds the definitions from the cursor's fields. Excluded fields get no definition, so a place
// in FieldDefs need not match the place in the cursor.
void TQuarixDataSet::InternalInitFieldDefs() {
  TDataCursor& c = CheckCursor();
  FieldDefs().SetUpdated(false);
  ClearFieldDefs();
  for (std::size_t i = 0; i < c.GetFieldCount(); ++i) {
    // FieldAt counts from 1, the loop from 0.
    const TFieldDesc& desc = c.FieldAt(i + 1);
    if (desc.Excluded) continue;
    AddFieldDesc(GetFieldDescAttributes(desc));
  }
}

// A buffer holds the record, the calculated fields, a TRecInfo and the bookmark, in that order. A
// record of 45 bytes with 10 calculated bytes ends at 55, so TRecInfo starts at 56 and the
// bookmark right after it. Buffers allocated before a change of these offsets no longer fit, which
// is why SwitchToIndex frees them first.
void TQuarixDataSet::LayOutBuffers() {
  TDataCursor& c = CheckCursor();
  recordSize_ = c.GetRecordSize();
  // A bookmark is a key of the current index, so its length changes when the index does.
  SetBookmarkSize(static_cast<int>(c.GetKeyLength()));
  infoOffset_ = recordSize_ + static_cast<std::size_t>(CalcFieldsSize());
  // Record information is read through a struct: keep it aligned.
  infoOffset_ = (infoOffset_ + 7) & ~std::size_t{7};
  bookmarkOffset_ = infoOffset_ + sizeof(TRecInfo);
  bufferSize_ = bookmarkOffset_ + static_cast<std::size_t>(BookmarkSize());
}

// Builds a table of descriptions addressed by field number and the list of field numbers in the
// current index. It must run again after an index switch, and without a cursor it leaves both
// lists empty.
void TQuarixDataSet::ReadKeyDescription() {
  fieldDescs_.clear();
  numbersArePositions_ = cursor_ != nullptr;
  if (cursor_ != nullptr) {
    for (std::size_t i = 1; i <= cursor_->GetFieldCount(); ++i) {
      const TFieldDesc& d = cursor_->FieldAt(i);
      // A single field whose number differs from its position turns the shortcut off for the whole
      // table. Writes then look up their target with FieldDescByNumber.
      if (static_cast<std::size_t>(d.FieldNo) != i) numbersArePositions_ = false;
      // Numbers outside 1 to 4096 get no entry, which bounds the size of the table.
      if (d.FieldNo <= 0 || d.FieldNo > 4096) continue;
      // The number itself is the index, so slot 0 stays unused: field number 5 needs a table of
      // six entries, and gaps hold null.
      if (fieldDescs_.size() <= static_cast<std::size_t>(d.FieldNo))
        fieldDescs_.resize(static_cast<std::size_t>(d.FieldNo) + 1, nullptr);
      fieldDescs_[static_cast<std::size_t>(d.FieldNo)] =
          cursor_->FindCursorFieldByNumber(d.FieldNo);
    }
  }
  keyFieldNumbers_.clear();
  if (cursor_ == nullptr) return;
  for (std::size_t i = 0; i < cursor_->GetKeyFieldCount(); ++i)
    keyFieldNumbers_.push_back(cursor_->GetKeyField(i).Desc.FieldNo);
}

void TQuarixDataSet::PlaceFieldsInRecord() {
  if (cursor_ == nullptr) return;
  // The cursor owns the record layout: ask it where each value and its NULL
  // flag lie rather than repeating its rules. A field placed so reads
  // exactly what GetFieldData would copy; any other keeps asking it.
  std::vector<std::uint8_t> probe(recordSize_, 0);
  for (db::TField* f : Fields().List()) {
    // Places from an earlier layout are dropped first, so a field that fails one of the tests
    // below falls back to GetFieldData and SetFieldData instead of using an old offset.
    f->SetRecordPlace(-1, 0);
    f->SetRecordWritePlace(-1, 0, false);
    if (f->FieldKind() != db::fkData || f->FieldNo() <= 0 || f->IsBlob()) continue;
    const TFieldDesc* desc = DescOf(f->FieldNo());
    const int size = f->DataSize();
    if (desc == nullptr || size <= 0 || desc->RecordOffset >= recordSize_) continue;
    const std::size_t at = desc->RecordOffset;
    // Tries the byte at the field's offset as its NULL flag: with 1 the cursor must report a
    // value, with 0 it must report NULL. The value's bytes must also start right behind that flag
    // inside probe itself, so a value the cursor would convert or copy elsewhere is not given a
    // place.
    probe[at] = 1;
    const TFieldValue filled = cursor_->ReadFieldValue(*desc, probe);
    probe[at] = 0;
    const TFieldValue empty = cursor_->ReadFieldValue(*desc, probe);
    if (!filled.IsNull && empty.IsNull && filled.Bytes.data() == probe.data() + at + 1 &&
        filled.Bytes.size() >= static_cast<std::size_t>(size))
      f->SetRecordPlace(static_cast<int>(at), size);
    // Tried even when no read place was set, since the two places are decided by separate tests.
    PlaceFieldWrites(*f);
  }
}

void TQuarixDataSet::PlaceFieldWrites(db::TField& f) {
  // A value set where fields are computed recalculates them and tells
  // their controls: that is for SetFieldData.
  if (cursor_->HasComputedFields() || cursor_->IsRemote()) return;
  const int fieldNo = f.FieldNo();
  const TFieldDesc* desc = DescOf(fieldNo);
  if (desc == nullptr || desc->FieldType == ftBlob) return;
  // The same choice of description as in SetFieldData, so the trial below covers the write that
  // would really be made.
  const TFieldDesc& target = numbersArePositions_ ? *desc : cursor_->FieldDescByNumber(fieldNo);
  const std::size_t at = target.RecordOffset;
  const std::size_t size = target.PhysicalSize;
  const auto dataSize = static_cast<std::size_t>(std::max(f.DataSize(), 0));
  const bool text = target.FieldType == ftString;
  // A value narrower than the stored one is widened by SetFieldData.
  if (size == 0 || at + 1 + size > recordSize_ || (!text && dataSize < size)) return;
  // The place is named only where the cursor writes what the field would
  // write itself, byte for byte over the whole record, for values that
  // show its rules: every byte, and for text trailing blanks, the longest
  // text, an empty one; and NULL.
  std::vector<std::vector<std::uint8_t>> values;
  // Samples get eight spare zero bytes beyond the wider of the two sizes, so a reader that goes a
  // little past the value still finds zeros.
  const std::size_t width = std::max(size, dataSize) + 8;
  if (text) {
    // For a stored text of 10 bytes the second sample is 12 letters, cut to the field's data size,
    // which shows how both ways treat text that fills or exceeds the room.
    for (const std::string& t :
         {std::string("Ab c  "), std::string(size + 2, 'z'), std::string()}) {
      std::vector<std::uint8_t> v(width, 0);
      std::copy_n(t.begin(), std::min(t.size(), dataSize), v.begin());
      values.push_back(std::move(v));
    }
  } else {
    // The first seed gives bytes that differ from place to place, 0x5B, 0xB6, 0x11 and so on, so
    // swapped or shifted bytes show up. The second gives a value of zeros, which must not be taken
    // for NULL.
    for (const std::uint8_t seed : {std::uint8_t{0x5B}, std::uint8_t{0}}) {
      std::vector<std::uint8_t> v(width, 0);
      for (std::size_t i = 0; i < dataSize; ++i) v[i] = static_cast<std::uint8_t>(seed * (i + 1));
      values.push_back(std::move(v));
    }
  }
  std::vector<std::uint8_t> engine(recordSize_), own(recordSize_);
  try {
    // The last for NULL.
    for (std::size_t n = 0; n <= values.size(); ++n) {
      const std::uint8_t* v = n < values.size() ? values[n].data() : nullptr;
      // The record starts with a running pattern (3, 10, 17 and so on) instead of zeros, so bytes
      // that one of the two writes leaves alone, or touches outside the field, show up in the
      // comparison.
      for (std::size_t i = 0; i < recordSize_; ++i)
        engine[i] = static_cast<std::uint8_t>(i * 7 + 3);
      own = engine;
      cursor_->WriteFieldValue(target, engine, false, false, v);
      db::TField::WriteAtPlace(reinterpret_cast<char*>(own.data()) + at, v, size, text, dataSize);
      // One differing byte anywhere in the record is enough to leave the field without a write
      // place, and its values then go through SetFieldData.
      if (own != engine) return;
    }
  } catch (const std::exception&) {
    // A cursor that refuses a trial value is no error for opening the dataset: the field merely
    // gets no write place.
    return;
  }
  f.SetRecordWritePlace(static_cast<int>(at), static_cast<int>(size), text);
}

// The buffer is sized by recordSize_, so LayOutBuffers must have run. The cursor then puts its own
// form of an empty record over the zeros.
void TQuarixDataSet::ClearKeyBuffer(TKeyBufferData& key) const {
  key.Modified = false;
  key.FieldCount = 0;
  key.Record.assign(recordSize_, 0);
  if (cursor_ != nullptr) cursor_->ClearRecordBuffer(key.Record);
}

// The order of these steps matters. LayOutBuffers sets recordSize_, on which the field places, the
// old record and the key buffers depend, and the key description is read before fields are placed
// because numbersArePositions_ steers the write places.
void TQuarixDataSet::InternalOpen() {
  TDataCursor& c = CheckCursor();
  c.SetReadAheadCount(static_cast<std::uint32_t>(readAhead_));
  modifiable_ = !c.ReadOnly();
  InitFieldDefs();
  ReadKeyDescription();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  LayOutBuffers();
  PlaceFieldsInRecord();
  oldRecord_.assign(recordSize_, 0);
  for (auto& k : keys_) ClearKeyBuffer(k);
  for (auto& k : savedKeys_) ClearKeyBuffer(k);
  CursorOpened();
  // The Filtered property may have been set while the dataset was closed, when there was no cursor
  // to give filters to. They are built now.
  if (Filtered()) ActivateFilters();
  // Stands before the first record, so that the next forward fetch returns it.
  c.SetToBegin();
}

void TQuarixDataSet::InternalClose() {
  // The filters are only forgotten here. They belong to the cursor, which DestroyCursor closes
  // afterwards.
  exprFilter_ = funcFilter_ = nullptr;
  findMode_ = false;
  bulkAppend_ = false;
  for (auto& k : keys_) k = {};
  oldRecord_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  keyFieldNumbers_.clear();
  fieldDescs_.clear();
  modifiable_ = false;
}

void TQuarixDataSet::DoBeforeClose() {
  const db::TDataSetState s = State();
  // Closing drops a pending edit or insert instead of posting it. A key being entered goes back to
  // its saved content through the same Cancel.
  if (s == db::dsEdit || s == db::dsInsert || s == db::dsSetKey) Cancel();
  TQuarixBaseDataSet::DoBeforeClose();
}

void TQuarixDataSet::InternalRefresh() { CheckCursor().Refresh(); }

// ---- Record buffers ----

char* TQuarixDataSet::AllocRecordBuffer() {
  // The buffer is zeroed and has at least one byte, so a valid pointer comes back even before a
  // layout exists. It pairs with the delete[] in FreeRecordBuffer.
  char* b = new char[bufferSize_ == 0 ? 1 : bufferSize_];
  std::memset(b, 0, bufferSize_ == 0 ? 1 : bufferSize_);
  return b;
}

void TQuarixDataSet::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Failures reach the caller one way, whether the cursor returns a code or throws: both end in
// RecordNotFetched. Success ends in MarkCurrentRow, which completes the buffer.
db::TGetResult TQuarixDataSet::GetRecord(char* buffer, db::TGetMode mode, bool doCheck) {
  if (cursor_ == nullptr) return db::grError;
  TErrorCode code = QUARIX_NONE;
  try {
    switch (mode) {
      case db::gmNext:
        code = cursor_->GetNextRecord(RecordOf(buffer));
        break;
      case db::gmPrior:
        code = cursor_->GetPriorRecord(RecordOf(buffer));
        break;
      default:
        code = cursor_->GetCurRecord(RecordOf(buffer), false);
        break;
    }
  } catch (const std::exception& e) {
    code = GetExceptionErrorCode(e);
    // An exception that carries no engine code is not the outcome of a fetch, so it passes on
    // unchanged.
    if (code == QUARIX_NONE) throw;
    return RecordNotFetched(buffer, code, e.what(), doCheck);
  }
  if (code != QUARIX_NONE) return RecordNotFetched(buffer, code, {}, doCheck);
  MarkCurrentRow(buffer);
  return db::grOK;
}

// Fills what lies behind the record: flag, record number, calculated fields and bookmark. The
// number and the key come from the cursor's position, not from the buffer, so the cursor must
// still stand on the row just read.
void TQuarixDataSet::MarkCurrentRow(char* buffer) {
  TRecInfo& info = InfoOf(buffer);
  info.Flag = db::bfCurrent;
  info.RecNo = cursor_->GetRecNo();
  GetCalcFields(buffer);
  cursor_->GetCurrentKey(
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer) + bookmarkOffset_,
                              static_cast<std::size_t>(BookmarkSize())));
}

// Reaching either end is a normal outcome and becomes grBOF or grEOF without an error. Other codes
// become grError, and they raise only when the caller asked for checking.
db::TGetResult TQuarixDataSet::RecordNotFetched(char* buffer, TErrorCode code,
                                                std::string_view message, bool doCheck) {
  TRecInfo& info = InfoOf(buffer);
  switch (code) {
    case QUARIX_BOF:
      info.RecNo = cursor_->GetRecNo();
      return db::grBOF;
    case QUARIX_EOF:
      info.RecNo = cursor_->GetRecNo();
      return db::grEOF;
    default:
      if (code == QUARIX_NOCURRREC) info.RecNo = cursor_->GetRecNo();
      if (doCheck) cursor_->RaiseIfError(code, message);
      return db::grError;
  }
}

void TQuarixDataSet::InternalInitRecord(char* buffer) {
  if (cursor_ == nullptr) return;
  // Clears the record, then fills the fields' default values.
  cursor_->SetDefaultValues(RecordOf(buffer));
}

// The new row has no place in the table yet: its number is 0, and the bfInserted flag makes
// GetCurrentRecord refuse to read it from the cursor.
void TQuarixDataSet::InitRecord(char* buffer) {
  TQuarixBaseDataSet::InitRecord(buffer);
  InfoOf(buffer).RecNo = 0;
  InfoOf(buffer).Flag = db::bfInserted;
}

// The calculated area starts directly behind the record, at recordSize_. The alignment gap comes
// after it and is left alone.
void TQuarixDataSet::ClearCalcFields(char* buffer) {
  if (CalcFieldsSize() > 0)
    std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Reads the active row again from the cursor instead of copying the active buffer, so unsaved
// changes are not included. An empty dataset or a row not yet stored gives false.
bool TQuarixDataSet::GetCurrentRecord(char* buffer) {
  if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != db::bfCurrent)
    return false;
  UpdateCursorPos();
  return cursor_->GetCurRecord(RecordOf(buffer), false) == QUARIX_NONE;
}

int TQuarixDataSet::GetNextRecords() { return TQuarixBaseDataSet::GetNextRecords(); }
int TQuarixDataSet::GetPriorRecords() { return TQuarixBaseDataSet::GetPriorRecords(); }

void TQuarixDataSet::InternalFirst() { CheckCursor().SetToBegin(); }
void TQuarixDataSet::InternalLast() {
  // Posting a new record places the cursor on it: going to the end first,
  // as the insert buffer asks, would be a wasted descent.
  if (posting_ && State() == db::dsInsert) return;
  CheckCursor().SetToEnd();
}

// With FilterRecordCounts off and a filter in force, the result is the cursor's total count.
// Without an engine component the setting counts as on.
int TQuarixDataSet::GetRecordCount() const {
  CheckActive();
  if (cursor_ == nullptr) return 0;
  TQuarixEngine* engine = GetEngineComponent();
  const bool filterCounts = engine == nullptr || engine->FilterRecordCounts();
  // A filter pointer alone proves nothing, because DeactivateFilters leaves the filters in place.
  // The dataset must also be filtered or in find mode.
  const bool filtersOn =
      (Filtered() || findMode_) && (exprFilter_ != nullptr || funcFilter_ != nullptr);
  if (!filterCounts && filtersOn) return cursor_->GetTotalRecordCount();
  return cursor_->GetRecordCount();
}

// Asks for the cursor's own count whatever FilterRecordCounts says, unlike GetRecordCount.
int TQuarixDataSet::GetFilteredRecordCount() {
  CheckActive();
  return cursor_ == nullptr ? 0 : cursor_->GetRecordCount();
}

int TQuarixDataSet::GetRecNo() const {
  CheckActive();
  const char* b = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (b == nullptr) return 0;
  // Both marks mean that the row was posted in bulk and its number was never looked up. The search
  // happens on the first request, and its result is kept in the buffer for later ones.
  if (InfoOf(b).RecNo == kRecNoToFind || InfoOf(b).RecNo == kBookmarkToMake)
    return const_cast<TQuarixDataSet*>(this)->FindPostedRecNo(const_cast<char*>(b));
  return InfoOf(b).RecNo;
}

int TQuarixDataSet::FindPostedRecNo(char* buffer) {
  const std::span<const std::uint8_t> bookmark(BookmarkOf(buffer),
                                               static_cast<std::size_t>(BookmarkSize()));
  TRecInfo& info = InfoOf(buffer);
  // Must follow the call to BookmarkOf above, which recognises an unmade bookmark by the mark in
  // RecNo. Clearing the number first would return a bookmark that was never built. The 0 stays as
  // the answer if the row is not found.
  info.RecNo = 0;
  if (cursor_ == nullptr) return 0;
  // The row's bookmark places the cursor on it; the dataset places the
  // cursor again on whatever row it next reads from.
  CursorPosChanged();
  if (cursor_->SetToBookmark(bookmark, false, false)) info.RecNo = cursor_->GetRecNo();
  return info.RecNo;
}

const std::uint8_t* TQuarixDataSet::BookmarkOf(const char* buffer) const {
  // Buffers are the dataset's own; a const reader may complete one.
  auto* b = const_cast<char*>(buffer);
  auto* bookmark = reinterpret_cast<std::uint8_t*>(b) + bookmarkOffset_;
  TRecInfo& info = InfoOf(b);
  // The bookmark put off by TakePostedRecord is built on first use. The mark then changes to
  // kRecNoToFind, so it is built once and only the number remains to be found.
  if (info.RecNo == kBookmarkToMake && cursor_ != nullptr) {
    // The record part is still the row as stored: an edit places the
    // cursor by this bookmark before it changes anything.
    cursor_->BuildKeyFromRecord(
        RecordOf(b), std::span<std::uint8_t>(bookmark, static_cast<std::size_t>(BookmarkSize())));
    info.RecNo = kRecNoToFind;
  }
  return bookmark;
}

void TQuarixDataSet::SetRecNoImpl(int value) {
  CheckBrowseMode();
  // Asking for the row already shown does nothing, so no scroll events are raised.
  if (value == RecNo()) return;
  DoBeforeScroll();
  CheckCursor().SetToRecNo(value);
  Resync(db::rmCenter);
  DoAfterScroll();
}

// Follows the same test as GetRecordCount: a filter in force makes the dataset unsequenced, unless
// the engine is set to report total counts even under filters.
bool TQuarixDataSet::IsSequencedImpl() const {
  if (cursor_ == nullptr) return false;
  TQuarixEngine* engine = GetEngineComponent();
  const bool filterCounts = engine == nullptr || engine->FilterRecordCounts();
  if (!filterCounts) return true;
  const bool filtersOn =
      (Filtered() || findMode_) && (exprFilter_ != nullptr || funcFilter_ != nullptr);
  return !filtersOn;
}

// Block reading also sets the cursor's read-ahead. A size of 0 is ignored by SetReadAheadSize, so
// the last count stays in force after block reading is switched off.
void TQuarixDataSet::SetBlockReadSize(int value) {
  TQuarixBaseDataSet::SetBlockReadSize(value);
  SetReadAheadSize(value);
}

void TQuarixDataSet::SetReadAheadSize(int value) {
  if (value <= 0 || value == readAhead_) return;
  readAhead_ = value;
  // An open cursor takes the new count at once.
  if (cursor_ != nullptr) cursor_->SetReadAheadCount(static_cast<std::uint32_t>(value));
}

void TQuarixDataSet::FlushBuffers() {
  CheckActive();
  TDataCursor& c = CheckCursor();
  // The cursor's own buffers are flushed only with exclusive access and outside a transaction. In
  // the other cases just the operating system's buffers are flushed.
  if (c.Exclusive() && !c.InTransaction()) c.FlushBuffers(true, false, true, true, true);
  c.FlushOSBuffers();
}

// Reads the identifier out of the buffer of the row being shown or calculated, so the cursor's
// position does not matter.
std::int32_t TQuarixDataSet::GetRecordID() {
  CheckActive();
  char* b = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (b == nullptr) return 0;
  return TDataCursor::GetRecordID(RecordOf(b));
}

// ---- Field values ----

bool TQuarixDataSet::GetActiveRecordBuffer(std::uint8_t*& buffer) {
  buffer = nullptr;
  // Decides which record a field refers to, and the temporary states rely on it: switching to
  // dsSetKey or dsFilter makes ordinary field access work on a key buffer or on filterBuffer_.
  // States not listed have no record, and the result is false.
  switch (State()) {
    case db::dsSetKey:
      buffer = keys_.at(static_cast<std::size_t>(keyIndex_)).Record.data();
      break;
    case db::dsCalcFields:
      buffer = reinterpret_cast<std::uint8_t*>(CalcBuffer());
      break;
    case db::dsFilter:
      buffer = filterBuffer_;
      break;
    // Filled by InternalEdit, or by DoOnNewRecord when copying on append.
    case db::dsOldValue:
      buffer = oldRecord_.empty() ? nullptr : oldRecord_.data();
      break;
    case db::dsEdit:
    case db::dsInsert:
    case db::dsNewValue:
      buffer = reinterpret_cast<std::uint8_t*>(ActiveBuffer());
      break;
    case db::dsBrowse:
    case db::dsBlockRead:
      // An empty dataset still has an active buffer but no row in it, so browsing gets no record.
      // Inserting, above, makes no such test, because the first row of an empty table must be
      // writable.
      if (!IsEmpty()) buffer = reinterpret_cast<std::uint8_t*>(ActiveBuffer());
      break;
    default:
      break;
  }
  return buffer != nullptr;
}

// Copies the stored value at its full length, so the buffer must have room for all of it. A null
// buffer only asks whether the field has a value. The overload taking a field limits the copy to
// that field's size.
bool TQuarixDataSet::GetFieldData(int fieldNo, void* buffer) {
  std::uint8_t* record = nullptr;
  if (!GetActiveRecordBuffer(record) || cursor_ == nullptr) return false;
  const TFieldDesc* desc = DescOf(fieldNo);
  if (desc == nullptr) return false;
  const TFieldValue value = cursor_->ReadFieldValue(*desc, RecordOf(record));
  if (value.IsNull) return false;
  if (buffer != nullptr && !value.Bytes.empty())
    std::memcpy(buffer, value.Bytes.data(), value.Bytes.size());
  return true;
}

bool TQuarixDataSet::GetFieldData(db::TField* field, void* buffer) {
  const int fieldNo = field->FieldNo();
  if (fieldNo > 0) {
    std::uint8_t* record = nullptr;
    if (State() == db::dsBrowse) {
      // Browsing is what a scan reads in: no walk through the states.
      if (!IsEmpty()) record = reinterpret_cast<std::uint8_t*>(ActiveBuffer());
    } else {
      GetActiveRecordBuffer(record);
    }
    if (record == nullptr || cursor_ == nullptr) return false;
    const TFieldDesc* desc = DescOf(fieldNo);
    if (desc == nullptr) return false;
    const TFieldValue value = cursor_->ReadFieldValue(*desc, RecordOf(record));
    if (value.IsNull) return false;
    if (buffer != nullptr) {
      const int size = field->DataSize();
      const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
      // Copies no more than the field's own size and fills the rest with zeros: a stored value of
      // 2 bytes read into a field of 4 gives 2 copied bytes and 2 zeros.
      const std::size_t n = std::min(room, value.Bytes.size());
      if (n == 4) {
        // The common whole number, copied without a library call.
        std::memcpy(buffer, value.Bytes.data(), 4);
      } else if (n > 0) {
        std::memcpy(buffer, value.Bytes.data(), n);
      }
      if (n < room) std::memset(static_cast<char*>(buffer) + n, 0, room - n);
    }
    return true;
  }
  // Calculated and lookup fields live in the calculated area.
  const db::TDataSetState s = State();
  const char* b = nullptr;
  // Only these states have a calculated area to read. An insert is accepted even when the dataset
  // is still empty, while in other states an empty dataset gives no value.
  if (s == db::dsCalcFields)
    b = CalcBuffer();
  else if (s == db::dsBrowse || s == db::dsEdit || s == db::dsInsert || s == db::dsBlockRead)
    b = IsEmpty() && s != db::dsInsert ? nullptr : ActiveBuffer();
  if (b == nullptr) return false;
  return ReadCalcField(b + recordSize_, field, buffer);
}

void TQuarixDataSet::SetFieldData(db::TField* field, const void* buffer) {
  const db::TDataSetState s = State();
  // The test relies on the order of the states: those from dsEdit to dsNewValue in the enumeration
  // accept values.
  if (!((s >= db::dsEdit && s <= db::dsNewValue) || s == db::dsInternalCalc))
    db::DatabaseError("Table is not in edit or insert mode", this);
  // A key may only hold fields of the current index. If no key fields are known, just the test for
  // negative field numbers remains.
  if (s == db::dsSetKey &&
      (field->FieldNo() < 0 || (!keyFieldNumbers_.empty() && !GetIsIndexField(field))))
    db::DatabaseErrorFmt("Field '%s' is not in the current index", {field->DisplayName()}, this);
  if (field->FieldNo() < 1) {
    char* b = s == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (b != nullptr) WriteCalcField(b + recordSize_, field, buffer);
  } else {
    // Calculating may set calculated fields only. The stored fields of the row must stay as they
    // are.
    if (s == db::dsCalcFields) db::DatabaseError("Table is not in edit or insert mode", this);
    // Read-only fields still accept values in dsSetKey and dsFilter, where the write goes to a key
    // or search record and not to the row being edited.
    if (field->ReadOnly() && s != db::dsSetKey && s != db::dsFilter)
      db::DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()}, this);
    // Validation comes before the write, so a rejected value leaves the record unchanged.
    field->Validate(buffer);
    std::uint8_t* record = nullptr;
    if (!GetActiveRecordBuffer(record) || cursor_ == nullptr) return;
    const int fieldNo = field->FieldNo();
    const TFieldDesc* desc = DescOf(fieldNo);
    if (desc == nullptr) return;
    if (field->FieldKind() != db::fkInternalCalc) {
      const TFieldDesc& target = numbersArePositions_ ? *desc : cursor_->FieldDescByNumber(fieldNo);
      const auto* value = static_cast<const std::uint8_t*>(buffer);
      const std::size_t dataSize = static_cast<std::size_t>(std::max(field->DataSize(), 0));
      // The cursor reads the whole width of the field's value from the
      // buffer: one narrower than that is widened with zeros first.
      const std::size_t width = target.FieldType == ftBlob ? 4u : target.PhysicalSize;
      if (buffer != nullptr && dataSize < width) {
        // The scratch vector is a member so that its memory is reused from one write to the next.
        // For a value of 2 bytes and a target of 4, the 2 bytes are copied to the front and zeros
        // follow.
        std::vector<std::uint8_t>& wide = valueScratch_;
        wide.assign(std::max({std::size_t{desc->Size}, dataSize, width}) + 8, 0);
        std::memcpy(wide.data(), buffer, dataSize);
        value = wide.data();
      }
      // A null buffer arrives here as a null value pointer, which is how a field is set to NULL.
      cursor_->WriteFieldValue(target, RecordOf(record), false, false, value);
    }
  }
  // Remembered for PostKeyBuffer and SetCursorRange, which treat an unmodified key as absent.
  if (s == db::dsSetKey) keys_.at(static_cast<std::size_t>(keyIndex_)).Modified = true;
  // Controls are told only about changes to what they show, so values set while calculating,
  // filtering or searching stay silent.
  if (s != db::dsCalcFields && s != db::dsFilter && s != db::dsNewValue) {
    DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(field));
    // Computed fields may change with any stored one, so each of them is announced too, apart from
    // the field already reported.
    if (field->FieldNo() > 0 && cursor_ != nullptr && cursor_->HasComputedFields()) {
      for (db::TField* f : Fields().List()) {
        const TFieldDesc* d =
            f->FieldNo() > 0 ? cursor_->FindCursorFieldByNumber(f->FieldNo()) : nullptr;
        if (f != field && d != nullptr && d->Computed)
          DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(f));
      }
    }
  }
}

bool TQuarixDataSet::GetIsIndexField(db::TField* field) {
  return field->FieldNo() > 0 && std::find(keyFieldNumbers_.begin(), keyFieldNumbers_.end(),
                                           field->FieldNo()) != keyFieldNumbers_.end();
}

void TQuarixDataSet::SetStateFieldValue(db::TDataSetState state, db::TField* field,
                                        const db::Variant& value) {
  // Old values are a copy of the row as it was before the edit, so they cannot be assigned.
  if (state == db::dsOldValue)
    db::DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()}, this);
  TQuarixBaseDataSet::SetStateFieldValue(state, field, value);
}

// The buffer grows if needed but never shrinks, so the caller must go by the returned count and
// not by the buffer's size.
int TQuarixDataSet::GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& buffer) {
  std::uint8_t* record = nullptr;
  if (!GetActiveRecordBuffer(record) || cursor_ == nullptr) return 0;
  const std::span<std::uint8_t> span = RecordOf(record);
  const std::uint32_t size = cursor_->Blobs().OpenBlob(fieldNo, span, false, false, kBlobOpenRead);
  std::uint32_t read = 0;
  try {
    if (buffer.size() < size) buffer.resize(size);
    read = cursor_->Blobs().GetBlob(fieldNo, span, false,
                                    std::span<std::uint8_t>(buffer.data(), size), 0);
  } catch (...) {
    // The BLOB opened above must be freed on this path as well as on the normal one, or it would
    // stay open on the record.
    cursor_->Blobs().FreeBlob(fieldNo, span, false);
    throw;
  }
  cursor_->Blobs().FreeBlob(fieldNo, span, false);
  return static_cast<int>(read);
}

std::unique_ptr<db::TStream> TQuarixDataSet::CreateBlobStream(db::TField* field,
                                                              db::TBlobStreamMode mode) {
  return std::make_unique<TQuarixBlobStream>(*this, *field, mode);
}

void TQuarixDataSet::CloseBlob(db::TField* field) {
  std::uint8_t* record = nullptr;
  if (!GetActiveRecordBuffer(record) || cursor_ == nullptr) return;
  const std::span<std::uint8_t> span = RecordOf(record);
  // Nothing is attempted when no BLOB is open, and an error while freeing is swallowed, so closing
  // a stream does not raise from here.
  if (cursor_->Blobs().IsOpenBlob(nullptr) || cursor_->Blobs().OpenBlobCount() > 0) {
    try {
      cursor_->Blobs().FreeBlob(field->FieldNo(), span, false);
    } catch (...) {
    }
  }
}

// ---- Editing under record locks ----

void TQuarixDataSet::InternalEdit() {
  TDataCursor& c = CheckCursor();
  // The row edited is the active one, wherever the cursor stands.
  UpdateCursorPos();
  char* b = ActiveBuffer();
  const TErrorCode code = c.GetCurRecord(RecordOf(b), true);
  // The row as just read becomes the old values that dsOldValue returns during the edit.
  std::copy_n(reinterpret_cast<std::uint8_t*>(b), recordSize_, oldRecord_.begin());
  c.RaiseIfError(code, "");
}

void TQuarixDataSet::InternalPost() {
  TQuarixBaseDataSet::InternalPost();
  TDataCursor& c = CheckCursor();
  // Cleared before the write, so a post that fails cannot leave the mark of an earlier bulk row
  // for TakePostedRecord.
  bulkPosted_ = false;
  if (State() == db::dsEdit) {
    c.ModifyRecord(RecordOf(ActiveBuffer()), true);
  } else if (State() == db::dsInsert) {
    // During a bulk append the cursor is told not to place itself on the new row, which is what
    // makes TakePostedRecord necessary.
    c.AppendRecord(RecordOf(ActiveBuffer()), !bulkAppend_);
    bulkPosted_ = bulkAppend_;
  }
  // Values written through BLOB streams are stored now; none stays open.
  if (c.Blobs().OpenBlobCount() > 0) c.Blobs().FreeAllBlobs(true);
}

bool TQuarixDataSet::TakePostedRecord(char* buffer) {
  // The mark is taken and cleared at once, so it holds for the one post just made. Returning false
  // sends the caller to the usual read.
  const bool bulk = bulkPosted_;
  bulkPosted_ = false;
  // The cursor was not placed in its order for the new row, so the window
  // read around it would be a stale one, from wherever the cursor last
  // stood; what the buffer is to show is the row as the cursor stored it,
  // which the cursor still holds. A filter or a range could hide the row:
  // that is for the usual read to settle.
  if (!bulk || buffer == nullptr || cursor_ == nullptr || cursor_->IsRemote() ||
      cursor_->FilterCount() > 0 || cursor_->RangeActive() || findMode_)
    return false;
  const std::span<const std::uint8_t> stored = cursor_->GetCurrentRecordBuffer();
  const std::span<std::uint8_t> record = RecordOf(reinterpret_cast<std::uint8_t*>(buffer));
  std::copy_n(stored.begin(), std::min(stored.size(), record.size()), record.begin());
  // The cursor's key and number are those of where it last stood. The
  // bookmark is made from the row itself, so that whatever next uses the
  // cursor (an edit, a move, a grid filling its rows) places it on this
  // row first; its number in the order is not known without that search,
  // which waits until someone asks for it. A load appends the next row
  // before anyone asks: the bookmark too waits (BookmarkOf), where the
  // buffer holds the whole stored row.
  TRecInfo& info = InfoOf(buffer);
  info.Flag = db::bfCurrent;
  info.RecNo = kRecNoToFind;
  // A load that took the handler away would otherwise pay for the whole
  // calculating pass on every row to clear a few bytes.
  if (bulkClearsCalc_ && !OnCalcFields)
    TQuarixDataSet::ClearCalcFields(buffer);
  else
    GetCalcFields(buffer);
  // Equal sizes mean the whole stored row is now in the buffer, so BookmarkOf can build the key
  // from it later. Otherwise bytes would be missing there, and the key is built now from the
  // cursor's record.
  if (stored.size() == record.size())
    info.RecNo = kBookmarkToMake;
  else
    cursor_->BuildKeyFromRecord(
        stored, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer) + bookmarkOffset_,
                                        static_cast<std::size_t>(BookmarkSize())));
  return true;
}

void TQuarixDataSet::BeginBulkAppend() {
  CheckActive();
  CheckBrowseMode();
  // Filling an empty in-memory table, the primary index is written once
  // at the end.
  CheckCursor().BulkPrimaryKeys().Begin();
  // The fields do not change while the dataset is open.
  bulkClearsCalc_ = CalculatesOnlyByHandler();
  for (int i = 0; i < Fields().Count() && bulkClearsCalc_; ++i)
    bulkClearsCalc_ = Fields().Fields(i)->FieldKind() != db::fkLookup;
  // Set last, so an error in the steps above leaves the dataset in its normal way of posting.
  bulkAppend_ = true;
}

void TQuarixDataSet::EndBulkAppend() {
  if (!bulkAppend_) return;
  bulkAppend_ = false;
  // A row begun but not posted is dropped, not stored.
  if (State() == db::dsInsert) Cancel();
  if (cursor_ != nullptr) cursor_->BulkPrimaryKeys().End();
  // The cursor's place in the order was not kept up while the rows went in.
  if (Active()) First();
}

// Rows added directly are appended to the table whether the caller asked to insert or to append.
void TQuarixDataSet::InternalAddRecord(char* buffer, bool /*append*/) {
  CheckCursor().AppendRecord(RecordOf(buffer));
}

void TQuarixDataSet::InternalCancel() {
  if (cursor_ == nullptr) return;
  if (State() == db::dsEdit) cursor_->CancelRecord();
  char* b = ActiveBuffer();
  if (b != nullptr) cursor_->Blobs().FreeRecordBlobs(RecordOf(b));
  // Values changed through BLOB streams are dropped with the edit.
  if (cursor_->Blobs().OpenBlobCount() > 0) cursor_->Blobs().FreeAllBlobs(true);
}

void TQuarixDataSet::InternalDelete() {
  UpdateCursorPos();
  // Lets go of an edit in progress and of BLOBs held by the active buffer before the row itself is
  // deleted.
  InternalCancel();
  FreeFieldBuffers();
  CheckCursor().DeleteRecord(RecordOf(ActiveBuffer()));
}

void TQuarixDataSet::DoOnNewRecord() {
  // The new row starts as a copy of the one the cursor stands on, and the old values get the same
  // copy. If there is nothing to copy the old values are emptied. This comes before the base
  // class's step, so code run from there already finds the copied values.
  if (copyOnAppend_ && cursor_ != nullptr) {
    UpdateCursorPos();
    char* b = ActiveBuffer();
    if (b != nullptr && cursor_->CloneCurRecord(RecordOf(b)) == QUARIX_NONE)
      std::copy_n(reinterpret_cast<std::uint8_t*>(b), recordSize_, oldRecord_.begin());
    else
      cursor_->ClearRecordBuffer(oldRecord_);
  }
  TQuarixBaseDataSet::DoOnNewRecord();
}

// While posting_ is set, InternalLast skips the move to the end during an insert. It must be reset
// on failure too, or later calls to InternalLast would be skipped while inserting.
void TQuarixDataSet::Post() {
  posting_ = true;
  try {
    TQuarixBaseDataSet::Post();
  } catch (...) {
    posting_ = false;
    throw;
  }
  posting_ = false;
  // In key entry, posting means accepting the key buffer. Nothing is written to the table.
  if (State() == db::dsSetKey) PostKeyBuffer(true);
}

void TQuarixDataSet::Cancel() {
  TQuarixBaseDataSet::Cancel();
  // Puts back the key buffer that SetKeyBuffer saved.
  if (State() == db::dsSetKey) PostKeyBuffer(false);
}

// ---- Bookmarks ----

db::TBookmarkFlag TQuarixDataSet::GetBookmarkFlag(const char* buffer) const {
  return static_cast<db::TBookmarkFlag>(InfoOf(buffer).Flag);
}

void TQuarixDataSet::SetBookmarkFlag(char* buffer, db::TBookmarkFlag flag) {
  InfoOf(buffer).Flag = flag;
}

void TQuarixDataSet::GetBookmarkData(const char* buffer, void* data) const {
  // Going through BookmarkOf builds a bookmark that was put off, so the copy is a complete one.
  std::memcpy(data, BookmarkOf(buffer), static_cast<std::size_t>(BookmarkSize()));
}

void TQuarixDataSet::SetBookmarkData(char* buffer, const void* data) {
  std::memcpy(buffer + bookmarkOffset_, data, static_cast<std::size_t>(BookmarkSize()));
  // A bookmark supplied from outside must not be overwritten by one built later from the record.
  // Only the number is still to be found.
  if (InfoOf(buffer).RecNo == kBookmarkToMake) InfoOf(buffer).RecNo = kRecNoToFind;
}

void TQuarixDataSet::InternalGotoBookmark(const db::TBookmark& bookmark) {
  TDataCursor& c = CheckCursor();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bookmark.data());
  // A bookmark whose row cannot be found raises an error here, while BookmarkValid answers the
  // same question with false.
  if (!c.SetToBookmark(std::span<const std::uint8_t>(p, bookmark.size()), false, false))
    c.RaiseCursorError(QUARIX_RECNOTFOUND);
}

void TQuarixDataSet::InternalSetToRecord(char* buffer) {
  TDataCursor& c = CheckCursor();
  c.SetToBookmark(
      std::span<const std::uint8_t>(BookmarkOf(buffer), static_cast<std::size_t>(BookmarkSize())),
      false, false);
}

bool TQuarixDataSet::BookmarkValid(const db::TBookmark& bookmark) {
  if (cursor_ == nullptr || bookmark.empty()) return false;
  // Testing a bookmark moves the cursor, so the dataset is told beforehand that its position no
  // longer holds.
  CursorPosChanged();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bookmark.data());
  return cursor_->SetToBookmark(std::span<const std::uint8_t>(p, bookmark.size()), false, false);
}

// An empty bookmark sorts after a filled one, and two empty ones are equal. Filled ones are
// compared as index keys over their common length, and the result is reduced to -1, 0 or 1. A
// closed dataset has no key order, so the answer is 0.
int TQuarixDataSet::CompareBookmarks(const db::TBookmark& b1, const db::TBookmark& b2) {
  if (b1.empty() && b2.empty()) return 0;
  if (b1.empty()) return 1;
  if (b2.empty()) return -1;
  if (cursor_ == nullptr) return 0;
  const std::size_t n = std::min(b1.size(), b2.size());
  const int r = cursor_->CompareKeys(reinterpret_cast<const std::uint8_t*>(b1.data()),
                                     reinterpret_cast<const std::uint8_t*>(b2.data()),
                                     static_cast<std::uint32_t>(n));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- Filters ----

TFilter* TQuarixDataSet::NewExpressionFilter() {
  if (Filter().empty() || cursor_ == nullptr) return nullptr;
  // Property text is UTF-8, while the cursor takes expressions in code page 1252.
  const std::string text = Utf8ToCp1252(Filter());
  return cursor_->AddFilter(this, text.c_str(), (FilterOptions() & db::foNoPartialCompare) != 0,
                            (FilterOptions() & db::foCaseInsensitive) != 0, false, false, nullptr,
                            false, nullptr);
}

// The dataset passes itself as user data, which FilterCallback casts back. Without a handler there
// is no filter, and the slot stays empty.
TFilter* TQuarixDataSet::NewCallbackFilter() {
  if (!OnFilterRecord() || cursor_ == nullptr) return nullptr;
  return cursor_->AddFilter(this, nullptr, false, false, false, false, &FilterCallback, false,
                            nullptr);
}

// The callers build the replacement before this runs, so an expression that fails to compile
// leaves the old filter in force. A null replacement just removes the old one.
void TQuarixDataSet::ReplaceFilter(TFilter*& slot, TFilter* replacement) {
  if (cursor_ == nullptr) return;
  const bool active = Filtered() || findMode_;
  if (active) CursorPosChanged();
  if (slot != nullptr) {
    TFilter* old = slot;
    // Cleared before the drop, so the slot does not point to a filter that is going away, even if
    // dropping throws.
    slot = nullptr;
    cursor_->DropFilter(old);
  }
  slot = replacement;
  if (active && slot != nullptr) cursor_->ActivateFilter(slot);
}

void TQuarixDataSet::ActivateFilters() {
  const bool wasOn = findMode_;
  // Filters are only activated while the dataset counts as filtered.
  findMode_ = true;
  try {
    ReplaceFilter(exprFilter_, NewExpressionFilter());
    ReplaceFilter(funcFilter_, NewCallbackFilter());
  } catch (...) {
    findMode_ = wasOn;
    throw;
  }
  findMode_ = wasOn;
}

// The filters are switched off but stay with the cursor and in their slots until ActivateFilters
// replaces them.
void TQuarixDataSet::DeactivateFilters() {
  if (cursor_ == nullptr) return;
  if (funcFilter_ != nullptr) cursor_->DeactivateFilter(funcFilter_);
  if (exprFilter_ != nullptr) cursor_->DeactivateFilter(exprFilter_);
}

bool TQuarixDataSet::FilterCallback(void* userData, std::uint16_t /*recordSize*/,
                                    const std::uint8_t* record, std::int32_t /*recordNo*/) {
  auto* self = static_cast<TQuarixDataSet*>(userData);
  if (!self->OnFilterRecord()) return true;
  bool accept = true;
  // In dsFilter, field reads resolve to filterBuffer_, so the handler sees the candidate record
  // through the ordinary fields. The previous state and buffer are saved because the callback can
  // run during another filter or search.
  const db::TDataSetState saved = self->SetTempState(db::dsFilter);
  std::uint8_t* savedBuffer = self->filterBuffer_;
  self->filterBuffer_ = const_cast<std::uint8_t*>(record);
  try {
    self->OnFilterRecord()(self, accept);
  } catch (...) {
    ShowFilterException(std::current_exception());
    // A handler that throws does not hide the row: the error is shown and the record is accepted.
    accept = true;
  }
  self->filterBuffer_ = savedBuffer;
  self->RestoreState(saved);
  return accept;
}

// The expression is compiled at once only on an open, filtered dataset. In other cases the text is
// just stored and used when filtering starts. Setting the same text again still goes to the first
// row.
void TQuarixDataSet::SetFilterText(const std::string& text) {
  const bool changed = text != Filter();
  if (Active() && Filtered()) {
    CheckBrowseMode();
    TQuarixBaseDataSet::SetFilterText(text);
    if (changed) ReplaceFilter(exprFilter_, NewExpressionFilter());
    First();
    return;
  }
  TQuarixBaseDataSet::SetFilterText(text);
}

void TQuarixDataSet::SetFilterOptions(db::TFilterOptions options) {
  const bool changed = options != FilterOptions();
  if (Active() && Filtered()) {
    CheckBrowseMode();
    TQuarixBaseDataSet::SetFilterOptions(options);
    if (changed) ReplaceFilter(exprFilter_, NewExpressionFilter());
    First();
    return;
  }
  TQuarixBaseDataSet::SetFilterOptions(options);
}

void TQuarixDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (value != Filtered()) {
      TQuarixBaseDataSet::SetFiltered(value);
      CursorPosChanged();
      // The new Filtered value is already set at this point. Turning it off leaves the filters
      // active while find mode still needs them.
      if (value)
        ActivateFilters();
      else if (!findMode_)
        DeactivateFilters();
    }
    First();
    return;
  }
  TQuarixBaseDataSet::SetFiltered(value);
}

void TQuarixDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  // Two handlers cannot be compared, so on an open, filtered dataset the callback filter is always
  // rebuilt.
  TQuarixBaseDataSet::SetOnFilterRecord(std::move(handler));
  if (Active() && Filtered()) {
    CheckBrowseMode();
    ReplaceFilter(funcFilter_, NewCallbackFilter());
    First();
  }
}

// A row found by the cursor may be gone by the time the dataset reads around it. That case counts
// as not found, while other engine errors pass on.
bool TQuarixDataSet::ResyncFound() {
  try {
    Resync(db::rmExact | db::rmCenter);
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() == QUARIX_NOCURRREC) return false;
    throw;
  }
  return true;
}

bool TQuarixDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // Without restart the search continues from the active row, so the cursor is brought there
  // first.
  UpdateCursorPos();
  TDataCursor& c = CheckCursor();
  // On an unfiltered dataset the filters are in force for this search only, and finish switches
  // them off again on both paths.
  const bool switchFind = !Filtered();
  if (switchFind) {
    findMode_ = true;
    try {
      ActivateFilters();
    } catch (...) {
      findMode_ = false;
      throw;
    }
  }
  bool found = false;
  auto finish = [&] {
    if (switchFind) {
      findMode_ = false;
      DeactivateFilters();
    }
  };
  try {
    // The search reads into a record of its own, so the active buffer stays untouched if nothing
    // is found.
    std::vector<std::uint8_t> record(recordSize_, 0);
    TErrorCode code;
    if (goForward) {
      if (restart) c.SetToBegin();
      code = c.GetNextRecord(record);
    } else {
      if (restart) c.SetToEnd();
      code = c.GetPriorRecord(record);
    }
    found = code == QUARIX_NONE;
  } catch (...) {
    finish();
    throw;
  }
  // Find mode ends before the rows are read again, so the found row appears among its unfiltered
  // neighbours.
  finish();
  if (found) found = ResyncFound();
  if (found) DoAfterScroll();
  return found;
}

// ---- Locate and Lookup ----

void TQuarixDataSet::WriteKeyValue(db::TField* field, const db::Variant& value) {
  // Both an empty and a null variant search for NULL.
  if (value.IsNull() || value.IsEmpty())
    field->Clear();
  else
    field->SetAsVariant(value);
}

// Converts the key values with the ordinary field setters, redirected into a separate record by
// dsFilter and filterBuffer_, and then lets the cursor search for them. The row found lands in the
// temporary buffer, from which Lookup reads. The cursor moves but the rows shown do not, so Locate
// has to resync.
bool TQuarixDataSet::LocateRecord(const std::string& keyFields, const db::Variant& keyValues,
                                  db::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  TDataCursor& c = CheckCursor();
  std::vector<db::TField*> fields;
  GetFieldList(fields, keyFields);
  if (fields.empty()) db::DatabaseError("No fields specified for locate", this);
  if (fields.size() > kMaxLocateFields) db::DatabaseError("Too many fields for locate", this);
  std::vector<std::uint8_t> values(recordSize_, 0);
  c.ClearRecordBuffer(values);
  std::vector<std::int16_t> numbers;
  std::uint16_t partial = 0;
  const db::TDataSetState saved = SetTempState(db::dsFilter);
  std::uint8_t* savedBuffer = filterBuffer_;
  filterBuffer_ = values.data();
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      db::TField* f = fields[i];
      if (f->IsBlob())
        db::DatabaseErrorFmt("Blob field '%s' not allowed in locate or lookup", {f->FieldName()},
                             this);
      // An array gives one value per field. A single value goes to the first field, and further
      // fields keep their cleared state.
      const db::Variant& v = keyValues.IsArray() ? keyValues[static_cast<int>(i)] : keyValues;
      if (keyValues.IsArray() || i == 0) WriteKeyValue(f, v);
      const TFieldDesc* desc = c.TableFieldDescByName(Utf8ToCp1252(f->FieldName()));
      if (desc == nullptr || f->FieldNo() <= 0)
        db::DatabaseErrorFmt("Campo '%s' no encontrado", {f->FieldName()}, this);
      numbers.push_back(static_cast<std::int16_t>(desc->FieldNo));
      // Only the last field can match partially, and only if it is text. The length counts bytes
      // in code page 1252: "Mü" gives 2, though it takes 3 bytes in UTF-8. The text is read back
      // through the field, so this must happen before the state is restored.
      if (i + 1 == fields.size() && (options & db::loPartialKey) != 0 &&
          desc->FieldType == ftString && !v.IsNull())
        partial = static_cast<std::uint16_t>(Utf8ToCp1252(f->AsString()).size());
    }
  } catch (...) {
    filterBuffer_ = savedBuffer;
    RestoreState(saved);
    throw;
  }
  filterBuffer_ = savedBuffer;
  RestoreState(saved);
  char* temp = TempBuffer();
  return c.Locate(static_cast<std::uint16_t>(numbers.size()), numbers, values, RecordOf(temp),
                  partial, (options & db::loCaseInsensitive) != 0);
}

bool TQuarixDataSet::Locate(const std::string& keyFields, const db::Variant& keyValues,
                            db::TLocateOptions options) {
  // This event comes even when nothing is found, while DoAfterScroll follows only a successful
  // move.
  DoBeforeScroll();
  if (!LocateRecord(keyFields, keyValues, options)) return false;
  if (!ResyncFound()) return false;
  DoAfterScroll();
  return true;
}

db::Variant TQuarixDataSet::Lookup(const std::string& keyFields, const db::Variant& keyValues,
                                   const std::string& resultFields) {
  // Options of 0 ask for a full match with regard to case. No resync follows, so the dataset stays
  // on its row.
  if (!LocateRecord(keyFields, keyValues, 0)) return db::Variant::Null();
  char* temp = TempBuffer();
  const db::TDataSetState saved = SetTempState(db::dsCalcFields);
  char* savedCalc = CalcBuffer();
  db::Variant result;
  try {
    // The found row takes the role of the calculation buffer, so both stored and calculated result
    // fields are read from it. It is set again after CalculateFields, so the read does not depend
    // on the buffer that call leaves behind.
    SetCalcBuffer(temp);
    CalculateFields(temp);
    SetCalcBuffer(temp);
    result = FieldValues(resultFields);
  } catch (...) {
    SetCalcBuffer(savedCalc);
    RestoreState(saved);
    throw;
  }
  SetCalcBuffer(savedCalc);
  RestoreState(saved);
  return result;
}

// ---- Saved filter state ----

void TQuarixDataSet::SaveFilterState() {
  savedFilter_.Saved = true;
  savedFilter_.Filtered = Filtered();
  savedFilter_.FindMode = findMode_;
  savedFilter_.Filter = Filter();
  savedFilter_.Options = FilterOptions();
  savedFilter_.ExprFilter = exprFilter_;
  savedFilter_.FuncFilter = funcFilter_;
  // The base class setters are called directly. This class's own would touch the cursor and move
  // to the first row.
  TQuarixBaseDataSet::SetFiltered(false);
  TQuarixBaseDataSet::SetFilterText("");
  TQuarixBaseDataSet::SetFilterOptions(0);
  findMode_ = false;
  // The filters live on in the cursor and savedFilter_ keeps their pointers. With the slots empty,
  // filters set in the meantime do not drop them.
  exprFilter_ = funcFilter_ = nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    savedKeys_[i] = keys_[i];
    ClearKeyBuffer(keys_[i]);
  }
}

// Unlike SaveFilterState this drops the filters for good and also removes an active range.
void TQuarixDataSet::ResetFilterState() {
  TQuarixBaseDataSet::SetFiltered(false);
  findMode_ = false;
  if (cursor_ != nullptr) {
    if (exprFilter_ != nullptr) cursor_->DropFilter(exprFilter_);
    if (funcFilter_ != nullptr) cursor_->DropFilter(funcFilter_);
  }
  exprFilter_ = funcFilter_ = nullptr;
  TQuarixBaseDataSet::SetFilterText("");
  TQuarixBaseDataSet::SetFilterOptions(0);
  if (cursor_ != nullptr && cursor_->RangeActive()) cursor_->ResetRange();
}

void TQuarixDataSet::RestoreFilterState() {
  if (!savedFilter_.Saved) return;
  if (cursor_ != nullptr) {
    // Whatever filters came in between give way to the remembered ones.
    if (exprFilter_ != nullptr) cursor_->DropFilter(exprFilter_);
    if (funcFilter_ != nullptr) cursor_->DropFilter(funcFilter_);
  }
  TQuarixBaseDataSet::SetFiltered(savedFilter_.Filtered);
  findMode_ = savedFilter_.FindMode;
  TQuarixBaseDataSet::SetFilterText(savedFilter_.Filter);
  TQuarixBaseDataSet::SetFilterOptions(savedFilter_.Options);
  exprFilter_ = savedFilter_.ExprFilter;
  funcFilter_ = savedFilter_.FuncFilter;
  for (std::size_t i = 0; i < keys_.size(); ++i) keys_[i] = savedKeys_[i];
  // Clearing the record of the applied range makes SetCursorRange see a difference and apply the
  // restored range again. If the restored range is empty too, the buffers match and nothing is
  // applied.
  ClearKeyBuffer(keys_[kiCurRangeStart]);
  ClearKeyBuffer(keys_[kiCurRangeEnd]);
  // A saved state serves one restore. A second call finds Saved false and returns.
  savedFilter_ = {};
  if (cursor_ != nullptr) SetCursorRange();
}

// ---- Key buffers and ranges ----

void TQuarixDataSet::SetKeyFieldCount(int count) {
  if (State() != db::dsSetKey) db::DatabaseError("Table is not in edit or insert mode", this);
  keys_.at(static_cast<std::size_t>(keyIndex_)).FieldCount = count;
}

void TQuarixDataSet::SetKeyBuffer(int index, bool clear) {
  CheckBrowseMode();
  keyIndex_ = index;
  TKeyBufferData& key = keys_.at(static_cast<std::size_t>(index));
  // The copy is taken before clearing, so Cancel brings back the key as it was before this call.
  keys_[kiSave] = key;
  if (clear) ClearKeyBuffer(key);
  SetState(db::dsSetKey);
  SetModified(key.Modified);
  DataEvent(db::deDataSetChange, 0);
}

void TQuarixDataSet::PostKeyBuffer(bool commit) {
  DataEvent(db::deCheckBrowseMode, 0);
  TKeyBufferData& key = keys_.at(static_cast<std::size_t>(keyIndex_));
  // A key modified in an earlier entry stays modified even if nothing was changed this time.
  if (commit)
    key.Modified = Modified() || key.Modified;
  else
    key = keys_[kiSave];
  SetState(db::dsBrowse);
  DataEvent(db::deDataSetChange, 0);
}

db::TField* TQuarixDataSet::IndexField(int index) {
  if (index < 0 || index >= KeyFieldCount()) db::DatabaseError("Field index out of range", this);
  const int number = keyFieldNumbers_[static_cast<std::size_t>(index)];
  db::TField* f = number > 0 ? Fields().FieldByNumber(number) : nullptr;
  if (f == nullptr) {
    // The numbers -1 and -2 stand for parts of an index that have no field object. Their names
    // serve only to make the message readable.
    std::string name = number == -1 ? "RecordID" : number == -2 ? "RecordHash" : "";
    if (name.empty() && cursor_ != nullptr) {
      const TFieldDesc* d = cursor_->FindCursorFieldByNumber(number);
      if (d != nullptr) name = Cp1252ToUtf8(d->Name);
    }
    db::DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
  }
  return f;
}

void TQuarixDataSet::SetKeyFields(int index, const std::vector<db::Variant>& values) {
  if (keyFieldNumbers_.empty()) db::DatabaseError("No fields defined for the current index", this);
  const int savedIndex = keyIndex_;
  keyIndex_ = index;
  // In dsSetKey a field write lands in the key buffer chosen by keyIndex_, so both must be set
  // before the values are written. Value i goes to field i of the index.
  const db::TDataSetState saved = SetTempState(db::dsSetKey);
  TKeyBufferData& key = keys_.at(static_cast<std::size_t>(index));
  try {
    ClearKeyBuffer(key);
    for (std::size_t i = 0; i < values.size(); ++i)
      WriteKeyValue(IndexField(static_cast<int>(i)), values[i]);
    key.FieldCount = static_cast<std::int32_t>(values.size());
    // With no values the key counts as unmodified, and SetCursorRange then passes an empty span
    // for that side.
    key.Modified = !values.empty();
  } catch (...) {
    RestoreState(saved);
    keyIndex_ = savedIndex;
    throw;
  }
  RestoreState(saved);
  keyIndex_ = savedIndex;
}

void TQuarixDataSet::SetLinkRanges(const std::vector<db::TField*>& masterFields) {
  const int savedIndex = keyIndex_;
  keyIndex_ = kiRangeStart;
  const db::TDataSetState saved = SetTempState(db::dsSetKey);
  TKeyBufferData& start = keys_[kiRangeStart];
  try {
    ClearKeyBuffer(start);
    start.Modified = true;
    for (std::size_t i = 0; i < masterFields.size(); ++i)
      IndexField(static_cast<int>(i))->SetAsVariant(masterFields[i]->AsVariant());
    start.FieldCount = static_cast<std::int32_t>(masterFields.size());
  } catch (...) {
    RestoreState(saved);
    keyIndex_ = savedIndex;
    throw;
  }
  RestoreState(saved);
  keyIndex_ = savedIndex;
  // Start and end are the same key, so the range holds the rows whose leading index fields equal
  // the master's values.
  keys_[kiRangeEnd] = start;
}

// Returns true only when a range was really applied, so calling it with unchanged keys costs no
// cursor work.
bool TQuarixDataSet::SetCursorRange() {
  if (SameKeyBuffer(keys_[kiRangeStart], keys_[kiCurRangeStart]) &&
      SameKeyBuffer(keys_[kiRangeEnd], keys_[kiCurRangeEnd]))
    return false;
  TDataCursor& c = CheckCursor();
  const TKeyBufferData& start = keys_[kiRangeStart];
  const TKeyBufferData& end = keys_[kiRangeEnd];
  c.SetRange(
      false,
      start.Modified ? std::span<const std::uint8_t>(start.Record)
                     : std::span<const std::uint8_t>(),
      start.FieldCount,
      end.Modified ? std::span<const std::uint8_t>(end.Record) : std::span<const std::uint8_t>(),
      end.FieldCount);
  // Recorded after SetRange has succeeded. If it throws, the old record stays and the next call
  // tries again.
  keys_[kiCurRangeStart] = start;
  keys_[kiCurRangeEnd] = end;
  return true;
}

// Only the record of the applied range is cleared. The requested start and end keys remain, so
// SetCursorRange can apply them later.
bool TQuarixDataSet::ResetCursorRange() {
  if (cursor_ == nullptr || !cursor_->RangeActive()) return false;
  cursor_->ResetRange();
  ClearKeyBuffer(keys_[kiCurRangeStart]);
  ClearKeyBuffer(keys_[kiCurRangeEnd]);
  return true;
}

void TQuarixDataSet::SwitchToIndex(const std::string& indexName) {
  ResetCursorRange();
  UpdateCursorPos();
  TDataCursor& c = CheckCursor();
  c.SetIndexName(Utf8ToCp1252(indexName));
  keyFieldNumbers_.clear();
  // The row buffers are freed before the layout changes, because the new index may have longer
  // keys and buffers of the old size could not hold its bookmarks.
  SetBufListSize(0);
  try {
    LayOutBuffers();
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Without row buffers the dataset cannot stay open, so a failed layout closes it before the
    // error passes on.
    SetState(db::dsInactive);
    CloseCursor();
    throw;
  }
  ReadKeyDescription();
  PlaceFieldsInRecord();
  // Key buffers hold records, not keys: they survive the switch, but the
  // applied range went with the old index.
  ClearKeyBuffer(keys_[kiCurRangeStart]);
  ClearKeyBuffer(keys_[kiCurRangeEnd]);
}

// ---- Callback bridges ----

void TQuarixDataSet::InstallProgress(TDataCursor& cursor, const TProgressEvent* event) {
  // Only the address of the event is kept, so the event must outlive the operation. For an empty
  // event the cursor gets no callback at all and makes no calls.
  bridge_->Progress = event;
  if (event != nullptr && *event)
    cursor.SetProgressCallback(&TBridge::OnProgress, bridge_.get());
  else
    cursor.SetProgressCallback(nullptr, nullptr);
}

void TQuarixDataSet::InstallStepped(TDataCursor& cursor,
                                    const TDataSetSteppedProgressEvent* stepped,
                                    const TDataSetLogEvent* log) {
  bridge_->Stepped = stepped;
  bridge_->Log = log;
  if (stepped != nullptr && *stepped)
    cursor.SetSteppedProgressCallback(&TBridge::OnStepped, bridge_.get());
  else
    cursor.SetSteppedProgressCallback(nullptr, nullptr);
  if (log != nullptr && *log)
    cursor.SetLogCallback(&TBridge::OnLog, bridge_.get());
  else
    cursor.SetLogCallback(nullptr, nullptr);
}

void TQuarixDataSet::InstallDataLost(TDataCursor& cursor) {
  if (OnDataLost)
    cursor.SetDataLostCallback(&TBridge::OnDataLost, bridge_.get());
  else
    cursor.SetDataLostCallback(nullptr, nullptr);
}

// Called after an operation and from catch blocks before they rethrow, so it must not throw
// itself. The bridge keeps its event pointers, but the cursor no longer reaches them.
void TQuarixDataSet::ClearCallbacks(TDataCursor& cursor) noexcept {
  cursor.SetProgressCallback(nullptr, nullptr);
  cursor.SetSteppedProgressCallback(nullptr, nullptr);
  cursor.SetLogCallback(nullptr, nullptr);
  cursor.SetDataLostCallback(nullptr, nullptr);
}

// ---- Import, export and streams ----

void TQuarixDataSet::DoImportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                                   bool readHeaders, const std::vector<std::string>& fields) {
  if (Active()) CheckBrowseMode();
  TDelimitedTextOptions o;
  o.FileName = fileName;
  o.Delimiter = delimiter;
  o.FieldNamesFirst = readHeaders;
  o.ProgressWanted = static_cast<bool>(OnImportProgress);
  // With headers the file names its own columns, and the fields argument is not used. Without them
  // the columns follow the list given or, if that is empty, the cursor's field order.
  if (!readHeaders) {
    if (fields.empty()) {
      for (std::size_t i = 0; i < cursor.GetFieldCount(); ++i)
        o.Fields.push_back(cursor.FieldAt(i + 1));
    } else {
      for (const std::string& name : fields) {
        const std::string n = Utf8ToCp1252(name);
        // An unknown name still takes a place, with an empty description, so later columns keep
        // their position: for ID, Extra, Name with no field Extra, Name stays the third column.
        o.Fields.push_back(cursor.HasField(n) ? cursor.FieldDescByName(n) : TFieldDesc{});
      }
    }
  }
  InstallProgress(cursor, &OnImportProgress);
  try {
    TTableMaintenance::For(cursor)->ImportTable(o);
  } catch (...) {
    ClearCallbacks(cursor);
    throw;
  }
  ClearCallbacks(cursor);
  // The import moves the cursor and adds rows, so the dataset puts the cursor back and reads its
  // window again.
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync(0);
  }
}

void TQuarixDataSet::DoExportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                                   bool writeHeaders, const std::vector<std::string>& fields) {
  if (Active()) CheckBrowseMode();
  TDelimitedTextOptions o;
  o.FileName = fileName;
  o.Delimiter = delimiter;
  o.FieldNamesFirst = writeHeaders;
  o.ProgressWanted = static_cast<bool>(OnExportProgress);
  if (fields.empty()) {
    for (std::size_t i = 0; i < cursor.GetFieldCount(); ++i)
      o.Fields.push_back(cursor.FieldAt(i + 1));
  } else {
    for (const std::string& name : fields)
      o.Fields.push_back(cursor.FieldDescByName(Utf8ToCp1252(name)));
  }
  InstallProgress(cursor, &OnExportProgress);
  try {
    TTableMaintenance::For(cursor)->ExportTable(o);
  } catch (...) {
    ClearCallbacks(cursor);
    throw;
  }
  ClearCallbacks(cursor);
  // Exporting changes no rows, so putting the cursor back on the active row is enough and no
  // resync follows.
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
  }
}

void TQuarixDataSet::DoLoadFromStream(TDataCursor& cursor, db::TStream& stream) {
  if (Active()) CheckBrowseMode();
  // The whole stream is loaded from its start, wherever the caller left its position.
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int>(bytes.size()));
  InstallProgress(cursor, &OnLoadFromStreamProgress);
  try {
    TTableMaintenance::For(cursor)->LoadFromStream(
        bytes, 0, static_cast<bool>(OnLoadFromStreamProgress), TTableStreams::kStreamPlain);
  } catch (...) {
    ClearCallbacks(cursor);
    throw;
  }
  ClearCallbacks(cursor);
  if (Active()) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync(0);
  }
}

void TQuarixDataSet::DoSaveToStream(TDataCursor& cursor, db::TStream& stream) {
  if (Active()) CheckBrowseMode();
  InstallProgress(cursor, &OnSaveToStreamProgress);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = TTableMaintenance::For(cursor)->SaveToStream(static_cast<bool>(OnSaveToStreamProgress),
                                                         TTableStreams::kStreamPlain);
  } catch (...) {
    ClearCallbacks(cursor);
    throw;
  }
  ClearCallbacks(cursor);
  // The stream is emptied only after the table was saved to memory, so a failed save leaves its
  // earlier content intact.
  stream.SetSize(0);
  stream.SetPosition(0);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int>(bytes.size()));
  // Left at the start, so the caller can read the saved table without moving the position first.
  stream.SetPosition(0);
}

}  // namespace quarix
