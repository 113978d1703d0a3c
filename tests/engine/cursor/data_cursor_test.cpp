// The cursor object: its names, opening and closing, what it reads from a
// closed table, read-only tables, computed fields and its life in the
// directory.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cursor_test_helpers.h"
#include "engine/core/format/data_header.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/path_routines.h"
#include "engine/expr/exp_token.h"

namespace quarix {

namespace {

// The unnamed index is on field 1 (Id) and PorNombre on field 2 (Nombre). A cursor opened without
// choosing an index reads by Id.
TTableDefinition Journal(std::int32_t pageSize = 4096) {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 20}},
                        {{"", {1}, true}, {"PorNombre", {2}}}, pageSize);
}

}  // namespace

// One cursor takes each name in turn, which works only because it is never opened. Slash and
// backslash both end a folder part, .dat is dropped in either case, and another extension stays in
// the name.
TEST_F(CursorTest, TableNamesAreReducedToTheBareName) {
  TDataCursor cursor(*directory);
  const struct {
    std::string given;
    std::string stored;
  } cases[] = {
      {"/datos/2024/Diario.dat", "Diario"},
      {"Diario.DAT", "Diario"},
      {"Diario.txt", "Diario.txt"},
      {"C:\\datos\\Mayor.dat", "Mayor"},
      {std::string(70, 'x'), std::string(60, 'x')},
  };
  // A name that is too long is cut, not refused: 70 letters go in and 60 come back.
  for (const auto& c : cases) {
    cursor.SetTableName(c.given);
    EXPECT_EQ(cursor.TableName(), c.stored) << c.given;
  }
  cursor.SetDisplayName("/otra/Vista.dat");
  EXPECT_EQ(cursor.GetDisplayName(), "Vista");
}

TEST_F(CursorTest, NamingAnOpenCursorFailsEvenWithItsOwnName) {
  CreateTable("Diario", Journal());
  auto cursor = Open("Diario");
  // The display name can still change while the cursor is open. It differs from the table name
  // here to show which of the two the error carries in TableName: the display name.
  cursor->SetDisplayName("Libro diario");
  try {
    cursor->SetTableName("Diario");
    FAIL() << "renamed an open cursor";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_TABLEOPEN);
    EXPECT_EQ(e.ErrorInfo().TableName, "Libro diario");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, RemoveTrailingDelimiter(directory->DirectoryPath()));
  }
}

TEST_F(CursorTest, OpeningAndClosingTwiceChangeNothingAndAFailedOpenCanBeRetried) {
  TDataCursor cursor(*directory);
  cursor.SetTableName("Diario");
  // No file exists yet, so the open fails. It must leave the cursor closed and no table entry in
  // the directory, because the same cursor is opened again below.
  EXPECT_EQ(CodeOf([&] { cursor.OpenCursor(); }), QUARIX_OSENOENT);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(directory->TableCount(), 0u);

  CreateTable("Diario", Journal());
  cursor.OpenCursor();
  // The second open must not take another reference to the table. With a count of 2, a single
  // close would leave the table in the directory.
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.IsOpen());
  EXPECT_EQ(cursor.Table().RefCount(), 1);
  cursor.CloseCursor(false);
  cursor.CloseCursor(false);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(directory->TableCount(), 0u);
}

TEST_F(CursorTest, AnOpenCursorStandsBeforeTheFirstRecordOfThePrimaryIndex) {
  CreateTable("Diario", Journal());
  {
    auto writer = Open("Diario");
    TRecordBuffer r(*writer);
    // The Ids go in as 3, 1, 2 so that the two orders start with different records: Id 1 by the
    // primary index, Id 3 by the slots.
    for (int id : {3, 1, 2}) {
      r.Clear();
      r.Int("Id", id).Text("Nombre", "n" + std::to_string(id));
      writer->AppendRecord(r.Span());
    }
  }
  auto cursor = Open("Diario");
  EXPECT_EQ(cursor->GetIndexNo(), kPrimaryIndexNo);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->IsEOF());
  TRecordBuffer r(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  EXPECT_EQ(r.GetInt("Id"), 1);

  // A source table of the SQL engine walks the slots as they were filled.
  TDataCursor source(*directory);
  source.SetTableName("Diario");
  // Set before the open, since the cursor must already stand in physical order when the open
  // returns.
  source.SetSourceTable(true);
  source.OpenCursor();
  EXPECT_EQ(source.GetIndexNo(), kPhysicalOrder);
  EXPECT_EQ(source.GetKeyLength(), 4u);
  TRecordBuffer s(source);
  ASSERT_EQ(source.GetNextRecord(s.Span()), 0);
  EXPECT_EQ(s.GetInt("Id"), 3);
}

