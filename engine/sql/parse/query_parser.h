// The recursive descent over the expression parser's tokens that fills a
// query's statement model; the expression parser parses every expression
// in it. One parser object parses one statement; a nested statement gets
// its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/model/query_model.h"

namespace quarix {

class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;

class TQueryParser {
 public:
  explicit TQueryParser(TDataQuery& query) : query_(query) {}
  TQueryParser(const TQueryParser&) = delete;
  TQueryParser& operator=(const TQueryParser&) = delete;

  // Parses one statement from the handle's parser, which stands on its
  // first token.
  void ParseStatement(TDataQuery* parentQuery);

 private:
  // A token remembered for a message given after it was passed.
  struct TTokenMark {
    std::string Text;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
  };
  enum class TListKind { Select, InsertSelect, Update, Delete };

  TExpressionParser& P() const;
  TTokenMark MarkToken() const;
  [[noreturn]] void RaiseExpectedAt(const TTokenMark& at, std::string_view what) const;
  bool IsAnyKeyword(std::initializer_list<std::string_view> words) const;
  void Next();
  void SkipKeyword(std::string_view word);
  void SetContext(const std::string& leadingWords);
  std::int64_t ParseInteger(std::int64_t least, std::int64_t most);
  // Parses a statement of `query` with the parser's current query switched
  // to it.
  void ParseNested(TDataQuery& query);

  // Statement pieces (sql_parser_statement.cpp).
  void SelectKind();
  void ExpectEndOfStatement();
  std::string ParseTableName();
  TSourceTable& NewSourceTable();
  void ParseAlias(TSourceTable& table, std::initializer_list<std::string_view> stopWords);
  void CheckDuplicateCorrelation(const TSourceTable& table) const;
  void ParseCommitClause();
  void ParseIfExists();
  void ParseIfNotExists();

  // Queries (sql_parser_select.cpp).
  void ParseSelect();
  void ParseSelectItem();
  void ParseTableList(TListKind list);
  void ParseJoins(TListKind list, int& openParentheses);
  void ParseWhere();
  void ParseOrderBy();
  void ParseSelectOptions();
  void ParseLocale();
  void ParseEncryption();
  void ParseSetOperations();
  void AddImplicitOrderBy();

  // INSERT, UPDATE, DELETE (sql_parser_changes.cpp).
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  std::unique_ptr<TUpdateField> ParseTargetColumn();

  // Kinds 5-20 (sql_parser_definitions.cpp).
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseOtherStatement();
  void ParseIndexFields(TCreateIndex& index, bool allowEmpty);
  void ParseIndexCompression(TCreateIndex& index);
  std::unique_ptr<TCreateIndex> ParseKeyDefinition();
  std::string ParseConstantValue(std::string_view what);
  TExpressionPtr ParseColumnName(std::string& name);
  bool ParseColumnType(TCreateField& field, bool optional);
  void ParseColumnOptions(TCreateField& field, bool alter);
  void ParseTableOptions(bool alter);
  std::string ParseConstantText();
  char ParseCharacterOption(std::string_view what);
  void ParseExportOptions();

  // Aggregates of the select list (sql_aggregates.cpp).
  void SetAggregateKind(TResultField& column, TExpToken& call);
  void ExtractAggregates(TExpToken& expression);

  TExpressionVerifier& V() const;

  TDataQuery& query_;
};

}  // namespace quarix
