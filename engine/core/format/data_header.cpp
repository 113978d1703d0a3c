/*
 * Converts the data file header between its fixed 512-byte image and the TDataHeader struct, with
 * one offset table serving both directions. LoadDataHeader and SaveDataHeader mirror each other,
 * so a field added to one needs its line in the other, or its value is lost on the next rewrite.
 * Neither judges the values; range and signature checks belong to TDataFileImage. The two date
 * functions shift the stored last-update value to and from TDateTime.
 */
#include "engine/core/format/data_header.h"

#include <cstring>

#include "engine/core/storage/byte_store.h"

namespace quarix {

namespace {

// Byte positions in the file, packed without alignment padding: the 32-bit free-record head sits
// at 25 and the double at 63. Moving one makes existing files unreadable. Bytes 4 to 7 and
// everything from 198 on belong to no field.
constexpr std::size_t kOffChangeCount = 0;
constexpr std::size_t kOffVersion = 8;
constexpr std::size_t kOffSignature = 9;
constexpr std::size_t kOffFreeRecordHead = 25;
constexpr std::size_t kOffNextRecordNo = 29;
constexpr std::size_t kOffLastRecordID = 33;
constexpr std::size_t kOffLastAutoInc = 37;
constexpr std::size_t kOffRecordCount = 41;
constexpr std::size_t kOffRecordLength = 45;
constexpr std::size_t kOffFieldCount = 47;
constexpr std::size_t kOffBlobFieldCount = 49;
constexpr std::size_t kOffBlobBlockSize = 51;
constexpr std::size_t kOffLastBlobID = 55;
constexpr std::size_t kOffIndexPageSize = 59;
constexpr std::size_t kOffLastUpdate = 63;
// The slot is 101 bytes, 71 to 171: the 100 of kMaxTableDescriptionLength plus one, which is why
// the next field starts at 172.
constexpr std::size_t kOffDescription = 71;
constexpr std::size_t kOffEncrypted = 172;
constexpr std::size_t kOffPasswordCheck = 173;
constexpr std::size_t kOffLocaleID = 189;
constexpr std::size_t kOffUserMajor = 193;
constexpr std::size_t kOffUserMinor = 195;
constexpr std::size_t kOffHeaderChanged = 197;

}  // namespace

TDataHeader LoadDataHeader(std::span<const std::uint8_t, kDataHeaderSize> image) {
  const std::uint8_t* p = image.data();
  TDataHeader h;
  // Counters are signed, so a damaged image can yield negative numbers here; they pass through
  // unchanged.
  h.ChangeCount = LoadLE<std::int32_t>(p + kOffChangeCount);
  h.Version = p[kOffVersion];
  std::memcpy(h.Signature.bytes, p + kOffSignature, 16);
  h.FreeRecordHead = LoadLE<std::int32_t>(p + kOffFreeRecordHead);
  h.NextRecordNo = LoadLE<std::int32_t>(p + kOffNextRecordNo);
  h.LastRecordID = LoadLE<std::int32_t>(p + kOffLastRecordID);
  h.LastAutoInc = LoadLE<std::int32_t>(p + kOffLastAutoInc);
  h.RecordCount = LoadLE<std::int32_t>(p + kOffRecordCount);
  h.RecordLength = LoadLE<std::uint16_t>(p + kOffRecordLength);
  h.FieldCount = LoadLE<std::uint16_t>(p + kOffFieldCount);
  h.BlobFieldCount = LoadLE<std::uint16_t>(p + kOffBlobFieldCount);
  h.BlobBlockSize = LoadLE<std::int32_t>(p + kOffBlobBlockSize);
  h.LastBlobID = LoadLE<std::int32_t>(p + kOffLastBlobID);
  h.IndexPageSize = LoadLE<std::int32_t>(p + kOffIndexPageSize);
  h.LastUpdate = LoadLE<double>(p + kOffLastUpdate);
  h.Description = LoadShortString(p + kOffDescription, kMaxTableDescriptionLength);
  // Any non-zero byte counts as true, while saving writes exactly 1, so a load and save may change
  // this byte.
  h.Encrypted = p[kOffEncrypted] != 0;
  std::memcpy(h.PasswordCheck.data(), p + kOffPasswordCheck, h.PasswordCheck.size());
  h.LocaleID = LoadLE<std::uint32_t>(p + kOffLocaleID);
  h.UserMajorVersion = LoadLE<std::uint16_t>(p + kOffUserMajor);
  h.UserMinorVersion = LoadLE<std::uint16_t>(p + kOffUserMinor);
  h.HeaderChanged = p[kOffHeaderChanged] != 0;
  return h;
}

void SaveDataHeader(const TDataHeader& h, std::span<std::uint8_t, kDataHeaderSize> image) {
  std::uint8_t* p = image.data();
  // Must come before the stores: it clears the gaps between fields and the tail, so nothing left
  // in the caller's buffer reaches the file.
  std::memset(p, 0, kDataHeaderSize);
  StoreLE<std::int32_t>(p + kOffChangeCount, h.ChangeCount);
  p[kOffVersion] = h.Version;
  std::memcpy(p + kOffSignature, h.Signature.bytes, 16);
  StoreLE<std::int32_t>(p + kOffFreeRecordHead, h.FreeRecordHead);
  StoreLE<std::int32_t>(p + kOffNextRecordNo, h.NextRecordNo);
  StoreLE<std::int32_t>(p + kOffLastRecordID, h.LastRecordID);
  StoreLE<std::int32_t>(p + kOffLastAutoInc, h.LastAutoInc);
  StoreLE<std::int32_t>(p + kOffRecordCount, h.RecordCount);
  StoreLE<std::uint16_t>(p + kOffRecordLength, h.RecordLength);
  StoreLE<std::uint16_t>(p + kOffFieldCount, h.FieldCount);
  StoreLE<std::uint16_t>(p + kOffBlobFieldCount, h.BlobFieldCount);
  StoreLE<std::int32_t>(p + kOffBlobBlockSize, h.BlobBlockSize);
  StoreLE<std::int32_t>(p + kOffLastBlobID, h.LastBlobID);
  StoreLE<std::int32_t>(p + kOffIndexPageSize, h.IndexPageSize);
  StoreLE<double>(p + kOffLastUpdate, h.LastUpdate);
  StoreShortString(p + kOffDescription, kMaxTableDescriptionLength, h.Description);
  p[kOffEncrypted] = h.Encrypted ? 1 : 0;
  std::memcpy(p + kOffPasswordCheck, h.PasswordCheck.data(), h.PasswordCheck.size());
  StoreLE<std::uint32_t>(p + kOffLocaleID, h.LocaleID);
  StoreLE<std::uint16_t>(p + kOffUserMajor, h.UserMajorVersion);
  StoreLE<std::uint16_t>(p + kOffUserMinor, h.UserMinorVersion);
  p[kOffHeaderChanged] = h.HeaderChanged ? 1 : 0;
}

TDateTime GetHeaderLastUpdate(const TDataHeader& header) noexcept {
  // A stored 0, as in a zeroed header, reads back as kDateDelta itself, not as 0.
  return header.LastUpdate + kDateDelta;
}

void SetHeaderLastUpdate(TDataHeader& header, TDateTime value) noexcept {
  // Changes only the struct; HeaderChanged is left as it was, so the caller decides whether a
  // write is due.
  header.LastUpdate = value - kDateDelta;
}

}  // namespace quarix
