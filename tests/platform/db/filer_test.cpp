#include "platform/db/filer.h"

#include <gtest/gtest.h>

namespace quarix::db {
namespace {

const std::int64_t kIntegers[] = {
    0, -128, 127, -32769, 40000, INT32_MIN, std::int64_t{1} << 40, INT64_MIN};

// A nested list holding every kind of value, at the edges of each range.
void WriteSample(TWriter& w) {
  w.WriteListBegin();
  w.WriteString("$OBJECT$");
  w.WriteString("");
  w.WriteString("Año – €");
  for (std::int64_t v : kIntegers) {
    w.WriteInteger(v);
  }
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteFloat(-1234.5);
  w.WriteDate(39879.25);
  w.WriteCurrency(-12345678);
  w.WriteBinary(std::string("\x00\x01\xff", 3));
  w.WriteListBegin();
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteListBegin();
  w.WriteInteger(1);
  w.WriteListEnd();
  w.WriteVariant(Variant::Null());
  w.WriteListEnd();
  w.WriteListEnd();
}

void ReadSample(TReader& r) {
  r.ReadListBegin();
  EXPECT_EQ(r.ReadString(), "$OBJECT$");
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadString(), "Año – €");
  for (std::int64_t v : kIntegers) {
    EXPECT_EQ(r.ReadInt64(), v);
  }
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadFloat(), -1234.5);
  EXPECT_EQ(r.ReadDate(), 39879.25);
  EXPECT_EQ(r.ReadCurrency(), -12345678);
  EXPECT_EQ(r.ReadBinary(), std::string("\x00\x01\xff", 3));
  r.ReadListBegin();
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  const Variant nested = r.ReadVariant();
  ASSERT_TRUE(nested.IsArray());
  ASSERT_EQ(nested.ArrayHighBound(), 1);
  EXPECT_EQ(nested[0][0].AsInteger(), 1);
  EXPECT_TRUE(nested[1].IsNull());
  r.ReadListEnd();
}

TEST(FilerTest, NestedListsOfEveryKindRoundTrip) {
  TMemoryStream stream;
  {
    TWriter w(stream, 16);  // a small buffer so that writes cross it
    WriteSample(w);
  }
  stream.SetPosition(0);
  {
    TReader r(stream, 7);
    ReadSample(r);
  }
  EXPECT_EQ(stream.Position(), stream.Size());  // the reader gave back what it read ahead
}

TEST(FilerTest, EveryTruncationIsRefusedWithTheStreamError) {
  TMemoryStream full;
  {
    TWriter w(full);
    WriteSample(w);
  }
  const std::string bytes = full.AsString();
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream part;
    part.WriteBuffer(bytes.data(), static_cast<std::int64_t>(cut));
    part.SetPosition(0);
    TReader r(part, 4096);
    try {
      r.ReadVariant();
      ADD_FAILURE() << "a cut stream was read whole";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Error reading stream");
    }
  }
}

TEST(FilerTest, BadLengthsTagsAndDepthAreRefused) {
  const auto refuses = [](const std::string& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    TReader r(s);
    try {
      r.ReadVariant();
    } catch (const EDatabaseError& e) {
      return std::string(e.what()) == "Error reading stream";
    }
    return false;
  };
  // A string that claims 4 GB.
  EXPECT_TRUE(refuses(std::string("\x06\xff\xff\xff\xff", 5) + "abc"));
  EXPECT_TRUE(refuses(std::string("\x0a\x10\x00\x00\x00", 5) + "short"));
  EXPECT_TRUE(refuses("\x63"));                    // unknown tag
  EXPECT_TRUE(refuses(std::string(100, '\x01')));  // lists nested past the limit
  TMemoryStream s;
  {
    TWriter w(s);
    w.WriteInteger(1LL << 40);
    w.WriteString("x");
  }
  s.SetPosition(0);
  TReader r(s);
  EXPECT_THROW(r.ReadInteger(), EDatabaseError);  // does not fit 32 bits
  EXPECT_THROW(r.ReadBoolean(), EDatabaseError);  // a string is next
}

}  // namespace
}  // namespace quarix::db
