/*
 * Takes tables through creation, opening, encryption, flushing, backup and renaming, and checks
 * the outcome both through the table object and in the raw bytes of the .dat, .idx and .blb files.
 * Inherited helpers make, open and close the Diario table, so a typical test creates it, opens it,
 * changes it, flushes and reads the files again. Functions built on OpenSSL decipher what an
 * encrypted table wrote without using the engine's own cipher. Tests that write to a shared table
 * take the write lock, change buffers, flush, and then unlock. A peer process plays the second
 * user for change detection.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level calls serve only as an oracle
#include "engine/core/data_table.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_table_helpers.h"
#include "engine/core/locks/directory_locks.h"
#include "engine/core/locks/table_locks.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// In the .dat file the field descriptions start here, 768 bytes apiece, and the records follow
// them: with three fields the first record is at 512 + 3 * 768 = 2816.
constexpr std::size_t kDescsStart = 512;
// Offset in the .dat header of 16 bytes that hold the password's MD5 digest, itself enciphered
// under the key made from that password.
constexpr std::size_t kPasswordCheckAt = 173;

// Blowfish in CBC mode from a zero IV, keyed by the MD5 digest of the text:
// how the tables of this engine encipher each buffer, worked out by another
// implementation.
Bytes OracleCipher(const std::string& password, const Bytes& in, int mode) {
  unsigned char digest[16];
  MD5(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
  BF_KEY key;
  BF_set_key(&key, 16, digest);
  // BF_cbc_encrypt overwrites the IV as it goes, so a fresh one per call is what makes each buffer
  // independent of the one before.
  unsigned char iv[8] = {};
  Bytes out = in;
  // A tail shorter than one 8-byte block is left as copied from the input: of 20 bytes, 16 are
  // ciphered and the last 4 stay plain.
  const std::size_t whole = in.size() / 8 * 8;
  BF_cbc_encrypt(in.data(), out.data(), static_cast<long>(whole), &key, iv, mode);
  return out;
}

Bytes OracleDigest(const std::string& text) {
  Bytes digest(16);
  MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

// There is no bounds check: at + n must not exceed b.size(), or the iterators run past the end.
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The running engine's signature as plain bytes, to compare with bytes 9 to 24 of an index or BLOB
// file header.
Bytes SignatureDigest() {
  const TMD5Digest& d = GetEngine().SignatureDigest();
  return Bytes(std::begin(d.bytes), std::end(d.bytes));
}

// Builds a repeatable pattern, so a value read back can be compared byte by byte. The cast wraps
// at 256; seed 3 gives 3, 10, 17 and so on.
Bytes Value(std::size_t n, std::uint8_t seed) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

class DataTableTest : public TableFolderTest {};

// ---- Creating and opening ----

TEST_F(DataTableTest, NewTableOpensAgainWithItsDefinition) {
  MakeJournal(JournalDefinition());
  for (const char* name : {"Diario.dat", "Diario.idx", "Diario.blb"})
    EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;

  TDataTable& table = OpenJournal();
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(table.RefCount(), 1);
  EXPECT_FALSE(table.IndexNeedsRepair());
  EXPECT_FALSE(table.ReadOnly());
  EXPECT_EQ(table.GetFieldCount(), 3);
  EXPECT_EQ(table.GetBlobFieldCount(), 1);
  // Field numbers count from 1, so the entry at Fields[1] of the definition is number 2. The
  // record hash answers with a negative number, and a name the table lacks gives 0.
  EXPECT_EQ(table.GetFieldNumber("concepto"), 2);
  EXPECT_EQ(table.GetFieldNumber("RecordHash"), -2);
  EXPECT_EQ(table.GetFieldNumber("Saldo"), 0);
  EXPECT_EQ(table.GetIndexCount(), 1u);
  EXPECT_FALSE(table.HasDefaultPrimaryIndex());
  EXPECT_EQ(table.GetIndexDesc(1).Name, "PorConcepto");
  EXPECT_EQ(table.GetIndexPageSize(), 4096);
  EXPECT_EQ(table.GetBlobBlockSize(), 512);
  EXPECT_EQ(table.GetRecordCount(), 0);
  // ASSERT rather than EXPECT, because the next line dereferences the slot.
  ASSERT_NE(table.LockSlot(), nullptr);
  EXPECT_EQ(table.LockSlot()->TableName(), "Diario");
  CloseJournal(table);
}

TEST_F(DataTableTest, TableWithoutBlobFieldsHasNoBlobFile) {
  MakeJournal(JournalDefinition(false));
  EXPECT_FALSE(std::filesystem::exists(Path("Diario.blb")));
  TDataTable& table = OpenJournal();
  EXPECT_FALSE(table.HasBlobFile());
  // The size and count getters answer 0 when there is no BLOB file, while asking for the file
  // object itself raises an error. Callers must therefore test HasBlobFile() before using
  // BlobFile().
  EXPECT_EQ(table.GetBlobFileSize(), 0u);
  EXPECT_EQ(table.GetBlobChangeCount(), 0u);
  EXPECT_EQ(table.GetBlobBlockCount(), 0u);
  EXPECT_EQ(CodeOf([&] { table.BlobFile(); }), QUARIX_READERR);
  CloseJournal(table);
}

TEST_F(DataTableTest, ExclusiveTableNeverTouchesTheLockFile) {
  MakeJournal(JournalDefinition());
  const std::string lockFile = Path("quarix.lck");
  const std::string before = TempFolder::Read(lockFile);
  // An empty snapshot would make the later comparisons say little, so the lock file must already
  // have content here.
  ASSERT_FALSE(before.empty());

  // Made after the lock file, the new table has no slot yet; neither the
  // creation nor exclusive work gives it one.
  TDataTable& mayor = directory->CreateTable("Mayor", "", false, JournalDefinition(false));
  EXPECT_EQ(mayor.LockSlot(), nullptr);
  directory->CloseTable(mayor, false, false, false, false);
  // The last argument is what separates this opening from the shared one below: true opens the
  // table for exclusive use.
  TDataTable& exclusive = directory->OpenTable("Mayor", "", true, false, false, false, false, true);
  EXPECT_EQ(exclusive.LockSlot(), nullptr);
  // ReadLock() reports whether the caches had to be dropped, and an exclusive table has no other
  // process to learn of, so it returns false.
  EXPECT_FALSE(exclusive.ReadLock());
  EXPECT_FALSE(exclusive.WriteLock());
  AppendRecord(exclusive, 1, "uno");
  directory->CloseTable(exclusive, false, false, false, false);
  EXPECT_EQ(TempFolder::Read(lockFile), before);

  TDataTable& shared = directory->OpenTable("Mayor", "", true, false, false, false, false, false);
  ASSERT_NE(shared.LockSlot(), nullptr);
  // The first shared opening gives the table its slot, and that is what finally changes the lock
  // file's bytes.
  EXPECT_NE(TempFolder::Read(lockFile), before);
  EXPECT_EQ(shared.GetRecordCount(), 1);
  directory->CloseTable(shared, false, false, false, false);
}

// ---- Passwords ----

bool AddClave(void* data) {
  // The hook receives one untyped pointer, so the session and the counter travel together in a
  // pair that must outlive the open.
  auto* asked = static_cast<std::pair<TDataSession*, int>*>(data);
  ++asked->second;
  asked->first->AddPassword("clave");
  // True asks the open to try again, so the password has to be in the session before this return.
  return true;
}

bool CountAsk(void* data) {
  ++*static_cast<int*>(data);
  // False gives up: the open fails after this one question.
  return false;
}

TEST_F(DataTableTest, EncryptedTableOpensOnlyWithItsPassword) {
  // At 700 bytes the note is longer than one 512-byte BLOB block, so it has to be read back across
  // a chain of blocks.
  const Bytes note = Value(700, 3);
  MakeJournal(JournalDefinition(true, true, "clave"), [&](TDataTable& table) {
    EXPECT_TRUE(table.IsEncrypted());
    AppendRecord(table, 77, "Asiento secreto");
    table.BlobFile().Chains().WriteValue(table.AllocateBlobID(), note);
  });
  // The session may still hold the password from making the table, and the open below would then
  // succeed without calling the hook.
  session->RemoveAllPasswords();
  int asked = 0;
  session->SetPasswordHook(&asked, CountAsk);
  try {
    OpenJournal();
    ADD_FAILURE() << "opened without its password";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, folder.path());
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(directory->FindTable("Diario"), nullptr);

  // What is on disk, read back with another implementation of the cipher.
  const Bytes data = ReadRaw(Path("Diario.dat"));
  EXPECT_EQ(Slice(data, kPasswordCheckAt, 16),
            OracleCipher("clave", OracleDigest("clave"), BF_ENCRYPT));
  const TTableDefinition definition = JournalDefinition();
  const std::size_t recordAt = kDescsStart + 3 * 768;
  // The .dat header stays readable in an encrypted table, so the record length at byte 45 comes
  // straight from the raw file. The .idx and .blb headers below must be deciphered first, as
  // 512-byte buffers.
  const std::size_t recordLength = RawU16(data, 45);
  // The slice must start at the record's first byte and cover its full length, since the cipher
  // chain restarts with each record.
  const Bytes record = OracleCipher("clave", Slice(data, recordAt, recordLength), BF_DECRYPT);
  const std::string secret = "Asiento secreto";
  // One byte stands at the field's offset before its text, hence the + 1.
  const std::size_t conceptoAt = definition.Fields[1].RecordOffset + 1u;
  EXPECT_EQ(std::string(record.begin() + conceptoAt, record.begin() + conceptoAt + secret.size()),
            secret);
  // Searches the whole file, so the plain text may not survive anywhere in it, not just in the
  // record's place.
  EXPECT_EQ(std::search(data.begin(), data.end(), secret.begin(), secret.end()), data.end());
  const Bytes descs = OracleCipher("clave", Slice(data, kDescsStart, 768), BF_DECRYPT);
  // The name sits from byte 3 of the description; its seven letters end before byte 10.
  EXPECT_EQ(std::string(descs.begin() + 3, descs.begin() + 10), "Importe");
  for (const char* name : {"Diario.idx", "Diario.blb"}) {
    const Bytes header = OracleCipher("clave", Slice(ReadRaw(Path(name)), 0, 512), BF_DECRYPT);
    EXPECT_EQ(header[8], 6) << name;
    EXPECT_EQ(Slice(header, 9, 16), SignatureDigest()) << name;
  }

  // Two passwords: the first is tried and passed over without a question.
  session->AddPassword("otra");
  session->AddPassword("clave");
  TDataTable& table = OpenJournal();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(table.GetPassword(), "clave");
  EXPECT_EQ(ImporteOf(table, 1), 77);
  // A value is read by its first block and its BLOB ID; this was the first one written, so both
  // are 1.
  EXPECT_EQ(table.BlobFile().Chains().ReadValue(1, 1), note);
  CloseJournal(table);

  // The hook may add the password and have the open try again.
  session->RemoveAllPasswords();
  std::pair<TDataSession*, int> adder{session, 0};
  session->SetPasswordHook(&adder, AddClave);
  TDataTable& again = OpenJournal();
  EXPECT_EQ(adder.second, 1);
  EXPECT_EQ(ImporteOf(again, 1), 77);
  CloseJournal(again);
}

// ---- Index file ----

TEST_F(DataTableTest, MissingIndexFileIsMadeAnewAndTheTableMarkedForRepair) {
  MakeJournal(JournalDefinition(false), [](TDataTable& table) {
    for (int n = 1; n <= 3; ++n) AppendRecord(table, n, "Asiento");
  });
  ASSERT_TRUE(std::filesystem::remove(Path("Diario.idx")));

  TDataTable& table = OpenJournal();
  EXPECT_TRUE(table.IndexNeedsRepair());
  EXPECT_EQ(table.GetRecordCount(), 3);
  EXPECT_EQ(ImporteOf(table, 3), 3);
  // The index definitions lived in the removed file, so the new one has none, although the three
  // records in the .dat file are intact.
  EXPECT_EQ(table.GetIndexCount(), 0u);
  const Bytes index = ReadRaw(Path("Diario.idx"));
  // The new file is 25088 bytes long: a 512-byte header and 24576 bytes after it, present even
  // with no index defined.
  ASSERT_EQ(index.size(), 512u + 24576u);
  EXPECT_EQ(index[8], 6);
  EXPECT_EQ(Slice(index, 9, 16), SignatureDigest());
  EXPECT_EQ(RawU32(index, 29), 1u);  // no pages
  CloseJournal(table);

  TDataTable& reopened = OpenJournal();
  // The repair mark belongs to the open that had to make the file. This second open finds an index
  // file and reports nothing, though no repair was run in between.
  EXPECT_FALSE(reopened.IndexNeedsRepair());
  CloseJournal(reopened);
}

TEST_F(DataTableTest, IndexBackupIsRestoredFromThisOrAnotherDirectory) {
  MakeJournal(JournalDefinition(false));
  TempFolder other;
  ASSERT_TRUE(other.ok());
  TDataDirectory* elsewhere = session->OpenDataDirectory("Copias", other.path());

  TDataTable& table = OpenJournal(true);
  const Bytes original = ReadRaw(Path("Diario.idx"));
  table.BackupIndexFile(*directory);
  EXPECT_EQ(ReadRaw(Path("Diario.ibk")), original);
  TIndexDesc extra = table.GetIndexDesc(1);
  extra.Name = "Otro";
  table.AddSecondaryIndexDesc(extra);
  // The flush puts the second definition into the .idx file, so the restore has something on disk
  // to undo and not just a change in memory.
  table.FlushBuffers(false, false, true, false, false);
  ASSERT_EQ(table.GetIndexCount(), 2u);
  // With these flags the restore uses up the .ibk file and the open table takes its definitions
  // from the restored file, so the count falls from 2 to 1.
  table.RestoreIndexFile(*directory, false, true);
  EXPECT_EQ(table.GetIndexCount(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("Diario.ibk")));

  // A backup kept elsewhere comes home under the same name.
  table.BackupIndexFile(*elsewhere);
  // The flags are now reversed: the copy in the other directory goes away, and the home directory
  // keeps an .ibk equal to the .idx file.
  table.RestoreIndexFile(*elsewhere, true, false);
  EXPECT_FALSE(std::filesystem::exists(other.File("Diario.ibk")));
  EXPECT_EQ(ReadRaw(Path("Diario.ibk")), ReadRaw(Path("Diario.idx")));
  CloseJournal(table);
}

// ---- Writing and change detection ----

TEST_F(DataTableTest, ChangesReachTheDiskOnlyThroughTheFlush) {
  MakeJournal(JournalDefinition());
  TDataTable& table = OpenJournal();
  const Bytes before = ReadRaw(Path("Diario.dat"));
  // The first four bytes of each file hold its change counter, which the rest of the test follows.
  const std::uint32_t dataCount = RawU32(before, 0);

  table.WriteLock();
  AppendRecord(table, 5, "Cinco");
  // The append has touched buffers alone; the file is still byte for byte what it was.
  EXPECT_EQ(ReadRaw(Path("Diario.dat")), before);
  table.FlushBuffers(false, false, false, false, false);
  table.WriteUnlock();
  const Bytes after = ReadRaw(Path("Diario.dat"));
  EXPECT_EQ(RawU32(after, 0), dataCount + 1);
  EXPECT_EQ(RawU32(after, 41), 1u);  // record count
  EXPECT_EQ(after.size(), before.size() + table.GetRecordSize());

  // A change of the BLOB file alone moves the data header's counter too:
  // it is the one that other processes compare.
  const std::uint32_t indexCount = RawU32(ReadRaw(Path("Diario.idx")), 0);
  const std::uint32_t blobCount = RawU32(ReadRaw(Path("Diario.blb")), 0);
  table.WriteLock();
  table.BlobFile().Chains().WriteValue(table.AllocateBlobID(), Value(100, 1));
  table.FlushBuffers(false, false, false, false, false);
  table.WriteUnlock();
  EXPECT_EQ(RawU32(ReadRaw(Path("Diario.dat")), 0), dataCount + 2);
  // No index page was touched, so this counter stands still while the data counter moves from
  // dataCount + 1 to dataCount + 2.
  EXPECT_EQ(RawU32(ReadRaw(Path("Diario.idx")), 0), indexCount);
  EXPECT_EQ(RawU32(ReadRaw(Path("Diario.blb")), 0), blobCount + 1);

  // Nothing changed, nothing written.
  table.FlushBuffers(false, false, false, false, false);
  EXPECT_EQ(RawU32(ReadRaw(Path("Diario.dat")), 0), dataCount + 2);
  CloseJournal(table);
}

TEST_F(DataTableTest, ExclusiveTemporaryTableDropsItsBuffersWhenDiscarded) {
  TDataTable& table = directory->CreateTable("Trabajo", "", true, JournalDefinition(false));
  const Bytes made = ReadRaw(Path("Trabajo.dat"));
  AppendRecord(table, 1, "uno");
  // The second argument asks to discard. For a table created as temporary this throws the
  // unwritten record away, leaving the file as it was made.
  directory->CloseTable(table, true, false, false, false);
  EXPECT_EQ(ReadRaw(Path("Trabajo.dat")), made);

  TDataTable& kept = directory->CreateTable("Otro", "", false, JournalDefinition(false));
  AppendRecord(kept, 1, "uno");
  // The same closing flags on a table not created as temporary still write the record: the count
  // at byte 41 is 1.
  directory->CloseTable(kept, true, false, false, false);
  EXPECT_EQ(RawU32(ReadRaw(Path("Otro.dat")), 41), 1u);
}

TEST_F(DataTableTest, AnotherProcessChangingOnlyABlobDropsAllThreeCaches) {
  MakeJournal(JournalDefinition());
  TDataTable& table = OpenJournal();
  table.WriteLock();
  AppendRecord(table, 9, "Nueve");
  // Gives the index file a first page, so that warm() has an index page 1 to load.
  TPageBuffer* page = table.IndexFile().TakeFreePage(nullptr, 0);
  ASSERT_NE(page, nullptr);
  table.ReleaseIndexPage(page);
  table.BlobFile().Chains().WriteValue(table.AllocateBlobID(), Value(300, 5));
  table.FlushBuffers(false, true, true, true, false);
  table.WriteUnlock();

  // Loads one record, one index page and one BLOB block and releases them at once; released
  // buffers stay cached, which the counts below rely on.
  auto warm = [&] {
    table.ReleaseRecordBuffer(table.GetRecordBuffer(nullptr, 1));
    table.ReleaseIndexPage(table.GetIndexPage(nullptr, 0, 1));
    table.ReleaseBlobBlock(table.GetBlobBlock(nullptr, 1));
  };
  warm();
  // False means that nobody else has changed the table since, so the warmed buffers survive the
  // lock.
  EXPECT_FALSE(table.ReadLock());
  table.ReadUnlock();
  EXPECT_GT(table.DataFile().GetCacheCount(), 0u);

  const Bytes note = Value(1200, 9);
  // The callback runs in the peer process for the command sent by Do(), and its return value comes
  // back as the answer, here the first block of the new value.
  TTablePeer peer(folder.path(), [&](char, TDataDirectory& d) {
    TDataTable& t = d.OpenTable("Diario", "", true, false, false, false, false, false);
    t.WriteLock();
    const std::uint32_t first = t.BlobFile().Chains().WriteValue(t.AllocateBlobID(), note);
    t.FlushBuffers(false, false, false, false, false);
    t.WriteUnlock();
    d.CloseTable(t, false, false, false, false);
    return static_cast<std::int32_t>(first);
  });
  ASSERT_TRUE(peer.Started());
  const std::int32_t first = peer.Do('b');
  ASSERT_GT(first, 0);
  EXPECT_EQ(peer.Finish(), 0);

  // The peer's change goes unnoticed until a lock is taken, so each cache still holds its one
  // buffer.
  EXPECT_EQ(table.DataFile().GetCacheCount(), 1u);
  EXPECT_EQ(table.IndexFile().GetCacheCount(), 1u);
  EXPECT_EQ(table.BlobFile().GetCacheCount(), 1u);
  // Taking the lock finds the data header's counter moved and returns true. All three caches are
  // emptied, although the peer wrote just a BLOB.
  EXPECT_TRUE(table.ReadLock());
  EXPECT_EQ(table.DataFile().GetCacheCount(), 0u);
  EXPECT_EQ(table.IndexFile().GetCacheCount(), 0u);
  EXPECT_EQ(table.BlobFile().GetCacheCount(), 0u);
  // The peer's value has BLOB ID 2, because ID 1 went to the value written before it started.
  EXPECT_EQ(table.BlobFile().Chains().ReadValue(static_cast<std::uint32_t>(first), 2), note);
  table.ReadUnlock();
  CloseJournal(table);
}

// ---- Failures ----

TEST_F(DataTableTest, FailedOpenLeavesNothingOpenAndNamesDatabaseAndTable) {
  const std::string longName(70, 'L');
  const struct {
    const char* name;
    // Run inside the loop just before the open, so it may rely on files that are made after this
    // array is set up.
    std::function<void()> damage;
    TErrorCode code;
  } cases[] = {
      {"NoExiste", [] {}, QUARIX_OSENOENT},
      {"Diario",
       [&] {
         Bytes raw = ReadRaw(Path("Diario.dat"));
         raw[8] = 99;  // a version no engine wrote
         WriteRaw(Path("Diario.dat"), raw);
       },
       QUARIX_BADSIGNATURE},
  };
  MakeJournal(JournalDefinition(false));
  for (const auto& c : cases) {
    c.damage();
    try {
      // The second argument is the name that errors report in place of the real one. It is cut to
      // 60 characters, so the 70 letters given here come back as 60.
      directory->OpenTable(c.name, longName, true, false, false, false, false, false);
      ADD_FAILURE() << c.name;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
      EXPECT_EQ(e.ErrorInfo().TableName, std::string(60, 'L')) << c.name;
      EXPECT_EQ(e.ErrorInfo().DatabaseName, folder.path()) << c.name;
    }
    EXPECT_EQ(directory->FindTable(c.name), nullptr) << c.name;
  }
  // Nothing holds the damaged table's files.
  directory->DeleteTable("Diario");
  EXPECT_FALSE(std::filesystem::exists(Path("Diario.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("Diario.idx")));
}

// ---- Files ----

TEST_F(DataTableTest, RenamingFilesPutsBackWhatMovedWhenOneCannotMove) {
  MakeJournal(JournalDefinition());
  // A foreign file already holding one of the target names makes the rename fail, and it must come
  // through untouched.
  TempFolder::Write(Path("Nuevo.idx"), "otra tabla");
  // Built from a directory and a name without being opened: renaming and deleting work on the
  // files of a closed table.
  TDataTable transient(*directory, "Diario");
  EXPECT_NE(CodeOf([&] { transient.RenameFiles(*directory, "Nuevo", false); }), QUARIX_NONE);
  for (const char* name : {"Diario.dat", "Diario.idx", "Diario.blb"})
    EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
  EXPECT_FALSE(std::filesystem::exists(Path("Nuevo.dat")));
  EXPECT_EQ(TempFolder::Read(Path("Nuevo.idx")), "otra tabla");

  ASSERT_TRUE(std::filesystem::remove(Path("Nuevo.idx")));
  transient.RenameFiles(*directory, "Nuevo", false);
  for (const char* name : {"Nuevo.dat", "Nuevo.idx", "Nuevo.blb"})
    EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;

  // Backup names replace an older backup.
  TempFolder::Write(Path("Nuevo.dbk"), "vieja");
  TDataTable renamed(*directory, "Nuevo");
  // True selects the backup extensions, so .dat becomes .dbk, .idx becomes .ibk and .blb becomes
  // .bbk under the same table name.
  renamed.RenameFiles(*directory, "Nuevo", true);
  for (const char* name : {"Nuevo.dbk", "Nuevo.ibk", "Nuevo.bbk"})
    EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
  EXPECT_NE(TempFolder::Read(Path("Nuevo.dbk")), "vieja");
  // The files now carry their backup names, so deleting the table's ordinary files finds none and
  // raises an error.
  EXPECT_EQ(CodeOf([&] { renamed.DeleteFiles(); }), QUARIX_OSENOENT);
}

}  // namespace
}  // namespace quarix
