/*
 * Keeps the header and the field descriptors of a table's data file in memory, and checks,
 * repairs, loads and stores them. TDataFileImage holds the state; local edits mark HeaderChanged
 * or DescsChanged, and the functions at the end move the bytes through a TPositionalIO and clear
 * those marks once a write has succeeded. The header has to be read before the descriptors,
 * because its field count gives the size of their area and the place of the first record. Repair
 * settles the record layout first, then mends field by field, and last measures the record count
 * from the file size.
 */
#include "engine/core/format/data_format.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/counters.h"
#include "engine/core/format/field_types.h"
#include "engine/core/os/os_locale.h"
#include "engine/core/text/char_classes.h"

namespace quarix {

namespace {

constexpr std::size_t kMaxLogLine = 255;
// Where repair looks inside a stored descriptor, and names in its log.
constexpr std::size_t kFieldDescTypeOffset = 164;
constexpr std::size_t kFieldDescCompressionOffset = 479;

bool HasDeclaredSize(TFieldType type) noexcept {
  return type == ftString || type == ftBytes || type == ftVarBytes;
}

// The limit serves twice: repair tests declared sizes against it and cuts an excessive one down to
// it.
std::uint16_t MaxDeclaredSize(const TFieldDesc& desc) noexcept {
  return desc.SubType == fstWide ? 256 : 512;
}

// Only spaces are trimmed. A name made of spaces alone comes back empty, which the duplicate check
// takes as nothing to compare.
std::string TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

bool SameFieldName(std::string_view a, std::string_view b) noexcept {
  return CompareShortText(a, b) == 0;
}

// A line naming a field, the name cut so that the line stays within 255.
TLogLine FieldLine(TLogMessage message, std::string_view name, TLogOutcome outcome,
                   std::vector<std::string> more = {}) {
  // The line is built with an empty name first, so that Text() measures everything else and the
  // name gets what remains. With 60 other characters a name keeps at most 195.
  more.insert(more.begin(), std::string());
  TLogLine line(message, std::move(more), outcome);
  const std::size_t others = line.Text().size();
  const std::size_t room = kMaxLogLine > others ? kMaxLogLine - others : 0;
  line.Args[0] = std::string(name.substr(0, std::min(room, name.size())));
  return line;
}

// Depends on the numeric order of the enum: each value from ftString to ftWord counts as known,
// and the two further types are tested by themselves.
bool IsKnownFieldType(TFieldType type) noexcept {
  return (type >= ftString && type <= ftWord) || type == ftVarBytes || type == ftLargeInt;
}

// The types that repair tries in place of a damaged type byte. A type accepted by IsKnownFieldType
// but absent here would never be proposed as a mend.
constexpr TFieldType kKnownFieldTypes[] = {ftString,    ftDate,  ftBlob,     ftBoolean, ftSmallInt,
                                           ftInteger,   ftFloat, ftBCD,      ftBytes,   ftTime,
                                           ftTimeStamp, ftWord,  ftVarBytes, ftLargeInt};

}  // namespace

void TDataFileImage::Raise(TErrorCode code) const {
  RaiseError(code, {.DatabaseName = DatabaseName, .TableName = TableName});
}

// The header is marked as changed, so the next WriteDataHeader writes it without force. The
// descriptors are not marked, as there are none to write until SetFieldDescs. A NextRecordNo of 1
// stands for a file without records.
void TDataFileImage::InitNew(const TMD5Digest& signature) {
  Header = TDataHeader{};
  FieldDescs.clear();
  RestampDescs();
  Header.Version = kCurrentTableVersion;
  Header.Signature = signature;
  Header.NextRecordNo = 1;
  Header.HeaderChanged = true;
  DescsChanged = false;
}

void TDataFileImage::LoadHeader(std::span<const std::uint8_t, kDataHeaderSize> image) {
  Header = LoadDataHeader(image);
  Header.HeaderChanged = false;
}

void TDataFileImage::SaveHeader(std::span<std::uint8_t, kDataHeaderSize> image) const {
  SaveDataHeader(Header, image);
}

// Part of writing the header, so it does not mark HeaderChanged; IncChangeCount moves the same
// counter but leaves the write to come later.
void TDataFileImage::StampHeaderWrite(TDateTime now) {
  // Unsigned arithmetic lets the count wrap from INT32_MAX to the lowest value without signed
  // overflow. ReloadIfChanged only asks whether the count differs, so a negative value does not
  // disturb it.
  Header.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Header.ChangeCount) + 1u);
  SetHeaderLastUpdate(Header, now);
}

void TDataFileImage::IncChangeCount() {
  Header.ChangeCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Header.ChangeCount) + 1u);
  Header.HeaderChanged = true;
}

std::uint64_t TDataFileImage::DescAreaSize() const noexcept {
  return std::uint64_t{kFieldDescSize} * Header.FieldCount;
}

std::uint64_t TDataFileImage::FirstRecordOffset() const noexcept {
  return kDataHeaderSize + DescAreaSize();
}

// Records are numbered from 1: at a record length of 64, record 3 starts 128 bytes after the
// first. A number of 0 would point before the record area, which is why CheckRecordAccess comes
// before each use in ReadRecord and WriteRecord.
std::uint64_t TDataFileImage::RecordOffset(std::int32_t record_no) const noexcept {
  return FirstRecordOffset() + static_cast<std::uint64_t>(record_no - 1) * Header.RecordLength;
}

// Must pass before memory is reserved for the descriptors. It also guarantees that file_size -
// FirstRecordOffset() in CheckHeaderOnOpen cannot wrap below zero.
void TDataFileImage::CheckDescAreaFits(std::uint64_t file_size) const {
  if (Header.FieldCount > kMaxFieldCount) Raise(QUARIX_HEADERCORRUPT);
  if (FirstRecordOffset() > file_size) Raise(QUARIX_HEADERCORRUPT);
}

