// Statements run on the engine and on SQLite over the same rows, and their
// answers compared: the rows of a SELECT (in order where the ORDER BY is
// total, as multisets otherwise), and for a change the rows it reports and
// the table's contents afterwards.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/cursor/cursor_test_helpers.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "sql_test_helpers.h"

namespace quarix {

using TRows = std::vector<std::string>;

struct TCase {
  const char* Engine;
  const char* Lite;  // nullptr: the same text
  bool Ordered;
};

// "l op r" of two numbers as the dialect reads it, written for SQLite:
// NULL compares equal to NULL (so =, <= and >= hold between two NULLs), and
// a NULL against a value is different from it and neither above nor below.
inline std::string TwoValued(const std::string& l, const std::string& op, const std::string& r) {
  const bool equalish = op == "=" || op == ">=" || op == "<=";
  return "(CASE WHEN " + l + " IS NULL AND " + r + " IS NULL THEN " + (equalish ? "1" : "0") +
         " WHEN " + l + " IS NULL OR " + r + " IS NULL THEN " + (op == "<>" ? "1" : "0") +
         " ELSE " + l + " " + op + " " + r + " END)";
}

class SqliteCompareTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    Exec("PRAGMA case_sensitive_like = ON");
  }
  void TearDown() override {
    sqlite3_close(lite);
    SqlTest::TearDown();
  }

  TQueryStatement& Run(const std::string& sql) {
    TQueryStatement& s = Prepare(sql);
    try {
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
    }
    return s;
  }

  void MakeTable(const std::string& name, const TTableDefinition& definition) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
  }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message != nullptr ? message : "");
  }

  // A statement run on both sides with the same text.
  void Both(const std::string& sql) {
    Run(sql);
    Exec(sql);
  }

  // A change run on both sides: the rows each reports must agree.
  void Change(const std::string& engine, const std::string& sqlite = "") {
    TQueryStatement& s = Run(engine);
    Exec(sqlite.empty() ? engine : sqlite);
    EXPECT_EQ(s.RowsAffected(), sqlite3_changes(lite)) << engine;
  }

  // A stored day as SQLite holds dates: yyyy-mm-dd text.
  static std::string DateText(std::int32_t stored) {
    TDateTime value = 0;
    int year = 0, month = 0, day = 0;
    if (!StoredDateToDateTime(stored, value) || !TryDecodeDate(value, year, month, day))
      return "bad date " + std::to_string(stored);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
  }

  static std::string Number(double d) {
    if (d == static_cast<double>(static_cast<long long>(d)) && std::abs(d) < 1e15)
      return std::to_string(static_cast<long long>(d));
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", d);
    return text;
  }

  TRows LiteRows(const std::string& sql, int& columns) {
    sqlite3_stmt* s = nullptr;
    TRows rows;
    EXPECT_EQ(sqlite3_prepare_v2(lite, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(lite);
    columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_INTEGER:
            row += std::to_string(sqlite3_column_int64(s, i));
            break;
          case SQLITE_FLOAT:
            row += Number(sqlite3_column_double(s, i));
            break;
          default:
            row += reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        }
        row += "|";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(s);
    return rows;
  }

  TRows EngineRows(const std::string& sql, int columns, bool live = false) {
    TQueryStatement& s = NewStatement();
    s.SetRequestLive(live);
    try {
      s.Prepare(sql);
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
      return {};
    }
    try {
      EXPECT_TRUE(s.Execute()) << sql;
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
      return {};
    }
    return ResultRows(s, columns);
  }

  // One value of a record as SQLite's side would print it.
  static std::string ValueText(TDataCursor& cursor, const TFieldDesc& field,
                               std::span<const std::uint8_t> record) {
    const TFieldValue v = cursor.GetFieldValue(field.FieldNo, record);
    const std::uint8_t* p = v.Bytes.data();
    if (v.IsNull) return "NULL";
    switch (field.FieldType) {
      case ftString:
        return reinterpret_cast<const char*>(p);
      case ftFloat:
        return Number(LoadLE<double>(p));
      case ftLargeInt:
        return std::to_string(LoadLE<std::int64_t>(p));
      case ftSmallInt:
        return std::to_string(LoadLE<std::int16_t>(p));
      case ftWord:
        return std::to_string(LoadLE<std::uint16_t>(p));
      case ftBoolean:
        return LoadLE<std::uint16_t>(p) != 0 ? "1" : "0";
      case ftDate:
        return DateText(LoadLE<std::int32_t>(p));
      case ftBCD: {
        TCurrency amount = 0;
        if (!BCDToCurrency(p, amount)) return "bad BCD";
        return Number(static_cast<double>(amount) / 10000.0);
      }
      default:
        return std::to_string(LoadLE<std::int32_t>(p));
    }
  }

  TRows ResultRows(TQueryStatement& s, int columns) {
    TRows rows;
    TDataCursor& cursor = *s.GetResultCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      std::string row;
      for (int i = 1; i <= columns; ++i) {
        row += ValueText(cursor, cursor.FieldDescByNumber(i), record);
        row += "|";
      }
      rows.push_back(row);
    }
    EXPECT_EQ(s.RowsAffected(), static_cast<std::int32_t>(rows.size()));
    return rows;
  }

  void Check(const TCase& c, bool live = false) {
    int columns = 0;
    TRows expected = LiteRows(c.Lite != nullptr ? c.Lite : c.Engine, columns);
    TRows actual = EngineRows(c.Engine, columns, live);
    if (!c.Ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected) << c.Engine;
  }

  // Rows in any order; SQLite's text the same unless given.
  void Same(const std::string& engine, const std::string& sqlite = "") {
    Check({engine.c_str(), sqlite.empty() ? nullptr : sqlite.c_str(), false});
  }
  // The same, with the engine's result asked for live.
  void SameLive(const std::string& sql) { Check({sql.c_str(), nullptr, false}, true); }

  sqlite3* lite = nullptr;
};

}  // namespace quarix
