/*
 * Reads SQL as a flat list of tokens and matches patterns in it, without building a syntax tree.
 * Both public functions start from LastStatement, which tokenizes the whole script through Tokens
 * and keeps the last statement that has tokens, and then walk that list by index. The parenthesis
 * depth stored in the tokens keeps keywords of subqueries apart from those of the outer statement.
 * SQL that does not fit the expected shape gives an empty name or false.
 */
#include "engine/components/query_sql_text.h"

#include <cctype>
#include <string_view>

namespace quarix {

namespace {

// Word is unquoted text, keywords included. Name was quoted or bracketed, so it can never be taken
// for a keyword.
enum class TTokenKind { Word, Name, Number, Text, Symbol };

struct TToken {
  TTokenKind Kind;
  std::string Text;
  // Both parentheses of a pair carry the depth outside them: in "f(a)" the depths are 0, 0, 1, 0.
  int Depth;  // parentheses around the token
};

bool IsWordChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '_' || c == '$' || c == '@' || c == '#' || c >= 0x80;
}

// Tokens of the whole script; comments and white space are dropped.
std::vector<TToken> Tokens(std::string_view sql) {
  std::vector<TToken> out;
  int depth = 0;
  std::size_t i = 0;
  // Reads from just behind an opening quote or bracket and leaves i behind the closing one, or at
  // the end of the script when there is none. 'it''s' gives it's.
  const auto closing = [&](char close, std::size_t from) {
    std::string text;
    std::size_t j = from;
    while (j < sql.size()) {
      if (sql[j] == close) {
        // A doubled closing character stands for itself.
        if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
          text += close;
          j += 2;
          continue;
        }
        break;
      }
      text += sql[j++];
    }
    i = j < sql.size() ? j + 1 : j;
    return text;
  };
  while (i < sql.size()) {
    const auto c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c) != 0) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n' && sql[i] != '\r') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'') {
      out.push_back({TTokenKind::Text, closing('\'', i + 1), depth});
    } else if (c == '"') {
      out.push_back({TTokenKind::Name, closing('"', i + 1), depth});
    } else if (c == '[') {
      out.push_back({TTokenKind::Name, closing(']', i + 1), depth});
    } else if (std::isdigit(c) != 0) {
      std::size_t j = i;
      while (j < sql.size() &&
             (std::isdigit(static_cast<unsigned char>(sql[j])) != 0 || sql[j] == '.'))
        ++j;
      out.push_back({TTokenKind::Number, std::string(sql.substr(i, j - i)), depth});
      i = j;
    } else if (IsWordChar(c)) {
      std::size_t j = i;
      while (j < sql.size() && IsWordChar(static_cast<unsigned char>(sql[j]))) ++j;
      out.push_back({TTokenKind::Word, std::string(sql.substr(i, j - i)), depth});
      i = j;
    } else {
      // The depth drops before a ')' is stored and rises after a '(' is stored, which gives both
      // the outer depth. A stray ')' leaves it at 0.
      if (c == ')' && depth > 0) --depth;
      out.push_back({TTokenKind::Symbol, std::string(1, static_cast<char>(c)), depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return out;
}

// Only the token is upper-cased, so word must be given in capitals.
bool Is(const TToken& t, std::string_view word) {
  if (t.Kind != TTokenKind::Word || t.Text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.Text[i])) != word[i]) return false;
  return true;
}

bool IsSymbol(const TToken& t, char c) {
  return t.Kind == TTokenKind::Symbol && t.Text.size() == 1 && t.Text[0] == c;
}

// The tokens of the script's last statement that holds any.
std::vector<TToken> LastStatement(const std::string& sql) {
  std::vector<TToken> all = Tokens(sql);
  std::vector<TToken> current, last;
  for (TToken& t : all) {
    if (IsSymbol(t, ';') && t.Depth == 0) {
      // Empty statements do not replace the last one: for "select 1; ;" the second ';' finds
      // current empty and "select 1" stays. After the swap current holds the older statement,
      // hence the clear.
      if (!current.empty()) last.swap(current);
      current.clear();
    } else {
      current.push_back(std::move(t));
    }
  }
  if (!current.empty()) last.swap(current);
  return last;
}

bool IsNameToken(const TToken& t) {
  return t.Kind == TTokenKind::Word || t.Kind == TTokenKind::Name;
}

