// Hostile bytes through the filer's reader: every value read must be
// refused with the stream error or read within the bytes given.
#include <cstddef>
#include <cstdint>

#include "platform/db/filer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarix::db::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  quarix::db::TReader reader(stream, 64);
  try {
    for (int i = 0; i < 64; ++i) reader.ReadVariant();
  } catch (const quarix::db::EDatabaseError&) {
  }
  return 0;
}
