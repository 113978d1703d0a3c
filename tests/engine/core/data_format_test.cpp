/*
 * Exercises the on-disk layout of a table file and the in-memory image that describes it: a
 * 512-byte header, 768-byte field descriptors, then fixed-length records. BuildTable, called
 * directly or through CleanFile, lays such a file down in a memory store; the tests then compare
 * raw bytes at literal offsets, or damage them and reopen. Engine exceptions are turned into
 * comparable codes by ErrorOf, and repair messages into lists of lines by RepairLog. The offsets
 * are spelled out as numbers so that a change of layout shows up here even if saving and loading
 * still agree with each other.
 */
#include "engine/core/format/data_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/core/crypto/md5.h"
#include "engine/core/engine_error.h"

namespace quarix {
namespace {

// The digest is computed from a fixed text, so separate calls give equal values. That lets a file
// stamped in BuildTable be opened later with digests made independently by TestDigests.
TMD5Digest TestSignature() {
  TMD5Digest d;
  MD5String("QuarixData", d);
  return d;
}

// Current and default digest are the same here, so a file from BuildTable matches whichever one is
// compared. VersionAndSignature sets the two apart to test the fallback.
TSignatureDigests TestDigests() { return {TestSignature(), TestSignature()}; }

// Builds a descriptor as a table definition would hold it. The physical size is derived from the
// type and the declared size, so both must be set before SetPhysicalFieldSize runs; a test that
// changes Size or SubType afterwards has to call it again. The offset is taken as given and not
// checked against neighbouring fields.
TFieldDesc MakeField(std::uint16_t number, const char* name, TFieldType type, std::uint16_t size,
                     std::uint16_t offset) {
  TFieldDesc d;
  d.FieldNo = number;
  d.Name = name;
  d.FieldType = type;
  d.Size = size;
  SetPhysicalFieldSize(d);
  d.RecordOffset = offset;
  return d;
}

// Importe int32 at 25, Concepto string(20) at 30, Tipo float at 52: record
// length RoundUp(61, 8) = 64.
std::vector<TFieldDesc> ThreeFields() {
  // A value takes one null byte plus its physical size, and a string's physical size is its
  // declared size plus one. So the offsets follow as 25 + 1 + 4 = 30, 30 + 1 + 21 = 52, and the
  // end as 52 + 1 + 8 = 61. They are written by hand: changing a size here means moving the fields
  // behind it and many literals in the tests.
  return {MakeField(1, "Importe", ftInteger, 0, 25), MakeField(2, "Concepto", ftString, 20, 30),
          MakeField(3, "Tipo", ftFloat, 0, 52)};
}

// Writes a complete table in file order: header, descriptors, then the records with zeroed field
// areas and RecordIDs from 1 up. The image is an output too: afterwards it holds the same counters
// and descriptors as the store, so tests can go on working with either. Both arguments are
// expected to be fresh.
void BuildTable(TMemoryByteStore& store, TDataFileImage& image,
                const std::vector<TFieldDesc>& fields, int records) {
  image.TableName = "Diario";
  image.DatabaseName = "/datos";
  image.InitNew(TestSignature());
  image.SetFieldDescs(fields);
  TTableInfo info;
  // Opening refuses an index page size of 0, so one has to be set even though no index is used
  // here.
  info.IndexPageSize = 4096;
  image.SetTableInfo(info);
  // The first header write is forced, which puts the 512 bytes in place before anything follows
  // them. Its counters are still those of an empty table.
  WriteDataHeader(store, image, true, 36526.5);
  WriteFieldDescs(store, image, {}, false);
  // The record length was worked out by SetFieldDescs, so the buffer can be sized only after that
  // call.
  std::vector<std::uint8_t> record(image.Header.RecordLength);
  for (int n = 1; n <= records; ++n) {
    record.assign(record.size(), 0);
    // NextRecordID advances the last RecordID in the header as it hands out a number, while the
    // next record number and the record count are moved separately below. All three have to move
    // together for the header to agree with the records.
    SetRecordID(record, image.NextRecordID());
    image.IncNextRecordNo();
    image.IncRecordCount();
    WriteRecord(store, image, n, record);
  }
  // Not forced: this write happens because the loop changed the counters. It brings the stored
  // header level with the records and makes the second of the two changes that BytesAtTheirOffsets
  // expects in the change count.
  WriteDataHeader(store, image, false, 36526.5);
}

// Returns 0 when the action finishes without an engine error, so a test can compare success and
// failure in the same way. Exceptions of other types pass through and fail the test, which keeps a
// standard library error from being taken for a refusal by the engine.
TErrorCode ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Assembles the value byte by byte, so the result doesn't depend on the byte order of the host.
// The top byte is widened to unsigned first because shifting a promoted int by 24 could reach its
// sign bit. There is no bounds check: the caller must know that four bytes exist at the offset.
std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t LE16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Counterpart of LE32, used to plant damage in a built file. Lowest byte first: 10 becomes 0A 00
// 00 00. The vector isn't enlarged, so the offset plus four must lie inside it.
void PutLE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLE16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST(DataHeader, BytesAtTheirOffsets) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 7);
  const std::vector<std::uint8_t>& b = store.Bytes();

  // Asserted rather than expected, because the reads below index the vector without checks. For 7
  // records of 64 bytes the size is 512 + 2304 + 448 = 3264.
  ASSERT_EQ(b.size(), 512u + 768u * 3 + 7u * 64);
  EXPECT_EQ(LE32(b, 0), 2u);  // two header writes
  EXPECT_EQ(LE32(b, 4), 0u);
  EXPECT_EQ(b[8], 6);
  const TMD5Digest sig = TestSignature();
  EXPECT_EQ(std::memcmp(b.data() + 9, sig.bytes, 16), 0);
  EXPECT_EQ(LE32(b, 25), 0u);   // free head
  // Record numbers start at 1 and this counter names the first number not yet used, so 7 records
  // give 8. The physical record count is therefore this value less one.
  EXPECT_EQ(LE32(b, 29), 8u);   // next record
  EXPECT_EQ(LE32(b, 33), 7u);   // last RecordID
  EXPECT_EQ(LE32(b, 41), 7u);   // record count
  EXPECT_EQ(LE16(b, 45), 64u);  // record length
  EXPECT_EQ(LE16(b, 47), 3u);   // field count
  EXPECT_EQ(LE16(b, 49), 0u);
  EXPECT_EQ(LE32(b, 59), 4096u);
  // 12:00 on 1 January 2000 is stored as 36,526.5 - 693,594.0.
  std::uint64_t bits = 0;
  // The double is stored lowest byte first, so the loop runs from the last byte down and shifts
  // each one in to rebuild the bit pattern before it is reinterpreted.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[63 + i];
  EXPECT_EQ(std::bit_cast<double>(bits), -657067.5);
  EXPECT_EQ(b[197], 1);  // written because it had changed
  for (std::size_t i = 198; i < 512; ++i) ASSERT_EQ(b[i], 0) << i;