// A name possibly qualified by dots (a.b, "a"."b"); at is moved past it.
// Empty when no name starts at the position.
std::vector<std::string> QualifiedName(const std::vector<TToken>& tokens, std::size_t& at) {
  std::vector<std::string> parts;
  if (at >= tokens.size() || !IsNameToken(tokens[at])) return parts;
  parts.push_back(tokens[at++].Text);
  // A dot is consumed only together with the name behind it, so at stays on a dot that no name
  // follows.
  while (at + 1 < tokens.size() && IsSymbol(tokens[at], '.') && IsNameToken(tokens[at + 1])) {
    parts.push_back(tokens[at + 1].Text);
    at += 2;
  }
  return parts;
}

bool EndsTableReference(const TToken& t) {
  return Is(t, "WHERE") || Is(t, "GROUP") || Is(t, "HAVING") || Is(t, "ORDER");
}

// Unquoted words that cannot be an alias. Without this list "from a inner join b" would read INNER
// as the alias of a.
bool IsClauseWord(const TToken& t) {
  static constexpr std::string_view kWords[] = {
      "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT", "EXCEPT", "JOIN",
      "INNER", "LEFT",  "RIGHT",  "FULL",  "OUTER", "CROSS",     "NATURAL"};
  for (std::string_view w : kWords)
    if (Is(t, w)) return true;
  return false;
}

}  // namespace

std::string TableNameFromSQL(const std::string& sql) {
  const std::vector<TToken> tokens = LastStatement(sql);
  if (tokens.empty() || !Is(tokens[0], "SELECT")) return {};
  // The size of the list stands for "no FROM found".
  std::size_t from = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Subqueries are passed over: "select (select max(x) from b) from a" has its first FROM at
    // depth 1 and gives a. The loop runs on after the FROM is found, because a set operation may
    // still follow.
    if (tokens[i].Depth != 0) continue;
    if (Is(tokens[i], "UNION") || Is(tokens[i], "INTERSECT") || Is(tokens[i], "EXCEPT")) return {};
    if (from == tokens.size() && Is(tokens[i], "FROM")) from = i;
  }
  if (from == tokens.size()) return {};
  std::size_t at = from + 1;
  // A derived table starts with '(', which is no name token, and ends here.
  if (at >= tokens.size() || !IsNameToken(tokens[at])) return {};
  // A table name written with its extension ("Diario.dat") is one name.
  std::string name = tokens[at++].Text;
  while (at + 1 < tokens.size() && IsSymbol(tokens[at], '.') && IsNameToken(tokens[at + 1])) {
    name += "." + tokens[at + 1].Text;
    at += 2;
  }
  // An alias, with or without AS.
  if (at < tokens.size() && Is(tokens[at], "AS")) ++at;
  if (at < tokens.size() && IsNameToken(tokens[at]) && !IsClauseWord(tokens[at])) ++at;
  // A comma, JOIN or anything else left over means more than one plain table is read.
  if (at < tokens.size() && !EndsTableReference(tokens[at])) return {};
  return name;
}

bool OrderFromSQL(const std::string& sql, std::vector<TSQLOrderItem>& items) {
  items.clear();
  const std::vector<TToken> tokens = LastStatement(sql);
  std::size_t order = tokens.size();
  // The last ORDER BY outside parentheses wins, so one inside a subquery or a window clause is not
  // taken.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Depth == 0 && Is(tokens[i], "ORDER") && Is(tokens[i + 1], "BY")) order = i;
  if (order == tokens.size()) return false;
  std::size_t at = order + 2;
  while (true) {
    TSQLOrderItem item;
    if (at < tokens.size() && tokens[at].Kind == TTokenKind::Number &&
        tokens[at].Text.find('.') == std::string::npos) {
      item.Name = tokens[at++].Text;
      item.Position = true;
    } else {
      const std::vector<std::string> parts = QualifiedName(tokens, at);
      if (parts.empty()) break;
      // The qualifier is dropped: "t.Name desc" gives Name with Descending set.
      item.Name = parts.back();
    }
    if (at < tokens.size() && (Is(tokens[at], "ASC") || Is(tokens[at], "ASCENDING"))) {
      ++at;
    } else if (at < tokens.size() && (Is(tokens[at], "DESC") || Is(tokens[at], "DESCENDING"))) {
      item.Descending = true;
      ++at;
    }
    items.push_back(std::move(item));
    if (at < tokens.size() && IsSymbol(tokens[at], ',')) {
      ++at;
      continue;
    }
    // Success needs the statement to end right after an item. In "order by upper(a)" UPPER is
    // first read as a name, but the '(' behind it breaks the loop and the items are cleared.
    if (at == tokens.size()) return true;
    break;
  }
  // An expression, a collation or anything else after an item: no index
  // can stand for it.
  items.clear();
  return false;
}

}  // namespace quarix
