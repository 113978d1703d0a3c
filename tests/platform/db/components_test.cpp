/*
 * Exercises the base classes under the datasets: component ownership, collections, string lists,
 * errors, parameters, connections, streams and the defaults a dataset gives to an update provider.
 * Small subclasses turn protected callbacks into log entries or counters, and comparing a whole
 * log checks the order of events as well as their presence. Each test builds its own objects; the
 * exceptions are the dialog hooks, which outlive a test and are reset by hand, and a temporary
 * directory that the stream test removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/db/collection.h"
#include "platform/db/component.h"
#include "platform/db/connection.h"
#include "platform/db/db_errors.h"
#include "platform/db/params.h"
#include "platform/db/stream.h"
#include "platform/db/string_list.h"
#include "tests/platform/db/dataset_fixture.h"

namespace quarix::db {
namespace {

// Records what the component base tells it.
class TProbe : public TComponent {
 public:
  explicit TProbe(TComponent* owner, std::vector<std::string>* log, std::string tag)
      : TComponent(owner), log_(log), tag_(std::move(tag)) {}
  // Runs before the base destructor, so this entry precedes any notice of the removal that the
  // base sends to watchers. The log is borrowed and must outlive the probe.
  ~TProbe() override { log_->push_back("~" + tag_); }
  TComponent* watched = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Only the removal of the watched component is logged, and the pointer is cleared at once
    // because the object is being destroyed. Its name is still readable here, though its derived
    // part is already gone.
    if (operation == opRemove && component == watched) {
      log_->push_back(tag_ + " lost " + component->Name());
      watched = nullptr;
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    log_->push_back(tag_ + " loaded");
  }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

TEST(ComponentTest, OwnersFreeWhatTheyOwnAndWatchersAreTold) {
  std::vector<std::string> log;
  // Has no owner, so it survives the block that destroys the form and has to be deleted by hand.
  auto* watcher = new TProbe(nullptr, &log, "watcher");
  {
    TComponent form;
    auto* a = new TProbe(&form, &log, "a");
    auto* b = new TProbe(&form, &log, "b");
    a->SetName("Tabla");
    b->SetName("Fuente");
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.FindComponent("TABLA"), a);
    // Names are unique within an owner regardless of case, so "tabla" collides with "Tabla".
    EXPECT_THROW(b->SetName("tabla"), EDatabaseError);
    watcher->watched = a;
    // The watcher lies outside the form's ownership, so it asks explicitly to be told when a is
    // freed.
    watcher->FreeNotification(a);
  }
  // The last created goes first; the watcher hears of the other one.
  EXPECT_EQ(log, (std::vector<std::string>{"~b", "~a", "watcher lost Tabla"}));
  delete watcher;
}

TEST(ComponentTest, LoadedRunsOnceAfterABlockOfAssignments) {
  std::vector<std::string> log;
  TComponent form;
  auto* p = new TProbe(&form, &log, "p");
  // The loading state spreads from the owner to what it owns, and Loaded is held back until the
  // matching EndLoading.
  form.BeginLoading();
  EXPECT_TRUE(p->HasState(csLoading));
  EXPECT_TRUE(log.empty());
  form.EndLoading();
  EXPECT_EQ(log, (std::vector<std::string>{"p loaded"}));
  EXPECT_FALSE(p->HasState(csLoading));
  form.SetDesigning(true);
  EXPECT_TRUE(p->HasState(csDesigning));
}

TEST(ComponentTest, ADatasetStreamedActiveOpensWhenLoaded) {
  auto ds = testing::MakeClientes(2);
  ds->Close();
  ds->BeginLoading();
  // While loading, the request to open is only remembered; EndLoading carries it out.
  ds->SetActive(true);
  EXPECT_FALSE(ds->Active());
  ds->EndLoading();
  EXPECT_TRUE(ds->Active());
}

class TCountingCollection : public TCollection {
 public:
  // The factory supplies the concrete item type for Add. It can name the nested class declared
  // further down because a constructor body is compiled as if the class were complete.
  TCountingCollection() : TCollection([](TCollection* c) { return new TNamedCollItem(c); }) {}
  int updates = 0;
  class TNamedCollItem : public TCollectionItem {
   public:
    using TCollectionItem::TCollectionItem;
    // Gives the test a way to report a change in an item without altering the number of items.
    void Touch() { Changed(false); }
  };

 protected:
  void Update(TCollectionItem*) override { ++updates; }
};

TEST(CollectionTest, UpdateBlocksFoldChangesIntoOne) {
  TCountingCollection c;
  c.Add();
  EXPECT_EQ(c.updates, 1);
  // Inside the block two additions, one touch and one deletion leave the counter at 1; closing it
  // adds a single update, giving 2. The items go from 1 to 3 and back to 2.
  c.BeginUpdate();
  c.Add();
  c.Add();
  static_cast<TCountingCollection::TNamedCollItem*>(c.Items(0))->Touch();
  c.Delete(1);
  EXPECT_EQ(c.updates, 1);
  c.EndUpdate();
  EXPECT_EQ(c.updates, 2);
  EXPECT_EQ(c.Count(), 2);
  // Moving the second item to the front renumbers it, so the item now found at 0 also reports
  // index 0.
  c.Items(1)->SetIndex(0);
  EXPECT_EQ(c.Items(0)->Index(), 0);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_THROW(c.Items(0), EDatabaseError);
}

TEST(StringListTest, SortedListIgnoresDuplicatesAndTellsOncePerUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TStrings*) { ++changes; };
  list.SetSorted(true);
  list.BeginUpdate();
  // Add returns the position where the text landed, or -1 when a sorted list drops it as a
  // duplicate.
  EXPECT_EQ(list.Add("Pera"), 0);
  list.Add("manzana");
  list.Add("Ñu");
  EXPECT_EQ(list.Add("PERA"), -1);  // duplicate, ignoring case
  list.Add("zanahoria");
  EXPECT_EQ(changes, 0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "manzana");
  EXPECT_EQ(list[1], "Pera");
  EXPECT_EQ(list[2], "zanahoria");
  EXPECT_EQ(list[3], "Ñu");  // Ñ is 0xD1 in the code page and sorts after Z
  EXPECT_EQ(list.IndexOf("pera"), 1);
  // A sorted list chooses positions itself, so inserting at a given index is refused.
  EXPECT_THROW(list.Insert(0, "x"), EDatabaseError);

  TStringList values;
  // The trailing comma yields a fourth, empty item. Doubled quotes inside a quoted item stand for
  // one quote, and writing the list back spells the empty item as a pair of quotes so that it is
  // not lost.
  values.SetCommaText("uno,\"dos tres\",\"a \"\"b\"\"\",");
  EXPECT_EQ(values.Count(), 4);
  EXPECT_EQ(values[2], "a \"b\"");
  EXPECT_EQ(values.CommaText(), "uno,\"dos tres\",\"a \"\"b\"\"\",\"\"");
  values.SetText("RUTA=/datos\r\nCLAVE=x\n");
  EXPECT_EQ(values.Values("ruta"), "/datos");
  // Assigning an empty value removes the whole line, so only RUTA remains.
  values.SetValue("CLAVE", "");
  EXPECT_EQ(values.Count(), 1);
}

TEST(ErrorTest, DatabaseErrorNamesTheComponent) {
  TMemoryDataSet clientes;
  clientes.SetName("Clientes");
  try {
    // The component's name is put before the message, which tells the user which dataset failed.
    DatabaseError("Falta el nombre del campo", &clientes);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Clientes: Falta el nombre del campo");
  }
  try {
    DatabaseErrorFmt("Campo '%s' no encontrado en %s", {"Año", "Diario"});
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Campo 'Año' no encontrado en Diario");
  }
  EXPECT_THROW(Abort(), EAbort);
}

TEST(ParamsTest, ParametersAreFoundByNameAndTypedByTheirValue) {
  TComponent owner;
  owner.SetName("Consulta");
  TParams params(&owner);
  // Each marker becomes a question mark and adds a parameter in order of appearance. The colon
  // inside the quoted literal is left alone, while a quoted name after a colon may contain spaces.
  const std::string sql = params.ParseSQL(
      "SELECT * FROM Diario WHERE Fecha >= :Desde AND Texto = ':no' AND Cliente = :\"Cliente X\"",
      true);
  EXPECT_EQ(sql, "SELECT * FROM Diario WHERE Fecha >= ? AND Texto = ':no' AND Cliente = ?");
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[1]->Name(), "Cliente X");
  params.ParamByName("desde")->SetValue(Variant(5));
  EXPECT_EQ(params.ParamByName("DESDE")->DataType(), ftInteger);
  EXPECT_TRUE(params.ParamByName("Desde")->Bound());
  params.ParamByName("Cliente X")->SetValue(Variant::FromCurrency(10000));
  EXPECT_EQ(params[1]->DataType(), ftBCD);
  // Changing the type discards the value already held, so the parameter reads as null afterwards.
  params[1]->SetDataType(ftString);
  EXPECT_TRUE(params[1]->IsNull());
  try {
    params.ParamByName("Otro");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Consulta: Parámetro 'Otro' no encontrado");
  }
  TParams copy;
  copy.Assign(&params);
  EXPECT_TRUE(copy.IsEqual(params));
  // The copy holds its own parameters: changing one leaves the source at 5, and the two sets stop
  // being equal until AssignValues brings the 6 back.
  copy[0]->SetAsInteger(6);
  EXPECT_FALSE(copy.IsEqual(params));
  params.AssignValues(copy);
  EXPECT_EQ(params[0]->AsInteger(), 6);
}

// Replaces a real link with a flag, leaving the base class to decide when to connect and which
// events to fire.
class TFakeConnection : public TCustomConnection {
 public:
  bool open = false;

 protected:
  void DoConnect() override { open = true; }
  void DoDisconnect() override { open = false; }
  bool GetConnected() const override { return open; }
};

TEST(ConnectionTest, ConnectAndDisconnectRunTheirEventsInOrder) {
  TFakeConnection c;
  std::vector<std::string> log;
  // Each entry records the event and the connection state seen from inside it, so B+0 means
  // BeforeConnect ran while still closed. The second Open adds no entries because the connection
  // is already open.
  c.BeforeConnect = [&](TCustomConnection* x) { log.push_back(x->Connected() ? "B+1" : "B+0"); };
  c.AfterConnect = [&](TCustomConnection* x) { log.push_back(x->Connected() ? "A+1" : "A+0"); };
  c.BeforeDisconnect = [&](TCustomConnection*) { log.push_back("B-"); };
  c.AfterDisconnect = [&](TCustomConnection* x) { log.push_back(x->Connected() ? "A-1" : "A-0"); };
  auto ds = testing::MakeClientes(1);
  c.RegisterClient(ds.get());
  EXPECT_EQ(c.DataSetCount(), 1);
  c.Open();
  c.Open();
  c.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"B+0", "A+1", "B-", "A-0"}));
  // Destroying a registered dataset must also remove it from the connection's list, or the list
  // would keep a dead pointer.
  ds.reset();
  EXPECT_EQ(c.DataSetCount(), 0);
}

class TSession : public IDBSession {
 public:
  std::vector<std::string> passwords;
  void AddPassword(const std::string& p) override { passwords.push_back(p); }
  void RemovePassword(const std::string&) override {}
  void RemoveAllPasswords() override { passwords.clear(); }
};

TEST(ConnectionTest, DialogSeamsAnswerNoUntilInstalled) {
  TSession session;
  EXPECT_FALSE(PasswordDialog(session));
  SetPasswordDialog([](IDBSession& s) {
    s.AddPassword("clave");
    return true;
  });
  EXPECT_TRUE(PasswordDialog(session));
  EXPECT_EQ(session.passwords, (std::vector<std::string>{"clave"}));
  // The hook outlives this test, so it is cleared to give later callers the default refusal again.
  SetPasswordDialog(nullptr);
  std::string user, password;
  EXPECT_FALSE(RemoteLoginDialog(user, password));
  SetRemoteLoginDialog([](std::string& u, std::string& p) {
    u = "admin";
    p = "x";
    return true;
  });
  EXPECT_TRUE(RemoteLoginDialog(user, password));
  EXPECT_EQ(user, "admin");
  SetRemoteLoginDialog(nullptr);
}

TEST(StreamTest, MemoryAndFileStreamsMoveBytesAndRefuseShortReads) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(2);
  char buf[8] = {};
  // Read may return less than asked: from position 2 only 4 of the 8 bytes exist. The zeroed
  // buffer supplies the terminator for the string comparison.
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  m.SetPosition(4);
  // ReadBuffer is all or nothing: from position 4 two bytes remain, so asking for three throws.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EStreamError);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  m.SetSize(3);
  EXPECT_EQ(m.AsString(), "abc");

  // The process id keeps test runs going on at the same time from sharing a directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("platdb_stream_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "datos.bin").string();
  m.SaveToFile(file);
  TMemoryStream back;
  back.LoadFromFile(file);
  EXPECT_EQ(back.AsString(), "abc");
  {
    // The inner scope closes the file before its directory is removed. One byte written at the end
    // takes the size from 3 to 4.
    TFileStream f(file, fmOpenReadWrite);
    f.Seek(0, soEnd);
    f.WriteBuffer("d", 1);
    EXPECT_EQ(f.Size(), 4);
  }
  EXPECT_THROW(TFileStream((dir / "no_existe").string(), fmOpenRead), EStreamError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarix::db

namespace quarix::db {
namespace {

TEST(ProviderTest, DefaultsOfADatasetThatIsNoSqlStore) {
  TMemoryDataSet ds;
  ds.SetName("Cobros");
  ds.FieldDefs().Add("Cliente", ftInteger);
  ds.FieldDefs().Add("Factura", ftString, 10);
  ds.FieldDefs().Add("Importe", ftFloat);
  // With nothing else naming a key, the detail fields are what the provider is given as key
  // fields.
  ds.SetDetailFields("Cliente;Factura");
  ds.Open();
  EXPECT_EQ(ds.PSGetKeyFields(), "Cliente;Factura");
  EXPECT_FALSE(ds.PSIsSQLBased());
  EXPECT_FALSE(ds.PSIsSQLSupported());
  EXPECT_FALSE(ds.PSInTransaction());
  EXPECT_EQ(ds.PSGetQuoteChar(), "\"");
  EXPECT_FALSE(ds.PSUpdateRecord(ukModify, nullptr));
  EXPECT_THROW(ds.PSExecuteStatement("DELETE FROM Cobros", nullptr, nullptr), EDatabaseError);
  const EUpdateError previous("antes", "", 9729, 0);
  // The plain error is wrapped as an update error: it keeps the new message and takes the code
  // 9729 from the previous one. The cast below is needed to reach that code.
  const auto error = ds.PSGetUpdateException(EDatabaseError("Registro bloqueado"), &previous);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "Registro bloqueado");
  const auto* update = dynamic_cast<const EUpdateError*>(error.get());
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->PreviousError(), 9729);
}

TEST(ProviderTest, CurrentValueIsTheStoredOneWhileEditing) {
  auto ds = testing::MakeClientes(1);
  ds->Edit();
  ds->FieldByName("Nombre")->SetAsString("Nuevo");
  // During an edit the current and old values both come from the stored record, while NewValue and
  // AsString show the pending text. Post makes the pending text the current value.
  EXPECT_EQ(ds->FieldByName("Nombre")->CurValue().AsString(), "Nombre 1");
  EXPECT_EQ(ds->FieldByName("Nombre")->OldValue().AsString(), "Nombre 1");
  EXPECT_EQ(ds->FieldByName("Nombre")->NewValue().AsString(), "Nuevo");
  EXPECT_EQ(ds->FieldByName("Nombre")->AsString(), "Nuevo");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Nombre")->CurValue().AsString(), "Nuevo");
}

}  // namespace
}  // namespace quarix::db