TEST_F(CursorTest, HeaderValuesReadTheSameClosedAndOpen) {
  TTableDefinition definition = Journal(2048);
  // These values differ from one another, so a getter that answers with its neighbour's value is
  // caught.
  definition.Info.UserMajorVersion = 7;
  definition.Info.UserMinorVersion = 3;
  definition.Info.LastAutoInc = 41;
  CreateTable("Diario", definition);
  TDataCursor cursor(*directory);
  cursor.SetTableName("Diario");
  // Collects the nine values as text in a fixed order, so that the closed and the open readings
  // compare as one. The positions checked below follow it: 0 is the index page size, 4 the last
  // auto-increment value, 6 the major version.
  const auto read = [&] {
    return std::vector<std::string>{std::to_string(cursor.GetIndexPageSize()),
                                    std::to_string(cursor.GetIndexPageDataSize()),
                                    std::to_string(cursor.GetBlobBlockSize()),
                                    std::to_string(cursor.GetBlobBlockDataSize()),
                                    std::to_string(cursor.GetLastAutoIncValue()),
                                    std::to_string(cursor.GetLocaleID()),
                                    std::to_string(cursor.GetUserMajorVersion()),
                                    std::to_string(cursor.GetUserMinorVersion()),
                                    cursor.GetTableVersion()};
  };
  const std::vector<std::string> closed = read();
  EXPECT_EQ(closed[0], "2048");
  // An index page holds 13 bytes less than its size: 2048 - 13 = 2035.
  EXPECT_EQ(closed[1], "2035");
  EXPECT_EQ(closed[4], "41");
  EXPECT_EQ(closed[6], "7");
  EXPECT_EQ(closed[8], "4.00");
  cursor.OpenCursor();
  EXPECT_EQ(read(), closed);
}

