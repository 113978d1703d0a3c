// The fixed-width record dataset over real files: field layouts, reading
// and writing fields, the file rewritten at close, several components on
// one file, line ends, write failures, positioning and searching.
#include "app/taxes/common/fixed_format_dataset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/temp_folder.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test gets its own fixture object, and with it its own folder member. Open writes the input
// and gives back an open dataset; Layout and Value turn fields into text, so that a test compares
// one string instead of several properties.
class FixedFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.ok()); }
  std::string Path(const std::string& name = "Modelo.txt") const { return folder.File(name); }
  // The properties are set before ds->Open() because the setters raise on an open dataset. Tests
  // that call this twice close the first dataset beforehand: in an assignment the old component
  // still exists while its file is overwritten here.
  std::unique_ptr<TFixedFormatDataSet> Open(const std::string& contents, const Lines& schema,
                                            bool trim = true) {
    TempFolder::Write(Path(), contents);
    auto ds = std::make_unique<TFixedFormatDataSet>();
    ds->SetFileName(Path());
    ds->SetSchema(schema);
    ds->SetTrimSpace(trim);
    ds->Open();
    return ds;
  }
  // Gives the fields in schema order, then the record size: widths 2 and 3 come out as "C1:2 C2:3
  // size 5".
  static std::string Layout(TFixedFormatDataSet& ds) {
    std::string r;
    for (db::TField* f : ds.Fields().List())
      r += f->FieldName() + ":" + std::to_string(f->Size()) + " ";
    return r + "size " + std::to_string(ds.RecordSize());
  }
  // The quotes keep a null field, <null>, apart from an empty one, ''.
  static std::string Value(TFixedFormatDataSet& ds, const std::string& field) {
    db::TField* f = ds.FieldByName(field);
    return f->IsNull() ? "<null>" : "'" + f->AsString() + "'";
  }
  TempFolder folder;
};

