/*
 * Checks that a directory's backup packs tables into one file, that a restore brings them back
 * byte for byte, and that a failed run of either leaves the files as they were. The fixture fills
 * three tables in the database folder and keeps backups and restored tables in two folders of
 * their own. A separate parser reads what the engine wrote, and a builder makes files for the
 * engine to refuse. Hooks record log and progress, and folder snapshots taken before and after a
 * call show what it changed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data_table_helpers.h"
#include "engine/core/storage/compression.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/os/os_time.h"
#include "engine/core/text/stored_values.h"

namespace quarix {
namespace {

// What the backup hooks were told.
struct THeard {
  // In the order the hook was called, which the tests compare line by line.
  std::vector<std::string> Log;
  // Label and percent of each report, also in call order; ExpectProgress relies on that order.
  std::vector<std::pair<std::string, int>> Progress;
};

// The line arrives as a view, so its text is copied to last beyond the call.
void HearLog(void* data, std::string_view line) {
  static_cast<THeard*>(data)->Log.emplace_back(line);
}

void HearProgress(void* data, std::string_view label, std::uint16_t percent) {
  static_cast<THeard*>(data)->Progress.emplace_back(std::string(label), percent);
}

// The directory is given the address of `heard`, which must live through each backup or restore it
// is to hear. Calling this again with another THeard moves the hooks to that one.
void Listen(TDataDirectory& directory, THeard& heard) {
  directory.SetBackupLogHook(&heard, &HearLog);
  directory.SetBackupProgressHook(&heard, &HearProgress);
}

// The sum is cut to eight bits. Multiples of 7 alone would repeat every 256 bytes; the `i / 251`
// term breaks that. With seed 1, byte 0 is 1 and byte 256 is 1 + 1792 + 1 = 1794, cut to 2, so a
// block copied to the wrong place shows.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return b;
}

using Snapshot = std::map<std::string, Bytes>;

// Reads only the top level of the folder. The map sorts the names, so the order in which the file
// system lists them does not matter.
Snapshot TakeSnapshot(const std::string& path) {
  Snapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    // A folder is entered with a slash and no bytes, so a file that turns into a folder, or the
    // reverse, shows as a changed name.
    if (entry.is_directory())
      files[name + "/"] = {};
    else
      files[name] = ReadRaw(entry.path().string());
  }
  return files;
}

void ExpectSameFiles(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> beforeNames, afterNames;
  for (const auto& [name, bytes] : before) beforeNames.push_back(name);
  for (const auto& [name, bytes] : after) afterNames.push_back(name);
  // The names come first and must match, since `at` below would throw on a file that has gone. A
  // left-over or newly made file also fails here.
  ASSERT_EQ(beforeNames, afterNames);
  for (const auto& [name, bytes] : before)
    EXPECT_TRUE(bytes == after.at(name)) << name << " changed";
}

// ---- An independent reader of the backup layout ----

struct TParsedCopy {
  std::string Name;
  // Length of the content before compression; for a packed copy the bytes in the backup differ
  // from it.
  std::int64_t Size = 0;
  // Stays 0 when the copy carries no compression marker.
  std::uint8_t Level = 0;
  Bytes Content;
};

// The copies stand in file order: data, index and, only when there are BLOB fields, the BLOB file.
struct TParsedTable {
  std::int32_t BlobFields = 0;
  std::vector<TParsedCopy> Copies;
};

// The fields follow the order of the backup itself: signature, version, time, description, the
// list of names and then the tables.
struct TParsedBackup {
  Bytes Digest;
  std::int64_t Version = 0;
  double Time = 0;
  std::string Description;
  std::vector<std::string> Names;
  std::vector<TParsedTable> Tables;
  // True when the last table ends exactly at the last byte, so nothing unexplained follows it.
  bool AtEnd = false;
};

// Walks the bytes once from front to back. It keeps a reference, so the bytes must outlive the
// reader. Running short throws, which fails the test that was parsing.
class TRawReader {
 public:
  explicit TRawReader(const Bytes& bytes) : bytes_(bytes) {}
  Bytes Take(std::size_t n) {
    if (at_ + n > bytes_.size()) throw std::runtime_error("short backup");
    Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  template <typename T>
  T Get() {
    // Fields are packed without padding, so a value may lie at an odd offset; it is copied out
    // instead of read through a pointer. The width of T decides how far the reader moves.
    const Bytes b = Take(sizeof(T));
    T value;
    std::memcpy(&value, b.data(), sizeof value);
    return value;
  }
  std::string Text() {
    // A text is one length byte followed by that many bytes, with no NUL: 255 at most.
    const Bytes b = Take(Get<std::uint8_t>());
    return std::string(b.begin(), b.end());
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

  // Fits the index and BLOB copies. The data copy is read piece by piece in ParseBackup, because
  // its table's BLOB field count stands between name and length.
  TParsedCopy Copy() {
    TParsedCopy copy;
    copy.Name = Text();
    copy.Size = Get<std::int64_t>();
    ReadContent(copy);
    return copy;
  }
  // The caller must have set Size, which tells where the content ends in both forms. A packed copy
  // begins with the 16-byte MD5 of a fixed text, then the level, then chunks that each carry their
  // packed length. Without the marker, Size plain bytes follow at once.
  void ReadContent(TParsedCopy& copy) {
    TMD5Digest marker;
    MD5String("QUARIX_COMP", marker);
    if (at_ + 16 <= bytes_.size() && std::memcmp(&bytes_[at_], marker.bytes, 16) == 0) {
      at_ += 16;
      copy.Level = Get<std::uint8_t>();
      // Size counts unpacked bytes, so the loop stops by what has come out and not by what was
      // read. An empty file has no chunks.
      while (static_cast<std::int64_t>(copy.Content.size()) < copy.Size) {
        const Bytes chunk = Take(Get<std::int32_t>());
        Bytes out;
        if (BuiltinDecompressBuffer(chunk.data(), static_cast<std::uint32_t>(chunk.size()), out) !=
            QUARIX_NONE)
          throw std::runtime_error("bad chunk");
        copy.Content.insert(copy.Content.end(), out.begin(), out.end());
      }
    } else {
      copy.Content = Take(static_cast<std::size_t>(copy.Size));
    }
  }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

// Parses the whole backup front to back; one count serves both the list of names and the tables
// after it.
TParsedBackup ParseBackup(const Bytes& bytes) {
  TRawReader in(bytes);
  TParsedBackup backup;
  backup.Digest = in.Take(16);
  backup.Version = in.Get<std::int64_t>();
  backup.Time = in.Get<double>();
  backup.Description = in.Text();
  const auto count = in.Get<std::int32_t>();
  for (std::int32_t i = 0; i < count; ++i) backup.Names.push_back(in.Text());
  for (std::int32_t i = 0; i < count; ++i) {
    TParsedTable table;
    TParsedCopy data;
    // The order here is name, BLOB field count, length, content; only the data copy has the count
    // in the middle.
    data.Name = in.Text();
    table.BlobFields = in.Get<std::int32_t>();
    data.Size = in.Get<std::int64_t>();
    in.ReadContent(data);
    table.Copies.push_back(std::move(data));
    table.Copies.push_back(in.Copy());
    if (table.BlobFields > 0) table.Copies.push_back(in.Copy());
    backup.Tables.push_back(std::move(table));
  }
  backup.AtEnd = in.AtEnd();
  return backup;
}

// ---- Hand-made backups ----

class TBackupBuilder {
 public:
  // A count of -2 stands for the true number of names. Any other value is written as given, so a
  // test can claim -1 tables or far more than there are.
  explicit TBackupBuilder(const std::vector<std::string>& names, std::int32_t count = -2) {
    Raw(Bytes(GetEngine().SignatureDigest().bytes, GetEngine().SignatureDigest().bytes + 16));
    Put<std::int64_t>(42600);
    Put<double>(45000.5);
    Text("Hecha a mano");
    Put<std::int32_t>(count == -2 ? static_cast<std::int32_t>(names.size()) : count);
    for (const std::string& name : names) Text(name);
  }
  template <typename T>
  TBackupBuilder& Put(T value) {
    // Writes the value at the width of T. Callers name T outright, since a bare literal would be
    // written as an int.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
    return *this;
  }
  TBackupBuilder& Text(const std::string& text) {
    // The length goes into one byte, so a text must stay within 255 bytes for the entry to be well
    // formed.
    bytes_.push_back(static_cast<std::uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  TBackupBuilder& Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A named plain copy.
  TBackupBuilder& File(const std::string& name, const Bytes& content) {
    Text(name);
    Put<std::int64_t>(static_cast<std::int64_t>(content.size()));
    return Raw(content);
  }
  // A table entry of plain copies; a BLOB file when one is given.
  TBackupBuilder& Table(const std::string& dataName, const Bytes& data,
                        const std::string& indexName, const Bytes& index,
                        const std::string& blobName = {}, const Bytes& blob = {},
                        std::int32_t blobFields = -1) {
    Text(dataName);
    // A BLOB field count of zero or more is written as given, even if it disagrees with the
    // copies. Otherwise it is 1 with a BLOB name and 0 without.
    Put<std::int32_t>(blobFields >= 0 ? blobFields : blobName.empty() ? 0 : 1);
    Put<std::int64_t>(static_cast<std::int64_t>(data.size()));
    Raw(data);
    File(indexName, index);
    // Follows the BLOB name, not the count above it.
    if (!blobName.empty()) File(blobName, blob);
    return *this;
  }
  const Bytes& Bytes_() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The database folder belongs to the base fixture. `store` holds backup files and `target`
// receives restores, so a snapshot of the database folder is never disturbed by the backup file.
class TableBackupTest : public TableFolderTest {
 protected:
  // The base SetUp runs first because the session used below comes from it. Diario has a BLOB
  // file, while Mayor and Cuentas have only data and index, so both table layouts pass through
  // each full backup.
  void SetUp() override {
    TableFolderTest::SetUp();
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(target.ok());
    session->SetProgressSteps(10);
    MakeJournal(JournalDefinition(true), [](TDataTable& table) {
      for (int i = 1; i <= 40; ++i) AppendRecord(table, i, "Asiento " + std::to_string(i));
      // Two values of different length and seed, so the BLOB file has content of its own to
      // compare.
      table.BlobFile().Chains().WriteValue(table.AllocateBlobID(), Pattern(3000, 1));
      table.BlobFile().Chains().WriteValue(table.AllocateBlobID(), Pattern(700, 9));
    });
    // Large enough for the copies to run over several chunks.
    MakeJournal(
        JournalDefinition(false),
        [](TDataTable& table) {
          for (int i = 1; i <= 3000; ++i) AppendRecord(table, i, "Cuenta " + std::to_string(i));
        },
        "Mayor");
    MakeJournal(
        JournalDefinition(false),
        [](TDataTable& table) {
          for (int i = 1; i <= 3; ++i) AppendRecord(table, i, "Saldo");
        },
        "Cuentas");
    backupFile = store.File("copia.qbk");
  }

  // One more record, so that a restore that took place would show.
  void ChangeTable(const std::string& name) {
    TDataTable& table = OpenJournal(true, nullptr, name);
    AppendRecord(table, 99999, "Cambio");
    // Flushed and closed so that the change is in the files the tests read and the table no longer
    // counts as in use.
    table.FlushBuffers(false, false, false, false, false);
    CloseJournal(table);
  }

  // Looks at the top level only, for the extension an unfinished copy would leave behind.
  static bool NoTemporaryFiles(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.path().extension() == ".tmp") return false;
    return true;
  }

  std::string Database() const { return folder.path(); }

  TempFolder store;
  TempFolder target;
  std::string backupFile;
};

// A line that begins with `prefix` and ends in a date and time.
void ExpectDated(const std::string& line, const std::string& prefix) {
  // Stops here if the prefix differs. A line shorter than the prefix also fails here, so the
  // `substr` below cannot start past its end.
  ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
  EXPECT_TRUE(IsDateTimeText(line.substr(prefix.size()))) << line;
}

// Every label's reports start at 0, never go back, and reach 100 exactly
// once, at the end.
void ExpectProgress(const THeard& heard, const std::vector<std::string>& labels) {
  std::vector<std::string> seen;
  std::map<std::string, std::vector<int>> percents;
  for (const auto& [label, percent] : heard.Progress) {
    // A label is noted whenever it differs from the one before. Reports for A, A, B give A, B, but
    // A, B, A gives three entries and fails, so files may not be reported interleaved.
    if (seen.empty() || seen.back() != label) seen.push_back(label);
    percents[label].push_back(percent);
  }
  EXPECT_EQ(seen, labels);
  for (const auto& [label, list] : percents) {
    EXPECT_EQ(list.front(), 0) << label;
    EXPECT_EQ(list.back(), 100) << label;
    EXPECT_EQ(std::count(list.begin(), list.end(), 100), 1) << label;
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << label;
  }
}

// Goes the full round once plain and once compressed: back up, read the information, parse the
// layout, compare the log and progress, restore elsewhere and use the result.
TEST_F(TableBackupTest, BackupAndRestoreGiveByteEqualTablesAtEveryLevel) {
  // In the order the copies stand in the backup; the names parsed from it are compared with this
  // list as a whole.
  const std::vector<std::string> files = {"Diario.dat", "Diario.idx",  "Diario.blb", "Mayor.dat",
                                          "Mayor.idx",  "Cuentas.dat", "Cuentas.idx"};
  for (const std::uint8_t level : {0, 6}) {
    SCOPED_TRACE("level " + std::to_string(level));
    THeard heard;
    Listen(*directory, heard);
    const double before = OSGetLocalDateTime();
    // Surrounding spaces and a file extension are accepted in the names; the names read back below
    // show both removed.
    ASSERT_TRUE(directory->Backup(backupFile, "Copia de marzo", true, true,
                                  {"Diario", " Mayor ", "Cuentas.dat"}, level));
    const double after = OSGetLocalDateTime();
    std::map<std::string, Bytes> original;
    for (const std::string& name : files) original[name] = ReadRaw(Path(name));

    // What the backup says of itself.
    std::string description;
    std::vector<std::string> names;
    TDateTime when = 0;
    ASSERT_TRUE(directory->GetBackupInfo(backupFile, description, names, when));
    EXPECT_EQ(description, "Copia de marzo");
    EXPECT_EQ(names, (std::vector<std::string>{"Diario", "Mayor", "Cuentas"}));
    // The clock was read on either side of the backup, so the stored time must lie between the
    // two.
    EXPECT_GE(when, before);
    EXPECT_LE(when, after);

    // The layout, read independently.
    const TParsedBackup parsed = ParseBackup(ReadRaw(backupFile));
    EXPECT_TRUE(parsed.AtEnd);
    EXPECT_EQ(parsed.Version, 42600);
    EXPECT_TRUE(std::equal(parsed.Digest.begin(), parsed.Digest.end(),
                           GetEngine().SignatureDigest().bytes));
    ASSERT_EQ(parsed.Tables.size(), 3u);
    EXPECT_EQ(parsed.Tables[0].BlobFields, 1);
    EXPECT_EQ(parsed.Tables[1].BlobFields, 0);
    std::vector<std::string> copied;
    for (const TParsedTable& table : parsed.Tables) {
      for (const TParsedCopy& copy : table.Copies) {
        copied.push_back(copy.Name);
        // At level 0 the parser finds no marker and reports 0; at 6 the level comes from the file.
        EXPECT_EQ(copy.Level, level) << copy.Name;
        EXPECT_EQ(copy.Size, static_cast<std::int64_t>(original.at(copy.Name).size()));
        EXPECT_TRUE(copy.Content == original.at(copy.Name)) << copy.Name;
      }
    }
    EXPECT_EQ(copied, files);
    // Guards the test's own data: were Mayor.dat to shrink below two chunks, copying over several
    // chunks would go untested without notice.
    EXPECT_GT(original.at("Mayor.dat").size(), 2u * kCopyChunkSize);

    const std::string db = Database();
    // The backup log says "(index)", while the progress labels and the restore log say
    // "(indexes)". The sizes are those of the original files, also when the copies are compressed.
    const std::vector<std::string> middle = {
        "Backup file " + backupFile + " created",
        "Starting backup of table Diario",
        "Backing up table Diario (data) " + std::to_string(original["Diario.dat"].size()) +
            " bytes",
        "Backing up table Diario (index) " + std::to_string(original["Diario.idx"].size()) +
            " bytes",
        "Backing up table Diario (BLOBs) " + std::to_string(original["Diario.blb"].size()) +
            " bytes",
        "Backup of table Diario completed",
        "Starting backup of table Mayor",
        "Backing up table Mayor (data) " + std::to_string(original["Mayor.dat"].size()) + " bytes",
        "Backing up table Mayor (index) " + std::to_string(original["Mayor.idx"].size()) + " bytes",
        "Backup of table Mayor completed",
        "Starting backup of table Cuentas",
        "Backing up table Cuentas (data) " + std::to_string(original["Cuentas.dat"].size()) +
            " bytes",
        "Backing up table Cuentas (index) " + std::to_string(original["Cuentas.idx"].size()) +
            " bytes",
        "Backup of table Cuentas completed"};
    // The first and last lines end in a time, so they are checked apart from the fixed ones
    // between them: hence the 2.
    ASSERT_EQ(heard.Log.size(), middle.size() + 2);
    ExpectDated(heard.Log.front(), "Backup of database " + db + " started at ");
    EXPECT_EQ(std::vector<std::string>(heard.Log.begin() + 1, heard.Log.end() - 1), middle);
    ExpectDated(heard.Log.back(), "Backup of database " + db + " completed at ");
    ExpectProgress(heard, {"Diario (data)", "Diario (indexes)", "Diario (BLOBs)", "Mayor (data)",
                           "Mayor (indexes)", "Cuentas (data)", "Cuentas (indexes)"});

    // Into an empty folder, named in another case.
    std::filesystem::remove_all(target.path());
    // The pass before left its tables here; starting empty proves that this level's backup alone
    // supplies the files.
    std::filesystem::create_directory(target.path());
    TDataDirectory* into = session->OpenDataDirectory("Destino", target.path());
    THeard restored;
    Listen(*into, restored);
    // Names match without regard to case and may carry an extension, yet the files take the
    // spelling held in the backup.
    ASSERT_TRUE(into->Restore(backupFile, {"diario", "MAYOR.DAT", "Cuentas"}, true, true));
    for (const std::string& name : files)
      EXPECT_TRUE(ReadRaw(target.File(name)) == original.at(name)) << name;
    EXPECT_TRUE(NoTemporaryFiles(target.path()));
    EXPECT_TRUE(NoTemporaryFiles(store.path()));

    const std::string tdb = target.path();
    // 16 lines: start, file read and end make 3, Diario with three files makes 5, and Mayor and
    // Cuentas with two files each make 4 apiece.
    ASSERT_EQ(restored.Log.size(), 16u);
    ExpectDated(restored.Log.front(), "Restore of database " + tdb + " started at ");
    EXPECT_EQ(restored.Log[1], "Backup file " + backupFile + " read");
    EXPECT_EQ(restored.Log[2], "Starting restore of table Diario");
    EXPECT_EQ(restored.Log[3], "Restoring table Diario (data) " +
                                   std::to_string(original["Diario.dat"].size()) + " bytes");
    EXPECT_EQ(restored.Log[4], "Restoring table Diario (indexes) " +
                                   std::to_string(original["Diario.idx"].size()) + " bytes");
    EXPECT_EQ(restored.Log[5], "Restoring table Diario (BLOBs) " +
                                   std::to_string(original["Diario.blb"].size()) + " bytes");
    EXPECT_EQ(restored.Log[6], "Restore of table Diario completed");
    EXPECT_EQ(restored.Log[7], "Starting restore of table Mayor");
    EXPECT_EQ(restored.Log[14], "Restore of table Cuentas completed");
    ExpectDated(restored.Log.back(), "Restore of database " + tdb + " completed at ");
    ExpectProgress(restored, {"Diario (data)", "Diario (indexes)", "Diario (BLOBs)", "Mayor (data)",
                              "Mayor (indexes)", "Cuentas (data)", "Cuentas (indexes)"});

    // The restored table works.
    TDataTable& diario = OpenJournal(false, into);
    // Equal bytes are not the whole check: the table must also open and give its records.
    EXPECT_EQ(diario.GetRecordCount(), 40);
    EXPECT_EQ(ImporteOf(diario, 40), 40);
    CloseJournal(diario);
    // Closed before `restored`, whose address its hooks hold, goes out of scope, and so that the
    // next pass opens the emptied folder afresh.
    session->CloseDataDirectory(into);
  }
}

// Covers what a restore must respect in a folder that already has the tables: the list of names,
// tables kept open while idle, and the spelling of existing files.
TEST_F(TableBackupTest, RestoreReplacesAnIdleTableAndKeepsTheFilesSpelling) {
  ASSERT_TRUE(directory->Backup(backupFile, "", false, false, {"Diario", "Mayor"}, 6));
  const Bytes diario = ReadRaw(Path("Diario.dat"));
  const Bytes mayor = ReadRaw(Path("Mayor.dat"));
  // Both tables move away from the backup, though only Diario will be asked for. Mayor staying
  // changed shows that the list is honoured.
  ChangeTable("Diario");
  ChangeTable("Mayor");

  // Kept open while idle, the table's caches must not outlive the restore.
  directory->SetKeepTablesOpen(true);
  CloseJournal(OpenJournal());
  // The closed table is still held by the directory, which is the state the restore has to cope
  // with.
  ASSERT_EQ(directory->TableCount(), 1u);

  // A list that names no table of the file reads it all and writes nothing.
  THeard heard;
  Listen(*directory, heard);
  const Snapshot before = TakeSnapshot(folder.path());
  ASSERT_TRUE(directory->Restore(backupFile, {"Otra"}, false, false));
  ExpectSameFiles(before, TakeSnapshot(folder.path()));
  // Only the start, the file read and the end are logged; no table is begun, so there is no
  // progress either.
  ASSERT_EQ(heard.Log.size(), 3u);
  EXPECT_EQ(heard.Progress.size(), 0u);

  ASSERT_TRUE(directory->Restore(backupFile, {"DIARIO"}, false, false)) << heard.Log.back();
  EXPECT_TRUE(ReadRaw(Path("Diario.dat")) == diario);
  EXPECT_FALSE(ReadRaw(Path("Mayor.dat")) == mayor);
  TDataTable& table = OpenJournal();
  // 40 and not 41: the added record is gone from what the directory serves as well as from the
  // file.
  EXPECT_EQ(table.GetRecordCount(), 40);
  CloseJournal(table);
  directory->SetKeepTablesOpen(false);
  // Lets go of the idle table before its files are renamed underneath it.
  directory->CloseIdleTables();

  // A table whose files are spelt in another case is restored into them,
  // without a twin beside them.
  for (const char* extension : {".dat", ".idx", ".blb"})
    std::filesystem::rename(Path(std::string("Diario") + extension),
                            Path(std::string("DIARIO") + extension));
  ASSERT_TRUE(directory->Restore(backupFile, {"Diario"}, false, false));
  // The existing spelling wins over the one in the backup, unlike a restore into an empty folder.
  EXPECT_TRUE(ReadRaw(Path("DIARIO.dat")) == diario);
  EXPECT_FALSE(std::filesystem::exists(Path("Diario.dat")));
  EXPECT_TRUE(NoTemporaryFiles(folder.path()));
}

// The peer opens Diario on 'o' and closes it on 'c'.
TTablePeer::THandler HoldingPeer(TDataTable*& held) {
  // The handler keeps a reference to `held`, so the pointer must outlive the peer; the table stays
  // open between two commands through it. 0 means done; -1 is an unknown command, or a close with
  // nothing open.
  return [&held](char command, TDataDirectory& d) -> std::int32_t {
    if (command == 'o') {
      held = &d.OpenTable("Diario", "", true, false, false, false, false, false);
      return 0;
    }
    if (command == 'c' && held != nullptr) {
      d.CloseTable(*held, false, false, false, false);
      held = nullptr;
      return 0;
    }
    return -1;
  };
}

// Tries each kind of holder in turn: another process, a cursor of the same directory, another
// session, and last a file without write permission. All are refused with the same error, and the
// table is restored once it is free.
TEST_F(TableBackupTest, ATableInUseIsNotRestoredAndStaysAsItWas) {
  ASSERT_TRUE(directory->Backup(backupFile, "", false, false, {"Diario"}, 0));
  const Bytes saved = ReadRaw(Path("Diario.dat"));
  ChangeTable("Diario");
  THeard heard;
  Listen(*directory, heard);
  // Compared whole, error number included, so a refusal for some other reason does not pass.
  const std::string refused = "Error during restore of database " + Database() +
                              " - QUARIX Engine Error # 11013 Access denied to table or backup "
                              "file 'Diario'";

  // Another process.
  TDataTable* held = nullptr;
  TTablePeer peer(folder.path(), HoldingPeer(held));
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('o'), 0);
  // Taken once the peer has the table open, so that the comparison covers the restore and nothing
  // the opening did.
  Snapshot before = TakeSnapshot(folder.path());
  EXPECT_FALSE(directory->Restore(backupFile, {"Diario"}, true, true));
  ASSERT_FALSE(heard.Log.empty());
  EXPECT_EQ(heard.Log.back(), refused);
  ExpectSameFiles(before, TakeSnapshot(folder.path()));
  ASSERT_EQ(peer.Do('c'), 0);

  // A cursor of this directory, and another session of this process.
  TDataTable& mine = OpenJournal();
  EXPECT_FALSE(directory->Restore(backupFile, {"Diario"}, true, true));
  EXPECT_EQ(heard.Log.back(), refused);
  CloseJournal(mine);
  TDataSession* other = engine.CreateSession();
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Otra", folder.path());
  TDataTable& theirs = OpenJournal(false, otherDirectory);
  // Taken again, since tables were opened and closed after the last snapshot.
  before = TakeSnapshot(folder.path());
  EXPECT_FALSE(directory->Restore(backupFile, {"Diario"}, true, true));
  EXPECT_EQ(heard.Log.back(), refused);
  ExpectSameFiles(before, TakeSnapshot(folder.path()));
  CloseJournal(theirs);
  EXPECT_TRUE(NoTemporaryFiles(folder.path()));

  // A file that may not be written is not replaced either.
  std::filesystem::permissions(Path("Diario.blb"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  before = TakeSnapshot(folder.path());
  // Only the BLOB file is read-only, yet data and index must stay too: a table is replaced as a
  // whole or not at all.
  EXPECT_FALSE(directory->Restore(backupFile, {"Diario"}, true, true));
  EXPECT_EQ(heard.Log.back(), refused);
  ExpectSameFiles(before, TakeSnapshot(folder.path()));
  std::filesystem::permissions(Path("Diario.blb"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);

  // Free again, it is restored.
  EXPECT_TRUE(directory->Restore(backupFile, {"Diario"}, true, true));
  // The earlier refusals left no hold on the table, and the record added by ChangeTable is gone.
  EXPECT_TRUE(ReadRaw(Path("Diario.dat")) == saved);
  EXPECT_EQ(peer.Finish(), 0);
}

// Forces a failure after part of a table has been put in place, so the way back is tested and not
// only the checks made beforehand.
TEST_F(TableBackupTest, ARestoreThatFailsWhileSwappingPutsTheOldFilesBack) {
  ASSERT_TRUE(directory->Backup(backupFile, "", false, false, {"Diario"}, 0));
  ChangeTable("Diario");
  // The index cannot take its name: the data file, already swapped in,
  // must go back.
  std::filesystem::remove(Path("Diario.idx"));
  // A file cannot be renamed over a folder, so this makes the swap of the index fail.
  std::filesystem::create_directory(Path("Diario.idx"));
  // The folder is part of the snapshot as "Diario.idx/". The later comparison thus covers its
  // being left alone, the changed data file coming back, and no temporary file remaining.
  const Snapshot before = TakeSnapshot(folder.path());
  THeard heard;
  Listen(*directory, heard);
  EXPECT_FALSE(directory->Restore(backupFile, {"Diario"}, true, true));
  ExpectSameFiles(before, TakeSnapshot(folder.path()));
  EXPECT_TRUE(std::filesystem::is_directory(Path("Diario.idx")));
  const std::string error = "Error during restore of database " + Database() + " - ";
  EXPECT_EQ(heard.Log.back().substr(0, error.size()), error);
}

// Collects broken backups first and then restores each one. For each, the call must fail, the
// database folder must stay the same byte for byte, and no table may have been started.
TEST_F(TableBackupTest, DamagedOrHostileBackupsChangeNothing) {
  const Bytes data = ReadRaw(Path("Diario.dat"));
  const Bytes index = ReadRaw(Path("Diario.idx"));
  const Bytes blob = ReadRaw(Path("Diario.blb"));
  std::vector<std::pair<std::string, Bytes>> cases;

  for (const std::uint8_t level : {0, 6}) {
    ASSERT_TRUE(directory->Backup(backupFile, "", false, false, {"Diario", "Mayor"}, level));
    const Bytes whole = ReadRaw(backupFile);
    // The cuts fall in different parts. 10 lies inside the 16-byte signature. 40 lies inside the
    // first name: 16 + 8 + 8 + 1 + 4 bytes come before it, so it starts at 37. The others fall in
    // the copies, the last just one byte short.
    for (const std::size_t cut : {std::size_t{10}, std::size_t{40}, whole.size() / 3,
                                  whole.size() - 200, whole.size() - 1}) {
      cases.emplace_back("level " + std::to_string(level) + " cut at " + std::to_string(cut),
                         Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
  }
  const std::vector<std::string> one = {"Diario"};
  // Returns a copy of the bytes, so they outlive the temporary builder.
  auto with = [&](TBackupBuilder builder) { return builder.Bytes_(); };
  cases.emplace_back("parent folder",
                     with(TBackupBuilder(one).Table("../x.dat", data, "../x.idx", index)));
  cases.emplace_back("index in the parent folder",
                     with(TBackupBuilder(one).Table("Diario.dat", data, "../Diario.idx", index)));
  cases.emplace_back("backslash",
                     with(TBackupBuilder(one).Table("..\\Diario.dat", data, "Diario.idx", index)));
  cases.emplace_back("absolute path", with(TBackupBuilder(one).Table(folder.File("Diario.dat"),
                                                                     data, "Diario.idx", index)));
  // The name is a plain one inside the folder but belongs to another table; accepting it would
  // overwrite Mayor's index.
  cases.emplace_back("another table's file",
                     with(TBackupBuilder(one).Table("Diario.dat", data, "Mayor.idx", index)));
  // Here the table name itself agrees with its data file; it is the index entry that would land on
  // the lock file.
  cases.emplace_back(
      "the lock file",
      with(TBackupBuilder({"quarix"}).Table("quarix.dat", data, "quarix.lck", index)));
  // The two names differ only in case and count as the same file.
  cases.emplace_back("one file twice",
                     with(TBackupBuilder(one).Table("Diario.dat", data, "DIARIO.DAT", index)));
  cases.emplace_back(
      "BLOB named as the index",
      with(TBackupBuilder(one).Table("Diario.dat", data, "Diario.idx", index, "Diario.idx", blob)));
  // All names and contents are in order; only the count of 129 is wrong.
  cases.emplace_back("too many BLOB fields",
                     with(TBackupBuilder(one).Table("Diario.dat", data, "Diario.idx", index,
                                                    "Diario.blb", blob, 129)));
  cases.emplace_back("negative table count", with(TBackupBuilder(one, -1)));
  // Claims 1073741824 tables with a single name present. The count must be refused without taking
  // it at its word.
  cases.emplace_back("table count beyond the file", with(TBackupBuilder(one, 1 << 30)));
  cases.emplace_back(
      "negative length",
      with(TBackupBuilder(one).Text("Diario.dat").Put<std::int32_t>(0).Put<std::int64_t>(-5)));
  // The length runs 100 bytes past the data actually present.
  cases.emplace_back("length beyond the file",
                     with(TBackupBuilder(one)
                              .Text("Diario.dat")
                              .Put<std::int32_t>(0)
                              .Put<std::int64_t>(static_cast<std::int64_t>(data.size()) + 100)
                              .Raw(data)));
  // The first table is sound and the second has a bad index name. Diario must not be replaced
  // either, so the whole backup has to be checked before the first table is put in place.
  cases.emplace_back("second table damaged",
                     with(TBackupBuilder({"Diario", "Mayor"})
                              .Table("Diario.dat", data, "Diario.idx", index, "Diario.blb", blob)
                              .Table("Mayor.dat", data, "../Mayor.idx", index)));

  // Makes the live tables differ from the good parts of the backups, so that even a partial
  // restore would change the snapshot.
  ChangeTable("Diario");
  ChangeTable("Mayor");
  const std::string parent = std::filesystem::path(folder.path()).parent_path().string();
  THeard heard;
  Listen(*directory, heard);
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteRaw(backupFile, bytes);
    const Snapshot before = TakeSnapshot(folder.path());
    heard.Log.clear();
    // The list names the tables of all the cases, `x` and `quarix` included, so no case gets by
    // merely because its table was not asked for.
    EXPECT_FALSE(directory->Restore(backupFile, {"Diario", "Mayor", "x", "quarix"}, true, true));
    ExpectSameFiles(before, TakeSnapshot(folder.path()));
    // The snapshot sees only the database folder, so the places that "../" would reach are looked
    // at separately.
    EXPECT_FALSE(std::filesystem::exists(parent + "/x.dat"));
    EXPECT_FALSE(std::filesystem::exists(parent + "/Diario.idx"));
    ASSERT_FALSE(heard.Log.empty());
    const std::string error = "Error during restore of database " + Database() + " - ";
    EXPECT_EQ(heard.Log.back().substr(0, error.size()), error);
    // No line may announce a table: the refusal has to come before the first one is begun.
    EXPECT_EQ(std::count_if(
                  heard.Log.begin(), heard.Log.end(),
                  [](const std::string& line) { return line.rfind("Starting restore", 0) == 0; }),
              0);
  }
}

// A file is known by its signature first, and a list of names that breaks off is no backup either.
TEST_F(TableBackupTest, AForeignFileIsNoBackup) {
  Bytes foreign = TBackupBuilder({"Diario"}).Bytes_();
  // Flips one bit inside the signature; the rest stays well formed, so the signature alone
  // decides.
  foreign[3] ^= 0x40;
  WriteRaw(backupFile, foreign);
  std::string description = "antes";
  std::vector<std::string> names;
  TDateTime when = 0;
  EXPECT_FALSE(directory->GetBackupInfo(backupFile, description, names, when));
  EXPECT_TRUE(names.empty());

  THeard heard;
  Listen(*directory, heard);
  EXPECT_FALSE(directory->Restore(backupFile, {"Diario"}, true, true));
  EXPECT_EQ(heard.Log.back(), "Error during restore of database " + Database() +
                                  " - QUARIX Engine Error # 12036 The table or backup file '" +
                                  backupFile + "' is not valid");

  // Missing and truncated files are no backups either.
  EXPECT_FALSE(directory->GetBackupInfo(store.File("nada.qbk"), description, names, when));
  const Bytes whole = TBackupBuilder({"Diario", "Mayor"}).Bytes_();
  // Drops the last two letters of "Mayor", so the list breaks off inside the second name.
  WriteRaw(backupFile, Bytes(whole.begin(), whole.end() - 2));
  EXPECT_FALSE(directory->GetBackupInfo(backupFile, description, names, when));
  // What was read before the break stays in the arguments although the call returns false, so a
  // caller must go by the result and not by filled-in names.
  EXPECT_EQ(description, "Hecha a mano");
  EXPECT_EQ(names, std::vector<std::string>{"Diario"});
}

// A backup must not touch the earlier file of the same name until it has succeeded. Failures are
// tried in the arguments, in the permissions and in the middle of writing, and at the end a good
// backup takes its place.
TEST_F(TableBackupTest, AFailedBackupKeepsThePreviousOne) {
  ASSERT_TRUE(directory->Backup(backupFile, "Primera", false, false, {"Diario", "Mayor"}, 0));
  const Bytes previous = ReadRaw(backupFile);
  THeard heard;
  Listen(*directory, heard);
  const std::string error =
      "Error during backup of database " + Database() + " - QUARIX Engine Error # ";
  // Three of the lists begin with a table that can be copied, so the failure comes with work
  // possibly under way; in the other the compression level is at fault.
  const std::vector<std::pair<std::vector<std::string>, std::uint8_t>> failing = {
      {{"Diario", "Ninguna"}, 0},     // 11010: a table that cannot be read
      {{"Diario"}, 10},               // 15001: no such compression level
      {{"Diario", "../Diario"}, 0},   // 11013: a table outside the database
      {{"Diario", "sub/Mayor"}, 6}};  // 11013
  for (const auto& [names, level] : failing) {
    SCOPED_TRACE(names.back());
    heard.Log.clear();
    EXPECT_FALSE(directory->Backup(backupFile, "Segunda", true, true, names, level));
    // The earlier bytes must still be there, and no half-written file beside them.
    EXPECT_TRUE(ReadRaw(backupFile) == previous);
    EXPECT_TRUE(NoTemporaryFiles(store.path()));
    ASSERT_FALSE(heard.Log.empty());
    EXPECT_EQ(heard.Log.back().substr(0, error.size()), error);
  }
  // Tables opened for the failed backups have been let go again.
  EXPECT_EQ(directory->TableCount(), 0u);

  // Nor is a backup file that may not be written replaced.
  std::filesystem::permissions(backupFile,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  heard.Log.clear();
  // The folder would allow a new file to be renamed over the old one, so the refusal must come
  // from looking at the old file's own permission.
  EXPECT_FALSE(directory->Backup(backupFile, "Segunda", true, true, {"Diario"}, 0));
  EXPECT_EQ(heard.Log.back(),
            error + "11013 Access denied to table or backup file '" + backupFile + "'");
  EXPECT_TRUE(ReadRaw(backupFile) == previous);
  EXPECT_TRUE(NoTemporaryFiles(store.path()));
  std::filesystem::permissions(backupFile, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);

  // Writes that fail half way, in a process that may not grow files.
  TTablePeer peer(folder.path(), [&](char, TDataDirectory& d) -> std::int32_t {
    // Ignoring the signal makes a write beyond the limit fail with an error instead of ending the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    // Lowers the hard limit too, which an ordinary process cannot raise again; this is why it
    // happens in the peer and not in the test's own process.
    const rlimit limit{65536, 65536};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    THeard told;
    Listen(d, told);
    // The codes tell the steps apart: 10 when the limit could not be set, 11 when the backup
    // succeeded in spite of it, 12 when the last log line is not the expected error.
    if (d.Backup(backupFile, "Segunda", true, true, {"Diario", "Mayor"}, 0)) return 11;
    return !told.Log.empty() && told.Log.back().rfind(error, 0) == 0 ? 0 : 12;
  });
  ASSERT_TRUE(peer.Started());
  EXPECT_EQ(peer.Do('b'), 0);
  EXPECT_EQ(peer.Finish(), 0);
  EXPECT_TRUE(ReadRaw(backupFile) == previous);
  EXPECT_TRUE(NoTemporaryFiles(store.path()));

  // One that succeeds replaces it.
  ASSERT_TRUE(directory->Backup(backupFile, "Tercera", false, false, {"Cuentas"}, 0));
  std::string description;
  std::vector<std::string> names;
  TDateTime when = 0;
  ASSERT_TRUE(directory->GetBackupInfo(backupFile, description, names, when));
  EXPECT_EQ(description, "Tercera");
  // Only Cuentas is listed: the new backup replaces the old one and does not add to it.
  EXPECT_EQ(names, std::vector<std::string>{"Cuentas"});
  EXPECT_TRUE(NoTemporaryFiles(store.path()));
}

// Takes Diario from disk to memory, from there to a second backup, and back to disk in another
// folder, compressed the first time and plain the second.
TEST_F(TableBackupTest, TheMemoryDatabaseBacksUpAndRestoresLikeAFolder) {
  ASSERT_TRUE(directory->Backup(backupFile, "", false, false, {"Diario"}, 6));
  const Bytes data = ReadRaw(Path("Diario.dat"));
  const Bytes blob = ReadRaw(Path("Diario.blb"));
  // The name "Memory" with an empty path gives the memory database, as the check below confirms.
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "");
  ASSERT_TRUE(memory->IsMemory());
  ASSERT_TRUE(memory->Restore(backupFile, {"Diario"}, false, false));
  TDataTable& table = OpenJournal(false, memory);
  EXPECT_EQ(table.GetRecordCount(), 40);
  EXPECT_EQ(ImporteOf(table, 7), 7);
  CloseJournal(table);

  const std::string again = store.File("memoria.qbk");
  ASSERT_TRUE(memory->Backup(again, "", false, false, {"Diario"}, 0));
  TDataDirectory* into = session->OpenDataDirectory("Destino", target.path());
  ASSERT_TRUE(into->Restore(again, {"Diario"}, false, false));
  // After both trips the data must equal the original file, so memory adds and loses nothing on
  // the way.
  EXPECT_TRUE(ReadRaw(target.File("Diario.dat")) == data);
  EXPECT_TRUE(ReadRaw(target.File("Diario.blb")) == blob);
  memory->DeleteTable("Diario");
  std::vector<std::string> left;
  // Files in memory have no folder to list, so left-over temporary files are looked for in the
  // registry.
  GetFileRegistry().GetFileNames(true, "*.tmp", left, true);
  EXPECT_TRUE(left.empty());
}

// The label is the file name without folder and extension, plus the kind of file the extension
// stands for. Both slashes end a folder, and the case of the extension does not matter.
TEST_F(TableBackupTest, ProgressLabelsNameTheTableAndTheFile) {
  THeard heard;
  Listen(*directory, heard);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/datos/orders.dat", "orders (data)"},
      {"orders.IDX", "orders (indexes)"},
      {"C:\\datos\\orders.Blb", "orders (BLOBs)"},
      {"orders.qbk", ""},
      {"orders", ""}};
  for (const auto& [file, label] : cases) {
    heard.Progress.clear();
    directory->ReportBackupProgress(file, 40);
    // With an unknown extension or none there is no label, and then the hook is not called at all.
    if (label.empty()) {
      EXPECT_TRUE(heard.Progress.empty()) << file;
    } else {
      EXPECT_EQ(heard.Progress, (std::vector<std::pair<std::string, int>>{{label, 40}})) << file;
    }
  }
  // Without hooks a report goes nowhere and must not fail.
  directory->SetBackupProgressHook(nullptr, nullptr);
  directory->SetBackupLogHook(nullptr, nullptr);
  directory->ReportBackupProgress("orders.dat", 50);
  directory->ReportBackupLog("nadie escucha");
  EXPECT_TRUE(heard.Log.empty());
}

}  // namespace
}  // namespace quarix
