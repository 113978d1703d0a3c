// The dataset: a window of record buffers over some store of records, with
// states, fields, bookmarks, calculated and lookup fields, filters, events
// and the data sources that bind controls to it. A concrete dataset
// overrides the hooks that fetch records, read and write field values and
// post, cancel and delete; everything else lives here. A concrete dataset
// calls BeginDestroy and Close in its own destructor, while its hooks still
// exist.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/database_error.h"
#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"

namespace quarix::db {

class TDataSource;
class TDataLink;
class TFieldDefs;
class TIndexDef;
class TIndexDefs;
class TParams;
class TStream;
class TStrings;

// The fields of a dataset in their order.
class TFields {
 public:
  explicit TFields(TDataSet* dataset) : dataset_(dataset) {}
  int Count() const noexcept { return static_cast<int>(list_.size()); }
  TField* operator[](int index) const;
  TField* Fields(int index) const { return (*this)[index]; }
  TField* FindField(const std::string& name) const;
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField* field) const;
  const std::vector<TField*>& List() const noexcept { return list_; }

 private:
  friend class TDataSet;
  TDataSet* dataset_;
  std::vector<TField*> list_;
};

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
  // The handler sees the original exception and answers with Action.
  using TDataSetErrorEvent = std::function<void(TDataSet*, EDatabaseError& e, TDataAction& action)>;
  using TFilterRecordEvent = std::function<void(TDataSet*, bool& accept)>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const noexcept { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  TDataSetState State() const noexcept { return state_; }
  // Virtual so that a dataset may open itself on first use.
  virtual void CheckActive() const;
  void CheckInactive() const;

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoImpl(value); }
  int RecordCount() const { return GetRecordCount(); }
  bool IsEmpty() const noexcept { return record_count_ == 0 && state_ != dsInsert; }
  bool IsSequenced() const { return IsSequencedImpl(); }

  // Editing.
  void Append();
  void Insert();
  // On an empty dataset Edit starts an insert.
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts a modified record in edit or insert state and cancels an
  // unmodified one.
  void CheckBrowseMode();
  void Refresh();
  void UpdateRecord();
  bool Modified() const noexcept { return modified_; }
  // For a load over many rows: the record whose placed values
  // (TField::ReadPlace) GetData would read while browsing, and the record
  // being inserted or edited into which SetData would write placed values
  // (TField::WritePlace), taken as modified. nullptr when the fields must
  // be asked one by one; valid until the dataset moves or changes state.
  const char* PlacedReadRecord() const noexcept {
    return state_ == dsBrowse && record_count_ > 0 ? ActiveBuffer() : nullptr;
  }
  char* PlacedWriteRecord() noexcept {
    if (!WritesInPlace()) return nullptr;
    modified_ = true;
    return ActiveBuffer();
  }
  bool CanModify() const { return GetCanModify(); }
  void AppendRecord(const std::vector<Variant>& values);
  void InsertRecord(const std::vector<Variant>& values);
  void SetFields(const std::vector<Variant>& values);

  // Bookmarks are opaque byte strings.
  TBookmark GetBookmark() const;
  TBookmark Bookmark() const { return GetBookmark(); }
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  bool BookmarkAvailable() const;
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1; an empty bookmark counts as absent.
  virtual int CompareBookmarks(const TBookmark& b1, const TBookmark& b2);

  // Fields.
  TFields& Fields() noexcept { return fields_; }
  const TFields& Fields() const noexcept { return fields_; }
  int FieldCount() const noexcept { return fields_.Count(); }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TFieldDefs& FieldDefs() noexcept { return *field_defs_; }
  void InitFieldDefs();
  // The fields named in "A;B;C", in that order; an unknown name raises.
  void GetFieldList(std::vector<TField*>& list, const std::string& field_names) const;
  // The names of the fields, in their order.
  void GetFieldNames(TStrings& list) const;
  // One field's value, or a variant array for several names.
  Variant FieldValues(const std::string& field_names) const;
  void SetFieldValues(const std::string& field_names, const Variant& value);
  int CalcFieldsSize() const noexcept { return calc_fields_size_; }
  bool AutoCalcFields() const noexcept { return auto_calc_fields_; }
  void SetAutoCalcFields(bool v) { auto_calc_fields_ = v; }
  bool DefaultFields() const noexcept { return default_fields_; }
  // Value of a field in another state (old, new, current value).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // Searching and filtering.
  virtual bool Locate(const std::string& key_fields, const Variant& key_values,
                      TLocateOptions options);
  // The result fields of the first record matching the keys, without moving.
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values,
                         const std::string& result_fields);
  bool FindFirst() { return FindRecordAndSet(true, true); }
  bool FindNext() { return FindRecordAndSet(false, true); }
  bool FindLast() { return FindRecordAndSet(true, false); }
  bool FindPrior() { return FindRecordAndSet(false, false); }
  bool Found() const noexcept { return found_; }
  const std::string& Filter() const noexcept { return filter_text_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const noexcept { return filtered_; }
  void SetFilteredProperty(bool value) { SetFiltered(value); }
  TFilterOptions FilterOptions() const noexcept { return filter_options_; }
  void SetFilterOptionsProperty(TFilterOptions v) { SetFilterOptions(v); }
  const TFilterRecordEvent& OnFilterRecord() const noexcept { return on_filter_record_; }
  void SetOnFilterRecordProperty(TFilterRecordEvent v) { SetOnFilterRecord(std::move(v)); }

  // Controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disable_count_ > 0; }
  int BlockReadSize() const noexcept { return block_read_size_; }
  void SetBlockReadSizeProperty(int v) { SetBlockReadSize(v); }
  // The master source of a detail, when the dataset has one.
  TDataSource* DataSource() const { return GetDataSource(); }
  // True when source's dataset is this one or reaches it through masters.
  bool IsLinkedTo(TDataSource* source) const;
  // Raises "Circular data links are not allowed" when a master source for
  // this dataset would close a loop.
  void CheckCircularLink(TDataSource* master) const;
  virtual void DataEvent(TDataEvent event, std::intptr_t info);

  // Record-buffer window, for data links and concrete datasets.
  int BufferCount() const noexcept { return buffer_count_; }
  int ActiveRecord() const noexcept { return active_record_; }
  int BufferRecordCount() const noexcept { return record_count_; }
  // Inline: every field read of a scan asks for it.
  char* ActiveBuffer() const noexcept {
    return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(active_record_)];
  }
  char* CalcBuffer() const noexcept { return calc_buffer_; }
  char* Buffer(int index) const { return buffers_.at(index); }
  void Resync(TResyncMode mode);
  void UpdateCursorPos();
  void CursorPosChanged() noexcept { current_record_ = -1; }
  // Blob access on the active record.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual int GetBlobFieldData(int field_no, std::vector<std::uint8_t>& buffer);
  virtual void CloseBlob(TField* field);

  // Reads and writes of field values (field.cpp calls these).
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(int field_no, void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual bool GetIsIndexField(TField* field);

  // Provider interface: what a data provider asks of the dataset.
  virtual std::string PSGetTableName();
  virtual void PSSetCommandText(const std::string& text);
  virtual std::string PSGetKeyFields();
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder();
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions index_types);
  virtual void PSSetParams(const TParams& params);
  virtual TParams* PSGetParams();
  virtual void PSReset();
  virtual void PSExecute();
  virtual int PSExecuteStatement(const std::string& sql, const TParams* params,
                                 TDataSet** result_set);
  virtual void PSStartTransaction();
  virtual void PSEndTransaction(bool commit);
  virtual bool PSInTransaction();
  virtual bool PSIsSQLSupported();
  virtual bool PSIsSQLBased();
  virtual std::string PSGetQuoteChar();
  // An update error for E (nullptr when the dataset keeps E as it is).
  virtual std::unique_ptr<EDatabaseError> PSGetUpdateException(const std::exception& e,
                                                               const EDatabaseError* previous);
  // True when the dataset applied the change itself.
  virtual bool PSUpdateRecord(TUpdateKind kind, TDataSet* delta);

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields,
      OnNewRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // Record buffers.
  virtual char* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(char*& buffer) = 0;
  virtual TGetResult GetRecord(char* buffer, TGetMode mode, bool do_check) = 0;
  virtual int GetRecordSize() const { return 0; }
  virtual void InternalInitRecord(char* buffer) = 0;
  virtual void InitRecord(char* buffer);
  virtual void ClearCalcFields(char* buffer);
  // Inline: every record fetched asks, and most datasets have nothing to
  // calculate.
  void GetCalcFields(char* buffer) {
    if (calc_fields_size_ != 0 || has_lookup_fields_ || OnCalcFields) RunCalcFields(buffer);
  }
  virtual void CalculateFields(char* buffer);
  virtual bool GetCurrentRecord(char* buffer);
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  bool GetNextRecord();
  bool GetPriorRecord();
  // Allocates or frees record buffers until count exist (the window and
  // the spare one); 0 frees them all.
  void SetBufListSize(int count);
  // Lets go of what fields keep of the record being left.
  virtual void FreeFieldBuffers() {}
  // After a post, before the window is read again around the posted
  // record: true when the dataset has put the record as stored into
  // buffer (the active one) itself, and the window is to hold it alone.
  virtual bool TakePostedRecord(char* /*buffer*/) { return false; }
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  // The window holds the active record alone, as its first; the cursor is
  // placed on it when next used.
  void KeepActiveRecordOnly();
  void SetCurrentRecord(int index);
  void MoveBuffer(int from, int to);

  // Cursor.
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  // An engine's datasets keep definitions of their own kind; set before the
  // definitions are first used.
  void SetFieldDefsCollection(std::unique_ptr<TFieldDefs> defs);
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException();

  // Editing.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // The base checks required fields.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(char* buffer, bool append) = 0;
  void CheckRequiredFields();
  virtual bool GetCanModify() const { return true; }
  void CheckCanModify() const;
  void SetModified(bool value) noexcept { modified_ = value; }

  // Bookmarks.
  virtual TBookmarkFlag GetBookmarkFlag(const char* buffer) const = 0;
  virtual void SetBookmarkFlag(char* buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(const char* buffer, void* data) const = 0;
  virtual void SetBookmarkData(char* buffer, const void* data) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(char* buffer) = 0;
  int BookmarkSize() const noexcept { return bookmark_size_; }
  void SetBookmarkSize(int size) noexcept { bookmark_size_ = size; }

  // Counting.
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo() const { return -1; }
  virtual void SetRecNoImpl(int /*value*/) {}
  virtual bool IsSequencedImpl() const { return true; }

  // Searching and filtering.
  virtual bool FindRecord(bool restart, bool go_forward);
  virtual void SetFilterText(const std::string& text) { filter_text_ = text; }
  virtual void SetFilterOptions(TFilterOptions options) { filter_options_ = options; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) {
    on_filter_record_ = std::move(handler);
  }
  virtual void SetBlockReadSize(int value);

  // Fields.
  virtual void CreateFields();
  virtual void BindFields(bool binding);
  void DestroyFields();
  void AddField(TField* field);
  void RemoveField(TField* field);
  // A calculated or lookup value: its has-value byte and DataSize bytes at
  // the field's offset in a record's calculated area.
  static bool ReadCalcField(const char* calc_area, const TField* field, void* dest);
  static void WriteCalcField(char* calc_area, const TField* field, const void* source);

  // Events and states.
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  virtual TDataSource* GetDataSource() const { return nullptr; }
  void Notification(TComponent* component, TOperation operation) override;
  void Loaded() override;

  char* TempBuffer() const { return buffers_.at(buffer_count_); }
  void SetCalcBuffer(char* buffer) noexcept { calc_buffer_ = buffer; }

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  using TOperationFn = void (TDataSet::*)();

  void Fire(const TDataSetNotifyEvent& e) {
    if (e) e(this);
  }
  void CheckOperation(TOperationFn operation, const TDataSetErrorEvent& on_error);
  void RunCalcFields(char* buffer);
  void OwnDataEvent(TDataEvent event, std::intptr_t info);
  // A field's value may be written into the record being inserted or
  // edited without the dataset: a change of it has no one to tell and
  // nothing to calculate (what OwnDataEvent and the data sources would do).
  bool WritesInPlace() const noexcept {
    return (state_ == dsInsert || state_ == dsEdit) && record_count_ > 0 &&
           (disable_count_ > 0 || data_sources_.empty()) &&
           !((calc_fields_size_ > 0 || has_lookup_fields_) && auto_calc_fields_);
  }
  void NotifyDataSources(TDataEvent event, std::intptr_t info);
  // A data source would hear a notice now, as DataEvent decides.
  bool NoticesHeard() const noexcept { return disable_count_ == 0 && !data_sources_.empty(); }
  // A notice of a change of state or of the record that only data sources
  // act on: unsent where none would hear it, so that rows appended and
  // posted one after another into a dataset nobody watches do not pay a
  // call for each. The dataset's own notices (a field's change, a
  // property's, leaving the active state while controls are disabled) go
  // through DataEvent always.
  void Notice(TDataEvent event) {
    if (NoticesHeard()) DataEvent(event, 0);
  }
  void DoInternalOpen();
  void BeginInsertAppend();
  void EndInsertAppend();
  bool FindRecordAndSet(bool restart, bool go_forward);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void FreeBuffers();
  void ShiftLinks(int distance);

  TDataSetState state_ = dsInactive;
  TFields fields_;
  std::unique_ptr<TFieldDefs> field_defs_;
  std::vector<TDataSource*> data_sources_;
  std::vector<char*> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  bool internal_open_complete_ = false;
  bool streamed_active_ = false;
  int calc_fields_size_ = 0;
  bool has_lookup_fields_ = false;
  // Fields of the list marked required: with none, a post has nothing to
  // check field by field.
  int required_fields_ = 0;
  int bookmark_size_ = 0;
  char* calc_buffer_ = nullptr;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  int block_read_size_ = 0;
  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;
};

}  // namespace quarix::db