void TDataFileImage::CheckHeaderOnOpen(std::uint64_t file_size,
                                       const TSignatureDigests& digests) const {
  const TDataHeader& h = Header;
  // A known version other than the current one gets an error of its own, while an unknown one is
  // reported just like a foreign signature.
  if (h.Version != kCurrentTableVersion)
    Raise(IsKnownTableVersion(h.Version) ? QUARIX_OLDVERSION : QUARIX_BADSIGNATURE);
  // Either digest is enough: a table signed with the default signature opens even when the current
  // one differs.
  if (!MD5DigestsEqual(h.Signature, digests.Current) &&
      !MD5DigestsEqual(h.Signature, digests.Default))
    Raise(QUARIX_BADSIGNATURE);
  CheckDescAreaFits(file_size);
  if (h.RecordLength < kRecordHeaderSize || h.RecordLength > kMaxRecordLength ||
      h.RecordLength % 8 != 0)
    Raise(QUARIX_HEADERCORRUPT);
  if (h.BlobFieldCount > kMaxBlobFieldCount || h.BlobFieldCount > h.FieldCount)
    Raise(QUARIX_HEADERCORRUPT);
  if (h.IndexPageSize < static_cast<std::int32_t>(kMinIndexPageSize) ||
      h.IndexPageSize > static_cast<std::int32_t>(kMaxIndexPageSize))
    Raise(QUARIX_HEADERCORRUPT);
  // A table without BLOB fields may never have been given a block size.
  const bool block_size_in_range =
      h.BlobBlockSize >= static_cast<std::int32_t>(kMinBlobBlockSize) &&
      h.BlobBlockSize <= static_cast<std::int32_t>(kMaxBlobBlockSize);
  // With BLOB fields the size has to be in range. Without them 0 is accepted as well, but another
  // value out of range is still refused.
  if (!block_size_in_range && (h.BlobFieldCount > 0 || h.BlobBlockSize != 0))
    Raise(QUARIX_HEADERCORRUPT);
  if (h.NextRecordNo < 1) Raise(QUARIX_HEADERCORRUPT);
  const std::int32_t physical = GetPhysicalRecordCount();
  // The product is formed in 64 bits, so a large count cannot overflow it. Only counted records
  // that the file does not hold are refused; extra bytes after the last one pass here and are
  // dealt with by RepairHeader.
  if (static_cast<std::uint64_t>(physical) * h.RecordLength > file_size - FirstRecordOffset())
    Raise(QUARIX_HEADERCORRUPT);
  // 0 means an empty free list; otherwise the head has to be the number of a record in the file.
  if (h.FreeRecordHead < 0 || h.FreeRecordHead > physical) Raise(QUARIX_HEADERCORRUPT);
  if (h.RecordCount < 0 || h.RecordCount > physical) Raise(QUARIX_HEADERCORRUPT);
}

void TDataFileImage::CheckFieldDescsOnOpen() const {
  for (const TFieldDesc& desc : FieldDescs) {
    // Computed fields have no place in the record, so there is no size or offset to hold against
    // the record length.
    if (desc.Computed) continue;
    // The physical size is stored but derivable. A difference means that the type, the subtype,
    // one of the sizes or several of them are damaged, and the field could not be read at its true
    // width.
    if (desc.PhysicalSize != GetPhysicalFieldSize(desc.FieldType, desc.SubType, desc.Size))
      Raise(QUARIX_HEADERCORRUPT);
    if (!FieldFitsRecord(desc, Header.RecordLength)) Raise(QUARIX_HEADERCORRUPT);
  }
}

void TDataFileImage::LoadFieldDescs(std::span<const std::uint8_t> area) {
  // LoadFieldDesc takes fixed slices of the area, so the length must match the header's field
  // count exactly before the loop starts.
  if (Header.FieldCount > kMaxFieldCount || area.size() != DescAreaSize())
    Raise(QUARIX_HEADERCORRUPT);
  RestampDescs();
  FieldDescs.clear();
  FieldDescs.reserve(Header.FieldCount);
  for (std::size_t i = 0; i < Header.FieldCount; ++i) {
    FieldDescs.push_back(LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(
        area.data() + i * kFieldDescSize, kFieldDescSize)));
  }
  DescsChanged = false;
}

std::vector<std::uint8_t> TDataFileImage::SaveFieldDescs() const {
  // Sized by the descriptors held, whereas loading goes by Header.FieldCount; SetFieldDescs keeps
  // the two equal.
  std::vector<std::uint8_t> area(FieldDescs.size() * kFieldDescSize);
  for (std::size_t i = 0; i < FieldDescs.size(); ++i) {
    SaveFieldDesc(FieldDescs[i], std::span<std::uint8_t, kFieldDescSize>(
                                     area.data() + i * kFieldDescSize, kFieldDescSize));
  }
  return area;
}

// All limits are tested before anything is assigned, so a refused set leaves the image as it was.
// The record length is computed in 32 bits and narrowed to 16 only after the limit has been
// checked.
void TDataFileImage::SetFieldDescs(std::span<const TFieldDesc> descs) {
  if (descs.size() > kMaxFieldCount) Raise(QUARIX_FLDLIMIT);
  // Computed BLOB fields are not counted. RunHeaderChecks counts by the same rule, and the two
  // must stay alike or repair would report a sound table.
  const auto blobs = std::count_if(descs.begin(), descs.end(), [](const TFieldDesc& d) {
    return d.FieldType == ftBlob && !d.Computed;
  });
  if (blobs > kMaxBlobFieldCount) Raise(QUARIX_BLOBLIMIT);
  const std::uint32_t length = ComputeRecordLength(descs);
  if (length > kMaxRecordLength) Raise(QUARIX_RECTOOBIG);
  RestampDescs();
  FieldDescs.assign(descs.begin(), descs.end());
  Header.FieldCount = static_cast<std::uint16_t>(descs.size());
  Header.BlobFieldCount = static_cast<std::uint16_t>(blobs);
  Header.RecordLength = static_cast<std::uint16_t>(length);
  DescsChanged = true;
  Header.HeaderChanged = true;
}

// Goes by 1-based position, with -1 and -2 for the two pseudo fields. Other pointers lead into
// FieldDescs, so they are no longer valid after LoadFieldDescs or SetFieldDescs.
const TFieldDesc* TDataFileImage::GetFieldDesc(int n) const noexcept {
  if (n == -1) return &RecordIDFieldDesc();
  if (n == -2) return &RecordHashFieldDesc();
  if (n < 1 || static_cast<std::size_t>(n) > FieldDescs.size()) return nullptr;
  return &FieldDescs[n - 1];
}

// Searches by the stored FieldNo, which need not equal the position, and leaves the 1-based
// position found in LookupPos.
const TFieldDesc* TDataFileImage::FindFieldDescByNumber(int number) noexcept {
  if (number == -1) return &RecordIDFieldDesc();
  if (number == -2) return &RecordHashFieldDesc();
  for (std::size_t i = 0; i < FieldDescs.size(); ++i) {
    if (FieldDescs[i].FieldNo == number) {
      FieldDescs[i].LookupPos = static_cast<std::uint16_t>(i + 1);
      return &FieldDescs[i];
    }
  }
  return nullptr;
}

