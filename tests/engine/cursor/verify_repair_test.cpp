// Verify and repair on real table files damaged by editing their bytes:
// each kind of damage is reported with its own log line, repair mends it,
// a second verify is clean and every record that could be read is still
// there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/format/blob_format.h"
#include "engine/core/format/index_format.h"
#include "engine/core/storage/index_page.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/core/child_process.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

// Enough keys for the root of either index to have several leaf pages under it; the tests below
// reach for its third child.
constexpr int kRecords = 300;
constexpr std::uint32_t kPageSize = 1024;
// With blocks this small the 1200-byte values need at least three, since two hold less than 1024
// bytes once their headers are taken off.
constexpr std::uint32_t kBlockSize = 512;

// Where things are in the files of the fixture's table, taken while it is
// open so that the tests edit the bytes the engine itself wrote.
struct TLayout {
  std::string dataPath, indexPath, blobPath;
  // Offset of slot 1 in the data file. Slots, index pages and BLOB blocks are all numbered from 1.
  std::uint64_t firstRecord = 0;
  std::uint32_t recordLength = 0;
  std::uint64_t firstPage = 0;
  std::uint32_t primaryRoot = 0;
  // The key's width inside a page entry. A leaf entry is the key and 4 more bytes; an entry of the
  // root is the key, the child's page number and the count of keys below it, 8 more bytes.
  std::uint32_t primaryKeySize = 0;
  std::uint32_t byNameKeySize = 0;
  std::uint32_t indexPages = 0;
  std::uint32_t blobBlocks = 0;
};

// Each test starts from the same closed table of 297 live and 3 deleted records. It edits the raw
// files by the offsets in the layout, runs verify or repair through a cursor of its own, and
// compares LiveRecords with the contents taken at the start. The opens here are exclusive, so a
// cursor has to be closed before the next step opens the table.
class VerifyRepairTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition(
        {{"Code", ftInteger}, {"Name", ftString, 20}, {"Note", ftString, 20}, {"Memo", ftBlob}},
        {TIndexDef("", {1}), TIndexDef("ByName", {2})}, static_cast<std::int32_t>(kPageSize));
    d.Info.BlobBlockSize = kBlockSize;
    CreateTable("libro", d);
    auto c = Open("libro", true);
    TRecordBuffer r(*c);
    TDataTable& table = c->Table();
    for (int i = 1; i <= kRecords; ++i) {
      r.Clear();
      // Names repeat every 37 records, so ByName holds eight or nine records under each name and
      // its order also depends on what follows the name.
      r.Int("Code", i).Text("Name", "N" + std::to_string(i % 37)).Text("Note", "nota");
      const int memo = c->FieldDescByName("Memo").FieldNo;
      if (i <= 4) {
        // A value over several blocks.
        const std::vector<std::uint8_t> value(1200, static_cast<std::uint8_t>(i));
        // The value is opened and written before the record is appended and freed after it, so
        // it's still open when AppendRecord stores the record.
        c->Blobs().OpenBlob(memo, r.Span(), false, false, kBlobOpenWrite);
        c->Blobs().PutBlob(memo, r.Span(), false, value, 0);
      }
      c->AppendRecord(r.Span());
      if (i <= 4) c->Blobs().FreeBlob(memo, r.Span(), false);
    }
    // Deleted records on the free list, one of them with a BLOB whose blocks
    // go on the free-block list.
    for (const int code : {4, 100, 200}) {
      // Codes and slot numbers are the same here, as the records were appended in order to an
      // empty table. The order of deletion matters too: the slot deleted last heads the free list.
      r.Clear();
      r.Int("Code", code);
      // One buffer serves as key and result: it goes in with the Code alone and comes back with
      // the whole record, which DeleteRecord then takes.
      ASSERT_TRUE(c->FindRecordKey(r.Span(), r.Span()));
      c->DeleteRecord(r.Span());
    }
    layout.dataPath = table.DataFileName();
    layout.indexPath = table.IndexFileName();
    layout.blobPath = table.BlobFileName();
    layout.firstRecord = table.DataFile().GetFirstBufferOffset();
    layout.recordLength = table.GetRecordSize();
    layout.firstPage = table.IndexFile().GetFirstBufferOffset();
    layout.primaryRoot = table.GetIndexRootPage(kPrimaryIndexNo);
    layout.primaryKeySize = table.GetIndexDesc(kPrimaryIndexNo).KeySize;
    layout.byNameKeySize = table.GetIndexDesc(1).KeySize;
    layout.indexPages = table.GetIndexPageCount();
    layout.blobBlocks = table.GetBlobBlockCount();
    // Closed first because LiveRecords opens the table exclusively, and the tests read the files
    // from disk.
    c->CloseCursor(false);
    before = LiveRecords();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kRecords - 3));
  }

  // Code -> (note, BLOB bytes) of every live record, read slot by slot.
  std::map<std::int32_t, std::pair<std::string, std::vector<std::uint8_t>>> LiveRecords() {
    // Goes by slot number and not by an index, so it also finds records that a damaged index would
    // hide. BLOBs are read from their chains by the first block and the length stored in the
    // record.
    auto c = Open("libro", true);
    std::map<std::int32_t, std::pair<std::string, std::vector<std::uint8_t>>> live;
    TRecordBuffer r(*c);
    const TFieldDesc& memo = c->FieldDescByName("Memo");
    for (std::int32_t n = 1; n <= c->GetPhysicalRecordCount(); ++n) {
      c->ReadPhysicalRecord(n);
      const auto record = c->GetCurrentRecordBuffer();
      if (TDataCursor::GetRecordStatus(record) != 0) continue;
      // The copy lets the buffer's getters read the fields by name.
      std::copy(record.begin(), record.end(), r.Bytes().begin());
      std::vector<std::uint8_t> blob;
      const std::uint8_t* p = record.data() + memo.RecordOffset;
      // A BLOB field is a byte that is 0 for null, then the first block and the length as 32-bit
      // integers at 1 and 5. A null field or one without a block counts as an empty value.
      if (p[0] != 0 && LoadLE<std::int32_t>(p + 1) > 0) {
        try {
          blob = c->Table().BlobFile().Chains().ReadValue(
              static_cast<std::uint32_t>(LoadLE<std::int32_t>(p + 1)), LoadLE<std::int32_t>(p + 5));
        } catch (const EQuarixEngineError&) {
          // An unreadable chain gives one byte that matches no value of the fixture, which are
          // runs of 1200 bytes from 1 to 4. The comparison with the earlier contents then shows
          // the damaged record, and the walk goes on to the others.
          blob = {0xEE};
        }
      }
      // Two live records with one Code would share an entry here, and the count check below would
      // then fail.
      live[r.GetInt("Code")] = {r.GetText("Note"), blob};
    }
    // Every live record is reachable through the primary index too.
    EXPECT_EQ(c->GetRecordCount(), static_cast<std::int32_t>(live.size()));
    c->CloseCursor(false);
    return live;
  }

  // True means that nothing wrong was found. A repair that mended something returns false as well,
  // so a test needs a second verify to see that the table is sound.
  bool Run(bool verifyOnly, TLog& log, bool force = false) {
    return RunRepair(*directory, "libro", verifyOnly, log, force);
  }

  // Slots count from 1. A 0 would wrap to a huge unsigned number and point far outside the file.
  std::uint64_t RecordOffset(std::int32_t n) const {
    return layout.firstRecord + std::uint64_t(n - 1) * layout.recordLength;
  }
  // Page 1 starts at firstPage, so page 3 lies 2048 bytes after it.
  std::uint64_t PageOffset(std::uint32_t page) const {
    return layout.firstPage + std::uint64_t(page - 1) * kPageSize;
  }
  static std::uint64_t BlockOffset(std::uint32_t block) {
    return kBlobHeaderSize + std::uint64_t(block - 1) * kBlockSize;
  }
  // The table is opened just to learn the field's offset; the block number comes from the bytes
  // passed in, behind the null byte. The open is exclusive, so the caller can't hold a cursor on
  // the table.
  std::uint32_t FirstBlockOf(const std::vector<std::uint8_t>& data, std::int32_t n) {
    auto c = Open("libro", true);
    const std::uint32_t offset = c->FieldDescByName("Memo").RecordOffset;
    c->CloseCursor(false);
    return LoadLE<std::uint32_t>(data.data() + RecordOffset(n) + offset + 1);
  }

  TLayout layout;
  // What the table must hold after the repair. A test whose damage costs data changes this map to
  // what can still be saved.
  std::map<std::int32_t, std::pair<std::string, std::vector<std::uint8_t>>> before;
};

