// Table streams: the cursor's field definitions and record values as one
// little-endian byte block, and loading such a block back into a table.
#include "engine/cursor/maintenance/table_streams.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/text/string_routines.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/maintenance/cursor_progress.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "engine/expr/value_conversion.h"

namespace quarix {

namespace {

// Save writes this number into the header. It lies above both thresholds below, so Load reads a
// stream made here with two-byte field sizes and with a hash in each record prefix.
constexpr std::int64_t kStreamVersion = 42600;
// Writers from this version on put the field size in two bytes.
constexpr std::int64_t kWideSizeVersion = 40200;
// Writers from this version on put the record hash into the prefix.
constexpr std::int64_t kHashVersion = 41800;
// Upper limit for the declared field count. Load checks it before it sizes its field list, so a
// bad count cannot cause a large allocation.
constexpr std::uint16_t kMaxStreamFields = 1024;
// Capacity of the staging chunk in bytes. A single item larger than this goes directly to the
// output.
constexpr std::size_t kStagingSize = 65528;

// Grows the output in large steps: items go to a staging chunk that is
// moved over when it would overflow.
class TStreamWriter {
 public:
  // Reserving the full capacity once means the chunk does not reallocate, because Put flushes
  // before the size could pass it.
  TStreamWriter() { chunk_.reserve(kStagingSize); }
  void Put(const void* data, std::size_t size) {
    // Flushing has to come before the oversize branch: bytes already staged must reach the output
    // ahead of the new item. With 65000 bytes staged, an item of 600 would make 65600, which is
    // over 65528, so the 65000 move over first and the 600 start a fresh chunk.
    if (chunk_.size() + size > kStagingSize) Flush();
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size > kStagingSize) {
      out_.insert(out_.end(), p, p + size);
      return;
    }
    chunk_.insert(chunk_.end(), p, p + size);
  }
  // Stores the value least significant byte first whatever the host's byte order, so callers name
  // T explicitly to fix the width in the stream.
  template <typename T>
  void PutLE(T value) {
    std::uint8_t bytes[sizeof(T)];
    StoreLE<T>(bytes, value);
    Put(bytes, sizeof(T));
  }
  void Flush() {
    out_.insert(out_.end(), chunk_.begin(), chunk_.end());
    chunk_.clear();
  }
  // Moves the last staged bytes over before handing out the result; without the flush the tail of
  // the stream would be missing. The output is moved out, so this is meant as the final call on a
  // writer.
  std::vector<std::uint8_t> Take() {
    Flush();
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> chunk_;
};

// Bounded reads over the stream: nothing is taken that the block does not
// hold.
class TStreamReader {
 public:
  // Keeps a view and no copy, so the stream's bytes must outlive the reader and the pointers Take
  // returns.
  explicit TStreamReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t Remaining() const noexcept { return data_.size() - pos_; }
  std::size_t Position() const noexcept { return pos_; }
  // Returns a pointer to the next n bytes and steps past them, or null with the position unchanged
  // when fewer remain. Each caller has to test for null before reading.
  const std::uint8_t* Take(std::size_t n) noexcept {
    // Comparing n with what remains, instead of adding it to the position, keeps a huge n from
    // wrapping around and passing the test.
    if (n > Remaining()) return nullptr;
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// One field as the stream declares it, paired with the table field it will be written to. Type,
// Size and Scale describe the stored bytes, which may differ from the target's and then call for a
// conversion. Target is not owned; Load sets it for each field before any record is read.
struct TStreamField {
  TFieldType Type = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Name;
  const TFieldDesc* Target = nullptr;
};

// A type counts as known when the format gives it a nonzero maximum value size. BLOB is named
// separately so that it passes whatever size that lookup gives.
bool IsKnownType(TFieldType type) noexcept {
  return GetMaxValueSize(type, fstNone) != 0 || type == ftBlob;
}

// Fixed-size types must carry exactly their stored size, or a conversion
// would read a value of one width as another.
bool SizeFitsType(TFieldType type, std::uint16_t size) noexcept {
  // Strings and byte fields may have any length except zero, and a BLOB's declared size is ignored
  // because each value brings its own length.
  switch (type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
      return size > 0;
    case ftBlob:
      return true;
    default:
      return size == GetPhysicalFieldSize(type, fstNone, 0);
  }
}

}  // namespace

// Builds the block in the order Load reads it: a 16-byte signature digest, an 8-byte version, a
// 2-byte field count, the field definitions, then the records up to the end. No record count is
// stored, so the end of the block is what ends the record list. Changing the order or width of an
// item here needs the matching change in Load, guarded by a version threshold.
std::vector<std::uint8_t> TTableStreams::Save(bool progressWanted, std::uint8_t mode) {
  TDataCursor& c = cursor_;
  TStreamWriter out;
  const TDataEngine& engine = c.GetSession().Engine();
  out.Put(engine.SignatureDigest().bytes, sizeof(TMD5Digest::bytes));
  out.PutLE<std::int64_t>(kStreamVersion);
  std::vector<const TFieldDesc*> fields;
  std::vector<int> positions;
  const std::vector<TFieldDesc>& cursorFields = TMaintenanceAccess::Fields(c);
  for (std::size_t i = 0; i < cursorFields.size(); ++i) {
    // Computed fields are left out, and Load refuses them as targets. The positions still count
    // them, because the BLOB calls take the 1-based place in the full list: with the second of
    // three fields computed, the positions saved are 1 and 3.
    if (cursorFields[i].Computed) continue;
    fields.push_back(&cursorFields[i]);
    positions.push_back(static_cast<int>(i + 1));
  }
  out.PutLE<std::uint16_t>(static_cast<std::uint16_t>(fields.size()));
  for (const TFieldDesc* field : fields) {
    out.PutLE<std::uint8_t>(field->FieldType);
    out.PutLE<std::uint16_t>(field->PhysicalSize);
    out.PutLE<std::uint8_t>(field->PhysicalScale);
    // The length is stored in a single byte, so the name is cut to 255 to fit.
    const std::string name = LeftChars(field->Name, 255);
    out.PutLE<std::uint8_t>(static_cast<std::uint8_t>(name.size()));
    out.Put(name.data(), name.size());
  }

  // One scratch record shared by all BLOB values; writeBlob overwrites it for each value, so the
  // caller's record is not altered by opening the BLOB.
  std::vector<std::uint8_t> blobRecord(c.GetRecordSize(), 0);
  auto writeBlob = [&](int position, std::span<const std::uint8_t> record) {
    // The value is opened on a copy of the record, so that a chain another
    // session rewrote meanwhile is found again through the stored record.
    std::copy_n(record.begin(), std::min(record.size(), blobRecord.size()), blobRecord.begin());
    // The size returned here is written as the length prefix and also sizes the read buffer, so
    // prefix and data agree.
    const std::uint32_t size = c.Blobs().OpenBlob(position, blobRecord, true, false, kBlobOpenRead);
    try {
      out.PutLE<std::int32_t>(static_cast<std::int32_t>(size));
      std::vector<std::uint8_t> bytes(size);
      c.Blobs().GetBlob(position, blobRecord, false, bytes, 0);
      out.Put(bytes.data(), bytes.size());
    } catch (...) {
      // The handle is released on the failure path too. An error from the release itself is
      // swallowed so that the original one is what the caller sees.
      Quietly([&] { c.Blobs().FreeBlob(position, blobRecord, false); });
      throw;
    }
    c.Blobs().FreeBlob(position, blobRecord, false);
  };

  auto writeRecord = [&](std::span<const std::uint8_t> record) {
    // The identity prefix is 4 bytes of record number, 4 of RecordID, 16 of hash and 1 of status,
    // 25 in all. Load expects the same total and takes the status from the last byte.
    if (mode != kStreamPlain) {
      out.PutLE<std::int32_t>(c.GetRecordNumber(record));
      out.PutLE<std::int32_t>(c.GetRecordID(record));
      const TMD5Digest hash = c.GetRecordHash(record);
      out.Put(hash.bytes, sizeof(hash.bytes));
      out.PutLE<std::uint8_t>(c.GetRecordStatus(record));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TFieldDesc* field = fields[i];
      const TFieldValue value = c.ReadFieldValue(*field, record);
      // A byte of 1 announces a value and 0 a NULL. Nothing follows a NULL, so Load must read this
      // byte before it knows whether to advance by the field size.
      out.PutLE<std::uint8_t>(value.IsNull ? 0 : 1);
      if (value.IsNull) continue;
      // A BLOB is written as a 4-byte length and its bytes; other types take exactly PhysicalSize
      // bytes and need no length.
      if (field->FieldType == ftBlob)
        writeBlob(positions[i], record);
      else
        out.Put(value.Bytes.data(), field->PhysicalSize);
    }
  };

  TCursorProgress progress(c);
  std::vector<std::uint8_t> record(c.GetRecordSize(), 0);
  // Changes mode walks slots by number instead of following the active index, since the deletions
  // it must report would not be met as ordinary records. The active index is put back on success
  // and on failure.
  if (mode == kStreamChanges) {
    const std::uint8_t previous = c.GetIndexNo();
    c.SwitchToIndex(kPhysicalOrder);
    try {
      const std::int32_t slots = c.GetPhysicalRecordCount();
      for (std::int32_t n = 1; n <= slots; ++n) {
        {
          // Read access covers just the fetch and the copy out of the cursor's own buffer. It has
          // ended before writeRecord runs, which may open BLOBs and take much longer.
          TReadAccess access(c);
          c.ReadPhysicalRecord(n);
          const std::vector<std::uint8_t>& current = TMaintenanceAccess::CurrentRecord(c);
          std::copy(current.begin(), current.end(), record.begin());
          access.End();
        }
        // The slot number is set in the copy because writeRecord takes the prefix's record number
        // from the record it is given.
        c.SetRecordNumber(record, n);
        // Slots with status 0 are passed over; the rest are written together with their status,
        // which lets Load tell deletions from overwrites.
        if (c.GetRecordStatus(record) != 0) writeRecord(record);
        progress.Report(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(slots));
      }
    } catch (...) {
      Quietly([&] { c.SwitchToIndex(previous); });
      throw;
    }
    c.SwitchToIndex(previous);
  } else {
    // A negative count is raised to 0 first, since converting it to unsigned would give an
    // enormous total for the progress report.
    const auto count = static_cast<std::uint64_t>(std::max(c.GetRecordCount(), 0));
    c.SetToBegin();
    std::uint64_t done = 0;
    while (c.GetNextRecord(record) == QUARIX_NONE) {
      c.SetRecordNumber(record, c.GetPhysicalRecNo());
      writeRecord(record);
      progress.Report(++done, count);
    }
  }
  std::vector<std::uint8_t> result = out.Take();
  progress.Finish();
  return result;
}

// One record of a changes-mode stream: a deletion, an overwrite of the slot
// it came from, or an append when it has none. `operation` names what was
// being done when an error is raised.
void TTableStreams::ApplyChangedRecord(std::vector<std::uint8_t>& record, std::int32_t number,
                                       std::int32_t id, const TMD5Digest& hash, bool deleted,
                                       std::uint8_t& operation) {
  TDataCursor& c = cursor_;
  // This refers to the cursor's own buffer, so after ReadPhysicalRecord below it shows the slot as
  // it is stored now.
  std::vector<std::uint8_t>& current = TMaintenanceAccess::CurrentRecord(c);
  // Number 0 means the record has no slot to go back to. It is appended, keeping the RecordID and
  // hash from the stream.
  if (number == 0) {
    operation = kRecordOpAppend;
    c.SetRecordID(record, id);
    c.SetRecordHash(record, hash);
    c.AppendRecord(record, true, false, false, false, false);
    return;
  }
  // Set before the slot is read, so that an error raised by the read is already reported as the
  // right kind of operation.
  operation = deleted ? kRecordOpDelete : kRecordOpModify;
  {
    TReadAccess access(c);
    c.ReadPhysicalRecord(number);
    access.End();
  }
  if (deleted) {
    // A slot whose status is no longer 0 is left alone, so a deletion that has already been
    // applied raises no error.
    if (c.GetRecordStatus(current) == 0) c.DeleteRecord(current);
    return;
  }
  // A freed slot is on the free list: writing over it would break the list,
  // whatever locking the cursor uses.
  if (c.GetRecordStatus(current) != kRecordInUse) c.RaiseCursorError(QUARIX_KEYORRECDELETED);
  // Identity and hash come from the stream, so the overwritten slot ends up with those of the
  // source record.
  c.SetRecordID(record, id);
  c.SetRecordHash(record, hash);
  std::vector<std::uint8_t> stored(current);
  // GetCurRecord works on a copy of the slot. A failing result is raised here, before ModifyRecord
  // can change anything.
  c.RaiseIfError(c.GetCurRecord(stored, true), {});
  c.ModifyRecord(record);
}

// Checks the header and all field definitions before touching the table, then reads one record at
// a time, builds it in a buffer and stores it by mode. A broken record therefore stops the load
// with the earlier ones already stored. Cursor settings changed for the mode are restored by leave
// on both ways out.
void TTableStreams::Load(std::span<const std::uint8_t> stream, std::uint8_t /*reserved*/,
                         bool progressWanted, std::uint8_t mode) {
  TDataCursor& c = cursor_;
  TCursorProgress progress(c);
  // An empty stream is accepted as nothing to load; it is not tested for a signature.
  if (stream.empty()) {
    progress.Finish();
    return;
  }
  // The checks below rely on this call raising an error: the lines after each one use the pointer
  // without testing it again.
  const auto fail = [&](std::string_view detail, std::string_view field = {}) {
    c.RaiseCursorError(QUARIX_LOADSTREAMERROR, {.FieldName = field, .Message = detail});
  };
  if (mode > kStreamChanges) fail("Invalid stream mode");

  TStreamReader in(stream);
  const TDataEngine& engine = c.GetSession().Engine();
  const std::uint8_t* p = in.Take(16);
  if (p == nullptr) fail("Invalid signature in stream data");
  TMD5Digest digest{};
  std::memcpy(digest.bytes, p, sizeof(digest.bytes));
  if (!engine.IsKnownSignatureDigest(digest)) fail("Invalid signature in stream data");
  p = in.Take(8);
  if (p == nullptr) fail("Invalid engine version number in stream data");
  const std::int64_t version = LoadLE<std::int64_t>(p);
  if (version < 0) fail("Invalid engine version number in stream data");
  p = in.Take(2);
  if (p == nullptr) fail("Invalid field count in stream data");
  const std::uint16_t fieldCount = LoadLE<std::uint16_t>(p);
  if (fieldCount > kMaxStreamFields) fail("Invalid field count in stream data");

  std::vector<TStreamField> fields(fieldCount);
  // Conversion happens in place in one shared buffer, so the room must cover the largest size on
  // either side. The starting value is the minimum; a field of 600 bytes in the stream or the
  // table raises it to 600.
  std::size_t conversionRoom = 513;
  for (std::uint16_t i = 0; i < fieldCount; ++i) {
    TStreamField& f = fields[i];
    // Older streams have a one-byte size, which shifts what follows. With the wide form the entry
    // is 5 bytes, with scale at offset 3 and name length at 4; with the narrow form it is 4 bytes,
    // with them at 2 and 3.
    const std::size_t sizeWidth = version >= kWideSizeVersion ? 2 : 1;
    p = in.Take(1 + sizeWidth + 1 + 1);
    if (p == nullptr) fail("Invalid field definitions in stream data");
    f.Type = p[0];
    f.Size = sizeWidth == 2 ? LoadLE<std::uint16_t>(p + 1) : p[1];
    f.Scale = p[1 + sizeWidth];
    const std::uint8_t nameLength = p[2 + sizeWidth];
    p = in.Take(nameLength);
    if (p == nullptr || !IsKnownType(f.Type) || !SizeFitsType(f.Type, f.Size))
      fail("Invalid field definitions in stream data");
    f.Name.assign(reinterpret_cast<const char*>(p), nameLength);
    // Fields are matched by name, so the stream may list them in another order than the table or
    // hold just some of them.
    f.Target = c.TableFieldDescByName(f.Name);
    if (f.Target == nullptr || f.Target->Computed)
      c.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = f.Name});
    conversionRoom = std::max<std::size_t>({conversionRoom, f.Size, f.Target->PhysicalSize});
    progress.Report(in.Position(), stream.size());
  }
  // With nothing to read per record, the rest of a plain stream could never
  // be consumed.
  if (fieldCount == 0 && mode == kStreamPlain && in.Remaining() > 0)
    fail("Invalid field count in stream data");

