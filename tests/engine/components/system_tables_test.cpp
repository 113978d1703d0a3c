// References that bind a dataset's fields to the System and Objects slots.
#include "engine/components/system_tables.h"

#include <gtest/gtest.h>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"

namespace quarix::schema {
namespace {

// Binds references to datasets, lets CreateFields make one field per slot and reads the fields
// back through the reference's accessors, covering owned and borrowed datasets and a slot whose
// field type is refused.
class SystemTablesTest : public ComponentsTest {};

TEST_F(SystemTablesTest, CreateFieldsBindsEverySlotAndOwnedDataSetsGoWithTheReference) {
  auto* table = new TQuarixTable();
  {
    TSystemTable reference;
    // With true the reference owns the table, so the raw pointer is good only until the rebind
    // below.
    reference.SetDataSet(table, true);
    EXPECT_EQ(reference.SchemaName(), nullptr);
    reference.CreateFields();
    ASSERT_EQ(table->Fields().Count(), 6);
    EXPECT_EQ(table->Fields().Fields(0)->FieldName(), "SchemaName");
    EXPECT_EQ(reference.SchemaName()->Size(), 127);
    EXPECT_EQ(reference.Schema()->DataType(), db::ftBlob);
    EXPECT_EQ(reference.MajorVersion(), table->FieldByName("MajorVersion"));
    // Rebinding to another dataset frees the owned one (AddressSanitizer
    // sees a leak or a double free otherwise).
    reference.SetDataSet(new TQuarixTable(), true);
    EXPECT_EQ(reference.SchemaName(), nullptr);
  }

  TObjectsTable objects;
  TQuarixTable log;
  objects.SetDataSet(&log, false);
  objects.CreateFields();
  EXPECT_EQ(log.Fields().Count(), 9);
  EXPECT_EQ(objects.ObjectKey()->Size(), 64);
  EXPECT_EQ(objects.Timestamp()->DataType(), db::ftDateTime);
  TObjectsTable::SetIndexDefs(log.IndexDefs());
  ASSERT_EQ(log.IndexDefs().Count(), 2);
  EXPECT_EQ(log.IndexDefs().Items(1)->Fields(), "ReplicationID;ObjectType;ObjectKey");
  // Locals are destroyed in reverse order, so log goes before objects; detaching first keeps the
  // reference from still pointing at it.
  objects.SetDataSet(nullptr, false);

  // A single slot of an unsupported type: CreateFields has to raise an error that names the field.
  TDataSetReference odd({{"Raro", db::ftLargeint}});
  TQuarixTable other;
  odd.SetDataSet(&other, false);
  try {
    odd.CreateFields();
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Field type not supported. Field: Raro");
  }
  odd.SetDataSet(nullptr, false);
}

}  // namespace
}  // namespace quarix::schema
