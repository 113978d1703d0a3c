/*
 * Converts field descriptors between their 768-byte image and the in-memory struct, supplies the
 * ready-made descriptors of the two hidden fields, and derives a descriptor's physical and key
 * sizes. Loading and saving walk the same offset table, so both must change together when the
 * layout does. A descriptor built in memory needs its type, sub-type and declared size first, then
 * its physical size, and only then can its key size be asked for, because each step reads what the
 * one before it set.
 */
#include "engine/core/format/field_desc.h"

#include <algorithm>
#include <cstring>

#include "engine/core/storage/byte_store.h"
#include "engine/core/format/field_types.h"

namespace quarix {

namespace {

// Offsets inside the 768-byte image.
constexpr std::size_t kOffFieldNo = 0;
// Each text takes one length byte plus its room, which fixes the next offset: the name has 1 + 60
// bytes, so the description starts at 2 + 61 = 63, and its 1 + 100 bytes end where the type begins
// at 164.
constexpr std::size_t kOffName = 2;
constexpr std::size_t kOffDescription = 63;
constexpr std::size_t kOffType = 164;
constexpr std::size_t kOffSubType = 165;
constexpr std::size_t kOffSize = 166;
constexpr std::size_t kOffScale = 168;
constexpr std::size_t kOffPhysicalSize = 169;
constexpr std::size_t kOffPhysicalScale = 171;
constexpr std::size_t kOffRecordOffset = 172;
constexpr std::size_t kOffRequired = 174;
constexpr std::size_t kOffCharCase = 175;
constexpr std::size_t kOffMinValue = 176;
constexpr std::size_t kOffMaxValue = 277;
constexpr std::size_t kOffDefaultValue = 378;
constexpr std::size_t kOffCompression = 479;
constexpr std::size_t kOffComputed = 480;
// The computed flag is a single byte at 480, so bytes 481 to 484 are the expression slot and hold
// no field of their own here.
constexpr std::size_t kOffExcluded = 485;
constexpr std::size_t kOffOriginName = 486;
constexpr std::size_t kOffOriginFieldNo = 587;
constexpr std::size_t kOffLookupPos = 589;
// The last text ends at 591 + 101 = 692, which leaves the bytes up to 767 reserved.
constexpr std::size_t kOffOriginDatabase = 591;

TFieldDesc MakeHiddenDesc(std::int16_t number, const char* name, TFieldType type,
                          TFieldSubType sub_type, std::uint16_t size, std::uint16_t physical_size,
                          std::uint16_t offset) {
  TFieldDesc desc;
  // The cast keeps the bits of the negative number, so -1 becomes 65535 and -2 becomes 65534.
  desc.FieldNo = static_cast<std::uint16_t>(number);
  desc.Name = name;
  desc.FieldType = type;
  desc.SubType = sub_type;
  desc.Size = size;
  desc.PhysicalSize = physical_size;
  desc.RecordOffset = offset;
  return desc;
}

}  // namespace

TFieldDesc LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize> image) {
  const std::uint8_t* p = image.data();
  TFieldDesc desc;
  desc.FieldNo = LoadLE<std::uint16_t>(p + kOffFieldNo);
  desc.Name = LoadShortString(p + kOffName, kMaxFieldNameLength);
  desc.Description = LoadShortString(p + kOffDescription, kMaxFieldTextLength);
  desc.FieldType = p[kOffType];
  desc.SubType = p[kOffSubType];
  desc.Size = LoadLE<std::uint16_t>(p + kOffSize);
  desc.Scale = p[kOffScale];
  // This value sits at an odd offset, so the image can't be read by laying a plain struct over it;
  // it is taken field by field from the byte pointer.
  desc.PhysicalSize = LoadLE<std::uint16_t>(p + kOffPhysicalSize);
  desc.PhysicalScale = p[kOffPhysicalScale];
  desc.RecordOffset = LoadLE<std::uint16_t>(p + kOffRecordOffset);
  desc.Required = p[kOffRequired] != 0;
  // An unknown case code is treated as no case change rather than trusted.
  desc.CharCase =
      p[kOffCharCase] <= 2 ? static_cast<TFieldCharCase>(p[kOffCharCase]) : TFieldCharCase::None;
  desc.MinValue = LoadShortString(p + kOffMinValue, kMaxFieldTextLength);
  desc.MaxValue = LoadShortString(p + kOffMaxValue, kMaxFieldTextLength);
  desc.DefaultValue = LoadShortString(p + kOffDefaultValue, kMaxFieldTextLength);
  desc.CompressionLevel = p[kOffCompression];
  desc.Computed = p[kOffComputed] != 0;
  // The slot in the image is passed over, so bytes left there can't turn into a pointer.
  desc.Expression = nullptr;
  desc.Excluded = p[kOffExcluded] != 0;
  desc.OriginName = LoadShortString(p + kOffOriginName, kMaxFieldTextLength);
  desc.OriginFieldNo = LoadLE<std::uint16_t>(p + kOffOriginFieldNo);
  desc.LookupPos = LoadLE<std::uint16_t>(p + kOffLookupPos);
  desc.OriginDatabase = LoadShortString(p + kOffOriginDatabase, kMaxFieldTextLength);
  return desc;
}