// The record size is the sum of the widths, or 250 when that sum is 0. A field without a usable
// width takes the longest line, counted without its line end: with "abcdef" both C1 and C2 are 6
// wide and the record is 12.
TEST_F(FixedFormatTest, FieldLayoutFromTheSchemaAndTheLongestLine) {
  struct Case {
    const char* what;
    std::string contents;
    Lines schema;
    std::string layout;
    int records;
  };
  const Case cases[] = {
      {"empty file, no schema", "", {}, "Line:250 size 250", 0},
      {"no schema: one field as wide as the longest line",
       "ab\r\nabcdef\r\n",
       {},
       "Line:6 size 6",
       2},
      {"a blank schema line defines no field", "", {"C1=2", "C2=3", ""}, "C1:2 C2:3 size 5", 0},
      {"blank lines anywhere are skipped", "", {"  ", "C1=2", "\t", "C2=3"}, "C1:2 C2:3 size 5", 0},
      {"no width and a width that is no number take the longest line",
       "abcdef\r\nab",
       {"C1", "C2=x"},
       "C1:6 C2:6 size 12",
       2},
      {"names are trimmed", "", {" C1 =4"}, "C1:4 size 4", 0},
      {"a width of 0 is an empty field", "", {"C1=0", "C2=3"}, "C1:0 C2:3 size 3", 0},
      {"all widths 0 make a record of 250", "", {"C1=0"}, "C1:0 size 250", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = Open(c.contents, c.schema);
    EXPECT_EQ(Layout(*ds), c.layout);
    EXPECT_EQ(ds->RecordCount(), c.records);
    EXPECT_EQ(ds->IsEmpty(), c.records == 0);
  }
}

// A negative width is refused by itself, but a large one through the running total: 30000 + 30000
// still passes, and the 10000 of C3 is too much although it is the smallest of the three.
TEST_F(FixedFormatTest, WidthsThatCannotBeARecordAreRefusedNamingTheField) {
  struct Case {
    Lines schema;
    const char* field;
  };
  const Case cases[] = {{{"C1=2", "C2=-1"}, "C2"}, {{"C1=30000", "C2=30000", "C3=10000"}, "C3"}};
  for (const Case& c : cases) {
    TempFolder::Write(Path(), "abc\r\n");
    TFixedFormatDataSet ds;
    ds.SetFileName(Path());
    ds.SetSchema(c.schema);
    try {
      ds.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::EDatabaseError& e) {
      // The name is looked for with its quotes, since a bare C2 or C3 could match other text in
      // the message.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + c.field + "'"), std::string::npos)
          << e.what();
    }
    // A refused schema must leave nothing half built: the dataset stays closed, and the fields
    // accepted before the bad one are gone too.
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
  }
}

// In a record of 2 + 3 + 4 characters, C1 takes columns 1-2, C2 columns 3-5 and C3 columns 6-9.
// "abcd" stops at column 4, so C2 has two characters to read and C3 has none.
TEST_F(FixedFormatTest, ReadingFieldsOfShortAndLongLines) {
  auto ds = Open("abcd\r\nxy  z     \r\n       \r\n", {"C1=2", "C2=3", "C3=4"});
  // The line ends inside C2: C2 reads what exists, C3 is null.
  EXPECT_EQ(Value(*ds, "C1"), "'ab'");
  EXPECT_EQ(Value(*ds, "C2"), "'cd'");
  EXPECT_EQ(Value(*ds, "C3"), "<null>");
  ds->Next();
  // Only trailing blanks are trimmed; the two in front of z are part of the value.
  EXPECT_EQ(Value(*ds, "C2"), "'  z'");
  EXPECT_EQ(Value(*ds, "C3"), "''");  // blanks alone: empty, not null
  ds->Next();
  EXPECT_EQ(Value(*ds, "C1"), "''");
  ds->Close();

  // Without trimming, C3 keeps its four blanks, columns 6-9. The line has a tenth character, which
  // lies past the record and shows in no field.
  ds = Open("xy  z     \r\n", {"C1=2", "C2=3", "C3=4"}, false);
  EXPECT_EQ(Value(*ds, "C2"), "'  z'");
  EXPECT_EQ(Value(*ds, "C3"), "'    '");
  ds->Close();

  // Characters past the record cannot be read; the line stays as it was
  // unless it is posted, and then it is cut to the record.
  ds = Open("abcdefgh\r\n123456789\r\n", {"C1=2", "C2=3"});
  EXPECT_EQ(Value(*ds, "C2"), "'cde'");
  ds->Next();
  ds->Edit();
  ds->FieldByName("C1")->SetAsString("99");
  ds->Post();
  ds->Close();
  // The whole file is rewritten, yet the first line keeps its "fgh" because it was never posted.
  // The second was cut to "12345" and had its first two characters replaced, which gives "99345".
  EXPECT_EQ(TempFolder::Read(Path()), "abcdefgh\r\n99345\r\n");
}

// A line grows only as far as the end of the last field written, and each value is padded or cut
// to its width. Hence "TO" is a line of two characters in a record of nine.
TEST_F(FixedFormatTest, WritingFieldsFillsTheGapWithBlanksAndCutsLongValues) {
  auto ds = Open("", {"C1=2", "C2=3", "C3=4"});
  ds->Append();
  // C3 starts at column 6, so the five columns of C1 and C2 are filled with blanks, and "VAL" gets
  // one more to fill its width of 4.
  ds->FieldByName("C3")->SetAsString("VAL");
  ds->Post();
  ds->Append();
  ds->FieldByName("C1")->SetAsString("TOO LONG");
  ds->Post();
  ds->Append();
  // Widths count Windows-1252 characters, not UTF-8 bytes: "Peña" is cut to three characters,
  // "Peñ", and the euro sign becomes the single byte 0x80 plus one blank. C1 is set after C2 and
  // must not disturb it.
  ds->FieldByName("C2")->SetAsString("Peña");  // one byte per character
  ds->FieldByName("C1")->SetAsString("€");
  ds->Post();
  ds->Append();
  // Clearing still writes the field: the line is blank up to the end of C2, five characters, not
  // empty.
  ds->FieldByName("C2")->Clear();  // a null value leaves the field blank
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->Close();
  EXPECT_EQ(TempFolder::Read(Path()),
            "     VAL \r\n"
            "TO\r\n"
            "\x80 Pe\xF1\r\n"
            "     \r\n");
}

TEST_F(FixedFormatTest, InsertDeleteAndSequenceNumbersNeverReused) {
  auto ds = Open("A\r\nB\r\nC\r\n", {"C1=1"});
  ds->Next();  // on B
  EXPECT_EQ(ds->RecNo(), 2);
  // The new line goes before B, the current one, so the file order becomes A, x, B, C.
  ds->Insert();
  ds->FieldByName("C1")->SetAsString("x");
  ds->Post();
  EXPECT_EQ(Value(*ds, "C1"), "'x'");
  EXPECT_EQ(ds->RecNo(), 4);  // its sequence number, not its position
  const db::TBookmark x = ds->GetBookmark();
  ds->Last();
  ds->Delete();  // C
  ds->Append();
  ds->FieldByName("C1")->SetAsString("y");
  ds->Post();
  // A, x, B and y make four lines, but y gets number 5: C's 3 is not given out again. Were it
  // reused, a bookmark to a deleted line could lead to another one.
  EXPECT_EQ(ds->RecNo(), 5);
  // The bookmark follows the line itself, so removing C and adding y in the meantime does not
  // upset it.
  ds->GotoBookmark(x);
  EXPECT_EQ(Value(*ds, "C1"), "'x'");
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(x));
  try {
    ds->GotoBookmark(x);
    ADD_FAILURE() << "went to a deleted line";
  } catch (const db::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Bookmark not found"), std::string::npos);
  }
  ds->Close();
  EXPECT_EQ(TempFolder::Read(Path()), "A\r\nB\r\ny\r\n");
}