  // Second descriptor: Concepto, string of 20.
  const std::size_t d = 512 + 768;
  EXPECT_EQ(LE16(b, d + 0), 2u);
  EXPECT_EQ(b[d + 2], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + d + 3), 8), "Concepto");
  // The name is stored as a length byte at 2 followed by its characters from 3, so 11 is the first
  // byte after the 8 letters of Concepto. It must be zero, not something left over in the buffer.
  EXPECT_EQ(b[d + 11], 0);
  EXPECT_EQ(b[d + 164], ftString);
  EXPECT_EQ(LE16(b, d + 166), 20u);
  EXPECT_EQ(LE16(b, d + 169), 21u);
  EXPECT_EQ(LE16(b, d + 172), 30u);

  // Record 3's RecordID at offset 5 of the record.
  EXPECT_EQ(LE32(b, 512 + 768 * 3 + 2 * 64 + 5), 3u);
}

// Fills the header with values at or near the ends of their ranges, such as a negative change
// count and 65535 in a 16-bit field, so that a wrong width or sign in saving or loading changes
// the value. No file is involved, and the values needn't make a header that would open.
TEST(DataHeader, RoundTripKeepsEveryValue) {
  TDataHeader h;
  h.ChangeCount = -5;
  h.Version = 6;
  for (int i = 0; i < 16; ++i) h.Signature.bytes[i] = static_cast<std::uint8_t>(i + 1);
  h.FreeRecordHead = 9;
  h.NextRecordNo = 12;
  h.LastRecordID = INT32_MAX;
  h.LastAutoInc = 77;
  h.RecordCount = 10;
  h.RecordLength = 65528;
  h.FieldCount = 1024;
  h.BlobFieldCount = 128;
  h.BlobBlockSize = 65536;
  h.LastBlobID = 3;
  h.IndexPageSize = 16384;
  SetHeaderLastUpdate(h, 45000.25);
  h.Description = std::string(120, 'x');
  h.Encrypted = true;
  h.PasswordCheck.fill(0xAB);
  h.LocaleID = 0x0C0A;
  h.UserMajorVersion = 65535;
  h.UserMinorVersion = 2;
  h.HeaderChanged = true;

  std::array<std::uint8_t, kDataHeaderSize> bytes;
  // A nonzero fill shows up bytes that saving leaves alone. The zero checks on 4 to 7 and 198 to
  // 511 below would pass by accident on a buffer that was already zero.
  bytes.fill(0xEE);
  SaveDataHeader(h, bytes);
  const TDataHeader r = LoadDataHeader(bytes);
  EXPECT_EQ(r.ChangeCount, -5);
  EXPECT_TRUE(MD5DigestsEqual(r.Signature, h.Signature));
  EXPECT_EQ(r.LastRecordID, INT32_MAX);
  EXPECT_EQ(r.RecordLength, 65528);
  EXPECT_EQ(r.FieldCount, 1024);
  EXPECT_EQ(r.BlobBlockSize, 65536);
  EXPECT_EQ(GetHeaderLastUpdate(r), 45000.25);
  EXPECT_EQ(r.Description, std::string(100, 'x'));  // cut to its room
  // The length byte must match the shortened text: 120 characters went in, 100 fit, and a stored
  // 120 would make a reader take 20 bytes of the next values as text.
  EXPECT_EQ(bytes[71], 100);
  EXPECT_TRUE(r.Encrypted);
  EXPECT_EQ(r.PasswordCheck, h.PasswordCheck);
  EXPECT_EQ(r.LocaleID, 0x0C0Au);
  EXPECT_EQ(r.UserMajorVersion, 65535);
  EXPECT_EQ(r.UserMinorVersion, 2);
  EXPECT_TRUE(r.HeaderChanged);
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
  for (std::size_t i = 198; i < 512; ++i) ASSERT_EQ(bytes[i], 0);
}

// A descriptor in memory carries a pointer to its expression, which means nothing in another
// process or run. Saving must put zeros in its four bytes, 481 to 484, and loading must give null,
// while the flag that says the field is computed survives on its own.
TEST(FieldDesc, ImageWritesNoAddressAndZeroReserved) {
  TFieldDesc d = MakeField(4, "Nombre", ftString, 30, 100);
  d.Description = "Nombre del cliente";
  d.SubType = fstFixed;
  d.Required = true;
  d.CharCase = TFieldCharCase::Upper;
  d.DefaultValue = "X";
  d.MinValue = "A";
  d.MaxValue = "Z";
  d.CompressionLevel = 6;
  d.Computed = true;
  int anything = 0;
  // The pointer only has to be non-null; nothing in the test follows it. With a null pointer the
  // zero check on its bytes would prove nothing.
  d.Expression = &anything;
  d.Excluded = true;
  d.OriginName = "Clientes.Nombre";
  d.OriginFieldNo = 7;
  d.LookupPos = 4;
  d.OriginDatabase = "/datos";

  std::array<std::uint8_t, kFieldDescSize> image;
  image.fill(0xCC);
  SaveFieldDesc(d, image);
  for (std::size_t i = 481; i < 485; ++i) EXPECT_EQ(image[i], 0);
  for (std::size_t i = 692; i < 768; ++i) ASSERT_EQ(image[i], 0);
  EXPECT_EQ(image[174], 1);
  EXPECT_EQ(image[175], 1);
  EXPECT_EQ(image[479], 6);
  EXPECT_EQ(image[480], 1);
  EXPECT_EQ(image[485], 1);
  EXPECT_EQ(image[587], 7);
  EXPECT_EQ(image[589], 4);
  EXPECT_EQ(image[591], 6);  // length of "/datos"

  const TFieldDesc r = LoadFieldDesc(image);
  EXPECT_EQ(r.Expression, nullptr);
  EXPECT_EQ(r.Name, "Nombre");
  EXPECT_EQ(r.Description, "Nombre del cliente");
  EXPECT_EQ(r.SubType, fstFixed);
  EXPECT_EQ(r.PhysicalSize, 31);
  EXPECT_EQ(r.RecordOffset, 100);
  EXPECT_EQ(r.CharCase, TFieldCharCase::Upper);
  EXPECT_EQ(r.DefaultValue, "X");
  EXPECT_EQ(r.MinValue, "A");
  EXPECT_EQ(r.MaxValue, "Z");
  EXPECT_TRUE(r.Computed && r.Excluded && r.Required);
  EXPECT_EQ(r.OriginName, "Clientes.Nombre");
  EXPECT_EQ(r.OriginDatabase, "/datos");

  // Length bytes beyond their room never read past it.
  image[2] = 250;
  image[175] = 9;
  const TFieldDesc bad = LoadFieldDesc(image);
  EXPECT_EQ(bad.Name.size(), 60u);
  EXPECT_EQ(bad.CharCase, TFieldCharCase::None);
}