const TFieldDesc* TDataFileImage::FindFieldDescByName(std::string_view name) noexcept {
  const int index = GetFieldIndex(name);
  if (index == 0) return nullptr;
  // The negative indexes of the pseudo fields equal their field numbers, so the search by number
  // resolves them.
  if (index < 0) return FindFieldDescByNumber(index);
  FieldDescs[index - 1].LookupPos = static_cast<std::uint16_t>(index);
  return &FieldDescs[index - 1];
}

// The pseudo fields are tested first, so a stored field of the same name could not be found by it.
// The result is a 1-based position, a negative pseudo number, or 0 for no match.
int TDataFileImage::GetFieldIndex(std::string_view name) const noexcept {
  if (SameFieldName(name, "RecordID")) return -1;
  if (SameFieldName(name, "RecordHash")) return -2;
  for (std::size_t i = 0; i < FieldDescs.size(); ++i) {
    if (SameFieldName(FieldDescs[i].Name, name)) return static_cast<int>(i + 1);
  }
  return 0;
}

// The type, declared size, offset and computed flag in desc are ignored. Changing those takes
// SetFieldDescs, which computes the record length anew. Texts longer than the descriptor can hold
// are cut.
bool TDataFileImage::UpdateFieldDesc(int position, const TFieldDesc& desc) {
  if (position < 1 || static_cast<std::size_t>(position) > FieldDescs.size()) return false;
  RestampDescs();
  TFieldDesc& stored = FieldDescs[position - 1];
  stored.FieldNo = desc.FieldNo;
  stored.Name = desc.Name.substr(0, kMaxFieldNameLength);
  stored.SubType = desc.SubType;
  stored.Description = desc.Description.substr(0, kMaxFieldTextLength);
  stored.Required = desc.Required;
  stored.MinValue = desc.MinValue.substr(0, kMaxFieldTextLength);
  stored.MaxValue = desc.MaxValue.substr(0, kMaxFieldTextLength);
  stored.DefaultValue = desc.DefaultValue.substr(0, kMaxFieldTextLength);
  DescsChanged = true;
  return true;
}

void TDataFileImage::SetTableInfo(const TTableInfo& info) {
  Header.LocaleID = info.LocaleID;
  Header.UserMajorVersion = info.UserMajorVersion;
  Header.UserMinorVersion = info.UserMinorVersion;
  Header.Encrypted = info.Encrypted;
  Header.PasswordCheck = info.PasswordCheck;
  Header.Description = info.Description.substr(0, kMaxTableDescriptionLength);
  Header.IndexPageSize = info.IndexPageSize;
  Header.BlobBlockSize = info.BlobBlockSize;
  Header.LastAutoInc = info.LastAutoInc;
  Header.HeaderChanged = true;
}

void TDataFileImage::SetRecordCount(std::int32_t count) {
  // An unchanged value must not mark the header, or each such call would lead to a needless header
  // write. The other setters with this test do the same.
  if (Header.RecordCount == count) return;
  Header.RecordCount = count;
  Header.HeaderChanged = true;
}

void TDataFileImage::IncRecordCount() {
  Header.RecordCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Header.RecordCount) + 1u);
  Header.HeaderChanged = true;
}

void TDataFileImage::DecRecordCount() {
  Header.RecordCount =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Header.RecordCount) - 1u);
  Header.HeaderChanged = true;
}

void TDataFileImage::SetLastRecordID(std::int32_t id) {
  if (Header.LastRecordID == id) return;
  Header.LastRecordID = id;
  Header.HeaderChanged = true;
}

// The header keeps the last identifier given out, so the counter moves first and the new value is
// returned: after Empty, which stores 0, the next record gets 1.
std::int32_t TDataFileImage::NextRecordID() {
  Header.LastRecordID = NextCounter(Header.LastRecordID);
  Header.HeaderChanged = true;
  return Header.LastRecordID;
}

void TDataFileImage::SetLastAutoInc(std::int32_t value) {
  if (Header.LastAutoInc == value) return;
  Header.LastAutoInc = value;
  Header.HeaderChanged = true;
}

std::int32_t TDataFileImage::NextBlobID() {
  Header.LastBlobID = NextCounter(Header.LastBlobID);
  Header.HeaderChanged = true;
  return Header.LastBlobID;
}

void TDataFileImage::IncNextRecordNo() {
  Header.NextRecordNo = NextCounter(Header.NextRecordNo);
  Header.HeaderChanged = true;
}

// HeaderChanged stays as it is, so taking over these values does not by itself cause a header
// write.
void TDataFileImage::ApplyRemoteRefresh(std::int32_t physical_count, std::int32_t last_auto_inc,
                                        TDateTime last_update, std::int32_t record_count) {
  // INT32_MAX is refused because NextRecordNo is set to the count plus one, which would overflow.
  if (physical_count < 0 || physical_count == INT32_MAX || record_count < 0 ||
      record_count > physical_count)
    Raise(QUARIX_HEADERCORRUPT);
  Header.NextRecordNo = physical_count + 1;
  Header.LastAutoInc = last_auto_inc;
  SetHeaderLastUpdate(Header, last_update);
  Header.RecordCount = record_count;
}

// A deleted record is reused before the file grows. With no free record and ten records in the
// file, the answer is 11, the number of the record to append.
std::int32_t TDataFileImage::GetFreeRecordNo() const noexcept {
  return Header.FreeRecordHead != 0 ? Header.FreeRecordHead : Header.NextRecordNo;
}

void TDataFileImage::SetFreeRecordHead(std::int32_t record_no) {
  if (Header.FreeRecordHead == record_no) return;
  Header.FreeRecordHead = record_no;
  Header.HeaderChanged = true;
}

// Unlinks the head of the free list. A record_no that is not the head, such as that of an appended
// record, has no effect. The buffer must still hold the deleted record, because the link to the
// next free one is read from it, so this comes before new field values are put there.
void TDataFileImage::TakeFreeRecord(std::int32_t record_no, std::span<const std::uint8_t> record) {
  if (Header.FreeRecordHead == 0 || record_no != Header.FreeRecordHead) return;
  const std::int32_t next = GetRecordNextFree(record);
  // A record in use, a link outside the file or a link to itself means a damaged list; following
  // it could hand out a record that holds live data.
  if (GetRecordStatus(record) != kRecordDeleted || next < 0 || next > GetPhysicalRecordCount() ||
      next == record_no)
    Raise(QUARIX_FILECORRUPT);
  SetFreeRecordHead(next);
}

