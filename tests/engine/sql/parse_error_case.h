// A statement text with the message, line and column of its parse error.
#pragma once

#include <string_view>

#include "sql_test_helpers.h"

namespace quarix {

struct TErrorCase {
  std::string_view Text;
  std::string_view Message;
  std::int32_t Line;
  std::int32_t Column;
};

// The text starts at line 3, column 7 of a script.
inline void CheckError(SqlTest& test, const TErrorCase& c) {
  const TParseError e = test.ErrorOf(c.Text, 3, 7);
  EXPECT_EQ(e.Code, QUARIX_SQLPARSE) << c.Text;
  EXPECT_EQ(e.Message, c.Message) << c.Text;
  EXPECT_EQ(e.Line, c.Line) << c.Text;
  EXPECT_EQ(e.Column, c.Column) << c.Text;
}

}  // namespace quarix
