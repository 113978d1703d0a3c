/*
 * Checks the tagged binary stream format: TWriter emits values and nested lists, TReader takes
 * them back in the same order, and damaged input must end in one fixed stream error. The second
 * half stores whole objects through DefineProperties, where a property is a name followed by a
 * value. That part covers comparison with an ancestor, collections and the skipping of unknown
 * names. Tiny buffers are used on purpose so that values straddle refills and flushes.
 */
#include "platform/db/filer.h"

#include <gtest/gtest.h>

namespace quarix::db {
namespace {

// Chosen around the limits of the integer widths: -128 and 127 still fit 8 bits, -32769 and 40000
// no longer fit a signed 16, and 1 << 40 needs 64.
const std::int64_t kIntegers[] = {
    0, -128, 127, -32769, 40000, INT32_MIN, std::int64_t{1} << 40, INT64_MIN};

// A nested list holding every kind of value, at the edges of each range.
void WriteSample(TWriter& w) {
  // ReadSample must mirror this order call by call, since the values carry no names.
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
  // A list of two elements, itself holding a list, which is read back in one step as a variant
  // array.
  w.WriteListBegin();
  w.WriteListBegin();
  w.WriteInteger(1);
  w.WriteListEnd();
  w.WriteVariant(Variant::Null());
  w.WriteListEnd();
  w.WriteListEnd();
}

// Takes the scalar values with their typed readers, then the last nested list with ReadVariant, so
// both ways of reading meet the same bytes.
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
  // An empty list has its end mark as the next item, so a loop over EndOfList would run no times.
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  // Consumes the list with its end mark, so the next ReadListEnd closes the outer list.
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
    // The inner block matters: the writer's destructor hands the buffered bytes to the stream
    // before the position is reset.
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
  // The last byte closes the outer list, so each proper prefix is incomplete, including the empty
  // one at cut 0.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream part;
    part.WriteBuffer(bytes.data(), static_cast<std::int64_t>(cut));
    part.SetPosition(0);
    TReader r(part, 4096);
    try {
      r.ReadVariant();
      // ADD_FAILURE lets the loop go on to the remaining cuts, where FAIL would leave the test at
      // the first.
      ADD_FAILURE() << "a cut stream was read whole";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Error reading stream");
    }
  }
}

TEST(FilerTest, BadLengthsTagsAndDepthAreRefused) {
  // True only for an EDatabaseError with exactly this text; a read that succeeds gives false.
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
  // The length says 16 bytes but only 5 follow. The literal needs its explicit size because it
  // contains zero bytes.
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
  // The oversized integer is consumed even though it is refused, which is why the string is the
  // next item below.
  EXPECT_THROW(r.ReadInteger(), EDatabaseError);  // does not fit 32 bits
  EXPECT_THROW(r.ReadBoolean(), EDatabaseError);  // a string is next
}

// An object that stores a note and a list of captions itself, each only
// when it differs from the ancestor's (without one, when it is not empty).
class TCaption : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string text;
  std::int64_t width = 0;
};

class TNoted : public TPersistent {
 public:
  // The collection creates its items through this factory, so each one is a TCaption and the
  // static casts below hold.
  TNoted() : captions([](TCollection* c) { return new TCaption(c); }) {}
  std::string note;
  TCollection captions;

  void AddCaption(const std::string& text, std::int64_t width) {
    auto* c = static_cast<TCaption*>(captions.Add());
    c->text = text;
    c->width = width;
  }
  // Flattens the items to "text/width" strings so that two collections can be compared by content
  // and order with one vector comparison.
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int i = 0; i < captions.Count(); ++i) {
      const auto* c = static_cast<const TCaption*>(captions.Items(i));
      out.push_back(c->text + "/" + std::to_string(c->width));
    }
    return out;
  }

 protected:
  // Serves both reading and writing: each property registers a name, a reader, a writer and a flag
  // telling whether there is anything to write.
  void DefineProperties(TFiler& filer) override {
    // Null when there is no ancestor or it is of another class; the flags then fall back to "not
    // empty".
    const auto* ancestor = dynamic_cast<const TNoted*>(filer.Ancestor());
    filer.DefineProperty(
        "Note", [this](TReader& r) { note = r.ReadString(); },
        [this](TWriter& w) { w.WriteString(note); },
        ancestor ? note != ancestor->note : !note.empty());
    filer.DefineProperty(
        "Captions",
        [this](TReader& r) {
          // Called with the name of each item field. It reads exactly one value for a known name;
          // for an unknown one it reads nothing and returns false, so that the collection reader
          // can skip the value.
          r.ReadCollection(captions, [&r](TCollectionItem& item, const std::string& name) {
            auto& c = static_cast<TCaption&>(item);
            if (name == "Text") {
              c.text = r.ReadString();
            } else if (name == "Width") {
              c.width = r.ReadInt64();
            } else {
              return false;
            }
            return true;
          });
        },
        [this](TWriter& w) {
          // Writes the name and value pairs of one item; the list marks around items come from
          // WriteCollection. The names must match those in the reader above.
          w.WriteCollection(captions, [&w](const TCollectionItem& item) {
            const auto& c = static_cast<const TCaption&>(item);
            w.WriteString("Text");
            w.WriteString(c.text);
            w.WriteString("Width");
            w.WriteInteger(c.width);
          });
        },
        ancestor ? Captions() != ancestor->Captions() : captions.Count() > 0);
  }
};