TEST_F(VerifyRepairTest, SoundTableVerifiesCleanWithSteppedProgress) {
  // Four steps make the data pass report at 25, 50, 75 and 100 percent, which the exact list below
  // depends on.
  session->SetProgressSteps(4);
  TLog log;
  EXPECT_TRUE(Run(true, log)) << log.All();
  // A clean run logs its start and its end and nothing else, so more than two lines elsewhere
  // means a finding.
  ASSERT_EQ(log.lines.size(), 2u) << log.All();
  EXPECT_EQ(log.lines[0].rfind("Verification of table libro started at ", 0), 0u);
  EXPECT_EQ(log.lines[1].rfind("Verification of table libro completed at ", 0), 0u);
  const std::vector<std::pair<std::string, int>> expected = {
      {"Verifying headers", 0},
      {"Verifying headers", 100},
      {"Verifying record, index, and BLOB data", 25},
      {"Verifying record, index, and BLOB data", 50},
      {"Verifying record, index, and BLOB data", 75},
      {"Verifying record, index, and BLOB data", 100},
      {"Verifying index data", 100}};
  EXPECT_EQ(log.steps, expected);

  // A forced rebuild logs neither the invalid-index line nor its fix and
  // leaves the result to the other checks.
  TLog forced;
  // Rebuilding indexes that were sound is no finding: the result stays true and the log keeps its
  // two lines.
  EXPECT_TRUE(Run(false, forced, true)) << forced.All();
  EXPECT_EQ(forced.lines.size(), 2u) << forced.All();
  EXPECT_EQ(forced.lines[0].rfind("Repair of table libro started at ", 0), 0u);
  EXPECT_EQ(forced.steps.back(), std::make_pair(std::string("Rebuilding indexes"), 100));
  EXPECT_EQ(LiveRecords(), before);
}

