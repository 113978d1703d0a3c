// A field told where its value lies in the record buffers reads it there
// while browsing, and asks the dataset in every other state and once the
// dataset no longer vouches for the place.
#include <gtest/gtest.h>

#include "tests/support/memory_dataset.h"

namespace quarix::db {
namespace {

// The memory dataset lays its fields out one after the other, each a NULL
// flag and its value: the first field lies at offset 0.
class TPlacedDataSet : public TMemoryDataSet {
 public:
  bool place = true;
  int asked = 0;

  bool GetFieldData(TField* field, void* buffer) override {
    ++asked;
    return TMemoryDataSet::GetFieldData(field, buffer);
  }

 protected:
  void InternalOpen() override {
    TMemoryDataSet::InternalOpen();
    if (place) FieldByName("Codigo")->SetRecordPlace(0, 4);
  }
};

class RecordPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_.FieldDefs().Add("Codigo", ftInteger);
    ds_.FieldDefs().Add("Nombre", ftString, 10);
    ds_.Open();
    for (int i = 1; i <= 3; ++i) {
      ds_.Append();
      if (i != 2) ds_.FieldByName("Codigo")->SetAsInteger(i * 10);
      ds_.FieldByName("Nombre")->SetAsString("N" + std::to_string(i));
      ds_.Post();
    }
    ds_.First();
    ds_.asked = 0;
  }
  TPlacedDataSet ds_;
};

TEST_F(RecordPlaceTest, BrowsingReadsValuesAndNullsFromTheActiveBuffer) {
  TField* codigo = ds_.FieldByName("Codigo");
  ASSERT_EQ(codigo->RecordOffset(), 0);
  std::vector<Variant> seen;
  for (ds_.First(); !ds_.Eof(); ds_.Next()) seen.push_back(codigo->AsVariant());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].AsInteger(), 10);
  EXPECT_TRUE(seen[1].IsNull());
  EXPECT_EQ(seen[2].AsInteger(), 30);
  EXPECT_EQ(ds_.asked, 0);
  // An unplaced field of the same record still asks the dataset.
  EXPECT_EQ(ds_.FieldByName("Nombre")->AsString(), "N3");
  EXPECT_EQ(ds_.asked, 1);
}

TEST_F(RecordPlaceTest, EditingAndAnEmptyDatasetAskTheDataset) {
  TField* codigo = ds_.FieldByName("Codigo");
  ds_.Edit();
  codigo->SetAsInteger(99);
  EXPECT_EQ(codigo->AsInteger(), 99);
  EXPECT_GT(ds_.asked, 0);
  ds_.Cancel();
  EXPECT_EQ(codigo->AsInteger(), 10);

  ds_.EmptyDataSet();
  EXPECT_TRUE(ds_.IsEmpty());
  EXPECT_TRUE(codigo->IsNull());
  EXPECT_EQ(codigo->AsInteger(), 0);
}

TEST_F(RecordPlaceTest, ReopeningForgetsThePlaceUntilTheDatasetGivesItAgain) {
  TField* codigo = ds_.FieldByName("Codigo");
  ds_.Close();
  ds_.place = false;
  ds_.Open();
  codigo = ds_.FieldByName("Codigo");
  EXPECT_EQ(codigo->RecordOffset(), -1);
  EXPECT_EQ(codigo->AsInteger(), 10);
  EXPECT_GT(ds_.asked, 0);
}

}  // namespace
}  // namespace quarix::db