std::string WrittenProperties(TNoted& source, const TNoted* ancestor = nullptr) {
  TMemoryStream stream;
  TWriter w(stream, 5);
  w.SetAncestor(ancestor);
  w.WriteProperties(source);
  // The writer is still alive when the stream is copied out below, so its buffer has to be flushed
  // by hand.
  w.FlushBuffer();
  return stream.AsString();
}

void ReadProperties(const std::string& bytes, TNoted& target) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  TReader r(stream, 3);
  r.ReadProperties(target);
}

TEST(DefinedPropertiesTest, AnObjectsOwnPropertiesRoundTripWithTheirCollection) {
  TNoted source;
  source.note = "Año – €";
  source.AddCaption("Fecha", 10);
  source.AddCaption("", -70000);
  TNoted target;
  // Reading a collection replaces its items rather than adding to them, so this one must be gone
  // afterwards.
  target.AddCaption("stale", 1);
  ReadProperties(WrittenProperties(source), target);
  EXPECT_EQ(target.note, source.note);
  EXPECT_EQ(target.Captions(), source.Captions());
}

TEST(DefinedPropertiesTest, OnlyPropertiesWithDataAreWritten) {
  TNoted empty;
  // Just the begin and end marks. The length is given because the end mark is a zero byte.
  EXPECT_EQ(WrittenProperties(empty), std::string("\x01\x00", 2));  // an empty list

  TNoted source;
  source.note = "x";
  source.AddCaption("a", 1);
  TNoted ancestor;
  ancestor.note = "x";
  ancestor.AddCaption("a", 1);
  // The ancestor is a separate object with equal content: values are compared, not addresses.
  EXPECT_EQ(WrittenProperties(source, &ancestor), std::string("\x01\x00", 2));

  // Only the captions differ from the ancestor: the note keeps the
  // target's own value.
  ancestor.AddCaption("b", 2);
  TNoted target;
  target.note = "own";
  ReadProperties(WrittenProperties(source, &ancestor), target);
  EXPECT_EQ(target.note, "own");
  // The collection is written whole once it differs, not as a set of changes.
  EXPECT_EQ(target.Captions(), source.Captions());
}

TEST(DefinedPropertiesTest, UnknownPropertiesAndItemFieldsAreSkipped) {
  TMemoryStream stream;
  {
    TWriter w(stream);
    w.WriteListBegin();
    w.WriteString("Retired");
    // The value of the unknown property is itself a list, so skipping must step over all of it to
    // land on the next name.
    w.WriteVariant(Variant(Variant::Array{Variant(1), Variant("a")}));
    w.WriteString("Captions");
    w.WriteListBegin();
    w.WriteListBegin();
    // Placed before a known field: were its value not skipped, the 3 would be taken for the next
    // name.
    w.WriteString("Colour");
    w.WriteInteger(3);
    w.WriteString("Text");
    w.WriteString("Debe");
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteString("Note");
    w.WriteString("n");
    w.WriteListEnd();
  }
  TNoted target;
  ReadProperties(stream.AsString(), target);
  EXPECT_EQ(target.note, "n");
  // The item carries no width, so it keeps the initial 0.
  EXPECT_EQ(target.Captions(), std::vector<std::string>{"Debe/0"});
}

TEST(DefinedPropertiesTest, EveryTruncationIsRefusedWithTheStreamError) {
  TNoted source;
  source.note = "nota";
  source.AddCaption("Haber", 12);
  const std::string bytes = WrittenProperties(source);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A new target for each cut, because a read that fails late may already have set the note.
    TNoted target;
    try {
      ReadProperties(bytes.substr(0, cut), target);
      ADD_FAILURE() << "a cut stream was read whole";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Error reading stream");
    }
  }
}

}  // namespace
}  // namespace quarix::db