TEST_F(VerifyRepairTest, RefusesWithoutExclusiveOpenOrWriteAccess) {
  // Checks the code and not just the type of the error. An action that ends without an error is a
  // failure, and an exception of another type goes through and fails the test.
  auto expectCode = [](const std::function<void()>& action, TErrorCode code) {
    try {
      action();
      ADD_FAILURE() << "no error, expected " << code;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
    }
  };
  TDataCursor shared(*directory);
  shared.SetTableName("libro");
  expectCode([&] { TTableMaintenance::For(shared)->RepairTable(true); }, QUARIX_NEEDEXCLACCESS);
  // The mode is the right one this time; what is refused is a cursor that is already open. It's
  // closed again afterwards so that the read-only case isn't refused for that reason.
  auto open = Open("libro", true);
  expectCode([&] { TTableMaintenance::For(*open)->RepairTable(true); }, QUARIX_TABLEOPEN);
  open->CloseCursor(false);
  TDataCursor readOnly(*directory);
  readOnly.SetTableName("libro");
  readOnly.SetExclusive(true);
  readOnly.SetReadOnly(true);
  expectCode([&] { TTableMaintenance::For(readOnly)->RepairTable(false); }, QUARIX_OSEACCES);
  // A refused repair must leave the cursor neither open nor in its repair state.
  EXPECT_FALSE(readOnly.IsOpen());
  EXPECT_FALSE(readOnly.OpenForRepair());
}

std::string Tail(int n, int id);

// Another process holding the table open makes it a table in use, which is
// what maintenance reports; a read-only file stays a matter of access.
TEST_F(VerifyRepairTest, ATableOpenInAnotherProcessIsInUse) {
  // One pipe tells the parent that the child holds the table, the other tells the child to let it
  // go. Without the first, maintenance could run before the child has opened the table.
  testing::Pipe opened;
  testing::Pipe done;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      auto c = Open("libro");
      opened.Send('o');
      done.Receive();
      c->CloseCursor(false);
    } catch (...) {
      opened.Send('x');
      status = 1;
    }
    // The child leaves by _exit, so it neither returns into the test runner nor runs the
    // destructors of the objects it got by the fork.
    _exit(status);
  }
  ASSERT_EQ(opened.Receive(), 'o');
  for (const bool verifyOnly : {true, false}) {
    TDataCursor c(*directory);
    c.SetTableName("libro");
    c.SetExclusive(true);
    try {
      TTableMaintenance::For(c)->RepairTable(verifyOnly);
      ADD_FAILURE() << "maintenance ran on a table in use";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_TABLEOPEN);
    }
    EXPECT_FALSE(c.IsOpen());
  }
  done.Send('d');
  EXPECT_EQ(testing::WaitChild(child), 0);
  TLog log;
  EXPECT_TRUE(Run(true, log)) << log.All();
}

// A record whose key another record already holds cannot be kept: the
// repair log and the data-lost callback each hear of it, and every other
// record stays.
TEST_F(VerifyRepairTest, ARecordRepairCannotKeepIsReportedToTheDataLostCallback) {
  auto data = ReadFile(layout.dataPath);
  {
    auto c = Open("libro", true);
    const TFieldDesc& code = c->FieldDescByName("Code");
    c->CloseCursor(false);
    // Copies the null byte and the value of Code, hence the size plus 1, from slot 7 to slot 8.
    // Both records now claim Code 7, and slot 8 keeps the checksum of its former content.
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(RecordOffset(7) + code.RecordOffset),
                code.PhysicalSize + 1,
                data.begin() + static_cast<std::ptrdiff_t>(RecordOffset(8) + code.RecordOffset));
  }
  WriteFile(layout.dataPath, data);
  struct TLost {
    std::vector<std::pair<int, std::string>> calls;
    static void Call(void* data, std::uint8_t cause, std::string_view context, bool& go, bool&) {
      static_cast<TLost*>(data)->calls.emplace_back(cause, std::string(context));
      // The answer does not stop this repair: the verify below finds the table sound.
      go = false;
    }
  } lost;
  TLog log;
  // The cursor is set up by hand because the callback has to be attached to the very cursor the
  // repair runs on.
  TDataCursor c(*directory);
  c.SetTableName("libro");
  c.SetExclusive(true);
  c.SetLogCallback(&TLog::Line, &log);
  c.SetDataLostCallback(&TLost::Call, &lost);
  EXPECT_FALSE(TTableMaintenance::For(c)->RepairTable(false));
  const std::string line =
      "Error rebuilding index keys for " + Tail(8, 8) + ", error fixed but physical record deleted";
  EXPECT_TRUE(log.Has(line)) << log.All();
  ASSERT_EQ(lost.calls.size(), 1u);
  // The callback hears the same text as the log, so a program can report the loss without reading
  // the log.
  EXPECT_EQ(lost.calls[0], std::make_pair(int{dlKeyViolation}, line));
  TLog clean;
  EXPECT_TRUE(Run(true, clean)) << clean.All();
  before.erase(8);
  EXPECT_EQ(LiveRecords(), before);
}

// Names a record by its slot and by its RecordID. In the fixture both are the same number, so a
// test passes it twice.
std::string Tail(int n, int id) {
  return "physical record # " + std::to_string(n) + " (logical record ID of " + std::to_string(id) +
         ")";
}

// Verify logs this line as it stands; repair adds ", starting to fix indexes" and reports the end
// of the rebuild on a line of its own.
const std::string kIndexesInvalid = "Indexes do not match record data and are invalid";

class VerifyRepairDamage : public VerifyRepairTest, public ::testing::WithParamInterface<int> {};

