// Throughput of quarix-server on 127.0.0.1 as clients are added: 1, 2, 8
// and 32 client processes, each doing rounds of one append and one lookup
// by the primary key on one shared table for three seconds (and 2 and 8
// with each append in a transaction of its own). Reported: rounds a second
// in all, the server's processor time per round (from /proc) and the
// kernel's part of it, and, where the kernel lets this process count them,
// its threads' context switches, processor migrations and futex calls per
// round (each futex call a lock hand-over that slept or woke someone).
// QUARIX_SERVER in the environment names another server program, to compare
// builds; QUARIX_LOCK_TIMELINE, passed on to the server, makes it write at
// exit where the time of its lock hand-overs went.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/remote/remote_client.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/configuration.h"

namespace {

using namespace quarix;

constexpr auto kRun = std::chrono::seconds(3);

// The table "Diario" (Id primary, Nombre, Importe) in the folder, served
// as the database "Empresa".
void Prepare(TBenchFolder& folder) {
  folder.CreateTable("Diario");
  server::TConfiguration c;
  c.SetFileName(folder.Path() + "/srv.scf");
  c.Load();
  c.AddUser("ana", "Secreto1", 1000, false, "");
  bool bad = false;
  c.AddDatabase("Empresa", "", folder.Path(), bad);
  c.AddDatabaseUser("Empresa", "ana", 0x7FF);
  c.Save();
}

// The server's processor time so far, in the program and in the kernel
// apart: at 32 clients most of a round's time is the kernel's (socket
// wake-ups, lock waits), which the program's instruction counts never see.
struct TCpuTime {
  double User = 0;
  double System = 0;
};

TCpuTime CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {user / tick, system / tick};
}

// One counter a thread of the process, opened once every connection has its
// thread and read at the end: a thread whose client has gone may have ended
// by then, and its counter keeps what it counted, where /proc forgets it.
// Empty when the kernel refuses an event (no tracing file system for a
// tracepoint, no permission).
class TThreadCounters {
 public:
  TThreadCounters(pid_t pid, std::uint32_t type, std::uint64_t config) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      perf_event_attr attr{};
      attr.size = sizeof attr;
      attr.type = type;
      attr.config = config;
      const int tid = std::atoi(task.path().filename().c_str());
      const long fd = ::syscall(SYS_perf_event_open, &attr, tid, -1, -1, 0);
      if (fd < 0) {
        Close();
        return;
      }
      fds_.push_back(static_cast<int>(fd));
    }
  }
  ~TThreadCounters() { Close(); }
  TThreadCounters(const TThreadCounters&) = delete;
  TThreadCounters& operator=(const TThreadCounters&) = delete;

  bool Counting() const { return !fds_.empty(); }
  long Total() const {
    long total = 0;
    for (int fd : fds_) {
      std::uint64_t n = 0;
      if (::read(fd, &n, sizeof n) == sizeof n) total += static_cast<long>(n);
    }
    return total;
  }

 private:
  void Close() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
};

// Context switches, voluntary (a wait) and forced: on a loaded machine they
// tell more than the times.
TThreadCounters CountSwitches(pid_t pid) {
  return {pid, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES};
}

// Moves of a thread to another processor, each with its caches left cold.
TThreadCounters CountMigrations(pid_t pid) {
  return {pid, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_MIGRATIONS};
}

// Futex calls: each a lock hand-over that slept or woke someone.
std::unique_ptr<TThreadCounters> CountFutexCalls(pid_t pid) {
  std::ifstream idFile("/sys/kernel/tracing/events/syscalls/sys_enter_futex/id");
  std::uint64_t id = 0;
  if (!(idFile >> id)) return nullptr;
  return std::make_unique<TThreadCounters>(pid, PERF_TYPE_TRACEPOINT, id);
}

