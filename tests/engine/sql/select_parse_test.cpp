#include "sql_test_helpers.h"

namespace quarix {
namespace {

using SelectParse = SqlTest;

TEST_F(SelectParse, StarAndQualifiedStarSelectEverything) {
  EXPECT_TRUE(Parse("SELECT * FROM t").SelectAll);
  EXPECT_TRUE(Parse("SELECT t.* FROM t").SelectAll);
  EXPECT_FALSE(Parse("SELECT *, a FROM t").SelectAll);
  EXPECT_FALSE(Parse("SELECT COUNT(*) FROM t").SelectAll);
  EXPECT_TRUE(Prepare("select * from t").SelectAll());
}

}  // namespace
}  // namespace quarix
