/*
 * Holds the index side of a table: the byte images of the index header and index descriptors, the
 * rules for names and key sizes, and a catalog that keeps both in memory. Slot 0 is the primary
 * index, slots 1 to SecondaryCount are the secondary ones without gaps, and the full-text index
 * has a slot of its own. The header must be loaded before the descriptor block, because its count
 * says which slots to read. Changes set flags and, for descriptors, take a new stamp, while
 * writing the images is left to the caller. Verifying and repairing share one check that works on
 * a copy of the descriptors.
 */
#include "engine/core/format/index_format.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/text/number_text.h"
#include "platform/db/charset.h"

namespace quarix {
namespace {

// The limit counts bytes, not characters, so a name in a multi-byte charset may be cut within a
// character.
std::string CutName(std::string_view name) {
  return std::string(name.substr(0, kMaxIndexNameLength));
}

// Returns the first field with that number, or null. The pointer leads into the caller's span and
// lives no longer than it.
const TIndexFieldInfo* FindField(std::span<const TIndexFieldInfo> fields, std::int16_t number) {
  for (const TIndexFieldInfo& f : fields) {
    if (f.FieldNumber == number) return &f;
  }
  return nullptr;
}

bool IsFullTextField(const TIndexFieldInfo& f) noexcept {
  return f.Type == ftString || (f.Type == ftBlob && f.SubType == fstMemo);
}

// The key bytes one key field takes (its null-flag byte included), or 0 when
// the number cannot be a key field of the slot.
std::uint32_t KeyFieldSize(std::span<const TIndexFieldInfo> fields, std::int16_t number,
                           bool fullText) {
  // The hidden fields have fixed sizes and need no entry in the field list: 4 bytes of record ID
  // plus the flag, and 16 bytes of hash plus the flag for the one below. Neither can be full-text
  // indexed, hence the 0.
  if (number == kRecordIDFieldNo) return fullText ? 0 : 5;
  if (number == kRecordHashFieldNo) return fullText ? 0 : 17;
  const TIndexFieldInfo* f = FindField(fields, number);
  if (f == nullptr) return 0;
  // A full-text index takes strings and memo BLOBs, while an ordinary key takes any field but a
  // BLOB. A field with a KeySize of 21 counts as 22.
  if (fullText) return IsFullTextField(*f) ? f->KeySize + 1u : 0;
  return f->Type == ftBlob ? 0 : f->KeySize + 1u;
}

// Raises an error naming the first BLOB among the key fields. The list ends at its first 0, and a
// number missing from the fields passes here without complaint.
void CheckBlobKeyFields(const TIndexDesc& desc, std::span<const TIndexFieldInfo> fields,
                        const TErrorContext& context) {
  for (std::int16_t number : desc.FieldNumbers) {
    if (number == 0) break;
    const TIndexFieldInfo* f = FindField(fields, number);
    if (f != nullptr && f->Type == ftBlob) {
      TErrorContext c = context;
      c.FieldName = f->Name;
      RaiseError(QUARIX_SEARCHCOLREQD, c);
    }
  }
}

}  // namespace

void SaveIndexHeader(const TIndexHeader& header, std::span<std::uint8_t, kIndexHeaderSize> image) {
  std::uint8_t* p = image.data();
  // Bytes 4 to 7 and those after 290 have no store below, so this is what makes them zero.
  std::memset(p, 0, kIndexHeaderSize);
  StoreLE<std::uint32_t>(p, static_cast<std::uint32_t>(header.ChangeCount));
  p[8] = header.Version;
  std::memcpy(p + 9, header.Signature.data(), header.Signature.size());
  StoreLE<std::uint32_t>(p + 25, header.FreePageHead);
  StoreLE<std::uint32_t>(p + 29, header.NextPageNo);
  p[33] = header.SecondaryCount;
  // Each page list has room for 32 four-byte numbers: roots from 34 to 161, data roots from 162 to
  // 289. More slots than that would run the lists into each other and over the flag at 290.
  for (std::size_t i = 0; i < kIndexSlotCount; ++i) {
    StoreLE<std::uint32_t>(p + 34 + 4 * i, header.RootPages[i]);
    StoreLE<std::uint32_t>(p + 162 + 4 * i, header.DataRootPages[i]);
  }
  p[290] = header.HeaderChanged ? 1 : 0;
}

// Takes the bytes as they are, without judging them. LoadHeaderImage is where the secondary count
// is checked before anything uses it as a bound.
TIndexHeader LoadIndexHeader(std::span<const std::uint8_t, kIndexHeaderSize> image) {
  const std::uint8_t* p = image.data();
  TIndexHeader h;
  h.ChangeCount = static_cast<std::int32_t>(LoadLE<std::uint32_t>(p));
  h.Version = p[8];
  std::memcpy(h.Signature.data(), p + 9, h.Signature.size());
  h.FreePageHead = LoadLE<std::uint32_t>(p + 25);
  h.NextPageNo = LoadLE<std::uint32_t>(p + 29);
  h.SecondaryCount = p[33];
  for (std::size_t i = 0; i < kIndexSlotCount; ++i) {
    h.RootPages[i] = LoadLE<std::uint32_t>(p + 34 + 4 * i);
    h.DataRootPages[i] = LoadLE<std::uint32_t>(p + 162 + 4 * i);
  }
  h.HeaderChanged = p[290] != 0;
  return h;
}

void SaveIndexDesc(const TIndexDesc& desc, std::span<std::uint8_t, kIndexDescSize> image) {
  std::uint8_t* p = image.data();
  std::memset(p, 0, kIndexDescSize);
  // The name has bytes 1 to 60, so a longer one would run into the key size stored at 61.
  const std::string name = CutName(desc.Name);
  p[0] = static_cast<std::uint8_t>(name.size());
  std::memcpy(p + 1, name.data(), name.size());
  StoreLE<std::uint16_t>(p + 61, desc.KeySize);
  p[126] = desc.Descending ? 1 : 0;
  p[127] = desc.CaseInsensitive ? 1 : 0;
  p[128] = desc.Unique ? 1 : 0;
  p[129] = desc.Compression;
  p[130] = desc.FieldCount;
  // One byte per key field, from 131 up to the field numbers at 259, so the image has room for 128
  // key fields.
  std::memcpy(p + 131, desc.DescendingFields.data(), kMaxIndexKeyFields);
  for (std::size_t i = 0; i < kMaxIndexKeyFields; ++i) {
    // Hidden fields have negative numbers. The cast stores -1 as 0xFFFF, and the signed cast on
    // loading turns it back into -1.
    StoreLE<std::uint16_t>(p + 259 + 2 * i, static_cast<std::uint16_t>(desc.FieldNumbers[i]));
  }
  p[515] = desc.NoCounts ? 1 : 0;
  p[516] = desc.AlterMark;
  p[517] = desc.RemoveMark;
}

TIndexDesc LoadIndexDesc(std::span<const std::uint8_t, kIndexDescSize> image) {
  const std::uint8_t* p = image.data();
  TIndexDesc d;
  // A length byte above 60 reads on into the descriptor's following bytes,
  // which stay inside the 768-byte image; the header check then reports the
  // name as too long and its repair cuts it.
  d.Name.assign(reinterpret_cast<const char*>(p + 1), p[0]);
  d.KeySize = LoadLE<std::uint16_t>(p + 61);
  d.Descending = p[126] != 0;
  d.CaseInsensitive = p[127] != 0;
  d.Unique = p[128] != 0;
  // An unknown code is kept as read here. CheckDescs reports anything above icFull and sets it to
  // icNone when repairing.
  d.Compression = static_cast<TIndexCompression>(p[129]);
  d.FieldCount = p[130];
  std::memcpy(d.DescendingFields.data(), p + 131, kMaxIndexKeyFields);
  for (std::size_t i = 0; i < kMaxIndexKeyFields; ++i) {
    d.FieldNumbers[i] = static_cast<std::int16_t>(LoadLE<std::uint16_t>(p + 259 + 2 * i));
  }
  d.NoCounts = p[515] != 0;
  d.AlterMark = p[516];
  d.RemoveMark = p[517];
  return d;
}

TIndexDesc DefaultPrimaryIndexDesc() {
  TIndexDesc d;
  // Four bytes of record ID and the null flag. A unique index gets no suffix, so this is exactly
  // the size CheckDescs expects.
  d.KeySize = 5;
  d.Unique = true;
  d.FieldCount = 1;
  d.FieldNumbers[0] = kRecordIDFieldNo;
  return d;
}

// CheckDescs compares the stored full-text descriptor with these same four values, so a change
// here must be made there too.
TIndexDesc FullTextIndexDesc() {
  TIndexDesc d;
  d.Name = std::string(kFullTextIndexName);
  d.KeySize = kFullTextKeySize;
  d.Compression = icFull;
  d.NoCounts = true;
  return d;
}

bool IsIdentifierStart(char c) noexcept {
  // Where char is signed, bytes above 127 would be negative and fail the upper range test. Digits
  // and byte 255 are refused as a first character.
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

bool IsValidKeySize(std::uint32_t keySize, std::uint32_t pageSize) noexcept {
  // A page must be able to hold at least three keys, so 300 bytes behind the page header allow
  // keys of up to 100. A page no larger than its header gives 0 instead of wrapping around, which
  // refuses every key size.
  const std::uint32_t perPage = pageSize > kPageHeaderSize ? (pageSize - kPageHeaderSize) / 3 : 0;
  return keySize >= 1 && keySize <= kMaxIndexKeySize && keySize <= perPage;
}

// Works out the KeySize and FieldCount for a descriptor before it goes into the catalog, raising
// an error at the first field that can't be used. Unlike KeyFieldSize, which answers 0 for any
// misfit, it tells an unknown field from a BLOB.
TIndexKeyLayout ComputeIndexKeyLayout(const TIndexDesc& desc,
                                      std::span<const TIndexFieldInfo> fields,
                                      std::uint32_t pageSize, std::string_view indexName) {
  std::uint32_t size = 0;
  std::uint32_t count = 0;
  bool ended = false;
  for (std::int16_t number : desc.FieldNumbers) {
    if (number == 0) {
      ended = true;
      continue;
    }
    const std::string text = std::to_string(number);
    // The field list must not go on after a 0: the numbers 3, 0, 5 are refused at the 5.
    if (ended) RaiseError(QUARIX_INVALIDIDXDESC, {.IndexName = indexName, .Message = text});
    const TIndexFieldInfo* f = FindField(fields, number);
    if (number != kRecordIDFieldNo && number != kRecordHashFieldNo && f == nullptr) {
      RaiseError(QUARIX_INVALIDIDXDESC, {.IndexName = indexName, .Message = text});
    }
    if (f != nullptr && f->Type == ftBlob) {
      RaiseError(QUARIX_SEARCHCOLREQD, {.FieldName = f->Name, .IndexName = indexName});
    }
    size += KeyFieldSize(fields, number, false);
    ++count;
  }
  // A list without fields ends here with size 0. The limit is tested on the fields alone, and the
  // suffix for non-unique keys is added afterwards; CheckDescs follows the same order, so both
  // accept the same descriptors.
  if (!IsValidKeySize(size, pageSize)) RaiseError(QUARIX_INVALIDKEY, {.IndexName = indexName});
  if (!desc.Unique) size += kKeySuffixSize;
  return {static_cast<std::uint16_t>(size), static_cast<std::uint8_t>(count)};
}

TIndexCatalog::TIndexCatalog() { descs_[kFullTextSlot] = TIndexDesc{}; }

void TIndexCatalog::SetErrorNames(std::string tableName, std::string databaseName) {
  tableName_ = std::move(tableName);
  databaseName_ = std::move(databaseName);
}

// Starts an index file with no pages and blank descriptors, so the primary index still has to be
// defined. Page numbers begin at 1 because 0 stands for no page.
void TIndexCatalog::InitNew(const TSignatureDigest& signature) {
  header_ = TIndexHeader{};
  descs_.fill(TIndexDesc{});
  descStamp_ = NextDescStamp();
  header_.Version = kIndexFileVersion;
  header_.Signature = signature;
  header_.NextPageNo = 1;
  header_.HeaderChanged = true;
}

void TIndexCatalog::LoadHeaderImage(std::span<const std::uint8_t, kIndexHeaderSize> image) {
  TIndexHeader header = LoadIndexHeader(image);
  // LoadDescBlock and the name searches use this count to index fixed arrays, so a damaged one
  // must be stopped before it is stored. The check runs on a local copy, which leaves the current
  // header as it was on failure.
  if (header.SecondaryCount > kMaxSecondaryIndexes) {
    RaiseError(QUARIX_HEADERCORRUPT, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
  // The stored flag describes the moment of writing. A header just loaded has no changes of its
  // own yet.
  header.HeaderChanged = false;
  header_ = header;
}

void TIndexCatalog::CheckVersion(const TSignatureDigest& engineDigest,
                                 const TSignatureDigest& defaultDigest) const {
  const TErrorContext context{.DatabaseName = databaseName_, .TableName = tableName_};
  if (header_.Version != kIndexFileVersion) {
    // An older file gets its own error, while one newer than this code is reported as a bad
    // signature.
    RaiseError(header_.Version < kIndexFileVersion ? QUARIX_OLDVERSION : QUARIX_BADSIGNATURE,
               context);
  }
  // Either of two digests is accepted: the engine's own or the default one.
  if (header_.Signature != engineDigest && header_.Signature != defaultDigest) {
    RaiseError(QUARIX_BADSIGNATURE, context);
  }
}

// Writes the header as it stands, flag included, and leaves the flag set.
void TIndexCatalog::SaveHeaderImage(std::span<std::uint8_t, kIndexHeaderSize> image) const {
  SaveIndexHeader(header_, image);
}

// Needs the secondary count from LoadHeaderImage. With a count of 2 it reads slots 0, 1, 2 and the
// full-text slot, and the others stay blank whatever the block holds there. The set is built aside
// and moved in once complete.
void TIndexCatalog::LoadDescBlock(std::span<const std::uint8_t, kIndexDescBlockSize> block) {
  std::array<TIndexDesc, kIndexSlotCount> descs;
  for (std::uint32_t slot = 0; slot <= header_.SecondaryCount; ++slot) {
    descs[slot] = LoadIndexDesc(block.subspan(slot * kIndexDescSize).first<kIndexDescSize>());
  }
  descs[kFullTextSlot] =
      LoadIndexDesc(block.subspan(kFullTextSlot * kIndexDescSize).first<kIndexDescSize>());
  descs_ = std::move(descs);
  descStamp_ = NextDescStamp();
  descsChanged_ = false;
}

void TIndexCatalog::SaveDescBlock(std::span<std::uint8_t, kIndexDescBlockSize> block) const {
  // Slots without an index are not saved below, so clearing the block keeps old descriptors out of
  // the file.
  std::memset(block.data(), 0, block.size());
  for (std::uint32_t slot = 0; slot <= header_.SecondaryCount; ++slot) {
    SaveIndexDesc(descs_[slot], block.subspan(slot * kIndexDescSize).first<kIndexDescSize>());
  }
  SaveIndexDesc(descs_[kFullTextSlot],
                block.subspan(kFullTextSlot * kIndexDescSize).first<kIndexDescSize>());
}

// Refuses numbers outside the arrays only. A slot within them that no index uses passes.
void TIndexCatalog::CheckSlot(std::uint32_t slot) const {
  if (slot >= kIndexSlotCount) {
    RaiseError(QUARIX_INVALIDIDXDESC, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
}

// The reference is to the slot and not to the index: after RemoveIndex moves later descriptors
// down, it shows a different one.
const TIndexDesc& TIndexCatalog::Desc(std::uint32_t slot) const {
  CheckSlot(slot);
  return descs_[slot];
}

void TIndexCatalog::IncChangeCount() noexcept {
  // The addition is done unsigned because signed overflow is undefined. After 2147483647 the
  // counter goes on at -2147483648.
  header_.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCount) + 1);
  header_.HeaderChanged = true;
}

// Forgets all pages but keeps the descriptors, the secondary count and the signature, so the same
// indexes can be filled again from page 1.
void TIndexCatalog::Empty() noexcept {
  header_.Version = kIndexFileVersion;
  // The counter moves on rather than back to 0: another session holding the
  // old value must still see the change.
  header_.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCount) + 1);
  header_.NextPageNo = 1;
  header_.FreePageHead = 0;
  header_.RootPages.fill(0);
  header_.DataRootPages.fill(0);
  header_.HeaderChanged = true;
}

std::uint32_t TIndexCatalog::GetRootPage(std::uint32_t slot) const {
  CheckSlot(slot);
  return header_.RootPages[slot];
}

void TIndexCatalog::SetRootPage(std::uint32_t slot, std::uint32_t page) {
  CheckSlot(slot);
  // Setting the value already held leaves the header unmarked, and the other setters do the same.
  if (header_.RootPages[slot] == page) return;
  header_.RootPages[slot] = page;
  header_.HeaderChanged = true;
}

std::uint32_t TIndexCatalog::GetDataRootPage(std::uint32_t slot) const {
  CheckSlot(slot);
  return header_.DataRootPages[slot];
}

void TIndexCatalog::SetDataRootPage(std::uint32_t slot, std::uint32_t page) {
  CheckSlot(slot);
  if (header_.DataRootPages[slot] == page) return;
  header_.DataRootPages[slot] = page;
  header_.HeaderChanged = true;
}

void TIndexCatalog::SetFreePageHead(std::uint32_t page) noexcept {
  if (header_.FreePageHead == page) return;
  header_.FreePageHead = page;
  header_.HeaderChanged = true;
}

void TIndexCatalog::SetSecondaryCount(std::uint32_t count) {
  // Tested before the count is narrowed to a byte, where 256 would turn into 0. Only the count
  // changes here; descriptors and root pages are left alone.
  if (count > kMaxSecondaryIndexes) {
    RaiseError(QUARIX_INDEXLIMIT, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
  if (header_.SecondaryCount == count) return;
  header_.SecondaryCount = static_cast<std::uint8_t>(count);
  header_.HeaderChanged = true;
}

void TIndexCatalog::SetNextPageNo(std::uint32_t page) noexcept {
  if (header_.NextPageNo == page) return;
  header_.NextPageNo = page;
  header_.HeaderChanged = true;
}

std::uint32_t TIndexCatalog::GetPageCount() const noexcept {
  // Pages are numbered from 1, so a next number of 6 means 5 pages. A next number of 0 from a
  // damaged header would otherwise wrap to 4294967295 and make every page number look valid.
  return header_.NextPageNo > 0 ? header_.NextPageNo - 1 : 0;
}

// Only tells which page to use next: the head of the free list, or a new page at the end when the
// list is empty. The caller must then move SetFreePageHead or SetNextPageNo on, or the next call
// gives the same page again.
std::uint32_t TIndexCatalog::GetFreePageNo() const noexcept {
  return header_.FreePageHead != 0 ? header_.FreePageHead : header_.NextPageNo;
}

bool TIndexCatalog::IsValidPageNo(std::uint32_t page) const noexcept {
  // Page 0 passes, as it stands for no page. With 5 pages, 0 to 5 are valid and 6 is not.
  return page <= GetPageCount();
}

TPageIndexParams TIndexCatalog::PageIndexParams(std::uint32_t kind) const noexcept {
  // The method is noexcept, so an unknown kind gets default parameters where CheckSlot would raise
  // an error.
  if (kind >= kIndexSlotCount) return {};
  const TIndexDesc& d = descs_[kind];
  return {.KeySize = d.KeySize,
          .Unique = d.Unique,
          .NoCounts = d.NoCounts,
          .Compression = d.Compression};
}

// Judges by the first key field alone, so any primary index that starts with the record ID counts
// as the default.
bool TIndexCatalog::IsDefaultPrimary() const noexcept {
  return descs_[0].FieldNumbers[0] == kRecordIDFieldNo;
}

// Compares names as they stand, without trimming blanks as AddSecondaryIndex does, and does not
// look at the full-text slot.
bool TIndexCatalog::IndexNameExists(std::string_view name) const {
  for (std::uint32_t slot = 0; slot <= header_.SecondaryCount; ++slot) {
    if (SameTextFold(descs_[slot].Name, name)) return true;
  }
  return false;
}

void TIndexCatalog::DefinePrimaryIndex(const TIndexDesc& desc,
                                       std::span<const TIndexFieldInfo> fields) {
  const TErrorContext context{
      .DatabaseName = databaseName_, .TableName = tableName_, .IndexName = "Primary"};
  // A primary index can be defined while slot 0 is blank or holds the default one on the record
  // ID. Any other must first go through RemoveIndex, which puts the default back.
  if (descs_[0].KeySize != 0 && !IsDefaultPrimary()) {
    RaiseError(QUARIX_PRIMARYKEYREDEFINE, context);
  }
  if (desc.FieldCount > kMaxIndexKeyFields) RaiseError(QUARIX_INDEXLIMIT, context);
  CheckBlobKeyFields(desc, fields, context);
  TIndexDesc& d = descs_[0];
  d = desc;
  d.Name.clear();
  // A primary key is unique whatever the caller asked for, so the KeySize passed in must not
  // include the suffix of non-unique keys.
  d.Unique = true;
  d.AlterMark = 0;
  d.RemoveMark = 0;
  // Pages built for the former key don't fit the new one. The roots are only forgotten here; the
  // pages are not put on the free list.
  header_.RootPages[0] = 0;
  header_.DataRootPages[0] = 0;
  header_.HeaderChanged = true;
  descsChanged_ = true;
  descStamp_ = NextDescStamp();
}

// All checks come before the first write, so a refused index leaves the catalog as it was. KeySize
// and FieldCount are taken from the descriptor as given, so they must be computed beforehand.
void TIndexCatalog::AddSecondaryIndex(const TIndexDesc& desc,
                                      std::span<const TIndexFieldInfo> fields) {
  const TErrorContext context{
      .DatabaseName = databaseName_, .TableName = tableName_, .IndexName = desc.Name};
  if (header_.SecondaryCount >= kMaxSecondaryIndexes || desc.FieldCount > kMaxIndexKeyFields) {
    RaiseError(QUARIX_INDEXLIMIT, context);
  }
  if (desc.Name.empty()) RaiseError(QUARIX_INDEXNAMEREQUIRED, context);
  if (!IsIdentifierStart(desc.Name.front())) RaiseError(QUARIX_INVALIDINDEXNAME, context);
  // Blanks at the ends don't tell names apart: "ByDate" and "ByDate " are the same index.
  const std::string_view trimmed = TrimBlanks(desc.Name);
  for (std::uint32_t slot = 1; slot <= header_.SecondaryCount; ++slot) {
    if (SameTextFold(TrimBlanks(descs_[slot].Name), trimmed))
      RaiseError(QUARIX_INDEXEXISTS, context);
  }
  CheckBlobKeyFields(desc, fields, context);
  // The new index goes right behind the last one, which keeps the used slots free of gaps for all
  // loops that run up to the count.
  const std::uint32_t slot = header_.SecondaryCount + 1u;
  descs_[slot] = desc;
  descs_[slot].Name = CutName(desc.Name);
  header_.SecondaryCount = static_cast<std::uint8_t>(slot);
  header_.RootPages[slot] = 0;
  header_.DataRootPages[slot] = 0;
  header_.HeaderChanged = true;
  descsChanged_ = true;
  descStamp_ = NextDescStamp();
}

// With remove set, a secondary index is taken out and the later ones move down a slot. In the
// other cases the descriptor stays and only its root is dropped, except that a primary index with
// its own key goes back to the default. Freeing the pages is not done here.
void TIndexCatalog::RemoveIndex(std::uint32_t slot, bool remove) {
  CheckSlot(slot);
  if (remove && slot >= 1 && slot <= kMaxSecondaryIndexes) {
    // Descriptors and both page numbers move together, or an index would end up with another's
    // pages. Removing slot 2 of 4 puts 3 into 2 and 4 into 3, so slot numbers noted earlier no
    // longer fit.
    for (std::uint32_t s = slot; s < kMaxSecondaryIndexes; ++s) {
      descs_[s] = descs_[s + 1];
      header_.RootPages[s] = header_.RootPages[s + 1];
      header_.DataRootPages[s] = header_.DataRootPages[s + 1];
    }
    descs_[kMaxSecondaryIndexes] = TIndexDesc{};
    header_.RootPages[kMaxSecondaryIndexes] = 0;
    header_.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (header_.SecondaryCount > 0) --header_.SecondaryCount;
  } else {
    header_.RootPages[slot] = 0;
    if (slot == 0 && !IsDefaultPrimary()) descs_[0] = DefaultPrimaryIndexDesc();
  }
  header_.HeaderChanged = true;
  descsChanged_ = true;
  descStamp_ = NextDescStamp();
}

// Replaces the whole descriptor and drops its root page, so the index has to be built again. Use
// UpdateIndexDesc when the existing keys remain good.
void TIndexCatalog::SetIndexDesc(std::uint32_t slot, const TIndexDesc& desc) {
  CheckSlot(slot);
  descs_[slot] = desc;
  descs_[slot].Name = CutName(desc.Name);
  descs_[slot].AlterMark = 0;
  header_.RootPages[slot] = 0;
  header_.HeaderChanged = true;
  descsChanged_ = true;
  descStamp_ = NextDescStamp();
}

// Changes the name, the field numbers and the directions but keeps key size, field count, flags
// and root pages. It therefore suits only changes that leave the stored keys valid, such as a
// rename or renumbered fields. The header is not marked because nothing in it changes.
void TIndexCatalog::UpdateIndexDesc(std::uint32_t slot, const TIndexDesc& desc) {
  CheckSlot(slot);
  TIndexDesc& d = descs_[slot];
  d.Name = CutName(desc.Name);
  d.FieldNumbers = desc.FieldNumbers;
  d.DescendingFields = desc.DescendingFields;
  descsChanged_ = true;
  descStamp_ = NextDescStamp();
}

void TIndexCatalog::VerifyHeader(std::span<const TIndexFieldInfo> fields,
                                 std::uint32_t pageSize) const {
  // CheckDescs clears the removal marks even when it fixes nothing, so it is given a copy. Without
  // a log it ends at the first problem, which is all that is needed here.
  std::array<TIndexDesc, kIndexSlotCount> descs = descs_;
  if (!CheckDescs(descs, fields, pageSize, false, nullptr)) {
    RaiseError(QUARIX_HEADERCORRUPT, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
}

// Checks the descriptors and, unless verifyOnly is set, puts the corrected ones in place and
// removes the indexes marked as beyond repair. The result tells whether the check found no
// problem, so it is false after a repair that had something to fix.
bool TIndexCatalog::RepairHeader(std::span<const TIndexFieldInfo> fields, std::uint32_t pageSize,
                                 bool verifyOnly, const TRepairLog& log) {
  std::array<TIndexDesc, kIndexSlotCount> descs = descs_;
  const bool ok = CheckDescs(descs, fields, pageSize, !verifyOnly, log);
  if (verifyOnly) return ok;
  descs_ = std::move(descs);
  // Must come before the removals: RemoveIndex moves page numbers down from the slots above, and a
  // stray one in slot 5 would slide into slot 4.
  for (std::uint32_t slot = header_.SecondaryCount + 1u; slot < kFullTextSlot; ++slot) {
    header_.RootPages[slot] = 0;
    header_.DataRootPages[slot] = 0;
  }
  // Runs from the last index down to slot 0, because each removal moves the later slots and an
  // upward loop would skip the one that moved in. For slot 0 the call restores the default primary
  // index instead of shifting.
  for (std::uint32_t slot = header_.SecondaryCount + 1u; slot-- > 0;) {
    if (descs_[slot].RemoveMark != 0) {
      descs_[slot].RemoveMark = 0;
      RemoveIndex(slot, true);
    }
  }
  header_.Version = kIndexFileVersion;
  header_.HeaderChanged = true;
  descsChanged_ = true;
  descStamp_ = NextDescStamp();
  return ok;
}

// The checks of the header and of every descriptor, shared by verify and
// repair. With fix set the descriptors are corrected in place and the slots
// to drop are marked; without it the first problem ends the check when no
// log listens.
bool TIndexCatalog::CheckDescs(std::array<TIndexDesc, kIndexSlotCount>& descs,
                               std::span<const TIndexFieldInfo> fields, std::uint32_t pageSize,
                               bool fix, const TRepairLog& log) const {
  bool ok = true;
  bool stop = false;
  auto report = [&](TLogMessage message, std::vector<std::string> facts = {},
                    TLogOutcome fixed = TLogOutcome::Fixed) {
    ok = false;
    if (!log) {
      // Without a log a verify run can stop at once, since only the result matters. A repair goes
      // on regardless, and so does a verify run with a log, which then lists every problem it
      // meets.
      stop = !fix;
      return;
    }
    log(TLogLine(message, std::move(facts), fix ? fixed : TLogOutcome::None));
  };

  if (!IsValidPageNo(header_.FreePageHead)) report(TLogMessage::FreeIndexPage);

  // Carries the number of valid key fields from checkFields to checkCount, so checkCount must
  // follow the checkFields call for the same descriptor.
  std::uint32_t fieldsFound = 0;
  auto checkCount = [&](TIndexDesc& d) {
    if (d.FieldCount == fieldsFound) return;
    report(TLogMessage::IndexKeyFieldCount, {std::to_string(d.FieldCount), d.Name});
    if (fix) d.FieldCount = static_cast<std::uint8_t>(fieldsFound);
  };
  // Returns the total key size of the valid fields and removes the others when fixing.
  auto checkFields = [&](TIndexDesc& d, bool fullText) -> std::uint32_t {
    std::uint32_t size = 0;
    std::uint32_t found = 0;
    auto& numbers = d.FieldNumbers;
    std::size_t i = 0;
    while (i < numbers.size() && !stop) {
      const std::int16_t number = numbers[i];
      bool valid;
      if (number == 0) {
        // A 0 ends the list only if nothing follows it. In 3, 0, 5 the 0 counts as a bad entry,
        // and fixing closes the gap to give 3, 5.
        const bool resumes = std::any_of(numbers.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         numbers.end(), [](std::int16_t n) { return n != 0; });
        if (!resumes) break;
        valid = false;
      } else {
        valid = KeyFieldSize(fields, number, fullText) != 0;
      }
      if (valid) {
        size += KeyFieldSize(fields, number, fullText);
        ++found;
        ++i;
        continue;
      }
      report(TLogMessage::IndexFieldNumber, {std::to_string(number), d.Name},
             TLogOutcome::FixedFieldRemovedFromIndex);
      if (fix) {
        // The rest moves down one place and a 0 fills the end, so the index stays put to test the
        // number that moved in. The directions move in step, or later fields would take on their
        // neighbour's direction.
        std::copy(numbers.begin() + static_cast<std::ptrdiff_t>(i) + 1, numbers.end(),
                  numbers.begin() + static_cast<std::ptrdiff_t>(i));
        numbers.back() = 0;
        std::copy(d.DescendingFields.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  d.DescendingFields.end(),
                  d.DescendingFields.begin() + static_cast<std::ptrdiff_t>(i));
        d.DescendingFields.back() = 0;
      } else {
        ++i;
      }
    }
    fieldsFound = found;
    return size;
  };
  auto checkPages = [&](std::uint32_t slot, const TIndexDesc& d) {
    if (!IsValidPageNo(header_.RootPages[slot])) {
      report(TLogMessage::IndexRootPage, {d.Name});
    }
    if (!IsValidPageNo(header_.DataRootPages[slot])) {
      report(TLogMessage::IndexDataRootPage, {d.Name});
    }
  };

  for (std::uint32_t slot = 0; slot <= header_.SecondaryCount && !stop; ++slot) {
    TIndexDesc& d = descs[slot];
    // A mark read from the file must not cause a removal; only this check may set it.
    d.RemoveMark = 0;
    if (slot == 0) {
      if (!d.Name.empty() || !d.Unique || d.FieldNumbers[0] == 0) {
        report(TLogMessage::PrimaryIndexDefinition);
        if (fix) {
          // A primary index without key fields is replaced by the default, but its NoCounts
          // setting is carried over because PageIndexParams passes it on as part of how the pages
          // are read.
          const bool noCounts = d.NoCounts;
          if (d.FieldNumbers[0] == 0) {
            d = DefaultPrimaryIndexDesc();
            d.NoCounts = noCounts;
          }
          d.Name.clear();
          d.Unique = true;
        }
      }
    } else {
      if (d.Name.empty() || !IsIdentifierStart(d.Name.front())) {
        report(TLogMessage::IndexName, {d.Name});
        // The prefix makes any name start validly, so "1st" becomes "_1st". A name already at the
        // limit loses its last byte to it.
        if (fix) d.Name = CutName("_" + d.Name);
      }
      if (d.Name.size() > kMaxIndexNameLength) {
        report(TLogMessage::IndexNameTooLong, {d.Name});
        if (fix) d.Name = CutName(d.Name);
      }
      // Names corrected in earlier slots are already in place when compared. If slots 1 and 2 are
      // both "A", a repair makes slot 1 "_A", and slot 2 then no longer clashes.
      for (std::uint32_t other = 1; other <= header_.SecondaryCount; ++other) {
        if (other != slot && SameTextFold(TrimBlanks(descs[other].Name), TrimBlanks(d.Name))) {
          report(TLogMessage::IndexNameDuplicate, {d.Name});
          if (fix) d.Name = CutName("_" + d.Name);
          break;
        }
      }
    }
    if (stop) break;
    if (d.Compression > icFull) {
      report(TLogMessage::IndexDefinition, {d.Name});
      if (fix) d.Compression = icNone;
    }
    if (stop) break;
    const std::uint32_t size = checkFields(d, false);
    if (stop) break;
    // The size counts only valid fields, so a list left with none gives 0 and the index is marked.
    // The removal waits for RepairHeader, since shifting slots here would upset the running loop.
    if (!IsValidKeySize(size, pageSize)) {
      report(TLogMessage::IndexKeySize, {std::to_string(size), d.Name},
             TLogOutcome::FixedIndexRemoved);
      if (fix) d.RemoveMark = 1;
    } else {
      // Non-unique keys carry a suffix that the limit above leaves out. A 22-byte unique key is
      // expected at 22, a non-unique one at 22 plus kKeySuffixSize.
      const std::uint32_t expected = size + (d.Unique ? 0 : kKeySuffixSize);
      if (d.KeySize != expected) {
        report(TLogMessage::IndexKeySize, {std::to_string(d.KeySize), d.Name});
        if (fix) d.KeySize = static_cast<std::uint16_t>(expected);
      }
    }
    if (!stop) checkCount(d);
    if (!stop) checkPages(slot, d);
  }
  if (stop) return false;

  TIndexDesc& ft = descs[kFullTextSlot];
  ft.RemoveMark = 0;
  if (!SameTextFold(ft.Name, kFullTextIndexName) || ft.KeySize != kFullTextKeySize ||
      ft.Compression != icFull || !ft.NoCounts) {
    report(TLogMessage::IndexDefinition, {ft.Name});
    if (fix) {
      ft.Name = std::string(kFullTextIndexName);
      ft.KeySize = kFullTextKeySize;
      ft.Compression = icFull;
      ft.NoCounts = true;
    }
  }
  if (stop) return false;
  // The returned size is not needed because the full-text key size is fixed. The call weeds out
  // fields that can't be full-text indexed and sets the count for the next step.
  checkFields(ft, true);
  if (!stop) checkCount(ft);
  if (stop) return false;
  checkPages(kFullTextSlot, ft);
  if (stop) return false;

  // A slot no index uses must hold no pages: a stray number there would be
  // taken for a root the day an index is defined in that slot.
  for (std::uint32_t slot = header_.SecondaryCount + 1u; slot < kFullTextSlot && !stop; ++slot) {
    if (header_.RootPages[slot] == 0 && header_.DataRootPages[slot] == 0) continue;
    report(TLogMessage::UnusedIndexSlot, {std::to_string(slot)});
  }
  return ok && !stop;
}

}  // namespace quarix
