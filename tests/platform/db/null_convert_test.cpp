/*
 * Checks what a NULL variant converts to while the strict switch is on, and what it converts to
 * once the switch is off.
 */
#include <gtest/gtest.h>

#include "platform/db/db_errors.h"
#include "platform/db/variant.h"

namespace quarix::db {
namespace {

TEST(NullStrictConvert, NullReadsAsZeroAndFalseOnlyWhenTurnedOff) {
  ASSERT_TRUE(NullStrictConvert());
  Variant null = Variant::Null();
  EXPECT_EQ(null.AsString(), "");
  EXPECT_THROW(null.AsInteger(), EConvertError);
  EXPECT_THROW(null.AsBoolean(), EConvertError);
  SetNullStrictConvert(false);
  EXPECT_EQ(null.AsInteger(), 0);
  EXPECT_EQ(null.AsInt64(), 0);
  EXPECT_EQ(null.AsDouble(), 0.0);
  EXPECT_EQ(null.AsDateTime(), 0.0);
  EXPECT_EQ(null.AsCurrency().scaled, 0);
  EXPECT_FALSE(null.AsBoolean());
  // Values that are there still convert as before.
  EXPECT_EQ(Variant(7).AsInteger(), 7);
  EXPECT_THROW(Variant("x").AsInteger(), EConvertError);
  // The switch outlives this test, so it goes back on, and the next read must throw again.
  SetNullStrictConvert(true);
  EXPECT_THROW(null.AsDouble(), EConvertError);
}

}  // namespace
}  // namespace quarix::db
