// Remote cursors against local ones on a "Diario"-shaped table of 20,000
// rows served by an in-process server on 127.0.0.1: point lookups by the
// primary key and full scans by blocks of 100 records, without and with
// compression and encryption, beside the loopback round trip of frames of a
// lookup's sizes (the transport floor). A last benchmark runs three
// identical load rounds and reports the process's resident memory after
// each, to show that the server gives back what a round took.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/os/os_sockets.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/remote_client.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "platform/db/date_time.h"

namespace quarix {
namespace {

// Fills one table on disk, starts a server over it in this process and times the same cursor calls
// through local and remote sessions. TServedDiario builds the data and the server on first use and
// keeps them until the process exits. TDiarioUse opens a session and a cursor on that table, and
// Lookups and Scans take the cursor without knowing which kind it is, so the figures differ by the
// path beneath it. Rows are numbered 1 to kRows, and both the random lookups and the scan's row
// check rely on that. The echo benchmark uses plain sockets and needs neither table nor server.
constexpr std::int32_t kRows = 20000;
constexpr std::uint32_t kBlock = 100;

// Lays out the fields first, because the key layout of each index is computed from the finished
// field list.
TTableDefinition Diario() {
  TTableDefinition d;
  std::uint16_t offset = kRecordHeaderSize;
  auto add = [&](std::uint16_t number, const char* name, TFieldType type, std::uint16_t size) {
    TFieldDesc f;
    f.FieldNo = number;
    f.Name = name;
    f.FieldType = type;
    f.Size = size;
    SetPhysicalFieldSize(f);
    f.RecordOffset = offset;
    // Each field takes one byte more than its physical size, so SetPhysicalFieldSize must have run
    // before the next offset is known.
    offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
    d.Fields.push_back(f);
  };
  add(1, "Numero", ftInteger, 0);
  add(2, "Fecha", ftDate, 0);
  add(3, "Tipo", ftString, 1);
  add(4, "Concepto", ftString, 30);
  add(5, "Importe", ftFloat, 0);
  d.Info.IndexPageSize = 4096;
  d.Info.BlobBlockSize = 512;
  TDataFileImage image;
  // The image serves only to hand the field list to IndexFieldInfos.
  image.FieldDescs = d.Fields;
  const std::vector<TIndexFieldInfo> fields = IndexFieldInfos(image);
  auto index = [&](const char* name, std::int16_t field, bool unique) {
    TIndexDesc desc;
    desc.Name = name;
    desc.Unique = unique;
    desc.FieldNumbers[0] = field;
    // The 4096 here is the same page size as in d.Info; change both together.
    const TIndexKeyLayout layout = ComputeIndexKeyLayout(desc, fields, 4096, name);
    desc.KeySize = layout.KeySize;
    desc.FieldCount = layout.FieldCount;
    return desc;
  };
  // The unnamed index on Numero is unique. FECHA can't be: 20,000 rows share 700 dates, about 28
  // rows to a date.
  d.Indexes = {index("", 1, true), index("FECHA", 2, false)};
  return d;
}

// Derives the whole row from n, so the table's contents don't depend on the order of insertion.
void FillRow(TDataCursor& cursor, std::vector<std::uint8_t>& record, std::int32_t n) {
  // The caller reuses one buffer, so each row starts from zeros and not from the row before.
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  std::int32_t day = 0;
  // 7919 and 700 share no factor, so 700 consecutive rows get 700 different days, from 45292 to
  // 45991. Row 1 gets 45292 + 219 = 45511, row 4 gets 45292 + 176 = 45468.
  DateTimeToStoredDate(45292 + (n * 7919) % 700, day);
  const std::string tipo = n % 3 == 0 ? "I" : "G";
  const std::string concepto = "Apunte " + std::to_string(n);
  const double importe = n * 1.25;
  // Values are passed as raw bytes, so each variable's type must match its field: a 32-bit integer
  // here, a double for Importe.
  cursor.PutFieldValue(1, record, reinterpret_cast<const std::uint8_t*>(&n));
  cursor.PutFieldValue(2, record, reinterpret_cast<const std::uint8_t*>(&day));
  cursor.PutFieldValue(3, record, reinterpret_cast<const std::uint8_t*>(tipo.c_str()));
  cursor.PutFieldValue(4, record, reinterpret_cast<const std::uint8_t*>(concepto.c_str()));
  cursor.PutFieldValue(5, record, reinterpret_cast<const std::uint8_t*>(&importe));
}

// The database, its configuration and the server, made once per run.
class TServedDiario {
 public:
  // A function-local static is built once even if several threads arrive together; later calls
  // return the same server.
  static TServedDiario& Get() {
    static TServedDiario served;
    return served;
  }
  // The settings name no port, so clients must ask the running server for it.
  std::uint16_t Port() const { return server_->MainPort(); }
  const std::string& Database() const { return database_; }

