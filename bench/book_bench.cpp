// The book of income and expenses as a new user would try it: a 25-field
// table with a primary key and three secondary indexes, filled and worked
// through the engine's cursor and, on the same generated rows, through
// SQLite, with matched cache sizes and no syncing on either side. Prints,
// per workload, both rates, their ratio and both answers (row counts and
// sums), so a slow or a wrong side shows at once.
//
//   book_bench [--cache KiB] [--engine-only] [--no-growth] [--shared] [--cpu-time]
//              [--only-shuffled | --only-memory] [--numbered-by-date] [rows ...]
//     (default: 100000 1000000 rows, both caches, both sides, growth runs,
//     and a closing table of the resident memory of the engine's appends,
//     each in a child process: at the start, at the peak, and once the
//     cursor is closed or the transaction committed)
//   book_bench --profile [sqlite:]append|quarter|scan|filter|exclusive|reappend|lookups
//              [--repeat N] [--cache KiB] [--shuffled]
//              [--beside-sqlite] [--keep FOLDER | --from FOLDER] [--after W1,W2...] [rows]
//     (one side alone, the engine's unless sqlite: is given: one workload run N
//     times after the append, for a profiler to see little else; with
//     --beside-sqlite the SQLite side's append, delete, re-append and lookups
//     run between the engine's first, as in a full run; the engine's side
//     only: --keep leaves the prepared table in FOLDER, and --from works on
//     the table found there without preparing one, so that a tracer counts
//     one workload's system calls alone, e.g.
//       book_bench --profile quarter --keep /tmp/libro --repeat 0 100000
//       strace -c -f book_bench --profile quarter --from /tmp/libro --repeat 1;
//     --after runs the listed workloads once first, untimed, so that the
//     profiled one finds the cache as the workloads before it in a full run
//     leave it, e.g. --after lookups,quarter,scan before filter; --shuffled
//     appends the book in a shuffled date order and makes quarter the pass
//     by the date index alone)
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/os_locks.h"
#include "engine/core/os/os_system.h"
#include "engine/core/storage/index_file.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {
namespace {

constexpr int kLookups = 10000;
// Set by --engine-only: the SQLite side is skipped, for profiling the
// engine alone.
bool gEngineOnly = false;
// Set by --shared: another descriptor of the engine's data file stays open,
// as another program's would, so every record lock goes to the system.
bool gShared = false;
// Set by --cpu-time: work is timed in processor time rather than wall time.
bool gCpuTime = false;
// Set by --beside-sqlite: a profiled engine workload is prepared with the
// SQLite side's steps run between the engine's, as in a full run.
bool gBesideSqlite = false;
// Set by --keep and --from: the folder where a profiled engine workload's
// prepared table is left, or found.
std::string gKeepFolder;
std::string gFromFolder;
// Set by --after: workloads run once, untimed, before the profiled one.
std::string gAfter;
// Set by --shuffled: a profiled book is appended in the shuffled order of
// ShuffledOrder; --only-shuffled runs only the shuffled book's workloads.
bool gShuffled = false;
bool gOnlyShuffled = false;
// The shuffled book's entries are numbered in the order they are appended,
// as the program's book is keyed by the number each record gets when it is
// typed. --numbered-by-date numbers them by date instead: SQLite keeps a
// table in the order of its integer key, so its shuffled book then lies in
// date order, the entry numbers following the dates, while the engine's
// lies in the order appended.
bool gNumberedAsTyped = true;
// Set by --only-memory: only the closing table of the appends' memory.
bool gOnlyMemory = false;

// ---- The generated book ----

// Day number of a date, 1 January of year 1 being day 1 (the engine's
// stored date).
std::int32_t DayNumber(int year, int month, int day) {
  year -= month <= 2;
  const int era = year / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;  // 0001-01-01 is day 1
}

const std::int32_t kYearStart = DayNumber(2025, 1, 1);
const std::int32_t kQ2Start = DayNumber(2025, 4, 1);
const std::int32_t kQ2End = DayNumber(2025, 6, 30);

struct TRow {
  std::int32_t NumAsiento;
  std::int32_t Fecha;
  char Tipo[2];
  char LibroIVA[2];
  char Cliente[9];
  char Concepto[41];
  char Factura[16];
  std::int16_t Actividad;
  double Base[3];
  double PorIVA[3];
  double CuotaIVA[3];
  double Recargo[2];
  double Retencion;
  char TipoRet[2];
  double Total;
  std::int32_t Vencimiento;
  std::int16_t Estado;
  char Notas[61];
};

// Entries are numbered in date order, as a book is kept; two in three are
// issued invoices.
TRow MakeRow(std::int32_t n, std::int32_t rows) {
  TRow r{};
  r.NumAsiento = n;
  r.Fecha = kYearStart + static_cast<std::int32_t>(std::int64_t{n - 1} * 365 / rows);
  const bool issued = n % 3 != 0;
  std::snprintf(r.Tipo, sizeof r.Tipo, "%s", issued ? "I" : "G");
  std::snprintf(r.LibroIVA, sizeof r.LibroIVA, "%s", issued ? "R" : "S");
  std::snprintf(r.Cliente, sizeof r.Cliente, "%s%05d", issued ? "430" : "400", (n * 7919) % 5000);
  std::snprintf(r.Concepto, sizeof r.Concepto, "Factura de servicios profesionales %d", n % 997);
  std::snprintf(r.Factura, sizeof r.Factura, "F2025-%07d", n);
  r.Actividad = static_cast<std::int16_t>(1 + n % 5);
  static const double kRates[3] = {21.0, 10.0, 4.0};
  r.Total = 0;
  for (int i = 0; i < 3; ++i) {
    r.Base[i] = static_cast<double>((n * (37 + i * 11)) % 100000) / 100.0;
    r.PorIVA[i] = kRates[i];
    r.CuotaIVA[i] = std::round(r.Base[i] * kRates[i]) / 100.0;
    r.Total += r.Base[i] + r.CuotaIVA[i];
  }
  r.Recargo[0] = r.Recargo[1] = 0;
  r.Retencion = issued ? std::round(r.Base[0] * 15.0) / 100.0 : 0;
  std::snprintf(r.TipoRet, sizeof r.TipoRet, "%s", issued ? "P" : "A");
  r.Total -= r.Retencion;
  r.Vencimiento = r.Fecha + 30;
  r.Estado = static_cast<std::int16_t>(n % 2);
  std::snprintf(r.Notas, sizeof r.Notas, "Cobro por transferencia, vencimiento a 30 dias");
  return r;
}

// The entry numbers 1 .. rows in the order a user types them: invoices
// entered late, expenses in batches, income generated months ahead, so
// that the date index's order is not the data file's. Seeded: both sides
// and every run append the same order.
// The row appended at position (0 on) of a shuffled order.
TRow ShuffledRow(const std::vector<std::int32_t>& order, std::size_t position, std::int32_t rows) {
  TRow r = MakeRow(order[position], rows);
  if (gNumberedAsTyped) r.NumAsiento = static_cast<std::int32_t>(position + 1);
  return r;
}

std::vector<std::int32_t> ShuffledOrder(std::int32_t rows) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(rows));
  for (std::int32_t n = 1; n <= rows; ++n) order[static_cast<std::size_t>(n - 1)] = n;
  std::mt19937 random(2025);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

