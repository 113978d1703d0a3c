// Builds table files in the older formats (versions 1.00 to 3.00) from a
// small model, byte by byte from their documented layouts, so that the
// upgrade can be tested without any file written by another program.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/format/little_endian.h"
#include "engine/core/format/type_codes.h"

namespace quarix::testing_old {

struct TOldField {
  std::string Name;
  TFieldType Type = 0;
  TFieldSubType SubType = 0;
  std::uint8_t Size = 0;
  std::uint8_t Scale = 0;
  bool Required = false;
  std::uint8_t CharCase = 0;
  std::string Default{}, Min{}, Max{};
};

// Field numbers are written just as given. The first index of the table is flagged unique whatever
// Unique says.
struct TOldIndex {
  std::string Name;
  std::vector<std::int16_t> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
  bool Descending = false;
};

// One value of a record: raw value bytes as the old record holds them
// (null when empty), or a BLOB value.
struct TOldValue {
  // An auto-increment field of a live record needs at least four bytes here, because its value is
  // copied without a null check.
  std::vector<std::uint8_t> Bytes{};
  std::string Blob{};
  bool IsNull() const { return Bytes.empty() && Blob.empty(); }
};

// A deleted record still needs its Values when the table has BLOB fields: the BLOB pass looks at
// them before it checks Deleted.
struct TOldRecord {
  bool Deleted = false;
  std::int32_t RecordID = 0;
  std::vector<TOldValue> Values;  // one per field
};

struct TOldTable {
  // The byte stored in the file, not the release number: 4 stands for 2.00. Layout changes are
  // chosen by comparing it with 3, 4 and 5.
  std::uint8_t Version = 0;
  std::uint16_t LanguageID = 0;
  std::string Description;
  std::int32_t BlobBlockSize = 100;  // not a multiple of 8: the upgrade rounds it
  std::vector<TOldField> Fields;
  std::vector<TOldIndex> Indexes;  // primary first
  std::vector<std::int16_t> TextFields;
  std::vector<TOldRecord> Records;
};

struct TOldFiles {
  std::vector<std::uint8_t> Data, Index, Blob;
};

inline std::vector<std::uint8_t> RawBytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::vector<std::uint8_t>(b, b + n);
}
template <typename T>
std::vector<std::uint8_t> LE(T value) {
  std::uint8_t b[sizeof(T)];
  StoreLE<T>(b, value);
  return RawBytes(b, sizeof b);
}
// Zero-padded text of exactly room bytes. The text is cut to room - 1 so that a zero always ends
// it; room must be at least 1.
inline std::vector<std::uint8_t> Text(const std::string& text, std::size_t room) {
  std::vector<std::uint8_t> v(room, 0);
  std::memcpy(v.data(), text.data(), std::min(text.size(), room - 1));
  return v;
}
// The old decimal form: the digits, then one digit giving the scale.
inline std::vector<std::uint8_t> OldDecimal(std::int64_t digits, int scale) {
  // 12.34 has digits 1234 and scale 2 and becomes 12342; -12.34 becomes -12342. The scale takes
  // the sign of the digits, so that it stays the last decimal digit of a negative number too. It
  // must lie between 0 and 9.
  return LE<std::int64_t>(digits * 10 + (digits < 0 ? -scale : scale));
}

// Writes a length byte and then the characters, so it takes up to room + 1 bytes. Nothing is
// padded: the bytes after a shorter text keep what the buffer held, here zeros.
inline void PutShort(std::uint8_t* p, const std::string& text, std::size_t room) {
  p[0] = static_cast<std::uint8_t>(std::min(text.size(), room));
  std::memcpy(p + 1, text.data(), p[0]);
}

// Width of the value alone, without the flag byte before it. The layout pass and the copying of
// values both use it, so the two must agree for each version.
inline std::uint32_t OldValueSize(const TOldField& f, std::uint8_t version) {
  switch (f.Type) {
    case ftString:
      return f.Size + 1u;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBCD:
      return version < 5 ? 8 : 34;
    case ftBlob:
      return version < 4 ? 4 : 8;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    default:
      return f.Size;
  }
}

