/*
 * Checks how a dataset moves through its records and what an attached link sees of it, then how
 * filters, Locate and Lookup select records. The navigation tests share 1000 records watched
 * through a source by a link that asks for a window of ten. RecNo is the place in the table, while
 * the link's ActiveRecord is the row inside the window, counted from 0. Records are numbered in
 * order, so Codigo equals RecNo and shows that the buffer holds the right record and not just the
 * right position.
 */
#include <gtest/gtest.h>

#include "tests/platform/db/dataset_fixture.h"

namespace quarix::db {
namespace {

using testing::MakeClientes;
using testing::TCountingLink;

// Members are destroyed in reverse order, so the link goes first, then the source, and the dataset
// they refer to goes last.
class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_ = MakeClientes(1000);
    source_.SetDataSet(ds_.get());
    link_.SetDataSource(&source_);
    link_.SetBufferCount(10);
    ds_->First();
  }
  std::unique_ptr<TMemoryDataSet> ds_;
  TDataSource source_;
  TCountingLink link_;
};

TEST_F(NavigationTest, ATenBufferLinkFollowsEveryStepToTheEndAndBack) {
  ASSERT_EQ(ds_->BufferCount(), 10);
  EXPECT_TRUE(ds_->Bof());
  for (int rec = 1; rec <= 1000; ++rec) {
    SCOPED_TRACE(rec);
    ASSERT_EQ(ds_->RecNo(), rec);
    ASSERT_EQ(ds_->FieldByName("Codigo")->AsInteger(), rec);
    // The active row moves down until it reaches the last one, then stays there while the window
    // scrolls: record 5 is on row 4, record 500 on row 9.
    ASSERT_EQ(link_.ActiveRecord(), std::min(rec - 1, 9));
    ASSERT_EQ(link_.RecordCount(), 10);
    // Standing on record 1000 is not yet Eof; it becomes true when a further Next finds nothing to
    // move to.
    ASSERT_FALSE(ds_->Eof());
    ASSERT_EQ(ds_->Bof(), rec == 1);
    ds_->Next();
  }
  EXPECT_TRUE(ds_->Eof());
  EXPECT_EQ(ds_->RecNo(), 1000);
  EXPECT_EQ(link_.ActiveRecord(), 9);
  ds_->Next();  // at the end nothing moves
  EXPECT_EQ(ds_->RecNo(), 1000);

  for (int rec = 1000; rec >= 1; --rec) {
    SCOPED_TRACE(rec);
    ASSERT_EQ(ds_->RecNo(), rec);
    ASSERT_EQ(ds_->FieldByName("Codigo")->AsInteger(), rec);
    // Going back, the row climbs first and the window scrolls afterwards: record 995 is on row 4,
    // and from record 991 down the row stays 0.
    ASSERT_EQ(link_.ActiveRecord(), std::max(0, 9 - (1000 - rec)));
    // Reaching record 1 with Prior does not set Bof, unlike First; it takes one more Prior that
    // cannot move.
    ASSERT_FALSE(ds_->Bof());
    ds_->Prior();
    if (rec > 1) {
      ASSERT_FALSE(ds_->Eof());
    }
  }
  EXPECT_TRUE(ds_->Bof());
  EXPECT_EQ(ds_->RecNo(), 1);
  EXPECT_EQ(link_.ActiveRecord(), 0);
}

// MoveBy returns the signed number of records really moved. From 5, a move of -10 can go back only
// 4 and sets Bof; from 1, a move of 2000 advances 999 and sets Eof.
TEST_F(NavigationTest, LastAndMoveByLandOnTheRightRecords) {
  ds_->Last();
  EXPECT_TRUE(ds_->Eof());
  EXPECT_EQ(ds_->RecNo(), 1000);
  EXPECT_EQ(link_.ActiveRecord(), 9);
  EXPECT_EQ(ds_->MoveBy(-995), -995);
  EXPECT_EQ(ds_->RecNo(), 5);
  EXPECT_EQ(ds_->MoveBy(-10), -4);
  EXPECT_TRUE(ds_->Bof());
  EXPECT_EQ(ds_->MoveBy(2000), 999);
  EXPECT_TRUE(ds_->Eof());
}

