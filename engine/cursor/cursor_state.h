// What a cursor holds of its own between calls, in parts by concern. The
// cursor is made of these parts (as bases), so its code names the members
// directly and its users the getters; each part is data with its plain
// getters and setters, set up and kept by the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/format/desc_stamp.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/records_bitmap.h"
#include "engine/core/storage/index_page.h"
#include "engine/core/text/data_locale.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {

class TFilter;

// The record buffers of the current record and of the record operations.
class TCursorRecordBuffers {
 public:
  std::span<const std::uint8_t> GetCurrentRecordBuffer() const noexcept { return currentRecord_; }

 protected:
  // Current record, and the old, new and hash scratch records of the record
  // operations; each the cursor's record size.
  std::vector<std::uint8_t> currentRecord_;
  std::vector<std::uint8_t> oldRecord_;
  std::vector<std::uint8_t> newRecord_;
  // The image of the record DeleteRecord removes, kept between deletes.
  std::vector<std::uint8_t> deletedRecord_;
  std::vector<std::uint8_t> hashRecord_;
  // The record ModifyRecord replaces and the slot image its undo keeps,
  // kept between modifies.
  std::vector<std::uint8_t> beforeRecord_;
  std::vector<std::uint8_t> undoSlotImage_;
};

// Where the cursor stands and the read-ahead windows of its walks.
class TCursorPosition {
 public:
  bool IsBOF() const noexcept { return bof_; }
  bool IsEOF() const noexcept { return eof_; }
  std::uint32_t ReadAheadCalls() const noexcept { return readAheadCalls_; }
  std::uint64_t ReadAheadTotal() const noexcept { return readAheadTotal_; }
  // The records a dataset wants read ahead at a time (at least 1). A local
  // cursor's reads already take every consecutive record the data file's
  // cache allows, so it only keeps the count for whoever reads in blocks.
  void SetReadAheadCount(std::uint32_t count) noexcept { readAheadCount_ = count > 0 ? count : 1; }
  std::uint32_t ReadAheadCount() const noexcept { return readAheadCount_; }
  // Server side: whether the position is known to match the client's.
  bool PositionSynced() const noexcept { return positionSynced_; }
  void SetPositionSynced(bool on) noexcept { positionSynced_ = on; }

 protected:
  TIndexSpot spot_;
  std::int32_t physRecNo_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  TKeyBuffer currentKey_{};
  std::uint32_t readAheadCalls_ = 0;
  std::uint64_t readAheadTotal_ = 0;
  // The slots of the last index-order window that the walk takes, from
  // its lowest slot on; in physical order the visible records say it.
  bool readAheadMarked_ = false;
  std::uint32_t readAheadMarkFirst_ = 0;
  std::vector<std::uint8_t> readAheadMarks_;
  // The last physical-order window shows every slot it covers.
  bool readAheadDense_ = false;
  // While EvaluateRecords reads the candidates of a filter, or an index
  // build reads every record: the reads go in slot order.
  bool judgingFilter_ = false;
  // Where a look ahead on an index leaf found nothing to take.
  const TPage* readAheadBarrenPage_ = nullptr;
  std::uint32_t readAheadBarrenEntry_ = 0;
  std::vector<std::uint32_t> readAheadOffsets_;
  std::vector<std::uint32_t> readAheadTurned_;
  std::vector<std::uint64_t> readAheadLengths_;
  std::uint32_t blobReadAheadLimit_ = 1;
  std::uint32_t readAheadCount_ = 1;
  bool positionSynced_ = true;
};

// The current index and the key layouts of indexes selected before.
class TCursorIndexState {
 public:
  std::uint8_t GetIndexNo() const noexcept { return indexNo_; }
  const TIndexDesc& GetCurrentIndexDesc() const noexcept { return index_; }
  std::size_t GetKeyFieldCount() const noexcept { return keyFields_.size(); }
  const TKeyField& GetKeyField(std::size_t i) const { return keyFields_.at(i); }

 protected:
  std::uint8_t indexNo_ = kNoIndexChosen;
  TIndexDesc index_;
  std::vector<TKeyField> keyFields_;
  std::uint32_t keySize_ = 0;
  // The table's locale: keys of text fields compare by it, and the field
  // code maps the case of values by it.
  TLocaleId locale_ = 0;
  // Whether keys of the loaded layout order as their plain bytes (no field
  // compared by locale or descending), so that one byte comparison of the
  // whole key gives what comparing field by field would.
  bool keyBytewise_ = false;
  // The key layouts of indexes selected before, parked by slot and taken
  // back on the next selection if the table's descriptors have not changed
  // since they were built (cursor_keys.cpp).
  struct TParkedIndexState {
    bool Valid = false;
    TIndexDesc Index;
    std::vector<TKeyField> Fields;
    TTableDescStamps BuiltFrom;
  };
  std::vector<TParkedIndexState> parkedIndexStates_;
  std::uint8_t loadedIndexState_ = kNoIndexChosen;
  // The descriptor stamps the loaded layout was built from.
  TTableDescStamps loadedBuiltFrom_;
  // The table locale's characters in their sort order, which the lowest,
  // highest, next and prior keys of text fields are made of (after the
  // state every comparison reads, which stays together).
  TCharOrder charOrder_{};
};

