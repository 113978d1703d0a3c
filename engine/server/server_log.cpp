/*
 * Packs a log event into a fixed-size record and unpacks it again. Texts are stored as a length
 * byte followed by their bytes, numbers as raw copies at fixed offsets. BuildLogRecord and
 * ReadLogRecord repeat the same offsets, so a change to one must be made in the other.
 */
#include "engine/server/server_log.h"

#include <algorithm>
#include <cstring>

#include "engine/core/remote/request_codes.h"

namespace quarix::server {
namespace {

// Takes width + 1 bytes of the record; width may not exceed 255, the most the length byte can
// hold.
void PutText(TServerLogRecord& r, std::size_t offset, std::size_t width, std::string_view s) {
  std::size_t n = std::min(s.size(), width);
  r[offset] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(r.data() + offset + 1, s.data(), n);
}

// The stored length is capped at the field's width, so a bad length byte cannot pull in the next
// field.
std::string GetText(const TServerLogRecord& r, std::size_t offset, std::size_t width) {
  std::size_t n = std::min<std::size_t>(r[offset], width);
  return std::string(reinterpret_cast<const char*>(r.data() + offset + 1), n);
}

// Copied bytewise because offsets such as 375 are not aligned.
template <typename T>
void Put(TServerLogRecord& r, std::size_t offset, T value) {
  std::memcpy(r.data() + offset, &value, sizeof value);
}

template <typename T>
T Get(const TServerLogRecord& r, std::size_t offset) {
  T value;
  std::memcpy(&value, r.data() + offset, sizeof value);
  return value;
}

}  // namespace

TServerLogRecord BuildLogRecord(const TLogEvent& e) {
  TServerLogRecord r{};
  Put<double>(r, 0, e.DateTime);
  r[8] = e.Kind;
  r[9] = e.Category;
  // Ends at 10 + 1 + 255 = 266, where the next field starts.
  PutText(r, 10, 255, e.Text);
  Put<std::int64_t>(r, 266, e.ServerVersion);
  Put<std::int64_t>(r, 274, e.ClientVersion);
  PutText(r, 282, 60, e.ClientAddress);
  r[343] = e.Encrypted ? 1 : 0;
  PutText(r, 344, 30, e.UserName);
  Put<std::uint16_t>(r, 375, e.RequestCode);
  // Code 0 leaves the name empty instead of looking it up.
  PutText(r, 377, 30, e.RequestCode == 0 ? std::string_view() : GetRequestName(e.RequestCode));
  Put<std::uint32_t>(r, 408, e.ThreadId);
  Put<std::uint32_t>(r, 412, e.SessionHandle);
  return r;
}

TLogEvent ReadLogRecord(const TServerLogRecord& r) {
  TLogEvent e;
  e.DateTime = Get<double>(r, 0);
  e.Kind = r[8];
  e.Category = r[9];
  e.Text = GetText(r, 10, 255);
  e.ServerVersion = Get<std::int64_t>(r, 266);
  e.ClientVersion = Get<std::int64_t>(r, 274);
  e.ClientAddress = GetText(r, 282, 60);
  e.Encrypted = r[343] != 0;
  e.UserName = GetText(r, 344, 30);
  e.RequestCode = Get<std::uint16_t>(r, 375);
  e.ThreadId = Get<std::uint32_t>(r, 408);
  e.SessionHandle = Get<std::uint32_t>(r, 412);
  return e;
}

std::string RequestNameOfRecord(const TServerLogRecord& r) { return GetText(r, 377, 30); }

}  // namespace quarix::server
