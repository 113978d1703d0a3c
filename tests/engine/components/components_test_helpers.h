// Shared pieces of the component tests: a fixture that starts the component
// unit afresh for each test (and ends it afterwards), with short lock
// retries and a temporary data folder, and a journal table made in it.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_session.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/temp_folder.h"
#include "engine/cursor/cursor_test_helpers.h"

namespace quarix {

// The message of what the action raised, or "(nothing raised)".
inline std::string TextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Id integer (primary, unique), Concepto string(20), Importe integer.
inline TTableDefinition DiarioDefinition() {
  return MakeDefinition({{"Id", ftInteger}, {"Concepto", ftString, 20}, {"Importe", ftInteger}},
                        {{"", {1}, true}});
}

inline void CreateDiario(TDataDirectory& directory, const std::string& name = "Diario") {
  TDataTable& table = directory.CreateTable(name, "", false, DiarioDefinition());
  directory.CloseTable(table, false, false, false, false);
}

inline void AppendDiario(TDataCursor& cursor, std::int32_t id, const std::string& concepto,
                         std::int32_t importe) {
  TRecordBuffer record(cursor);
  record.Int("Id", id).Text("Concepto", concepto).Int("Importe", importe);
  cursor.AppendRecord(record.Span());
}

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ResetEngine();
    InitializeComponents();
    engine = GetEngineComponent();
    // Lock waits of a test are short: a refused lock is reported at once.
    engine->SetTableTransLockRetryCount(5);
    engine->SetTableTransLockWaitTime(2);
    engine->SetTableWriteLockRetryCount(5);
    engine->SetTableWriteLockWaitTime(2);
    // Result tables of queries go to the test's folder, not the current one
    // that every test program shares.
    GetDefaultSession()->SetPrivateDir(folder.path());
  }
  void TearDown() override { FinalizeComponents(); }

  TempFolder folder;
  TQuarixEngine* engine = nullptr;
};

// A schema-aware database "Empresa" open on the test's folder.
class SchemaDatabaseTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    db = std::make_unique<TQuarixDatabaseExt>();
    db->SetDatabaseName("Empresa");
    db->SetDirectory(folder.path());
    db->Open();
  }
  void TearDown() override {
    db.reset();
    ComponentsTest::TearDown();
  }

  std::unique_ptr<TQuarixDatabaseExt> db;
};

}  // namespace quarix