// Each case is a function that damages the closed files and returns two lists of log lines, the
// first for verify and the second for repair. All of them are built for each run, but just the one
// the parameter picks is called. A case that costs data also corrects the expected contents.
TEST_P(VerifyRepairDamage, VerifyReportsRepairFixesNothingIsLost) {
  using TLines = std::pair<std::vector<std::string>, std::vector<std::string>>;
  const std::vector<std::pair<const char*, std::function<TLines()>>> cases = {
      {"trailing bytes after the last record",
       [&] {
         auto data = ReadFile(layout.dataPath);
         // Seven bytes that belong to no record. No exact line is asked for, so the empty lists
         // leave it to the return value and the number of log lines to show the finding.
         data.insert(data.end(), 7, 0x5A);
         WriteFile(layout.dataPath, data);
         return TLines{};
       }},
      {"record changed without its hash",
       [&] {
         auto data = ReadFile(layout.dataPath);
         auto c = Open("libro", true);
         const std::uint32_t note = c->FieldDescByName("Note").RecordOffset;
         c->CloseCursor(false);
         // The field starts with its null byte, so offset 2 is the second letter and "nota"
         // becomes "nXta". That is still a valid text, which is why repair keeps it and renews the
         // checksum.
         data[RecordOffset(5) + note + 2] = 'X';
         WriteFile(layout.dataPath, data);
         const std::string line =
             "Checksum for " + Tail(5, 5) + " is invalid and the data is most likely corrupted";
         before[5].first = "nXta";
         return TLines{{line},
                       {"Checksum for " + Tail(5, 5) +
                        " is invalid, every field holds a valid value: values kept and checksum "
                        "renewed"}};
       }},
      {"two records with one RecordID",
       [&] {
         auto data = ReadFile(layout.dataPath);
         // Slot 3 already has RecordID 3, so slot 7 is the one reported. The indexes no longer
         // match the records either, and both lines are expected.
         SetRecordID(std::span<std::uint8_t>(data.data() + RecordOffset(7), layout.recordLength),
                     3);
         WriteFile(layout.dataPath, data);
         const std::string line = "Record ID 3 for physical record # 7 is invalid";
         return TLines{{line, kIndexesInvalid}, {line + ", error fixed"}};
       }},
      {"free-record list through a live record",
       [&] {
         // A deleted slot keeps the number of the next free slot right behind its status byte. The
         // edited link leads to a live record.
         auto data = ReadFile(layout.dataPath);
         // Slot 200 was deleted last: it heads the list; send it to slot 9.
         StoreLE<std::int32_t>(data.data() + RecordOffset(200) + 1, 9);
         WriteFile(layout.dataPath, data);
         const std::string line = "Invalid free record list in table";
         return TLines{{line}, {line + ", error fixed"}};
       }},
      {"index keys out of order",
       [&] {
         auto idx = ReadFile(layout.indexPath);
         std::uint8_t* root = idx.data() + PageOffset(layout.primaryRoot);
         EXPECT_EQ(root[0], ptRootNode);
         const std::uint32_t k = layout.primaryKeySize;
         // The child's page number follows the key in the root entry, so this is the leaf with the
         // lowest keys.
         const auto leaf = LoadLE<std::uint32_t>(root + kPageHeaderSize + k);
         std::uint8_t* entries = idx.data() + PageOffset(leaf) + kPageHeaderSize;
         // Exchanges the second and third entries of the leaf. No key is lost and the counts still
         // agree; the order within the page is the one thing wrong.
         std::vector<std::uint8_t> tmp(entries + (k + 4), entries + 2 * (k + 4));
         std::memcpy(entries + (k + 4), entries + 2 * (k + 4), k + 4);
         std::memcpy(entries + 2 * (k + 4), tmp.data(), k + 4);
         WriteFile(layout.indexPath, idx);
         return TLines{{kIndexesInvalid},
                       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}};
       }},
      {"subtree count off by one",
       [&] {
         auto idx = ReadFile(layout.indexPath);
         std::uint8_t* entry = idx.data() + PageOffset(layout.primaryRoot) + kPageHeaderSize;
         const std::uint32_t k = layout.primaryKeySize;
         // The count of keys below a child follows its page number, at k + 4. The keys and the
         // pages themselves stay as they were.
         StoreLE<std::uint32_t>(entry + k + 4, LoadLE<std::uint32_t>(entry + k + 4) + 1);
         WriteFile(layout.indexPath, idx);
         return TLines{{kIndexesInvalid},
                       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}};
       }},
      {"child page beyond the file",
       [&] {
         auto idx = ReadFile(layout.indexPath);
         const std::uint32_t k = layout.primaryKeySize;
         std::uint8_t* second =
             idx.data() + PageOffset(layout.primaryRoot) + kPageHeaderSize + (k + 8);
         // Forty pages past the last one, so following this child would read beyond the end of the
         // file.
         StoreLE<std::uint32_t>(second + k, layout.indexPages + 40);
         WriteFile(layout.indexPath, idx);
         return TLines{{kIndexesInvalid},
                       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}};
       }},
      {"missing index file",
       [&] {
         std::filesystem::remove(layout.indexPath);
         return TLines{{kIndexesInvalid},
                       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}};
       }},
      {"BLOB chain pointing back at its own block",
       [&] {
         auto data = ReadFile(layout.dataPath);
         const std::uint32_t first = FirstBlockOf(data, 2);
         auto blb = ReadFile(layout.blobPath);
         std::span<std::uint8_t, kBlockHeaderSize> header(blb.data() + BlockOffset(first),
                                                          kBlockHeaderSize);
         TBlockHeader h = LoadBlockHeader(header);
         // The first block now leads to itself, and a reader that kept no watch would never come
         // to the end of the chain.
         h.NextBlock = first;
         SaveBlockHeader(h, header);
         WriteFile(layout.blobPath, blb);
         // Only the data of the first block can still be reached, so the expected value is cut to
         // one block less its header. The record still gives the length as 1200, hence the second
         // log line about the size.
         before[2].second.resize(kBlockSize - kBlockHeaderSize);
         return TLines{
             {"Recursive intra-block pointer in BLOB file for " + Tail(2, 2),
              "BLOB size mismatch in BLOB file for " + Tail(2, 2)},
             {"Recursive intra-block pointer in BLOB file for " + Tail(2, 2) + ", error fixed",
              "BLOB size mismatch in BLOB file for " + Tail(2, 2) + ", error fixed"}};
       }},
      {"BLOB block owned by another value",
       [&] {
         auto data = ReadFile(layout.dataPath);
         const std::uint32_t first = FirstBlockOf(data, 3);
         auto blb = ReadFile(layout.blobPath);
         std::span<std::uint8_t, kBlockHeaderSize> header(blb.data() + BlockOffset(first),
                                                          kBlockHeaderSize);
         TBlockHeader h = LoadBlockHeader(header);
         std::span<std::uint8_t, kBlockHeaderSize> second(blb.data() + BlockOffset(h.NextBlock),
                                                          kBlockHeaderSize);
         TBlockHeader s = LoadBlockHeader(second);
         // The chain still leads to this block, but the block now names another value as its
         // owner. The reader has to stop before it, which again leaves the first block's data.
         s.BlobID += 1000;
         SaveBlockHeader(s, second);
         WriteFile(layout.blobPath, blb);
         before[3].second.resize(kBlockSize - kBlockHeaderSize);
         return TLines{
             {"Invalid intra-block pointer in BLOB file for " + Tail(3, 3),
              "BLOB size mismatch in BLOB file for " + Tail(3, 3)},
             {"Invalid intra-block pointer in BLOB file for " + Tail(3, 3) + ", error fixed",
              "BLOB size mismatch in BLOB file for " + Tail(3, 3) + ", error fixed"}};
       }},
      {"page number in an unused index slot",
       [&] {
         auto idx = ReadFile(layout.indexPath);
         // Slot 5 holds no index; give it a root and a data root in the file.
         StoreLE<std::uint32_t>(idx.data() + 34 + 4 * 5, 2);
         // Two tables of 4-byte page numbers start at 34 and 162, so the entries of slot 5 are at
         // 54 and 182. The fixture uses slots 0 and 1.
         StoreLE<std::uint32_t>(idx.data() + 162 + 4 * 5, 3);
         WriteFile(layout.indexPath, idx);
         const std::string line = "Invalid page pointer in unused index slot 5";
         return TLines{{line, kIndexesInvalid}, {line + ", error fixed"}};
       }},
      {"index file shorter than its header",
       [&] {
         auto idx = ReadFile(layout.indexPath);
         // Cuts the file inside its header. Repair can build the primary index again, but the
         // definition of ByName is gone and is reported as lost.
         idx.resize(300);
         WriteFile(layout.indexPath, idx);
         // The header's count survived the cut; the names did not.
         return TLines{{"Index file empty or shorter than its header, the table needs a repair"},
                       {"Index file empty or shorter than its header, made anew; 1 secondary "
                        "index definition lost with it, named nowhere",
                        kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}};
       }},
      {"deleted record still holding a BLOB reference",
       [&] {
         auto data = ReadFile(layout.dataPath);
         auto c = Open("libro", true);
         const std::uint32_t memo = c->FieldDescByName("Memo").RecordOffset;
         c->CloseCursor(false);
         // Slot 100 was deleted without a value; give it a block of record 1.
         StoreLE<std::int32_t>(data.data() + RecordOffset(100) + memo + 1,
                               static_cast<std::int32_t>(FirstBlockOf(data, 1)));
         WriteFile(layout.dataPath, data);
         const std::string line = "Invalid BLOB offset into BLOB file for " + Tail(100, 100);
         return TLines{{line}, {line + ", error fixed"}};
       }},
      {"free-block list into a used chain",
       [&] {
         auto data = ReadFile(layout.dataPath);
         const std::uint32_t used = FirstBlockOf(data, 1);
         auto blb = ReadFile(layout.blobPath);
         // The blocks of the deleted record 4 are free; link the head of the
         // list into record 1's chain.
         const std::uint32_t head = LoadBlobHeader(std::span<const std::uint8_t, kBlobHeaderSize>(
                                                       blb.data(), kBlobHeaderSize))
                                        .FreeBlockHead;
         // The list can't be empty, since the deleted record 4 gave back its blocks. A head of 0
         // would make the offset below meaningless.
         EXPECT_NE(head, 0u);
         std::span<std::uint8_t, kBlockHeaderSize> header(blb.data() + BlockOffset(head),
                                                          kBlockHeaderSize);
         TBlockHeader h = LoadBlockHeader(header);
         // The free list now runs into blocks that record 1 still uses; taking one of them for a
         // new value would overwrite that record's BLOB.
         h.NextBlock = used;
         SaveBlockHeader(h, header);
         WriteFile(layout.blobPath, blb);
         const std::string line = "Invalid free block list in BLOB file";
         return TLines{{line}, {line + ", error fixed"}};
       }},
  };
  ASSERT_LT(static_cast<std::size_t>(GetParam()), cases.size());
  const auto& [name, damage] = cases[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(name);
  // Runs with the table closed, before the first verify, and may change the expected contents as
  // well as the files.
  const TLines lines = damage();

  TLog verify;
  EXPECT_FALSE(Run(true, verify)) << verify.All();
  // One line more than the start and the end, so the finding was also logged and not just
  // returned.
  EXPECT_GT(verify.lines.size(), 2u) << verify.All();
  for (const std::string& line : lines.first)
    EXPECT_TRUE(verify.Has(line)) << line << "\n" << verify.All();
  const bool indexRemade = std::string(name) == "missing index file";
  if (!indexRemade) {
    // Verify changed nothing: it reports the same again.
    TLog again;
    EXPECT_FALSE(Run(true, again));
    EXPECT_EQ(again.lines.size(), verify.lines.size());
  } else {
    // Opening the table makes a missing index file anew, whatever the run.
    damage();
  }

  TLog repair;
  // Returns false although everything was mended: the result tells of the damage found, and the
  // next verify tells whether the repair worked.
  EXPECT_FALSE(Run(false, repair)) << repair.All();
  for (const std::string& line : lines.second)
    EXPECT_TRUE(repair.Has(line)) << line << "\n" << repair.All();
  TLog clean;
  EXPECT_TRUE(Run(true, clean)) << clean.All();
  EXPECT_EQ(clean.lines.size(), 2u) << clean.All();

  const auto after = LiveRecords();
  // The sizes are compared first, so that the loop over the expected records also proves that no
  // extra record appeared.
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [code, value] : before) {
    ASSERT_TRUE(after.count(code)) << "record " << code << " lost";
    EXPECT_EQ(after.at(code).first, value.first) << code;
    EXPECT_EQ(after.at(code).second, value.second) << code;
  }
}

