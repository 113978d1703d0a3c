// A folder with an engine, a session and a directory, on which statement
// handles are made, prepared and freed with the test; and the parse error
// of a text, read back from the engine error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table_helpers.h"
#include "engine/core/engine_error.h"
#include "engine/core/temp_folder.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace quarix {

struct TParseError {
  TErrorCode Code = 0;
  std::string Message;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::string What;
};

inline std::ostream& operator<<(std::ostream& os, const TParseError& e) {
  return os << e.Code << " \"" << e.Message << "\" at " << e.Line << ":" << e.Column;
}

// The statement run by an engine of its own on the folder, as another
// program would (the caller forks first when it must be another process);
// the rows it changed.
inline std::int32_t ExecuteInOwnEngine(const std::string& path, const std::string& sql) {
  TDataEngine other;
  other.LoadLocales();
  TDataSession* session = other.CreateSession();
  QuickLockRetries(*session);
  TDataDirectory* there = session->OpenDataDirectory("Otra", path);
  std::int32_t rows = 0;
  {
    TQueryStatement s(*there);
    s.Prepare(sql);
    s.Execute();
    rows = s.RowsAffected();
  }
  other.FreeSession(session);
  return rows;
}

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ConfigureTestEngine();
    engine.LoadLocales();
    session = engine.CreateSession();
    QuickLockRetries(*session);
    directory = session->OpenDataDirectory("Prueba", folder.path());
  }

  void TearDown() override { statements.clear(); }

 public:
  TQueryStatement& NewStatement(TDataDirectory* in = nullptr) {
    statements.push_back(std::make_unique<TQueryStatement>(in != nullptr ? *in : *directory));
    statements.back()->SetSyntaxOnly(syntaxOnly);
    return *statements.back();
  }

  // The prepared handle; a parse error fails the test.
  TQueryStatement& Prepare(std::string_view text, TDataDirectory* in = nullptr) {
    TQueryStatement& s = NewStatement(in);
    try {
      s.Prepare(text);
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << "\"" << text << "\": " << e.what();
    }
    return s;
  }

  TDataQuery& Parse(std::string_view text) { return *Prepare(text).Query(); }

  // The error of a statement that starts at line 3, column 7 of a script.
  TParseError ErrorOf(std::string_view text, std::int32_t line = 3, std::int32_t column = 7) {
    TQueryStatement& s = NewStatement();
    try {
      s.Prepare(text, line, column);
    } catch (const EQuarixEngineError& e) {
      return {e.ErrorCode(), e.ErrorInfo().Message, e.ErrorInfo().Line, e.ErrorInfo().Column,
              e.what()};
    }
    ADD_FAILURE() << "\"" << text << "\" was accepted";
    return {};
  }

 protected:
  // Parse tests name tables that do not exist; tests of preparation over
  // real tables turn this off.
  bool syntaxOnly = true;
  TempFolder folder;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> statements;
};

}  // namespace quarix
