// The SQL engine against SQLite on the same book table in one temporary
// folder (4096-byte pages, SQLite with synchronous OFF): the statements
// the program's listings, quarterly sums and corrections run, each
// prepared once and executed per sample. SELECT results are read once to
// the end on both sides, as a listing reads them. The two sides run
// interleaved, case by case and round by round, so a machine loaded by
// other work slows both alike; each figure is the median of the rounds.
// Prints, per cache setting and case, both times, their ratio, the target
// and both row counts so that a wrong side shows at once.
//
//   sql_bench [--rounds n] [--cache KiB] [--only text] [--engine-only]
//             [--through-cursor] [--cpu-time] [--faults] [rows ...]
//     --through-cursor reads each SELECT's result through its result
//     cursor, as the dataset components and the server do, instead of once
//     forward; --cpu-time times both sides in processor time; --faults adds
//     each side's median count of page faults per run (fresh memory taken
//     from the system shows there and not in processor time)
//     (default: 5 rounds, 100000 rows, each side's default cache and then
//      8 MiB on both sides; QUARIX_BENCH_RECORDS gives one size instead)
//
// libro: Id (primary), Fecha (a date, indexed, in entry order over 2025),
// Cliente (indexed, 1..1000), IvaPct (indexed: 0, 4, 10, 21), Cuenta (100
// values, unindexed), Base and Cuota (money), Concepto; clientes: Id
// (primary), Nombre and Nif, 1000 rows. SQLite holds the dates as day
// numbers.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "platform/db/date_time.h"

namespace quarix {
namespace {

constexpr int kLookups = 10000;
constexpr int kInserts = 10000;
std::int32_t gCacheKiB = 0;
// Set by --only: the cases whose name holds this text (profiling).
std::string gOnly;
bool gEngineOnly = false;
bool gThroughCursor = false;
// Processor time of the process instead of the wall clock: steadier on a
// machine loaded by other work.
bool gCpuTime = false;
bool gFaults = false;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The stored day of a date of 2025, and its text for the engine's SQL.
std::int32_t Day(int month, int day) {
  TDateTime value = 0;
  std::int32_t stored = 0;
  if (!TryEncodeDate(2025, month, day, value) || !DateTimeToStoredDate(value, stored)) return 0;
  return stored;
}
std::string DayText(int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "'2025-%02d-%02d'", month, day);
  return text;
}

// Parameter values as the statement handle takes them: each value a null
// flag and its bytes.
class TParams {
 public:
  void Add(TFieldType type, std::uint16_t size) {
    TFieldDesc d;
    d.FieldNo = static_cast<std::uint16_t>(descs_.size() + 1);
    d.FieldType = type;
    d.PhysicalSize = size;
    d.RecordOffset = static_cast<std::uint16_t>(bytes_.size());
    descs_.push_back(d);
    bytes_.resize(bytes_.size() + 1 + size, 0);
  }
  template <typename T>
  void Set(std::size_t i, T v) {
    bytes_[descs_[i].RecordOffset] = 1;
    std::memcpy(&bytes_[descs_[i].RecordOffset + 1], &v, sizeof v);
  }
  void ApplyTo(TQueryStatement& s) const {
    s.SetParamValues(static_cast<std::uint16_t>(descs_.size()), descs_, bytes_.data(),
                     bytes_.size());
  }

 private:
  std::vector<TFieldDesc> descs_;
  std::vector<std::uint8_t> bytes_;
};

// One row of libro, the same on both sides.
struct TEntry {
  std::int32_t Id, Fecha, Cliente, IvaPct, Cuenta;
  double Base, Cuota;
};

TEntry MakeEntry(std::int32_t id, std::int32_t rows, std::uint32_t& seed) {
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % n);
  };
  static const std::int32_t kRates[] = {0, 4, 10, 21, 21, 21, 10, 21};
  TEntry e{};
  e.Id = id;
  // Entries come in date order over the year, as a book is kept.
  e.Fecha = Day(1, 1) + static_cast<std::int32_t>(std::int64_t{id - 1} * 365 / std::max(rows, 1));
  e.Cliente = next(1000) + 1;
  e.IvaPct = kRates[next(8)];
  e.Cuenta = next(100);
  e.Base = next(100000) / 100.0;
  e.Cuota = std::round(e.Base * e.IvaPct) / 100.0;
  return e;
}