TEST(FieldDesc, TypeFunctionsOnDescriptors) {
  TFieldDesc wide = MakeField(1, "A", ftString, 20, 25);
  wide.SubType = fstWide;
  // Changing the subtype doesn't recompute the physical size by itself. With two bytes to a
  // character it becomes 20 x 2 + 1 = 41 instead of 21.
  SetPhysicalFieldSize(wide);
  EXPECT_EQ(wide.PhysicalSize, 41);
  TFieldDesc bcd = MakeField(2, "B", ftBCD, 0, 25);
  bcd.Scale = 2;
  SetPhysicalFieldScale(bcd);
  EXPECT_EQ(bcd.PhysicalSize, 34);
  EXPECT_EQ(bcd.PhysicalScale, 2);
  EXPECT_EQ(GetKeyFieldSize(bcd), 8);
  EXPECT_EQ(GetKeyFieldSize(wide), 41);
  // A declared size whose room exceeds 16 bits is held at the largest value.
  TFieldDesc huge = MakeField(3, "C", ftString, 40000, 25);
  huge.SubType = fstWide;
  SetPhysicalFieldSize(huge);
  // 40000 x 2 + 1 is 80001, which would wrap to 14465 in 16 bits and look like a plausible size.
  // Held at 65535 it stays too big for a record and can be refused.
  EXPECT_EQ(huge.PhysicalSize, 65535);

  EXPECT_EQ(RecordIDFieldDesc().RecordOffset, 5);
  EXPECT_EQ(RecordHashFieldDesc().PhysicalSize, 16);
  EXPECT_EQ(RecordHashFieldDesc().FieldNo, 65534);
}

// Gives the bytes of an undamaged file. With the default 4 records it is 512 + 2304 + 256 = 3072
// bytes long and its next record number is 5; the damage cases below are chosen against these
// numbers.
std::vector<std::uint8_t> CleanFile(int records = 4) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), records);
  return store.Bytes();
}

// Opens as a table object does: header, then descriptors.
TErrorCode OpenError(std::vector<std::uint8_t> bytes, TDataFileImage* out = nullptr) {
  TMemoryByteStore store(std::move(bytes));
  TDataFileImage image;
  const TErrorCode code = ErrorOf([&] {
    OpenDataHeader(store, image, TestDigests());
    ReadFieldDescs(store, image, {});
  });
  if (out) *out = image;
  return code;
}

// Runs the check on the image alone: the file size comes in as a number and no store is touched.
// With verify_only the problems are logged and the image is left as it was; otherwise the image is
// corrected, but cutting the file is left to RepairDataHeader, which has the store.
std::vector<std::string> RepairLog(TDataFileImage& image, bool verify_only,
                                   std::uint64_t file_size) {
  std::vector<std::string> lines;
  image.RepairHeader(verify_only, file_size, [&](const TLogLine& s) { lines.push_back(s.Text()); });
  return lines;
}

TEST(DataFileOpen, SoundFileOpensWithItsDescriptors) {
  TDataFileImage image;
  ASSERT_EQ(OpenError(CleanFile(), &image), 0);
  ASSERT_EQ(image.FieldDescs.size(), 3u);
  EXPECT_EQ(image.FieldDescs[1].Name, "Concepto");
  EXPECT_EQ(image.Header.RecordLength, 64);
  // The flag in the built file was stored as 1, yet a freshly opened image must report no pending
  // change. Otherwise opening a table would be enough to cause a header write.
  EXPECT_FALSE(image.Header.HeaderChanged);
  EXPECT_FALSE(image.DescsChanged);
  EXPECT_EQ(image.GetPhysicalRecordCount(), 4);
}

// The version byte at 8 separates two outcomes: 3 is recognised as an older format with its own
// code, while 7 is treated like a wrong signature. The signature is accepted if it equals either
// the current or the default digest, and refused once both differ.
TEST(DataFileOpen, VersionAndSignature) {
  std::vector<std::uint8_t> older = CleanFile();
  older[8] = 3;
  EXPECT_EQ(OpenError(older), QUARIX_OLDVERSION);
  std::vector<std::uint8_t> unknown = CleanFile();
  unknown[8] = 7;
  EXPECT_EQ(OpenError(unknown), QUARIX_BADSIGNATURE);
  std::vector<std::uint8_t> foreign = CleanFile();
  foreign[9] ^= 0xFF;
  EXPECT_EQ(OpenError(foreign), QUARIX_BADSIGNATURE);

  // A file stamped with the default signature opens under another one.
  TMemoryByteStore store(CleanFile());
  TDataFileImage image;
  TSignatureDigests digests;
  MD5String("OtraFirma!", digests.Current);
  digests.Default = TestSignature();
  EXPECT_EQ(ErrorOf([&] { OpenDataHeader(store, image, digests); }), 0);
  MD5String("Otra", digests.Default);
  EXPECT_EQ(ErrorOf([&] { OpenDataHeader(store, image, digests); }), QUARIX_BADSIGNATURE);
}

// Each case changes one value in an otherwise valid file of 4 records and 3 fields, so the refusal
// can be traced to that value. The cases lie just past a limit where they can: a next record
// number of 6 claims 5 records, and a field of 1 + 8 bytes at offset 60 ends at 69 in a record of
// 64.
TEST(DataFileOpen, DamagedHeadersAreRefusedWithoutOverrun) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"record length 0", [](auto& b) { PutLE16(b, 45, 0); }},
      {"record length not a multiple of 8", [](auto& b) { PutLE16(b, 45, 60); }},
      {"record length shorter than its header", [](auto& b) { PutLE16(b, 45, 16); }},
      {"record length above the limit", [](auto& b) { PutLE16(b, 45, 65535); }},
      {"field count above 1024", [](auto& b) { PutLE16(b, 47, 1025); }},
      {"descriptors beyond the file", [](auto& b) { PutLE16(b, 47, 40); }},
      {"more BLOB fields than fields", [](auto& b) { PutLE16(b, 49, 4); }},
      {"BLOB block size without BLOB fields", [](auto& b) { PutLE32(b, 51, 10); }},
      {"index page size 0", [](auto& b) { PutLE32(b, 59, 0); }},
      {"index page size too large", [](auto& b) { PutLE32(b, 59, 1 << 20); }},
      {"next record 0", [](auto& b) { PutLE32(b, 29, 0); }},
      {"next record negative", [](auto& b) { PutLE32(b, 29, 0x80000000u); }},
      {"records beyond the file", [](auto& b) { PutLE32(b, 29, 6); }},
      {"free head negative", [](auto& b) { PutLE32(b, 25, 0xFFFFFFFFu); }},
      {"free head beyond the records", [](auto& b) { PutLE32(b, 25, 5); }},
      {"record count beyond the records", [](auto& b) { PutLE32(b, 41, 5); }},
      {"field offset beyond the record", [](auto& b) { PutLE16(b, 512 + 768 * 2 + 172, 60); }},
      {"field offset inside the record header", [](auto& b) { PutLE16(b, 512 + 172, 3); }},
      {"physical size beyond the record", [](auto& b) { PutLE16(b, 512 + 768 + 169, 400); }},
      {"physical size unlike its type", [](auto& b) { PutLE16(b, 512 + 169, 2); }},
      {"file shorter than a header", [](auto& b) { b.resize(300); }},
  };
  for (const Case& c : cases) {
    // A new file for each case, so that damage doesn't add up and an earlier fault can't hide a
    // later one.
    std::vector<std::uint8_t> bytes = CleanFile();
    c.damage(bytes);
    EXPECT_EQ(OpenError(bytes), QUARIX_HEADERCORRUPT) << c.what;
  }
}

