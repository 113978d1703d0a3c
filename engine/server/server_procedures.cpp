// Server procedures run for a client: the parameter set on the wire turned
// into the engine's parameter block and back.
#include <array>
#include <cstring>
#include <span>

#include "engine/core/data_header.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/error_codes.h"
#include "engine/core/field_desc.h"
#include "engine/core/field_types.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"

namespace quarix::server {

namespace {

constexpr TErrorCode kNoSuchProcedure = 11300;
constexpr std::uint8_t kBlobType = 3;
// A BLOB value on the wire: null flag, data length, four bytes that would
// be an address in the sender's memory and mean nothing here.
constexpr std::uint32_t kWireBlobSlot = 9;

[[noreturn]] void RaiseBadParams() { RaiseError(QUARIX_UNCOMPRESS); }

// Bytes of a value after its null flag as it travels.
std::uint32_t WireWidth(const TFieldDesc& d) {
  if (d.FieldType == kBlobType) return kWireBlobSlot - 1;
  return d.PhysicalSize != 0 ? d.PhysicalSize : d.Size;
}

// Bytes of a value after its null flag in the engine's block; never less
// than the descriptor's size, so the block's reader stays inside it.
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

std::uint16_t TServerThread::ReadParams(std::vector<std::uint8_t>& block) {
  block.clear();
  const auto count = ReadRequestNumber<std::uint16_t>();
  if (count > kMaxFieldCount) RaiseBadParams();
  std::vector<TFieldDesc> descs;
  descs.reserve(count);
  std::uint32_t size = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, kFieldDescSize> image{};
    if (ReadRequestValue(image.data(), kFieldDescSize) != kFieldDescSize) RaiseBadParams();
    TFieldDesc d = LoadFieldDesc(image);
    // The sender's offsets are its own business; the values are laid out
    // one after the other here, so no two overlap and none leaves the block.
    d.RecordOffset = static_cast<std::uint16_t>(size);
    size += BlockWidth(d) + 1;
    if (size > 0xFFFF) RaiseBadParams();
    descs.push_back(std::move(d));
  }
  std::vector<std::uint8_t> values(size, 0);
  std::vector<std::uint8_t> blobs;
  for (const TFieldDesc& d : descs) {
    std::uint8_t* slot = values.data() + d.RecordOffset;
    const std::uint32_t width = WireWidth(d) + 1;
    std::vector<std::uint8_t> value = ReadRequestBytes();
    if (value.size() != width) RaiseBadParams();
    if (d.FieldType != kBlobType) {
      std::memcpy(slot, value.data(), width);
      continue;
    }
    std::uint32_t length;
    std::memcpy(&length, value.data() + 1, 4);
    std::vector<std::uint8_t> data = ReadRequestBytes();
    if (data.size() != length) RaiseBadParams();
    slot[0] = value[0];
    std::memcpy(slot + 1, &length, 4);
    PutU32(blobs, length);
    blobs.insert(blobs.end(), data.begin(), data.end());
  }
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

void TServerThread::WriteParams(std::uint16_t count, const std::vector<std::uint8_t>& block) {
  // The block comes from the application's handler: checked like any
  // other input before a byte of it is sent.
  auto fail = [] { RaiseError(QUARIX_UNCOMPRESS, {.Message = "procedure result block"}); };
  std::size_t at = 0;
  auto take = [&](std::size_t n) {
    if (n > block.size() - at) fail();
    const std::uint8_t* p = block.data() + at;
    at += n;
    return p;
  };
  if (count == 0 || block.empty()) {
    WriteReplyNumber<std::uint16_t>(0);
    return;
  }
  std::vector<TFieldDesc> descs;
  for (std::uint16_t i = 0; i < count; ++i)
    descs.push_back(LoadFieldDesc(
        std::span<const std::uint8_t, kFieldDescSize>(take(kFieldDescSize), kFieldDescSize)));
  std::uint32_t size;
  std::memcpy(&size, take(4), 4);
  const std::uint8_t* values = take(size);
  WriteReplyNumber<std::uint16_t>(count);
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (const TFieldDesc& d : descs) {
    SaveFieldDesc(d, image);
    WriteReplyValue(image.data(), kFieldDescSize);
  }
  for (const TFieldDesc& d : descs) {
    const std::uint32_t width = WireWidth(d) + 1;
    const std::uint32_t room = d.FieldType == kBlobType ? kMemoParamSlotSize + 1 : width;
    if (d.RecordOffset > size || room > size - d.RecordOffset) fail();
    const std::uint8_t* slot = values + d.RecordOffset;
    if (d.FieldType != kBlobType) {
      WriteReplyValue(slot, width);
      continue;
    }
    std::uint32_t length;
    std::memcpy(&length, take(4), 4);
    const std::uint8_t* data = take(length);
    std::uint8_t wire[kWireBlobSlot] = {};
    wire[0] = slot[0];
    std::memcpy(wire + 1, &length, 4);
    WriteReplyValue(wire, kWireBlobSlot);
    WriteReplyValue(data, length);
  }
}

void TServerThread::Procedure() {
  const std::string name = ReadRequestText();
  std::vector<std::uint8_t> in;
  TProcedureParams params;
  params.InCount = ReadParams(in);
  params.InData = in.data();
  params.InSize = static_cast<std::uint32_t>(in.size());
  TServerSession& session = *DataSession();
  if (!Server().Configuration().CanExecuteProcedure(session.UserName(), name))
    RaiseError(kNoSuchProcedure,
               {.ServerName = Server().Settings().ServerName, .ProcedureName = name});
  session.EngineSession().CallProcedure(name, params);
  BeginReply();
  WriteParams(params.OutCount, params.OutData);
  EncodeReply();
}

}  // namespace quarix::server