class TBothTables {
 public:
  explicit TBothTables(std::int32_t rows) : folder_("quarix-sql-bench"), rows_(rows) {
    session_ = GetEngine().CreateSession();
    directory_ = session_->OpenDataDirectory("Bench", folder_.Path());
    // Keys this short get 4096-byte index pages, as SQLite's pages.
    Run("CREATE TABLE libro (Id INTEGER, Fecha DATE, Cliente INTEGER, IvaPct INTEGER, Cuenta "
        "INTEGER, Base MONEY, Cuota MONEY, Concepto VARCHAR(30), PRIMARY KEY (Id))");
    Run("CREATE INDEX PorFecha ON libro (Fecha)");
    Run("CREATE INDEX PorCliente ON libro (Cliente)");
    Run("CREATE INDEX PorIva ON libro (IvaPct)");
    Run("CREATE TABLE clientes (Id INTEGER, Nombre VARCHAR(30), Nif VARCHAR(9), PRIMARY KEY "
        "(Id))");
    if (!gEngineOnly) {
      sqlite3_open((folder_.Path() + "/lite.db").c_str(), &lite_);
      Lite("PRAGMA page_size = 4096; PRAGMA synchronous = OFF;");
      if (gCacheKiB > 0) Lite("PRAGMA cache_size = -" + std::to_string(gCacheKiB));
      Lite(
          "CREATE TABLE libro (Id INTEGER PRIMARY KEY, Fecha INTEGER, Cliente INTEGER, IvaPct "
          "INTEGER, Cuenta INTEGER, Base REAL, Cuota REAL, Concepto VARCHAR(30));"
          "CREATE INDEX PorFecha ON libro (Fecha); CREATE INDEX PorCliente ON libro (Cliente);"
          "CREATE INDEX PorIva ON libro (IvaPct);"
          "CREATE TABLE clientes (Id INTEGER PRIMARY KEY, Nombre VARCHAR(30), Nif VARCHAR(9));"
          "BEGIN");
    }
    TQueryStatement insert(*directory_);
    insert.Prepare(InsertText());
    sqlite3_stmt* liteInsert = nullptr;
    if (lite_ != nullptr)
      sqlite3_prepare_v2(lite_, "INSERT INTO libro VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1,
                         &liteInsert, nullptr);
    TParams params = InsertParams();
    Run("START TRANSACTION");
    std::uint32_t seed = 7;
    for (std::int32_t id = 1; id <= rows_; ++id) {
      const TEntry e = MakeEntry(id, rows_, seed);
      Insert(insert, params, liteInsert, e);
    }
    Run("COMMIT");
    if (liteInsert != nullptr) sqlite3_finalize(liteInsert);
    for (int c = 1; c <= 1000; ++c) {
      const std::string values = std::to_string(c) + ", 'Cliente " + std::to_string(c) + "', 'B" +
                                 std::to_string(10000000 + c) + "'";
      Run("INSERT INTO clientes VALUES (" + values + ")");
      if (lite_ != nullptr) Lite("INSERT INTO clientes VALUES (" + values + ")");
    }
    if (lite_ != nullptr) Lite("COMMIT");
  }
  ~TBothTables() {
    if (lite_ != nullptr) sqlite3_close(lite_);
    GetEngine().FreeSession(session_);
  }
  TBothTables(const TBothTables&) = delete;
  TBothTables& operator=(const TBothTables&) = delete;