// What each side answers; the two must agree.
struct TAnswer {
  std::int64_t Rows = 0;
  double Sum = 0;
};

// Amounts are summed as cents so that both sides' answers compare exactly.
std::int64_t Cents(double amount) { return std::llround(amount * 100); }

// ---- The engine side ----

struct TFieldSpec {
  const char* Name;
  TFieldType Type;
  std::uint16_t Size;
};

const TFieldSpec kFields[] = {
    {"NumAsiento", ftInteger, 0}, {"Fecha", ftDate, 0},         {"Tipo", ftString, 1},
    {"LibroIVA", ftString, 1},    {"Cliente", ftString, 8},     {"Concepto", ftString, 40},
    {"Factura", ftString, 15},    {"Actividad", ftSmallInt, 0}, {"Base1", ftFloat, 0},
    {"Base2", ftFloat, 0},        {"Base3", ftFloat, 0},        {"PorIVA1", ftFloat, 0},
    {"PorIVA2", ftFloat, 0},      {"PorIVA3", ftFloat, 0},      {"CuotaIVA1", ftFloat, 0},
    {"CuotaIVA2", ftFloat, 0},    {"CuotaIVA3", ftFloat, 0},    {"Recargo1", ftFloat, 0},
    {"Recargo2", ftFloat, 0},     {"Retencion", ftFloat, 0},    {"TipoRet", ftString, 1},
    {"Total", ftFloat, 0},        {"Vencimiento", ftDate, 0},   {"Estado", ftSmallInt, 0},
    {"Notas", ftString, 60},
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
// Index numbers: 0 is the primary index, then the secondaries in this order.
constexpr std::uint8_t kByDate = 1;
constexpr std::uint8_t kByBook = 2;

class TEngineBook {
 public:
  // Without `create` the folder holds the book already, as --keep left it.
  TEngineBook(const std::string& folder, std::int32_t cacheBytes, bool create = true)
      : folder_(folder) {
    TDataEngine& engine = GetEngine();
    // The engine's default split of the cache between records and pages.
    engine.MaxTableDataBufferSize = cacheBytes / 3;
    engine.MaxTableIndexBufferSize = cacheBytes - cacheBytes / 3;
    engine.MaxTableDataBufferCount = 1 << 20;
    engine.MaxTableIndexBufferCount = 1 << 20;
    session_ = engine.CreateSession();
    directory_ = session_->OpenDataDirectory("Libro", folder);
    if (create) CreateTable("Diario");
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("Diario");
    cursor_->OpenCursor();
    record_.assign(cursor_->GetRecordSize(), 0);
    if (gShared) shared_ = open((folder + "/Diario.dat").c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~TEngineBook() {
    if (shared_ >= 0) close(shared_);
    cursor_->CloseCursor(false);
    cursor_.reset();
    GetEngine().FreeSession(session_);
  }
  TEngineBook(const TEngineBook&) = delete;
  TEngineBook& operator=(const TEngineBook&) = delete;

  std::uint16_t RecordSize() const { return cursor_->GetRecordSize(); }
  // The tables' files in the folder, the exclusive appends' own tables too.
  std::uint64_t FileBytes() const {
    std::uint64_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".dat" || extension == ".idx") bytes += entry.file_size(ignored);
    }
    return bytes;
  }

  void Append(std::int32_t first, std::int32_t last, std::int32_t step, std::int32_t rows) {
    directory_->StartTransaction();
    for (std::int32_t n = first; n <= last; n += step) {
      Fill(MakeRow(n, rows));
      cursor_->AppendRecord(record_, false);
    }
    directory_->Commit(false, true);
  }

  void AppendInOrder(const std::vector<std::int32_t>& order, std::int32_t rows) {
    directory_->StartTransaction();
    for (std::size_t position = 0; position < order.size(); ++position) {
      Fill(ShuffledRow(order, position, rows));
      cursor_->AppendRecord(record_, false);
    }
    directory_->Commit(false, true);
  }

  void Delete(std::int32_t first, std::int32_t last, std::int32_t step) {
    directory_->StartTransaction();
    cursor_->SwitchToIndex(0);
    for (std::int32_t n = first; n <= last; n += step) {
      Put(0, &n);
      if (!cursor_->FindKey(false, record_, record_, 0, false, 0))
        throw std::runtime_error("engine: a key to delete was not found");
      cursor_->DeleteRecord(record_, false);
    }
    directory_->Commit(false, true);
  }

  TAnswer Lookups(const std::vector<std::int32_t>& keys) {
    cursor_->SwitchToIndex(0);
    TAnswer answer;
    for (std::int32_t key : keys) {
      Put(0, &key);
      if (!cursor_->FindKey(false, record_, record_, 0, false, 0)) continue;
      ++answer.Rows;
      answer.Sum += static_cast<double>(Cents(Float(21)));
    }
    return answer;
  }

  // Bases and quotas of both VAT books in the second quarter, through the
  // index on book and date.
  TAnswer QuarterPass() {
    cursor_->SwitchToIndex(kByBook);
    std::vector<std::uint8_t> low(record_.size(), 0), high(record_.size(), 0);
    const std::uint32_t calls = cursor_->ReadAheadCalls();
    TAnswer answer;
    for (const char* book : {"R", "S"}) {
      PutInto(low, 3, book);
      PutInto(low, 1, &kQ2Start);
      PutInto(high, 3, book);
      PutInto(high, 1, &kQ2End);
      cursor_->SetRange(false, low, 2, high, 2);
      cursor_->SetToBegin();
      while (cursor_->GetNextRecord(record_) == 0) {
        ++answer.Rows;
        for (int f : {8, 9, 10, 14, 15, 16}) answer.Sum += static_cast<double>(Cents(Float(f)));
      }
      cursor_->ResetRange();
    }
    passReads_ = cursor_->ReadAheadCalls() - calls;
    return answer;
  }

  // The bases and quotas of the second quarter through the index on the
  // date alone, as a return's pass over a book not kept in date order.
  TAnswer QuarterByDate() {
    cursor_->SwitchToIndex(kByDate);
    std::vector<std::uint8_t> low(record_.size(), 0), high(record_.size(), 0);
    PutInto(low, 1, &kQ2Start);
    PutInto(high, 1, &kQ2End);
    TAnswer answer;
    cursor_->SetRange(false, low, 1, high, 1);
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(record_) == 0) {
      ++answer.Rows;
      for (int f : {8, 9, 10, 14, 15, 16}) answer.Sum += static_cast<double>(Cents(Float(f)));
    }
    cursor_->ResetRange();
    return answer;
  }

  TAnswer DateScan() {
    cursor_->SwitchToIndex(kByDate);
    cursor_->SetToBegin();
    const std::uint32_t calls = cursor_->ReadAheadCalls();
    const std::uint64_t total = cursor_->ReadAheadTotal();
    TAnswer answer;
    while (cursor_->GetNextRecord(record_) == 0) {
      ++answer.Rows;
      answer.Sum += static_cast<double>(Cents(Float(21)));
    }
    scanReads_ = cursor_->ReadAheadCalls() - calls;
    scanReadRecords_ = cursor_->ReadAheadTotal() - total;
    return answer;
  }

  // Entries whose total passes the amount, by a filter on that unindexed
  // field.
  TAnswer FilterCount(double amount) {
    cursor_->SwitchToIndex(0);
    const std::string text = "Total > " + std::to_string(amount);
    TFilter* filter = cursor_->AddFilter(nullptr, text.c_str(), false, false, false, false, nullptr,
                                         true, nullptr);
    cursor_->ActivateFilter(filter);
    TAnswer answer;
    answer.Rows = cursor_->GetRecordCount();
    cursor_->DropFilter(filter);
    return answer;
  }

  // The same rows into a table of their own through a cursor that holds
  // it exclusively, with no transaction: how a bulk load or an import
  // writes. Its buffers reach the disk when the cursor closes.
  void ExclusiveAppend(std::int32_t rows) {
    const std::string name = "Exclusiva" + std::to_string(++exclusiveTables_);
    CreateTable(name.c_str());
    TDataCursor cursor(*directory_);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::vector<std::uint8_t> saved;
    saved.swap(record_);
    record_.assign(cursor.GetRecordSize(), 0);
    for (std::int32_t n = 1; n <= rows; ++n) {
      Fill(MakeRow(n, rows));
      cursor.AppendRecord(record_, false);
    }
    cursor.CloseCursor(false);
    record_.swap(saved);
  }

  // Reads of records from the disk during the last date scan, and the
  // records they brought in.
  std::uint32_t ScanReads() const { return scanReads_; }
  // Reads of records from the disk during the last quarterly pass.
  std::uint32_t PassReads() const { return passReads_; }
  std::uint64_t ScanReadRecords() const { return scanReadRecords_; }

 private:
  int shared_ = -1;
  // Field positions are 0-based here, numbers 1-based in the table.
  void PutInto(std::vector<std::uint8_t>& record, int position, const void* value) {
    cursor_->PutFieldValue(position + 1, record, static_cast<const std::uint8_t*>(value));
  }
  void Put(int position, const void* value) { PutInto(record_, position, value); }
  double Float(int position) const {
    const TFieldValue value = cursor_->GetFieldValue(position + 1, record_);
    double result = 0;
    if (!value.IsNull && value.Bytes.size() >= sizeof result)
      std::memcpy(&result, value.Bytes.data(), sizeof result);
    return result;
  }

  void Fill(const TRow& r) {
    std::fill(record_.begin(), record_.end(), std::uint8_t{0});
    const void* values[kFieldCount] = {
        &r.NumAsiento,  &r.Fecha,       r.Tipo,         r.LibroIVA,    r.Cliente,
        r.Concepto,     r.Factura,      &r.Actividad,   &r.Base[0],    &r.Base[1],
        &r.Base[2],     &r.PorIVA[0],   &r.PorIVA[1],   &r.PorIVA[2],  &r.CuotaIVA[0],
        &r.CuotaIVA[1], &r.CuotaIVA[2], &r.Recargo[0],  &r.Recargo[1], &r.Retencion,
        r.TipoRet,      &r.Total,       &r.Vencimiento, &r.Estado,     r.Notas};
    for (int i = 0; i < kFieldCount; ++i) Put(i, values[i]);
  }

  void CreateTable(const char* name) {
    TTableDefinition d;
    std::uint16_t offset = kRecordHeaderSize;
    for (int i = 0; i < kFieldCount; ++i) {
      TFieldDesc f;
      f.FieldNo = static_cast<std::uint16_t>(i + 1);
      f.Name = kFields[i].Name;
      f.FieldType = kFields[i].Type;
      f.Size = kFields[i].Size;
      SetPhysicalFieldSize(f);
      f.RecordOffset = offset;
      offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
      d.Fields.push_back(f);
    }
    d.Info.IndexPageSize = 4096;
    d.Info.BlobBlockSize = 512;
    TDataFileImage image;
    image.FieldDescs = d.Fields;
    const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
    TIndexDesc primary;
    primary.Unique = true;
    primary.FieldNumbers[0] = 1;
    TIndexDesc byDate;
    byDate.Name = "PorFecha";
    byDate.FieldNumbers[0] = 2;
    TIndexDesc byBook;
    byBook.Name = "PorLibro";
    byBook.FieldNumbers[0] = 4;
    byBook.FieldNumbers[1] = 2;
    TIndexDesc byClient;
    byClient.Name = "PorCliente";
    byClient.FieldNumbers[0] = 5;
    for (TIndexDesc* desc : {&primary, &byDate, &byBook, &byClient}) {
      const TIndexKeyLayout layout = ComputeIndexKeyLayout(*desc, infos, 4096, "x");
      desc->KeySize = layout.KeySize;
      desc->FieldCount = layout.FieldCount;
    }
    d.Indexes = {primary, byDate, byBook, byClient};
    TDataTable& table = directory_->CreateTable(name, "", false, d);
    directory_->CloseTable(table, false, false, false, false);
  }

  std::string folder_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<std::uint8_t> record_;
  std::uint32_t scanReads_ = 0;
  std::uint64_t scanReadRecords_ = 0;
  std::uint32_t passReads_ = 0;
  int exclusiveTables_ = 0;
};