// Only the buffer and the header image change here. The caller still has to write the record, or
// the list would lead to one that does not look deleted on disk.
void TDataFileImage::PushFreeRecord(std::int32_t record_no, std::span<std::uint8_t> record) {
  if (record_no < 1 || record_no > GetPhysicalRecordCount()) Raise(QUARIX_FILECORRUPT);
  SetRecordStatus(record, kRecordDeleted);
  // With a head of 0, GetFreeRecordNo returns NextRecordNo, one past the last record, which no
  // valid head can equal. Freeing 4 and then 7 in an empty list gives 4 a link of 0, 7 a link of
  // 4, and a head of 7.
  const bool list_empty = GetFreeRecordNo() == GetPhysicalRecordCount() + 1;
  SetRecordNextFree(record, list_empty ? 0 : Header.FreeRecordHead);
  SetFreeRecordHead(record_no);
}

// LastBlobID is not reset, so BLOB identifiers go on from where they were. The field layout stays
// too, and the raised change count lets ReloadIfChanged in other sessions notice.
void TDataFileImage::Empty() {
  IncChangeCount();
  Header.FreeRecordHead = 0;
  Header.NextRecordNo = 1;
  Header.LastRecordID = 0;
  Header.LastAutoInc = 0;
  Header.RecordCount = 0;
  Header.HeaderChanged = true;
}

// Stops at the first finding, because the callback given in place of a log raises. A locale of 0
// is accepted without asking the system.
void TDataFileImage::VerifyHeader(std::uint64_t file_size) {
  if (Header.LocaleID != 0 && !OSIsValidLocale(Header.LocaleID)) Raise(QUARIX_CANNOTLOADLDDRV);
  THeaderRepairResult result;
  RunHeaderChecks(/*fix=*/false, /*check_blob_count=*/false, file_size,
                  [this](const TLogLine&) { Raise(QUARIX_HEADERCORRUPT); }, result);
}

THeaderRepairResult TDataFileImage::RepairHeader(bool verify_only, std::uint64_t file_size,
                                                 const TRepairLog& log) {
  THeaderRepairResult result;
  RunHeaderChecks(!verify_only, /*check_blob_count=*/true, file_size, log, result);
  // Marks header and descriptors as changed even when no fault was found, so the next writes store
  // both. The free list is dropped as a whole: its links lie in the records, which are not
  // examined here.
  if (!verify_only) {
    Header.Version = kCurrentTableVersion;
    Header.FreeRecordHead = 0;
    Header.HeaderChanged = true;
    DescsChanged = true;
  }
  return result;
}