// The end is not included, so this runs cases 0 to 13. A case added to the list is run only if
// this number goes up with it.
INSTANTIATE_TEST_SUITE_P(Damage, VerifyRepairDamage, ::testing::Range(0, 14));

// Two leaf pages of one index that changed places: a scan along that index
// in either direction ends with the index named instead of repeating or
// skipping records, and after repair it returns every record once, in order.
TEST_F(VerifyRepairTest, SwappedLeafPagesEndAScanUntilRepaired) {
  struct TSwap {
    std::uint8_t slot;
    const char* name;
    std::uint32_t first, second;  // entries of the root whose children swap
  };
  // Each round ends with a repair that builds the indexes anew, so the next swap starts from a
  // sound file.
  for (const TSwap& swap : {TSwap{0, "Primary", 1, 2}, TSwap{0, "Primary", 2, 3},
                            TSwap{1, "ByName", 2, 3}, TSwap{1, "ByName", 1, 2}}) {
    SCOPED_TRACE(std::string(swap.name) + " " + std::to_string(swap.first));
    auto idx = ReadFile(layout.indexPath);
    // The root is taken from the file each time and not from the layout, as the rebuild of the
    // round before may have put it on another page.
    const TIndexHeader header = LoadIndexHeader(
        std::span<const std::uint8_t, kIndexHeaderSize>(idx.data(), kIndexHeaderSize));
    const std::uint32_t root = header.RootPages[swap.slot];
    const std::uint32_t k = swap.slot == 0 ? layout.primaryKeySize : layout.byNameKeySize;
    const std::uint8_t* r = idx.data() + PageOffset(root);
    ASSERT_EQ(r[0], ptRootNode);
    // Entries count from 1 here: entry 2 starts k + 8 bytes after the page header, and its child
    // number stands k bytes further on.
    auto child = [&](std::uint32_t entry) {
      return LoadLE<std::uint32_t>(r + kPageHeaderSize + (entry - 1) * (k + 8) + k);
    };
    const std::uint64_t a = PageOffset(child(swap.first));
    const std::uint64_t b = PageOffset(child(swap.second));
    // The contents of the two pages change places while the root keeps its page numbers. Each leaf
    // is sound in itself, so the fault shows only when its keys are compared with what the root or
    // the neighbouring page leads to expect.
    std::swap_ranges(idx.begin() + static_cast<std::ptrdiff_t>(a),
                     idx.begin() + static_cast<std::ptrdiff_t>(a + kPageSize),
                     idx.begin() + static_cast<std::ptrdiff_t>(b));
    WriteFile(layout.indexPath, idx);

    for (const bool forward : {true, false}) {
      // Opening positions on the first record, so a swap at the left edge of
      // the primary index is met by the open itself.
      TDataCursor c(*directory);
      c.SetTableName("libro");
      c.SetExclusive(true);
      std::size_t read = 0;
      try {
        c.OpenCursor();
        // The primary index is the active one after the open and needs no selection.
        if (swap.slot != 0) c.SetIndexName(swap.name);
        if (forward)
          c.SetToBegin();
        else
          c.SetToEnd();
        TRecordBuffer rec(c);
        // The limit ends a scan that goes round in circles; it stops after one record more than
        // the table holds, and the failure below is reported.
        while ((forward ? c.GetNextRecord(rec.Span()) : c.GetPriorRecord(rec.Span())) == 0 &&
               read <= before.size())
          ++read;
        ADD_FAILURE() << "the scan ended without an error after " << read << " records";
      } catch (const EQuarixEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), QUARIX_INDEXCORRUPT);
        // The primary index has an empty name, and the error calls it "Primary".
        EXPECT_EQ(e.ErrorInfo().IndexName, swap.name);
      }
      EXPECT_LE(read, before.size());
      c.CloseCursor(false);
    }

    TLog repair;
    EXPECT_FALSE(Run(false, repair));
    EXPECT_TRUE(repair.Has(kIndexesInvalid + ", starting to fix indexes")) << repair.All();
    auto c = Open("libro", true);
    if (swap.slot != 0) c->SetIndexName(swap.name);
    c->SetToBegin();
    TRecordBuffer rec(*c);
    // Names come with their Code, so the sorted check also asks that records of one name follow by
    // rising Code. For the primary index the name is left empty and the Code alone decides.
    std::vector<std::pair<std::string, std::int32_t>> seen;
    while (c->GetNextRecord(rec.Span()) == 0 && seen.size() <= before.size())
      seen.emplace_back(swap.slot == 0 ? std::string() : rec.GetText("Name"), rec.GetInt("Code"));
    c->CloseCursor(false);
    ASSERT_EQ(seen.size(), before.size());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Sorted order and the right number would still allow a record read twice and another skipped;
    // the set of distinct codes rules that out.
    std::set<std::int32_t> codes;
    for (const auto& entry : seen) codes.insert(entry.second);
    EXPECT_EQ(codes.size(), before.size());
  }
}