// ---- The SQLite side ----

class TSqliteBook {
 public:
  TSqliteBook(const std::string& folder, std::int32_t cacheBytes) {
    if (sqlite3_open((folder + "/diario.db").c_str(), &db_) != SQLITE_OK) Fail("open");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024));
    CreateTable("Diario");
    std::string insert = "INSERT INTO Diario VALUES(?";
    for (int i = 1; i < kFieldCount; ++i) insert += ",?";
    insert_ = Prepare(insert + ")");
    delete_ = Prepare("DELETE FROM Diario WHERE NumAsiento=?");
    lookup_ = Prepare("SELECT * FROM Diario WHERE NumAsiento=?");
    quarter_ = Prepare(
        "SELECT Base1, Base2, Base3, CuotaIVA1, CuotaIVA2, CuotaIVA3 FROM Diario "
        "WHERE LibroIVA=? AND Fecha BETWEEN ? AND ? ORDER BY LibroIVA, Fecha");
    scan_ = Prepare("SELECT * FROM Diario ORDER BY Fecha");
    quarterByDate_ = Prepare(
        "SELECT Base1, Base2, Base3, CuotaIVA1, CuotaIVA2, CuotaIVA3 FROM Diario "
        "WHERE Fecha BETWEEN ? AND ? ORDER BY Fecha");
    count_ = Prepare("SELECT COUNT(*) FROM Diario WHERE Total > ?");
  }
  ~TSqliteBook() {
    for (sqlite3_stmt* s : {insert_, delete_, lookup_, quarter_, scan_, count_, quarterByDate_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  TSqliteBook(const TSqliteBook&) = delete;
  TSqliteBook& operator=(const TSqliteBook&) = delete;

  void Append(std::int32_t first, std::int32_t last, std::int32_t step, std::int32_t rows) {
    AppendTo(insert_, first, last, step, rows);
  }

  void AppendInOrder(const std::vector<std::int32_t>& order, std::int32_t rows) {
    AppendTo(insert_, 0, static_cast<std::int32_t>(order.size()) - 1, 1, rows, &order);
  }

  TAnswer QuarterByDate() {
    TAnswer answer;
    sqlite3_bind_int64(quarterByDate_, 1, kQ2Start);
    sqlite3_bind_int64(quarterByDate_, 2, kQ2End);
    while (sqlite3_step(quarterByDate_) == SQLITE_ROW) {
      ++answer.Rows;
      for (int c = 0; c < 6; ++c)
        answer.Sum += static_cast<double>(Cents(sqlite3_column_double(quarterByDate_, c)));
    }
    sqlite3_reset(quarterByDate_);
    return answer;
  }

  TAnswer FilterCount(double amount) {
    TAnswer answer;
    sqlite3_bind_double(count_, 1, amount);
    if (sqlite3_step(count_) == SQLITE_ROW) answer.Rows = sqlite3_column_int64(count_, 0);
    sqlite3_reset(count_);
    return answer;
  }

  // SQLite has no exclusive cursor: its fastest load of a new table is one
  // transaction, which is what the engine's exclusive append is held to.
  void ExclusiveAppend(std::int32_t rows) {
    const std::string name = "Exclusiva" + std::to_string(++exclusiveTables_);
    CreateTable(name);
    std::string insert = "INSERT INTO " + name + " VALUES(?";
    for (int i = 1; i < kFieldCount; ++i) insert += ",?";
    sqlite3_stmt* statement = Prepare(insert + ")");
    try {
      AppendTo(statement, 1, rows, 1, rows);
    } catch (...) {
      sqlite3_finalize(statement);
      throw;
    }
    sqlite3_finalize(statement);
  }

 private:
  void CreateTable(const std::string& name) {
    std::string create = "CREATE TABLE " + name + "(";
    for (int i = 0; i < kFieldCount; ++i) {
      if (i > 0) create += ", ";
      create += kFields[i].Name;
      switch (kFields[i].Type) {
        case ftString:
          create += " TEXT";
          break;
        case ftFloat:
          create += " REAL";
          break;
        default:
          create += " INTEGER";
          break;
      }
      if (i == 0) create += " PRIMARY KEY";
    }
    Exec(create + ")");
    Exec("CREATE INDEX " + name + "PorFecha ON " + name + "(Fecha)");
    Exec("CREATE INDEX " + name + "PorLibro ON " + name + "(LibroIVA, Fecha)");
    Exec("CREATE INDEX " + name + "PorCliente ON " + name + "(Cliente)");
  }

  // With an order, first .. last are positions in it.
  void AppendTo(sqlite3_stmt* insert, std::int32_t first, std::int32_t last, std::int32_t step,
                std::int32_t rows, const std::vector<std::int32_t>* order = nullptr) {
    Exec("BEGIN");
    for (std::int32_t n = first; n <= last; n += step) {
      const TRow r = order != nullptr ? ShuffledRow(*order, static_cast<std::size_t>(n), rows)
                                      : MakeRow(n, rows);
      int c = 1;
      auto i32 = [&](std::int64_t v) { sqlite3_bind_int64(insert, c++, v); };
      auto f64 = [&](double v) { sqlite3_bind_double(insert, c++, v); };
      auto text = [&](const char* v) { sqlite3_bind_text(insert, c++, v, -1, SQLITE_STATIC); };
      i32(r.NumAsiento);
      i32(r.Fecha);
      text(r.Tipo);
      text(r.LibroIVA);
      text(r.Cliente);
      text(r.Concepto);
      text(r.Factura);
      i32(r.Actividad);
      for (double v : r.Base) f64(v);
      for (double v : r.PorIVA) f64(v);
      for (double v : r.CuotaIVA) f64(v);
      for (double v : r.Recargo) f64(v);
      f64(r.Retencion);
      text(r.TipoRet);
      f64(r.Total);
      i32(r.Vencimiento);
      i32(r.Estado);
      text(r.Notas);
      Step(insert);
    }
    Exec("COMMIT");
  }

 public:
  void Delete(std::int32_t first, std::int32_t last, std::int32_t step) {
    Exec("BEGIN");
    for (std::int32_t n = first; n <= last; n += step) {
      sqlite3_bind_int64(delete_, 1, n);
      Step(delete_);
      if (sqlite3_changes(db_) != 1) Fail("a key to delete was not found");
    }
    Exec("COMMIT");
  }

  TAnswer Lookups(const std::vector<std::int32_t>& keys) {
    TAnswer answer;
    for (std::int32_t key : keys) {
      sqlite3_bind_int64(lookup_, 1, key);
      while (sqlite3_step(lookup_) == SQLITE_ROW) {
        ++answer.Rows;
        answer.Sum += static_cast<double>(Cents(sqlite3_column_double(lookup_, 21)));
      }
      sqlite3_reset(lookup_);
    }
    return answer;
  }

  TAnswer QuarterPass() {
    TAnswer answer;
    for (const char* book : {"R", "S"}) {
      sqlite3_bind_text(quarter_, 1, book, -1, SQLITE_STATIC);
      sqlite3_bind_int64(quarter_, 2, kQ2Start);
      sqlite3_bind_int64(quarter_, 3, kQ2End);
      while (sqlite3_step(quarter_) == SQLITE_ROW) {
        ++answer.Rows;
        for (int c = 0; c < 6; ++c)
          answer.Sum += static_cast<double>(Cents(sqlite3_column_double(quarter_, c)));
      }
      sqlite3_reset(quarter_);
    }
    return answer;
  }

  TAnswer DateScan() {
    TAnswer answer;
    while (sqlite3_step(scan_) == SQLITE_ROW) {
      ++answer.Rows;
      answer.Sum += static_cast<double>(Cents(sqlite3_column_double(scan_, 21)));
    }
    sqlite3_reset(scan_);
    return answer;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(db_));
  }
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql);
    return s;
  }
  void Step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) Fail("step");
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* lookup_ = nullptr;
  sqlite3_stmt* quarter_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* quarterByDate_ = nullptr;
  int exclusiveTables_ = 0;
};

