// A dataset that keeps its records in memory, for tests of everything that
// binds to a dataset (data links, controls, reports). Records survive Close
// and Open; they are kept in the order they were appended or inserted.
// Filtering: OnFilterRecord, and Filter texts of conditions
// "<field> <op> <constant>" (= <> < <= > >= LIKE; strings in single quotes,
// a trailing '*' a prefix unless foNoPartialCompare, LIKE with '%' and '_')
// joined by AND or OR, evaluated left to right.
// Master-detail: MasterSource and MasterFields restrict the records to those
// whose DetailFields (by default the same names) equal the master's values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/stream.h"

namespace quarix::db {

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(TComponent* owner = nullptr);
  ~TMemoryDataSet() override;

  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  // Removes every record (the dataset may be open or closed).
  void EmptyDataSet();
  int StoredRecordCount() const noexcept { return static_cast<int>(records_.size()); }

  TDataSource* MasterSource() const { return master_link_.DataSource(); }
  void SetMasterSource(TDataSource* source) { master_link_.SetMasterSource(source); }
  const std::string& MasterFields() const noexcept { return master_link_.FieldNames(); }
  void SetMasterFields(const std::string& names) { master_link_.SetFieldNames(names); }
  const std::string& DetailFields() const noexcept { return detail_fields_; }
  void SetDetailFields(const std::string& names) { detail_fields_ = names; }
  TMasterDataLink& MasterLink() noexcept { return master_link_; }

  bool Locate(const std::string& key_fields, const Variant& key_values,
              TLocateOptions options) override;
  Variant Lookup(const std::string& key_fields, const Variant& key_values,
                 const std::string& result_fields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(int field_no, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  bool GetIsIndexField(TField* field) override;

 protected:
  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& buffer) override;
  TGetResult GetRecord(char* buffer, TGetMode mode, bool do_check) override;
  int GetRecordSize() const override { return record_size_; }
  void InternalInitRecord(char* buffer) override;
  void ClearCalcFields(char* buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(view_.size()); }
  void InternalRefresh() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override {}
  void InternalDelete() override;
  void InternalAddRecord(char* buffer, bool append) override;
  TBookmarkFlag GetBookmarkFlag(const char* buffer) const override;
  void SetBookmarkFlag(char* buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(const char* buffer, void* data) const override;
  void SetBookmarkData(char* buffer, const void* data) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(char* buffer) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoImpl(int value) override;
  bool GetCanModify() const override { return !read_only_; }
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  void DoOnNewRecord() override;
  TDataSource* GetDataSource() const override { return master_link_.DataSource(); }

 private:
  class TBlobStream;
  struct TRecord {
    std::int32_t id = 0;
    std::vector<char> image;
  };
  struct TCondition {
    std::string field;
    std::string op;
    Variant value;
    bool prefix = false;
    bool or_with_previous = false;
  };

  char* RecordBufferForState() const;
  int FieldOffset(int field_no) const;
  int FieldSize(int field_no) const;
  void BuildLayout();
  void RebuildView();
  bool Accepts(const TRecord& record, bool use_filter);
  bool MatchesFilterText(const TRecord& record);
  static bool Combine(std::size_t k, const TCondition& c, bool result, bool ok);
  Variant ValueOf(const TRecord& record, TField* field);
  int ViewIndexOfId(std::int32_t id) const;
  int StoreIndexOfId(std::int32_t id) const;
  bool FindMatch(const std::string& key_fields, const Variant& key_values, TLocateOptions options,
                 int& view_index);
  void ParseFilter();
  void ApplyMasterRange();
  void OnMasterChange();
  void OnMasterDisable();
  // Record information after the calculated area: the 32-bit record
  // number, the bookmark flag byte, then the 4-byte bookmark (record id).
  std::int32_t RecNoOf(const char* buffer) const;
  void SetRecNoOf(char* buffer, std::int32_t rec_no) const;
  static constexpr int kInfoSize = 5;

  std::vector<std::shared_ptr<TRecord>> records_;
  std::vector<int> view_;  // store indexes of the visible records, in order
  int pos_ = -1;
  std::int32_t next_id_ = 1;
  std::map<std::uint32_t, std::string> blobs_;
  std::uint32_t next_blob_ = 1;
  std::vector<int> offsets_;  // by field number (1-based); offset of the null flag
  std::vector<int> sizes_;
  std::vector<TFieldType> types_;
  std::string layout_signature_;
  int record_size_ = 0;
  int info_offset_ = 0;
  int buffer_size_ = 0;
  bool cursor_open_ = false;
  bool read_only_ = false;
  std::vector<char> old_image_;
  std::vector<char> scratch_;
  const char* filter_image_ = nullptr;
  std::vector<TCondition> conditions_;
  TMasterDataLink master_link_;
  std::string detail_fields_;
  bool range_active_ = false;
  std::vector<Variant> range_values_;
};

}  // namespace quarix::db