// Such a field has no flag byte: its value starts right at the field's offset.
inline bool IsAutoIncField(const TOldField& f) { return f.Type == ftInteger && f.SubType == 29; }

// Works in the order the data depends on: field offsets first, then the BLOB blocks, whose numbers
// the records need, then the data and index files. The table must have its primary index at the
// front of Indexes.
inline TOldFiles WriteOldTable(const TOldTable& t) {
  const bool wideDescs = t.Version >= 3;
  const std::size_t descSize = wideDescs ? 768 : 265;
  const bool offsets = t.Version < 5;  // BLOB pointers as byte offsets
  TOldFiles out;

  // Field layout of the old record.
  std::vector<std::uint16_t> fieldOffsets;
  // Nine bytes precede the fields: the deleted flag, a four-byte link and the four-byte record ID.
  // An auto-increment field at 9 takes 4 bytes, a string of size 20 at 13 takes 1 + 21, and the
  // next field starts at 35.
  std::uint32_t offset = 9;
  std::uint16_t blobFields = 0;
  for (const TOldField& f : t.Fields) {
    fieldOffsets.push_back(static_cast<std::uint16_t>(offset));
    offset += (IsAutoIncField(f) ? 0 : 1) + OldValueSize(f, t.Version);
    if (f.Type == ftBlob) ++blobFields;
  }
  const std::uint16_t recordLength = static_cast<std::uint16_t>(offset + 3);

  // BLOB file: one chain of one or more blocks a value.
  const std::uint32_t dataRoom = static_cast<std::uint32_t>(t.BlobBlockSize) - 18;
  // Block number n is blocks[n - 1]; number 0 means no block.
  std::vector<std::vector<std::uint8_t>> blocks;
  // With blocks of 100 bytes, block 3 is written as 512 + 2 * 100 = 712 before version 5, and as
  // plain 3 from then on. 0 ends a chain in both forms.
  const auto pointer = [&](std::uint32_t block) -> std::int32_t {
    if (block == 0) return 0;
    return offsets ? static_cast<std::int32_t>(512 + (block - 1) * t.BlobBlockSize)
                   : static_cast<std::int32_t>(block);
  };
  struct TBlobRef {
    std::uint32_t First = 0;
    std::int32_t ID = 0;
  };
  // One entry for each BLOB field of each record, empty and deleted ones included, so that the
  // record pass can step through them in field order.
  std::vector<std::vector<TBlobRef>> refs(t.Records.size());
  std::int32_t nextBlobID = 1;
  for (std::size_t r = 0; r < t.Records.size(); ++r) {
    int k = 0;
    for (std::size_t i = 0; i < t.Fields.size(); ++i) {
      if (t.Fields[i].Type != ftBlob) continue;
      // k counts from 1 within the record. Below version 4, with two BLOB fields, the first value
      // of the second record gets 1 * 2 + 1 = 3.
      ++k;
      TBlobRef ref;
      const std::string& value = t.Records[r].Values[i].Blob;
      // Versions before 2.00 number values by record and field; later ones
      // count them.
      ref.ID = t.Version < 4 ? static_cast<std::int32_t>(r) * blobFields + k : nextBlobID++;
      if (!value.empty() && !t.Records[r].Deleted) {
        // Rounds up: blocks of 100 bytes have room for 82, so a value of 200 bytes takes three,
        // holding 82, 82 and 36.
        const std::size_t parts = (value.size() + dataRoom - 1) / dataRoom;
        ref.First = static_cast<std::uint32_t>(blocks.size() + 1);
        for (std::size_t part = 0; part < parts; ++part) {
          const std::uint32_t number = static_cast<std::uint32_t>(blocks.size() + 1);
          std::vector<std::uint8_t> block(static_cast<std::size_t>(t.BlobBlockSize), 0);
          const std::size_t used = std::min<std::size_t>(dataRoom, value.size() - part * dataRoom);
          // The blocks of a value are added without a break, so its neighbours in the chain are
          // simply number - 1 and number + 1.
          StoreLE<std::int32_t>(block.data(), pointer(part == 0 ? 0 : number - 1));
          StoreLE<std::int32_t>(block.data() + 4, pointer(part + 1 < parts ? number + 1 : 0));
          StoreLE<std::uint16_t>(block.data() + 8, static_cast<std::uint16_t>(used));
          // Blocks before 2.00 carry no identifier; the upgrade adopts the
          // record's.
          StoreLE<std::int32_t>(block.data() + 10, t.Version < 4 ? 0 : ref.ID);
          // Each block repeats the length of the whole value, not of its own part.
          StoreLE<std::int32_t>(block.data() + 14, static_cast<std::int32_t>(value.size()));
          std::memcpy(block.data() + 18, value.data() + part * dataRoom, used);
          blocks.push_back(std::move(block));
        }
      }
      refs[r].push_back(ref);
    }
  }

  // Data file: header, descriptors, records.
  std::vector<std::uint8_t>& d = out.Data;
  // Sized once and zeroed: later steps write only what differs from zero, and their pointers into
  // the buffer stay valid because it never grows again.
  d.assign(127 + t.Fields.size() * descSize + t.Records.size() * recordLength, 0);
  std::int32_t freeHead = 0, lastID = 0;
  for (std::size_t r = 0; r < t.Records.size(); ++r) {
    // The last deleted record heads the free list. With records 2 and 5 deleted the head is 5,
    // which links to 2, which links to 0.
    if (t.Records[r].Deleted) freeHead = static_cast<std::int32_t>(r + 1);
    lastID = std::max(lastID, t.Records[r].RecordID);
  }
  StoreLE<std::int32_t>(&d[0], 7);
  StoreLE<std::int32_t>(&d[4], t.BlobBlockSize);
  d[8] = t.Version;
  StoreLE<std::int32_t>(&d[9], freeHead);
  StoreLE<std::int32_t>(&d[13], static_cast<std::int32_t>(t.Records.size() + 1));
  StoreLE<std::int32_t>(&d[17], lastID);
  StoreLE<std::uint16_t>(&d[21], recordLength);
  StoreLE<std::uint16_t>(&d[23], static_cast<std::uint16_t>(t.Fields.size()));
  StoreLE<std::uint16_t>(&d[25], blobFields);
  StoreLE<double>(&d[27], 45000.5);
  PutShort(&d[35], t.Description, 50);
  StoreLE<std::uint16_t>(&d[103], t.LanguageID);
  StoreLE<std::uint16_t>(&d[107], 2);
  StoreLE<std::uint16_t>(&d[109], 7);
  StoreLE<std::int32_t>(&d[112], nextBlobID - 1);
  for (std::size_t i = 0; i < t.Fields.size(); ++i) {
    const TOldField& f = t.Fields[i];
    std::uint8_t* p = &d[127 + i * descSize];
    StoreLE<std::uint16_t>(p, static_cast<std::uint16_t>(i + 1));
    PutShort(p + 2, f.Name, 30);
    PutShort(p + 33, f.Name + " (old)", 50);
    p[84] = f.Type;
    p[85] = f.SubType;
    p[86] = f.Size;
    p[87] = f.Scale;
    if (wideDescs) p[89] = f.Scale;
    StoreLE<std::uint16_t>(p + (wideDescs ? 90 : 88), fieldOffsets[i]);
    p[wideDescs ? 92 : 90] = f.Required ? 1 : 0;
    if (t.Version >= 4) p[93] = f.CharCase;
    // Default, Min and Max follow one another, 51 bytes each: a length byte and room for 50
    // characters.
    const std::size_t texts = wideDescs ? 94 : 92;
    PutShort(p + texts, f.Default, 50);
    PutShort(p + texts + 51, f.Min, 50);
    PutShort(p + texts + 102, f.Max, 50);
  }
  std::int32_t nextFree = 0;
  for (std::size_t r = 0; r < t.Records.size(); ++r) {
    const TOldRecord& rec = t.Records[r];
    std::uint8_t* p = &d[127 + t.Fields.size() * descSize + r * recordLength];
    p[0] = rec.Deleted ? 1 : 0;
    // A deleted record links to the one deleted before it in the file; a live one holds its own
    // number.
    StoreLE<std::int32_t>(p + 1, rec.Deleted ? nextFree : static_cast<std::int32_t>(r + 1));
    if (rec.Deleted) nextFree = static_cast<std::int32_t>(r + 1);
    StoreLE<std::int32_t>(p + 5, rec.RecordID);
    if (rec.Deleted) continue;
    std::size_t blobIndex = 0;
    for (std::size_t i = 0; i < t.Fields.size(); ++i) {
      const TOldField& f = t.Fields[i];
      const TOldValue& v = rec.Values[i];
      std::uint8_t* at = p + fieldOffsets[i];
      if (IsAutoIncField(f)) {
        std::memcpy(at, v.Bytes.data(), 4);
        continue;
      }
      if (f.Type == ftBlob) {
        // The index moves on before the empty check, or a later BLOB field would take this one's
        // reference.
        const TBlobRef ref = refs[r][blobIndex++];
        if (ref.First == 0) continue;
        at[0] = 1;
        StoreLE<std::int32_t>(at + 1, pointer(ref.First));
        // Below version 4 the value is only four bytes wide, and an identifier here would run into
        // the next field.
        if (t.Version >= 4) StoreLE<std::int32_t>(at + 5, ref.ID);
        continue;
      }
      if (v.IsNull()) continue;
      at[0] = 1;
      std::memcpy(at + 1, v.Bytes.data(),
                  std::min<std::size_t>(v.Bytes.size(), OldValueSize(f, t.Version)));
    }
  }

  // Index file: only the first block; the pages are rebuilt by the upgrade.
  const bool wideIndex = t.Version >= 3;
  std::vector<std::uint8_t>& x = out.Index;
  x.assign(wideIndex ? 4096 : 2560, 0);
  StoreLE<std::int32_t>(&x[0], 3);
  // Counts the secondary indexes only: a table with three indexes stores 2.
  x[13] = static_cast<std::uint8_t>(t.Indexes.size() - 1);
  const std::size_t idxSize = wideIndex ? 120 : 76;
  for (std::size_t n = 0; n < t.Indexes.size(); ++n) {
    const TOldIndex& ix = t.Indexes[n];
    std::uint8_t* p = &x[14 + n * idxSize];
    PutShort(p, ix.Name, 30);
    const std::size_t flags = wideIndex ? 33 : 32;
    p[flags] = ix.Descending;
    p[flags + 1] = ix.CaseInsensitive;
    p[flags + 2] = ix.Unique || n == 0;
    p[wideIndex ? 37 : 35] = static_cast<std::uint8_t>(ix.Fields.size());
    for (std::size_t k = 0; k < ix.Fields.size(); ++k)
      StoreLE<std::int16_t>(p + (wideIndex ? 54 : 36) + 2 * k, ix.Fields[k]);
  }
  if (t.Version == 5) {
    // 3854 is 14 + 32 * 120, the place right after 32 wide entries, and the text index uses the
    // same entry layout.
    std::uint8_t* p = &x[3854];
    PutShort(p, "Sys Text", 30);
    p[37] = static_cast<std::uint8_t>(t.TextFields.size());
    for (std::size_t k = 0; k < t.TextFields.size(); ++k)
      StoreLE<std::int16_t>(p + 54 + 2 * k, t.TextFields[k]);
  }

  if (blobFields > 0) {
    std::vector<std::uint8_t>& b = out.Blob;
    b.assign(512, 0);
    StoreLE<std::int32_t>(&b[0], 5);
    StoreLE<std::int32_t>(&b[9], 0);
    // Points just past the last block: three blocks of 100 bytes give 812 as an offset, which is
    // also the file's length, or 4 as a block number.
    StoreLE<std::int32_t>(&b[13], pointer(static_cast<std::uint32_t>(blocks.size() + 1)));
    for (const auto& block : blocks) b.insert(b.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace quarix::testing_old