namespace {

// A descriptor is taken at its word only while the rest of the file agrees
// with it: the header's record length and the offsets stored in every
// descriptor describe the record as it was written, and a record length
// that measures the file's records exactly is proven by the file itself.
// Where a type byte, a size, or a computed flag disagrees with them, the
// layout they describe is the one the records were written with; the
// damaged descriptor is mended from it when exactly one type and size fit
// (the physical size the descriptor stores settles a tie), and otherwise
// nothing is touched: reading records by a guessed layout would lose the
// intact ones.
void CheckLayoutAgainstFile(TDataFileImage& image, bool fix, std::uint64_t file_size,
                            const TRepairLog& log, THeaderRepairResult& result) {
  std::vector<TFieldDesc>& descs = image.FieldDescs;
  const TDataHeader& header = image.Header;
  // Sound is cleared even when no log was given, so the result can be relied on without one.
  auto report = [&](const TLogLine& line) {
    result.Sound = false;
    if (log) log(line);
  };
  auto physical = [](const TFieldDesc& d, TFieldType type, std::uint32_t size) {
    return GetPhysicalFieldSize(type, d.SubType, size);
  };
  auto sizeValid = [](const TFieldDesc& d, TFieldType type, std::uint32_t size) {
    return HasDeclaredSize(type) ? size >= 1 && size <= MaxDeclaredSize(d) : size == 0;
  };
  const std::size_t count = descs.size();
  // The descriptors' own layout.
  bool typesKnown = true;
  // Three signs that the descriptors contradict the stored layout: a computed field that has an
  // offset, a physical size that does not follow from type and size, and offsets that differ from
  // the running sum.
  bool flagConflict = false;
  bool storedSizeConflict = false;
  std::size_t offsetMismatches = 0;
  std::uint32_t running = kRecordHeaderSize;
  for (const TFieldDesc& d : descs) {
    // Type 0 has a check of its own below.
    if (d.FieldType != 0 && !IsKnownFieldType(d.FieldType)) typesKnown = false;
    if (d.Computed) {
      if (d.RecordOffset != 0) flagConflict = true;
      continue;
    }
    if (d.RecordOffset != running) ++offsetMismatches;
    const std::uint32_t size = physical(d, d.FieldType, d.Size);
    if (d.FieldType != 0 && size != d.PhysicalSize) storedSizeConflict = true;
    // Each stored field takes its physical size and one byte more: a 4-byte field at offset 40
    // puts the next one at 45.
    running += size + 1u;
  }
  const bool lengthAgrees = RoundUpTo8(running) == header.RecordLength;
  const std::uint64_t first = image.FirstRecordOffset();
  const std::uint32_t length = header.RecordLength;
  // Proven means that the record length divides the record area without remainder and yields the
  // very count the header holds. At length 64, 640 bytes of records need a NextRecordNo of 11. A
  // table without records proves nothing.
  const bool lengthProven = length >= kRecordHeaderSize && length % 8 == 0 && file_size > first &&
                            (file_size - first) % length == 0 && header.NextRecordNo > 1 &&
                            (file_size - first) / length == std::uint64_t(header.NextRecordNo - 1);
  // One stray offset, or a record length that the file does not bear out,
  // is a damaged offset or length, which the checks below mend from the
  // descriptors.
  const std::size_t lengthMismatch = lengthAgrees ? 0u : lengthProven ? 2u : 1u;
  // A proven length that disagrees weighs 2 and passes the limit by itself. An unproven one weighs
  // 1, so it is left to the later checks unless an offset is off as well.
  if (typesKnown && !flagConflict && !storedSizeConflict && offsetMismatches + lengthMismatch <= 1)
    return;

  // The layout the stored offsets and the record length describe: stored
  // fields at increasing offsets from the record header on, each filling
  // the room up to the next; the last one up to the record length, less
  // the padding to a multiple of 8.
  std::vector<std::size_t> stored;
  for (std::size_t i = 0; i < count; ++i)
    if (descs[i].RecordOffset != 0) stored.push_back(i);
  bool coherent = !stored.empty() && header.RecordLength % 8 == 0 &&
                  descs[stored.front()].RecordOffset == kRecordHeaderSize;
  for (std::size_t k = 0; coherent && k < stored.size(); ++k) {
    const std::uint32_t at = descs[stored[k]].RecordOffset;
    const std::uint32_t end =
        k + 1 < stored.size() ? descs[stored[k + 1]].RecordOffset : header.RecordLength;
    // A field needs at least one byte besides its extra one: at offset 40 it has to end at 42 or
    // later. Equal or falling offsets fail here too.
    if (end <= at + 1u) coherent = false;
  }
  if (!coherent) {
    // The offsets themselves are damaged; a descriptor set that is whole is
    // what the offset and length checks mend them by.
    if (typesKnown && !flagConflict) return;
    report(TLogLine(TLogMessage::LayoutDisagrees, {},
                    fix ? TLogOutcome::CannotBeFixed : TLogOutcome::None));
    if (fix) image.Raise(QUARIX_HEADERCORRUPT);
    return;
  }

  struct TCandidate {
    TFieldType Type;
    std::uint16_t Size;
  };
  struct TMend {
    std::size_t Index;
    TFieldType Type;
    std::uint16_t Size;
    bool Computed;
  };
  // Mends are collected first and applied only when no field turns out unfixable, so a layout that
  // cannot be settled in full leaves the descriptors untouched.
  std::vector<TMend> mends;
  std::vector<std::size_t> unfixable;
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDesc& d = descs[i];
    // An unknown type has its own check.
    if (d.FieldType == 0) continue;
    if (d.RecordOffset == 0) {
      // Not in the record: only a computed field of a known type is whole.
      if (!d.Computed || !IsKnownFieldType(d.FieldType)) unfixable.push_back(i);
      continue;
    }
    // The search always succeeds, since each field with an offset other than 0 was put into stored
    // above.
    const auto k =
        static_cast<std::size_t>(std::find(stored.begin(), stored.end(), i) - stored.begin());
    const std::uint32_t at = d.RecordOffset;
    const bool last = k + 1 == stored.size();
    const std::uint32_t room =
        (last ? header.RecordLength : descs[stored[k + 1]].RecordOffset) - at - 1u;
    auto fits = [&](TFieldType type, std::uint32_t size) {
      if (!sizeValid(d, type, size)) return false;
      const std::uint32_t bytes = physical(d, type, size);
      // The last field may be followed by up to 7 bytes of padding, so a room of 12 takes sizes
      // from 5 to 12. Each earlier field has to fill its room exactly.
      return last ? bytes <= room && bytes + 8u > room : bytes == room;
    };
    // A size on a type that takes none has a check of its own and does not
    // move the layout.
    if (IsKnownFieldType(d.FieldType) &&
        fits(d.FieldType, HasDeclaredSize(d.FieldType) ? d.Size : 0u)) {
      // Type and size fill the room, so the field is in the record and only its computed flag is
      // wrong.
      if (d.Computed) mends.push_back({i, d.FieldType, d.Size, false});
      continue;
    }
    // One byte changed: either the type or the declared size is the one
    // the layout contradicts, never both.
    std::vector<TCandidate> candidates;
    // First assumption: the type is right and the size is damaged. In the last field the padding
    // can let several sizes fit, and the stored physical size then has to decide.
    if (IsKnownFieldType(d.FieldType) && HasDeclaredSize(d.FieldType)) {
      for (std::uint32_t size = 1; size <= MaxDeclaredSize(d); ++size)
        if (fits(d.FieldType, size)) candidates.push_back({d.FieldType, std::uint16_t(size)});
    }
    for (const TFieldType type : kKnownFieldTypes) {
      // Second assumption: the size is right and the type is damaged. A stored size of 0 admits
      // only types that declare none, any other size only types that do.
      if (type == d.FieldType || HasDeclaredSize(type) != (d.Size != 0)) continue;
      if (fits(type, d.Size)) candidates.push_back({type, d.Size});
    }
    if (candidates.size() > 1) {
      std::vector<TCandidate> agreeing;
      for (const TCandidate& c : candidates)
        if (physical(d, c.Type, c.Size) == d.PhysicalSize) agreeing.push_back(c);
      // The physical size settles a tie only if it leaves one candidate. Otherwise the list stays
      // ambiguous and the field goes to the unfixable ones.
      if (agreeing.size() == 1) candidates = agreeing;
    }
    if (candidates.size() == 1)
      mends.push_back({i, candidates.front().Type, candidates.front().Size, false});
    else
      unfixable.push_back(i);
  }
  for (const std::size_t i : unfixable) {
    // The line names the bytes at fault, so that whoever takes the file
    // further knows where to look.
    const std::uint64_t at = kDataHeaderSize + std::uint64_t{kFieldDescSize} * i;
    // The two numbers are file offsets, the first and last of the four bytes that hold the type in
    // this descriptor.
    report(FieldLine(TLogMessage::FieldTypeBytes, descs[i].Name,
                     fix ? TLogOutcome::CannotBeFixed : TLogOutcome::None,
                     {std::to_string(at + kFieldDescTypeOffset),
                      std::to_string(at + kFieldDescTypeOffset + 3)}));
  }
  if (!unfixable.empty()) {
    // Raised after every such field has been logged and before any descriptor is changed.
    if (fix) image.Raise(QUARIX_HEADERCORRUPT);
    return;
  }
  for (const TMend& mend : mends) {
    TFieldDesc& d = descs[mend.Index];
    const TLogOutcome tail = fix ? TLogOutcome::Fixed : TLogOutcome::None;
    if (d.Computed != mend.Computed)
      report(FieldLine(TLogMessage::FieldComputedFlag, d.Name, tail));
    if (d.FieldType != mend.Type) report(FieldLine(TLogMessage::FieldType, d.Name, tail));
    if (d.Size != mend.Size)
      report(FieldLine(TLogMessage::FieldLengthOf, d.Name, tail, {std::to_string(d.Size)}));
    if (!fix) continue;
    d.FieldType = mend.Type;
    d.Size = mend.Size;
    d.Computed = mend.Computed;
    // Physical size and scale follow from the fields just mended and have to be derived again,
    // because the checks after this one add up the physical sizes.
    SetPhysicalFieldSize(d);
    SetPhysicalFieldScale(d);
  }
}

}  // namespace

