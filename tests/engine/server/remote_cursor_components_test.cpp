// The table component on a remote session: what a program's window does with
// a table (walk, count, filter, find, add, change, delete) works through the
// server as it does on the files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::server {
namespace {

using quarix::testing::TDiarioDatabase;
using quarix::testing::TServerProcess;

// Collects "Numero" from each row the table currently shows, in its current order, so an active
// filter narrows the result. The walk ends at Eof: a caller that wants to edit a row must position
// the table again first.
std::vector<int> Numbers(TQuarixTable& t) {
  std::vector<int> numbers;
  t.First();
  while (!t.Eof()) {
    numbers.push_back(t.FieldByName("Numero")->AsVariant().AsInteger());
    t.Next();
  }
  return numbers;
}

TEST(RemoteTableComponent, WalksFiltersAndWritesThroughTheServer) {
  InitializeComponents();
  constexpr int kRows = 300;
  TDiarioDatabase db(kRows);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  {
    // The components live in this inner block so that they are closed and destroyed before the
    // daemon is told to stop.
    TQuarixSession session;
    session.SetSessionName("Remota");
    session.SetSessionType(stRemote);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(daemon.MainPort());
    // Supplies the login from code, so that activating the session needs no one to answer a
    // prompt.
    session.OnRemoteLogin = [](TQuarixSession*, std::string& user, std::string& password,
                               bool& goOn) {
      user = "ana";
      password = "Secreto1";
      goOn = true;
    };
    session.SetActive(true);
    TQuarixDatabase database;
    // The objects are linked by name, not by pointer: the table below repeats this session name
    // and "Contabilidad", while "Empresa" is the name the server knows.
    database.SetSessionName("Remota");
    database.SetDatabaseName("Contabilidad");
    database.SetRemoteDatabase("Empresa");
    database.Open();

    TQuarixTable t;
    t.SetSessionName("Remota");
    t.SetDatabaseName("Contabilidad");
    t.SetTableName("Diario");
    t.Open();
    EXPECT_EQ(t.RecordCount(), kRows);
    std::vector<int> expected;
    for (int n = 1; n <= kRows; ++n) expected.push_back(n);
    EXPECT_EQ(Numbers(t), expected);

    t.SetFilter("Tipo='I'");
    t.SetFilteredProperty(true);
    const std::vector<int> filtered = Numbers(t);
    // The filter must leave 300 / 3 = 100 rows, and the loop checks that they are multiples of 3.
    EXPECT_EQ(filtered.size(), static_cast<std::size_t>(kRows / 3));
    for (int n : filtered) EXPECT_EQ(n % 3, 0);
    // Row 5, edited below, is not a multiple of 3 and so lies outside the filter.
    t.SetFilteredProperty(false);

    t.Append();
    t.FieldByName("Numero")->SetAsVariant(kRows + 1);
    t.FieldByName("Tipo")->SetAsVariant(std::string("I"));
    t.FieldByName("Concepto")->SetAsVariant(std::string("Alta remota"));
    t.Post();
    EXPECT_EQ(t.RecordCount(), kRows + 1);
    ASSERT_TRUE(t.FindKey({5}));
    t.Edit();
    t.FieldByName("Concepto")->SetAsVariant(std::string("Cambio remoto"));
    t.Post();
    ASSERT_TRUE(t.FindKey({6}));
    t.Delete();
    // One row added and one deleted: 300 + 1 - 1 brings the count back to 300.
    EXPECT_EQ(t.RecordCount(), kRows);
    t.Close();
    database.Close();
    session.SetActive(false);
  }
  EXPECT_EQ(daemon.Stop(), 0);

  {
    // With the server ended, the files are opened directly, so these checks see what was really
    // stored and not the remote session's view.
    quarix::testing::TLocalDiario local(db.Database);
    auto cursor = local.Open();
    EXPECT_EQ(cursor->GetRecordCount(), kRows);
    TRecordBuffer key(*cursor), found(*cursor);
    key.Int("Numero", 5);
    ASSERT_TRUE(cursor->FindKey(false, key.Span(), found.Span(), 1, false, 0));
    EXPECT_EQ(found.GetText("Concepto"), "Cambio remoto");
    key.Int("Numero", 6);
    EXPECT_FALSE(cursor->FindKey(false, key.Span(), found.Span(), 1, false, 0));
    key.Int("Numero", kRows + 1);
    ASSERT_TRUE(cursor->FindKey(false, key.Span(), found.Span(), 1, false, 0));
    EXPECT_EQ(found.GetText("Concepto"), "Alta remota");
  }
  FinalizeComponents();
}

}  // namespace
}  // namespace quarix::server