TEST(DataFileVerify, TrailingGarbageIsCutByRepair) {
  std::vector<std::uint8_t> bytes = CleanFile();
  const std::uint64_t sound_size = bytes.size();
  bytes.insert(bytes.end(), {1, 2, 3});
  TMemoryByteStore store(bytes);
  TDataFileImage image;
  // Opening accepts the three extra bytes, since all records named by the header are there. Only
  // the stricter VerifyHeader demands that the record area divide evenly: 259 bytes at 64 each
  // leave 3 over.
  OpenDataHeader(store, image, TestDigests());
  ReadFieldDescs(store, image, {});

  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), QUARIX_HEADERCORRUPT);
  EXPECT_EQ(
      RepairLog(image, true, store.GetSize()),
      std::vector<std::string>{"Physical records not aligned on even record size boundaries"});
  EXPECT_EQ(store.GetSize(), sound_size + 3);

  std::vector<std::string> lines;
  // Unlike RepairLog this works on the store as well, and shortens it to the last whole record.
  // Sound reports what was found, not what remains, so it is false even though the file verifies
  // afterwards.
  const THeaderRepairResult result = RepairDataHeader(
      store, image, false, [&](const TLogLine& s) { lines.push_back(s.Text()); }, false);
  EXPECT_FALSE(result.Sound);
  EXPECT_EQ(lines, std::vector<std::string>{"Physical records not aligned on even record size "
                                            "boundaries, error fixed"});
  EXPECT_EQ(store.GetSize(), sound_size);
  EXPECT_EQ(image.Header.NextRecordNo, 5);
  EXPECT_TRUE(image.Header.HeaderChanged);
  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), 0);
}

// Names are compared without regard to case. Verifying changes nothing, so both fields of the pair
// are reported; repairing renames the first one at once, and when the second is reached its name
// is already unique. A repair can therefore log fewer lines than the check before it.
TEST(DataFileVerify, DuplicateNamesLoggedTwiceRepairedOnce) {
  std::vector<TFieldDesc> fields = {MakeField(1, "Name", ftInteger, 0, 25),
                                    MakeField(2, "NAME", ftInteger, 0, 30)};
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, fields, 0);
  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), QUARIX_HEADERCORRUPT);
  EXPECT_EQ(
      RepairLog(image, true, store.GetSize()),
      (std::vector<std::string>{"Invalid field name (duplicate) for field Name in table header",
                                "Invalid field name (duplicate) for field NAME in table header"}));
  EXPECT_EQ(RepairLog(image, false, store.GetSize()),
            (std::vector<std::string>{
                "Invalid field name (duplicate) for field Name in table header, error fixed"}));
  EXPECT_EQ(image.FieldDescs[0].Name, "1Name");
  EXPECT_EQ(image.FieldDescs[1].Name, "NAME");
  EXPECT_TRUE(image.DescsChanged);
  // The number in front leaves a name that the next check finds wanting.
  EXPECT_EQ(RepairLog(image, true, store.GetSize()),
            std::vector<std::string>{
                "Invalid field name (first character) for field 1Name in table header"});
}

// Damages the second descriptor in the image while the store keeps the valid file, then checks the
// log before and after repair. An empty verify_line marks a change that must be accepted; such a
// case stops after the first check and its null function isn't called.
TEST(DataFileVerify, EachDescriptorProblemIsLoggedAndFixed) {
  struct Case {
    std::function<void(TFieldDesc&)> damage;
    std::string verify_line;
    std::string repair_line;
    std::function<bool(const TFieldDesc&)> fixed;
  } cases[] = {
      {[](TFieldDesc& d) { d.Name = ""; },
       "Invalid field name (blank) for field # 2 in table header",
       "Invalid field name (blank) for field # 2 in table header, error fixed",
       [](const TFieldDesc& d) { return d.Name == "Repaired_Fld2"; }},
      {[](TFieldDesc& d) { d.Name = "9Concepto"; },
       "Invalid field name (first character) for field 9Concepto in table header",
       "Invalid field name (first character) for field 9Concepto in table header, error fixed",
       [](const TFieldDesc& d) { return d.Name == "_9Concepto"; }},
      {[](TFieldDesc& d) { d.Name = std::string(61, 'c'); },
       "Invalid field name (too long) for field " + std::string(61, 'c') + " in table header",
       "Invalid field name (too long) for field " + std::string(61, 'c') +
           " in table header, error fixed",
       [](const TFieldDesc& d) { return d.Name == std::string(60, 'c'); }},
      // The next field's offset and the record length the file's records
      // measure say how long the text was: the size comes back from them,
      // not from the largest one allowed.
      {[](TFieldDesc& d) {
         d.Size = 600;
         SetPhysicalFieldSize(d);
       },
       "Invalid field length for field Concepto in table header (600)",
       "Invalid field length for field Concepto in table header (600), error fixed",
       [](const TFieldDesc& d) { return d.Size == 20 && d.PhysicalSize == 21; }},
      {[](TFieldDesc& d) { d.DefaultValue = "abc"; }, "", "", nullptr},  // any text suits a string
      {[](TFieldDesc& d) { d.Scale = 2; },
       "Invalid field decimals for field Concepto in table header",
       "Invalid field decimals for field Concepto in table header, error fixed",
       [](const TFieldDesc& d) { return d.Scale == 0 && d.PhysicalScale == 0; }},
      {[](TFieldDesc& d) { d.RecordOffset = 31; },
       "Invalid field offset for field Concepto in table header",
       "Invalid field offset for field Concepto in table header, error fixed",
       [](const TFieldDesc& d) { return d.RecordOffset == 30; }},
      {[](TFieldDesc& d) { d.FieldNo = 9; },
       "Invalid field number for field Concepto in table header",
       "Invalid field number for field Concepto in table header, error fixed",
       [](const TFieldDesc& d) { return d.FieldNo == 2; }},
  };
  for (const Case& c : cases) {
    TMemoryByteStore store;
    TDataFileImage image;
    BuildTable(store, image, ThreeFields(), 2);
    c.damage(image.FieldDescs[1]);
    const std::vector<std::string> verify = RepairLog(image, true, store.GetSize());
    if (c.verify_line.empty()) {
      EXPECT_TRUE(verify.empty());
      continue;
    }
    ASSERT_FALSE(verify.empty()) << c.verify_line;
    // Only the first line is compared, because one bad value can make others disagree with it,
    // such as a longer field shifting the offsets and the record length behind it.
    EXPECT_EQ(verify.front(), c.verify_line);
    EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), QUARIX_HEADERCORRUPT);
    // Repair has to come last, since it alters the image that the two checks before it depend on.
    const std::vector<std::string> repair = RepairLog(image, false, store.GetSize());
    ASSERT_FALSE(repair.empty());
    EXPECT_EQ(repair.front(), c.repair_line);
    EXPECT_TRUE(c.fixed(image.FieldDescs[1])) << c.repair_line;
  }
}

