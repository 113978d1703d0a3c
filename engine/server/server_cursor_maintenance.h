// The handler of table maintenance for a client: structure, repair and
// upgrade, indexes, copies, streams and delimited text.
#pragma once

#include <string>
#include <vector>

#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/expr/locale_string_list.h"
#include "engine/server/server_cursor_state.h"

namespace quarix {
struct TIndexDesc;
struct TTableDefinition;
}  // namespace quarix

namespace quarix::server {

class TCursorMaintenance : public TCursorRequests {
 public:
  using TCursorRequests::TCursorRequests;
  bool Serve(TRequestCode code) override;

 private:
  struct TWireTextParams {
    bool DefaultStopWords = true;
    std::vector<std::string> StopWords;
    TLocaleStringList Scratch;
    TTextCharSet SpaceChars{};
    TTextCharSet IncludeChars{};
  };
  TWireTextParams ReadTextIndexParams();
  TIndexDesc ReadIndexDesc();
  void ReadTableInfo(TTableDefinition& definition, TWireTextParams& params);
  void ReadDefinitionLists(TTableDefinition& definition);
  void StoreTextParamsAfterCreate(TDataCursor& cursor, const TWireTextParams& params,
                                  const TTableDefinition& definition);
  // The named table, exclusive and writable, for an operation that needs
  // it to itself.
  void SetMaintenanceTable(TDataCursor& cursor, const std::string& name);
  void GetDataHeader();
  void CreateOrAlterTable(bool create);
  void RepairOrUpgradeTable(bool repair);
  void TableMaintenance(TRequestCode code);
  void TableStream(TRequestCode code);
  void DelimitedText(TRequestCode code);
};

}  // namespace quarix::server