// The range set on the current index.
class TCursorRangeState {
 public:
  bool RangeActive() const noexcept { return rangeActive_; }

 protected:
  TKeyBuffer rangeLow_{};
  TKeyBuffer rangeHigh_{};
  bool rangeActive_ = false;
  std::int32_t rangeFirst_ = 1;
  std::int32_t rangeLast_ = 0;
};

// The visible records the range and the filters leave, and the filters.
class TCursorFilterState {
 public:
  std::size_t KeyListCount() const noexcept { return keyList_.size(); }
  std::size_t FilterCount() const noexcept { return filters_.size(); }
  // The filters in the order they are evaluated.
  TFilter* GetFilter(std::size_t index) const { return filters_.at(index).get(); }
  // Seconds the last activation took to build its results.
  double FilterBuildTime() const noexcept { return filterBuildTime_; }

 protected:
  // Filters add their bitmaps here: the visible-record bitmap joins the
  // range and every active filter, navigation skips what it leaves out, and
  // the ordered key list, when one is built, replaces the index walk.
  bool FilterActive() const noexcept { return filterActive_; }
  TRecordsBitmap& VisibleRecords() noexcept { return visible_; }
  std::int32_t VisibleCount() const noexcept { return visibleCount_; }
  void SetVisibleCount(std::int32_t count) noexcept { visibleCount_ = count; }
  std::vector<std::vector<std::uint8_t>>& KeyList() noexcept { return keyList_; }
  void SetKeyListIndex(std::uint8_t indexNo) noexcept { keyListIndex_ = indexNo; }
  void SetFilterActive(bool on) noexcept { filterActive_ = on; }

  bool filterActive_ = false;
  TRecordsBitmap visible_;
  std::int32_t visibleCount_ = 0;
  std::vector<std::vector<std::uint8_t>> keyList_;
  std::uint8_t keyListIndex_ = kNoIndexChosen;
  std::size_t keyListPos_ = 0;

  // ---- Filters ----
  std::vector<std::shared_ptr<TFilter>> filters_;
  TRecordsBitmap rangeBitmap_;
  double filterBuildTime_ = 0;
  // Set while an activation scans inside its own read access, so the scan
  // may let writers in between records.
  bool filterScanMayYield_ = false;
};

// The cursor's field list and what it holds.
class TCursorFieldState {
 public:
  std::uint16_t GetRecordSize() const noexcept { return recordSize_; }
  std::uint16_t GetFieldCount() const noexcept {
    return static_cast<std::uint16_t>(fields_.size());
  }
  bool HasConstraints() const noexcept { return hasConstraints_; }
  bool HasDefaults() const noexcept { return hasDefaults_; }
  bool HasComputedFields() const noexcept { return hasComputed_; }
  bool HasAutoIncField() const noexcept { return hasAutoInc_; }

 protected:
  std::vector<TFieldDesc> fields_;
  std::uint16_t recordSize_ = 0;
  std::uint16_t physicalRecordSize_ = 0;
  bool hasConstraints_ = false;
  bool hasDefaults_ = false;
  bool hasComputed_ = false;
  bool hasAutoInc_ = false;
  bool calculating_ = false;
  bool evaluatingColumn_ = false;
  bool resyncing_ = false;
};

// The flags a cursor is opened with, set while it is closed.
class TCursorOpenFlags {
 public:
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool on) noexcept { exclusive_ = on; }
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool on) noexcept { readOnly_ = on; }
  bool NoLocking() const noexcept { return noLocking_; }
  bool ResultTable() const noexcept { return resultTable_; }
  void SetResultTable(bool on) noexcept { resultTable_ = on; }
  bool SourceTable() const noexcept { return sourceTable_; }
  void SetSourceTable(bool on) noexcept { sourceTable_ = on; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool on) noexcept { temporary_ = on; }
  bool NoReference() const noexcept { return noReference_; }
  void SetNoReference(bool on) noexcept { noReference_ = on; }
  bool OpenForRepair() const noexcept { return openForRepair_; }
  void SetOpenForRepair(bool on) noexcept { openForRepair_ = on; }
  // The open for repair serves a verify, which changes nothing on disk.
  bool OpenForVerify() const noexcept { return openForVerify_; }
  void SetOpenForVerify(bool on) noexcept { openForVerify_ = on; }
  bool RestructureTarget() const noexcept { return restructureTarget_; }
  void SetRestructureTarget(bool on) noexcept { restructureTarget_ = on; }
  bool CopyMode() const noexcept { return copyMode_; }
  void SetCopyMode(bool on) noexcept { copyMode_ = on; }
  bool NoTriggers() const noexcept { return noTriggers_; }
  void SetNoTriggers(bool on) noexcept { noTriggers_ = on; }
  bool NoResync() const noexcept { return noResync_; }
  void SetNoResync(bool on) noexcept { noResync_ = on; }

 protected:
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool noLocking_ = false;
  bool resultTable_ = false;
  bool sourceTable_ = false;
  bool temporary_ = false;
  bool noReference_ = false;
  bool openForRepair_ = false;
  bool openForVerify_ = false;
  bool restructureTarget_ = false;
  bool copyMode_ = false;
  bool noTriggers_ = false;
  bool noResync_ = false;
};

}  // namespace quarix
