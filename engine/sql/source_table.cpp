#include "engine/sql/source_table.h"

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"

namespace quarix {

TResolvedTableName ResolveTableName(const TDataDirectory& statementDirectory,
                                    std::string_view name) {
  const TDataSession& session = statementDirectory.Session();
  const std::string path = NormalizePathDelimiters(name);
  TResolvedTableName r;
  r.TableName = ExtractTableName(path, session.Engine().TableDataExtension);
  const bool server = session.IsServerSession();
  if (HasPathPart(path)) {
    const std::size_t cut = path.find_last_of(":/");
    const std::string directoryPart = path.substr(0, cut + 1);
    if (server) {
      r.DatabaseName = TrimPathDelimiters(directoryPart);
      r.ServerDatabase = true;
    } else if (IsMemoryDatabaseName(directoryPart)) {
      r.DatabaseName = "Memory";
      r.Memory = true;
    } else {
      r.DatabaseName = RemoveTrailingDelimiter(directoryPart);
      // The root folder keeps its delimiter.
      if (r.DatabaseName.empty()) r.DatabaseName = directoryPart;
    }
  } else if (server) {
    r.DatabaseName = statementDirectory.DatabaseName();
    r.ServerDatabase = true;
  } else if (statementDirectory.IsMemory()) {
    r.DatabaseName = "Memory";
    r.Memory = true;
  } else {
    r.DatabaseName = RemoveTrailingDelimiter(statementDirectory.DirectoryPath());
    if (r.DatabaseName.empty()) r.DatabaseName = statementDirectory.DirectoryPath();
  }
  return r;
}

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
  // The cursor leaves its directory before the reference to it goes.
  Cursor.reset();
  if (Directory != nullptr) Directory->Session().CloseDataDirectory(Directory);
}

void TSourceTable::SetTableName(std::string_view name) {
  if (Cursor != nullptr && Cursor->IsOpen()) return;
  const std::string normalized = NormalizePathDelimiters(name);
  if (normalized == setName_) return;
  setName_ = normalized;
  const TResolvedTableName r = ResolveTableName(Query->GetDirectory(), normalized);
  TableName = r.TableName;
  DatabaseName = r.DatabaseName;
  if (!aliasGiven_) Alias = TableName;
}

void TSourceTable::SetAlias(std::string_view alias) {
  Alias = alias;
  aliasGiven_ = true;
}

TExpressionCursor* TSourceTable::SourceCursor() { return Cursor.get(); }

}  // namespace quarix