// Rounds until the time is up; the count goes back through the pipe. With
// `transaction`, each round's append is a transaction of its own over the
// table, committed before the lookup.
[[noreturn]] void Client(std::uint16_t port, int client, int go, int done, bool transaction) {
  long rounds = 0;
  try {
    TDataSession* session = GetEngine().CreateSession();
    session->SetRemote(true);
    TRemoteSettings& s = session->RemoteSettings();
    s.Port = port;
    s.User = "ana";
    s.Password = "Secreto1";
    session->Connect();
    session->Login();
    TDataDirectory* d = session->OpenDataDirectory("Empresa", "");
    TDataCursor cursor(*d);
    cursor.SetTableName("Diario");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize()), key(record.size());
    const std::vector<std::string> tables{"Diario"};
    char start = 0;
    if (::read(go, &start, 1) != 1) ::_exit(1);
    const auto end = std::chrono::steady_clock::now() + kRun;
    std::int32_t n = client * 10000000;
    while (std::chrono::steady_clock::now() < end) {
      std::fill(record.begin(), record.end(), 0);
      ++n;
      cursor.PutFieldValue(1, record, reinterpret_cast<const std::uint8_t*>(&n));
      if (transaction) d->StartTransaction(false, &tables);
      cursor.AppendRecord(record);
      if (transaction) d->Commit(false, true);
      std::fill(key.begin(), key.end(), 0);
      const std::int32_t earlier = client * 10000000 + 1 + static_cast<std::int32_t>(rounds / 2);
      cursor.PutFieldValue(1, key, reinterpret_cast<const std::uint8_t*>(&earlier));
      cursor.FindKey(false, key, record, 1, false, 0);
      ++rounds;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cliente %d: %s\n", client, e.what());
  }
  if (::write(done, &rounds, sizeof rounds) != sizeof rounds) ::_exit(1);
  ::_exit(0);
}

void ServerRounds(benchmark::State& state, bool transaction) {
  const int clients = static_cast<int>(state.range(0));
  const char* program = std::getenv("QUARIX_SERVER");
  for (auto _ : state) {
    TBenchFolder folder("quarix-rondas");
    Prepare(folder);
    const std::string ready = folder.Path() + "/ports";
    const pid_t daemon = ::fork();
    if (daemon == 0) {
      const std::string server = program != nullptr ? program : QUARIX_SERVER_PROGRAM;
      const std::string config = folder.Path() + "/srv.scf";
      ::execl(server.c_str(), server.c_str(), "--config", config.c_str(), "--main-address",
              "127.0.0.1", "--admin-address", "127.0.0.1", "--main-port", "0", "--admin-port", "0",
              "--ready-file", ready.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int port = 0;
    while (port == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(ready);
      std::string word;
      while (in >> word)
        if (word == "main") in >> port;
    }
    int go[2], done[2];
    if (::pipe(go) != 0 || ::pipe(done) != 0) std::abort();
    std::vector<pid_t> children;
    for (int c = 0; c < clients; ++c) {
      const pid_t pid = ::fork();
      if (pid == 0) Client(static_cast<std::uint16_t>(port), c + 1, go[0], done[1], transaction);
      children.push_back(pid);
    }
    // Every client logged in and waiting before the clock starts.
    std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::milliseconds(50 * clients));
    const TCpuTime cpu = CpuSeconds(daemon);
    const TThreadCounters switches = CountSwitches(daemon);
    const TThreadCounters migrations = CountMigrations(daemon);
    const auto futexes = CountFutexCalls(daemon);
    const std::string bytes(static_cast<std::size_t>(clients), 'x');
    if (::write(go[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    long rounds = 0;
    for (int c = 0; c < clients; ++c) {
      long r = 0;
      if (::read(done[0], &r, sizeof r) == sizeof r) rounds += r;
    }
    const TCpuTime after = CpuSeconds(daemon);
    const double used = after.User + after.System - cpu.User - cpu.System;
    const double system = after.System - cpu.System;
    const long switched = switches.Total();
    const long migrated = migrations.Total();
    const long futexCalls = futexes ? futexes->Total() : 0;
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
    state.counters["rounds_per_s"] =
        static_cast<double>(rounds) / std::chrono::duration<double>(kRun).count();
    state.counters["server_cpu_us_per_round"] = rounds > 0 ? used * 1e6 / rounds : 0;
    state.counters["server_system_us_per_round"] = rounds > 0 ? system * 1e6 / rounds : 0;
    if (switches.Counting())
      state.counters["server_switches_per_round"] =
          rounds > 0 ? static_cast<double>(switched) / static_cast<double>(rounds) : 0;
    if (migrations.Counting())
      state.counters["server_migrations_per_round"] =
          rounds > 0 ? static_cast<double>(migrated) / static_cast<double>(rounds) : 0;
    if (futexes && futexes->Counting())
      state.counters["server_futex_per_round"] =
          rounds > 0 ? static_cast<double>(futexCalls) / static_cast<double>(rounds) : 0;
  }
}
void BM_ServerRounds(benchmark::State& state) { ServerRounds(state, false); }
BENCHMARK(BM_ServerRounds)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same rounds with each append committed by a transaction of its own.
void BM_ServerTransactionRounds(benchmark::State& state) { ServerRounds(state, true); }
BENCHMARK(BM_ServerTransactionRounds)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
