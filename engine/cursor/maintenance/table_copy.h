// Rewriting a table as a whole: optimise packs its records into fresh files
// in the order of an index, copy writes the cursor's visible records into a
// new table, and the file moves both of them end with.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarix {

class TDataCursor;
class TDataDirectory;

class TTableCopy {
 public:
  explicit TTableCopy(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // Packs the records of the closed, exclusive table in the order of the
  // index; the number of records written.
  std::int32_t Optimize(std::string_view indexName, bool noBackup, bool progressWanted);
  // Writes the open cursor's visible records into a new table of the
  // destination folder ("Memory" for the memory folder, none for the
  // cursor's own).
  void Copy(std::string_view destination, std::string_view newName, bool copyIndexes,
            bool progressWanted);
  // The closed table's files under the backup names, or under a new name
  // in another folder.
  void RenameToBackup();
  void Move(const TDataDirectory& destination, std::string_view newName);

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
