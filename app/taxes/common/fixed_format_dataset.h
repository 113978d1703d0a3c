// A plain text file seen as a table: every line is one record, cut into
// string fields of the fixed widths of its schema ("C1=2", "C2=13", ...).
// The tax returns write the agency's record files through it, one component
// per record type on one file name; each loads the file as it is when it
// opens and rewrites it whole when it closes, so components opened, filled
// and closed one after the other build one file in the order written. The
// agency's error file is read through a read-only one without schema (one
// field "Line").
//
// The file is Windows-1252 text; lines end in CR LF, a lone CR or a lone LF
// when read and in CR LF when written. Field values are UTF-8 above the
// dataset, as everywhere in the program. No Qt here: the returns' record
// tests run without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace quarix::app {

// The file could not be opened for reading ("Cannot open file ...").
class EFileOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The file could not be written ("Cannot create file ..."); the earlier
// file, if any, is left as it was.
class EFileCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFixedFormatDataSet : public db::TDataSet {
 public:
  explicit TFixedFormatDataSet(db::TComponent* owner = nullptr);
  ~TFixedFormatDataSet() override;

  // Changeable only while closed.
  bool FileMustExist() const noexcept { return file_must_exist_; }
  void SetFileMustExist(bool value);
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  const std::string& FileName() const noexcept { return file_name_; }
  void SetFileName(const std::string& value);
  const std::vector<std::string>& Schema() const noexcept { return schema_; }
  void SetSchema(const std::vector<std::string>& lines);
  bool TrimSpace() const noexcept { return trim_space_; }
  void SetTrimSpace(bool value);

  // Removes every line that is blank once spaces and control characters
  // are trimmed, as deletes (so a writable dataset rewrites its file).
  virtual void DeleteBlankLines();
  // Writes every line cut to the record size to FileName.
  virtual void SaveFile();
  // Writes the lines as they are to another file, which becomes FileName.
  virtual void SaveFileAs(const std::string& file_name);

  // Record size: the sum of the field widths.
  int RecordSize() const noexcept { return record_size_; }

  bool Locate(const std::string& key_fields, const db::Variant& key_values,
              db::TLocateOptions options) override;
  bool BookmarkValid(const db::TBookmark& bookmark) override;
  int CompareBookmarks(const db::TBookmark& b1, const db::TBookmark& b2) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  bool GetFieldData(int field_no, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;

  // An exception raised by OnFilterRecord: the program shows it; the
  // record keeps the answer the handler gave before it raised.
  std::function<void(const std::exception&)> OnHandleException;

 protected:
  // The hooks through which a descendant transforms a record into the line
  // written and a line read into the record.
  virtual std::string RecordToLine(const char* buffer) const;
  virtual std::string LineToRecord(const std::string& line) const;

  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& buffer) override;
  db::TGetResult GetRecord(char* buffer, db::TGetMode mode, bool do_check) override;
  int GetRecordSize() const override { return record_size_; }
  void InternalInitRecord(char* buffer) override;
  void ClearCalcFields(char* buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { index_ = -1; }
  void InternalLast() override { index_ = static_cast<int>(lines_.size()); }
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(char* buffer, bool append) override;
  db::TBookmarkFlag GetBookmarkFlag(const char* buffer) const override;
  void SetBookmarkFlag(char* buffer, db::TBookmarkFlag flag) override;
  void GetBookmarkData(const char* buffer, void* data) const override;
  void SetBookmarkData(char* buffer, const void* data) override;
  void InternalGotoBookmark(const db::TBookmark& bookmark) override;
  void InternalSetToRecord(char* buffer) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoImpl(int value) override;
  bool GetCanModify() const override { return !read_only_; }
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;

 private:
  struct TLine {
    std::string text;  // Windows-1252 bytes, without the line end
    std::int32_t seq = 0;
  };

  void CheckClosed() const;
  void LoadLines(const std::string& path);
  void BuildLayout();
  void WriteLines(const std::string& file_name, const std::vector<std::string>& lines) const;
  std::vector<std::string> LineTexts() const;
  char* RecordForState() const;
  int LineOfSeq(std::int32_t seq) const;
  void Fill(char* buffer, const std::string& line) const;
  std::int32_t SeqOf(const char* buffer) const;
  void SetSeqOf(char* buffer, std::int32_t seq) const;
  int InfoOffset() const { return record_size_ + 1 + CalcFieldsSize(); }

  bool file_must_exist_ = true;
  bool read_only_ = false;
  std::string file_name_;
  std::vector<std::string> schema_;
  bool trim_space_ = true;

  std::vector<TLine> lines_;
  std::vector<int> offsets_;  // by field number (1-based)
  std::vector<int> widths_;
  int index_ = -1;
  int record_size_ = 0;
  std::int32_t last_seq_ = 0;
  bool lines_modified_ = false;  // the file must be written at close
  bool cursor_open_ = false;
  char* filter_buffer_ = nullptr;
};

}  // namespace quarix::app