TEST(DataFileVerify, FieldsOfOtherTypes) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 0);
  // This reference is still read after the repair below, so it relies on the repair correcting the
  // descriptors in place. Replacing or resizing the vector would leave it dangling.
  TFieldDesc& importe = image.FieldDescs[0];
  importe.Size = 4;
  importe.DefaultValue = "doce";
  // An integer field holds 32 bits, so 99999999999 is outside its range although it is a number,
  // and "doce" isn't one at all. Repair clears such values instead of guessing a replacement.
  importe.MaxValue = "99999999999";
  EXPECT_EQ(RepairLog(image, true, store.GetSize()),
            (std::vector<std::string>{"Invalid field length for field Importe in table header",
                                      "Invalid default value for field Importe in table header",
                                      "Invalid maximum value for field Importe in table header"}));
  RepairLog(image, false, store.GetSize());
  EXPECT_EQ(importe.Size, 0);
  EXPECT_TRUE(importe.DefaultValue.empty());
  EXPECT_TRUE(importe.MaxValue.empty());

  // Some damage has no right answer: an unknown type, or a byte field with no length. These are
  // logged as "cannot be fixed" even when repair was asked for.
  image.FieldDescs[2].FieldType = 0;
  EXPECT_EQ(RepairLog(image, false, store.GetSize()).front(),
            "Invalid field data type (Unknown) for field Tipo in table header, error cannot be "
            "fixed");
  image.FieldDescs[2] = MakeField(3, "Tipo", ftBytes, 0, 52);
  const std::vector<std::string> lines = RepairLog(image, false, store.GetSize());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "Invalid field length for field Tipo in table header (0), error cannot be fixed");
}

TEST(DataFileVerify, HeaderCountersAndLengths) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 3);
  // The wrong length of 72 causes a second message: 3 records take 192 bytes, which leaves 48 over
  // when divided by 72. Repair sets the length back to 64 first, the division then comes out even,
  // and the alignment line is absent from its log. Checking alignment before the length would cut
  // valid data from the file.
  image.Header.RecordLength = 72;
  image.Header.NextRecordNo = 9;
  image.Header.FreeRecordHead = 7;
  image.Header.BlobFieldCount = 1;
  EXPECT_EQ(RepairLog(image, true, store.GetSize()),
            (std::vector<std::string>{"Invalid physical record length in table header",
                                      "Physical records not aligned on even record size "
                                      "boundaries",
                                      "Physical record count not correct",
                                      "Invalid next free record pointer",
                                      "Invalid BLOB field count in table header"}));
  std::vector<std::string> lines;
  const THeaderRepairResult result = RepairDataHeader(
      store, image, false, [&](const TLogLine& s) { lines.push_back(s.Text()); }, false);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Invalid physical record length in table header, error fixed",
                                      "Physical record count not correct, error fixed",
                                      "Invalid next free record pointer, error fixed",
                                      "Invalid BLOB field count in table header, error fixed"}));
  EXPECT_FALSE(result.CutFileTo.has_value());
  EXPECT_EQ(image.Header.RecordLength, 64);
  EXPECT_EQ(image.Header.NextRecordNo, 4);
  // A free list head of 7 points past the 3 records present. It is reset to 0, the empty list, so
  // that no later insert follows it.
  EXPECT_EQ(image.Header.FreeRecordHead, 0);
  EXPECT_EQ(image.Header.BlobFieldCount, 0);
  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), 0);
}

// The values are picked to trip careless arithmetic: a record length of 0 as a divisor, an offset
// of 65535 and a next record number near the top of its range. Normal opening refuses the file,
// but OpenDataFileForRepair must still load it, and the length, offset and counter are then
// rebuilt from the field list and the file size.
TEST(DataFileVerify, DamagedFilesReachRepairWithoutCrash) {
  std::vector<std::uint8_t> bytes = CleanFile(3);
  PutLE16(bytes, 45, 0);
  PutLE16(bytes, 512 + 768 + 172, 0xFFFF);
  PutLE32(bytes, 29, 0x7FFFFFFF);
  TMemoryByteStore store(bytes);
  TDataFileImage image;
  EXPECT_EQ(OpenError(bytes), QUARIX_HEADERCORRUPT);
  OpenDataFileForRepair(store, image, {});
  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), QUARIX_HEADERCORRUPT);
  const std::vector<std::string> verify = RepairLog(image, true, store.GetSize());
  EXPECT_NE(
      std::find(verify.begin(), verify.end(), "Invalid physical record length in table header"),
      verify.end());
  RepairDataHeader(store, image, false, {}, false);
  EXPECT_EQ(image.Header.RecordLength, 64);
  EXPECT_EQ(image.FieldDescs[1].RecordOffset, 30);
  EXPECT_EQ(image.Header.NextRecordNo, 4);
  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), 0);

  // Descriptors that cannot be in the file stop even a repair.
  std::vector<std::uint8_t> too_many = CleanFile(0);
  // 3000 descriptors would take 2,304,000 bytes in a file of 2,816. Without descriptors there is
  // nothing to work out a record layout from, so this one is refused even by the lenient opening.
  PutLE16(too_many, 47, 3000);
  TMemoryByteStore store2(too_many);
  EXPECT_EQ(ErrorOf([&] { OpenDataFileForRepair(store2, image, {}); }), QUARIX_HEADERCORRUPT);
}

