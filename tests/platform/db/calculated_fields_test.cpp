/*
 * Builds an in-memory set of thirty invoices whose total comes from a callback and whose client
 * name is fetched by key from a second dataset, then checks both values while scrolling, editing
 * and caching, and after the second dataset is destroyed. SetUp reopens this state for each test
 * and ends on the first record. The tests also watch the second dataset's cursor and events,
 * because a lookup must leave them untouched.
 */
#include <gtest/gtest.h>

#include "tests/platform/db/dataset_fixture.h"

namespace quarix::db {
namespace {

// Facturas (Numero, Cliente, Base) with a calculated Total and a lookup of
// the client's name in a second dataset.
class CalculatedFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clientes_ = testing::MakeClientes(5);
    facturas_.SetName("Facturas");
    auto* numero = new TIntegerField(&owner_);
    numero->SetFieldName("Numero");
    numero->SetDataSet(&facturas_);
    auto* cliente = new TIntegerField(&owner_);
    cliente->SetFieldName("Cliente");
    cliente->SetDataSet(&facturas_);
    auto* base = new TFloatField(&owner_);
    base->SetFieldName("Base");
    base->SetDataSet(&facturas_);
    total_ = new TFloatField(&owner_);
    total_->SetFieldName("Total");
    total_->SetFieldKind(fkCalculated);
    total_->SetDataSet(&facturas_);
    nombre_ = new TStringField(&owner_);
    nombre_->SetFieldName("NombreCliente");
    nombre_->SetSize(40);
    nombre_->SetFieldKind(fkLookup);
    nombre_->SetLookupDataSet(clientes_.get());
    nombre_->SetLookupKeyFields("Codigo");
    nombre_->SetLookupResultField("Nombre");
    nombre_->SetKeyFields("Cliente");
    nombre_->SetDataSet(&facturas_);
    // Reads Base and writes Total on the dataset it is handed, so a Base of 100 gives 121. The
    // counter shows that the callback really ran.
    facturas_.OnCalcFields = [this](TDataSet* d) {
      ++calc_calls_;
      d->FieldByName("Total")->SetAsFloat(d->FieldByName("Base")->AsFloat() * 1.21);
    };
    facturas_.Open();
    // Client codes cycle through 1 to 5 and then 0: invoice 6 gets client 0, which matches no
    // client and exercises the failed lookup.
    for (int i = 1; i <= 30; ++i) {
      facturas_.AppendRecord({Variant(i), Variant(i % 6), Variant(100.0 * i)});
    }
    facturas_.First();
  }

  // Declared first, so it is destroyed last: both datasets go while the fields attached to them
  // still exist.
  TComponent owner_;  // owns the persistent fields, as a form would
  std::unique_ptr<TMemoryDataSet> clientes_;
  TMemoryDataSet facturas_;
  TFloatField* total_ = nullptr;
  TStringField* nombre_ = nullptr;
  int calc_calls_ = 0;
};

TEST_F(CalculatedFieldsTest, CalculatedAndLookupValuesAreRightOnEveryScroll) {
  TDataSource source;
  source.SetDataSet(&facturas_);
  testing::TCountingLink grid;
  grid.SetDataSource(&source);
  // Seven buffered records against thirty invoices force the window to move, so values are checked
  // on refilled buffers too.
  grid.SetBufferCount(7);
  facturas_.First();
  for (int n = 1; !facturas_.Eof(); facturas_.Next(), ++n) {
    SCOPED_TRACE(n);
    ASSERT_NEAR(total_->AsFloat(), 121.0 * n, 1e-9);
    const int cliente = n % 6;
    if (cliente == 0) {
      ASSERT_TRUE(nombre_->IsNull());  // no client 0
    } else {
      ASSERT_EQ(nombre_->AsString(), "Nombre " + std::to_string(cliente));
    }
  }
  // Going backwards, the expected total is derived from the record's own Numero instead of a
  // running counter.
  for (facturas_.Last(); !facturas_.Bof(); facturas_.Prior()) {
    const int n = facturas_.FieldByName("Numero")->AsInteger();
    ASSERT_NEAR(total_->AsFloat(), 121.0 * n, 1e-9);
  }
  EXPECT_GT(calc_calls_, 0);
}

TEST_F(CalculatedFieldsTest, EditingRecalculatesAndLookupFollowsTheKey) {
  facturas_.Edit();
  facturas_.FieldByName("Base")->SetAsFloat(10);
  EXPECT_NEAR(total_->AsFloat(), 12.1, 1e-9);
  // Changing the key is enough to refresh the name: the lookup follows the edited value before
  // Post.
  facturas_.FieldByName("Cliente")->SetAsInteger(4);
  EXPECT_EQ(nombre_->AsString(), "Nombre 4");
  facturas_.Post();
  EXPECT_EQ(nombre_->AsString(), "Nombre 4");
  EXPECT_THROW(total_->SetAsFloat(1), EDatabaseError);  // browse: nothing may be written
}

TEST_F(CalculatedFieldsTest, LookupDoesNotMoveTheLookupDatasetNorFireItsScrollEvents) {
  // Moves from record 1 to 3 before the handlers are installed, so this move is not counted and
  // position 3 is the one to preserve.
  clientes_->MoveBy(2);
  int scrolls = 0;
  clientes_->BeforeScroll = [&](TDataSet*) { ++scrolls; };
  clientes_->AfterScroll = [&](TDataSet*) { ++scrolls; };
  TDataSource source;
  source.SetDataSet(clientes_.get());
  testing::TCountingLink link;
  link.SetDataSource(&source);
  // Taken after attaching, so that notifications caused by the attachment itself do not count.
  const int changes = link.dataset_changes + link.scrolls + link.record_changes;
  for (facturas_.First(); !facturas_.Eof(); facturas_.Next()) {
  }
  EXPECT_EQ(clientes_->Lookup("Codigo", Variant(5), "Nombre").AsString(), "Nombre 5");
  EXPECT_EQ(clientes_->RecNo(), 3);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(link.dataset_changes + link.scrolls + link.record_changes, changes);
}

TEST_F(CalculatedFieldsTest, CachedLookupReadsTheListOnce) {
  facturas_.Close();
  nombre_->SetLookupCache(true);
  facturas_.Open();
  facturas_.MoveBy(3);
  EXPECT_EQ(nombre_->AsString(), "Nombre 4");
  EXPECT_EQ(clientes_->RecNo(), 1);
}

// The field must drop its pointer when the dataset it looks up in is destroyed, or it would be
// left dangling.
TEST_F(CalculatedFieldsTest, ALookupDatasetThatGoesAwayIsForgotten) {
  facturas_.Close();
  clientes_.reset();
  EXPECT_EQ(nombre_->LookupDataSet(), nullptr);
}

}  // namespace
}  // namespace quarix::db