TEST_F(NavigationTest, CentredResyncPutsTheActiveRecordInTheMiddle) {
  ds_->MoveBy(499);
  ASSERT_EQ(ds_->RecNo(), 500);
  ASSERT_EQ(link_.ActiveRecord(), 9);
  // Resync reads from the cursor, which may be on another record of the window, so the cursor is
  // first put on the active one.
  ds_->UpdateCursorPos();
  ds_->Resync(rmExact | rmCenter);
  EXPECT_EQ(ds_->RecNo(), 500);
  // Row 4 of ten leaves four records before and five after, so the window now holds 496 to 505.
  EXPECT_EQ(link_.ActiveRecord(), 4);
  EXPECT_EQ(link_.RecordCount(), 10);
  // The window around it holds its neighbours in order.
  EXPECT_EQ(ds_->FieldByName("Codigo")->AsInteger(), 500);
  ds_->Prior();
  EXPECT_EQ(ds_->FieldByName("Codigo")->AsInteger(), 499);

  // SetRecNo to a distant record centres the window as well.
  ds_->SetRecNo(800);
  EXPECT_EQ(ds_->RecNo(), 800);
  EXPECT_EQ(link_.ActiveRecord(), 4);
  ds_->Last();
  // Resync works from the cursor; Last left it on the first record it read.
  ds_->UpdateCursorPos();
  ds_->Resync(rmExact | rmCenter);
  EXPECT_EQ(ds_->RecNo(), 1000);
  // No records after the last one: the window fills from before it.
  EXPECT_EQ(link_.ActiveRecord(), 9);
}

TEST_F(NavigationTest, BookmarksReturnToTheirRecords) {
  const TBookmark first = ds_->GetBookmark();
  ds_->MoveBy(499);
  const TBookmark middle = ds_->GetBookmark();
  ds_->Last();
  const TBookmark last = ds_->GetBookmark();
  ASSERT_FALSE(first.empty());

  ds_->GotoBookmark(middle);
  EXPECT_EQ(ds_->RecNo(), 500);
  ds_->GotoBookmark(first);
  EXPECT_EQ(ds_->RecNo(), 1);
  EXPECT_EQ(ds_->FieldByName("Codigo")->AsInteger(), 1);
  // Moves away from the first record, so that the jump to the last one starts from an unrelated
  // position.
  ds_->MoveBy(300);
  ds_->GotoBookmark(last);
  EXPECT_EQ(ds_->RecNo(), 1000);
  ds_->GotoBookmark(middle);
  EXPECT_EQ(ds_->FieldByName("Codigo")->AsInteger(), 500);
  EXPECT_TRUE(ds_->BookmarkValid(middle));

  // Record 500 is current here. Deleting it invalidates its bookmark and shows the next record,
  // 501.
  ds_->Delete();
  EXPECT_FALSE(ds_->BookmarkValid(middle));
  EXPECT_EQ(ds_->FieldByName("Codigo")->AsInteger(), 501);
}

// An empty bookmark stands for an absent one and sorts after a present one; two absent ones are
// equal. Present ones compare by the order of their records.
TEST_F(NavigationTest, CompareBookmarksOrdersAbsentOnesAsTheTableSays) {
  const TBookmark a = ds_->GetBookmark();
  ds_->Next();
  const TBookmark b = ds_->GetBookmark();
  struct Case {
    TBookmark b1, b2;
    int expected;
  } cases[] = {{"", "", 0}, {"", a, 1}, {a, "", -1}, {a, b, -1}, {b, a, 1}, {a, a, 0}};
  for (const auto& c : cases) EXPECT_EQ(ds_->CompareBookmarks(c.b1, c.b2), c.expected);
}

// Asking for the current record is no movement, so neither event fires; a real move fires each of
// them once.
TEST_F(NavigationTest, SetRecNoToTheCurrentRecordFiresNoScrollEvents) {
  int before = 0, after = 0;
  ds_->BeforeScroll = [&](TDataSet*) { ++before; };
  ds_->AfterScroll = [&](TDataSet*) { ++after; };
  ds_->SetRecNo(1);
  EXPECT_EQ(before + after, 0);
  ds_->SetRecNo(2);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
}

TEST_F(NavigationTest, DisabledControlsHearOneChangeWhenEnabledAgain) {
  // Setting up the fixture has already notified the link, so the counters are compared with their
  // values at this point.
  const int changes = link_.dataset_changes;
  const int scrolls = link_.scrolls;
  ds_->DisableControls();
  for (int i = 0; i < 50; ++i) ds_->Next();
  EXPECT_EQ(link_.scrolls, scrolls);
  ds_->EnableControls();
  EXPECT_EQ(link_.dataset_changes, changes + 1);
  EXPECT_EQ(ds_->RecNo(), 51);
}