 private:
  // The order matters: the table is filled and closed by a local session, the configuration is
  // saved, and only then does the server start on both.
  TServedDiario() {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string.
    std::string pattern = OSGetTempPath() + "quarix-remote-bench-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    database_ = folder_ + "/Empresa";
    std::filesystem::create_directory(database_);
    TDataSession* local = GetEngine().CreateSession();
    TDataDirectory* d = local->OpenDataDirectory("", database_);
    // CreateTable leaves the table open; it is closed here before the cursor below asks for
    // exclusive use.
    TDataTable& table = d->CreateTable("Diario", "", false, Diario());
    d->CloseTable(table, false, false, false, false);
    {
      // The inner block destroys the cursor before its directory is closed.
      TDataCursor cursor(*d);
      cursor.SetTableName("Diario");
      cursor.SetExclusive(true);
      cursor.OpenCursor();
      std::vector<std::int32_t> order(kRows);
      std::iota(order.begin(), order.end(), 1);
      // Rows go in out of key order, so a walk by the primary key doesn't follow the order of
      // insertion. The fixed seed repeats the same order on each run.
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
      std::vector<std::uint8_t> record(cursor.GetRecordSize());
      for (std::int32_t n : order) {
        FillRow(cursor, record, n);
        cursor.AppendRecord(record, false);
      }
      cursor.FlushBuffers(true, false, true, true, false);
    }
    local->CloseDataDirectory(d);
    GetEngine().FreeSession(local);

    server::TConfiguration c;
    c.SetFileName(folder_ + "/srv.scf");
    c.Load();
    server::TConfigSettings s = c.GetConfig();
    s.MaxConnections = 200;
    s.TempDirectory = folder_;
    c.ModifyConfig(s);
    // TDiarioUse logs in with this same name and password; change them together.
    c.AddUser("ana", "Secreto1", 200, false, "");
    bool bad = false;
    c.AddDatabase("Empresa", "", database_, bad);
    c.AddDatabaseUser("Empresa", "ana", 0x7FF);
    // The server gets this file's path below, so the user and the database must be written to it
    // first.
    c.Save();

    // Switched after the filling session is freed. The sessions TDiarioUse creates later, local
    // ones included, share this engine and run with it in server mode.
    GetEngine().SetEngineType(TEngineType::etServer);
    TServerSettings settings;
    settings.ServerName = "BENCH";
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerMainThreadCacheSize = 16;
    settings.ServerAdminThreadCacheSize = 1;
    settings.ServerEncryptionPassword = "brumaskipol";
    settings.ServerConfigFileName = folder_ + "/srv.scf";
    server_ = std::make_unique<server::TDataServer>(settings);
    server_->StartMainServer();
  }
  ~TServedDiario() {
    // The server stops before its folder is deleted. The error_code form of remove_all reports a
    // failure without throwing from the destructor.
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
  std::string database_;
  std::unique_ptr<server::TDataServer> server_;
};

// A session on the table, local or remote, and a cursor on "Diario".
struct TDiarioUse {
  TDataSession* Session = nullptr;
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TDataCursor> Cursor;

