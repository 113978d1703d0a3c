// The filer: typed values and bracketed lists written to and read from a
// stream. Every value carries a type tag; lists end with an end marker.
// Encoding (little-endian): a tag byte, then
//   integers: 1, 2, 4 or 8 bytes (the smallest that holds the value);
//   float and date: an 8-byte double; currency: 8 bytes of ten-thousandths;
//   string and binary: a 32-bit length and the bytes (strings UTF-8);
//   false, true, nil, list start and list end: nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

class TWriter {
 public:
  // Bytes are collected in a buffer of buffer_size and written to stream
  // when it fills and at FlushBuffer.
  explicit TWriter(TStream& stream, int buffer_size = 4096);
  ~TWriter();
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
  void FlushBuffer();

 private:
  void Put(const void* data, std::size_t size);
  void PutTag(TValueType tag) { Put(&tag, 1); }
  TStream& stream_;
  std::size_t buffer_size_;
  std::string buffer_;
};

class TReader {
 public:
  explicit TReader(TStream& stream, int buffer_size = 4096);
  // Gives back to the stream what was read ahead and not used.
  ~TReader();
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
};

}  // namespace quarix::db