// From record 21, a window of three must still contain the active record, so its row is at most 2.
// Growing to 20 fills every row, as there are plenty of records around 22.
TEST_F(NavigationTest, ShrinkingTheWindowKeepsTheActiveRecord) {
  ds_->MoveBy(20);
  link_.SetBufferCount(3);
  EXPECT_EQ(ds_->BufferCount(), 3);
  EXPECT_EQ(ds_->RecNo(), 21);
  EXPECT_LE(link_.ActiveRecord(), 2);
  ds_->Next();
  EXPECT_EQ(ds_->RecNo(), 22);
  link_.SetBufferCount(20);
  EXPECT_EQ(ds_->RecNo(), 22);
  EXPECT_EQ(link_.RecordCount(), 20);
}

TEST(FilterTest, FilterTextAndHandlerRestrictWalkAndCount) {
  auto ds = MakeClientes(30);
  ds->SetFilter("Codigo > 10 AND Codigo <= 20");
  ds->SetFilteredProperty(true);
  EXPECT_EQ(ds->RecordCount(), 10);
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 11);
  // Text and handler must both accept a record: of 11 to 20 only the even ones, 12, 14, 16, 18 and
  // 20, remain.
  ds->SetOnFilterRecordProperty(
      [](TDataSet* d, bool& accept) { accept = d->FieldByName("Codigo")->AsInteger() % 2 == 0; });
  EXPECT_EQ(ds->RecordCount(), 5);
  ds->SetFilteredProperty(false);
  EXPECT_EQ(ds->RecordCount(), 30);
  // FindFirst and FindNext use the filter without setting Filtered.
  ASSERT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 12);
  ASSERT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 14);
  ASSERT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 20);
  ds->SetFilter("Nombre = 'nombre 2*'");
  // The handler has to go, or it would still drop the odd records from the counts below.
  ds->SetOnFilterRecordProperty(nullptr);
  ds->SetFilterOptionsProperty(foCaseInsensitive);
  ds->SetFilteredProperty(true);
  EXPECT_EQ(ds->RecordCount(), 11);  // 2 and 20..29
  // Without partial compare the asterisk is an ordinary character, and no Nombre contains one.
  ds->SetFilterOptionsProperty(foCaseInsensitive | foNoPartialCompare);
  EXPECT_EQ(ds->RecordCount(), 0);
  // The underscore needs exactly one character, so "Nombre 1" does not match. LIKE keeps its
  // wildcards although partial compare is still off.
  ds->SetFilter("Nombre LIKE '%bre 1_' OR Codigo = 3");
  EXPECT_EQ(ds->RecordCount(), 11);  // 10..19 and 3
}

// A successful Locate moves and fires AfterScroll once; a failed one stays on its record and fires
// nothing. Two successes therefore leave the counter at 2, whatever Lookup did in between.
TEST(LocateTest, LocateMovesAndLookupDoesNot) {
  auto ds = MakeClientes(20);
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
  EXPECT_TRUE(ds->Locate("Nombre", Variant("NOMBRE 7"), loCaseInsensitive));
  EXPECT_EQ(ds->RecNo(), 7);
  EXPECT_EQ(scrolls, 1);
  EXPECT_FALSE(ds->Locate("Codigo", Variant(99), 0));
  EXPECT_EQ(ds->RecNo(), 7);
  // Several key fields are separated by semicolons and their values come as an array in the same
  // order.
  EXPECT_TRUE(ds->Locate("Codigo;Nombre", VarArrayOf({Variant(12), Variant("Nombre 12")}), 0));
  EXPECT_EQ(ds->RecNo(), 12);
  // Asking for more than one result field gives an array in the order of the names; Importe of
  // record 3 is 3 * 1.5 = 4.5. A key that is not found gives null.
  const Variant v = ds->Lookup("Codigo", Variant(3), "Nombre;Importe");
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v[0].AsString(), "Nombre 3");
  EXPECT_DOUBLE_EQ(v[1].AsDouble(), 4.5);
  EXPECT_TRUE(ds->Lookup("Codigo", Variant(99), "Nombre").IsNull());
  EXPECT_EQ(ds->RecNo(), 12);
  EXPECT_EQ(scrolls, 2);
  EXPECT_THROW(ds->Locate("", Variant(1), 0), EDatabaseError);
}

}  // namespace
}  // namespace quarix::db
