/*
 * Serializes tagged values to a stream through a buffer and reads them back, with lists bracketed
 * by start and end tags. The writer's methods end in Put, which flushes when the buffer fills; the
 * reader's end in Get, which refills it. The reader peeks at a tag to choose a path, and the typed
 * reader then consumes it. Objects take part through DefineProperties, which calls back
 * DefineProperty on either side: the writer emits name and value, the reader matches the one name
 * it has just read. Lists must be closed in the order they were opened, and FlushBuffer must be
 * called to learn of a failed last write.
 */
#include "platform/db/filer.h"

#include <cstring>
#include <limits>

#include "platform/db/charset.h"
#include "platform/db/db_errors.h"

namespace quarix::db {

namespace {

// Bounds the recursion when reading nested lists, so that the stream's content can't exhaust the
// stack. The outermost list is at depth 0, so 64 levels pass and the 65th raises.
constexpr int kMaxListDepth = 64;

}  // namespace

// ---------------------------------------------------------------- TWriter

TWriter::TWriter(TStream& stream, int buffer_size)
    : stream_(stream), buffer_size_(buffer_size > 0 ? static_cast<std::size_t>(buffer_size) : 1) {
  buffer_.reserve(buffer_size_);
}

TWriter::~TWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // Callers that must know call FlushBuffer themselves.
  }
}

// The whole block is appended before the size is tested, so the buffer may run past its nominal
// size and is then written in one go: with 4090 of 4096 bytes pending, 10 more give a single write
// of 4100.
void TWriter::Put(const void* data, std::size_t size) {
  buffer_.append(static_cast<const char*>(data), size);
  if (buffer_.size() >= buffer_size_) FlushBuffer();
}

void TWriter::FlushBuffer() {
  if (buffer_.empty()) return;
  // The bytes leave the buffer before the write, so if the stream raises, the destructor's flush
  // doesn't send them a second time. The clear is needed because a moved-from string has no
  // guaranteed content.
  const std::string pending = std::move(buffer_);
  buffer_.clear();
  stream_.WriteBuffer(pending.data(), static_cast<std::int64_t>(pending.size()));
}

void TWriter::WriteString(const std::string& value) {
  // The length field has 32 bits. Testing before the tag is put means that a refused string leaves
  // nothing half written.
  if (value.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw EStreamError("Error writing stream");
  }
  PutTag(vaString);
  const auto n = static_cast<std::uint32_t>(value.size());
  // Multi-byte values are copied as they lie in memory, so the little-endian layout of the format
  // rests on a little-endian host.
  Put(&n, 4);
  Put(value.data(), value.size());
}

// Picks the width by value, not by the caller's type: 127 takes a tag and 1 byte, 128 a tag and 2
// bytes. Readers must therefore accept any width.
void TWriter::WriteInteger(std::int64_t value) {
  if (value >= INT8_MIN && value <= INT8_MAX) {
    PutTag(vaInt8);
    const auto v = static_cast<std::int8_t>(value);
    Put(&v, 1);
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    PutTag(vaInt16);
    const auto v = static_cast<std::int16_t>(value);
    Put(&v, 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    PutTag(vaInt32);
    const auto v = static_cast<std::int32_t>(value);
    Put(&v, 4);
  } else {
    PutTag(vaInt64);
    Put(&value, 8);
  }
}

void TWriter::WriteBoolean(bool value) { PutTag(value ? vaTrue : vaFalse); }

void TWriter::WriteFloat(double value) {
  PutTag(vaDouble);
  Put(&value, 8);
}

// The payload has the same form as a float's; the tag alone lets the reader restore a date.
void TWriter::WriteDate(TDateTime value) {
  PutTag(vaDate);
  Put(&value, 8);
}

void TWriter::WriteCurrency(TCurrency value) {
  PutTag(vaCurrency);
  Put(&value, 8);
}

void TWriter::WriteBinary(const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw EStreamError("Error writing stream");
  }
  PutTag(vaBinary);
  const auto n = static_cast<std::uint32_t>(bytes.size());
  Put(&n, 4);
  Put(bytes.data(), bytes.size());
}

void TWriter::WriteListBegin() { PutTag(vaList); }
void TWriter::WriteListEnd() { PutTag(vaNull); }

void TWriter::WriteVariant(const Variant& value) {
  const TVarType t = value.VarType();
  if (t == varEmpty || t == varNull) {
    PutTag(vaNil);
  } else if (t == varBoolean) {
    WriteBoolean(value.AsBoolean());
  } else if (t == varDouble) {
    WriteFloat(value.AsDouble());
  } else if (t == varCurrency) {
    // The scaled integer is stored rather than a double, so no rounding occurs: 12.5 goes out as
    // 125000.
    WriteCurrency(value.AsCurrency().scaled);
  } else if (t == varDate) {
    WriteDate(value.AsDateTime());
  } else if (t == varString) {
    // Byte arrays must be tested before the general array case, or they would be written as lists
    // of separate integers.
    WriteString(value.AsString());
  } else if (t == (varArray | varByte)) {
    const auto& b = value.AsBytes();
    WriteBinary(std::string(b.begin(), b.end()));
  } else if (value.IsArray()) {
    WriteListBegin();
    for (const Variant& item : value.AsArray()) WriteVariant(item);
    WriteListEnd();
  } else {
    // The remaining types are stored as integers, so their original width is not kept.
    WriteInteger(value.AsInt64());
  }
}

