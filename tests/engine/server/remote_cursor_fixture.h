// A database "Empresa" with a "Diario"-shaped table made locally, served by
// an in-process server or by the quarix-server program, and remote engine
// sessions on it: what the remote cursor tests, the load test and the
// benchmark share.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus_recorder.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/temp_folder.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "platform/db/date_time.h"
#include "server_fixture.h"

namespace quarix::testing {

inline constexpr std::uint32_t kAllRights = 0x7FF;
inline constexpr std::uint32_t kReadRight = 1;

// Numero (primary), Fecha (index "FECHA"), Tipo (index "TIPOFECHA" with
// Fecha), Concepto, Importe and the memo Nota.
inline TTableDefinition DiarioDefinition() {
  return MakeDefinition(
      {TFieldDef("Numero", ftInteger), TFieldDef("Fecha", ftDate), TFieldDef("Tipo", ftString, 1),
       TFieldDef("Concepto", ftString, 30), TFieldDef("Importe", ftFloat),
       TFieldDef("Nota", ftBlob)},
      {TIndexDef("", {1}), TIndexDef("FECHA", {2}), TIndexDef("TIPOFECHA", {3, 2})});
}

// Row n of the table: dates repeat, so the secondary index has ties.
inline void FillDiarioRow(TRecordBuffer& r, std::int32_t n) {
  std::int32_t day = 0;
  DateTimeToStoredDate(45292 + (n * 7919) % 700, day);  // from 2024-01-01 on
  r.Clear();
  r.Int("Numero", n);
  r.Int("Fecha", day);
  r.Text("Tipo", n % 3 == 0 ? "I" : (n % 3 == 1 ? "G" : "B"));
  r.Text("Concepto", "Apunte " + std::to_string(n));
  r.Float("Importe", n * 1.25);
}

// The row's memo through the cursor's BLOB handles; "<null>" when it has none.
inline std::string ReadMemo(TDataCursor& cursor, TRecordBuffer& r) {
  const int nota = r.Field("Nota");
  if (r.IsNull("Nota")) return "<null>";
  const std::uint32_t size = cursor.Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenRead);
  std::string text(size, '\0');
  cursor.Blobs().GetBlob(nota, r.Span(), false,
                         {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}, 0);
  cursor.Blobs().FreeBlob(nota, r.Span(), false);
  return text;
}

// Replaces the row's memo; the caller then writes the record.
inline void WriteMemo(TDataCursor& cursor, TRecordBuffer& r, const std::string& text) {
  const int nota = r.Field("Nota");
  cursor.Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenWrite);
  cursor.Blobs().TruncateBlob(nota, r.Span(), false, 0);
  cursor.Blobs().PutBlob(nota, r.Span(), false,
                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0);
}

// "ana" may do everything on "Empresa", "lector" may only read it.
struct TDiarioDatabase {
  TempFolder Folder;
  std::string Database;

  explicit TDiarioDatabase(std::int32_t rows, std::uint16_t maxConnections = 100) {
    Database = Folder.File("Empresa");
    std::filesystem::create_directory(Database);
    {
      TDataSession* local = GetEngine().CreateSession();
      TDataDirectory* d = local->OpenDataDirectory("", Database);
      TDataTable& table = d->CreateTable("Diario", "", false, DiarioDefinition());
      d->CloseTable(table, false, false, false, false);
      {
        TDataCursor cursor(*d);
        cursor.SetTableName("Diario");
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        TRecordBuffer r(cursor);
        // Shuffled, so that physical order and key order differ.
        std::vector<std::int32_t> order(static_cast<std::size_t>(rows));
        for (std::int32_t i = 0; i < rows; ++i) order[static_cast<std::size_t>(i)] = i + 1;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (std::int32_t n : order) {
          FillDiarioRow(r, n);
          cursor.AppendRecord(r.Span());
        }
        cursor.FlushBuffers(true, false, true, true, false);
      }
      local->CloseDataDirectory(d);
      GetEngine().FreeSession(local);
    }
    server::TConfiguration c;
    c.SetFileName(Folder.File("srv.scf"));
    c.Load();
    server::TConfigSettings s = c.GetConfig();
    s.MaxConnections = maxConnections;
    s.TempDirectory = Folder.path();
    c.ModifyConfig(s);
    c.AddUser("ana", "Secreto1", 100, false, "");
    c.AddUser("lector", "Clave2", 100, false, "");
    bool bad = false;
    c.AddDatabase("Empresa", "", Database, bad);
    c.AddDatabaseUser("Empresa", "ana", kAllRights);
    c.AddDatabaseUser("Empresa", "lector", kReadRight);
    c.Save();
  }
};

// A logged-in remote session with "Empresa" open.
struct TRemoteDiario {
  TDataSession* Session = nullptr;
  TDataDirectory* Directory = nullptr;

  TRemoteDiario(std::uint16_t port, std::string user = "ana", std::string password = "Secreto1") {
    Session = GetEngine().CreateSession();
    Session->SetRemote(true);
    TRemoteSettings& s = Session->RemoteSettings();
    s.Port = port;
    s.User = std::move(user);
    s.Password = std::move(password);
    Session->Connect();
    Session->Login();
    Directory = Session->OpenDataDirectory("Empresa", "");
  }
  ~TRemoteDiario() { GetEngine().FreeSession(Session); }
  TRemoteDiario(const TRemoteDiario&) = delete;
  TRemoteDiario& operator=(const TRemoteDiario&) = delete;

  std::unique_ptr<TDataCursor> Open(const std::string& table = "Diario") const {
    auto cursor = std::make_unique<TDataCursor>(*Directory);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    return cursor;
  }
};

template <typename F>
TErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// A local session on the served folder: the oracle.
struct TLocalDiario {
  TDataSession* Session;
  TDataDirectory* Directory;
  explicit TLocalDiario(const std::string& path) {
    Session = GetEngine().CreateSession();
    Directory = Session->OpenDataDirectory("", path);
  }
  ~TLocalDiario() { GetEngine().FreeSession(Session); }
  TLocalDiario(const TLocalDiario&) = delete;
  TLocalDiario& operator=(const TLocalDiario&) = delete;
  std::unique_ptr<TDataCursor> Open() const {
    auto cursor = std::make_unique<TDataCursor>(*Directory);
    cursor->SetTableName("Diario");
    cursor->OpenCursor();
    return cursor;
  }
};

// An in-process server on the database, and a local session beside it.
class RemoteCursor : public ::testing::Test {
 protected:
  static constexpr std::int32_t kRows = 600;
  void SetUp() override {
    db = std::make_unique<TDiarioDatabase>(kRows);
    log = std::make_unique<TLogCatcher>();
    server = std::make_unique<server::TDataServer>(LoopbackSettings(db->Folder));
    RecordCorpusIfAsked(*server);
    server->StartMainServer();
    port = server->MainPort();
    local = std::make_unique<TLocalDiario>(db->Database);
  }
  void TearDown() override {
    local.reset();
    server.reset();
    log.reset();
  }

  std::unique_ptr<TDiarioDatabase> db;
  std::unique_ptr<TLogCatcher> log;
  std::unique_ptr<server::TDataServer> server;
  std::unique_ptr<TLocalDiario> local;
  std::uint16_t port = 0;
};

}  // namespace quarix::testing