TEST(DataFileVerify, LocaleMustBeInstalled) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 0);
  image.Header.LocaleID = 0x7FFF1234;
  // A locale that can't be loaded gets a code of its own, which lets a caller tell a missing
  // installation from a damaged header.
  EXPECT_EQ(ErrorOf([&] { image.VerifyHeader(store.GetSize()); }), QUARIX_CANNOTLOADLDDRV);
}

TEST(DataFileFields, RecordLengthAndLimits) {
  TDataFileImage image;
  std::vector<TFieldDesc> two = {MakeField(1, "A", ftInteger, 0, 25),
                                 MakeField(2, "B", ftString, 20, 30)};
  image.SetFieldDescs(two);
  // The record header takes 25 bytes, the integer 5 and the string 22; 52 is rounded up to 56, the
  // next multiple of 8.
  EXPECT_EQ(image.Header.RecordLength, 56);
  EXPECT_EQ(image.Header.FieldCount, 2);
  EXPECT_TRUE(image.DescsChanged && image.Header.HeaderChanged);

  std::vector<TFieldDesc> blobs;
  // The offsets and repeated names are of no account here: SetFieldDescs checks the limits on the
  // list, not the names, so the 129th BLOB field is what gets it refused.
  for (int i = 1; i <= 129; ++i) blobs.push_back(MakeField(i, "B", ftBlob, 0, 0));
  EXPECT_EQ(ErrorOf([&] { image.SetFieldDescs(blobs); }), QUARIX_BLOBLIMIT);
  blobs.pop_back();
  image.SetFieldDescs(blobs);
  EXPECT_EQ(image.Header.BlobFieldCount, 128);

  // 127 strings of 512 take 25 + 127 x 514 = 65,303 bytes; one more reaches the limit.
  std::vector<TFieldDesc> wide(127, MakeField(1, "S", ftString, 512, 0));
  EXPECT_EQ(ErrorOf([&] { image.SetFieldDescs(wide); }), 0);
  wide.push_back(MakeField(1, "T", ftString, 512, 0));
  EXPECT_EQ(ErrorOf([&] { image.SetFieldDescs(wide); }), QUARIX_RECTOOBIG);
  EXPECT_EQ(image.FieldDescs.size(), 127u);  // unchanged by the refused definition
}

// Positions count from 1, 0 means not found, and -1 and -2 stand for the built-in RecordID and
// RecordHash. A field's number is a different thing from its position: Importe gets number 7 but
// stays at position 1, so searching for number 1 finds nothing. The find functions also note the
// position in LookupPos.
TEST(DataFileFields, LookupByNumberAndName) {
  TDataFileImage image;
  std::vector<TFieldDesc> fields = ThreeFields();
  fields[0].FieldNo = 7;
  image.SetFieldDescs(fields);
  EXPECT_EQ(image.GetFieldIndex("recordid"), -1);
  EXPECT_EQ(image.GetFieldIndex("RECORDHASH"), -2);
  EXPECT_EQ(image.GetFieldIndex("concepto"), 2);
  EXPECT_EQ(image.GetFieldIndex("Nada"), 0);
  EXPECT_EQ(image.GetFieldDesc(-1)->Name, "RecordID");
  EXPECT_EQ(image.GetFieldDesc(4), nullptr);
  EXPECT_EQ(image.GetFieldDesc(0), nullptr);
  const TFieldDesc* found = image.FindFieldDescByNumber(7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name, "Importe");
  EXPECT_EQ(found->LookupPos, 1);
  EXPECT_EQ(image.FindFieldDescByNumber(1), nullptr);
  EXPECT_EQ(image.FindFieldDescByName("TIPO")->LookupPos, 3);

  // Only descriptive parts are taken over, such as the name and default value. The type and offset
  // offered here are ignored, because changing them would make the stored records unreadable
  // without rewriting them.
  TFieldDesc update = MakeField(3, "Clase", ftBCD, 0, 99);
  update.DefaultValue = "1.5";
  image.DescsChanged = false;
  EXPECT_TRUE(image.UpdateFieldDesc(3, update));
  EXPECT_FALSE(image.UpdateFieldDesc(4, update));
  EXPECT_EQ(image.FieldDescs[2].Name, "Clase");
  EXPECT_EQ(image.FieldDescs[2].DefaultValue, "1.5");
  EXPECT_EQ(image.FieldDescs[2].FieldType, ftFloat);
  EXPECT_EQ(image.FieldDescs[2].RecordOffset, 52);
  EXPECT_TRUE(image.DescsChanged);
}

// Deleted records form a chain through the records themselves: the header holds the latest one,
// and each record holds the number of the one deleted before it. Deleting 2 and then 4 gives 4, 2,
// 0. While the chain is empty, GetFreeRecordNo returns the next new number instead.
TEST(DataFileRecords, FreeListIsLastInFirstOut) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 5);
  std::vector<std::uint8_t> record(64);
  EXPECT_EQ(image.GetFreeRecordNo(), 6);

  for (int n : {2, 4}) {
    ReadRecord(store, image, n, record);
    // PushFreeRecord moves the head in the image but marks and links the record in the buffer
    // alone. The caller has to write that buffer back, or the head would name a record that isn't
    // deleted on disk; the record count is also lowered separately.
    image.PushFreeRecord(n, record);
    WriteRecord(store, image, n, record);
    image.DecRecordCount();
  }
  ReadRecord(store, image, 2, record);
  EXPECT_EQ(GetRecordStatus(record), kRecordDeleted);
  EXPECT_EQ(GetRecordNextFree(record), 0);  // first on an empty list
  ReadRecord(store, image, 4, record);
  EXPECT_EQ(GetRecordNextFree(record), 2);
  EXPECT_EQ(image.GetFreeRecordNo(), 4);
  EXPECT_EQ(image.GetRecordCount(), 3);

  // The new head is taken from the link in the buffer, so the buffer must hold the record being
  // taken. It still holds record 4 from the read above; record 2 has to be read before its own
  // turn.
  image.TakeFreeRecord(4, record);
  EXPECT_EQ(image.GetFreeRecordNo(), 2);
  ReadRecord(store, image, 2, record);
  image.TakeFreeRecord(2, record);
  EXPECT_EQ(image.GetFreeRecordNo(), 6);  // empty: append

  // A head that is not a deleted record is a damaged list, not a slot to reuse.
  image.SetFreeRecordHead(3);
  ReadRecord(store, image, 3, record);
  EXPECT_EQ(GetRecordNextFree(record), 0);
  EXPECT_EQ(ErrorOf([&] { image.TakeFreeRecord(3, record); }), QUARIX_FILECORRUPT);
  SetRecordStatus(record, kRecordDeleted);
  // There are 5 records, so a link to 99 is refused although the record is now marked deleted. The
  // head stays at 3 after both refusals, as checked below.
  SetRecordNextFree(record, 99);
  EXPECT_EQ(ErrorOf([&] { image.TakeFreeRecord(3, record); }), QUARIX_FILECORRUPT);

  EXPECT_EQ(ErrorOf([&] { image.PushFreeRecord(6, record); }), QUARIX_FILECORRUPT);
  EXPECT_EQ(image.GetFreeRecordNo(), 3);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(store, image, 0, record); }), QUARIX_FILECORRUPT);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(store, image, 6, record); }), QUARIX_FILECORRUPT);
}