// Each item gets its own inner list inside the outer one, which lets the reader find where an item
// ends without a count. An empty collection is just a start and an end tag.
void TWriter::WriteCollection(const TCollection& collection,
                              const std::function<void(const TCollectionItem&)>& write_item) {
  WriteListBegin();
  for (int i = 0; i < collection.Count(); ++i) {
    WriteListBegin();
    write_item(*collection.Items(i));
    WriteListEnd();
  }
  WriteListEnd();
}

void TWriter::WriteProperties(TPersistent& instance) {
  WriteListBegin();
  instance.DefineProperties(*this);
  WriteListEnd();
}

void TWriter::DefineProperty(const std::string& name, const TReaderProc& /*read_data*/,
                             const TWriterProc& write_data, bool has_data) {
  // Name and value are skipped together: a name without its value would make the reader take the
  // next name for the value.
  if (!has_data || !write_data) return;
  WriteString(name);
  write_data(*this);
}

// ---------------------------------------------------------------- TReader

TReader::TReader(TStream& stream, int buffer_size)
    : stream_(stream), buffer_size_(buffer_size > 0 ? static_cast<std::size_t>(buffer_size) : 1) {
  // Sized, not just reserved, because Get lets the stream write straight into these bytes.
  buffer_.resize(buffer_size_);
}

TReader::~TReader() {
  try {
    // If 4096 bytes were fetched and 100 used, the stream moves back 3996, so the next user of the
    // stream starts right after the last value read.
    if (end_ > pos_) stream_.Seek(-static_cast<std::int64_t>(end_ - pos_), soCurrent);
  } catch (...) {
    // Nothing sensible to do about a stream that cannot seek back.
  }
}

void TReader::ReadError() { throw EDatabaseError("Error reading stream"); }

// Counts the bytes still unread in the buffer plus those left in the stream, since the stream's
// position is already past the buffered ones.
std::int64_t TReader::Remaining() {
  const std::int64_t in_stream = stream_.Size() - stream_.Position();
  return static_cast<std::int64_t>(end_ - pos_) + (in_stream > 0 ? in_stream : 0);
}

