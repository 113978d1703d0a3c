// One table that a statement reads or writes: a FROM item, a joined table,
// the target of INSERT, UPDATE and DELETE, or a table named by
// LASTAUTOINC() or IDENT_CURRENT(). Its name says which database it lives
// in: a folder, a server database, or the in-memory database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/expression_sources.h"

namespace quarix {

class TDataCursor;
class TDataDirectory;
class TDataQuery;

// Where a table name leads: its database and its bare table name.
struct TResolvedTableName {
  // A folder path, a server database name or "Memory".
  std::string DatabaseName;
  // Without path and data extension.
  std::string TableName;
  bool ServerDatabase = false;
  bool Memory = false;
};

// The name rules of every table name in a statement, against the database
// of the statement.
TResolvedTableName ResolveTableName(const TDataDirectory& statementDirectory,
                                    std::string_view name);

class TSourceTable : public TExpressionSource {
 public:
  explicit TSourceTable(TDataQuery* query);
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Nothing changes while the cursor is open.
  void SetTableName(std::string_view name);
  void SetAlias(std::string_view alias);
  bool AliasGiven() const noexcept { return aliasGiven_; }

  TExpressionSourceKind SourceKind() const override { return TExpressionSourceKind::SourceTable; }
  TExpressionCursor* SourceCursor() override;
  std::string SourceTableName() const override { return TableName; }

  TDataQuery* Query;
  // Set when the table is opened; the directory is a reference of the
  // session, released with the element.
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
  std::uint16_t Order = 0;
  // 1-based place among the statement's tables in order of appearance.
  std::uint16_t Position = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  bool Exclusive = false;
  // Where the table's name begins.
  std::int32_t Line = 0;
  std::int32_t Column = 0;

 private:
  bool aliasGiven_ = false;
  // The name as last set, with '/' delimiters.
  std::string setName_;
};

}  // namespace quarix