// The order matters: the layout check settles types and sizes, the field loop adds up the offsets
// from them, the sum gives the record length, and that measures the record count. With fix off the
// same findings are reported, but stored values other than the derived sizes stay as they are.
bool TDataFileImage::RunHeaderChecks(bool fix, bool check_blob_count, std::uint64_t file_size,
                                     const TRepairLog& log, THeaderRepairResult& result) {
  const TLogOutcome tail = fix ? TLogOutcome::Fixed : TLogOutcome::None;
  const TLogOutcome unfixable = fix ? TLogOutcome::CannotBeFixed : TLogOutcome::None;
  auto report = [&](const TLogLine& line) {
    result.Sound = false;
    if (log) log(line);
  };

  // Physical sizes are recomputed even when nothing is fixed.
  RestampDescs();
  CheckLayoutAgainstFile(*this, fix, file_size, log, result);
  // The offset the next stored field must have, kept in 32 bits so that a damaged set of fields
  // cannot wrap it.
  std::uint32_t running = kRecordHeaderSize;
  for (std::size_t pos = 1; pos <= FieldDescs.size(); ++pos) {
    TFieldDesc& desc = FieldDescs[pos - 1];
    SetPhysicalFieldSize(desc);
    SetPhysicalFieldScale(desc);
    const std::string number = std::to_string(desc.FieldNo);

    if (desc.Name.empty()) {
      report(FieldLine(TLogMessage::FieldNameBlank, number, tail));
      // Field number 5 becomes Repaired_Fld5. The number is the one stored, as FieldNo itself is
      // checked only at the end of the loop.
      if (fix) desc.Name = "Repaired_Fld" + number;
    }
    if (!desc.Name.empty() && !IsIdentStartChar(static_cast<unsigned char>(desc.Name[0]))) {
      report(FieldLine(TLogMessage::FieldNameFirstCharacter, desc.Name, tail));
      // The name is cut again after the underscore goes in front, so the length check that follows
      // does not report a fault this mend would have caused.
      if (fix) desc.Name = ("_" + desc.Name).substr(0, kMaxFieldNameLength);
    }
    if (desc.Name.size() > kMaxFieldNameLength) {
      report(FieldLine(TLogMessage::FieldNameTooLong, desc.Name, tail));
      if (fix) desc.Name.resize(kMaxFieldNameLength);
    }
    const std::string trimmed = TrimBlanks(desc.Name);
    if (!trimmed.empty()) {
      // Compares with all other fields, before and after this one. When fixing, the first of two
      // equal names is changed, so the second finds no match and keeps its own; when verifying,
      // both are reported.
      for (std::size_t other = 1; other <= FieldDescs.size(); ++other) {
        if (other == pos || !SameFieldName(TrimBlanks(FieldDescs[other - 1].Name), trimmed))
          continue;
        report(FieldLine(TLogMessage::FieldNameDuplicate, desc.Name, tail));
        if (fix) desc.Name = (number + desc.Name).substr(0, kMaxFieldNameLength);
        break;
      }
    }
    // Nothing in the descriptor says which type was meant, so this is only reported, in fix mode
    // as not fixable.
    if (desc.FieldType == 0) {
      report(FieldLine(TLogMessage::FieldTypeUnknown, desc.Name, unfixable));
    }
    if (HasDeclaredSize(desc.FieldType)) {
      // A size of 600 on a field that is not wide becomes 512. A size of 0 is only reported, since
      // no length can be derived for it here.
      if (desc.Size > MaxDeclaredSize(desc)) {
        report(FieldLine(TLogMessage::FieldLengthOf, desc.Name, tail, {std::to_string(desc.Size)}));
        if (fix) {
          desc.Size = MaxDeclaredSize(desc);
          SetPhysicalFieldSize(desc);
        }
      } else if (desc.Size == 0) {
        report(FieldLine(TLogMessage::FieldLengthOf, desc.Name, unfixable, {"0"}));
      }
    } else if (desc.Size != 0) {
      report(FieldLine(TLogMessage::FieldLength, desc.Name, tail));
      if (fix) {
        desc.Size = 0;
        SetPhysicalFieldSize(desc);
      }
    }
    // Default, minimum and maximum texts that do not suit the type are cleared, not converted; the
    // field then has no such value.
    if (!IsValidDefaultText(desc.DefaultValue, desc.FieldType)) {
      report(FieldLine(TLogMessage::FieldDefault, desc.Name, tail));
      if (fix) desc.DefaultValue.clear();
    }
    if (!IsValidDefaultText(desc.MinValue, desc.FieldType)) {
      report(FieldLine(TLogMessage::FieldMinimum, desc.Name, tail));
      if (fix) desc.MinValue.clear();
    }
    if (!IsValidDefaultText(desc.MaxValue, desc.FieldType)) {
      report(FieldLine(TLogMessage::FieldMaximum, desc.Name, tail));
      if (fix) desc.MaxValue.clear();
    }
    // Values are compressed whenever the level is not 0, so a mended level
    // must keep that: the high bits go, and what is still above 9 becomes 9.
    if (desc.CompressionLevel > 9 || (desc.CompressionLevel != 0 && desc.FieldType != ftBlob)) {
      report(FieldLine(TLogMessage::FieldCompression, desc.Name, tail));
      if (fix) {
        // On a BLOB field 0x16 becomes 6, and 0x1C, whose low half is 12, becomes 9. Other field
        // types get 0.
        const std::uint8_t low = desc.CompressionLevel & 0x0F;
        desc.CompressionLevel =
            desc.FieldType != ftBlob ? 0 : static_cast<std::uint8_t>(std::min<int>(low, 9));
      }
    }
    if (desc.FieldType != ftBCD && desc.Scale != 0) {
      report(FieldLine(TLogMessage::FieldDecimals, desc.Name, tail));
      if (fix) {
        desc.Scale = 0;
        SetPhysicalFieldScale(desc);
      }
    }
    if (!desc.Computed) {
      if (desc.RecordOffset != running) {
        report(FieldLine(TLogMessage::FieldOffset, desc.Name, tail));
        // A running offset beyond 16 bits cannot be stored; the record
        // length check below refuses such a layout anyway.
        if (fix) desc.RecordOffset = static_cast<std::uint16_t>(std::min(running, 0xFFFFu));
      }
      // Added after the size mends above, so the offsets of the following fields are measured with
      // the mended size.
      running += desc.PhysicalSize + 1u;
    }
    // A field's number is its 1-based position. Names made above used the number as it was stored.
    if (desc.FieldNo != pos) {
      report(FieldLine(TLogMessage::FieldNumber, desc.Name, tail));
      if (fix) desc.FieldNo = static_cast<std::uint16_t>(pos);
    }
  }

  const std::uint32_t rounded = RoundUpTo8(running);
  // The total is rounded up to a multiple of 8, so fields ending at 93 need a record length of 96.
  if (rounded != Header.RecordLength) {
    if (rounded > kMaxRecordLength) {
      // No header can describe such a record; the table cannot be mended here.
      report(TLogLine(TLogMessage::RecordLength, {}, unfixable));
    } else {
      report(TLogLine(TLogMessage::RecordLength, {}, tail));
      if (fix) Header.RecordLength = static_cast<std::uint16_t>(rounded);
    }
  }

  // A record length of 0 can only remain when verifying; the record checks
  // then have nothing to measure with.
  const std::uint32_t record_length = Header.RecordLength;
  if (record_length != 0) {
    const std::uint64_t first = FirstRecordOffset();
    // A file that ends within the descriptors counts as holding no records, where a plain
    // subtraction would wrap.
    std::uint64_t excess = file_size > first ? file_size - first : 0;
    const std::uint64_t remainder = excess % record_length;
    if (remainder != 0) {
      report(TLogLine(TLogMessage::RecordsNotAligned, {}, tail));
      // With a record length of 64 and 1000 bytes of records, 40 bytes are left over: the cut is
      // noted, 15 records remain and NextRecordNo becomes 16. RepairDataHeader does the cutting.
      if (fix) result.CutFileTo = file_size - remainder;
      excess -= remainder;
    }
    const std::uint64_t physical = excess / record_length;
    // Beyond 32-bit record numbers the file is no table at all.
    if (physical >= static_cast<std::uint64_t>(INT32_MAX)) Raise(QUARIX_HEADERCORRUPT);
    const auto count = static_cast<std::int32_t>(physical);
    if (Header.NextRecordNo != count + 1) {
      report(TLogLine(TLogMessage::RecordCount, {}, tail));
      if (fix) Header.NextRecordNo = count + 1;
    }
    // Seen in practice as a report: RepairHeader clears the head afterwards in any case when it
    // fixes.
    if (Header.FreeRecordHead < 0 || Header.FreeRecordHead > count) {
      report(TLogLine(TLogMessage::NextFreeRecord, {}, tail));
      if (fix) Header.FreeRecordHead = 0;
    }
  }

  if (check_blob_count) {
    // Done only for RepairHeader; VerifyHeader leaves this count out.
    const auto blobs = static_cast<std::size_t>(
        std::count_if(FieldDescs.begin(), FieldDescs.end(),
                      [](const TFieldDesc& d) { return d.FieldType == ftBlob && !d.Computed; }));
    if (blobs != Header.BlobFieldCount) {
      report(TLogLine(TLogMessage::BlobFieldCount, {}, tail));
      if (fix) Header.BlobFieldCount = static_cast<std::uint16_t>(blobs);
    }
  }
  return result.Sound;
}

