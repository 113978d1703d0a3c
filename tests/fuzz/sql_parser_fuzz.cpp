// Prepares arbitrary text as an SQL statement. Statement texts arrive from
// users and from remote clients, so any input must either prepare or fail
// with the SQL parsing error, without a crash or a leak.
//
// The statement runs in the in-memory database, and path delimiters in the
// input are turned into '_' so that no name can lead to a folder on disk:
// preparing a maintenance statement opens the directory of its table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/query_statement.h"

namespace {

using namespace quarix;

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
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  auto* statement = new TQueryStatement(*database->directory);
  try {
    statement->Prepare(text, 1, 1);
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() != QUARIX_SQLPARSE) __builtin_trap();
  }
  delete statement;
  return 0;
}