// Deleting records gives up their chains and the numbers that led to them:
// the slots on the free list hold no block number, read from the raw file.
TEST_F(VerifyRepairTest, DeletedRecordsKeepNoBlobReference) {
  std::uint32_t memo = 0;
  {
    auto c = Open("libro", true);
    memo = c->FieldDescByName("Memo").RecordOffset;
    TRecordBuffer r(*c);
    for (int code = 1001; code <= 1010; ++code) {
      r.Clear();
      r.Int("Code", code).Text("Name", "B").Text("Note", "nota");
      // 700 to 702 bytes, more than a block holds, so each deletion has a chain of blocks to give
      // up.
      const std::vector<std::uint8_t> value(700 + code % 3, static_cast<std::uint8_t>(code));
      const int field = c->FieldDescByName("Memo").FieldNo;
      c->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
      c->Blobs().PutBlob(field, r.Span(), false, value, 0);
      c->AppendRecord(r.Span());
      c->Blobs().FreeBlob(field, r.Span(), false);
    }
    for (int code = 1001; code <= 1010; ++code) {
      r.Clear();
      r.Int("Code", code);
      ASSERT_TRUE(c->FindRecordKey(r.Span(), r.Span()));
      c->DeleteRecord(r.Span());
    }
    c->CloseCursor(false);
  }
  const auto data = ReadFile(layout.dataPath);
  // The first three new records take the free slots and seven are added at the end, which makes
  // 307 slots.
  const std::size_t slots = (data.size() - layout.firstRecord) / layout.recordLength;
  int deleted = 0;
  for (std::size_t n = 1; n <= slots; ++n) {
    const std::uint8_t* record = data.data() + RecordOffset(static_cast<std::int32_t>(n));
    if (record[0] == 0) continue;
    ++deleted;
    // The null byte and the block number are both cleared. A block number left behind would point
    // into blocks that may since belong to another value.
    EXPECT_EQ(record[memo], 0) << "slot " << n;
    EXPECT_EQ(LoadLE<std::int32_t>(record + memo + 1), 0) << "slot " << n;
  }
  // The three slots deleted before were taken again first.
  EXPECT_EQ(deleted, 10);
  TLog verify;
  EXPECT_TRUE(Run(true, verify)) << verify.All();
  EXPECT_EQ(LiveRecords(), before);
}