// Record locks run downwards from DataLockTop, one byte each. With a top of 1000 and 100 records
// at most, record 1 locks byte 999 and record 100 byte 900. Settings whose range would reach
// offset 0 give no range.
std::optional<TLockRange> RecordLockRange(const TDataLockPositions& positions,
                                          std::int64_t record_no) noexcept {
  if (record_no < 1 || static_cast<std::uint64_t>(record_no) > positions.MaxRecordCount ||
      positions.MaxRecordCount >= positions.DataLockTop)
    return std::nullopt;
  return TLockRange{positions.DataLockTop - static_cast<std::uint64_t>(record_no), 1};
}

// Covers exactly the bytes RecordLockRange can give out: with a top of 1000 and 100 records, bytes
// 900 to 999. It therefore conflicts with a lock on any single record.
std::optional<TLockRange> AllRecordsLockRange(const TDataLockPositions& positions) noexcept {
  if (positions.MaxRecordCount == 0 || positions.MaxRecordCount >= positions.DataLockTop)
    return std::nullopt;
  return TLockRange{positions.DataLockTop - positions.MaxRecordCount, positions.MaxRecordCount};
}

std::optional<TLockRange> SemaphoreLockRange(const TDataLockPositions& positions,
                                             std::int64_t semaphore) noexcept {
  // The order of the tests matters: MaxRecordCount is known to be below DataLockTop before it is
  // subtracted in the last one, so the difference cannot wrap.
  if (semaphore < 1 || static_cast<std::uint64_t>(semaphore) > positions.SemaphoreCount ||
      positions.MaxRecordCount >= positions.DataLockTop ||
      positions.SemaphoreCount >= positions.DataLockTop - positions.MaxRecordCount)
    return std::nullopt;
  // Semaphores lie directly below the record locks and cannot meet them: with a top of 1000 and
  // 100 records, semaphore 1 is byte 899.
  return TLockRange{
      positions.DataLockTop - positions.MaxRecordCount - static_cast<std::uint64_t>(semaphore), 1};
}

namespace {

// A short read counts as a failure, so no caller goes on with a partly filled buffer. The length
// test keeps the narrowing to 32 bits from losing bytes.
void ReadExactly(TPositionalIO& store, const TDataFileImage& image, std::uint64_t offset,
                 std::span<std::uint8_t> data) {
  if (data.size() > UINT32_MAX) image.Raise(QUARIX_READERR);
  const auto count = static_cast<std::uint32_t>(data.size());
  if (store.ReadAt(offset, data.data(), count) != std::int64_t{count}) image.Raise(QUARIX_READERR);
}

void WriteExactly(TPositionalIO& store, const TDataFileImage& image, std::uint64_t offset,
                  std::span<const std::uint8_t> data) {
  if (data.size() > UINT32_MAX) image.Raise(QUARIX_WRITEERR);
  const auto count = static_cast<std::uint32_t>(data.size());
  if (store.WriteAt(offset, data.data(), count) != std::int64_t{count})
    image.Raise(QUARIX_WRITEERR);
}

void CutFile(TPositionalIO& store, const TDataFileImage& image, std::uint64_t size, bool flush) {
  if (!store.Truncate(size)) image.Raise(QUARIX_WRITEERR);
  if (flush && !store.Flush()) image.Raise(QUARIX_WRITEERR);
}

void CheckRecordAccess(const TDataFileImage& image, std::int32_t record_no,
                       std::size_t buffer_size) {
  // The buffer has to be exactly one record long: a longer one would reach into the next record,
  // and a shorter one would leave part of this one unread or unwritten.
  if (record_no < 1 || record_no > image.GetPhysicalRecordCount() ||
      image.Header.RecordLength < kRecordHeaderSize || buffer_size != image.Header.RecordLength)
    image.Raise(QUARIX_FILECORRUPT);
}

}  // namespace