// A grid keeps a window of rows: the dataset has fetched past the active
// one when the insert starts.
TEST_F(FixedFormatTest, InsertGoesBeforeTheActiveRowOfAWindowOfRows) {
  auto ds = Open("A\r\nB\r\nC\r\nD\r\n", {"C1=1"});
  db::TDataSource source;
  source.SetDataSet(ds.get());
  db::TDataLink link;
  // Four rows make the dataset read ahead of the active one, so the last line fetched and the
  // active row are different lines.
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  ds->First();
  ds->Next();  // on B, with C and D fetched too
  // The place must come from the active row B. Taken from the last line fetched, it would put x
  // further down, beside D.
  ds->Insert();
  ds->FieldByName("C1")->SetAsString("x");
  ds->Post();
  EXPECT_EQ(Value(*ds, "C1"), "'x'");
  link.SetDataSource(nullptr);
  ds->Close();
  EXPECT_EQ(TempFolder::Read(Path()), "A\r\nx\r\nB\r\nC\r\nD\r\n");
}

// A descendant that keeps its records behind a two-character tag in the
// file, through the two hooks.
class TEtiquetado : public TFixedFormatDataSet {
 protected:
  // Adds the tag to the line the base class builds, so the tag takes no columns from the schema.
  std::string RecordToLine(const char* buffer) const override {
    return "##" + TFixedFormatDataSet::RecordToLine(buffer);
  }
  // Undoes RecordToLine. With the tag left on, C1 would read "##a" instead of "abc". A line
  // without the tag passes unchanged.
  std::string LineToRecord(const std::string& line) const override {
    return line.rfind("##", 0) == 0 ? line.substr(2) : line;
  }
};

TEST_F(FixedFormatTest, HooksTransformLinesReadAndRecordsWritten) {
  TempFolder::Write(Path(), "##abc\r\n");
  TEtiquetado ds;
  ds.SetFileName(Path());
  ds.SetSchema({"C1=3"});
  ds.Open();
  EXPECT_EQ(Value(ds, "C1"), "'abc'");
  ds.Append();
  ds.FieldByName("C1")->SetAsString("xyz");
  ds.Post();
  ds.Close();
  EXPECT_EQ(TempFolder::Read(Path()), "##abc\r\n##xyz\r\n");
}

