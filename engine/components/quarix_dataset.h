// The dataset on one table cursor: record buffers in the cursor's record
// layout, navigation, editing under the engine's record locks, bookmarks as
// keys of the active index, filters, Locate and Lookup, key buffers and
// ranges, and the bridges from the cursor's progress, log and data-loss
// callbacks to the component's events.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_record.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/variant.h"

namespace quarix {

class TFilter;

using TProgressEvent = std::function<void(db::TComponent* sender, std::uint16_t percentDone)>;
using TDataSetSteppedProgressEvent =
    std::function<void(db::TComponent* sender, const std::string& step, std::uint16_t percent)>;
using TDataSetLogEvent = std::function<void(db::TComponent* sender, const std::string& message)>;
using TDataLostEvent =
    std::function<void(db::TComponent* sender, TDataLossCause cause, const std::string& context,
                       bool& continueOperation, bool& stopAsking)>;

// Where an exception raised by an OnFilterRecord handler is shown. The
// application installs its message box here; the record still counts as
// accepted, so that one faulty handler cannot hide records.
using TFilterExceptionHandler = std::function<void(std::exception_ptr)>;
void SetFilterExceptionHandler(TFilterExceptionHandler handler);

// The key buffers: 0 search key, 1 and 2 range start and end being edited,
// 3 and 4 the applied range, 5 the copy of the buffer being edited.
enum TKeyIndex : int {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5
};

struct TKeyBufferData {
  bool Modified = false;
  std::int32_t FieldCount = 0;
  std::vector<std::uint8_t> Record;
};

class TQuarixDataSet : public TQuarixBaseDataSet {
 public:
  explicit TQuarixDataSet(db::TComponent* owner = nullptr);
  ~TQuarixDataSet() override;