// A file shorter than the header is reported as a corrupt header, not as a read error. Loading
// replaces the whole header, including edits not yet written.
void ReadDataHeader(TPositionalIO& store, TDataFileImage& image) {
  std::array<std::uint8_t, kDataHeaderSize> bytes{};
  if (store.GetSize() < kDataHeaderSize) image.Raise(QUARIX_HEADERCORRUPT);
  ReadExactly(store, image, 0, bytes);
  image.LoadHeader(bytes);
}

bool WriteDataHeader(TPositionalIO& store, TDataFileImage& image, bool force, TDateTime now) {
  if (!force && !image.Header.HeaderChanged) return false;
  // A header that did not reach the disk keeps its count: moved, it would
  // tell this session's next check that someone else wrote the table.
  const TDataHeader before = image.Header;
  image.StampHeaderWrite(now);
  std::array<std::uint8_t, kDataHeaderSize> bytes{};
  image.SaveHeader(bytes);
  try {
    WriteExactly(store, image, 0, bytes);
  } catch (...) {
    // Restores HeaderChanged with the rest, so an edit that was waiting to be written is still
    // marked and the next call tries again.
    image.Header = before;
    throw;
  }
  image.Header.HeaderChanged = false;
  return true;
}

// Reads the header in full each time and compares only the change count. Write pending header
// edits first, as they are replaced; the descriptors are not read again.
bool ReloadIfChanged(TPositionalIO& store, TDataFileImage& image) {
  const std::int32_t before = image.Header.ChangeCount;
  ReadDataHeader(store, image);
  return image.Header.ChangeCount != before;
}

// Old state is cleared first, so a failed open does not leave the descriptors of an earlier table
// in place. The descriptors still have to be read with ReadFieldDescs.
void OpenDataHeader(TPositionalIO& store, TDataFileImage& image, const TSignatureDigests& digests) {
  image.Header = TDataHeader{};
  image.FieldDescs.clear();
  image.RestampDescs();
  ReadDataHeader(store, image);
  image.CheckHeaderOnOpen(store.GetSize(), digests);
}

void ReadFieldDescs(TPositionalIO& store, TDataFileImage& image, const TBufferCipher& decrypt,
                    bool check_fields) {
  // Comes before the vector is allocated, so a damaged field count cannot ask for more than the
  // file holds.
  image.CheckDescAreaFits(store.GetSize());
  std::vector<std::uint8_t> area(image.DescAreaSize());
  ReadExactly(store, image, kDataHeaderSize, area);
  // Only the descriptor area goes through the cipher. The header is read as it stands, because it
  // holds the Encrypted flag that decides this.
  if (image.Header.Encrypted && decrypt && !area.empty()) decrypt(area);
  image.LoadFieldDescs(area);
  if (check_fields) image.CheckFieldDescsOnOpen();
}

bool WriteFieldDescs(TPositionalIO& store, TDataFileImage& image, const TBufferCipher& encrypt,
                     bool flush) {
  if (!image.DescsChanged) return false;
  std::vector<std::uint8_t> area = image.SaveFieldDescs();
  // Encrypts the saved copy, so the descriptors in memory stay readable.
  if (image.Header.Encrypted && encrypt && !area.empty()) encrypt(area);
  WriteExactly(store, image, kDataHeaderSize, area);
  if (flush && !store.Flush()) image.Raise(QUARIX_WRITEERR);
  // Cleared only after the write and the flush have succeeded; an exception before that leaves the
  // descriptors marked for another attempt.
  image.DescsChanged = false;
  return true;
}

// Leaves out CheckHeaderOnOpen and the field checks, which would refuse the very damage that
// repair is to mend. The descriptor area must still fit in the file.
void OpenDataFileForRepair(TPositionalIO& store, TDataFileImage& image,
                           const TBufferCipher& decrypt) {
  image.Header = TDataHeader{};
  image.FieldDescs.clear();
  image.RestampDescs();
  ReadDataHeader(store, image);
  ReadFieldDescs(store, image, decrypt, /*check_fields=*/false);
}

THeaderRepairResult RepairDataHeader(TPositionalIO& store, TDataFileImage& image, bool verify_only,
                                     const TRepairLog& log, bool flush) {
  THeaderRepairResult result = image.RepairHeader(verify_only, store.GetSize(), log);
  // CutFileTo is set only when fixing, so verifying never shortens the file. The mended header and
  // descriptors are not written here; they are only marked as changed for the caller's writes.
  if (result.CutFileTo) CutFile(store, image, *result.CutFileTo, flush);
  return result;
}

void EmptyDataFile(TPositionalIO& store, TDataFileImage& image, bool flush) {
  // The cut comes first: if it fails, the exception leaves the header image with its old counts,
  // which still match the file.
  CutFile(store, image, image.FirstRecordOffset(), flush);
  image.Empty();
}

void ReadRecord(TPositionalIO& store, const TDataFileImage& image, std::int32_t record_no,
                std::span<std::uint8_t> record) {
  CheckRecordAccess(image, record_no, record.size());
  ReadExactly(store, image, image.RecordOffset(record_no), record);
  // The number is set from the position read, whatever the file holds. A deleted record is left as
  // it was read, so its link reaches TakeFreeRecord unchanged.
  if (GetRecordStatus(record) != kRecordDeleted) SetRecordNo(record, record_no);
}

void WriteRecord(TPositionalIO& store, const TDataFileImage& image, std::int32_t record_no,
                 std::span<const std::uint8_t> record) {
  // A number past the physical count is refused, so an appended record has to be counted with
  // IncNextRecordNo before it is written.
  CheckRecordAccess(image, record_no, record.size());
  WriteExactly(store, image, image.RecordOffset(record_no), record);
}

}  // namespace quarix