TEST_F(FixedFormatTest, PropertiesChangeOnlyWhileClosed) {
  auto ds = Open("a\r\n", {});
  const std::vector<std::function<void()>> setters = {
      [&] { ds->SetFileName("x"); }, [&] { ds->SetSchema({"C1=1"}); },
      [&] { ds->SetFileMustExist(false); }, [&] { ds->SetTrimSpace(false); },
      [&] { ds->SetReadOnly(true); }};
  // Each setter has its own try block, so one that is wrongly accepted is reported and the others
  // still run.
  for (const auto& set : setters) {
    try {
      set();
      ADD_FAILURE() << "changed while open";
    } catch (const db::EDatabaseError& e) {
      EXPECT_NE(
          std::string(e.what()).find("No es posible efectuar ésta operación en un DataSet abierto"),
          std::string::npos);
    }
  }
  // A refused call must also leave the old value in place; checking the exception alone would not
  // show that.
  EXPECT_EQ(ds->FileName(), Path());
  EXPECT_TRUE(ds->FileMustExist());
}

TEST_F(FixedFormatTest, ReadOnlyDataSetIsNeverWritten) {
  // Six lines with mixed ends: two are blanks or tabs, one is empty, and the last has no line end.
  // A rewrite would change these bytes, so comparing the whole file reveals one.
  const std::string contents = "one\r\n   \r\n\r\ntwo\n \t \r\nthree";
  TempFolder::Write(Path(), contents);
  {
    TFixedFormatDataSet ds;
    ds.SetFileName(Path());
    ds.SetReadOnly(true);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 6);
    // On a read-only dataset the lines go from memory only: the count drops from 6 to 3 while the
    // file keeps all six.
    ds.DeleteBlankLines();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(Value(ds, "Line"), "'one'");
    ds.Last();
    EXPECT_EQ(Value(ds, "Line"), "'three'");
    EXPECT_THROW(ds.Edit(), db::EDatabaseError);
    ds.Close();
  }
  EXPECT_EQ(TempFolder::Read(Path()), contents);

  // A writable one rewrites the file without them.
  TFixedFormatDataSet ds;
  ds.SetFileName(Path());
  ds.Open();
  ds.DeleteBlankLines();
  ds.Close();
  // The rewrite also normalises what it keeps: "two" ended in LF and "three" in nothing, and both
  // now end in CR LF.
  EXPECT_EQ(TempFolder::Read(Path()), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(FixedFormatTest, MissingFileIsCreatedEmptyWhenItNeedNotExist) {
  TFixedFormatDataSet ds;
  ds.SetFileName(Path("Nuevo.txt"));
  ds.SetFileMustExist(false);
  // Read-only does not prevent the creation of a missing file; it comes out with 0 bytes, without
  // even a line end.
  ds.SetReadOnly(true);
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 0);
  ds.Close();
  ASSERT_TRUE(fs::exists(Path("Nuevo.txt")));
  EXPECT_EQ(fs::file_size(Path("Nuevo.txt")), 0u);
}

TEST_F(FixedFormatTest, TwoComponentsOnOneFileBuildItInOrder) {
  // Each round opens, adds one line and closes before the next begins, so the second reads what
  // the first wrote. The file is missing only in the first round; in the second,
  // SetFileMustExist(false) must not empty it.
  for (const char* value : {"FIRST", "SECOND"}) {
    TFixedFormatDataSet ds;
    ds.SetFileName(Path());
    ds.SetFileMustExist(false);
    ds.SetSchema({"C1=3", "C2=10"});
    ds.Open();
    ds.Append();
    ds.FieldByName("C1")->SetAsString("<T>");
    ds.FieldByName("C2")->SetAsString(value);
    ds.Post();
    ds.Close();
  }
  EXPECT_EQ(TempFolder::Read(Path()), "<T>FIRST     \r\n<T>SECOND    \r\n");

  // A name spelt in another case reaches the same file.
  TFixedFormatDataSet other;
  other.SetFileName(Path("MODELO.TXT"));
  other.Open();
  EXPECT_EQ(other.RecordCount(), 2);
  other.Close();

  TFixedFormatDataSet missing;
  missing.SetFileName(Path("Falta.txt"));
  try {
    missing.Open();
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFileOpenError& e) {
    // Searching from position 0 and expecting 0 makes this a prefix test; the reason that follows
    // the file name is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + Path("Falta.txt") + "\". ", 0),
              0u)
        << e.what();
  }
  EXPECT_FALSE(missing.Active());
  EXPECT_FALSE(fs::exists(Path("Falta.txt")));
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1);  // no twin, no temporary file left
}

