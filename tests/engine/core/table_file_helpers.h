// Shared pieces of the table file tests: raw bytes of a file as the
// operating system holds them, a child process, a cipher and the field list
// of a small journal table.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/type_codes.h"

namespace quarix {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteRaw(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t RawU32(const Bytes& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}

inline std::uint16_t RawU16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline void PutRawU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutRawU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

inline TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Runs body in a child process and answers its exit status; an exception in
// the child is status 1.
inline int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 1;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Enciphers and deciphers alike; enough to tell an enciphered image from a
// plain one.
inline void XorCipher(std::span<std::uint8_t> bytes) {
  for (std::uint8_t& b : bytes) b ^= 0x5A;
}

inline TFieldDesc JournalField(std::uint16_t number, const char* name, TFieldType type,
                               std::uint16_t size, std::uint16_t offset) {
  TFieldDesc d;
  d.FieldNo = number;
  d.Name = name;
  d.FieldType = type;
  d.Size = size;
  SetPhysicalFieldSize(d);
  d.RecordOffset = offset;
  return d;
}

// Importe int32 at 25, Concepto string(20) at 30, Tipo float at 52: records
// of RoundUp(61, 8) = 64 bytes.
inline std::vector<TFieldDesc> JournalFields() {
  return {JournalField(1, "Importe", ftInteger, 0, 25),
          JournalField(2, "Concepto", ftString, 20, 30), JournalField(3, "Tipo", ftFloat, 0, 52)};
}

}  // namespace quarix
