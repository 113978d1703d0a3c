// Long OR chains in the WHERE and in a join's ON, up to the engine's bound
// on a statement's height: equalities and ranges on the key, IN lists,
// terms ANDed inside the chain and the chain ANDed with more, terms on a
// column with NULLs, chains over one table of a join, over both, and in
// the ON of inner and outer joins. Each statement's rows are checked
// against the same condition applied by this test to the rows it stored.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_compare.h"

namespace quarix {

namespace {

using TValue = std::optional<int>;

struct TTRow {
  int Id;
  TValue K;  // indexed, an eighth NULL
  int W;     // not indexed
};

struct TURow {
  int Id;
  TValue Ref;  // indexed, the t row it belongs to
  int V;
};

// One condition as the statement writes it and as this test decides it.
template <typename Row>
struct TTerm {
  std::string Text;
  std::function<bool(const Row&)> Holds;
};

// The dialect's comparisons of a number that may be NULL with a constant:
// NULL equals nothing here, differs from everything and is neither above
// nor below anything.
bool Equal(const TValue& v, int c) { return v.has_value() && *v == c; }
bool Above(const TValue& v, int c) { return v.has_value() && *v > c; }
bool Below(const TValue& v, int c) { return v.has_value() && *v < c; }

class TChainGenerator {
 public:
  explicit TChainGenerator(std::uint32_t seed) : seed_(seed) {}
  int Pick(int n) {
    seed_ = seed_ * 1103515245u + 12345u;
    return static_cast<int>((seed_ >> 16) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t seed_;
};

constexpr int kTRows = 240;
constexpr int kURows = 200;

class OrChainTest : public SqliteCompareTest {
 protected:
  void SetUp() override {
    SqliteCompareTest::SetUp();
    if (HasFatalFailure()) return;
    Run("CREATE TABLE t (Id INTEGER, K INTEGER, W INTEGER, PRIMARY KEY (Id))");
    Run("CREATE INDEX PorK ON t (K)");
    Run("CREATE TABLE u (Id INTEGER, Ref INTEGER, V INTEGER, PRIMARY KEY (Id))");
    Run("CREATE INDEX PorRef ON u (Ref)");
    TChainGenerator g(7);
    Run("START TRANSACTION");
    // Keys entered out of their order; a gap in the t keys that u rows
    // still point to.
    for (int i = 0; i < kTRows; ++i) {
      const int id = (i * 97) % kTRows + 1;
      if (id >= 100 && id < 110) continue;
      TTRow row{id, g.Pick(8) == 0 ? TValue{} : TValue{g.Pick(36) - 5}, g.Pick(20)};
      tRows_.push_back(row);
      Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + Text(row.K) + ", " +
          std::to_string(row.W) + ")");
    }
    for (int id = 1; id <= kURows; ++id) {
      TURow row{id, g.Pick(10) == 0 ? TValue{} : TValue{g.Pick(kTRows + 20) + 1}, g.Pick(30)};
      uRows_.push_back(row);
      Run("INSERT INTO u VALUES (" + std::to_string(id) + ", " + Text(row.Ref) + ", " +
          std::to_string(row.V) + ")");
    }
    Run("COMMIT");
  }

  static std::string Text(const TValue& v) { return v ? std::to_string(*v) : "NULL"; }

  // A term over t's key, K or W, of the kind the shape asks for; `alias`
  // qualifies the columns in a join.
  TTerm<TTRow> TTermOf(TChainGenerator& g, int kind, const std::string& alias = "") {
    const std::string id = alias + "Id", k = alias + "K", w = alias + "W";
    const int a = g.Pick(kTRows + 10) - 5;
    const int b = a + g.Pick(6);
    const int c = g.Pick(36) - 5;
    const std::string as = std::to_string(a), bs = std::to_string(b), cs = std::to_string(c);
    switch (kind) {
      case 0:
        return {id + " = " + as, [=](const TTRow& r) { return r.Id == a; }};
      case 1:
        return {id + " BETWEEN " + as + " AND " + bs,
                [=](const TTRow& r) { return r.Id >= a && r.Id <= b; }};
      case 2:
        return {"(" + id + " >= " + as + " AND " + id + " < " + bs + ")",
                [=](const TTRow& r) { return r.Id >= a && r.Id < b; }};
      case 3:
        return {id + " > " + std::to_string(kTRows - 3 + a % 5),
                [=](const TTRow& r) { return r.Id > kTRows - 3 + a % 5; }};
      case 4:
        return {id + " IN (" + as + ", " + bs + ", " + cs + ")",
                [=](const TTRow& r) { return r.Id == a || r.Id == b || r.Id == c; }};
      case 5:
        return {k + " = " + cs, [=](const TTRow& r) { return Equal(r.K, c); }};
      case 6:
        return {k + " IS NULL", [](const TTRow& r) { return !r.K.has_value(); }};
      case 7:
        return {"(" + k + " > " + cs + " AND " + w + " < " + std::to_string(c % 7) + ")",
                [=](const TTRow& r) { return Above(r.K, c) && r.W < c % 7; }};
      case 8:
        return {"(" + id + " < " + as + " AND " + k + " <> " + cs + ")",
                [=](const TTRow& r) { return r.Id < a && !Equal(r.K, c); }};
      default:
        return {w + " = " + std::to_string(c % 20), [=](const TTRow& r) { return r.W == c % 20; }};
    }
  }

  TTerm<TURow> UTermOf(TChainGenerator& g, const std::string& alias) {
    const int a = g.Pick(kURows) + 1;
    const int c = g.Pick(30);
    switch (g.Pick(4)) {
      case 0:
        return {alias + "Id = " + std::to_string(a), [=](const TURow& r) { return r.Id == a; }};
      case 1:
        return {alias + "V = " + std::to_string(c), [=](const TURow& r) { return r.V == c; }};
      case 2:
        return {alias + "Ref < " + std::to_string(a),
                [=](const TURow& r) { return Below(r.Ref, a); }};
      default:
        return {alias + "Ref IS NULL", [](const TURow& r) { return !r.Ref.has_value(); }};
    }
  }

  template <typename Row>
  static TTerm<Row> Chain(const std::vector<TTerm<Row>>& terms) {
    TTerm<Row> chain;
    for (std::size_t i = 0; i < terms.size(); ++i)
      chain.Text += (i == 0 ? "" : " OR ") + terms[i].Text;
    chain.Holds = [terms](const Row& r) {
      return std::any_of(terms.begin(), terms.end(), [&](const auto& t) { return t.Holds(r); });
    };
    return chain;
  }

  // The chain of `size` terms of t, their kinds drawn from `kinds`.
  TTerm<TTRow> TChain(TChainGenerator& g, int size, const std::vector<int>& kinds,
                      const std::string& alias = "") {
    std::vector<TTerm<TTRow>> terms;
    for (int i = 0; i < size; ++i)
      terms.push_back(TTermOf(
          g, kinds[static_cast<std::size_t>(g.Pick(static_cast<int>(kinds.size())))], alias));
    return Chain(terms);
  }

  TTerm<TURow> UChain(TChainGenerator& g, int size, const std::string& alias) {
    std::vector<TTerm<TURow>> terms;
    for (int i = 0; i < size; ++i) terms.push_back(UTermOf(g, alias));
    return Chain(terms);
  }

  static std::string Row(int a) { return std::to_string(a) + "|"; }
  static std::string Row(int a, const TValue& b) { return Row(a) + Text(b) + "|"; }

  void Expect(const std::string& sql, int columns, TRows expected) {
    TRows actual = EngineRows(sql, columns);
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected) << sql.substr(0, 400);
  }

