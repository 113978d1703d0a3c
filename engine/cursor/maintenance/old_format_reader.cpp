/*
 * Turns the in-memory images of an old table's data, index and BLOB files into a TUpgradedTable in
 * the current layout. ConvertOldTable drives the work: the header is read and range-checked, the
 * field descriptors give each field its old and new offset, the records are converted slot by
 * slot, then come the index descriptors and the BLOB values. The BLOB step must follow the
 * records, because it walks the converted ones and replaces their block references. Damage that is
 * detected raises an engine error through Corrupt and ends the conversion.
 */
#include "engine/cursor/maintenance/old_format_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/format/table_sizes.h"
#include "platform/db/bcd.h"

namespace quarix {

namespace {

// The rooms count text bytes without the length byte in front. A name therefore takes 31 bytes in
// a descriptor: it starts at 2 and the description follows at 33.
constexpr std::size_t kOldNameRoom = 30;
constexpr std::size_t kOldDescriptionRoom = 50;
constexpr std::size_t kOldTextRoom = 50;
constexpr std::size_t kOldPasswordRoom = 15;
// Status, own or next-free record number and RecordID: the same in every
// version.
constexpr std::size_t kOldRecordHeaderSize = 9;
// The header in front of a block's data: previous block at 0, next block at 4, bytes used at 8,
// BLOB ID at 10, value length at 14. ConvertBlobFile writes new blocks with the same header.
constexpr std::size_t kOldBlockHeaderSize = 18;
// The most fields one old index descriptor can list; larger counts are treated as damage.
constexpr std::size_t kOldIndexFields = 16;

// Never returns, so the code after a failed check can rely on the condition without an else
// branch.
[[noreturn]] void Corrupt(TErrorCode code, std::string_view detail = {}) {
  RaiseError(code, {.Message = detail});
}

// Bytes [offset, offset + count) of `bytes`, or the corruption code.
const std::uint8_t* At(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                       std::uint64_t count, TErrorCode code) {
  // Compared by subtraction because offset + count could wrap around. With 100 bytes, offset 90
  // and count 20, 20 is more than the 10 left and the code is raised.
  if (offset > bytes.size() || count > bytes.size() - offset) Corrupt(code);
  return bytes.data() + offset;
}

// The length byte is cut to the room: a damaged length of 200 in a name of 30 yields 30
// characters. The caller must have made sure that room + 1 bytes are there.
std::string ShortString(const std::uint8_t* p, std::size_t room) {
  const std::size_t n = std::min<std::size_t>(p[0], room);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// The types an old descriptor may name. ReadOldFields rejects the table for any other, since the
// size and conversion rules here cover only these.
bool IsOldFieldType(TFieldType type) {
  switch (type) {
    case ftString:
    case ftDate:
    case ftBlob:
    case ftBoolean:
    case ftSmallInt:
    case ftInteger:
    case ftFloat:
    case ftBCD:
    case ftBytes:
    case ftTime:
    case ftTimeStamp:
    case ftWord:
    case ftVarBytes:
    case ftLargeInt:
      return true;
    default:
      return false;
  }
}

bool IsAutoInc(const TFieldDesc& f) { return f.FieldType == ftInteger && f.SubType == fstAutoInc; }

// How many value bytes a field takes in an old record, after its null byte
// (an auto-increment field has no null byte).
std::uint32_t OldValueSize(const TFieldDesc& f, std::uint8_t version) {
  // Decimals were a plain 8-byte integer before kOldVersion300, and BLOB references had only a
  // 4-byte offset before kOldVersion200, with no ID after it. Other types are as large as in the
  // current format.
  if (f.FieldType == ftBCD && version < kOldVersion300) return 8;
  if (f.FieldType == ftBlob) return version < kOldVersion200 ? 4 : 8;
  return GetPhysicalFieldSize(f.FieldType, f.SubType, f.Size);
}

struct TOldField {
  TFieldDesc Desc;  // new layout
  // Where the field starts in the old record: at its null byte, or at the value itself for an
  // auto-increment field.
  std::uint16_t OldOffset = 0;
  std::uint8_t OldStoredScale = 0;
};

// A byte offset of the old BLOB file turned into a block number.
std::uint32_t BlockFromOffset(std::int64_t value, std::int32_t oldBlockSize) {
  if (value == 0) return 0;
  // An offset must fall exactly on the start of a block; anything inside the file header or in the
  // middle of a block is damage.
  if (value < static_cast<std::int64_t>(kOldBlobHeaderSize) ||
      (value - static_cast<std::int64_t>(kOldBlobHeaderSize)) % oldBlockSize != 0)
    Corrupt(QUARIX_MEMOCORRUPT);
  // Blocks are numbered from 1, leaving 0 for no block. With blocks of 512 bytes, the offset just
  // past the header gives 1 and the one 512 bytes further gives 2.
  return static_cast<std::uint32_t>(
      (value - static_cast<std::int64_t>(kOldBlobHeaderSize)) / oldBlockSize + 1);
}

// The old decimal value: an int64 whose last decimal digit is its scale.
// Rounded to the field's scale and stored as the current BCD value.
void ConvertOldDecimal(std::int64_t stored, std::uint8_t scale, std::span<std::uint8_t> out) {
  // Negated as an unsigned number, because the smallest int64 has no positive counterpart.
  const std::uint64_t magnitude =
      stored < 0 ? 0 - static_cast<std::uint64_t>(stored) : static_cast<std::uint64_t>(stored);
  // A stored 123452 has scale 2 and digits 12345, so it means 123.45 and becomes the currency
  // value 1234500.
  const int valueScale = static_cast<int>(magnitude % 10);
  const std::uint64_t digits = magnitude / 10;
  // To a currency value of four decimals: scaled up, or rounded half away
  // from zero when the old value carries more.
  std::uint64_t currency = digits;
  if (valueScale <= 4) {
    for (int i = valueScale; i < 4; ++i) {
      // Tested before multiplying, so that the product never exceeds INT64_MAX.
      if (currency > static_cast<std::uint64_t>(INT64_MAX) / 10) Corrupt(QUARIX_FILECORRUPT);
      currency *= 10;
    }
  } else {
    // A stored 12345656 means 1.234565: the divisor is 100, and (1234565 + 50) / 100 gives 12346,
    // that is 1.2346.
    std::uint64_t divisor = 1;
    for (int i = 4; i < valueScale; ++i) divisor *= 10;
    currency = (currency + divisor / 2) / divisor;
  }
  if (currency > static_cast<std::uint64_t>(INT64_MAX)) Corrupt(QUARIX_FILECORRUPT);
  std::int64_t value = static_cast<std::int64_t>(currency);
  // The sign comes back only after rounding, which is what makes negative values round away from
  // zero too.
  if (stored < 0) value = -value;
  // A currency value has four decimals, so a larger field scale is cut to 4.
  const TBcd bcd = CurrencyToBCD(value, std::min<int>(scale, 4));
  std::memcpy(out.data(), bcd.data(), std::min(out.size(), bcd.size()));
}

// Reads the descriptors in order and lays the fields out anew, each with its old offset beside the
// new one. Names that had to change are added to `renamed` as they were before.
std::vector<TOldField> ReadOldFields(std::span<const std::uint8_t> data, const TOldDataHeader& h,
                                     const TDefaultTextConverter& convertText,
                                     std::vector<std::string>& renamed) {
  const std::size_t descSize = OldFieldDescSize(h.Version);
  // There are two descriptor layouts; in the wide one the offset, required flag and texts sit two
  // bytes further on.
  const bool wide = descSize == kFieldDescSize;
  const std::uint8_t* block =
      At(data, kOldDataHeaderSize, static_cast<std::uint64_t>(h.FieldCount) * descSize,
         QUARIX_HEADERCORRUPT);
  std::vector<TOldField> fields;
  // New offsets start after the current record header, whatever offsets the old record used.
  std::uint32_t offset = kRecordHeaderSize;
  std::uint16_t blobFields = 0;
  std::uint64_t oldBytes = 0;
  for (std::uint16_t i = 0; i < h.FieldCount; ++i) {
    const std::uint8_t* p = block + static_cast<std::size_t>(i) * descSize;
    TOldField old;
    TFieldDesc& f = old.Desc;
    f.FieldNo = static_cast<std::uint16_t>(i + 1);
    f.Name = ShortString(p + 2, kOldNameRoom);
    f.Description = ShortString(p + 33, kOldDescriptionRoom);
    f.FieldType = p[84];
    f.SubType = p[85];
    f.Size = p[86];
    f.Scale = p[87];
    old.OldStoredScale = wide ? p[89] : p[87];
    old.OldOffset = LoadLE<std::uint16_t>(p + (wide ? 90 : 88));
    f.Required = p[wide ? 92 : 90] != 0;
    if (h.Version >= kOldVersion200) {
      // Checked before the cast, so that no value outside the enumeration gets into the
      // descriptor.
      if (p[93] > 2) Corrupt(QUARIX_HEADERCORRUPT, f.Name);
      f.CharCase = static_cast<TFieldCharCase>(p[93]);
    }
    const std::size_t texts = wide ? 94 : 92;
    // Three texts in a row, each a length byte and 50 bytes of room, hence the steps of 51.
    f.DefaultValue = ShortString(p + texts, kOldTextRoom);
    f.MinValue = ShortString(p + texts + 51, kOldTextRoom);
    f.MaxValue = ShortString(p + texts + 102, kOldTextRoom);
    if (f.Name.empty() || !IsOldFieldType(f.FieldType) ||
        (f.FieldType == ftString && f.SubType == fstWide))
      Corrupt(QUARIX_HEADERCORRUPT, f.Name);
    if (f.FieldType == ftBlob) {
      ++blobFields;
      // An unknown BLOB subtype is not damage: the field becomes a plain BLOB and keeps its data.
      if (f.SubType != 0 && f.SubType != fstMemo && f.SubType != fstGraphic) f.SubType = 0;
    }
    if ((f.FieldType == ftString || f.FieldType == ftBytes || f.FieldType == ftVarBytes) &&
        f.Size == 0)
      Corrupt(QUARIX_HEADERCORRUPT, f.Name);
    // The old value must lie inside the old record, after its header.
    const std::uint32_t nullByte = IsAutoInc(f) ? 0 : 1;
    // The sum is computed in 32 bits, so an offset near 65535 cannot wrap and appear to fit.
    if (old.OldOffset < kOldRecordHeaderSize ||
        old.OldOffset + nullByte + OldValueSize(f, h.Version) > h.RecordLength)
      Corrupt(QUARIX_HEADERCORRUPT, f.Name);
    // Values do not share bytes: a record that claims more than it holds
    // would make a converted table many times the size of the old one.
    oldBytes += nullByte + OldValueSize(f, h.Version);
    if (oldBytes + kOldRecordHeaderSize > h.RecordLength) Corrupt(QUARIX_HEADERCORRUPT, f.Name);
    // Runs before the length cut below, because the converted text may be longer than the old one.
    if (h.Version < kOldVersion300) {
      f.DefaultValue = convertText(f, f.DefaultValue);
      f.MinValue = convertText(f, f.MinValue);
      f.MaxValue = convertText(f, f.MaxValue);
    }
    for (std::string* text : {&f.DefaultValue, &f.MinValue, &f.MaxValue})
      if (text->size() > kMaxFieldTextLength) text->resize(kMaxFieldTextLength);
    // These two names are matched without regard to case. A field called recordid becomes
    // _recordid, and its old name is noted in `renamed`.
    for (const std::string_view hidden : {"RecordID", "RecordHash"}) {
      if (f.Name.size() == hidden.size() &&
          std::equal(f.Name.begin(), f.Name.end(), hidden.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        renamed.push_back(f.Name);
        f.Name = "_" + f.Name;
      }
    }
    // Comes after the prefix, which may have made the name one character too long.
    if (f.Name.size() > kMaxFieldNameLength) f.Name.resize(kMaxFieldNameLength);
    SetPhysicalFieldSize(f);
    SetPhysicalFieldScale(f);
    f.RecordOffset = static_cast<std::uint16_t>(offset);
    // One byte more than the value, for the null byte, which auto-increment fields get as well in
    // the new layout. A value of 4 bytes moves the next field on by 5.
    offset += f.PhysicalSize + 1u;
    if (offset > kMaxRecordLength) Corrupt(QUARIX_HEADERCORRUPT, f.Name);
    fields.push_back(std::move(old));
  }
  // The two counts must agree, as ConvertRecords uses the header's count to number BLOB values,
  // and a lower one would give the same ID to two values.
  if (blobFields != h.BlobFieldCount) Corrupt(QUARIX_HEADERCORRUPT);
  return fields;
}

// Writes every old slot to the same position in the new image, deleted ones included, so record
// numbers and the free list in the header keep their meaning.
void ConvertRecords(std::span<const std::uint8_t> data, const TOldDataHeader& h,
                    const std::vector<TOldField>& fields, std::uint32_t recordLength,
                    TUpgradedTable& out) {
  const std::uint64_t first =
      kOldDataHeaderSize + static_cast<std::uint64_t>(h.FieldCount) * OldFieldDescSize(h.Version);
  // ReadOldDataHeader has made sure NextRecordNo is at least 1, so this cannot go negative; 1
  // means a table without slots.
  const std::uint64_t slots = static_cast<std::uint64_t>(h.NextRecordNo - 1);
  // Every slot the header counts must be there; a file cut short is damage,
  // not fewer records.
  At(data, first, slots * h.RecordLength, QUARIX_FILECORRUPT);
  out.RecordSlots = h.NextRecordNo - 1;
  // Filled with zeros, so NULL BLOBs and decimals, whose values are skipped below, and the padding
  // at the record's end have defined bytes.
  out.Records.assign(slots * recordLength, 0);
  std::vector<TFieldDesc> descs;
  for (const TOldField& f : fields) descs.push_back(f.Desc);
  for (std::uint64_t n = 0; n < slots; ++n) {
    const std::uint8_t* in = data.data() + first + n * h.RecordLength;
    const std::span<std::uint8_t> record(out.Records.data() + n * recordLength, recordLength);
    std::memcpy(record.data(), in, kOldRecordHeaderSize);
    // A deleted slot keeps just its copied header, which holds the link to the next free slot; its
    // old field values are dropped.
    if (in[0] != kRecordInUse) {
      if (in[0] != kRecordDeleted) Corrupt(QUARIX_FILECORRUPT);
      continue;
    }
    std::int32_t blobOrdinal = 0;
    for (const TOldField& old : fields) {
      const TFieldDesc& f = old.Desc;
      const std::uint8_t* from = in + old.OldOffset;
      std::uint8_t* to = record.data() + f.RecordOffset;
      if (IsAutoInc(f)) {
        // The old field has no null byte, so the flag is set to present and the value is read from
        // the very start of the old field.
        to[0] = 1;
        std::memcpy(to + 1, from, f.PhysicalSize);
        continue;
      }
      to[0] = from[0];
      if (f.FieldType == ftBlob) {
        // Counted before the NULL test, so that a BLOB's number depends on its field's position
        // and not on which other values are present.
        ++blobOrdinal;
        if (from[0] == 0) continue;
        // From this version on, references hold a block number and an ID already and are copied as
        // they are.
        if (h.Version >= kOldVersion300) {
          std::memcpy(to + 1, from + 1, 8);
          continue;
        }
        const std::uint32_t block =
            BlockFromOffset(LoadLE<std::int32_t>(from + 1), h.BlobBlockSize);
        StoreLE<std::uint32_t>(to + 1, block);
        // Where no ID is stored, one is made from slot and field: in the third slot (n = 2) of a
        // table with 2 BLOB fields, the second gets 2 * 2 + 2 = 6. No two values share one.
        const std::int32_t id = h.Version == kOldVersion200
                                    ? LoadLE<std::int32_t>(from + 5)
                                    : static_cast<std::int32_t>(n) * h.BlobFieldCount + blobOrdinal;
        StoreLE<std::int32_t>(to + 5, id);
        continue;
      }
      if (f.FieldType == ftBCD && h.Version < kOldVersion300) {
        if (from[0] != 0)
          ConvertOldDecimal(LoadLE<std::int64_t>(from + 1), f.PhysicalScale,
                            {to + 1, f.PhysicalSize});
        continue;
      }
      std::memcpy(to + 1, from + 1, f.PhysicalSize);
    }
    SetRecordHash(record, ComputeRecordHash(descs, record));
  }
}

// Takes over the index definitions only; the key pages that follow the first block are not read.
void ConvertIndexFile(std::span<const std::uint8_t> index, const TOldDataHeader& h,
                      TUpgradedTable& out) {
  const std::size_t blockSize = OldIndexBlockSize(h.Version);
  const bool wide = blockSize == kOldIndexPageSize;
  const std::uint8_t* block = At(index, 0, blockSize, QUARIX_INDEXCORRUPT);
  out.HasIndexFile = true;
  out.IndexChangeCount = LoadLE<std::int32_t>(block);
  // Counts the secondary indexes alone. The primary takes slot 0, so the loop below runs up to and
  // including this number.
  const std::uint8_t secondary = block[13];
  if (secondary > kMaxSecondaryIndexes) Corrupt(QUARIX_INDEXCORRUPT);
  const std::size_t descSize = wide ? 120 : 76;
  // Index keys may also use the record ID, which is no field of the table; the full-text list
  // further down does not accept it.
  const auto knownField = [&](std::int16_t number) {
    return number == kRecordIDFieldNo || (number >= 1 && number <= h.FieldCount);
  };
  out.DefaultPrimary = wide && block[3978] != 0;
  for (std::size_t slot = 0; slot <= secondary; ++slot) {
    const std::uint8_t* p = block + 14 + slot * descSize;
    TIndexDesc desc;
    desc.Name = ShortString(p, kOldNameRoom);
    const std::size_t flags = wide ? 33 : 32;
    desc.Descending = p[flags] != 0;
    desc.CaseInsensitive = p[flags + 1] != 0;
    desc.Unique = p[flags + 2] != 0;
    const std::uint8_t compression = wide ? p[36] : 0;
    if (compression > icFull) Corrupt(QUARIX_INDEXCORRUPT, desc.Name);
    desc.Compression = static_cast<TIndexCompression>(compression);
    const std::uint8_t count = p[wide ? 37 : 35];
    // Checked before the loop, which writes this many entries into the descriptor.
    if (count == 0 || count > kOldIndexFields) Corrupt(QUARIX_INDEXCORRUPT, desc.Name);
    desc.FieldCount = count;
    const std::uint8_t* numbers = p + (wide ? 54 : 36);
    for (std::size_t k = 0; k < count; ++k) {
      desc.FieldNumbers[k] = LoadLE<std::int16_t>(numbers + 2 * k);
      if (!knownField(desc.FieldNumbers[k])) Corrupt(QUARIX_INDEXCORRUPT, desc.Name);
      // The old format has one direction for the whole index, so each key field is given the same
      // one.
      desc.DescendingFields[k] = desc.Descending ? 1 : 0;
    }
    if (slot == 0) {
      // The default primary replaces whatever was read from the slot; Unique is set afterwards
      // because the replacement covers the entire descriptor.
      if (out.DefaultPrimary) desc = DefaultPrimaryIndexDesc();
      desc.Unique = true;
      // The primary goes by the table's name, as in a new table.
      if (!out.DefaultPrimary) desc.Name.clear();
    } else if (desc.Name.empty()) {
      Corrupt(QUARIX_INDEXCORRUPT);
    }
    out.Indexes.push_back(desc);
  }
  if (h.Version == kOldVersion300) {
    // The full-text entry follows 32 ordinary slots, 14 + 32 * 120 = 3854, and has its count and
    // field numbers at the same places, 37 and 54.
    const std::uint8_t* p = block + 3854;
    const std::uint8_t count = p[37];
    if (count > kOldIndexFields) Corrupt(QUARIX_INDEXCORRUPT, kFullTextIndexName);
    for (std::size_t k = 0; k < count; ++k) {
      const std::int16_t number = LoadLE<std::int16_t>(p + 54 + 2 * k);
      if (number < 1 || number > h.FieldCount) Corrupt(QUARIX_INDEXCORRUPT, kFullTextIndexName);
      out.FullTextFields.push_back(number);
    }
  }
}

// The BLOB file is written anew: every value a live record refers to is
// read along its old chain and stored packed in blocks of the new size, so
// that the chains come out as the current format writes them whatever the
// old block size, and blocks no record reaches are left behind.
void ConvertBlobFile(std::span<const std::uint8_t> blob, const TOldDataHeader& h,
                     std::uint32_t newBlockSize, TUpgradedTable& out) {
  const std::uint8_t* p = At(blob, 0, kOldBlobHeaderSize, QUARIX_MEMOCORRUPT);
  const bool offsets = h.Version < kOldVersion300;
  // Makes links of either kind into block numbers: before kOldVersion300 they are byte offsets,
  // later they are numbers already.
  const auto block = [&](std::int32_t value) -> std::uint32_t {
    if (!offsets) {
      if (value < 0) Corrupt(QUARIX_MEMOCORRUPT);
      return static_cast<std::uint32_t>(value);
    }
    return BlockFromOffset(value, h.BlobBlockSize);
  };
  out.HasBlobFile = true;
  out.BlobHeader.ChangeCount = LoadLE<std::int32_t>(p);
  out.BlobHeader.Version = kBlobFileVersion;
  const std::uint32_t freeHead = block(LoadLE<std::int32_t>(p + 9));
  std::uint32_t next = block(LoadLE<std::int32_t>(p + 13));
  // An empty file may say 0 (nothing allocated yet) as well as 1.
  if (next == 0) next = 1;
  // The free list must start at an allocated block, or be 0 when there is none. It is only
  // checked, as the new file starts with no free blocks.
  if (freeHead >= next) Corrupt(QUARIX_MEMOCORRUPT);
  const std::uint64_t oldBlocks = next - 1;
  const auto oldSize = static_cast<std::uint64_t>(h.BlobBlockSize);
  At(blob, kOldBlobHeaderSize, oldBlocks * oldSize, QUARIX_MEMOCORRUPT);
  // The header check demands blocks larger than their 18-byte header, so there is room for at
  // least one byte. A block of 512 holds 494.
  const std::uint32_t oldRoom = static_cast<std::uint32_t>(h.BlobBlockSize) - kOldBlockHeaderSize;
  const std::uint32_t newRoom = newBlockSize - kOldBlockHeaderSize;

  // One value along its old chain; a chain that loops, leaves the file,
  // shares a block with another value or holds less than its length is
  // damage.
  std::vector<std::uint8_t> value;
  // Kept across all values, not per chain, which is how a block claimed by two values is noticed.
  // Entry 0 is unused.
  std::vector<bool> reached(static_cast<std::size_t>(oldBlocks) + 1, false);
  const auto readChain = [&](std::uint32_t first) {
    value.clear();
    const std::uint8_t* start = blob.data() + kOldBlobHeaderSize + (first - 1) * oldSize;
    const std::int32_t length = LoadLE<std::int32_t>(start + 14);
    if (length < 0 || static_cast<std::uint64_t>(length) > oldBlocks * oldRoom)
      Corrupt(QUARIX_MEMOCORRUPT);
    std::uint32_t number = first;
    std::uint32_t previous = 0;
    for (std::uint64_t steps = 0; number != 0; ++steps) {
      if (number >= next || steps >= oldBlocks || reached[number]) Corrupt(QUARIX_MEMOCORRUPT);
      reached[number] = true;
      const std::uint8_t* in = blob.data() + kOldBlobHeaderSize + (number - 1) * oldSize;
      // Each block must point back to the one just left, and the first must have 0 there.
      if (block(LoadLE<std::int32_t>(in)) != previous) Corrupt(QUARIX_MEMOCORRUPT);
      const std::uint16_t used = LoadLE<std::uint16_t>(in + 8);
      if (used > oldRoom) Corrupt(QUARIX_MEMOCORRUPT);
      // Stops at the stated length even when the last block claims more bytes in use.
      const std::size_t take =
          std::min<std::size_t>(used, static_cast<std::size_t>(length) - value.size());
      value.insert(value.end(), in + kOldBlockHeaderSize, in + kOldBlockHeaderSize + take);
      previous = number;
      // Once the value is complete the next link is not followed, so whatever the last block holds
      // there does not matter.
      number =
          value.size() < static_cast<std::size_t>(length) ? block(LoadLE<std::int32_t>(in + 4)) : 0;
    }
    if (value.size() != static_cast<std::size_t>(length)) Corrupt(QUARIX_MEMOCORRUPT);
  };

  const std::uint32_t recordLength = out.Header.RecordLength;
  std::uint32_t written = 0;
  for (std::int32_t slot = 0; slot < out.RecordSlots; ++slot) {
    std::uint8_t* record = out.Records.data() + static_cast<std::size_t>(slot) * recordLength;
    if (record[0] != kRecordInUse) continue;
    for (const TFieldDesc& f : out.Fields) {
      if (f.FieldType != ftBlob) continue;
      std::uint8_t* ref = record + f.RecordOffset;
      const std::uint32_t first = LoadLE<std::uint32_t>(ref + 1);
      // A NULL field or one without a block ends up as NULL with its block number and ID cleared.
      if (ref[0] == 0 || first == 0) {
        std::memset(ref, 0, 1 + 8);
        continue;
      }
      readChain(first);
      const std::int32_t id = LoadLE<std::int32_t>(ref + 5);
      // Rounded up: 1000 bytes in blocks with room for 494 need (1000 + 493) / 494 = 3, filled
      // with 494, 494 and 12 bytes.
      const std::size_t count = (value.size() + newRoom - 1) / newRoom;
      // A value of length 0 takes no block in the new file and is stored as NULL.
      if (count == 0) {
        std::memset(ref, 0, 1 + 8);
        continue;
      }
      // Set before the loop advances `written`, so the record points to the first block of its new
      // chain.
      StoreLE<std::uint32_t>(ref + 1, written + 1);
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t number = written + 1;
        const std::size_t part = std::min<std::size_t>(newRoom, value.size() - k * newRoom);
        const std::size_t at = out.BlobBlocks.size();
        out.BlobBlocks.resize(at + newBlockSize, 0);
        std::uint8_t* to = out.BlobBlocks.data() + at;
        // The blocks of a value are written one after another, so its links are just the
        // neighbouring numbers, with 0 at both ends.
        StoreLE<std::uint32_t>(to, k == 0 ? 0 : number - 1);
        StoreLE<std::uint32_t>(to + 4, k + 1 < count ? number + 1 : 0);
        StoreLE<std::uint16_t>(to + 8, static_cast<std::uint16_t>(part));
        StoreLE<std::int32_t>(to + 10, id);
        // The full length stands in the first block only; the others hold 0.
        StoreLE<std::int32_t>(to + 14, k == 0 ? static_cast<std::int32_t>(value.size()) : 0);
        std::memcpy(to + kOldBlockHeaderSize, value.data() + k * newRoom, part);
        ++written;
      }
    }
  }
  out.BlobHeader.FreeBlockHead = 0;
  out.BlobHeader.NextBlockNo = written + 1;
}

}  // namespace

// The narrow layout lasts up to kOldVersion104; ReadOldFields compares the result with
// kFieldDescSize to choose its offsets.
std::size_t OldFieldDescSize(std::uint8_t version) noexcept {
  return version <= kOldVersion104 ? 265 : kFieldDescSize;
}

std::size_t OldIndexBlockSize(std::uint8_t version) noexcept {
  return version <= kOldVersion104 ? 2560 : kOldIndexPageSize;
}

TOldDataHeader ReadOldDataHeader(std::span<const std::uint8_t> image) {
  // The version byte at 8 is looked at before the full header size is required, so a file of a
  // newer version is reported as QUARIX_BADSIGNATURE even if it is short.
  if (image.size() < 9) Corrupt(QUARIX_HEADERCORRUPT);
  if (image[8] > kOldVersion300) Corrupt(QUARIX_BADSIGNATURE);
  const std::uint8_t* p = At(image, 0, kOldDataHeaderSize, QUARIX_HEADERCORRUPT);
  TOldDataHeader h;
  h.ChangeCount = LoadLE<std::int32_t>(p);
  h.BlobBlockSize = LoadLE<std::int32_t>(p + 4);
  h.Version = p[8];
  h.FreeRecordHead = LoadLE<std::int32_t>(p + 9);
  h.NextRecordNo = LoadLE<std::int32_t>(p + 13);
  h.LastRecordID = LoadLE<std::int32_t>(p + 17);
  h.RecordLength = LoadLE<std::uint16_t>(p + 21);
  h.FieldCount = LoadLE<std::uint16_t>(p + 23);
  h.BlobFieldCount = LoadLE<std::uint16_t>(p + 25);
  h.LastUpdate = LoadLE<double>(p + 27);
  h.Description = ShortString(p + 35, kOldDescriptionRoom);
  h.Encrypted = p[86] != 0;
  (void)kOldPasswordRoom;
  h.LanguageID = LoadLE<std::uint16_t>(p + 103);
  h.SortID = LoadLE<std::uint16_t>(p + 105);
  h.UserMajorVersion = LoadLE<std::uint16_t>(p + 107);
  h.UserMinorVersion = LoadLE<std::uint16_t>(p + 109);
  h.LastBlobID = LoadLE<std::int32_t>(p + 112);
  // Later steps rely on these ranges without testing again: the slot count comes from NextRecordNo
  // - 1 and the room in a block from BlobBlockSize - 18. The block size is checked only when there
  // are BLOB fields, and in its rounded form, which is the size the new file will have.
  if (h.NextRecordNo < 1 || h.FreeRecordHead < 0 || h.FreeRecordHead >= h.NextRecordNo ||
      h.FieldCount == 0 || h.FieldCount > kMaxFieldCount || h.BlobFieldCount > kMaxBlobFieldCount ||
      h.BlobFieldCount > h.FieldCount || h.RecordLength < kOldRecordHeaderSize ||
      h.LastBlobID < 0 ||
      (h.BlobFieldCount > 0 &&
       (h.BlobBlockSize <= static_cast<std::int32_t>(kOldBlockHeaderSize) ||
        !IsValidBlobBlockSize(RoundUpTo8(static_cast<std::uint32_t>(h.BlobBlockSize))))) ||
      !std::isfinite(h.LastUpdate))
    Corrupt(QUARIX_HEADERCORRUPT);
  return h;
}

// Only changes the form of the header: version, record length and block size stay those of the old
// file, and ConvertOldTable replaces them for the new table.
TDataHeader OldHeaderAsCurrent(const TOldDataHeader& old, const TMD5Digest& signature) {
  TDataHeader h;
  h.ChangeCount = old.ChangeCount;
  h.Version = old.Version;
  h.Signature = signature;
  h.FreeRecordHead = old.FreeRecordHead;
  h.NextRecordNo = old.NextRecordNo;
  h.LastRecordID = old.LastRecordID;
  // The old header gives a single counter, so auto-increment values go on from the last record ID.
  h.LastAutoInc = old.LastRecordID;
  h.RecordCount = 0;
  h.RecordLength = old.RecordLength;
  h.FieldCount = old.FieldCount;
  h.BlobFieldCount = old.BlobFieldCount;
  h.BlobBlockSize = old.BlobBlockSize;
  h.LastBlobID = old.LastBlobID;
  h.IndexPageSize = static_cast<std::int32_t>(kOldIndexPageSize);
  h.LastUpdate = old.LastUpdate;
  h.Description = old.Description;
  h.Encrypted = old.Encrypted;
  // The language goes in the low 16 bits and the sort order in the high ones: language 1033 with
  // sort 1 gives 66569.
  h.LocaleID =
      static_cast<std::uint32_t>(old.LanguageID) | (static_cast<std::uint32_t>(old.SortID) << 16);
  h.UserMajorVersion = old.UserMajorVersion;
  h.UserMinorVersion = old.UserMinorVersion;
  return h;
}

// The index image may be left out, and the result then lists no indexes; the BLOB image is
// required as soon as the table has BLOB fields.
TUpgradedTable ConvertOldTable(std::span<const std::uint8_t> data,
                               std::optional<std::span<const std::uint8_t>> index,
                               std::optional<std::span<const std::uint8_t>> blob,
                               const TMD5Digest& signature,
                               const TDefaultTextConverter& convertText) {
  const TOldDataHeader old = ReadOldDataHeader(data);
  // Raised before any field is read, since the conversion has no step that decrypts.
  if (old.Encrypted) Corrupt(QUARIX_NOTSUFFTABLERIGHTS);
  TUpgradedTable out;
  out.OldVersion = old.Version;
  const std::vector<TOldField> fields = ReadOldFields(data, old, convertText, out.RenamedFields);
  for (const TOldField& f : fields) out.Fields.push_back(f.Desc);
  std::uint32_t end = kRecordHeaderSize;
  // Offsets rise with the field order, so the last pass leaves the end of the last field.
  for (const TFieldDesc& f : out.Fields) end = f.RecordOffset + f.PhysicalSize + 1u;
  // Records take a multiple of 8 bytes: an end at 45 gives a length of 48.
  const std::uint32_t recordLength = RoundUpTo8(end);
  if (recordLength > kMaxRecordLength) Corrupt(QUARIX_HEADERCORRUPT);

  TDataHeader& h = out.Header;
  h = OldHeaderAsCurrent(old, signature);
  h.Version = kCurrentTableVersion;
  h.RecordLength = static_cast<std::uint16_t>(recordLength);
  h.BlobBlockSize =
      old.BlobFieldCount > 0
          ? static_cast<std::int32_t>(RoundUpTo8(static_cast<std::uint32_t>(old.BlobBlockSize)))
          : 512;
  // ConvertRecords makes up the IDs for these versions, and the largest it can reach is fields
  // times slots. Testing that product here, before the records are converted, keeps every made-up
  // ID within 32 bits.
  if (old.Version <= kOldVersion108) {
    const std::int64_t ids = static_cast<std::int64_t>(old.BlobFieldCount) * (old.NextRecordNo - 1);
    if (ids > INT32_MAX) Corrupt(QUARIX_HEADERCORRUPT);
    h.LastBlobID = static_cast<std::int32_t>(ids);
  }
  if (h.Description.size() > kMaxTableDescriptionLength)
    h.Description.resize(kMaxTableDescriptionLength);

  ConvertRecords(data, old, fields, recordLength, out);
  if (index) ConvertIndexFile(*index, old, out);
  if (old.BlobFieldCount > 0) {
    // Values in the records point into the BLOB file: without it they would
    // point at nothing.
    if (!blob) Corrupt(QUARIX_MEMOCORRUPT);
    ConvertBlobFile(*blob, old, static_cast<std::uint32_t>(h.BlobBlockSize), out);
  }
  return out;
}

}  // namespace quarix