// CR LF, LF and a lone CR each end a line, and "four" counts although nothing ends it.
TEST_F(FixedFormatTest, AnyLineEndIsReadAndCrLfIsWritten) {
  auto ds = Open("one\r\ntwo\nthree\rfour", {});
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->Last();
  EXPECT_EQ(Value(*ds, "Line"), "'four'");
  ds->Prior();
  EXPECT_EQ(Value(*ds, "Line"), "'three'");
  ds->SaveFile();
  EXPECT_EQ(TempFolder::Read(Path()), "one\r\ntwo\r\nthree\r\nfour\r\n");
  // The component moves to the new file while open, which SetFileName would refuse.
  ds->SaveFileAs(Path("Copia.txt"));
  EXPECT_EQ(ds->FileName(), Path("Copia.txt"));
  ds->Close();  // nothing changed since: not written again
  EXPECT_EQ(TempFolder::Read(Path("Copia.txt")), "one\r\ntwo\r\nthree\r\nfour\r\n");

  // Rewritten at close after a change, each line with CR LF.
  ds = Open("one\r\ntwo\nthree\r", {"C1=5"});
  // The final CR closes "three" and does not start a fourth, empty line.
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->Edit();
  ds->FieldByName("C1")->SetAsString("ONE");
  ds->Post();
  ds->Close();
  // Only the posted line is padded to the five columns; "two" stays three characters long.
  EXPECT_EQ(TempFolder::Read(Path()), "ONE  \r\ntwo\r\nthree\r\n");
}

// Root passes every permission check: the write is tried by an unprivileged
// child process.
TEST_F(FixedFormatTest, UnwritableFolderRaisesAndKeepsTheEarlierFile) {
  const std::string earlier = "<T1300>\r\nkeep me\r\n";
  TempFolder::Write(Path(), earlier);
  // The folder refuses new entries while the file itself stays writable, so the failure comes from
  // creating a file beside it, not from the target's own permissions.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(Path().c_str(), 0644), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is dropped first: once the user is no longer root, the process may not change its
    // group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    // The exit code is the child's only report to the parent, so each outcome has its own number
    // and 0 means the expected error was raised.
    int code = 11;
    try {
      TFixedFormatDataSet ds;
      ds.SetFileName(Path());
      ds.Open();
      ds.Append();
      ds.FieldByName("Line")->SetAsString("new");
      ds.Post();
      try {
        // Append and Post change only the lines in memory; the file is written here, and so the
        // error must surface here.
        ds.Close();
        code = 12;
      } catch (const EFileCreateError& e) {
        const std::string text = e.what();
        code = text.rfind("Cannot create file \"" + Path() + "\". ", 0) == 0 ? 0 : 13;
      }
      // Even a close that raises must leave the dataset closed.
      if (ds.Active()) code = 14;
    } catch (...) {
      // An exception must not leave this block, or the child would carry on as a second test
      // runner.
      code = 15;
    }
    ::_exit(code);
  }
  int status = 0;
  // The permissions are given back only after the child has ended, otherwise its write could
  // succeed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TempFolder::Read(Path()), earlier);
}