  // t's rows that pass.
  TRows TRowsWhere(const std::function<bool(const TTRow&)>& holds) const {
    TRows rows;
    for (const TTRow& r : tRows_)
      if (holds(r)) rows.push_back(Row(r.Id));
    return rows;
  }

  // t joined to the u rows that point to it, as pairs of keys that pass;
  // with `outer`, a t row without a passing u row comes once with NULL.
  TRows Joined(const std::function<bool(const TTRow&, const TURow&)>& holds,
               bool outer = false) const {
    TRows rows;
    for (const TTRow& t : tRows_) {
      bool any = false;
      for (const TURow& u : uRows_)
        if (Equal(u.Ref, t.Id) && holds(t, u)) {
          rows.push_back(Row(t.Id, u.Id));
          any = true;
        }
      if (outer && !any) rows.push_back(Row(t.Id, TValue{}));
    }
    return rows;
  }

  std::vector<TTRow> tRows_;
  std::vector<TURow> uRows_;
};

// Up to the bound: an OR chain of 900 comparisons stands about 900 high.
const int kSizes[] = {1, 2, 7, 60, 300, 900};

}  // namespace

TEST_F(OrChainTest, ChainsOverOneTableGiveTheRowsTheyName) {
  struct TShape {
    const char* Name;
    std::vector<int> Kinds;
  };
  const std::vector<TShape> shapes = {
      {"key equalities", {0}},
      {"key ranges", {1, 2, 3}},
      {"IN lists on the key", {4, 0}},
      {"column with NULLs", {5, 6}},
      {"unindexed column", {9}},
      {"terms with AND", {7, 8, 2}},
      {"every kind", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  std::uint32_t seed = 1;
  for (const TShape& shape : shapes) {
    for (const int size : kSizes) {
      SCOPED_TRACE(std::string(shape.Name) + ", " + std::to_string(size) + " terms");
      TChainGenerator g(seed++);
      const TTerm<TTRow> chain = TChain(g, size, shape.Kinds);
      Expect("SELECT Id FROM t WHERE " + chain.Text, 1, TRowsWhere(chain.Holds));
    }
  }
}

TEST_F(OrChainTest, ChainsAndedWithMoreConditionsOrNegated) {
  std::uint32_t seed = 100;
  for (const int size : kSizes) {
    SCOPED_TRACE(std::to_string(size) + " terms");
    TChainGenerator g(seed++);
    const TTerm<TTRow> chain = TChain(g, size, {0, 2, 5, 7});
    const auto holds = chain.Holds;
    Expect("SELECT Id FROM t WHERE W < 12 AND (" + chain.Text + ")", 1,
           TRowsWhere([&](const TTRow& r) { return r.W < 12 && holds(r); }));
    Expect("SELECT Id FROM t WHERE (" + chain.Text + ") AND Id > 50", 1,
           TRowsWhere([&](const TTRow& r) { return r.Id > 50 && holds(r); }));
    Expect("SELECT Id FROM t WHERE NOT (" + chain.Text + ")", 1,
           TRowsWhere([&](const TTRow& r) { return !holds(r); }));
    // Two chains side by side.
    const TTerm<TTRow> other = TChain(g, size, {1, 6, 9});
    const auto otherHolds = other.Holds;
    Expect("SELECT Id FROM t WHERE (" + chain.Text + ") AND (" + other.Text + ")", 1,
           TRowsWhere([&](const TTRow& r) { return holds(r) && otherHolds(r); }));
  }
}

TEST_F(OrChainTest, ChainsInJoins) {
  std::uint32_t seed = 200;
  for (const int size : kSizes) {
    SCOPED_TRACE(std::to_string(size) + " terms");
    TChainGenerator g(seed++);
    const TTerm<TTRow> onT = TChain(g, size, {0, 1, 4, 5, 6}, "t.");
    const TTerm<TURow> onU = UChain(g, size, "u.");
    const auto tHolds = onT.Holds;
    const auto uHolds = onU.Holds;
    // The chain on either table in the WHERE of a comma join.
    Expect("SELECT t.Id, u.Id FROM t, u WHERE t.Id = u.Ref AND (" + onT.Text + ")", 2,
           Joined([&](const TTRow& t, const TURow&) { return tHolds(t); }));
    Expect("SELECT t.Id, u.Id FROM t, u WHERE (" + onU.Text + ") AND u.Ref = t.Id", 2,
           Joined([&](const TTRow&, const TURow& u) { return uHolds(u); }));
    // In the ON of an inner and of an outer join.
    Expect("SELECT t.Id, u.Id FROM t INNER JOIN u ON t.Id = u.Ref AND (" + onU.Text + ")", 2,
           Joined([&](const TTRow&, const TURow& u) { return uHolds(u); }));
    Expect("SELECT t.Id, u.Id FROM t LEFT OUTER JOIN u ON t.Id = u.Ref AND (" + onU.Text + ")", 2,
           Joined([&](const TTRow&, const TURow& u) { return uHolds(u); }, true));
    // Terms of both tables in one chain: judged on each joined row.
    std::vector<TTerm<TTRow>> tTerms;
    std::vector<TTerm<TURow>> uTerms;
    std::string mixed;
    for (int i = 0; i < size; ++i) {
      if (i > 0) mixed += " OR ";
      if (g.Pick(2) == 0) {
        tTerms.push_back(TTermOf(g, g.Pick(2) == 0 ? 0 : 5, "t."));
        mixed += tTerms.back().Text;
      } else {
        uTerms.push_back(UTermOf(g, "u."));
        mixed += uTerms.back().Text;
      }
    }
    const TTerm<TTRow> tPart = Chain(tTerms);
    const TTerm<TURow> uPart = Chain(uTerms);
    Expect("SELECT t.Id, u.Id FROM t, u WHERE t.Id = u.Ref AND (" + mixed + ")", 2,
           Joined([&](const TTRow& t, const TURow& u) {
             return (!tTerms.empty() && tPart.Holds(t)) || (!uTerms.empty() && uPart.Holds(u));
           }));
  }
}

}  // namespace quarix
