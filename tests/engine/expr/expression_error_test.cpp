/*
 * Checks that RaiseExpressionError turns a parser error into an engine error without losing the
 * code, names, message or position. The inner handler converts the error and the outer one
 * inspects the result.
 */
#include "engine/expr/expression_error.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"

namespace quarix {
namespace {

TEST(RaiseExpressionError, CarriesEverythingOfTheParserError) {
  TExpressionParser parser(nullptr);
  parser.errorCode = QUARIX_INVALIDFILTER;
  parser.databaseName = "/datos/empresa";
  parser.tableName = "Diario";
  parser.context = "filter expression";
  parser.SetText("Importe >\n  (1 +", 1, 1);
  try {
    try {
      parser.NextToken();
      TExpressionPtr tree(parser.ParseExpression(0));
      FAIL() << "the text parsed";
    } catch (const TExpressionError& e) {
      RaiseExpressionError(e);
    }
  } catch (const EQuarixEngineError& e) {
    const TEngineErrorInfo& info = e.ErrorInfo();
    EXPECT_EQ(e.ErrorCode(), QUARIX_INVALIDFILTER);
    EXPECT_EQ(info.DatabaseName, "/datos/empresa");
    EXPECT_EQ(info.TableName, "Diario");
    EXPECT_EQ(info.Message, "Missing expression in filter expression");
    // The text ends after the operator on its second line. That line is "  (1 +" with 6
    // characters, so the missing operand is reported at column 7.
    EXPECT_EQ(info.Line, 2);
    EXPECT_EQ(info.Column, 7);
    EXPECT_NE(std::string(e.what()).find("Missing expression"), std::string::npos);
  }
}

}  // namespace
}  // namespace quarix