// The hash covers the record from offset 25 on, so the RecordID at 5 has no part in it. BLOB
// fields count as zeros rather than being skipped: the hash made by hand runs over the whole tail,
// with the empty bytes of Foto and the padding included.
TEST(DataFileRecords, HashIgnoresBlobValues) {
  std::vector<TFieldDesc> fields = {MakeField(1, "Importe", ftInteger, 0, 25),
                                    MakeField(2, "Foto", ftBlob, 0, 30)};
  TDataFileImage image;
  image.SetFieldDescs(fields);
  std::vector<std::uint8_t> a(image.Header.RecordLength), b(a.size());
  const std::int32_t value = 1234;
  StoreFieldValue(fields[0], a, {reinterpret_cast<const std::uint8_t*>(&value), 4});
  b = a;
  const std::uint8_t blob_ref[8] = {5, 0, 0, 0, 9, 0, 0, 0};
  StoreFieldValue(fields[1], b, blob_ref);
  SetRecordID(b, 42);
  EXPECT_TRUE(MD5DigestsEqual(ComputeRecordHash(fields, a), ComputeRecordHash(fields, b)));

  std::vector<std::uint8_t> tail(a.begin() + 25, a.end());
  TMD5Digest by_hand;
  MD5Buffer(tail.data(), static_cast<std::uint32_t>(tail.size()), by_hand);
  EXPECT_TRUE(MD5DigestsEqual(ComputeRecordHash(fields, a), by_hand));
  EXPECT_EQ(tail[0], 1);  // null byte: value present
  // Without a BLOB among the fields the record is hashed where it lies.
  EXPECT_TRUE(
      MD5DigestsEqual(ComputeRecordHash(std::span<const TFieldDesc>(fields).first(1), a), by_hand));
  EXPECT_FALSE(
      MD5DigestsEqual(ComputeRecordHash(std::span<const TFieldDesc>(fields).first(1), b), by_hand));

  const std::int32_t other = 1235;
  StoreFieldValue(fields[0], b, {reinterpret_cast<const std::uint8_t*>(&other), 4});
  EXPECT_FALSE(MD5DigestsEqual(ComputeRecordHash(fields, a), ComputeRecordHash(fields, b)));
}

// Bytes behind a short text must be cleared. Storing "ab" over "abcde" would otherwise leave "cde"
// in place, and since the record hash covers those bytes, two records with equal values would hash
// differently.
TEST(DataFileRecords, StringValuesAreZeroFilled) {
  const TFieldDesc field = MakeField(1, "Concepto", ftString, 5, 25);
  std::vector<std::uint8_t> record(32, 0xAA);
  EXPECT_TRUE(StoreStringValue(field, record, "abcde"));
  // Text longer than the declared size is refused, not shortened.
  EXPECT_FALSE(StoreStringValue(field, record, "abcdef"));
  EXPECT_TRUE(StoreStringValue(field, record, "ab"));
  const std::uint8_t expected[] = {1, 'a', 'b', 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), record.begin() + 25));
  SetFieldNull(field, record);
  EXPECT_TRUE(IsFieldNull(field, record));
  EXPECT_EQ(record[26], 0);
  // A field that does not fit the record is never touched.
  const TFieldDesc outside = MakeField(2, "X", ftString, 5, 30);
  EXPECT_FALSE(StoreStringValue(outside, record, "a"));
  EXPECT_TRUE(FieldValue(outside, std::span<std::uint8_t>(record)).empty());
}

TEST(DataFileCounters, WrapEmptyAndChangeSignal) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 10);
  image.SetLastRecordID(INT32_MAX - 1);
  // After the largest value the counter goes on at 1; 0 is left out and negative numbers aren't
  // reached. BLOB IDs follow the same rule.
  EXPECT_EQ(image.NextRecordID(), INT32_MAX);
  EXPECT_EQ(image.NextRecordID(), 1);
  image.Header.LastBlobID = INT32_MAX;
  EXPECT_EQ(image.NextBlobID(), 1);
  image.NextBlobID();
  image.SetLastAutoInc(30);

  TDataFileImage other;
  // A second image of the same file, read before the change, stands in for another user of the
  // table who has to notice it through the change count.
  ReadDataHeader(store, other);
  const std::int32_t before = image.Header.ChangeCount;
  EmptyDataFile(store, image, false);
  EXPECT_EQ(store.GetSize(), 512u + 768 * 3);
  EXPECT_EQ(image.Header.NextRecordNo, 1);
  EXPECT_EQ(image.Header.RecordCount, 0);
  EXPECT_EQ(image.Header.LastRecordID, 0);
  EXPECT_EQ(image.Header.LastAutoInc, 0);
  EXPECT_EQ(image.Header.FreeRecordHead, 0);
  // Emptying resets the record counters but keeps the last BLOB ID: it was 1 after the wrap and 2
  // after one more call.
  EXPECT_EQ(image.Header.LastBlobID, 2);
  EXPECT_GT(image.Header.ChangeCount, before);
  EXPECT_TRUE(image.Header.HeaderChanged);

  EXPECT_TRUE(WriteDataHeader(store, image, false, 40000.0));
  // With nothing changed since the previous write, the header isn't written again. That keeps the
  // change count still, so other users aren't made to reload for nothing.
  EXPECT_FALSE(WriteDataHeader(store, image, false, 40000.0));
  EXPECT_TRUE(ReloadIfChanged(store, other));
  EXPECT_FALSE(ReloadIfChanged(store, other));
  EXPECT_EQ(other.Header.NextRecordNo, 1);
  EXPECT_EQ(other.GetLastUpdate(), 40000.0);

  other.ApplyRemoteRefresh(12, 5, 41000.5, 11);
  // The refresh gives the number of the last record, 12, while the header stores the next one, 13.
  // A record count above the last record number is refused, as 4 against 3 shows below.
  EXPECT_EQ(other.Header.NextRecordNo, 13);
  EXPECT_EQ(other.Header.LastAutoInc, 5);
  EXPECT_EQ(other.Header.LastUpdate, 41000.5 - 693594.0);
  EXPECT_EQ(other.GetRecordCount(), 11);
  EXPECT_EQ(ErrorOf([&] { other.ApplyRemoteRefresh(3, 0, 0, 4); }), QUARIX_HEADERCORRUPT);
  EXPECT_EQ(ErrorOf([&] { other.ApplyRemoteRefresh(-1, 0, 0, 0); }), QUARIX_HEADERCORRUPT);
}