  // Remote settings are filled in before Connect, and Login comes before the directory is opened.
  // All of this happens in the constructor, outside the timed loops.
  TDiarioUse(bool remote, std::uint8_t compression = 0, bool encryption = false) {
    TServedDiario& served = TServedDiario::Get();
    Session = GetEngine().CreateSession();
    if (remote) {
      Session->SetRemote(true);
      TRemoteSettings& s = Session->RemoteSettings();
      s.Port = served.Port();
      s.User = "ana";
      s.Password = "Secreto1";
      s.Compression = compression;
      s.Encryption = encryption;
      Session->Connect();
      Session->Login();
      // A remote session names the database as registered with the server; a local one leaves the
      // name empty and gives the folder's path.
      Directory = Session->OpenDataDirectory("Empresa", "");
    } else {
      Directory = Session->OpenDataDirectory("", served.Database());
    }
    Cursor = std::make_unique<TDataCursor>(*Directory);
    Cursor->SetTableName("Diario");
    Cursor->OpenCursor();
  }
  ~TDiarioUse() {
    // The cursor works on the session's directory, so it goes before the session is freed.
    Cursor.reset();
    GetEngine().FreeSession(Session);
  }
};

void Lookups(benchmark::State& state, TDataCursor& cursor) {
  std::vector<std::uint8_t> key(cursor.GetRecordSize()), record(cursor.GetRecordSize());
  // The fixed seed gives local and remote runs the same sequence of keys.
  std::mt19937 random(3);
  for (auto _ : state) {
    // The remainder is 0 to 19,999; adding 1 brings it to the range of Numero.
    const std::int32_t n = static_cast<std::int32_t>(random() % kRows) + 1;
    cursor.PutFieldValue(1, key, reinterpret_cast<const std::uint8_t*>(&n));
    if (!cursor.FindKey(false, key, record, 1, false, 0)) state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}

void Scans(benchmark::State& state, TDataCursor& cursor) {
  std::vector<std::uint8_t> records(kBlock * cursor.GetRecordSize()), keys(kBlock * 16);
  for (auto _ : state) {
    // The count goes in as the room in the buffers and comes back as the rows read; a short block
    // ends the scan. With 20,000 rows, 200 blocks come back full and a 201st read finds the end.
    std::uint32_t count = kBlock;
    std::int64_t rows = 0;
    cursor.Blocks().ReadFirstRecordBlock(count, records, keys);
    rows += count;
    while (count == kBlock) {
      cursor.Blocks().ReadNextRecordBlock(count, records, keys);
      rows += count;
    }
    if (rows != kRows) state.SkipWithError("short scan");
  }
  // Items are rows here, so the rate reads as rows per second, not scans.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LookupLocal(benchmark::State& state) {
  TDiarioUse use(false);
  Lookups(state, *use.Cursor);
}
BENCHMARK(BM_LookupLocal)->UseRealTime();

void BM_LookupRemote(benchmark::State& state) {
  TDiarioUse use(true, static_cast<std::uint8_t>(state.range(0)), state.range(1) != 0);
  Lookups(state, *use.Cursor);
}
// The first argument is the compression level, the second turns encryption on. Wall time is used
// because the server works on other threads while this one waits on its socket, which its own
// processor time would miss.
BENCHMARK(BM_LookupRemote)
    ->Args({0, 0})
    ->Args({6, 1})
    ->ArgNames({"compresion", "cifrado"})
    ->UseRealTime();

void BM_ScanLocal(benchmark::State& state) {
  TDiarioUse use(false);
  Scans(state, *use.Cursor);
}
BENCHMARK(BM_ScanLocal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanRemote(benchmark::State& state) {
  TDiarioUse use(true, static_cast<std::uint8_t>(state.range(0)), state.range(1) != 0);
  Scans(state, *use.Cursor);
}
BENCHMARK(BM_ScanRemote)
    ->Args({0, 0})
    ->Args({6, 1})
    ->ArgNames({"compresion", "cifrado"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A connected TCP pair on 127.0.0.1, without Nagle's delay as the engine's
// sockets have it.
bool LoopbackPair(int fds[2]) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address has port 0, so bind picks a free one and getsockname reads it back for the connect
  // below.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  fds[0] = ::socket(AF_INET, SOCK_STREAM, 0);
  // The listener's backlog completes the connection before accept is called, so one thread can
  // make both ends.
  if (::connect(fds[0], reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
  fds[1] = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  const int on = 1;
  for (int i = 0; i < 2; ++i) ::setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fds[1] >= 0;
}

// The transport floor: a request frame of a lookup's size out and a reply
// frame of its size back over a loopback socket pair, no engine between.
void BM_EchoRoundTrip(benchmark::State& state) {
  const std::size_t request = static_cast<std::size_t>(state.range(0));
  const std::size_t reply = static_cast<std::size_t>(state.range(1));
  int fds[2] = {-1, -1};
  if (!LoopbackPair(fds)) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    std::vector<std::uint8_t> in(request), out(reply, 1);
    while (!stop) {
      std::size_t got = 0;
      // TCP may deliver a frame in pieces, so the reply goes out only once the whole request is
      // in.
      while (got < request) {
        const ssize_t n = ::read(fds[1], in.data() + got, request - got);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
      if (::write(fds[1], out.data(), reply) != static_cast<ssize_t>(reply)) return;
    }
  });
  std::vector<std::uint8_t> out(request, 2), in(reply);
  for (auto _ : state) {
    if (::write(fds[0], out.data(), request) != static_cast<ssize_t>(request)) break;
    std::size_t got = 0;
    while (got < reply) {
      const ssize_t n = ::read(fds[0], in.data() + got, reply - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  // The flag alone can't wake a thread blocked in read; the shutdown makes that read return 0. The
  // echo thread's own socket is closed after the join, since it uses it until then.
  stop = true;
  ::shutdown(fds[0], SHUT_RDWR);
  ::close(fds[0]);
  echo.join();
  ::close(fds[1]);
}
// A lookup's request (position, key and flags) and reply (state and record).
BENCHMARK(BM_EchoRoundTrip)->Args({104, 240})->UseRealTime();

// The second field of statm is the resident size in pages: 25,600 pages of 4096 bytes give 100
// MiB. If the file can't be read the result is 0.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// Eight sessions at a time, each opening the table, looking up and
// scanning, then going: what a round leaves behind shows from one round to
// the next.
void BM_LoadRounds(benchmark::State& state) {
  // Builds the table and starts the server before the timing, so the first round doesn't pay for
  // it.
  TServedDiario::Get();
  for (auto _ : state) {
    for (int round = 1; round <= 3; ++round) {
      std::vector<std::thread> clients;
      for (int c = 0; c < 8; ++c) {
        clients.emplace_back([] {
          // Each thread has a session and cursor of its own, closed when the thread's function
          // ends.
          TDiarioUse use(true);
          std::vector<std::uint8_t> key(use.Cursor->GetRecordSize()),
              record(use.Cursor->GetRecordSize());
          std::vector<std::uint8_t> records(kBlock * use.Cursor->GetRecordSize()),
              keys(kBlock * 16);
          // Results are not checked here: the calls only make load, 500 lookups and 201 block
          // reads per client.
          for (std::int32_t n = 1; n <= 500; ++n) {
            use.Cursor->PutFieldValue(1, key, reinterpret_cast<const std::uint8_t*>(&n));
            use.Cursor->FindKey(false, key, record, 1, false, 0);
          }
          std::uint32_t count = kBlock;
          use.Cursor->Blocks().ReadFirstRecordBlock(count, records, keys);
          while (count == kBlock) use.Cursor->Blocks().ReadNextRecordBlock(count, records, keys);
        });
      }
      // Memory is read once every client has closed its session. Clients and server share the
      // process, so the figure covers both.
      for (auto& t : clients) t.join();
      state.counters["rss_ronda" + std::to_string(round) + "_MiB"] = ResidentMiB();
    }
  }
}
// One iteration, because a second would overwrite the three counters of the first.
BENCHMARK(BM_LoadRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quarix