// A value may straddle refills, so it is copied piece by piece. A short read from the stream is
// accepted; a read that yields nothing while bytes are still owed is an error.
void TReader::Get(void* data, std::size_t size) {
  char* out = static_cast<char*>(data);
  while (size > 0) {
    if (pos_ == end_) {
      const std::int64_t n =
          stream_.Read(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
      if (n <= 0) ReadError();
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t k = std::min(size, end_ - pos_);
    std::memcpy(out, buffer_.data() + pos_, k);
    pos_ += k;
    out += k;
    size -= k;
  }
}

std::uint8_t TReader::GetTag() {
  std::uint8_t t = 0;
  Get(&t, 1);
  return t;
}

std::uint32_t TReader::GetLength() {
  std::uint32_t n = 0;
  Get(&n, 4);
  // Checked before the caller allocates, so a damaged length raises instead of asking for up to 4
  // GB of memory.
  if (static_cast<std::int64_t>(n) > Remaining()) ReadError();
  return n;
}

// Stepping back one byte stays inside the buffer: GetTag has just consumed a byte from it, so pos_
// is at least 1 even right after a refill.
TValueType TReader::NextValue() {
  const auto t = static_cast<TValueType>(GetTag());
  --pos_;  // the tag stays for the reader of the value
  return t;
}

// Only peeks, so the loop that uses it must still call ReadListEnd to consume the marker. At the
// end of the stream it raises rather than answering true.
bool TReader::EndOfList() { return NextValue() == vaNull; }

std::string TReader::ReadString() {
  if (GetTag() != vaString) ReadError();
  std::string s(GetLength(), '\0');
  Get(s.data(), s.size());
  return s;
}

std::string TReader::ReadBinary() {
  if (GetTag() != vaBinary) ReadError();
  std::string s(GetLength(), '\0');
  Get(s.data(), s.size());
  return s;
}

// Accepts all four integer tags, because the writer chooses the width by value; narrower values
// are sign-extended.
std::int64_t TReader::ReadInt64() {
  switch (GetTag()) {
    case vaInt8: {
      std::int8_t v;
      Get(&v, 1);
      return v;
    }
    case vaInt16: {
      std::int16_t v;
      Get(&v, 2);
      return v;
    }
    case vaInt32: {
      std::int32_t v;
      Get(&v, 4);
      return v;
    }
    case vaInt64: {
      std::int64_t v;
      Get(&v, 8);
      return v;
    }
    default:
      ReadError();
  }
}

std::int32_t TReader::ReadInteger() {
  const std::int64_t v = ReadInt64();
  // A value outside 32 bits raises instead of being cut short.
  if (v < INT32_MIN || v > INT32_MAX) ReadError();
  return static_cast<std::int32_t>(v);
}

bool TReader::ReadBoolean() {
  const std::uint8_t t = GetTag();
  if (t == vaTrue) return true;
  if (t == vaFalse) return false;
  ReadError();
}

// Takes only the double tag; a stored integer is not converted.
double TReader::ReadFloat() {
  if (GetTag() != vaDouble) ReadError();
  double v;
  Get(&v, 8);
  return v;
}

TDateTime TReader::ReadDate() {
  if (GetTag() != vaDate) ReadError();
  double v;
  Get(&v, 8);
  return v;
}

TCurrency TReader::ReadCurrency() {
  if (GetTag() != vaCurrency) ReadError();
  TCurrency v;
  Get(&v, 8);
  return v;
}

void TReader::ReadListBegin() {
  if (GetTag() != vaList) ReadError();
}

void TReader::ReadListEnd() {
  if (GetTag() != vaNull) ReadError();
}

Variant TReader::ReadVariant() { return ReadVariantAt(0); }

// Dispatches on the peeked tag and leaves it for the typed reader to consume. A list end where a
// value is due falls to the default case and raises.
Variant TReader::ReadVariantAt(int depth) {
  switch (NextValue()) {
    case vaNil:
      // Nil has no reader of its own, so its tag is consumed here.
      GetTag();
      return Variant::Null();
    case vaFalse:
    case vaTrue:
      return Variant(ReadBoolean());
    case vaInt8:
    case vaInt16:
    case vaInt32:
      return Variant(static_cast<int>(ReadInt64()));
    case vaInt64:
      return Variant(static_cast<long long>(ReadInt64()));
    case vaDouble:
      return Variant(ReadFloat());
    case vaDate:
      return Variant::FromDateTime(ReadDate());
    case vaCurrency:
      return Variant::FromCurrency(ReadCurrency());
    case vaString:
      return Variant(ReadString());
    case vaBinary: {
      const std::string b = ReadBinary();
      return Variant(Variant::Bytes(b.begin(), b.end()));
    }
    case vaList: {
      // Tested before the list is opened; the items inside are read one level deeper.
      if (depth >= kMaxListDepth) ReadError();
      ReadListBegin();
      Variant::Array items;
      while (!EndOfList()) items.push_back(ReadVariantAt(depth + 1));
      ReadListEnd();
      return Variant(std::move(items));
    }
    default:
      ReadError();
  }
}

void TReader::SkipValue() { SkipValueAt(0); }

// Lists are walked item by item without building an array, under the same depth limit; any other
// value is read and dropped.
void TReader::SkipValueAt(int depth) {
  if (NextValue() == vaList) {
    if (depth >= kMaxListDepth) ReadError();
    ReadListBegin();
    while (!EndOfList()) SkipValueAt(depth + 1);
    ReadListEnd();
    return;
  }
  ReadVariantAt(depth);
}

void TReader::ReadCollection(
    TCollection& collection,
    const std::function<bool(TCollectionItem&, const std::string&)>& read_property) {
  ReadCollectionItems(collection, [&](TCollectionItem& item) {
    ReadListBegin();
    while (!EndOfList()) {
      const std::string name = ReadString();
      // A callback that answers false must not have consumed the value, or the skip would swallow
      // the next name.
      if (!read_property(item, name)) SkipValue();
    }
    ReadListEnd();
  });
}

void TReader::ReadCollectionItems(TCollection& collection,
                                  const std::function<void(TCollectionItem&)>& read_item) {
  collection.BeginUpdate();
  try {
    // The old items go before the list is opened, so a failure at any later point leaves only what
    // was read up to then. The update is closed on both paths.
    collection.Clear();
    ReadListBegin();
    while (!EndOfList()) read_item(*collection.Add());
    ReadListEnd();
  } catch (...) {
    collection.EndUpdate();
    throw;
  }
  collection.EndUpdate();
}

// DefineProperties runs once per stored name, and DefineProperty picks out the matching
// definition. The order of names in the stream therefore need not follow the order of the
// definitions.
void TReader::ReadProperties(TPersistent& instance) {
  ReadListBegin();
  while (!EndOfList()) {
    property_ = ReadString();
    property_read_ = false;
    try {
      instance.DefineProperties(*this);
    } catch (...) {
      // An empty property_ means that no property is being placed, which makes DefineProperty do
      // nothing outside this loop.
      property_.clear();
      throw;
    }
    // No definition took the name, so its value is stepped over to reach the next name.
    if (!property_read_) SkipValue();
    property_.clear();
  }
  ReadListEnd();
}

void TReader::DefineProperty(const std::string& name, const TReaderProc& read_data,
                             const TWriterProc& /*write_data*/, bool /*has_data*/) {
  // Each stored value is read once, by the first definition of its name.
  if (property_read_ || !read_data || property_.empty() || !SameTextFold(name, property_)) return;
  // Tells ReadProperties that the value is taken and must not be skipped. has_data is ignored on
  // this side, because the value is in the stream whatever the object holds now.
  property_read_ = true;
  read_data(*this);
}

}  // namespace quarix::db
