// A joined pair (a comma, an INNER or a LEFT OUTER JOIN) followed by two
// RIGHT OUTER JOINs: each keeps its own table against every row made so
// far, so the join tree is turned around twice. The rows must be SQLite's,
// compared under the dialect's NULL rule, whatever the ONs name.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sqlite_compare.h"

namespace quarix {
namespace {

class RightJoinChainTest : public SqliteCompareTest {
 protected:
  void SetUp() override {
    SqliteCompareTest::SetUp();
    for (const char* t : {"a", "b", "c", "d"})
      Both(std::string("CREATE TABLE ") + t + " (Id INTEGER, K INTEGER, PRIMARY KEY (Id))");
  }

  void Fill(const std::vector<std::vector<std::pair<int, int>>>& rows) {
    const char* names[] = {"a", "b", "c", "d"};
    for (std::size_t t = 0; t < rows.size(); ++t) {
      Both(std::string("DELETE FROM ") + names[t]);
      for (const auto& [id, k] : rows[t])
        Both(std::string("INSERT INTO ") + names[t] + " VALUES (" + std::to_string(id) + ", " +
             (k < 0 ? std::string("NULL") : std::to_string(k)) + ")");
    }
  }

  // The statement of each first pair: the engine's text and SQLite's.
  static std::vector<std::pair<std::string, std::string>> Statements(const std::string& on1,
                                                                     const std::string& on2,
                                                                     const std::string& lite1,
                                                                     const std::string& lite2) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string pair :
         {"a, b", "a INNER JOIN b ON (a.K = b.Id)", "a LEFT OUTER JOIN b ON (a.K = b.Id)"}) {
      const std::string select = "SELECT a.Id, b.Id, c.Id, d.Id FROM " + pair;
      out.push_back(
          {select + " RIGHT OUTER JOIN c ON (" + on1 + ") RIGHT OUTER JOIN d ON (" + on2 + ")",
           select + " RIGHT OUTER JOIN c ON (" + lite1 + ") RIGHT OUTER JOIN d ON (" + lite2 +
               ")"});
    }
    return out;
  }
};

}  // namespace

TEST_F(RightJoinChainTest, TwoRightJoinsAfterAJoinedPairGiveSqlitesRows) {
  // The last ON names each earlier table in turn; none is NULL-sensitive
  // here, the same text serves both sides.
  const std::vector<std::pair<std::string, std::string>> ons = {
      {"b.K = c.Id", "d.Id = a.K"},
      {"b.K = c.Id", "d.Id = b.K"},
      {"b.K = c.Id", "d.K = c.Id"},
      {"a.K = c.K", "d.Id = c.K AND a.Id > 1"},
      {"c.Id = b.Id AND c.Id > 1", "d.Id < a.Id"},
  };
  const std::vector<std::vector<std::vector<std::pair<int, int>>>> data = {
      {{}, {}, {}, {}},
      {{{1, 2}, {2, 3}}, {{2, 3}, {3, 9}}, {{3, 2}, {4, 7}}, {{2, 1}, {3, 5}, {9, 9}}},
      {{{1, 4}}, {}, {{4, 4}}, {{4, 4}, {1, 1}}},
  };
  for (const auto& rows : data) {
    Fill(rows);
    for (const auto& [on1, on2] : ons)
      for (const auto& [engine, lite] : Statements(on1, on2, on1, on2)) {
        SCOPED_TRACE(engine);
        Same(engine, lite);
      }
  }
}

// Random rows and random ONs over the four tables, where columns may be NULL
// and sides missing: the engine's NULL equals NULL and differs from a value.
TEST_F(RightJoinChainTest, GeneratedRightJoinChainsAgreeWithSqliteUnderTheNullRule) {
  std::mt19937 random(20261217);
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
  const auto column = [&](const std::string& table) {
    return table + (pick(2) == 0 ? ".Id" : ".K");
  };
  const auto compare = [&](const std::string& l, const std::string& r, std::string& engine,
                           std::string& lite) {
    const std::string op = ops[pick(static_cast<std::uint32_t>(ops.size()))];
    engine = l + " " + op + " " + r;
    lite = TwoValued(l, op, r);
  };
  int failures = 0;
  for (int round = 0; round < 150 && failures < 5; ++round) {
    std::vector<std::vector<std::pair<int, int>>> rows(4);
    for (auto& table : rows) {
      const std::uint32_t n = pick(4);
      for (std::uint32_t i = 0; i < n; ++i)
        table.push_back({static_cast<int>(i * 2 + pick(2)), pick(4) == 0 ? -1 : int(pick(6))});
    }
    Fill(rows);
    const std::vector<std::string> pair = {"a", "b"};
    std::string on1, lite1, on2, lite2;
    compare(column(pair[pick(2)]), column("c"), on1, lite1);
    const std::vector<std::string> earlier = {"a", "b", "c"};
    compare(column("d"), column(earlier[pick(3)]), on2, lite2);
    if (pick(3) == 0) {
      std::string e, l;
      compare(column(earlier[pick(3)]), column(earlier[pick(3)]), e, l);
      on2 += " AND " + e;
      lite2 += " AND " + l;
    }
    for (const auto& [engine, lite] : Statements(on1, on2, lite1, lite2)) {
      SCOPED_TRACE("round " + std::to_string(round) + ": " + engine);
      const bool failedBefore = HasFailure();
      Same(engine, lite);
      if (!failedBefore && HasFailure()) ++failures;
    }
  }
}

}  // namespace quarix