  // The index and copy mode in force are remembered before either is changed, so that leave can
  // restore them.
  const std::uint8_t previous = c.GetIndexNo();
  const bool previousCopy = c.CopyMode();
  if (mode == kStreamChanges) c.SwitchToIndex(kPhysicalOrder);
  if (mode == kStreamCopy) c.SetCopyMode(true);
  // Runs on both the normal and the error path. Index switch and resync are wrapped so that their
  // errors cannot replace the one being passed on.
  auto leave = [&] {
    c.SetCopyMode(previousCopy);
    if (mode == kStreamChanges) Quietly([&] { c.SwitchToIndex(previous); });
    if (mode != kStreamCopy) Quietly([&] { c.Resync(); });
  };

  try {
    std::vector<std::uint8_t> record(c.GetRecordSize(), 0);
    std::vector<std::uint8_t> value(conversionRoom, 0);
    while (in.Remaining() > 0) {
      std::int32_t number = 0;
      std::int32_t id = 0;
      TMD5Digest hash{};
      std::uint8_t status = 0;
      if (mode != kStreamPlain) {
        // The prefix is 4 + 4 + 16 + 1 = 25 bytes with a hash and 4 + 4 + 1 = 9 without. The
        // status is the last byte in both, at offset 24 or 8.
        const std::size_t prefix = version >= kHashVersion ? 25 : 9;
        p = in.Take(prefix);
        if (p == nullptr) fail("Invalid record prefix in stream data");
        number = LoadLE<std::int32_t>(p);
        id = LoadLE<std::int32_t>(p + 4);
        if (version >= kHashVersion) std::memcpy(hash.bytes, p + 8, sizeof(hash.bytes));
        status = p[prefix - 1];
      }
      // The buffer is reused, so it is cleared and given the defaults for each record. Table
      // fields the stream does not name keep those defaults.
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      c.SetDefaultValues(record);
      // The values of a deleted record are still read, to reach the next record, but none is
      // written to the buffer.
      const bool deleted = status == kRecordDeleted;
      for (const TStreamField& f : fields) {
        p = in.Take(1);
        if (p == nullptr) fail("Invalid NULL byte in stream data", f.Name);
        const bool present = *p == 1;
        const TFieldDesc& target = *f.Target;
        // A NULL is written explicitly, because SetDefaultValues may have put a value into the
        // field.
        if (!present) {
          if (!deleted) c.WriteFieldValue(target, record, false, false, nullptr);
          continue;
        }
        // BLOBs pair with BLOBs alone; no conversion to or from another type is attempted.
        if (target.FieldType == ftBlob || f.Type == ftBlob) {
          if (target.FieldType != ftBlob || f.Type != ftBlob)
            fail("Invalid data value in stream data", f.Name);
          p = in.Take(4);
          if (p == nullptr) fail("Invalid BLOB field size in stream data", f.Name);
          const std::int32_t length = LoadLE<std::int32_t>(p);
          // A negative length is caught before the cast, which would turn it into a huge size.
          const std::uint8_t* bytes =
              length < 0 ? nullptr : in.Take(static_cast<std::size_t>(length));
          if (bytes == nullptr) fail("Invalid BLOB data value in stream data", f.Name);
          if (deleted) continue;
          // Written through a handle of this cursor, so that the append or
          // modify stores it with the table's own compression and BLOB
          // identifier.
          const int number = static_cast<std::int16_t>(target.FieldNo);
          // Setting the field to NULL first clears anything the defaults left there before the new
          // value is opened for writing.
          c.WriteFieldValue(target, record, false, false, nullptr);
          c.Blobs().OpenBlob(number, record, true, true, kBlobOpenWrite);
          c.Blobs().PutBlob(number, record, true, {bytes, static_cast<std::size_t>(length)}, 0);
          continue;
        }
        p = in.Take(f.Size);
        if (p == nullptr) fail("Invalid data value in stream data", f.Name);
        if (deleted) continue;
        // Clearing the shared buffer keeps the tail of an earlier, longer value from showing
        // behind a shorter one.
        std::fill(value.begin(), value.end(), std::uint8_t{0});
        std::memcpy(value.data(), p, f.Size);
        // With equal type and size the bytes are used as they are. Otherwise they are converted in
        // place, and a value that cannot be converted stops the load.
        if ((f.Type != target.FieldType || f.Size != target.PhysicalSize) &&
            !ConvertValue(f.Type, f.Size, f.Scale, target.FieldType, target.PhysicalSize,
                          target.PhysicalScale, value))
          fail("Invalid data value in stream data", f.Name);
        c.WriteFieldValue(target, record, false, false, value.data());
      }

      bool aborted = false;
      switch (mode) {
        case kStreamPlain:
          c.AppendRecord(record);
          break;
        case kStreamCopy:
          c.SetRecordNumber(record, number);
          c.SetRecordID(record, id);
          if (version >= kHashVersion) c.SetRecordHash(record, hash);
          // The last argument is true just for streams that carry no hash, the same case in which
          // SetRecordHash is skipped above.
          c.AppendRecord(record, true, false, false, false, version < kHashVersion);
          break;
        default: {
          // A deletion without a slot number has nothing to act on and is skipped.
          if (number == 0 && deleted) break;
          // Valid numbers run from 0, meaning append, to the current slot count, so
          // ApplyChangedRecord reads existing slots only.
          if (number < 0 || number > c.GetPhysicalRecordCount())
            fail("Invalid record number in stream data");
          // A failing record goes to the record-error callback, which may
          // retry it with the same buffer, skip it or stop the load.
          for (bool retry = false;; retry = true) {
            std::uint8_t operation = kRecordOpAppend;
            try {
              ApplyChangedRecord(record, number, id, hash, deleted, operation);
              break;
            } catch (const EQuarixEngineError& e) {
              // Fail passes the error on, and retry goes round again with the retry flag set.
              // Other answers drop this record and its open BLOBs, and abort also ends the load.
              // Exceptions of other types bypass the callback.
              const std::uint8_t action = c.DoRecordError(number, record, e, operation, retry);
              if (action == kRecordErrorFail) throw;
              if (action == kRecordErrorRetry) continue;
              c.Blobs().FreeAllBlobs(false);
              aborted = action == kRecordErrorAbort;
              break;
            }
          }
          break;
        }
      }
      // An abort leaves the loop without an error: progress is finished, the cursor is restored
      // and the records stored so far stay.
      if (aborted) break;
      // BLOB handles belong to the record just stored and must be gone before the buffer is filled
      // again.
      c.Blobs().FreeAllBlobs(false);
      progress.Report(in.Position(), stream.size());
    }
    progress.Finish();
  } catch (...) {
    Quietly([&] { c.Blobs().FreeAllBlobs(false); });
    leave();
    throw;
  }
  leave();
}

}  // namespace quarix
