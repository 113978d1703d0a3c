// Prepares arbitrary text as an SQL statement. Statement texts arrive from
// users and from remote clients, so any input must either prepare or fail
// with the SQL parsing error, without a crash or a leak.
//
// The statement runs in the in-memory database, and path delimiters in the
// input are turned into '_' so that no name can lead to a folder on disk:
// preparing a maintenance statement opens the directory of its table.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/sql/query_statement.h"

namespace {

using namespace quarix;

// Random bytes rarely spell a statement's leading words; the first byte
// picks a start so that every grammar is reached.
constexpr const char* kStarts[] = {
    "",
    "SELECT ",
    "SELECT a FROM t ",
    "SELECT a, SUM(b) FROM t x JOIN u ON ",
    "SELECT a FROM t WHERE a IN (SELECT ",
    "SELECT a FROM t UNION ",
    "INSERT INTO t ",
    "INSERT INTO t (a) ",
    "UPDATE t SET a = ",
    "UPDATE t SET a = 1 FROM ",
    "DELETE FROM t ",
    "CREATE TABLE t (",
    "CREATE TABLE t (a INTEGER ",
    "CREATE INDEX i ON t ",
    "CREATE UNIQUE ",
    "ALTER TABLE t ",
    "ALTER TABLE t ADD ",
    "ALTER TABLE t REDEFINE ",
    "EXPORT TABLE t TO f ",
    "IMPORT TABLE t FROM f ",
    "EMPTY TABLE ",
    "OPTIMIZE TABLE t ",
    "DROP INDEX ",
    "RENAME TABLE t ",
    "START TRANSACTION ",
    "COMMIT ",
};

struct TFuzzDatabase {
  TFuzzDatabase() {
    engine.LoadLocales();
    session = engine.CreateSession();
    directory = session->OpenDataDirectory("Memory", "");
  }
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzDatabase* database = new TFuzzDatabase();
  if (size == 0) return 0;
  std::string text = kStarts[data[0] % std::size(kStarts)];
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  auto* statement = new TQueryStatement(*database->directory);
  // The parser is under test: names need not name tables that exist.
  statement->SetSyntaxOnly(true);
  try {
    statement->Prepare(text, 1, 1);
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() != QUARIX_SQLPARSE) __builtin_trap();
  }
  delete statement;
  return 0;
}