void SaveFieldDesc(const TFieldDesc& desc, std::span<std::uint8_t, kFieldDescSize> image) {
  std::uint8_t* p = image.data();
  // Clearing first gives the expression slot and the reserved tail their zeros, since no store
  // below touches them.
  std::memset(p, 0, kFieldDescSize);
  StoreLE<std::uint16_t>(p + kOffFieldNo, desc.FieldNo);
  StoreShortString(p + kOffName, kMaxFieldNameLength, desc.Name);
  StoreShortString(p + kOffDescription, kMaxFieldTextLength, desc.Description);
  p[kOffType] = desc.FieldType;
  p[kOffSubType] = desc.SubType;
  StoreLE<std::uint16_t>(p + kOffSize, desc.Size);
  p[kOffScale] = desc.Scale;
  StoreLE<std::uint16_t>(p + kOffPhysicalSize, desc.PhysicalSize);
  p[kOffPhysicalScale] = desc.PhysicalScale;
  StoreLE<std::uint16_t>(p + kOffRecordOffset, desc.RecordOffset);
  p[kOffRequired] = desc.Required ? 1 : 0;
  p[kOffCharCase] = static_cast<std::uint8_t>(desc.CharCase);
  StoreShortString(p + kOffMinValue, kMaxFieldTextLength, desc.MinValue);
  StoreShortString(p + kOffMaxValue, kMaxFieldTextLength, desc.MaxValue);
  StoreShortString(p + kOffDefaultValue, kMaxFieldTextLength, desc.DefaultValue);
  p[kOffCompression] = desc.CompressionLevel;
  p[kOffComputed] = desc.Computed ? 1 : 0;
  p[kOffExcluded] = desc.Excluded ? 1 : 0;
  StoreShortString(p + kOffOriginName, kMaxFieldTextLength, desc.OriginName);
  StoreLE<std::uint16_t>(p + kOffOriginFieldNo, desc.OriginFieldNo);
  StoreLE<std::uint16_t>(p + kOffLookupPos, desc.LookupPos);
  StoreShortString(p + kOffOriginDatabase, kMaxFieldTextLength, desc.OriginDatabase);
}

// The descriptor is built on the first call and shared from then on, so the returned reference
// stays usable for the life of the program. Its four value bytes start at offset 5 and end where
// RecordHash begins at 9.
const TFieldDesc& RecordIDFieldDesc() noexcept {
  static const TFieldDesc desc =
      MakeHiddenDesc(kRecordIDFieldNo, "RecordID", ftInteger, fstNone, 0, 4, kRecordIDOffset);
  return desc;
}

const TFieldDesc& RecordHashFieldDesc() noexcept {
  static const TFieldDesc desc =
      MakeHiddenDesc(kRecordHashFieldNo, "RecordHash", ftBytes, 100, 16, 16, kRecordHashOffset);
  return desc;
}

// Must run again whenever the type, sub-type or declared size changes, as nothing recomputes it. A
// plain string of declared size 20 gets 21, a wide one 41, while a wide one of 65535 would need
// 131071 and is held at 65535.
void SetPhysicalFieldSize(TFieldDesc& desc) noexcept {
  // A size beyond 16 bits can never fit a record; holding the largest value
  // keeps it refused by the record checks instead of wrapping to a small one.
  desc.PhysicalSize = static_cast<std::uint16_t>(std::min<std::uint32_t>(
      GetPhysicalFieldSize(desc.FieldType, desc.SubType, desc.Size), 0xFFFF));
}

void SetPhysicalFieldScale(TFieldDesc& desc) noexcept { desc.PhysicalScale = desc.Scale; }

// Works from PhysicalSize, not from the declared size, so SetPhysicalFieldSize has to come first.
// The result leaves out the presence byte of the key slot.
std::uint16_t GetKeyFieldSize(const TFieldDesc& desc) noexcept {
  return static_cast<std::uint16_t>(
      std::min<std::uint32_t>(GetKeyFieldSize(desc.FieldType, desc.PhysicalSize), 0xFFFF));
}

}  // namespace quarix