  static std::string InsertText() { return "INSERT INTO libro VALUES (?, ?, ?, ?, ?, ?, ?, ?)"; }
  static TParams InsertParams() {
    TParams p;
    p.Add(ftInteger, 4);
    p.Add(ftDate, 4);
    p.Add(ftInteger, 4);
    p.Add(ftInteger, 4);
    p.Add(ftInteger, 4);
    p.Add(ftFloat, 8);
    p.Add(ftFloat, 8);
    p.Add(ftString, 31);
    return p;
  }
  // One entry on both sides through prepared statements.
  static void Insert(TQueryStatement& insert, TParams& params, sqlite3_stmt* lite,
                     const TEntry& e) {
    char concepto[31] = {};
    std::snprintf(concepto, sizeof concepto, "Factura %d", e.Id);
    params.Set(0, e.Id);
    params.Set(1, e.Fecha);
    params.Set(2, e.Cliente);
    params.Set(3, e.IvaPct);
    params.Set(4, e.Cuenta);
    params.Set(5, e.Base);
    params.Set(6, e.Cuota);
    params.Set(7, concepto);
    params.ApplyTo(insert);
    insert.Execute();
    if (lite == nullptr) return;
    sqlite3_bind_int(lite, 1, e.Id);
    sqlite3_bind_int(lite, 2, e.Fecha);
    sqlite3_bind_int(lite, 3, e.Cliente);
    sqlite3_bind_int(lite, 4, e.IvaPct);
    sqlite3_bind_int(lite, 5, e.Cuenta);
    sqlite3_bind_double(lite, 6, e.Base);
    sqlite3_bind_double(lite, 7, e.Cuota);
    sqlite3_bind_text(lite, 8, concepto, -1, SQLITE_TRANSIENT);
    sqlite3_step(lite);
    sqlite3_reset(lite);
  }

  void Run(const std::string& sql) {
    TQueryStatement s(*directory_);
    s.Prepare(sql);
    s.Execute();
  }
  void Lite(const std::string& sql) { sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr); }
  TDataDirectory& Directory() { return *directory_; }
  sqlite3* LiteDb() { return lite_; }
  std::int32_t Rows() const { return rows_; }

 private:
  TBenchTempFolder folder_;
  std::int32_t rows_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  sqlite3* lite_ = nullptr;
};

// Runs a SELECT and reads its rows once to the end, as a listing does.
std::int64_t ReadResult(TQueryStatement& s) {
  std::int64_t rows = 0;
  if (gThroughCursor) {
    s.Execute();
    TDataCursor* cursor = s.GetResultCursor();
    if (cursor == nullptr) return s.RowsAffected();
    std::vector<std::uint8_t> record(cursor->GetRecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) ++rows;
    return rows;
  }
  s.ExecuteForward([&rows](std::span<const std::uint8_t>) {
    ++rows;
    return true;
  });
  return rows;
}

// One case on both sides; each run returns the rows it gave or changed.
class TCase {
 public:
  TCase(const char* name, double target) : Name(name), Target(target) {}
  virtual ~TCase() = default;
  virtual std::int64_t RunEngine() = 0;
  virtual std::int64_t RunLite() = 0;
  const char* Name;
  double Target;
};

// A statement run once, or once per parameter value.
class TStatementCase : public TCase {
 public:
  TStatementCase(TBothTables& tables, const char* name, double target, const std::string& engine,
                 const std::string& lite, std::vector<std::int32_t> params = {})
      : TCase(name, target), params_(std::move(params)), statement_(tables.Directory()) {
    statement_.Prepare(engine);
    if (tables.LiteDb() != nullptr)
      sqlite3_prepare_v2(tables.LiteDb(), lite.c_str(), -1, &lite_, nullptr);
    values_.Add(ftInteger, 4);
  }
  ~TStatementCase() override {
    if (lite_ != nullptr) sqlite3_finalize(lite_);
  }
  std::int64_t RunEngine() override {
    std::int64_t rows = 0;
    const std::size_t runs = std::max<std::size_t>(params_.size(), 1);
    for (std::size_t i = 0; i < runs; ++i) {
      if (!params_.empty()) {
        values_.Set(0, params_[i]);
        values_.ApplyTo(statement_);
      }
      if (statement_.Query()->Kind == skSelect) {
        rows += ReadResult(statement_);
      } else {
        statement_.Execute();
        rows += statement_.RowsAffected();
      }
    }
    return rows;
  }
  std::int64_t RunLite() override {
    if (lite_ == nullptr) return 0;
    std::int64_t rows = 0;
    const std::size_t runs = std::max<std::size_t>(params_.size(), 1);
    for (std::size_t i = 0; i < runs; ++i) {
      if (!params_.empty()) sqlite3_bind_int(lite_, 1, params_[i]);
      while (sqlite3_step(lite_) == SQLITE_ROW) ++rows;
      sqlite3_reset(lite_);
    }
    if (sqlite3_stmt_readonly(lite_) == 0) rows = sqlite3_changes(sqlite3_db_handle(lite_));
    return rows;
  }

