// An alteration that changes only indexes or the text index's word
// parameters rebuilds them in the index file and leaves the data file
// alone. The old index file is copied
// aside first and stays there until the new one is flushed, so a stop by
// the caller or a failure at any point puts the old indexes back.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/index_format.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/silent_abort.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/table_alter.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/cursor/maintenance/table_indexes.h"

namespace quarix {

bool TTableAlter::Reindex(const TTableDefinition& current, const TTableDefinition& wanted,
                          bool noBackup, bool rebuildText) {
  TDataCursor& cursor = cursor_;
  TDataTable& table = cursor.Table();
  table.BackupIndexFile(cursor.Directory());
  try {
    // Slots below the first that differs keep their pages; every slot from
    // there on is dropped and built again in the wanted order.
    const std::size_t oldCount = current.Indexes.size() - 1;
    const std::size_t newCount = wanted.Indexes.size() - 1;
    // A new primary changes no record: only its keys go and come back, with
    // every secondary index after it.
    const bool primaryChanged =
        IndexDefChanged(current.Indexes[0], wanted.Indexes[0], wanted.Fields);
    std::size_t first = primaryChanged ? 0 : 1;
    while (first >= 1 && first <= std::min(oldCount, newCount) &&
           !IndexDefChanged(current.Indexes[first], wanted.Indexes[first], wanted.Fields))
      ++first;
    for (std::size_t n = oldCount; n >= std::max<std::size_t>(first, 1); --n)
      TTableIndexes(cursor).Drop(static_cast<std::uint32_t>(n), false);
    std::vector<std::uint8_t> built;
    if (primaryChanged) {
      TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
      if (const std::uint32_t root = cursor.GetRootPage(); root != 0) cursor.FreeIndexPages(root);
      table.SetIndexDesc(kPrimaryIndexNo, wanted.Indexes[0]);
      TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
      built.push_back(kPrimaryIndexNo);
    }
    for (std::size_t n = std::max<std::size_t>(first, 1); n <= newCount; ++n) {
      table.AddSecondaryIndexDesc(wanted.Indexes[n]);
      built.push_back(static_cast<std::uint8_t>(n));
    }

    bool keepGoing = true;
    bool stopAsking = false;
    std::vector<std::int32_t> rejected;
    const std::int32_t slots = cursor.GetPhysicalRecordCount();
    const std::uint16_t step = std::max<std::uint16_t>(cursor.GetProgressStep(), 1);
    std::int32_t lastReported = 0;
    bool reportedAll = false;
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    TKeyBuffer key{};
    for (std::int32_t slot = 1; slot <= slots && keepGoing && !built.empty(); ++slot) {
      TRecord* buffer = nullptr;
      while ((buffer = cursor.ReadRecord(slot, true, rdForward)) == nullptr) {
      }
      const std::span<const std::uint8_t> data = buffer->Data();
      std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
      cursor.ReleaseRecord(buffer);
      if (quarix::GetRecordStatus(record) != kRecordDeleted) {
        try {
          // Every unique index is checked before any key goes in, so a
          // rejected record has keys in none of the indexes being built.
          for (const std::uint8_t n : built) {
            TMaintenanceAccess::SelectIndex(cursor, n);
            if (!cursor.GetCurrentIndexDesc().Unique) continue;
            cursor.BuildKeyFromRecord(record, key);
            if (cursor.KeyExists(key)) cursor.RaiseKeyViolation();
          }
          for (const std::uint8_t n : built) {
            TMaintenanceAccess::SelectIndex(cursor, n);
            cursor.BuildKeyFromRecord(record, key);
            cursor.InsertKey(key, static_cast<std::uint32_t>(slot));
          }
        } catch (const EQuarixEngineError& e) {
          const bool violation = e.ErrorCode() == QUARIX_KEYVIOL;
          if (!stopAsking)
            cursor.DoDataLost(violation ? dlKeyViolation : dlUnknown,
                              violation ? e.ErrorInfo().IndexName : std::string(), keepGoing,
                              stopAsking);
          if (violation && keepGoing) rejected.push_back(slot);
        } catch (const EQuarixAbort&) {
          throw;
        } catch (const std::exception&) {
          if (!stopAsking) cursor.DoDataLost(dlUnknown, {}, keepGoing, stopAsking);
        }
      }
      const auto percent = static_cast<std::int32_t>(std::int64_t{slot} * 100 / slots);
      if (percent >= lastReported + step) {
        lastReported = percent;
        reportedAll = percent >= 100;
        cursor.DoProgress(static_cast<std::uint16_t>(percent));
      }
    }
    TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
    if (!keepGoing) {
      table.RestoreIndexFile(cursor.Directory(), false, true);
      table.DiscardBuffers(false, true, true);
      cursor.TextIndex().DropParams();
      return false;
    }
    // Records are removed only once the pass is through, so that a stop
    // above never leaves the data file changed under the old indexes.
    for (const std::int32_t slot : rejected) {
      TRecord* buffer = nullptr;
      while ((buffer = cursor.ReadRecord(slot, true, rdNone)) == nullptr) {
      }
      std::copy_n(buffer->Data().begin(), std::min(buffer->Data().size(), record.size()),
                  record.begin());
      try {
        for (std::uint32_t n = 0; n < first; ++n) {
          TMaintenanceAccess::SelectIndex(cursor, static_cast<std::uint8_t>(n));
          cursor.BuildKeyFromRecord(record, key);
          cursor.DeleteKey(key);
        }
        TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
        table.DecRecordCount();
        TMaintenanceAccess::FreeRecordBlobChains(cursor, record);
        cursor.TextIndex().DeleteRecordWords(record);
        TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
        cursor.FreeRecord(*buffer);
      } catch (...) {
        cursor.ReleaseRecord(buffer);
        throw;
      }
      cursor.ReleaseRecord(buffer);
    }

    if (rebuildText) {
      // After the rejected records are gone, so that their words go with
      // the old parameters and the rebuild sees only the records that stay.
      TLocaleStringList stopWords;
      stopWords.SetLocaleID(wanted.Info.LocaleID);
      if (wanted.StopWords)
        for (const std::string& word : *wanted.StopWords) stopWords.Add(word);
      cursor.TextIndex().SetParams(&stopWords, wanted.SpaceChars, wanted.IncludeChars);
      const bool descriptorChanged =
          wanted.FullTextIndex.has_value() != current.FullTextIndex.has_value() ||
          (wanted.FullTextIndex &&
           IndexDefChanged(*current.FullTextIndex, *wanted.FullTextIndex, wanted.Fields));
      if (descriptorChanged) {
        // A new descriptor starts with no pages: the old ones go first.
        TMaintenanceAccess::SelectIndex(cursor, kFullTextIndexNo);
        if (const std::uint32_t root = cursor.GetRootPage(); root != 0) {
          cursor.FreeIndexPages(root);
          TMaintenanceAccess::SetIndexRoot(cursor, 0);
        }
        TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
        table.SetIndexDesc(kFullTextIndexNo,
                           wanted.FullTextIndex ? *wanted.FullTextIndex : FullTextIndexDesc());
      }
      cursor.TextIndex().Rebuild();
      cursor.TextIndex().StoreParams();
      TMaintenanceAccess::SelectIndex(cursor, kPrimaryIndexNo);
    }
    for (std::size_t i = 0; i < wanted.Fields.size(); ++i)
      table.SetFieldDesc(static_cast<int>(i + 1), wanted.Fields[i]);
    for (std::size_t slot = 0; slot < first && slot < wanted.Indexes.size(); ++slot)
      table.UpdateIndexDesc(static_cast<std::uint32_t>(slot), wanted.Indexes[slot]);
    TTableCreate(cursor).UpdateHeaderInfo(wanted.Info, wanted.Password);
    table.SetLastAutoIncValue(wanted.Info.LastAutoInc);
    cursor.FlushBuffers(true, false, true, true, table.HasBlobFile());
    if (!reportedAll) cursor.DoProgress(100);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      table.RestoreIndexFile(cursor.Directory(), false, true);
      table.DiscardBuffers(false, true, true);
      cursor.TextIndex().DropParams();
    } catch (...) {
      // The alteration's own error is the one worth keeping.
    }
    std::rethrow_exception(failure);
  }
  // The new index file is on disk: the saved one becomes the table's index
  // backup, or goes when no backup is wanted.
  table.RestoreIndexFile(cursor.Directory(), true, noBackup);
  return true;
}

}  // namespace quarix
