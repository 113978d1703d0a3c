#include "platform/db/charset.h"

#include <gtest/gtest.h>

namespace quarix {
namespace {

TEST(Charset, FixedCaseTables) {
  // "ñandú ÿ š œ ž" in Windows-1252
  const std::string lower =
      "\xF1"
      "and\xFA \xFF \x9A \x9C \x9E";
  const std::string upper =
      "\xD1"
      "AND\xDA \x9F \x8A \x8C \x8E";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_EQ(LowerCase(upper), lower);
  EXPECT_EQ(UpperChar(0xF7), 0xF7);  // division sign has no case
  EXPECT_EQ(UpperChar(0xDF), 0xDF);  // sharp s stays
  EXPECT_EQ(UpperChar(0xB5), 0xB5);  // micro sign stays
}

TEST(Charset, FoldedComparison) {
  EXPECT_TRUE(SameTextFold("Diario.dat", "DIARIO.DAT"));
  EXPECT_FALSE(SameTextFold("Diario.dat", "Diario.da"));
  EXPECT_LT(CompareTextFold("abc", "ABD"), 0);
  EXPECT_GT(CompareTextFold("abcd", "ABC"), 0);
}

TEST(Charset, Utf8RoundTripOfEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(Utf8ToCp1252("Pe\xC3\xB1"
                         "a"),
            "Pe\xF1"
            "a");
}

TEST(Charset, Utf8AfterAPlainAsciiStretchKeepsEveryByte) {
  // Plain text goes over whole, and the conversion picks up exactly where
  // the first byte beyond ASCII stands.
  EXPECT_EQ(Utf8ToCp1252(""), "");
  EXPECT_EQ(Utf8ToCp1252(std::string_view("43000001\0Cliente", 16)),
            std::string("43000001\0Cliente", 16));
  EXPECT_EQ(Utf8ToCp1252("Construcciones del Norte, S.A. Espa\xC3\xB1"
                         "a"),
            "Construcciones del Norte, S.A. Espa\xF1"
            "a");
  EXPECT_EQ(Utf8ToCp1252("Importe en \xE2\x82\xAC"), "Importe en \x80");
  EXPECT_EQ(Utf8ToCp1252("Factura 7\xC3"), "Factura 7?");
}

TEST(Charset, MalformedUtf8BecomesQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");        // truncated sequence
  EXPECT_EQ(Utf8ToCp1252("\x80z"), "?z");        // stray continuation
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");  // not in the code page
}

}  // namespace
}  // namespace quarix