// Locks are byte ranges far above the data, counted down from a top position. Record n locks the
// byte at top - n, the lock on all records spans exactly these bytes, and semaphores 1 to 1024 lie
// directly below. For the small layout: record 1 is at 4294967294, record 200000000 at 4094967295,
// semaphore 1 at 4094967294.
TEST(DataFileLocks, OffsetsBelowTheTop) {
  const TDataLockPositions small{4294967295ull, 200000000ull};
  const TDataLockPositions large{9223372036854775807ull, 1000000000ull};
  EXPECT_EQ(RecordLockRange(small, 1)->Offset, 4294967294ull);
  EXPECT_EQ(RecordLockRange(small, 200000000)->Offset, 4094967295ull);
  EXPECT_EQ(RecordLockRange(large, 1)->Offset, 9223372036854775806ull);
  EXPECT_EQ(RecordLockRange(large, 1000000000)->Offset, 9223372035854775807ull);
  EXPECT_EQ(RecordLockRange(large, 1)->Length, 1u);
  EXPECT_FALSE(RecordLockRange(small, 0));
  EXPECT_FALSE(RecordLockRange(small, 200000001));

  EXPECT_EQ(AllRecordsLockRange(small)->Offset, 4094967295ull);
  EXPECT_EQ(AllRecordsLockRange(small)->Length, 200000000ull);
  EXPECT_EQ(AllRecordsLockRange(large)->Offset, 9223372035854775807ull);

  EXPECT_EQ(SemaphoreLockRange(small, 1)->Offset, 4094967294ull);
  EXPECT_EQ(SemaphoreLockRange(large, 1024)->Offset, 9223372035854774783ull);
  EXPECT_FALSE(SemaphoreLockRange(small, 0));
  EXPECT_FALSE(SemaphoreLockRange(small, 1025));
  // Record and semaphore ranges never meet.
  EXPECT_LT(SemaphoreLockRange(small, 1)->Offset, AllRecordsLockRange(small)->Offset);
  // Room for 200 records doesn't fit under a top of 100. The unsigned subtraction would wrap to a
  // huge offset, so no range is given.
  EXPECT_FALSE(RecordLockRange(TDataLockPositions{100, 200}, 1));
}

TEST(DataFileDescriptors, EncryptedAreaIsOneBuffer) {
  TMemoryByteStore store;
  TDataFileImage image;
  BuildTable(store, image, ThreeFields(), 0);
  image.Header.Encrypted = true;
  // BuildTable already wrote the descriptors, and the write is skipped unless a change is pending;
  // the second call below shows this by returning false.
  image.DescsChanged = true;
  std::size_t seen = 0;
  // XOR with a constant undoes itself, so one function serves for writing and for reading back. It
  // notes the size it was given, which shows that the three descriptors arrive as one block of
  // 2,304 bytes, not one at a time.
  const TBufferCipher flip = [&](std::span<std::uint8_t> area) {
    seen = area.size();
    for (std::uint8_t& c : area) c ^= 0x5A;
  };
  EXPECT_TRUE(WriteFieldDescs(store, image, flip, true));
  EXPECT_EQ(seen, 768u * 3);
  EXPECT_EQ(store.Bytes()[512], 1 ^ 0x5A);
  EXPECT_FALSE(WriteFieldDescs(store, image, flip, true));
  // Emptied so that the names checked next must come from the deciphered bytes. The field count in
  // the header is left alone and still tells the reader how much to load.
  image.FieldDescs.clear();
  ReadFieldDescs(store, image, flip);
  EXPECT_EQ(image.FieldDescs[2].Name, "Tipo");
}

// A cursor keeps the key layouts it built from the field descriptors while
// their stamp stays what it was (an index's key fields are found by their
// position here): each change of the list takes a stamp no image had before,
// and what only reads the list, or notes a lookup position, keeps it.
TEST(DataFileDescriptors, EveryChangeOfTheFieldsTakesANewStamp) {
  struct TCase {
    const char* what;
    std::function<void(TDataFileImage&, TMemoryByteStore&)> change;
  };
  const std::vector<TCase> changes = {
      {"made new", [](TDataFileImage& i, TMemoryByteStore&) { i.InitNew(TestSignature()); }},
      {"read again, the same descriptors",
       [](TDataFileImage& i, TMemoryByteStore& s) { ReadFieldDescs(s, i, {}); }},
      {"fields replaced",
       [](TDataFileImage& i, TMemoryByteStore&) {
         std::vector<TFieldDesc> fields = ThreeFields();
         fields[1].Size = 10;
         SetPhysicalFieldSize(fields[1]);
         i.SetFieldDescs(fields);
       }},
      {"field renamed",
       [](TDataFileImage& i, TMemoryByteStore&) {
         TFieldDesc desc = i.FieldDescs[1];
         desc.Name = "Texto";
         ASSERT_TRUE(i.UpdateFieldDesc(2, desc));
       }},
      {"header verified",
       [](TDataFileImage& i, TMemoryByteStore& s) { i.VerifyHeader(s.GetSize()); }},
      {"header repaired",
       [](TDataFileImage& i, TMemoryByteStore& s) { RepairLog(i, false, s.GetSize()); }},
      {"changed from outside",
       [](TDataFileImage& i, TMemoryByteStore&) {
         i.FieldDescs.pop_back();
         // Code that edits the list directly has to call this itself; a plain change to the vector
         // can't renew the stamp.
         i.RestampDescs();
       }},
  };
  // Shared by all the cases, so a stamp must differ from those of earlier images as well as from
  // the previous one of its own image. A counter kept per image would fail here.
  std::set<TDescStamp> seen;
  for (const TCase& test : changes) {
    SCOPED_TRACE(test.what);
    TMemoryByteStore store;
    TDataFileImage image;
    BuildTable(store, image, ThreeFields(), 2);
    const TDescStamp before = image.DescStamp;
    EXPECT_TRUE(seen.insert(before).second);
    // A copy has the same descriptors, so it may keep the stamp: layouts built for one are valid
    // for the other.
    const TDataFileImage copy = image;
    EXPECT_EQ(copy.DescStamp, before);
    EXPECT_NE(image.FindFieldDescByNumber(2), nullptr);
    EXPECT_NE(image.FindFieldDescByName("Tipo"), nullptr);
    image.SaveFieldDescs();
    ReloadIfChanged(store, image);
    EXPECT_EQ(image.DescStamp, before);
    test.change(image, store);
    // 0 is ruled out as the stamp of a changed list.
    EXPECT_NE(image.DescStamp, 0u);
    EXPECT_TRUE(seen.insert(image.DescStamp).second) << "a stamp given before";
  }
}

}  // namespace
}  // namespace quarix
