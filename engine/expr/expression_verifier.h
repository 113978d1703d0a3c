// Checks a parsed expression tree and gives every node its result type,
// sub-type, size and scale: binds column names through the user's callback,
// turns date and time texts that stand against dates and times into values,
// rejects operand types the evaluator cannot combine, sizes the results of
// text operations, and can turn a bare boolean or integer condition into a
// comparison with TRUE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/format/type_codes.h"
#include "engine/expr/exp_token.h"

namespace quarix {

class TExpressionSource;

// Binds a column node: sets its field number, clears its table name and
// sets its type, sub-type, size (SetValueSize) and scale; may set its
// source. False when the column is unknown.
using TVerifyColumnProc = bool(void* userData, TExpToken& column);

// What the verifier needs from an SQL statement: the tables named by
// LASTAUTOINC and IDENT_CURRENT, which the statement opens and reads the
// auto-increment values of.
class TExpressionQuery {
 public:
  virtual ~TExpressionQuery() = default;
  // Creates a source table for the statement, adds it to the statement's
  // list of such tables and names it; the statement owns it.
  virtual TExpressionSource* AddAutoIncTable(std::string_view tableName) = 0;
};

// Sets of field types and sub-types, one bit per code.
struct TTypeRule {
  std::uint32_t types = 0;
  std::uint64_t subTypes = 0;
};

// Node kinds as a set, bit 2 to the power of the kind.
using TKindSet = std::uint16_t;

class TExpressionVerifier {
 public:
  explicit TExpressionVerifier(void* owner = nullptr) : owner_(owner) {}

  // Set by the caller before verifying; every raised error carries them.
  TErrorCode errorCode = QUARIX_INVALIDFILTER;
  std::string databaseName;
  std::string tableName;
  std::string context = "expression";

  void* Owner() const { return owner_; }
  // Without a callback columns stay unbound and untyped.
  void SetColumnCallback(void* userData, TVerifyColumnProc* callback);
  // The SQL statement on whose behalf the verifier works, if any.
  void SetQuery(TExpressionQuery* query) { query_ = query; }

  // Checks and types the whole tree; raises TExpressionError on the first
  // error. Untyped nodes (NULL constants, parameters, unbound columns) pass
  // every check when allowed. A wrapped condition turns the node itself
  // into the comparison, so the caller's reference stays valid.
  void Verify(TExpToken* tree, bool allowUntyped, bool wrapConditions);

  // The single checks, each raising the type error for the allowed types.
  void CheckType(const TExpToken& node, std::initializer_list<TTypeRule> rules,
                 bool allowUntyped) const;
  void CheckOperandTypes(const TExpToken& left, const TExpToken& right, bool allowUntyped) const;
  void CheckTextType(const TExpToken& node, bool allowUntyped) const;
  void CheckBlobType(const TExpToken& node, bool allowUntyped) const;
  void CheckOrderableType(const TExpToken& node, bool allowUntyped) const;
  void CheckConditionType(const TExpToken& node, bool allowUntyped) const;
  void CheckNumericType(const TExpToken& node, bool allowUntyped) const;
  void CheckNumericOrDateTimeType(const TExpToken& node, bool allowUntyped) const;
  void CheckIntegerType(const TExpToken& node, bool allowUntyped) const;
  void CheckDateTimeType(const TExpToken& node, bool allowUntyped) const;
  void CheckColumn(const TExpToken& node) const;
  void CheckConstant(const TExpToken& node) const;
  void CheckColumnOrConstant(const TExpToken& node) const;
  // The length and scale of a data type node as ParseDataType left them;
  // sets the node's value size.
  void CheckDataTypeArguments(TExpToken& node) const;

  // "Expected <what> but instead found <token> in <context>" at the node.
  [[noreturn]] void RaiseExpected(const TExpToken& node, std::string_view what) const;
  [[noreturn]] void RaiseExpectedKind(const TExpToken& node, TKindSet kinds) const;
  // "<message> in <context>" at the position.
  [[noreturn]] void RaiseErrorAt(std::int32_t line, std::int32_t column,
                                 std::string_view message) const;
  // "<message> in <context>" at the last node of the node's sub-tree.
  [[noreturn]] void RaiseErrorAfter(TExpToken& node, std::string_view message) const;

 private:
  void VerifyNode(TExpToken* node);
  void VerifyUnary(TExpToken& node);
  void VerifyBinary(TExpToken& node);
  void VerifyPredicate(TExpToken& node);
  void VerifyColumn(TExpToken& node);
  void VerifyFunction(TExpToken& node);
  void CheckBinaryOperands(const TExpToken& node) const;
  void CheckEqualityOperand(const TExpToken& left, const TExpToken& right, bool ordering,
                            bool untyped) const;
  void CoerceDateTimeConstant(TExpToken& constant, const TExpToken& other) const;
  void TypeResultArguments(TExpToken& node, std::size_t first, std::string_view name);
  void CheckCastType(const TExpToken& node) const;
  void CheckCustomArguments(const TExpToken& node) const;
  void WrapBooleanValue(TExpToken& node);

  void* owner_;
  void* userData_ = nullptr;
  TVerifyColumnProc* callback_ = nullptr;
  TExpressionQuery* query_ = nullptr;
  bool allowUntyped_ = true;
  bool wrap_ = false;
};

// The result type of an arithmetic operator for the pair, tried in reverse
// when the pair has no entry; 0 when neither has one. Comparisons, AND and
// OR give BOOLEAN.
TFieldType GetBinaryResultType(TExpCode code, TFieldType left, TFieldType right);
TFieldSubType GetBinaryResultSubType(TExpCode code, const TExpToken& left, const TExpToken& right);

// UPPER or LOWER; the same with exactly one argument that is a column; a
// TEXTSEARCH call.
bool IsCaseFunction(const TExpToken* node);
bool IsCaseFunctionOfColumn(const TExpToken* node);
bool IsTextSearchFunction(const TExpToken* node);

}  // namespace quarix