// A damaged record that now claims an intact record's key is the one given
// up, whichever comes first in the file.
TEST_F(VerifyRepairTest, OfTwoRecordsWithOneKeyTheIntactOneIsKept) {
  auto data = ReadFile(layout.dataPath);
  {
    auto c = Open("libro", true);
    const std::uint32_t code = c->FieldDescByName("Code").RecordOffset;
    c->CloseCursor(false);
    // Slot 10 (Code 10) is damaged into Code 20, which slot 20 holds intact.
    StoreLE<std::int32_t>(data.data() + RecordOffset(10) + code + 1, 20);
  }
  WriteFile(layout.dataPath, data);
  TLog log;
  EXPECT_FALSE(Run(false, log));
  EXPECT_TRUE(log.Has("Error rebuilding index keys for " + Tail(10, 10) +
                      ", error fixed but physical record deleted"))
      << log.All();
  TLog again;
  EXPECT_TRUE(Run(true, again)) << again.All();
  auto c = Open("libro", true);
  TRecordBuffer r(*c);
  r.Int("Code", 20);
  ASSERT_TRUE(c->FindRecordKey(r.Span(), r.Span()));
  // Slot 20 kept its own data: 20 modulo 37 is 20, while the damaged record would have answered
  // N10.
  EXPECT_EQ(r.GetText("Name"), "N20");
  EXPECT_EQ(r.RecordNumber(), 20);
  r.Int("Code", 10);
  EXPECT_FALSE(c->FindRecordKey(r.Span(), r.Span()));
  // 300 records less the three deleted by the fixture and the one given up here: 296.
  EXPECT_EQ(c->GetRecordCount(), kRecords - 4);
  c->CloseCursor(false);
}

