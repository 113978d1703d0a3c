// The working state of one verify or repair run, shared by the files of
// verify and repair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maintenance_log.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

struct TRepairRun {
  bool VerifyOnly = true;
  bool Adopt = false;
  bool Force = false;
  bool Result = true;
  bool IndexesValid = true;
  std::int32_t Live = 0;
  std::int32_t Deleted = 0;
  std::vector<std::int32_t> IDs;
  // Live records whose RecordID was invalid; repair gives them new ones
  // once every valid RecordID is known.
  std::vector<std::int32_t> BadIDRecords;
  // Live records whose hash did not check out, in slot order. Where two
  // records cannot both keep a unique key, the intact one is kept.
  std::vector<std::int32_t> DamagedRecords;
  std::int32_t HighestID = 0;
  std::int32_t HighestAutoInc = 0;
  bool BlobDamage = false;
  // The index header was found damaged: its unique flags are not to be
  // trusted over the records.
  bool IndexHeaderDamaged = false;
  bool StopAskingLost = false;
  bool TextIndex = false;
  std::int32_t PassErrors = 0;
  // The free-record list as found before the header check touched it.
  bool FreeListBroken = false;
  std::int32_t FreeListLength = 0;
  // Stepped progress of the running phase.
  std::string Step;
  std::int32_t LastPercent = 0;
  bool Reported = false;

  // A finding that repair mends and verify only reports.
  TLogLine Fixed(TLogMessage message, std::vector<std::string> facts = {}) const {
    return TLogLine(message, std::move(facts)).FixedUnless(VerifyOnly);
  }
};

}  // namespace quarix
