// Shared helpers of the expression tests: a compact dump of a tree's shape
// and an owner that stands in for the SQL engine.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/expression_owner.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"

namespace quarix::testing {

// These names are the spelling used in dumps, not SQL. A code without a name shows as ? and its
// number, so a wrong operator appears in the failed comparison.
inline std::string OperatorName(TExpCode code) {
  switch (code) {
    case ocEqual:
      return "=";
    case ocNotEqual:
      return "<>";
    case ocGreater:
      return ">";
    case ocLess:
      return "<";
    case ocGreaterEqual:
      return ">=";
    case ocLessEqual:
      return "<=";
    case ocNot:
      return "not";
    case ocAnd:
      return "and";
    case ocOr:
      return "or";
    case ocNegate:
      return "neg";
    case ocUnaryPlus:
      return "pos";
    case ocAdd:
      return "+";
    case ocSubtract:
      return "-";
    case ocMultiply:
      return "*";
    case ocDivide:
      return "/";
    case fcMod:
      return "mod";
    case ocLike:
      return "like";
    case ocNotLike:
      return "notlike";
    case ocBetween:
      return "between";
    case ocNotBetween:
      return "notbetween";
    case ocInList:
      return "in";
    case ocNotInList:
      return "notin";
    case ocInSelect:
      return "insel";
    case ocNotInSelect:
      return "notinsel";
    default:
      return "?" + std::to_string(code);
  }
}

// (op left right), (pred args...), #code(args), #50<type.sub>(args) for CAST,
// columns by name, constants by value: 'text', 12, L:12, F:1.5, T, F, NULL.
inline std::string Dump(const TExpToken* n) {
  // Handling null here lets the branches below pass operands on without testing them.
  if (n == nullptr) return "nil";
  switch (n->kind) {
    case etUnaryOperator:
      return "(" + OperatorName(n->code) + " " + Dump(n->left) + ")";
    case etBinaryOperator:
      return "(" + OperatorName(n->code) + " " + Dump(n->left) + " " + Dump(n->right) + ")";
    // Operands come from the arguments list only; left and right of such a node do not appear in
    // the dump.
    case etExtendedOperator: {
      std::string s = "(" + OperatorName(n->code);
      for (const auto* a : n->arguments) s += " " + Dump(a);
      return s + ")";
    }
    case etColumnName:
      return (n->tableName.empty() ? "" : n->tableName + ".") + n->columnName;
    case etConstantValue: {
      // Tested before the type, so that no value bytes are read for a null constant.
      if (n->isNull) return "NULL";
      switch (n->type) {
        case ftString:
          return "'" + n->StringValue() + "'";
        case ftInteger: {
          std::int32_t v;
          // The value is a raw byte buffer, so the number is copied out rather than read through a
          // cast pointer. The count must match the size of v.
          std::memcpy(&v, n->Value(), 4);
          return std::to_string(v);
        }
        case ftLargeInt: {
          std::int64_t v;
          std::memcpy(&v, n->Value(), 8);
          // The prefix tells a 64-bit 12, L:12, from a 32-bit 12.
          return "L:" + std::to_string(v);
        }
        case ftFloat: {
          double v;
          std::memcpy(&v, n->Value(), 8);
          char buf[40];
          // %g keeps six significant digits: 1.0 gives F:1 and 0.12345678 gives F:0.123457. Values
          // that differ only further on dump alike.
          std::snprintf(buf, sizeof buf, "F:%g", v);
          return buf;
        }
        case ftBoolean:
          return n->Value()[0] != 0 ? "T" : "F";
        default:
          return "const?";
      }
    }
    case etFunctionName: {
      std::string s = "#" + std::to_string(n->code);
      // Only a cast shows its result type, since the arguments alone would not tell two casts of
      // the same operand apart.
      if (n->code == fcCast) {
        s += "<" + std::to_string(n->type) + "." + std::to_string(n->subType) + ">";
      }
      s += "(";
      for (std::size_t i = 0; i < n->arguments.size(); ++i) {
        if (i > 0) s += ",";
        s += Dump(n->arguments[i]);
      }
      return s + ")";
    }
    default:
      return "kind" + std::to_string(n->kind);
  }
}

// Stands in for an SQL statement: keeps the parameter markers and, when
// asked to, parses "SELECT ..." up to the closing parenthesis.
class FakeStatement : public TExpressionOwner {
 public:
  explicit FakeStatement(bool canRunSubQueries) : canRun_(canRunSubQueries) {}
  // Markers are kept in the order of the calls as bare pointers and are not freed here, so tests
  // must read them while their nodes still exist.
  void AddParameter(TExpToken* marker) override { parameters.push_back(marker); }
  // The address of subQuery serves as an opaque handle. A refusal returns null and leaves
  // parentSeen as it was.
  void* CreateSubQuery(void* currentQuery) override {
    if (!canRun_) return nullptr;
    parentSeen = currentQuery;
    return &subQuery;
  }
  std::string ParseSubQuery(void* sub, void* parent, TExpressionParser& parser) override {
    // Recorded before the possible failure below, so a test can check it in both cases.
    queryDuringParse = parser.currentQuery;
    parser.MarkStart();
    if (failWith) parser.RaiseExpected("FROM");
    // depth counts open parentheses inside the subquery. In "SELECT (a) )" the first closing one
    // brings depth from 1 back to 0, and the second ends the loop. It stays the current token for
    // the caller and is not part of the returned text. An unclosed subquery stops at ttEnd.
    int depth = 0;
    while (parser.TokenType() != ttEnd && !(depth == 0 && parser.TokenIs(')'))) {
      if (parser.TokenIs('(')) ++depth;
      if (parser.TokenIs(')')) --depth;
      parser.NextToken();
    }
    return parser.GetMarkedText();
  }
  std::vector<TExpToken*> parameters;
  int subQuery = 0;
  void* parentSeen = nullptr;
  void* queryDuringParse = nullptr;
  bool failWith = false;

 private:
  bool canRun_;
};

class FakeCatalog : public TCustomFunctionCatalog {
 public:
  bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const override {
    // Names match exactly, so MyFunc is not found. On a miss info is left untouched.
    if (name == "MYFUNC" || name == "myfunc") {
      info = {ftFloat, fstMoney, 8, 2};
      return true;
    }
    if (name == "NOARGS") {
      info = {ftString, fstNone, 256, 0};
      return true;
    }
    return false;
  }
};

}  // namespace quarix::testing