 private:
  std::vector<std::int32_t> params_;
  TQueryStatement statement_;
  TParams values_;
  sqlite3_stmt* lite_ = nullptr;
};

// 10,000 entries added in one transaction through a prepared INSERT, then
// (untimed) taken out again.
class TInsertCase : public TCase {
 public:
  explicit TInsertCase(TBothTables& tables)
      : TCase("10000 INSERTs, 1 transaction", 1.5),
        tables_(tables),
        insert_(tables.Directory()),
        params_(TBothTables::InsertParams()) {
    insert_.Prepare(TBothTables::InsertText());
    if (tables.LiteDb() != nullptr)
      sqlite3_prepare_v2(tables.LiteDb(), "INSERT INTO libro VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1,
                         &lite_, nullptr);
  }
  ~TInsertCase() override {
    if (lite_ != nullptr) sqlite3_finalize(lite_);
  }
  std::int64_t RunEngine() override {
    std::uint32_t seed = 11;
    tables_.Run("START TRANSACTION");
    for (int i = 1; i <= kInserts; ++i)
      TBothTables::Insert(insert_, params_, nullptr,
                          MakeEntry(tables_.Rows() + i, tables_.Rows(), seed));
    tables_.Run("COMMIT");
    return kInserts;
  }
  std::int64_t RunLite() override {
    if (lite_ == nullptr) return 0;
    std::uint32_t seed = 11;
    tables_.Lite("BEGIN");
    for (int i = 1; i <= kInserts; ++i) {
      const TEntry e = MakeEntry(tables_.Rows() + i, tables_.Rows(), seed);
      sqlite3_bind_int(lite_, 1, e.Id);
      sqlite3_bind_int(lite_, 2, e.Fecha);
      sqlite3_bind_int(lite_, 3, e.Cliente);
      sqlite3_bind_int(lite_, 4, e.IvaPct);
      sqlite3_bind_int(lite_, 5, e.Cuenta);
      sqlite3_bind_double(lite_, 6, e.Base);
      sqlite3_bind_double(lite_, 7, e.Cuota);
      char concepto[31] = {};
      std::snprintf(concepto, sizeof concepto, "Factura %d", e.Id);
      sqlite3_bind_text(lite_, 8, concepto, -1, SQLITE_TRANSIENT);
      sqlite3_step(lite_);
      sqlite3_reset(lite_);
    }
    tables_.Lite("COMMIT");
    return kInserts;
  }
  // Back to the table the other cases read.
  void Undo(bool engine) {
    const std::string sql = "DELETE FROM libro WHERE Id > " + std::to_string(tables_.Rows());
    if (engine)
      tables_.Run(sql);
    else if (lite_ != nullptr)
      tables_.Lite(sql);
  }

 private:
  TBothTables& tables_;
  TQueryStatement insert_;
  TParams params_;
  sqlite3_stmt* lite_ = nullptr;
};

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::int64_t PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::int64_t{usage.ru_minflt} + usage.ru_majflt;
}