TEST_F(CursorTest, HeaderValuesOfAClosedCursorCheckTheFileFirst) {
  // Answers the code of the error a getter raises. ADD_FAILURE does not leave the function, so a
  // getter that returns a value is reported and then also fails the comparison through
  // QUARIX_NONE.
  const auto codeOf = [](const std::function<std::int32_t()>& read) {
    try {
      const std::int32_t value = read();
      ADD_FAILURE() << "answered " << value;
    } catch (const EQuarixEngineError& e) {
      return e.ErrorCode();
    }
    return QUARIX_NONE;
  };
  TDataCursor cursor(*directory);
  const auto checks = [&](TErrorCode expected) {
    EXPECT_EQ(codeOf([&] { return cursor.GetIndexPageSize(); }), expected);
    EXPECT_EQ(codeOf([&] { return cursor.GetBlobBlockSize(); }), expected);
    EXPECT_EQ(codeOf([&] { return cursor.GetLastAutoIncValue(); }), expected);
    EXPECT_EQ(codeOf([&] { return static_cast<std::int32_t>(cursor.GetLocaleID()); }), expected);
  };
  // Not a table at all.
  {
    std::ofstream out(folder.File("Falso.dat"), std::ios::binary);
    const std::string bytes(4096, 'A');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  cursor.SetTableName("Falso");
  checks(QUARIX_BADSIGNATURE);

  // A table of this engine whose header sizes do not add up.
  CreateTable("Diario", Journal());
  std::array<std::uint8_t, kDataHeaderSize> image{};
  {
    std::ifstream in(folder.File("Diario.dat"), std::ios::binary);
    in.read(reinterpret_cast<char*>(image.data()), image.size());
  }
  TDataHeader header = LoadDataHeader(image);
  // Only this size changes, to 1094795585. The other values are saved back as they were loaded, so
  // the signature still passes and the error expected is QUARIX_HEADERCORRUPT.
  header.IndexPageSize = 0x41414141;
  SaveDataHeader(header, image);
  {
    // Opened for reading and writing so that the header is written over in place. An output stream
    // alone would empty the file first.
    std::fstream io(folder.File("Diario.dat"), std::ios::binary | std::ios::in | std::ios::out);
    io.write(reinterpret_cast<const char*>(image.data()), image.size());
  }
  cursor.SetTableName("Diario");
  checks(QUARIX_HEADERCORRUPT);
}

TEST_F(CursorTest, StoppingTheEngineUnderAnOpenTableIsRefusedAndLosesNothing) {
  // The engine whose registry the files use, on a folder of its own; the
  // fixture's directory would keep its lock file in use.
  session->CloseDataDirectory(directory);
  directory = nullptr;
  TDataEngine& global = GetEngine();
  const std::string where = folder.File("parar");
  std::filesystem::create_directory(where);
  global.StartEngine("");
  TDataSession* own = global.CreateSession();
  QuickLockRetries(*own);
  TDataDirectory* dir = own->OpenDataDirectory("Parar", where);
  {
    // CreateTable hands back an open table. It is closed here so that the cursor's own open is
    // what holds it later.
    TDataTable& table = dir->CreateTable("Diario", "", false, Journal());
    dir->CloseTable(table, false, false, false, false);
  }
  // Held by pointer because the cursor has to be destroyed at a chosen moment, before the session
  // that owns its directory is freed.
  auto cursor = std::make_unique<TDataCursor>(*dir);
  cursor->SetTableName("Diario");
  cursor->OpenCursor();
  TRecordBuffer r(*cursor);
  r.Int("Id", 1).Text("Nombre", "uno");
  cursor->AppendRecord(r.Span());

  try {
    global.StopEngine();
    ADD_FAILURE() << "stopped with a table open";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_TABLEOPEN);
  }
  // The refused stop must leave the engine running, not half stopped: the same cursor appends a
  // second row next.
  EXPECT_TRUE(global.Active());
  // The table's files are still there for the cursor.
  r.Clear();
  r.Int("Id", 2).Text("Nombre", "dos");
  cursor->AppendRecord(r.Span());
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // The order matters: the table must be closed for the stop to go through, and the cursor must be
  // gone before its session, since a directory frees the cursors still registered with it.
  cursor->CloseCursor(false);
  cursor.reset();
  global.FreeSession(own);
  global.StopEngine();
  EXPECT_FALSE(global.Active());

  // A new start, session and directory read the table from its files, so the count of 2 shows that
  // the row appended after the refused stop was kept too.
  global.StartEngine("");
  own = global.CreateSession();
  dir = own->OpenDataDirectory("Parar", where);
  cursor = std::make_unique<TDataCursor>(*dir);
  cursor->SetTableName("Diario");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  cursor.reset();
  global.FreeSession(own);
}

TEST_F(CursorTest, ATableWithReadOnlyFilesTakesNoLocksAndRefusesChanges) {
  CreateTable("Diario", Journal());
  for (const char* name : {"Diario.dat", "Diario.idx"})
    ASSERT_EQ(chmod(folder.File(name).c_str(), 0444), 0);
  auto cursor = Open("Diario");
  EXPECT_TRUE(cursor->ReadOnly());
  EXPECT_TRUE(cursor->NoLocking());
  // Files that cannot be written make the cursor read-only, which turns locking off, so the table
  // has no lock slot at all.
  EXPECT_EQ(cursor->Table().LockSlot(), nullptr);
  EXPECT_FALSE(cursor->CountersChanged());
  TRecordBuffer r(*cursor);
  r.Int("Id", 1);
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span()); }), QUARIX_OSEACCES);
  // Lock calls succeed without locking anything.
  cursor->LockTable();
  cursor->UnlockTable();
}