  bool GetActiveRecordBuffer(std::uint8_t*& buffer) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;
  bool GetIsIndexField(db::TField* field) override;
  int GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& buffer) override;
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField* field,
                                                db::TBlobStreamMode mode) override;
  void CloseBlob(db::TField* field) override;
  void SetStateFieldValue(db::TDataSetState state, db::TField* field,
                          const db::Variant& value) override;
  bool BookmarkValid(const db::TBookmark& bookmark) override;
  int CompareBookmarks(const db::TBookmark& b1, const db::TBookmark& b2) override;
  void Post() override;
  void Cancel() override;

  bool Locate(const std::string& keyFields, const db::Variant& keyValues,
              db::TLocateOptions options) override;
  db::Variant Lookup(const std::string& keyFields, const db::Variant& keyValues,
                     const std::string& resultFields) override;

  // Filter state saved around internal work.
  virtual void SaveFilterState();
  virtual void ResetFilterState();
  virtual void RestoreFilterState();
  virtual int GetFilteredRecordCount();
  void SetKeyFieldCount(int count);

  void FlushBuffers();
  std::int32_t GetRecordID();
  void SetReadAheadSize(int value);
  bool CopyOnAppend() const noexcept { return copyOnAppend_; }
  void SetCopyOnAppend(bool value) noexcept { copyOnAppend_ = value; }
  // Rows appended between these two calls go in as Append and Post always
  // put them, keys checked and written, but the cursor does not look for
  // each new row's place in the current order: a load of many rows pays
  // for that once. Filling an empty in-memory table held exclusively, the
  // primary keys of rows in ascending key order are written as one tree at
  // the end; a repeated key is still refused at its row. Nothing may move
  // over the rows meanwhile; EndBulkAppend
  // (also after a failed post) leaves the dataset on its first row.
  void BeginBulkAppend();
  void EndBulkAppend();
  bool InBulkAppend() const noexcept { return bulkAppend_; }
  std::int32_t ReadAheadSize() const noexcept { return readAhead_; }

  virtual void ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                           const std::vector<std::string>& fields) = 0;
  virtual void ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                           const std::vector<std::string>& fields) = 0;
  virtual void LoadFromStream(db::TStream& stream) = 0;
  virtual void SaveToStream(db::TStream& stream) = 0;

  TProgressEvent OnIndexProgress, OnOptimizeProgress, OnAlterProgress, OnImportProgress,
      OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TDataSetSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TDataSetLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

 protected:
  // ---- Cursor ----
  virtual std::unique_ptr<TDataCursor> CreateCursor() { return nullptr; }
  virtual void DestroyCursor();
  virtual void CursorOpened() {}
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr && cursor_->IsOpen(); }
  void InternalInitFieldDefs() override;
  virtual void ClearFieldDefs();
  void DoBeforeClose() override;
  void InternalRefresh() override;

  // ---- Records ----
  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& buffer) override;
  db::TGetResult GetRecord(char* buffer, db::TGetMode mode, bool doCheck) override;
  int GetRecordSize() const override { return recordSize_; }
  void InternalInitRecord(char* buffer) override;
  void InitRecord(char* buffer) override;
  void ClearCalcFields(char* buffer) override;
  bool GetCurrentRecord(char* buffer) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void InternalFirst() override;
  void InternalLast() override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoImpl(int value) override;
  bool IsSequencedImpl() const override;
  bool GetCanModify() const override { return modifiable_; }
  void SetBlockReadSize(int value) override;

  // ---- Editing ----
  void InternalEdit() override;
  void InternalPost() override;
  bool TakePostedRecord(char* buffer) override;
  // Whether this dataset's calculated values come only from its lookup
  // fields and OnCalcFields, through the dataset's own CalculateFields and
  // ClearCalcFields: a class answers for itself alone, never for a class
  // derived from it, which may calculate values of its own.
  virtual bool CalculatesOnlyByHandler() const { return false; }
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(char* buffer, bool append) override;
  void DoOnNewRecord() override;

  // ---- Bookmarks ----
  db::TBookmarkFlag GetBookmarkFlag(const char* buffer) const override;
  void SetBookmarkFlag(char* buffer, db::TBookmarkFlag flag) override;
  void GetBookmarkData(const char* buffer, void* data) const override;
  void SetBookmarkData(char* buffer, const void* data) override;
  void InternalGotoBookmark(const db::TBookmark& bookmark) override;
  void InternalSetToRecord(char* buffer) override;

  // ---- Filters ----
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(db::TFilterOptions options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool FindRecord(bool restart, bool goForward) override;
  bool LocateRecord(const std::string& keyFields, const db::Variant& keyValues,
                    db::TLocateOptions options);

  // ---- Key buffers and ranges ----
  TKeyBufferData& GetKeyBuffer(int index) { return keys_.at(static_cast<std::size_t>(index)); }
  void SetKeyBuffer(int index, bool clear);
  void PostKeyBuffer(bool commit);
  void SetKeyFields(int index, const std::vector<db::Variant>& values);
  void SetLinkRanges(const std::vector<db::TField*>& masterFields);
  bool SetCursorRange();
  bool ResetCursorRange();
  void SwitchToIndex(const std::string& indexName);
  db::TField* IndexField(int index);
  int KeyFieldCount() const noexcept { return static_cast<int>(keyFieldNumbers_.size()); }
  int EditingKeyIndex() const noexcept { return keyIndex_; }

  // ---- Shared routines of import, export and streams ----
  void DoImportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                     bool readHeaders, const std::vector<std::string>& fields);
  void DoExportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                     bool writeHeaders, const std::vector<std::string>& fields);
  void DoLoadFromStream(TDataCursor& cursor, db::TStream& stream);
  void DoSaveToStream(TDataCursor& cursor, db::TStream& stream);

  // ---- Callback bridges ----
  // Installs the bridges of the events that are assigned on the cursor.
  void InstallProgress(TDataCursor& cursor, const TProgressEvent* event);
  void InstallStepped(TDataCursor& cursor, const TDataSetSteppedProgressEvent* stepped,
                      const TDataSetLogEvent* log);
  void InstallDataLost(TDataCursor& cursor);
  static void ClearCallbacks(TDataCursor& cursor) noexcept;

  TDataCursor& CheckCursor() const;
  std::unique_ptr<TDataCursor> ownedCursor_;

 private:
  struct TRecInfo {
    std::int32_t RecNo;
    std::uint8_t Flag;
  };
  // The RecNo of a bulk-posted row until it is asked for.
  static constexpr std::int32_t kRecNoToFind = INT32_MIN;
  // The same, and its bookmark not made yet either: the next append drops
  // the row's buffer, so the key is made from the stored row only when
  // something reads the bookmark first.
  static constexpr std::int32_t kBookmarkToMake = INT32_MIN + 1;
  // Finds and keeps the number of the row in buffer.
  int FindPostedRecNo(char* buffer);
  // The bookmark bytes of buffer, made first where they wait to be.
  const std::uint8_t* BookmarkOf(const char* buffer) const;
  TRecInfo& InfoOf(char* buffer) const {
    return *reinterpret_cast<TRecInfo*>(buffer + infoOffset_);
  }
  const TRecInfo& InfoOf(const char* buffer) const {
    return *reinterpret_cast<const TRecInfo*>(buffer + infoOffset_);
  }
  std::span<std::uint8_t> RecordOf(char* buffer) const {
    return {reinterpret_cast<std::uint8_t*>(buffer), recordSize_};
  }
  std::span<std::uint8_t> RecordOf(std::uint8_t* buffer) const { return {buffer, recordSize_}; }
  void LayOutBuffers();
  void ReadKeyDescription();
  // The buffer holds the cursor's current row: its flag, number, computed
  // fields and bookmark are set to match.
  void MarkCurrentRow(char* buffer);
  // What GetRecord answers when the cursor gave no record.
  db::TGetResult RecordNotFetched(char* buffer, TErrorCode code, std::string_view message,
                                  bool doCheck);
  // Tells each data field where its value lies in the record buffers.
  void PlaceFieldsInRecord();
  // Tells a field whose values it may write into the record itself.
  void PlaceFieldWrites(db::TField& field);
  // The cursor field of a field number, without a search per read.
  const TFieldDesc* DescOf(int fieldNo) const {
    if (fieldNo > 0 && static_cast<std::size_t>(fieldNo) < fieldDescs_.size())
      return fieldDescs_[static_cast<std::size_t>(fieldNo)];
    return cursor_ == nullptr ? nullptr : cursor_->FindCursorFieldByNumber(fieldNo);
  }
  void ClearKeyBuffer(TKeyBufferData& key) const;
  void ActivateFilters();
  void DeactivateFilters();
  void ReplaceFilter(TFilter*& slot, TFilter* replacement);
  TFilter* NewExpressionFilter();
  TFilter* NewCallbackFilter();
  static bool FilterCallback(void* userData, std::uint16_t recordSize, const std::uint8_t* record,
                             std::int32_t recordNo);
  void WriteKeyValue(db::TField* field, const db::Variant& value);
  bool ResyncFound();

  std::size_t recordSize_ = 0;
  std::size_t infoOffset_ = 0;
  std::size_t bookmarkOffset_ = 0;
  std::size_t bufferSize_ = 0;
  std::vector<int> keyFieldNumbers_;
  std::vector<const TFieldDesc*> fieldDescs_;
  // Every cursor field's number is its position, so the field DescOf finds
  // is the one the cursor writes for that number.
  bool numbersArePositions_ = false;
  std::vector<std::uint8_t> valueScratch_;
  std::array<TKeyBufferData, 6> keys_;
  std::array<TKeyBufferData, 6> savedKeys_;
  int keyIndex_ = kiLookup;
  std::vector<std::uint8_t> oldRecord_;
  std::uint8_t* filterBuffer_ = nullptr;
  TFilter* exprFilter_ = nullptr;
  TFilter* funcFilter_ = nullptr;
  bool findMode_ = false;
  struct TSavedFilterState {
    bool Saved = false;
    bool Filtered = false;
    bool FindMode = false;
    std::string Filter;
    db::TFilterOptions Options = 0;
    TFilter* ExprFilter = nullptr;
    TFilter* FuncFilter = nullptr;
  } savedFilter_;
  std::int32_t readAhead_ = 1;
  bool modifiable_ = false;
  bool copyOnAppend_ = false;
  bool posting_ = false;
  bool bulkAppend_ = false;
  // The last post appended a row of a bulk append.
  bool bulkPosted_ = false;
  // Set for a bulk append: without OnCalcFields, a posted row's calculated
  // values are only cleared (CalculatesOnlyByHandler, no lookup field).
  bool bulkClearsCalc_ = false;
  // Sink of the cursor's text callbacks while an operation runs.
  struct TBridge;
  std::unique_ptr<TBridge> bridge_;
};

}  // namespace quarix