double TimeMs(const std::function<std::int64_t()>& run, std::int64_t& rows) {
  if (gCpuTime) {
    const double start = ProcessCpuMs();
    rows = run();
    return ProcessCpuMs() - start;
  }
  const auto start = std::chrono::steady_clock::now();
  rows = run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void RunSize(std::int32_t size, int rounds) {
  TDataEngine& engine = GetEngine();
  static const std::int32_t dataSize = engine.MaxTableDataBufferSize;
  static const std::int32_t indexSize = engine.MaxTableIndexBufferSize;
  static const std::int32_t dataCount = engine.MaxTableDataBufferCount;
  static const std::int32_t indexCount = engine.MaxTableIndexBufferCount;
  if (gCacheKiB > 0) {
    const std::int32_t bytes = gCacheKiB * 1024;
    engine.MaxTableDataBufferSize = bytes / 3;
    engine.MaxTableIndexBufferSize = bytes - bytes / 3;
    engine.MaxTableDataBufferCount = 1 << 20;
    engine.MaxTableIndexBufferCount = 1 << 20;
  } else {
    engine.MaxTableDataBufferSize = dataSize;
    engine.MaxTableIndexBufferSize = indexSize;
    engine.MaxTableDataBufferCount = dataCount;
    engine.MaxTableIndexBufferCount = indexCount;
  }
  std::printf("Building both tables of %d rows (cache: %s)...\n", size,
              gCacheKiB > 0 ? (std::to_string(gCacheKiB) + " KiB on both sides").c_str()
                            : "each side's default");
  std::fflush(stdout);
  TBothTables tables(size);
  std::mt19937 random(19);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < kLookups; ++i)
    ids.push_back(std::uniform_int_distribution<std::int32_t>(1, size)(random));
  // About 1 % of the year, a quarter, and a tenth.
  const std::string range = " BETWEEN " + DayText(4, 1) + " AND " + DayText(4, 4);
  const std::string liteRange =
      " BETWEEN " + std::to_string(Day(4, 1)) + " AND " + std::to_string(Day(4, 4));
  const std::string quarter = " BETWEEN " + DayText(4, 1) + " AND " + DayText(6, 30);
  const std::string liteQuarter =
      " BETWEEN " + std::to_string(Day(4, 1)) + " AND " + std::to_string(Day(6, 30));
  const std::string tenth = " BETWEEN " + DayText(3, 1) + " AND " + DayText(4, 6);
  const std::string liteTenth =
      " BETWEEN " + std::to_string(Day(3, 1)) + " AND " + std::to_string(Day(4, 6));

  std::vector<std::unique_ptr<TCase>> cases;
  const auto add = [&](std::unique_ptr<TCase> c) {
    if (gOnly.empty() || std::string(c->Name).find(gOnly) != std::string::npos)
      cases.push_back(std::move(c));
  };
  const auto statement = [&](const char* name, const std::string& engineSql,
                             const std::string& liteSql, std::vector<std::int32_t> params = {}) {
    add(std::make_unique<TStatementCase>(tables, name, 1.5, engineSql, liteSql, std::move(params)));
  };
  statement("indexed lookup x10000", "SELECT * FROM libro WHERE Id = ?",
            "SELECT * FROM libro WHERE Id = ?", ids);
  statement("1 % range on the date", "SELECT Id, Base FROM libro WHERE Fecha" + range,
            "SELECT Id, Base FROM libro WHERE Fecha" + liteRange);
  statement("join with a filter",
            "SELECT l.Id, c.Nombre FROM libro l INNER JOIN clientes c ON c.Id = l.Cliente WHERE "
            "l.Fecha" +
                range,
            "SELECT l.Id, c.Nombre FROM libro l INNER JOIN clientes c ON c.Id = l.Cliente WHERE "
            "l.Fecha" +
                liteRange);
  statement("COUNT(*) with a filter", "SELECT COUNT(*) FROM libro WHERE Base > 900",
            "SELECT COUNT(*) FROM libro WHERE Base > 900");
  statement("GROUP BY unindexed", "SELECT Cuenta, COUNT(*), SUM(Base) FROM libro GROUP BY Cuenta",
            "SELECT Cuenta, COUNT(*), SUM(Base) FROM libro GROUP BY Cuenta");
  statement(
      "quarter's VAT by rate",
      "SELECT IvaPct, SUM(Base), SUM(Cuota) FROM libro WHERE Fecha" + quarter + " GROUP BY IvaPct",
      "SELECT IvaPct, SUM(Base), SUM(Cuota) FROM libro WHERE Fecha" + liteQuarter +
          " GROUP BY IvaPct");
  TInsertCase* inserts = nullptr;
  if (gOnly.empty() ||
      std::string("10000 INSERTs, 1 transaction").find(gOnly) != std::string::npos) {
    auto c = std::make_unique<TInsertCase>(tables);
    inserts = c.get();
    cases.push_back(std::move(c));
  }
  statement("UPDATE 10 % by date", "UPDATE libro SET Base = Base + 1 WHERE Fecha" + tenth,
            "UPDATE libro SET Base = Base + 1 WHERE Fecha" + liteTenth);

  struct TResult {
    std::vector<double> Engine, Lite, EngineFaults, LiteFaults;
    std::int64_t EngineRows = 0, LiteRows = 0;
  };
  std::vector<TResult> results(cases.size());
  const auto once = [&](std::size_t i, bool timed) {
    TCase& c = *cases[i];
    std::int64_t rows = 0;
    std::int64_t faults = PageFaults();
    const double e = TimeMs([&] { return c.RunEngine(); }, rows);
    if (timed) {
      results[i].Engine.push_back(e);
      results[i].EngineFaults.push_back(static_cast<double>(PageFaults() - faults));
      results[i].EngineRows = rows;
    }
    if (inserts == &c) inserts->Undo(true);
    if (gEngineOnly) return;
    faults = PageFaults();
    const double l = TimeMs([&] { return c.RunLite(); }, rows);
    if (timed) {
      results[i].Lite.push_back(l);
      results[i].LiteFaults.push_back(static_cast<double>(PageFaults() - faults));
      results[i].LiteRows = rows;
    }
    if (inserts == &c) inserts->Undo(false);
  };
  // One warm-up run of each, then the rounds, the sides alternating.
  for (std::size_t i = 0; i < cases.size(); ++i) once(i, false);
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < cases.size(); ++i) once(i, true);
  std::printf("%-30s %10s %10s %8s %8s %10s %10s", "case", "engine ms", "sqlite ms", "ratio",
              "target", "eng rows", "lite rows");
  if (gFaults) std::printf(" %10s %10s", "eng faults", "lite flts");
  std::printf("\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double e = Median(results[i].Engine), l = Median(results[i].Lite);
    char target[16] = "report";
    if (cases[i]->Target > 0) std::snprintf(target, sizeof target, "<= %.1f", cases[i]->Target);
    std::printf("%-30s %10.3f %10.3f %8.2f %8s %10lld %10lld", cases[i]->Name, e, l,
                l > 0 ? e / l : 0.0, target, static_cast<long long>(results[i].EngineRows),
                static_cast<long long>(results[i].LiteRows));
    if (gFaults)
      std::printf(" %10.0f %10.0f", Median(results[i].EngineFaults),
                  results[i].LiteFaults.empty() ? 0.0 : Median(results[i].LiteFaults));
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace quarix

int main(int argc, char** argv) {
  int rounds = 5;
  bool cacheGiven = false;
  std::vector<std::int32_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--cache" && i + 1 < argc) {
      quarix::gCacheKiB = std::max(0, std::atoi(argv[++i]));
      cacheGiven = true;
    } else if (a == "--only" && i + 1 < argc) {
      quarix::gOnly = argv[++i];
    } else if (a == "--engine-only") {
      quarix::gEngineOnly = true;
    } else if (a == "--through-cursor") {
      quarix::gThroughCursor = true;
    } else if (a == "--cpu-time") {
      quarix::gCpuTime = true;
    } else if (a == "--faults") {
      quarix::gFaults = true;
    } else {
      sizes.push_back(static_cast<std::int32_t>(std::atol(argv[i])));
    }
  }
  if (sizes.empty()) {
    const char* text = std::getenv("QUARIX_BENCH_RECORDS");
    sizes.push_back(text != nullptr && std::atol(text) > 0
                        ? static_cast<std::int32_t>(std::atol(text))
                        : 100000);
  }
  // Each side's default cache, then 8 MiB on both, unless one was given.
  const std::vector<std::int32_t> caches = cacheGiven ? std::vector<std::int32_t>{quarix::gCacheKiB}
                                                      : std::vector<std::int32_t>{0, 8192};
  for (const std::int32_t cache : caches) {
    quarix::gCacheKiB = cache;
    for (const std::int32_t size : sizes)
      if (size > 0) quarix::RunSize(size, rounds);
  }
  return 0;
}
