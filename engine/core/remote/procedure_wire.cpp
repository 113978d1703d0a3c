/*
 * Translates procedure parameters between one contiguous block and a sequence of wire values. The
 * block holds the descriptors, a four-byte buffer size, the value buffer, then each BLOB's length
 * and data in descriptor order. The wire carries the count, the descriptors, then the values, with
 * a BLOB sent as a slot followed by its data. Writing checks the whole block before it sends
 * anything; reading lays the values out afresh and builds the block last. Both raise the same
 * error when lengths disagree.
 */
#include "engine/core/remote/procedure_wire.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/format/data_header.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/field_types.h"

namespace quarix {

namespace {

constexpr std::uint8_t kBlobType = 3;
// A BLOB value on the wire: null flag, data length, four bytes that would
// be an address in the sender's memory and mean nothing to the receiver.
constexpr std::uint32_t kWireBlobSlot = 9;

[[noreturn]] void RaiseBadParams() { RaiseError(QUARIX_UNCOMPRESS); }

// Bytes of a value after its null flag as it travels.
std::uint32_t WireWidth(const TFieldDesc& d) {
  if (d.FieldType == kBlobType) return kWireBlobSlot - 1;
  // A PhysicalSize of 0 falls back to Size.
  return d.PhysicalSize != 0 ? d.PhysicalSize : d.Size;
}

// Bytes of a value after its null flag in the block; never less than the
// descriptor's size, so the block's reader stays inside it.
std::uint32_t BlockWidth(const TFieldDesc& d) {
  if (d.FieldType == kBlobType) return kMemoParamSlotSize;
  return std::max<std::uint32_t>(WireWidth(d), d.Size);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

void WriteProcedureParams(std::uint16_t count, std::span<const std::uint8_t> block,
                          const TPutWireValue& put) {
  // No parameters travel as a lone zero count, which ReadProcedureParams turns into a block
  // holding just a buffer size of 0.
  if (count == 0 || block.empty()) {
    const std::uint16_t none = 0;
    put(&none, sizeof none);
    return;
  }
  std::size_t at = 0;
  auto take = [&](std::size_t n) {
    // Compares with what is left and does not add n to the position, which could overflow; at
    // never passes the block's end, so the subtraction cannot wrap.
    if (n > block.size() - at) RaiseBadParams();
    const std::uint8_t* p = block.data() + at;
    at += n;
    return p;
  };
  // Everything is checked before the first value goes out.
  struct TValue {
    TFieldDesc Desc;
    const std::uint8_t* Slot = nullptr;
    const std::uint8_t* Blob = nullptr;
    std::uint32_t BlobLength = 0;
  };
  // Bounds the count by the block's size before the vector is allocated from it.
  if (count > block.size() / kFieldDescSize) RaiseBadParams();
  std::vector<TValue> values(count);
  for (TValue& v : values)
    v.Desc = LoadFieldDesc(
        std::span<const std::uint8_t, kFieldDescSize>(take(kFieldDescSize), kFieldDescSize));
  std::uint32_t size;
  std::memcpy(&size, take(4), 4);
  const std::uint8_t* buffer = take(size);
  for (TValue& v : values) {
    const bool blob = v.Desc.FieldType == kBlobType;
    const std::uint32_t room = blob ? kMemoParamSlotSize + 1u : WireWidth(v.Desc) + 1u;
    // The first test keeps the subtraction in the second from wrapping. With size 10 and offset 8,
    // a value needing 5 bytes finds 2 and raises.
    if (v.Desc.RecordOffset > size || room > size - v.Desc.RecordOffset) RaiseBadParams();
    v.Slot = buffer + v.Desc.RecordOffset;
    if (!blob) continue;
    std::memcpy(&v.BlobLength, take(4), 4);
    v.Blob = take(v.BlobLength);
  }

  put(&count, sizeof count);
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (const TValue& v : values) {
    SaveFieldDesc(v.Desc, image);
    put(image.data(), kFieldDescSize);
  }
  for (const TValue& v : values) {
    if (v.Desc.FieldType != kBlobType) {
      put(v.Slot, WireWidth(v.Desc) + 1);
      continue;
    }
    // Zeroed so that the four address bytes go out as 0; only the null flag and the length are
    // filled in.
    std::uint8_t wire[kWireBlobSlot] = {};
    wire[0] = v.Slot[0];
    std::memcpy(wire + 1, &v.BlobLength, 4);
    put(wire, kWireBlobSlot);
    put(v.Blob, v.BlobLength);
  }
}

std::uint16_t ReadProcedureParams(const TTakeWireValue& take, std::vector<std::uint8_t>& block) {
  block.clear();
  const std::vector<std::uint8_t> countValue = take();
  if (countValue.size() != 2) RaiseBadParams();
  std::uint16_t count;
  std::memcpy(&count, countValue.data(), 2);
  if (count > kMaxFieldCount) RaiseBadParams();
  std::vector<TFieldDesc> descs;
  descs.reserve(count);
  std::uint32_t size = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> image = take();
    if (image.size() != kFieldDescSize) RaiseBadParams();
    TFieldDesc d =
        LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(image.data(), kFieldDescSize));
    // The sender's offset is replaced by a packed one: two plain fields of block widths 4 and 10
    // land at 0 and 5, and the buffer ends at 16, with one null flag byte each.
    d.RecordOffset = static_cast<std::uint16_t>(size);
    size += BlockWidth(d) + 1;
    // Offsets are 16 bits wide, so this limit keeps the cast for the next field from losing bits.
    if (size > 0xFFFF) RaiseBadParams();
    descs.push_back(std::move(d));
  }
  std::vector<std::uint8_t> values(size, 0);
  std::vector<std::uint8_t> blobs;
  for (const TFieldDesc& d : descs) {
    std::uint8_t* slot = values.data() + d.RecordOffset;
    const std::uint32_t width = WireWidth(d) + 1;
    const std::vector<std::uint8_t> value = take();
    if (value.size() != width) RaiseBadParams();
    if (d.FieldType != kBlobType) {
      // The slot may be wider than the wire value; its remaining bytes stay 0 from the buffer's
      // construction.
      std::memcpy(slot, value.data(), width);
      continue;
    }
    std::uint32_t length;
    std::memcpy(&length, value.data() + 1, 4);
    const std::vector<std::uint8_t> data = take();
    // The BLOB's data comes as a value of its own and must match the length its slot announced.
    if (data.size() != length) RaiseBadParams();
    slot[0] = value[0];
    std::memcpy(slot + 1, &length, 4);
    // The length is repeated ahead of the data because WriteProcedureParams reads it there, not
    // from the slot.
    PutU32(blobs, length);
    blobs.insert(blobs.end(), data.begin(), data.end());
  }
  // The block is filled only after every value has passed its checks, so a raise above leaves it
  // empty.
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (const TFieldDesc& d : descs) {
    SaveFieldDesc(d, image);
    block.insert(block.end(), image.begin(), image.end());
  }
  PutU32(block, size);
  block.insert(block.end(), values.begin(), values.end());
  block.insert(block.end(), blobs.begin(), blobs.end());
  return count;
}

}  // namespace quarix
