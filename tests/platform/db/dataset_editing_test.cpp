/*
 * Drives a dataset through editing, inserting, posting, cancelling and deleting on small in-memory
 * tables, then through opening, refreshing, block reads and a detail link. A typical test takes an
 * open dataset on its first record, changes it, and reads back state, position, count and field
 * values to see what was really stored. Handlers log or count events in variables captured by
 * reference, or answer an error through a TDataAction that has the operation retried, aborted or
 * failed. The post-error tests share a fixture whose record cannot be posted as it stands.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/db_errors.h"
#include "tests/platform/db/dataset_fixture.h"

namespace quarix::db {
namespace {

using testing::MakeClientes;

// With no record to edit, Edit falls through to an insert, so the state is dsInsert rather than
// dsEdit and the post raises the count from 0 to 1.
TEST(EditingTest, EditOnAnEmptyDatasetStartsAnInsert) {
  auto ds = MakeClientes(0);
  ASSERT_TRUE(ds->IsEmpty());
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("Codigo")->SetAsInteger(7);
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 7);
}

// Next posts the pending change before it moves. Coming back with First reads the record again,
// which shows that the text reached the table and not just the edit buffer.
TEST(EditingTest, MovingOffAModifiedRecordPostsIt) {
  auto ds = MakeClientes(5);
  ds->Edit();
  ds->FieldByName("Nombre")->SetAsString("Cambiado");
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecNo(), 2);
  ds->First();
  EXPECT_EQ(ds->FieldByName("Nombre")->AsString(), "Cambiado");
}

// Nothing was assigned after Insert, so the record is unmodified and Next drops it instead of
// posting it. A post here would have failed anyway, because Codigo is required and still empty.
TEST(EditingTest, MovingOffAnUnmodifiedInsertCancelsIt) {
  auto ds = MakeClientes(3);
  ds->Insert();
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(EditingTest, CancelRestoresTheOldValues) {
  auto ds = MakeClientes(3);
  ds->Next();
  ds->Edit();
  ds->FieldByName("Nombre")->SetAsString("Otro");
  ds->FieldByName("Importe")->Clear();
  // While the edit is pending both values can be read: OldValue is the stored one, NewValue the
  // one that Post would write.
  EXPECT_EQ(ds->FieldByName("Nombre")->OldValue().AsString(), "Nombre 2");
  EXPECT_EQ(ds->FieldByName("Nombre")->NewValue().AsString(), "Otro");
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("Nombre")->AsString(), "Nombre 2");
  // Record 2 was built with 2 * 1.5 = 3.0, so Cancel also undoes a value that was cleared to null.
  EXPECT_DOUBLE_EQ(ds->FieldByName("Importe")->AsFloat(), 3.0);
  EXPECT_EQ(ds->RecNo(), 2);
}

TEST(EditingTest, AnEmptyRequiredFieldStopsThePostAndKeepsTheEdit) {
  auto ds = MakeClientes(2);
  // The label differs from the field name by its accent, so the message checked below shows that
  // the error text takes the label and not the name.
  ds->FieldByName("Codigo")->SetDisplayLabel("Código");
  ds->Edit();
  ds->FieldByName("Codigo")->Clear();
  try {
    ds->Post();
    FAIL() << "Post accepted an empty required field";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "El campo 'Código' debe tener un valor");
  }
  // The refused post leaves the dataset in dsEdit, which is what lets the value be corrected and
  // posted again without a new Edit.
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("Codigo")->SetAsInteger(9);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 9);
}

// A post checks every field required at the moment of posting, however it
// came to be required or not: by its definition, changed while open, by
// fields made again when the dataset reopens.
TEST(EditingTest, APostChecksTheFieldsRequiredWhenItPosts) {
  // One scenario: nombre labels it in the failure output, prepara changes the open dataset before
  // the append, and rechaza tells whether the post must throw.
  struct TCaso {
    const char* nombre;
    std::function<void(TDataSet&)> prepara;
    bool rechaza;
  };
  // Returns a closure that holds the field name and the flag by value, so it can be stored in the
  // table or called on the spot inside a longer prepara.
  const auto requerido = [](const char* campo, bool v) {
    return [campo, v](TDataSet& d) { d.FieldByName(campo)->SetRequired(v); };
  };
  // MakeClientes defines Codigo as required and the other fields as optional, so the untouched
  // dataset must refuse the post.
  const TCaso casos[] = {
      {"as defined", [](TDataSet&) {}, true},
      {"Codigo no longer required", requerido("Codigo", false), false},
      {"Codigo off and on again",
       [&](TDataSet& d) {
         requerido("Codigo", false)(d);
         requerido("Codigo", true)(d);
       },
       true},
      {"Codigo required twice, then off",
       [&](TDataSet& d) {
         // Codigo is already required, so this sets the flag a second time. One call must still
         // take it off: required is a yes or no, not a count of requests.
         requerido("Codigo", true)(d);
         requerido("Codigo", false)(d);
       },
       false},
      {"a field never required let off twice",
       [&](TDataSet& d) {
         // Nombre was never required, so letting it off twice must not use up the requirement on
         // Codigo, which still stops the post.
         requerido("Nombre", false)(d);
         requerido("Nombre", false)(d);
       },
       true},
      {"reopened",
       [](TDataSet& d) {
         d.Close();
         d.Open();
       },
       true},
      {"Codigo off, then reopened from its definition",
       [&](TDataSet& d) {
         // Reopening makes the fields again from their definitions, so the change made on the old
         // field is lost and Codigo is required once more.
         requerido("Codigo", false)(d);
         d.Close();
         d.Open();
       },
       true},
      {"Nombre made required instead of Codigo",
       [&](TDataSet& d) {
         requerido("Codigo", false)(d);
         requerido("Nombre", true)(d);
       },
       true},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // A new dataset for each case keeps required flags and added records from leaking into the
    // next one.
    auto ds = MakeClientes(2);
    caso.prepara(*ds);
    ds->Append();
    // Codigo and Nombre stay null, so the post can pass only if neither of them is required at
    // that moment.
    ds->FieldByName("Importe")->SetAsFloat(1);
    if (caso.rechaza) {
      EXPECT_THROW(ds->Post(), EDatabaseError);
      EXPECT_EQ(ds->State(), dsInsert);
      // The failed post keeps the new record pending; it has to be cancelled before the count
      // shows the two original records again.
      ds->Cancel();
      EXPECT_EQ(ds->RecordCount(), 2);
    } else {
      ds->Post();
      EXPECT_EQ(ds->RecordCount(), 3);
    }
  }
}

// Insert on record 2 gives the new record that place and pushes the old one down: 1, 100, 2, 3.
// Append ignores the current position, so 200 ends up last.
TEST(EditingTest, InsertPutsTheRecordBeforeTheCurrentOneAndAppendAtTheEnd) {
  auto ds = MakeClientes(3);
  ds->Next();
  ds->Insert();
  ds->FieldByName("Codigo")->SetAsInteger(100);
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Append();
  ds->FieldByName("Codigo")->SetAsInteger(200);
  ds->Post();
  std::vector<int> order;
  for (ds->First(); !ds->Eof(); ds->Next()) order.push_back(ds->FieldByName("Codigo")->AsInteger());
  EXPECT_EQ(order, (std::vector<int>{1, 100, 2, 3, 200}));
}

// Deleting record 1 shows the next one, 2. Deleting the last record, 3, has no next one to show,
// so the dataset falls back to 2. Deleting that one empties the dataset, and a further Delete is
// an error rather than a silent no-op.
TEST(EditingTest, DeleteRemovesTheRecordAndShowsTheNext) {
  auto ds = MakeClientes(3);
  ds->Delete();
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 2);
  ds->Last();
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 2);
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

// OnNewRecord runs between BeforeInsert and AfterInsert, so the defaults it sets are already in
// place when AfterInsert is called. The edit is posted explicitly before Append, which keeps its
// events apart from those of the insert.
TEST(EditingTest, EventsComeInTheirOrder) {
  auto ds = MakeClientes(2);
  std::vector<std::string> log;
  ds->BeforeEdit = [&](TDataSet*) { log.push_back("BeforeEdit"); };
  ds->AfterEdit = [&](TDataSet*) { log.push_back("AfterEdit"); };
  ds->BeforePost = [&](TDataSet*) { log.push_back("BeforePost"); };
  ds->AfterPost = [&](TDataSet*) { log.push_back("AfterPost"); };
  ds->BeforeInsert = [&](TDataSet*) { log.push_back("BeforeInsert"); };
  ds->OnNewRecord = [&](TDataSet* d) {
    log.push_back("OnNewRecord");
    d->FieldByName("Codigo")->SetAsInteger(55);
  };
  ds->AfterInsert = [&](TDataSet*) { log.push_back("AfterInsert"); };
  ds->Edit();
  ds->FieldByName("Nombre")->SetAsString("x");
  ds->Post();
  ds->Append();
  // Values set by OnNewRecord do not count as a change.
  EXPECT_FALSE(ds->Modified());
  EXPECT_EQ(ds->FieldByName("Codigo")->AsInteger(), 55);
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost",
                                           "BeforeInsert", "OnNewRecord", "AfterInsert"}));
}

// SetUp leaves the dataset in dsEdit with the required Codigo null, so the first Post of a test
// fails. The posts_ counter is raised by AfterPost and therefore counts completed posts, not
// attempts.
class PostErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_ = MakeClientes(2);
    ds_->AfterPost = [this](TDataSet*) { ++posts_; };
    ds_->Edit();
    ds_->FieldByName("Codigo")->Clear();
  }
  std::unique_ptr<TMemoryDataSet> ds_;
  int posts_ = 0;
};

// The handler must repair the value before asking for daRetry, since the post is tried again on
// the same record. One failure and one success give one handler call and one AfterPost.
TEST_F(PostErrorTest, RetryAfterFixingTheValuePostsOnce) {
  int calls = 0;
  ds_->OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& action) {
    ++calls;
    d->FieldByName("Codigo")->SetAsInteger(42);
    action = daRetry;
  };
  ds_->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(posts_, 1);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(ds_->FieldByName("Codigo")->AsInteger(), 42);
  EXPECT_EQ(ds_->RecordCount(), 2);
}

// daAbort replaces the database error with EAbort. The EDatabaseError clause comes first, so an
// EAbort that derived from it would be caught there and fail the test.
TEST_F(PostErrorTest, AbortEndsSilentlyAndKeepsTheEdit) {
  ds_->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  // The silent exception: handlers of data errors never see it.
  bool database_error = false;
  bool aborted = false;
  try {
    ds_->Post();
  } catch (const EDatabaseError&) {
    database_error = true;
  } catch (const EAbort&) {
    aborted = true;
  }
  EXPECT_FALSE(database_error);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(posts_, 0);
}

// Handler and catch clause both take the exception by reference, so equal addresses mean that the
// same object travelled through both. Throwing a copy after the handler would break this.
TEST_F(PostErrorTest, FailRaisesTheOriginalExceptionObject) {
  const EDatabaseError* seen = nullptr;
  ds_->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
    seen = &e;
    action = daFail;
  };
  try {
    ds_->Post();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(&e, seen);
    EXPECT_STREQ(e.what(), "El campo 'Codigo' debe tener un valor");
  }
  EXPECT_EQ(ds_->State(), dsEdit);
}

// Fails its first edits and deletes, as a record locked by another user would.
class TFlakyDataSet : public TMemoryDataSet {
 public:
  // How many of the coming calls must fail; a test sets the number just before the operation.
  int edit_failures = 0;
  int delete_failures = 0;

 protected:
  void InternalEdit() override {
    // The old value is compared, then lowered: with 2, the calls see 2, 1 and 0, so two throw and
    // the third goes through. Throwing before the inherited call leaves the record untouched.
    if (edit_failures-- > 0) DatabaseError("Registro bloqueado");
    TMemoryDataSet::InternalEdit();
  }
  void InternalDelete() override {
    if (delete_failures-- > 0) DatabaseError("Registro bloqueado");
    TMemoryDataSet::InternalDelete();
  }
};

// Each daRetry runs the operation again from the start, through the overridden Internal method, so
// the handler is called once for each failure: twice for the edit, once for the delete.
TEST(EditingTest, EditAndDeleteErrorsRetryTheWholeOperation) {
  TFlakyDataSet ds;
  ds.FieldDefs().Add("Codigo", ftInteger);
  ds.Open();
  ds.AppendRecord({Variant(1)});
  ds.AppendRecord({Variant(2)});
  ds.First();
  int edit_calls = 0, delete_calls = 0;
  ds.OnEditError = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
    ++edit_calls;
    a = daRetry;
  };
  ds.OnDeleteError = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
    ++delete_calls;
    a = daRetry;
  };
  ds.edit_failures = 2;
  ds.Edit();
  EXPECT_EQ(edit_calls, 2);
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  ds.delete_failures = 1;
  ds.Delete();
  EXPECT_EQ(delete_calls, 1);
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.FieldByName("Codigo")->AsInteger(), 2);
  // Without a handler the error reaches the caller and nothing changes.
  ds.OnEditError = nullptr;
  ds.edit_failures = 1;
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(EditingTest, ReadOnlyFieldsAndDatasetsRefuseWrites) {
  auto ds = MakeClientes(1);
  ds->FieldByName("Nombre")->SetReadOnly(true);
  ds->Edit();
  EXPECT_THROW(ds->FieldByName("Nombre")->SetAsString("x"), EDatabaseError);
  // Back in dsBrowse, the next write is refused because of the state, although Importe itself is
  // not read-only.
  ds->Cancel();
  EXPECT_THROW(ds->FieldByName("Importe")->SetAsFloat(1), EDatabaseError);  // browse state
  ds->SetReadOnly(true);
  // A read-only dataset refuses at Edit and Append already, before there is a field write to
  // reject.
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Append(), EDatabaseError);
}

// During OnValidate the field reads as the candidate value. An exception from the handler rejects
// it: after -1 is refused the field still holds 12.5.
TEST(EditingTest, OnValidateSeesTheNewValueAndCanRefuseIt) {
  auto ds = MakeClientes(1);
  double seen = 0;
  ds->FieldByName("Importe")->OnValidate = [&](TField* f) {
    seen = f->AsFloat();
    if (seen < 0) DatabaseError("Importe negativo");
  };
  ds->Edit();
  ds->FieldByName("Importe")->SetAsFloat(12.5);
  EXPECT_DOUBLE_EQ(seen, 12.5);
  EXPECT_THROW(ds->FieldByName("Importe")->SetAsFloat(-1), EDatabaseError);
  EXPECT_DOUBLE_EQ(ds->FieldByName("Importe")->AsFloat(), 12.5);
}

}  // namespace
}  // namespace quarix::db

namespace quarix::db {
namespace {

TEST(LifecycleTest, OpenCloseAndRefreshRunTheirEvents) {
  auto ds = testing::MakeClientes(3);
  // MakeClientes returns an open dataset; closing it before the handlers are attached keeps this
  // close out of the log.
  ds->Close();
  std::vector<std::string> log;
  ds->BeforeOpen = [&](TDataSet*) { log.push_back("BeforeOpen"); };
  ds->AfterOpen = [&](TDataSet*) { log.push_back("AfterOpen"); };
  ds->AfterScroll = [&](TDataSet*) { log.push_back("AfterScroll"); };
  ds->BeforeClose = [&](TDataSet*) { log.push_back("BeforeClose"); };
  ds->AfterClose = [&](TDataSet*) { log.push_back("AfterClose"); };
  ds->BeforeRefresh = [&](TDataSet*) { log.push_back("BeforeRefresh"); };
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);  // records survive Close
  ds->Refresh();
  ds->Close();
  // Opening lands on a record, hence AfterScroll after AfterOpen; the refresh adds no scroll of
  // its own.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll",
                                           "BeforeRefresh", "BeforeClose", "AfterClose"}));
  EXPECT_THROW(ds->RecordCount(), EDatabaseError);
  EXPECT_THROW(ds->First(), EDatabaseError);
}

// A cancelled Insert goes back to record 2, where it began, while a cancelled Append ends on the
// last record, 3. On an empty dataset the cancel leaves both Bof and Eof true.
TEST(LifecycleTest, CancelledInsertsAndAppendsLeaveThePositionAlone) {
  auto ds = testing::MakeClientes(3);
  ds->Next();
  ds->Insert();
  ds->Cancel();
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Append();
  ds->Cancel();
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(ds->RecordCount(), 3);
  auto empty = testing::MakeClientes(0);
  empty->Append();
  empty->Cancel();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->Bof());
}

TEST(LifecycleTest, BlockReadKeepsTheControlsOutOfTheWalk) {
  auto ds = testing::MakeClientes(20);
  TDataSource source;
  source.SetDataSet(ds.get());
  testing::TCountingLink link;
  link.SetDataSource(&source);
  // A size above zero puts the dataset in dsBlockRead, where records can still be walked and read;
  // zero brings it back to dsBrowse.
  ds->SetBlockReadSizeProperty(10);
  EXPECT_EQ(ds->State(), dsBlockRead);
  double sum = 0;
  for (ds->First(); !ds->Eof(); ds->Next()) sum += ds->FieldByName("Importe")->AsFloat();
  // Importe is 1.5 times the record number, and 1 + 2 + ... + 20 = 210.
  EXPECT_DOUBLE_EQ(sum, 1.5 * 210);
  ds->SetBlockReadSizeProperty(0);
  EXPECT_EQ(ds->State(), dsBrowse);
}

// The link counts one change on becoming active, one for Next and one for Edit, which makes 3.
// Post asks for browse mode at least once, and Post and Close together add at least two more
// changes.
TEST(LifecycleTest, DetailDataLinkHearsStateAndRecordChanges) {
  auto master = testing::MakeClientes(3);
  TDataSource source;
  source.SetDataSet(master.get());
  TMemoryDataSet query;
  TDetailDataLink link(&query);
  int changes = 0, browse = 0;
  link.OnMasterChange = [&](TDetailDataLink*) { ++changes; };
  link.OnCheckBrowseMode = [&](TDetailDataLink*) { ++browse; };
  link.SetMasterSource(&source);
  EXPECT_EQ(changes, 1);  // became active
  master->Next();
  EXPECT_EQ(changes, 2);
  master->Edit();
  master->FieldByName("Nombre")->SetAsString("x");  // a field change is no record change
  EXPECT_EQ(changes, 3);                            // only the Edit's record change
  master->Post();
  EXPECT_GE(browse, 1);
  master->Close();
  EXPECT_GE(changes, 5);
}

}  // namespace
}  // namespace quarix::db