TEST_F(CursorTest, ThePathStaysWithinItsLevels) {
  CreateTable("Diario", Journal());
  auto cursor = Open("Diario");
  EXPECT_EQ(cursor->GetPathLevel(), 1u);
  // Level 1 is the floor: a pop there changes nothing and raises nothing.
  cursor->PopPathLevel();
  EXPECT_EQ(cursor->GetPathLevel(), 1u);
  // 63 pushes take the level from 1 to 64, the deepest allowed. One more is reported as a corrupt
  // index.
  for (int i = 1; i < 64; ++i) cursor->PushPathLevel();
  EXPECT_EQ(cursor->GetPathLevel(), 64u);
  EXPECT_EQ(CodeOf([&] { cursor->PushPathLevel(); }), QUARIX_INDEXCORRUPT);
}

TEST_F(CursorTest, TheDirectoryFreesTheCursorsStillRegistered) {
  CreateTable("Diario", Journal());
  TDataDirectory* other = session->OpenDataDirectory("Otra", folder.path(), true);
  ASSERT_NE(other, directory);
  // A plain pointer, because the directory frees this cursor when it closes. A smart pointer here
  // would free it a second time.
  auto* cursor = new TDataCursor(*other);
  cursor->SetTableName("Diario");
  cursor->OpenCursor();
  EXPECT_EQ(other->CursorCount(), 1u);
  session->CloseDataDirectory(other);
  // Only the pointer's value is passed; the cursor itself must not be used after the close.
  EXPECT_FALSE(TSafeObject::IsValidObject(cursor));
  // The table was handed back: it opens exclusively here now.
  auto exclusive = Open("Diario", true);
  EXPECT_TRUE(exclusive->IsOpen());
}

TEST_F(CursorTest, ComputedFieldsFollowThePhysicalRecord) {
  CreateTable("Diario", Journal());
  auto cursor = Open("Diario");
  TRecordBuffer r(*cursor);
  r.Int("Id", 21).Text("Nombre", "x");
  cursor->AppendRecord(r.Span());

  // Doble = Id * 2, as the SQL engine would hand it over.
  TExpToken column, two, product;
  column.kind = etColumnName;
  column.fieldNumber = 1;
  column.type = ftInteger;
  column.size = 4;
  two.kind = etConstantValue;
  two.SetInt32Value(2);
  product.kind = etBinaryOperator;
  product.code = ocMultiply;
  product.type = ftInteger;
  product.size = 4;
  // The descriptor points to product, which points to column and two, so all three tokens must
  // stay alive while the cursor computes the field.
  product.left = &column;
  product.right = &two;
  std::vector<TFieldDesc> fields;
  // The list handed over holds the stored fields as well, with Doble added after them as field 3.
  for (int i = 1; i <= cursor->GetFieldCount(); ++i) fields.push_back(cursor->FieldAt(i));
  TFieldDesc doble;
  doble.FieldNo = 3;
  doble.Name = "Doble";
  doble.FieldType = ftInteger;
  doble.Computed = true;
  doble.Expression = &product;
  fields.push_back(doble);
  const std::uint16_t physical = cursor->GetRecordSize();
  cursor->SetFieldDescriptors(fields);
  // Doble adds five bytes to the record in memory: four for the integer and one more.
  EXPECT_EQ(cursor->GetRecordSize(), physical + 5);
  EXPECT_TRUE(cursor->HasComputedFields());

  // A new buffer, made after the record grew; r was made for the shorter one.
  TRecordBuffer read(*cursor);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(read.Span()), 0);
  EXPECT_EQ(read.GetInt("Doble"), 42);
  // Writing a field recomputes them.
  read.Int("Id", 5);
  EXPECT_EQ(read.GetInt("Doble"), 10);
}

}  // namespace quarix
