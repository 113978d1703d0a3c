/*
 * Pins request codes to their printable names, mixing bare numbers with constants so that
 * renumbering a constant or dropping a name shows up. An unnamed code must give an empty text, not
 * an error.
 */
#include "engine/core/remote/request_codes.h"

#include <gtest/gtest.h>

namespace quarix {
namespace {

TEST(RequestCodes, NamesOfKnownCodes) {
  const struct {
    TRequestCode Code;
    const char* Name;
  } cases[] = {
      {REQUEST_CONNECTPARAMS, "REQUEST_CONNECTPARAMS"},
      {1, "REQUEST_PING"},
      {41, "REQUEST_DELALLMEMTABLES"},
      {451, "REQUEST_TABLESIZE"},
      {780, "REQUEST_CALLBACKRESPONSE"},
      {830, "REQUEST_SAVERESULT"},
      {850, "REQUEST_GETUSERNAMES"},
      {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
      {1251, "REQUEST_PROCEDURE"},
      {REQUEST_DELETERECORDBLOCK, "REQUEST_DELETERECORDBLOCK"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRequestName(c.Code), c.Name) << c.Code;
  EXPECT_EQ(REQUEST_DELETERECORDBLOCK, 1360);
}

TEST(RequestCodes, CodesWithoutANameGiveEmpty) {
  // 1361 is one past the highest code pinned above, 1360.
  for (TRequestCode code : {2, 840, 460, 1361, 65535}) EXPECT_EQ(GetRequestName(code), "") << code;
}

}  // namespace
}  // namespace quarix
