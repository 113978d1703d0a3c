// Prepares arbitrary text as an SQL statement over real tables, and runs it
// when it is a SELECT: statement texts arrive from remote clients, so none
// may crash, exhaust the stack or leak, whatever it nests or joins; each
// either runs or fails with an engine error.
//
// The tables live in the in-memory database, and path delimiters in the
// input are turned into '_' so that no name can lead to a folder on disk.
// Only SELECTs run, so that no run changes what the next one finds.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace {

using namespace quarix;

// The first byte picks a start, so that joins, nesting and sub-selects are
// reached without the fuzzer having to spell their words first.
constexpr const char* kStarts[] = {
    "SELECT ",
    "SELECT a.Id FROM a ",
    "SELECT a.Id, b.K FROM a, b ",
    "SELECT a.Id FROM a, b RIGHT OUTER JOIN c ON ",
    "SELECT a.Id FROM a INNER JOIN b ON (a.K = b.Id) RIGHT OUTER JOIN c ON (b.K = c.Id) ",
    "SELECT a.Id FROM a LEFT OUTER JOIN b ON ",
    "SELECT * FROM a WHERE ",
    "SELECT * FROM a WHERE Id IN (SELECT ",
    "SELECT CASE WHEN ",
    "SELECT K, COUNT(*) FROM a GROUP BY K HAVING ",
    "SELECT a.Id FROM a UNION SELECT ",
};

struct TFuzzDatabase {
  TFuzzDatabase() {
    engine.LoadLocales();
    session = engine.CreateSession();
    directory = session->OpenDataDirectory("Memory", "");
    for (const char* sql : {
             "CREATE TABLE a (Id INTEGER, K INTEGER, S VARCHAR(8), PRIMARY KEY (Id))",
             "CREATE TABLE b (Id INTEGER, K INTEGER, S VARCHAR(8), PRIMARY KEY (Id))",
             "CREATE TABLE c (Id INTEGER, K INTEGER, S VARCHAR(8), PRIMARY KEY (Id))",
             "CREATE TABLE d (Id INTEGER, K INTEGER, S VARCHAR(8), PRIMARY KEY (Id))",
             "INSERT INTO a VALUES (1, 2, 'x')",
             "INSERT INTO a VALUES (2, NULL, 'ab')",
             "INSERT INTO b VALUES (2, 1, 'X')",
             "INSERT INTO b VALUES (3, 3, NULL)",
             "INSERT INTO c VALUES (1, 3, 'b')",
             "INSERT INTO d VALUES (2, 2, 'Leon')",
         }) {
      TQueryStatement s(*directory);
      s.Prepare(sql);
      s.Execute();
    }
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
  try {
    statement->SetMaxRowCount(1000);
    statement->Prepare(text, 1, 1);
    if (statement->Query() != nullptr && statement->Query()->Kind == skSelect) statement->Execute();
  } catch (const EQuarixEngineError&) {
    // Refused or failed: what every bad statement gets.
  }
  delete statement;
  return 0;
}
