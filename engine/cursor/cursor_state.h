// What a cursor holds of its own between calls, in parts by concern. The
// cursor is made of these parts (as bases), so its code names the members
// directly; each part is plain data, set up and kept by the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/records_bitmap.h"
#include "engine/core/storage/index_page.h"
#include "engine/core/text/data_locale.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {

class TFilter;

// The record buffers of the current record and of the record operations.
struct TCursorRecordBuffers {
  // Current record, and the old, new and hash scratch records of the record
  // operations; each the cursor's record size.
  std::vector<std::uint8_t> currentRecord_;
  std::vector<std::uint8_t> oldRecord_;
  std::vector<std::uint8_t> newRecord_;
  // The image of the record DeleteRecord removes, kept between deletes.
  std::vector<std::uint8_t> deletedRecord_;
  std::vector<std::uint8_t> hashRecord_;
};

// Where the cursor stands, the index path of the maintenance code, and the
// read-ahead windows of its walks.
struct TCursorPosition {
  TIndexSpot spot_;
  std::int32_t physRecNo_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  TKeyBuffer currentKey_{};
  std::uint32_t pathLevel_ = 1;
  std::array<std::uint32_t, kMaxIndexLevels + 1> pathPage_{};
  std::array<std::uint32_t, kMaxIndexLevels + 1> pathEntry_{};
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
};

// The current index and the key layouts of indexes selected before.
struct TCursorIndexState {
  std::uint8_t indexNo_ = kNoIndexChosen;
  TIndexDesc index_;
  std::vector<TKeyField> keyFields_;
  std::uint32_t keySize_ = 0;
  // Whether keys of the loaded layout order as their plain bytes (no field
  // compared by locale or descending), so that one byte comparison of the
  // whole key gives what comparing field by field would.
  bool keyBytewise_ = false;
  // The key layouts of indexes selected before, parked by slot and taken
  // back on the next selection if the table still describes the index and
  // its fields the same way (cursor_keys.cpp).
  struct TParkedIndexState {
    bool Valid = false;
    TIndexDesc Index;
    std::vector<TKeyField> Fields;
  };
  std::vector<TParkedIndexState> parkedIndexStates_;
  std::uint8_t loadedIndexState_ = kNoIndexChosen;
};

// The range set on the current index.
struct TCursorRangeState {
  TKeyBuffer rangeLow_{};
  TKeyBuffer rangeHigh_{};
  bool rangeActive_ = false;
  std::int32_t rangeFirst_ = 1;
  std::int32_t rangeLast_ = 0;
};

// The visible records the range and the filters leave, and the filters.
struct TCursorFilterState {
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
struct TCursorFieldState {
  std::vector<TFieldDesc> fields_;
  std::uint16_t recordSize_ = 0;
  std::uint16_t physicalRecordSize_ = 0;
  TLocaleId locale_ = 0;
  TCharOrder charOrder_{};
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
  bool restructureTarget_ = false;
  bool copyMode_ = false;
  bool noTriggers_ = false;
  bool noResync_ = false;
};

}  // namespace quarix
