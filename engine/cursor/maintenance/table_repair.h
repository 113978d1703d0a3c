// Verify and repair of a whole table: headers, every record, every index,
// the BLOB chains and free lists, and the header counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarix {

class TDataCursor;
struct TRepairRun;

class TTableRepair {
 public:
  // The cursor names the table; it must be closed and exclusive, and repair
  // also needs write access.
  explicit TTableRepair(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // Checks the table's files and, unless only verifying, mends what it
  // finds, logging every finding through the cursor's log callback and
  // reporting stepped progress. True when nothing was found wrong. A record
  // that can be read is never dropped, except one whose key collides in a
  // unique index while the indexes are rebuilt, and a slot that a lost or
  // cut page write left zeros in, which is named in the log.
  bool Run(bool verifyOnly, bool adoptBlobIDs = false, bool forceIndexRebuild = false);

  // Binary search of a sorted RecordID list: found, and the position of the
  // match or of the insertion point.
  static bool FindRecordID(std::span<const std::int32_t> ids, std::int32_t id,
                           std::size_t& position) noexcept;

 private:
  struct THeaderResults {
    bool DataSound = true;
    bool IndexSound = true;
    bool BlobSound = true;
  };
  // Verifies, or repairs, the three file headers of the open table.
  THeaderResults VerifyHeaders(bool verifyOnly);
  // True when the chain that starts at firstBlock is sound; repair may cut
  // it short or clear firstBlock.
  bool CheckBlobChain(bool verifyOnly, std::int32_t& firstBlock, bool adoptIDs,
                      std::int32_t recordID, std::int32_t recordNo, std::int32_t blobID);
  void RepairProgress(TRepairRun& run, std::uint32_t done, std::uint32_t total);
  void EndRepairPhase(TRepairRun& run);
  void StartRepairPhase(TRepairRun& run, std::string_view verifyText, std::string_view repairText);
  // The slots to examine: the header's count, but never more than the file
  // holds.
  std::int32_t RecordSlotsInFile();
  // The same for BLOB blocks and index pages: maps of them are sized by
  // these, and a number beyond them is no block or page of the file.
  std::uint32_t BlobBlocksInFile();
  std::uint32_t IndexPagesInFile();
  bool TableFileWritable() const;
  void CheckFreeRecordList(TRepairRun& run, std::int32_t head);
  void RepairRecord(TRepairRun& run, std::int32_t recordNo);
  // True when the slot's stored bytes show a lost or cut page write: the
  // slot is logged and, unless verifying, freed.
  bool DropTornRecord(TRepairRun& run, std::int32_t recordNo, std::span<const std::uint8_t> record);
  // Puts the slot on the free list, cleared of its BLOB references; the
  // value chains named by chainsOf, when given, go back as unused blocks.
  void FreeSlot(std::int32_t recordNo, std::span<const std::uint8_t> chainsOf);
  void LogPrimaryKey(const TRepairRun& run, std::int32_t recordNo,
                     std::span<const std::uint8_t> record, std::uint32_t intact,
                     std::span<const int> invalid = {});
  void CheckRecordBlobs(TRepairRun& run, std::span<std::uint8_t> record, std::int32_t recordNo,
                        bool& changed);
  bool RecordKeysPresent(std::span<const std::uint8_t> record, std::int32_t recordNo);
  // Order, links, counts and record numbers of the current index, which
  // must hold exactly expectedKeys keys. Pages seen are added to used.
  bool CheckIndexTree(std::uint64_t expectedKeys, std::vector<bool>& used);
  bool CheckFreeIndexPages(std::vector<bool>& used);
  void RebuildIndexes(TRepairRun& run);
  void CheckFreeBlobBlocks(TRepairRun& run);

  TDataCursor& cursor_;
  // The BLOB blocks the chains seen so far hold.
  std::vector<bool> blobUsed_;
};

}  // namespace quarix
