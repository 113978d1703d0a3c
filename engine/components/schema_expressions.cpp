/*
 * Compiles an expression against a dataset's engine cursor once, so that it can be evaluated on
 * many record buffers. ParseExpression runs the text through parser, verifier and
 * PrepareExpression and hands both trees to a TSchemaExpression. EvaluateExpression lets the
 * engine compute the tree and turns the result in its root node into a Variant, and
 * EvaluateBoolean builds on that. A TExpressionError is raised again through the cursor, with its
 * code, message and place.
 */
#include "engine/components/schema_expressions.h"

#include <cstring>

#include "engine/components/schema_dataset.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "platform/db/bcd.h"
#include "platform/db/database_error.h"

namespace quarix {

namespace {

constexpr const char* kContext = "filter expression";

// Copies the bytes, so the node's value need not be aligned for T. T must have the size in which
// the node's type is stored.
template <typename T>
T Load(const TExpToken& node) {
  T value{};
  std::memcpy(&value, node.Value(), sizeof(T));
  return value;
}

}  // namespace

// The expression owns both trees.
TSchemaExpression::~TSchemaExpression() {
  FreeExpression(prepared_);
  FreeExpression(parsed_);
}

std::unique_ptr<TSchemaExpression> ParseExpression(TSchemaDataSet& dataSet,
                                                   const std::string& text) {
  TDataCursor& cursor = dataSet.EngineCursor();
  TExpToken* parsed = nullptr;
  TExpToken* prepared = nullptr;
  try {
    TExpressionParser parser;
    parser.errorCode = QUARIX_INVALIDFILTER;
    parser.databaseName = cursor.GetDatabaseName();
    parser.tableName = cursor.GetDisplayName();
    parser.context = kContext;
    parser.currentQuery = &cursor;
    parser.SetText(text, 1, 1);
    // The first token has to be read before the test for an empty text means anything.
    parser.NextToken();
    if (parser.TokenIs(ttEnd))
      cursor.RaiseCursorError(QUARIX_INVALIDFILTER, {.Message = "filter expression is empty"});
    parsed = parser.ParseExpression(pfPredicates);
    if (parsed == nullptr)
      cursor.RaiseCursorError(QUARIX_INVALIDFILTER, {.Message = "filter expression is empty"});
    TExpressionVerifier verifier(&cursor);
    verifier.errorCode = QUARIX_INVALIDFILTER;
    verifier.databaseName = parser.databaseName;
    verifier.tableName = parser.tableName;
    verifier.context = kContext;
    // Set before Verify, which needs it to bind column names to the cursor's table.
    verifier.SetColumnCallback(&cursor, &TDataCursor::BindTableColumn);
    verifier.Verify(parsed, true, false);
    prepared = PrepareExpression(parsed, &cursor, &TDataCursor::GetFieldValueForEvaluation, false,
                                 false, cursor.GetLocaleID());
  } catch (const TExpressionError& e) {
    // Freed first, because RaiseCursorError leaves by an exception. The catch-all below does not
    // see what this handler throws, so the tree is not freed twice.
    FreeExpression(parsed);
    cursor.RaiseCursorError(e.Code(),
                            {.Message = e.Message(), .Line = e.Line(), .Column = e.Column()});
  } catch (...) {
    FreeExpression(parsed);
    throw;
  }
  return std::make_unique<TSchemaExpression>(parsed, prepared);
}

void EvaluateExpression(TSchemaDataSet& dataSet, const TSchemaExpression& expression,
                        const std::uint8_t* buffer, db::Variant& value) {
  TDataCursor& cursor = dataSet.EngineCursor();
  // The result is written into the tree although the expression is const, so a later evaluation
  // overwrites it. It is copied to value before returning.
  TExpToken* tree = expression.Tree();
  try {
    quarix::EvaluateExpression(tree, buffer, &cursor, cursor.GetLocaleID(),
                               &TDataCursor::GetFieldValueForEvaluation);
  } catch (const TExpressionError& e) {
    cursor.RaiseCursorError(e.Code(),
                            {.Message = e.Message(), .Line = e.Line(), .Column = e.Column()});
  }
  // Tested before the type, since a null node holds no value to load.
  if (tree->isNull) {
    value = db::Variant::Null();
    return;
  }
  switch (tree->type) {
    case ftBoolean:
      // Booleans are held in 16 bits, and any value but 0 is true.
      value = Load<std::uint16_t>(*tree) != 0;
      return;
    case ftSmallInt:
      value = Load<std::int16_t>(*tree);
      return;
    case ftWord:
      value = Load<std::uint16_t>(*tree);
      return;
    // Dates and times come out as the engine's 32-bit numbers, not as date Variants.
    case ftInteger:
    case ftDate:
    case ftTime:
      value = Load<std::int32_t>(*tree);
      return;
    case ftTimeStamp:
    case ftFloat:
      value = Load<double>(*tree);
      return;
    case ftBCD: {
      TCurrency amount = 0;
      if (!BCDToCurrency(tree->Value(), amount)) amount = 0;
      value = db::Variant::FromCurrency(amount);
      return;
    }
    case ftLargeInt:
      // std::int64_t is long on some platforms, and the cast gives Variant the same type on all of
      // them.
      value = static_cast<long long>(Load<std::int64_t>(*tree));
      return;
    default:
      throw db::EDatabaseError("This field type is not supported in calculated expressions");
  }
}

bool EvaluateBoolean(TSchemaDataSet& dataSet, const TSchemaExpression& expression,
                     const std::uint8_t* buffer) {
  // The type is known from the tree, so a non-boolean expression is turned down before it is
  // evaluated.
  if (expression.Tree()->type != ftBoolean)
    dataSet.EngineCursor().RaiseCursorError(
        QUARIX_INVALIDFILTER, {.Message = "filter expression must be a boolean expression"});
  db::Variant value;
  EvaluateExpression(dataSet, expression, buffer, value);
  // Null counts as false, so a condition that cannot be decided does not hold.
  return !value.IsNull() && value.AsBoolean();
}

const std::uint8_t* NewRecordBuffer(TSchemaDataSet& dataSet) {
  return dataSet.CurrentRecordBuffer();
}

const std::uint8_t* OldRecordBuffer(TSchemaDataSet& dataSet) { return dataSet.OldRecordBuffer(); }

}  // namespace quarix
