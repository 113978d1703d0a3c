// An UPDATE's SET items stored without the evaluator must leave the very
// bytes the evaluator leaves: each shortcut item is run beside an item the
// general path stores (the same sum with the constant read from a column),
// into fields of their own, and the two fields compared byte for byte in
// every row, over the edges of each type and NULL.
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor_test_helpers.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

class SetShortcutsTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
  }

  void Run(const std::string& sql) {
    TQueryStatement& s = Prepare(sql);
    try {
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
    }
  }

  // Each row's two fields, null flag and value bytes, must be the same.
  void SameBytes(const std::string& shortcut, const std::string& general) {
    statements.clear();
    TDataCursor cursor(*directory);
    cursor.SetTableName("g");
    cursor.OpenCursor();
    const int a = cursor.Table().GetFieldNumber(shortcut);
    const int b = cursor.Table().GetFieldNumber(general);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    int rows = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      ++rows;
      const TFieldValue x = cursor.GetTableFieldValue(a, record);
      const TFieldValue y = cursor.GetTableFieldValue(b, record);
      EXPECT_EQ(x.IsNull, y.IsNull) << shortcut << " row " << rows;
      ASSERT_EQ(x.Bytes.size(), y.Bytes.size());
      EXPECT_EQ(std::memcmp(x.Bytes.data(), y.Bytes.data(), x.Bytes.size()), 0)
          << shortcut << " row " << rows;
    }
    EXPECT_EQ(rows, 10);
  }
};

}  // namespace

TEST_F(SetShortcutsTest, ShortcutsStoreTheBytesTheEvaluatorStores) {
  Run("CREATE TABLE g (Id INTEGER, N INTEGER, F FLOAT, Base MONEY, D DATE, K INTEGER, C FLOAT, "
      "L LARGEINT, N1 INTEGER, N2 INTEGER, F1 FLOAT, F2 FLOAT, B1 MONEY, B2 MONEY, D1 DATE, "
      "D2 DATE, PRIMARY KEY (Id))");
  Run("CREATE INDEX PorN ON g (N)");
  // The edges of each type: the largest and smallest whole numbers, -0,
  // values with no exact binary form, huge and tiny floats, and NULL.
  const char* rows[] = {
      "1, 2147483647, 0.1, 0.07, '2025-01-31'",
      "2, -2147483647, -0.0, -0.0, '1900-03-01'",
      "3, 0, 1e308, 99999999999.99, '9999-12-31'",
      "4, -1, -1e308, -0.01, '0001-01-01'",
      "5, NULL, NULL, NULL, NULL",
      "6, 12345, 0.30000000000000004, 1234.5678, '2024-02-29'",
      "7, 1, 1e-300, 0.005, '2025-12-31'",
      "8, 2147483600, 123456789.123456789, 33.33, '2000-02-28'",
      "9, -2147483600, 4503599627370495.5, -5e-5, '1970-01-01'",
      // 2^53: plus 1 + 2^-40 the exact sum lies just past a midpoint, which
      // a sum rounded to long double first makes a tie.
      "10, 7, 9007199254740992, 9007199254740992, '2025-06-30'",
  };
  for (const char* row : rows)
    Run(std::string("INSERT INTO g (Id, N, F, Base, D) VALUES (") + row + ")");

  struct TPair {
    const char* Constant;   // as the SET item writes it
    const char* Column;     // where the general item reads it from
    const char* Shortcut;   // SET items with the constant
    const char* General;    // the same sums with the column
    const char* Fields[2];  // the fields each pair stores
  };
  const TPair pairs[] = {
      {"7", "K", "N1 = N + 7", "N2 = N + K", {"N1", "N2"}},
      {"7", "K", "N1 = 7 + N", "N2 = K + N", {"N1", "N2"}},
      {"2147483647", "K", "N1 = N - 2147483647", "N2 = N - K", {"N1", "N2"}},
      {"2147483647", "K", "N1 = N + 2147483647", "N2 = N + K", {"N1", "N2"}},
      {"3", "K", "D1 = D + 3", "D2 = D + K", {"D1", "D2"}},
      {"40", "K", "D1 = D - 40", "D2 = D - K", {"D1", "D2"}},
      {"40", "K", "D1 = 40 + D", "D2 = K + D", {"D1", "D2"}},
      {"1", "K", "F1 = F + 1, B1 = Base + 1", "F2 = F + K, B2 = Base + K", {"F1", "F2"}},
      {"3", "K", "F1 = F - 3, B1 = Base - 3", "F2 = F - K, B2 = Base - K", {"B1", "B2"}},
      {"3000000000",
       "L",
       "F1 = F + 3000000000, B1 = Base - 3000000000",
       "F2 = F + L, B2 = Base - L",
       {"F1", "F2"}},
      {"3000000000",
       "L",
       "F1 = F + 3000000000, B1 = Base - 3000000000",
       "F2 = F + L, B2 = Base - L",
       {"B1", "B2"}},
      {"1e300",
       "C",
       "F1 = F - 1e300, B1 = 1e300 + Base",
       "F2 = F - C, B2 = C + Base",
       {"F1", "F2"}},
      {"1.000000000000909494701772928237915039062",
       "C",
       "F1 = F + 1.000000000000909494701772928237915039062, "
       "B1 = 1.000000000000909494701772928237915039062 + Base",
       "F2 = F + C, B2 = C + Base",
       {"F1", "F2"}},
      {"1.000000000000909494701772928237915039062",
       "C",
       "F1 = F + 1.000000000000909494701772928237915039062, "
       "B1 = 1.000000000000909494701772928237915039062 + Base",
       "F2 = F + C, B2 = C + Base",
       {"B1", "B2"}},
      {"0.1", "C", "F1 = F + 0.1, B1 = Base - 0.1", "F2 = F + C, B2 = Base - C", {"F1", "F2"}},
      {"0.1", "C", "F1 = F + 0.1, B1 = Base - 0.1", "F2 = F + C, B2 = Base - C", {"B1", "B2"}},
  };
  for (const TPair& p : pairs) {
    SCOPED_TRACE(p.Shortcut);
    Run(std::string("UPDATE g SET ") + p.Column + " = " + p.Constant);
    Run(std::string("UPDATE g SET ") + p.Shortcut);
    Run(std::string("UPDATE g SET ") + p.General);
    SameBytes(p.Fields[0], p.Fields[1]);
  }
  // Rows found through the index of the column the item changes.
  Run("UPDATE g SET K = 5");
  Run("UPDATE g SET N1 = N + 5, N = N + 5 WHERE N BETWEEN -10 AND 20000");
  Run("UPDATE g SET N2 = N WHERE N BETWEEN -5 AND 20005");
  SameBytes("N1", "N2");
}

}  // namespace quarix