// A flipped byte in an index page: in a leaf's key, in a page's entry
// count, in a child pointer. Verify finds each, repair rebuilds the index,
// and a range over it then returns exactly the records its bounds select.
TEST_F(VerifyRepairTest, AFlippedIndexByteIsFoundAndTheRebuiltIndexServesRanges) {
  const std::uint32_t k = layout.primaryKeySize;
  // Each round starts again from this copy and not from the rebuilt file, so the offsets of the
  // three flips hold whatever pages the rebuild used.
  const auto original = ReadFile(layout.indexPath);
  // Entries count from 0 here, so 1 is the second child of the root.
  auto leafOf = [&](const std::vector<std::uint8_t>& idx, int entry) {
    const std::uint8_t* root = idx.data() + PageOffset(layout.primaryRoot);
    return LoadLE<std::uint32_t>(root + kPageHeaderSize + std::size_t(entry) * (k + 8) + k);
  };
  const std::vector<std::pair<const char*, std::function<void(std::vector<std::uint8_t>&)>>> flips =
      {
          {"a byte of a leaf key",
           [&](std::vector<std::uint8_t>& idx) {
             // Changes one bit in the last byte of the key of the leaf's seventh entry.
             idx[PageOffset(leafOf(idx, 0)) + kPageHeaderSize + 6 * (k + 4) + k - 1] ^= 0x04;
           }},
          {"a leaf's entry count",
           [&](std::vector<std::uint8_t>& idx) { idx[PageOffset(leafOf(idx, 1)) + 1] ^= 0x01; }},
          {"a child pointer of the root",
           [&](std::vector<std::uint8_t>& idx) {
             std::uint8_t* child =
                 idx.data() + PageOffset(layout.primaryRoot) + kPageHeaderSize + (k + 8) + k;
             // The second entry now points to the same leaf as the third: one leaf is reached
             // twice and another not at all.
             StoreLE<std::uint32_t>(child, leafOf(idx, 2));
           }},
      };
  for (const auto& [name, flip] : flips) {
    SCOPED_TRACE(name);
    auto idx = original;
    flip(idx);
    // Guards against a flip that wrote the value already there, which would leave verify nothing
    // to find.
    ASSERT_NE(idx, original);
    WriteFile(layout.indexPath, idx);
    TLog verify;
    EXPECT_FALSE(Run(true, verify));
    EXPECT_TRUE(verify.Has("Indexes do not match record data and are invalid")) << verify.All();
    TLog repair;
    EXPECT_FALSE(Run(false, repair));
    EXPECT_TRUE(repair.Has("Invalid indexes fixed")) << repair.All();
    TLog again;
    EXPECT_TRUE(Run(true, again)) << again.All();

    auto c = Open("libro", true);
    TRecordBuffer low(*c), high(*c), r(*c);
    low.Int("Code", 50);
    high.Int("Code", 150);
    // Both bounds belong to the range. It covers 101 codes, and 100 remain because Code 100 was
    // deleted by the fixture.
    c->SetRange(false, low.Span(), 1, high.Span(), 1);
    c->SetToBegin();
    std::vector<std::int32_t> codes;
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) codes.push_back(r.GetInt("Code"));
    std::vector<std::int32_t> expected;
    for (int code = 50; code <= 150; ++code)
      if (code != 100) expected.push_back(code);
    EXPECT_EQ(codes, expected);
    c->CloseCursor(false);
    EXPECT_EQ(LiveRecords(), before);
  }
}

TEST_F(VerifyRepairTest, CountersAboveWhatRecordsHoldAreReportedAndReset) {
  {
    auto c = Open("libro", true);
    // The highest value a signed 32-bit counter can hold; an engine that trusted it would have no
    // number left to give out.
    c->SetLastAutoIncValue(2147483647);
    c->Table().SetRecordCount(5);
    c->SetLastRecordID(1);
    c->CloseCursor(false);
  }
  TLog verify;
  EXPECT_FALSE(Run(true, verify));
  EXPECT_TRUE(verify.Has("Invalid next available record ID of 1")) << verify.All();
  EXPECT_TRUE(verify.Has("Invalid next available auto-increment value of 2147483647"));
  EXPECT_TRUE(verify.Has("Invalid total record count of 5"));
  TLog repair;
  EXPECT_FALSE(Run(false, repair));
  EXPECT_TRUE(repair.Has("Invalid total record count of 5, error fixed")) << repair.All();
  TLog clean;
  EXPECT_TRUE(Run(true, clean)) << clean.All();
  auto c = Open("libro", true);
  // The repair derives the counters from the records again: 0, as the table has no auto-increment
  // field, 297 live records and 300 as the last RecordID.
  EXPECT_EQ(c->GetLastAutoIncValue(), 0);
  EXPECT_EQ(c->GetTotalRecordCount(), kRecords - 3);
  EXPECT_EQ(c->Table().GetLastRecordID(), kRecords);
}

TEST_F(VerifyRepairTest, TheRecordIDOfADeletedRecordIsNeverGivenOutAgain) {
  {
    auto c = Open("libro", true);
    TRecordBuffer r(*c);
    // The record with the highest RecordID is the one deleted, so the live records alone would
    // suggest 299 as the last ID. Setting the counter to 1 then forces the repair to work it out.
    r.Int("Code", kRecords);
    ASSERT_TRUE(c->FindRecordKey(r.Span(), r.Span()));
    c->DeleteRecord(r.Span());
    c->SetLastRecordID(1);
    c->CloseCursor(false);
  }
  TLog repair;
  EXPECT_FALSE(Run(false, repair));
  EXPECT_TRUE(repair.Has("Invalid next available record ID of 1, error fixed")) << repair.All();
  auto c = Open("libro", true);
  // Still 300, so the ID of the deleted record was counted too.
  EXPECT_EQ(c->Table().GetLastRecordID(), kRecords);
  TRecordBuffer r(*c);
  r.Int("Code", kRecords + 1).Text("Name", "nuevo");
  c->AppendRecord(r.Span());
  TRecordBuffer found(*c);
  found.Int("Code", kRecords + 1);
  ASSERT_TRUE(c->FindRecordKey(found.Span(), found.Span()));
  // The new record gets 301, one past the deleted record's ID, whichever slot it is stored in.
  EXPECT_EQ(TDataCursor::GetRecordID(found.Span()), kRecords + 1);
  c->CloseCursor(false);
}

}  // namespace
}  // namespace quarix