// A writer killed half-way leaves its hidden temporary file; the next write
// of that file removes it, and nothing else: not a file that merely looks
// like one, nor the temporary a live writer holds.
TEST_F(FixedFormatTest, NextWriteRemovesTheTemporaryOfAKilledWriteOnly) {
  const std::string earlier = "<T1300>\r\nkeep me\r\n";
  TempFolder::Write(Path(), earlier);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Past this size the system kills the writer in the middle of its write.
    const rlimit size{4096, 4096}, core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    ::setrlimit(RLIMIT_FSIZE, &size);
    TFixedFormatDataSet ds;
    ds.SetFileName(Path());
    ds.Open();
    // The record is 7 wide, from "<T1300>", so each value is cut to 7 characters and takes 9 bytes
    // with its line end. 500 lines and the 18 bytes already there make 4518, past the limit of
    // 4096; fewer than 454 new lines would let the writer finish.
    for (int i = 0; i < 500; ++i) {
      ds.Append();
      ds.FieldByName("Line")->SetAsString("line " + std::to_string(i) + " of the new file");
      ds.Post();
    }
    ds.Close();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // The signal proves that the writer died in the middle of its write; a normal exit would leave
  // nothing to test below.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  // The new contents go to a separate file first, so the real one is still whole after the kill.
  EXPECT_EQ(TempFolder::Read(Path()), earlier);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder.path()))
    if (e.path().filename() != "Modelo.txt") left.insert(e.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  const std::string killed = *left.begin();
  EXPECT_EQ(killed.rfind(".Modelo.txt.", 0), 0u) << killed;
  EXPECT_EQ(fs::file_size(folder.File(killed)), 4096u);

  // Names that are not a temporary of this file, and a plain file and a
  // link where the name is.
  const std::vector<std::string> alike = {".Modelo.txt.abc12",  ".Modelo.txt.abc1234",
                                          "Modelo.txt.abc123",  ".Otro.txt.abc123",
                                          ".Modelo.txt.ab-123", ".modelo.txt.abc123"};
  // Each name misses the pattern in one respect: a suffix of five or seven characters instead of
  // six, no leading dot, another file's name, a hyphen in the suffix, or a different case.
  for (const std::string& name : alike) TempFolder::Write(folder.File(name), "user's");
  TempFolder::Write(folder.File("mio.txt"), "user's");
  // This name and the link's do fit the pattern, so only the kind of entry protects them. The
  // link's target must survive as well.
  fs::create_directory(folder.File(".Modelo.txt.Dir123"));
  fs::create_symlink(folder.File("mio.txt"), folder.File(".Modelo.txt.Lnk123"));

  // Another writer's temporary, held while it writes.
  const std::string held = folder.File(".Modelo.txt.Vivo12");
  // Two pipes set the order: the child reports its lock on ready, then waits on go, so the lock is
  // held during the parent's whole write.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    // The system releases such a lock when its holder dies, so the killed writer's file has none,
    // while this one stays locked as long as the child waits.
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    char c = locked ? '1' : '0';
    // The read overwrites c, which is why the exit code below uses locked instead.
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
    ::_exit(locked ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');

  TFixedFormatDataSet ds;
  ds.SetFileName(Path());
  ds.Open();
  ds.Append();
  ds.FieldByName("Line")->SetAsString("new");
  ds.Post();
  ds.Close();
  // Checked before the child is let go, while its lock is still in force.
  EXPECT_TRUE(fs::exists(held));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  EXPECT_EQ(TempFolder::Read(Path()), earlier + "new    \r\n");  // padded to the record
  EXPECT_FALSE(fs::exists(folder.File(killed)));
  for (const std::string& name : alike)
    EXPECT_EQ(TempFolder::Read(folder.File(name)), "user's") << name;
  EXPECT_TRUE(fs::is_directory(folder.File(".Modelo.txt.Dir123")));
  EXPECT_TRUE(fs::is_symlink(folder.File(".Modelo.txt.Lnk123")));
  EXPECT_EQ(TempFolder::Read(folder.File("mio.txt")), "user's");
}

TEST_F(FixedFormatTest, RecordNumberOutsideTheLinesIsIgnored) {
  auto ds = Open("a\r\nb\r\nc\r\n", {});
  int scrolls = 0;
  ds->AfterScroll = [&](db::TDataSet*) { ++scrolls; };
  ds->SetRecNo(3);
  EXPECT_EQ(Value(*ds, "Line"), "'c'");
  EXPECT_EQ(scrolls, 1);
  ds->SetRecNo(2);
  EXPECT_EQ(Value(*ds, "Line"), "'b'");
  // 0 and 4 lie outside the three lines, and 2 is already current; none of them moves the dataset,
  // so the scroll count stays at 2.
  for (int n : {0, 4, 2}) ds->SetRecNo(n);
  EXPECT_EQ(Value(*ds, "Line"), "'b'");
  EXPECT_EQ(scrolls, 2);
}

TEST_F(FixedFormatTest, LocateComparesTrimmedTextsAsciiCaseOnly) {
  // The file is Windows-1252: 0xC1 is "Á".
  auto ds = Open(
      "\xC1"
      "BC  x\r\nABC  y\r\n abd z\r\n",
      {"Nombre=5", "Letra=1"});
  // Starting on the last row shows that the search also finds rows above the current one.
  ds->Last();
  // A miss keeps the row that was current.
  EXPECT_FALSE(ds->Locate("Nombre", db::Variant("zz"), db::loPartialKey));
  EXPECT_EQ(Value(*ds, "Letra"), "'z'");
  // Both "ABC" and "abd" begin with "ab" when case is ignored; the earlier line wins, although the
  // other was current.
  EXPECT_TRUE(ds->Locate("Nombre", db::Variant("ab"), db::loPartialKey | db::loCaseInsensitive));
  EXPECT_EQ(Value(*ds, "Letra"), "'y'");  // not the accented one
  // Without the partial option the whole text must match, and "ab" is neither "ABC" nor "abd".
  EXPECT_FALSE(ds->Locate("Nombre", db::Variant("ab"), db::loCaseInsensitive));
  EXPECT_FALSE(ds->Locate("Nombre", db::Variant("ABD"), db::loPartialKey));
  EXPECT_EQ(Value(*ds, "Letra"), "'y'");
  // Blanks are trimmed from the value sought and from the stored field, so the leading one on
  // either side does not matter.
  EXPECT_TRUE(ds->Locate("Nombre", db::Variant(" abd "), 0));
  EXPECT_EQ(Value(*ds, "Letra"), "'z'");
  // The values pair with the field names in order and all must match. The UTF-8 "Á" sought here
  // equals the file's single byte 0xC1.
  EXPECT_TRUE(ds->Locate("Nombre, Letra",
                         db::Variant(db::Variant::Array{db::Variant("ÁBC"), db::Variant("x")}), 0));
  EXPECT_EQ(ds->RecNo(), 1);
  // A list without a field name finds nothing; it neither matches each row nor raises.
  EXPECT_FALSE(ds->Locate("  ", db::Variant("x"), 0));
}

TEST_F(FixedFormatTest, FilterRejectsAndRetries) {
  auto ds = Open("a1\r\nb2\r\na3\r\nb4\r\n", {"K=1", "N=1"});
  std::vector<std::string> seen;
  ds->SetOnFilterRecordProperty([&](db::TDataSet* d, bool& accept) {
    seen.push_back(d->FieldByName("N")->AsString());
    accept = d->FieldByName("K")->AsString() == "b";
  });
  ds->SetFilteredProperty(true);
  std::string shown;
  for (ds->First(); !ds->Eof(); ds->Next()) shown += ds->FieldByName("N")->AsString();
  EXPECT_EQ(shown, "24");
  EXPECT_EQ(ds->RecordCount(), 4);  // the filter does not reduce the count
  EXPECT_FALSE(seen.empty());

  // A handler that raises is reported; the record keeps the answer it had.
  std::vector<std::string> reported;
  ds->OnHandleException = [&](const std::exception& e) { reported.push_back(e.what()); };
  ds->SetOnFilterRecordProperty([](db::TDataSet* d, bool& accept) {
    // The answer is set before the exception, so record 3 is already accepted when the handler
    // raises and still appears in "234".
    accept = d->FieldByName("N")->AsString() != "1";
    if (d->FieldByName("N")->AsString() == "3") throw std::runtime_error("boom");
  });
  shown.clear();
  for (ds->First(); !ds->Eof(); ds->Next()) shown += ds->FieldByName("N")->AsString();
  EXPECT_EQ(shown, "234");
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported[0], "boom");
}

}  // namespace
}  // namespace quarix::app