// ---- Measuring ----

// A folder for one side of one run, removed at the end.
class TFolder {
 public:
  TFolder() {
    std::string pattern = OSGetTempPath() + "quarix-book-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  // A folder named by the user, kept at the end.
  explicit TFolder(const std::string& path) : path_(path), kept_(true) {
    std::error_code failed;
    std::filesystem::create_directories(path_, failed);
    if (failed) throw std::runtime_error("no folder " + path_);
  }
  ~TFolder() {
    if (kept_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool kept_ = false;
};

// The processor time of the whole process (every thread, in user and
// system mode), with --cpu-time: on a machine shared with other work it
// leaves out the time spent waiting for a processor, which wall time counts
// for whichever side the other work happened to hit.
double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(const std::function<void()>& work) {
  if (gCpuTime) {
    const double start = ProcessSeconds();
    work();
    return ProcessSeconds() - start;
  }
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Work that changes nothing is timed as the best of three runs, which on a
// shared machine is the closest to its own cost.
double BestSeconds(const std::function<void()>& work) {
  double best = Seconds(work);
  for (int run = 1; run < 3; ++run) best = std::min(best, Seconds(work));
  return best;
}

// Work that changes nothing on both sides, timed as the median of five
// runs that alternate between the sides, so that a passing load on a
// shared machine falls on both alike.
std::pair<double, double> MedianAlternated(const std::function<void()>& engine,
                                           const std::function<void()>& sqlite) {
  constexpr int kRuns = 5;
  std::vector<double> e, s;
  for (int run = 0; run < kRuns; ++run) {
    e.push_back(Seconds(engine));
    s.push_back(gEngineOnly ? 1e-9 : Seconds(sqlite));
  }
  std::sort(e.begin(), e.end());
  std::sort(s.begin(), s.end());
  return {e[kRuns / 2], s[kRuns / 2]};
}

// The SQLite side's time; with --engine-only it is not run, and is
// reported as taking as long as nothing measurable.
double SqliteSeconds(const std::function<void()>& work, bool best = false) {
  if (gEngineOnly) return 1e-9;
  return best ? BestSeconds(work) : Seconds(work);
}

// The process's peak resident memory since the last ResetPeakMemory, in
// bytes (Linux keeps it in /proc).
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::uint64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
  return 0;
}

// The process's own processor time in user and system mode and its page
// faults, from the system's accounting.
struct TUsage {
  double User = 0;
  double System = 0;
  std::uint64_t Faults = 0;
  TUsage operator-(const TUsage& other) const {
    return {User - other.User, System - other.System, Faults - other.Faults};
  }
};
TUsage Usage() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(r.ru_utime), seconds(r.ru_stime),
          static_cast<std::uint64_t>(r.ru_minflt) + static_cast<std::uint64_t>(r.ru_majflt)};
}

void PrintLine(const char* workload, std::int64_t items, double engineSeconds, double sqliteSeconds,
               const TAnswer& engine, const TAnswer& sqlite) {
  const double engineRate = items / engineSeconds;
  const double sqliteRate = items / sqliteSeconds;
  std::printf("  %-34s %12.0f %12.0f %7.2f   %9lld %16.0f | %9lld %16.0f%s\n", workload, engineRate,
              sqliteRate, engineRate / sqliteRate, static_cast<long long>(engine.Rows), engine.Sum,
              static_cast<long long>(sqlite.Rows), sqlite.Sum,
              engine.Rows == sqlite.Rows && engine.Sum == sqlite.Sum ? "" : "  ANSWERS DIFFER");
}

void Run(std::int32_t rows, std::int32_t cacheBytes) {
  std::printf("\n%d rows, cache %d KiB\n", rows, cacheBytes / 1024);
  std::printf("  %-34s %12s %12s %7s   %26s | %26s\n", "workload", "engine/s", "sqlite/s", "ratio",
              "engine rows, sum (cents)", "sqlite rows, sum (cents)");
  TFolder engineFolder, sqliteFolder;
  TEngineBook engine(engineFolder.Path(), cacheBytes);
  TSqliteBook sqlite(sqliteFolder.Path(), cacheBytes);
  const TAnswer none;

  // What earlier runs freed goes back to the system first, or the append
  // would reuse it unseen.
  malloc_trim(0);
  const std::uint64_t rssBefore = StatusBytes("VmRSS:");
  const std::uint64_t filesBefore = engine.FileBytes();
  ResetPeakMemory();
  const TUsage appendBefore = Usage();
  double e = Seconds([&] { engine.Append(1, rows, 1, rows); });
  const TUsage appendUsage = Usage() - appendBefore;
  const std::uint64_t peak = StatusBytes("VmHWM:");
  const std::uint64_t changed = engine.FileBytes() - filesBefore;
  double s = SqliteSeconds([&] { sqlite.Append(1, rows, 1, rows); });
  PrintLine("append in one transaction", rows, e, s, none, none);
  std::printf(
      "    engine record size %u bytes; peak memory during the append %.1f MiB over %.1f MiB "
      "written (%.2f x)\n",
      engine.RecordSize(), (peak - rssBefore) / 1048576.0, changed / 1048576.0,
      static_cast<double>(peak - rssBefore) / static_cast<double>(changed));
  std::printf("    engine: %.2f s user, %.2f s system, %llu page faults in the append\n",
              appendUsage.User, appendUsage.System,
              static_cast<unsigned long long>(appendUsage.Faults));

  // Every tenth entry, as deleting one activity's rows would hit them.
  const std::uint64_t leases = OSLeasesGranted();
  e = Seconds([&] { engine.Delete(10, rows, 10); });
  s = SqliteSeconds([&] { sqlite.Delete(10, rows, 10); });
  PrintLine("delete 10 % by key in one transaction", rows / 10, e, s, none, none);

  e = Seconds([&] { engine.Append(10, rows, 10, rows); });
  s = SqliteSeconds([&] { sqlite.Append(10, rows, 10, rows); });
  PrintLine("re-append them in one transaction", rows / 10, e, s, none, none);
  // Alone with its files, the engine keeps a transaction's record locks in
  // its process; shared with another process, each is a system lock.
  std::printf(
      "    engine: %llu leases taken in these two transactions (record locks kept in the "
      "process)\n",
      static_cast<unsigned long long>(OSLeasesGranted() - leases));

  std::vector<std::int32_t> keys(kLookups);
  std::mt19937 random(7);
  for (std::int32_t& key : keys) key = static_cast<std::int32_t>(random() % rows + 1);
  TAnswer ea, sa;
  e = BestSeconds([&] { ea = engine.Lookups(keys); });
  if (gEngineOnly) sa = ea;
  s = SqliteSeconds([&] { sa = sqlite.Lookups(keys); }, true);
  PrintLine("10,000 primary-key lookups", kLookups, e, s, ea, sa);

  e = BestSeconds([&] { ea = engine.QuarterPass(); });
  if (gEngineOnly) sa = ea;
  s = SqliteSeconds([&] { sa = sqlite.QuarterPass(); }, true);
  PrintLine("quarterly VAT pass (rows/s)", ea.Rows, e, s, ea, sa);
  std::printf("    engine pass: %u reads from the disk\n", engine.PassReads());

  e = BestSeconds([&] { ea = engine.DateScan(); });
  if (gEngineOnly) sa = ea;
  s = SqliteSeconds([&] { sa = sqlite.DateScan(); }, true);
  PrintLine("full scan in date order", ea.Rows, e, s, ea, sa);
  std::printf("    engine scan: %u reads from the disk, %llu records read\n", engine.ScanReads(),
              static_cast<unsigned long long>(engine.ScanReadRecords()));

  // The rate counts the entries judged, passing or not.
  e = BestSeconds([&] { ea = engine.FilterCount(2500.0); });
  if (gEngineOnly) sa = ea;
  s = SqliteSeconds([&] { sa = sqlite.FilterCount(2500.0); }, true);
  PrintLine("count by an unindexed filter", rows, e, s, ea, sa);

  ResetPeakMemory();
  const TUsage usageBefore = Usage();
  e = Seconds([&] { engine.ExclusiveAppend(rows); });
  const TUsage usage = Usage() - usageBefore;
  const std::uint64_t exclusivePeak = StatusBytes("VmHWM:");
  s = SqliteSeconds([&] { sqlite.ExclusiveAppend(rows); });
  PrintLine("append through an exclusive cursor", rows, e, s, none, none);
  // Processor time that the instruction counts of a profiler do not show:
  // the system's, with the faults of memory the heap had to ask for.
  std::printf("    engine: %.2f s user, %.2f s system, %llu page faults; peak memory %.1f MiB\n",
              usage.User, usage.System, static_cast<unsigned long long>(usage.Faults),
              exclusivePeak / 1048576.0);
}

// The book as users keep it: rows appended in a shuffled date order, walked
// by the date index through the shared cursor.
void RunShuffled(std::int32_t rows, std::int32_t cacheBytes) {
  std::printf("\n%d rows appended in shuffled date order%s, cache %d KiB\n", rows,
              gNumberedAsTyped ? "" : ", numbered by date", cacheBytes / 1024);
  std::printf("  %-34s %12s %12s %7s   %26s | %26s\n", "workload", "engine/s", "sqlite/s", "ratio",
              "engine rows, sum (cents)", "sqlite rows, sum (cents)");
  TFolder engineFolder, sqliteFolder;
  TEngineBook engine(engineFolder.Path(), cacheBytes);
  TSqliteBook sqlite(sqliteFolder.Path(), cacheBytes);
  const TAnswer none;
  const std::vector<std::int32_t> order = ShuffledOrder(rows);
  double e = Seconds([&] { engine.AppendInOrder(order, rows); });
  double s = SqliteSeconds([&] { sqlite.AppendInOrder(order, rows); });
  PrintLine("append in one transaction", rows, e, s, none, none);

  TAnswer ea, sa;
  std::tie(e, s) =
      MedianAlternated([&] { ea = engine.QuarterByDate(); }, [&] { sa = sqlite.QuarterByDate(); });
  if (gEngineOnly) sa = ea;
  PrintLine("quarterly pass by date (rows/s)", ea.Rows, e, s, ea, sa);

  std::tie(e, s) =
      MedianAlternated([&] { ea = engine.DateScan(); }, [&] { sa = sqlite.DateScan(); });
  if (gEngineOnly) sa = ea;
  PrintLine("full walk by date", ea.Rows, e, s, ea, sa);
}

// ---- Profiling ----

// One side's workload, run repeat times after the append; "sqlite:" before
// the workload's name runs SQLite's side.
template <class TBook>
void ProfileSide(const std::string& workload, int repeat, std::int32_t rows,
                 std::int32_t cacheBytes) {
  const bool prepared = !gFromFolder.empty();
  std::unique_ptr<TFolder> folder =
      prepared ? std::make_unique<TFolder>(gFromFolder)
               : (gKeepFolder.empty() ? std::make_unique<TFolder>()
                                      : std::make_unique<TFolder>(gKeepFolder));
  std::unique_ptr<TBook> made;
  if constexpr (std::is_same_v<TBook, TEngineBook>)
    made = std::make_unique<TBook>(folder->Path(), cacheBytes, !prepared);
  else
    made = std::make_unique<TBook>(folder->Path(), cacheBytes);
  TBook& book = *made;
  // With --beside-sqlite the other side does the same steps in the same
  // process between the engine's, as in a full run, where what it leaves in
  // the heap and the processor's caches can change the engine's figures.
  TFolder otherFolder;
  std::unique_ptr<TSqliteBook> other;
  if (gBesideSqlite) other = std::make_unique<TSqliteBook>(otherFolder.Path(), cacheBytes);
  const auto both = [&](auto step) {
    step(book);
    if (other) step(*other);
  };
  // The table as the measured runs find it: every tenth entry deleted and
  // entered again, into freed slots far from its neighbours. The append
  // itself is measured on the new, empty table.
  const bool appending = workload == "append";
  if (appending && (prepared || !gAfter.empty()))
    throw std::runtime_error("append runs on a new table, without --from or --after");
  if (!prepared && !appending && gShuffled) {
    const std::vector<std::int32_t> order = ShuffledOrder(rows);
    both([&](auto& b) { b.AppendInOrder(order, rows); });
  } else if (!prepared && !appending) {
    both([&](auto& b) { b.Append(1, rows, 1, rows); });
    both([&](auto& b) { b.Delete(10, rows, 10); });
    both([&](auto& b) { b.Append(10, rows, 10, rows); });
  }
  if (gBesideSqlite) {
    std::vector<std::int32_t> keys(kLookups);
    std::mt19937 random(7);
    for (std::int32_t& key : keys) key = static_cast<std::int32_t>(random() % rows + 1);
    for (int run = 0; run < 3; ++run) book.Lookups(keys);
    for (int run = 0; run < 3; ++run) other->Lookups(keys);
  }
  TAnswer answer;
  const auto run = [&](const std::string& name) {
    if (name == "quarter")
      answer = gShuffled ? book.QuarterByDate() : book.QuarterPass();
    else if (name == "scan")
      answer = book.DateScan();
    else if (name == "filter")
      answer = book.FilterCount(2500.0);
    else if (name == "exclusive")
      book.ExclusiveAppend(rows);
    else if (name == "append") {
      // Once: a second append of the same keys would be refused.
      static bool appended = false;
      if (appended) throw std::runtime_error("append runs once");
      appended = true;
      book.Append(1, rows, 1, rows);
    } else if (name == "reappend") {
      book.Delete(10, rows, 10);
      book.Append(10, rows, 10, rows);
    } else if (name == "lookups") {
      std::vector<std::int32_t> keys(kLookups);
      std::mt19937 random(7);
      for (std::int32_t& key : keys) key = static_cast<std::int32_t>(random() % rows + 1);
      answer = book.Lookups(keys);
    } else
      throw std::runtime_error("unknown workload " + name);
  };
  for (std::size_t at = 0; at < gAfter.size();) {
    const std::size_t comma = std::min(gAfter.find(',', at), gAfter.size());
    if (comma > at) run(gAfter.substr(at, comma - at));
    at = comma + 1;
  }
  // For a profiler attached to the running process once this shows.
  std::fprintf(stderr, "prepared; %s x %d follows\n", workload.c_str(), repeat);
  const TUsage usageBefore = Usage();
  const double seconds = Seconds([&] {
    for (int i = 0; i < repeat; ++i) run(workload);
  });
  const TUsage usage = Usage() - usageBefore;
  std::printf("%s x %d: %.3f s, %.3f ms each; %lld rows\n", workload.c_str(), repeat, seconds,
              seconds * 1000 / std::max(repeat, 1), static_cast<long long>(answer.Rows));
  // Steadier than the times on a loaded machine: faults of fresh memory
  // and the system's time they cost.
  std::printf("  %.3f s user, %.3f s system, %llu page faults\n", usage.User, usage.System,
              static_cast<unsigned long long>(usage.Faults));
}

void Profile(const std::string& workload, int repeat, std::int32_t rows, std::int32_t cacheBytes) {
  if (!gKeepFolder.empty() && !gFromFolder.empty())
    throw std::runtime_error("--keep and --from exclude each other");
  if (workload.rfind("sqlite:", 0) == 0) {
    if (!gKeepFolder.empty() || !gFromFolder.empty())
      throw std::runtime_error("--keep and --from are for the engine's side");
    ProfileSide<TSqliteBook>(workload.substr(7), repeat, rows, cacheBytes);
  } else {
    ProfileSide<TEngineBook>(workload, repeat, rows, cacheBytes);
  }
}

// What one append holds at its peak and keeps after it ends, each measured
// in a process of its own so that neither finds memory the other left: the
// exclusive cursor's append up to and past its close, and the append in one
// transaction up to and past its commit.
struct TAppendMemory {
  double Seconds = 0;
  std::uint64_t Start = 0;
  std::uint64_t Peak = 0;
  std::uint64_t After = 0;
  std::uint64_t Written = 0;
};

TAppendMemory MeasureInChild(const std::function<TAppendMemory()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("no child process");
  if (child == 0) {
    close(pipeEnds[0]);
    TAppendMemory measured;
    int code = 0;
    try {
      measured = work();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "book_bench: %s\n", error.what());
      code = 1;
    }
    const bool sent =
        write(pipeEnds[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
    _exit(sent ? code : 1);
  }
  close(pipeEnds[1]);
  TAppendMemory measured;
  const bool read =
      ::read(pipeEnds[0], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the child measuring an append failed");
  return measured;
}

void AppendMemory(std::int32_t rows, std::int32_t cacheBytes) {
  const auto measure = [&](bool exclusive) {
    return MeasureInChild([&] {
      TFolder folder;
      TEngineBook engine(folder.Path(), cacheBytes);
      malloc_trim(0);
      TAppendMemory m;
      const std::uint64_t filesBefore = engine.FileBytes();
      m.Start = StatusBytes("VmRSS:");
      ResetPeakMemory();
      m.Seconds = Seconds([&] {
        if (exclusive)
          engine.ExclusiveAppend(rows);
        else
          engine.Append(1, rows, 1, rows);
      });
      m.Peak = StatusBytes("VmHWM:");
      m.After = StatusBytes("VmRSS:");
      m.Written = engine.FileBytes() - filesBefore;
      return m;
    });
  };
  const auto mib = [](std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; };
  const auto print = [&](const char* workload, const TAppendMemory& m) {
    std::printf("  %-34s %12.0f %10.1f %10.1f %10.1f %10.1f %10.1f %7.2f\n", workload,
                rows / m.Seconds, mib(m.Start), mib(m.Peak), mib(m.Peak - m.Start), mib(m.After),
                mib(m.Written),
                static_cast<double>(m.Peak - m.Start) / static_cast<double>(m.Written));
  };
  std::printf("\nresident memory of the engine's appends, %d rows, cache %d KiB (MiB)\n", rows,
              cacheBytes / 1024);
  std::printf("  %-34s %12s %10s %10s %10s %10s %10s %7s\n", "workload", "engine/s", "start",
              "peak", "peak-start", "after", "written", "x");
  print("append through an exclusive cursor", measure(true));
  print("append in one transaction", measure(false));
}

// A one-transaction append of twice the rows should take about twice as
// long.
void Growth(std::int32_t rows, std::int32_t cacheBytes) {
  double single[2] = {0, 0}, twice[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    const std::int32_t n = pass == 0 ? rows : rows * 2;
    TFolder engineFolder, sqliteFolder;
    double e = 0, s = 0;
    {
      TEngineBook engine(engineFolder.Path(), cacheBytes);
      e = Seconds([&] { engine.Append(1, n, 1, n); });
    }
    {
      TSqliteBook sqlite(sqliteFolder.Path(), cacheBytes);
      s = Seconds([&] { sqlite.Append(1, n, 1, n); });
    }
    (pass == 0 ? single : twice)[0] = e;
    (pass == 0 ? single : twice)[1] = s;
  }
  std::printf(
      "\nappend of %d rows against %d in one transaction, cache %d KiB: engine %.2f x "
      "(%.2f s / %.2f s), sqlite %.2f x\n",
      rows * 2, rows, cacheBytes / 1024, twice[0] / single[0], twice[0], single[0],
      twice[1] / single[1]);
}

}  // namespace
}  // namespace quarix

int main(int argc, char** argv) {
  constexpr std::int32_t kSmallCache = 96 * 1024;
  constexpr std::int32_t kLargeCache = 8 * 1024 * 1024;
  std::vector<std::int32_t> sizes;
  std::vector<std::int32_t> caches;
  bool growth = true;
  std::string profile;
  int repeat = 20;
  for (int i = 1; i < argc; ++i) {
    // One cache size alone, for profiling a single side of the comparison.
    if (std::strcmp(argv[i], "--engine-only") == 0)
      quarix::gEngineOnly = true;
    else if (std::strcmp(argv[i], "--no-growth") == 0)
      growth = false;
    else if (std::strcmp(argv[i], "--shared") == 0)
      quarix::gShared = true;
    else if (std::strcmp(argv[i], "--shuffled") == 0)
      quarix::gShuffled = true;
    else if (std::strcmp(argv[i], "--only-shuffled") == 0)
      quarix::gOnlyShuffled = true;
    else if (std::strcmp(argv[i], "--numbered-by-date") == 0)
      quarix::gNumberedAsTyped = false;
    else if (std::strcmp(argv[i], "--only-memory") == 0)
      quarix::gOnlyMemory = true;
    else if (std::strcmp(argv[i], "--cpu-time") == 0)
      quarix::gCpuTime = true;
    else if (std::strcmp(argv[i], "--beside-sqlite") == 0)
      quarix::gBesideSqlite = true;
    else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc)
      profile = argv[++i];
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(0, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
      quarix::gKeepFolder = argv[++i];
    else if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc)
      quarix::gFromFolder = argv[++i];
    else if (std::strcmp(argv[i], "--after") == 0 && i + 1 < argc)
      quarix::gAfter = argv[++i];
    else if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc)
      caches.push_back(static_cast<std::int32_t>(std::atol(argv[++i]) * 1024));
    else
      sizes.push_back(static_cast<std::int32_t>(std::atol(argv[i])));
  }
  if (!profile.empty()) {
    try {
      quarix::Profile(profile, repeat, sizes.empty() ? 100000 : sizes.front(),
                      caches.empty() ? kSmallCache : caches.front());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "book_bench: %s\n", error.what());
      return 1;
    }
    return 0;
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  if (caches.empty()) caches = {kSmallCache, kLargeCache};
  std::printf("sqlite %s; rates in rows per second of %s time; ratio = engine / sqlite\n",
              sqlite3_libversion(), quarix::gCpuTime ? "processor" : "wall");
  try {
    for (std::int32_t rows : sizes)
      for (std::int32_t cache : caches) {
        if (quarix::gOnlyMemory) break;
        if (!quarix::gOnlyShuffled) quarix::Run(rows, cache);
        quarix::RunShuffled(rows, cache);
      }
    if (growth && !quarix::gOnlyShuffled && !quarix::gOnlyMemory)
      for (std::int32_t cache : caches) quarix::Growth(sizes.front(), cache);
    if (!quarix::gOnlyShuffled)
      for (std::int32_t rows : sizes)
        for (std::int32_t cache : caches) quarix::AppendMemory(rows, cache);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "book_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
