// The filer: typed values and bracketed lists written to and read from a
// stream. Every value carries a type tag; lists end with an end marker.
// Encoding (little-endian): a tag byte, then
//   integers: 1, 2, 4 or 8 bytes (the smallest that holds the value);
//   float and date: an 8-byte double; currency: 8 bytes of ten-thousandths;
//   string and binary: a 32-bit length and the bytes (strings UTF-8);
//   false, true, nil, list start and list end: nothing more.
// The properties an object defines for itself (DefineProperties) are one
// list of name/value pairs; a collection value is a list of items, each a
// list of name/value pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/collection.h"
#include "platform/db/component.h"
#include "platform/db/date_time.h"
#include "platform/db/stream.h"
#include "platform/db/variant.h"

namespace quarix::db {

enum TValueType : std::uint8_t {
  vaNull = 0,  // end of a list
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaDouble = 5,
  vaString = 6,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaNil = 13,
  vaCurrency = 16,
  vaDate = 17,
  vaInt64 = 19,
};

class TReader;
class TWriter;

// What an object sees of the writer or reader in DefineProperties. The
// ancestor is the object of the inherited form that this one is written
// against (null without one): a property equal to the ancestor's need not be
// stored.
class TFiler {
 public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;

  virtual ~TFiler() = default;
  const TPersistent* Ancestor() const noexcept { return ancestor_; }
  void SetAncestor(const TPersistent* ancestor) noexcept { ancestor_ = ancestor; }
  // A property stored by its owner's own code. The writer proc writes
  // exactly one value and runs only when has_data is true; the reader proc
  // reads that value back.
  virtual void DefineProperty(const std::string& name, const TReaderProc& read_data,
                              const TWriterProc& write_data, bool has_data) = 0;

 private:
  const TPersistent* ancestor_ = nullptr;
};

class TWriter : public TFiler {
 public:
  // Bytes are collected in a buffer of buffer_size and written to stream
  // when it fills and at FlushBuffer.
  explicit TWriter(TStream& stream, int buffer_size = 4096);
  ~TWriter() override;
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void WriteString(const std::string& value);
  void WriteInteger(std::int64_t value);
  void WriteBoolean(bool value);
  void WriteFloat(double value);
  void WriteDate(TDateTime value);
  void WriteCurrency(TCurrency value);
  void WriteBinary(const std::string& bytes);
  void WriteListBegin();
  void WriteListEnd();
  // Any variant: arrays become lists, byte arrays binary values, Null and
  // Unassigned the nil value (read back as Null).
  void WriteVariant(const Variant& value);
  // The collection value: write_item writes one item's name/value pairs.
  void WriteCollection(const TCollection& collection,
                       const std::function<void(const TCollectionItem&)>& write_item);
  // The properties instance defines that have data, against Ancestor().
  void WriteProperties(TPersistent& instance);
  void DefineProperty(const std::string& name, const TReaderProc& read_data,
                      const TWriterProc& write_data, bool has_data) override;
  void FlushBuffer();

 private:
  void Put(const void* data, std::size_t size);
  void PutTag(TValueType tag) { Put(&tag, 1); }
  TStream& stream_;
  std::size_t buffer_size_;
  std::string buffer_;
};

class TReader : public TFiler {
 public:
  explicit TReader(TStream& stream, int buffer_size = 4096);
  // Gives back to the stream what was read ahead and not used.
  ~TReader() override;
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // Each reader raises EDatabaseError "Error reading stream" when the next
  // value is missing, of another type or longer than what the stream holds.
  std::string ReadString();
  std::int64_t ReadInt64();
  std::int32_t ReadInteger();
  bool ReadBoolean();
  double ReadFloat();
  TDateTime ReadDate();
  TCurrency ReadCurrency();
  std::string ReadBinary();
  void ReadListBegin();
  void ReadListEnd();
  // True when the next value is the end of the current list.
  bool EndOfList();
  TValueType NextValue();
  // Any value: lists become variant arrays, at most 64 lists deep.
  Variant ReadVariant();
  void SkipValue();
  // Clears collection and reads the collection value into it, inside one
  // update. read_property reads the value of one named property of an item
  // and answers false for a name it does not know, whose value is skipped.
  void ReadCollection(
      TCollection& collection,
      const std::function<bool(TCollectionItem&, const std::string&)>& read_property);
  // The same, for items that read their own list of properties.
  void ReadCollectionItems(TCollection& collection,
                           const std::function<void(TCollectionItem&)>& read_item);
  // The list that WriteProperties wrote: each name is offered to the
  // instance's DefineProperties; a name it does not define is skipped.
  void ReadProperties(TPersistent& instance);
  void DefineProperty(const std::string& name, const TReaderProc& read_data,
                      const TWriterProc& write_data, bool has_data) override;

 private:
  [[noreturn]] static void ReadError();
  void Get(void* data, std::size_t size);
  std::uint8_t GetTag();
  std::uint32_t GetLength();
  std::int64_t Remaining();
  Variant ReadVariantAt(int depth);
  void SkipValueAt(int depth);

  TStream& stream_;
  std::size_t buffer_size_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // The property ReadProperties is placing, until a definition reads it.
  std::string property_;
  bool property_read_ = false;
};

}  // namespace quarix::db
