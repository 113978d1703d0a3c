// Seeded statements over small tables with NULLs, run on the engine and on
// SQLite: outer join chains over empty, one-row and fuller tables with
// conditions on the side that may be missing, ON conditions that name
// earlier tables, CASE and COALESCE over columns of mixed types, DECIMAL
// and MONEY columns against literals of one to four decimals, the same
// SELECT as a live and as a canned result, and UPDATE and DELETE through
// an index on the column they change.
//
// Where the dialect differs from SQLite the SQLite side is written to mean
// what the dialect means. The differences, each with its reason:
// - Comparisons are two-valued: NULL = NULL is true, NULL <> x is true and
//   a NULL number is neither above nor below anything (the dialect's NULL
//   rules); SQLite's side spells the result out with CASE ... IS NULL.
// - A NULL text is compared as an empty text by <, <=, > and >= (the texts
//   are compared as they stand); SQLite's side compares COALESCE(x, '').
// - AVG of whole numbers truncates (the dialect averages in the column's
//   type); SQLite's side divides the integer sum by the count.
// - CASE and COALESCE take the widest type of their branches where SQLite
//   keeps each value's own; values are compared as printed numbers, so
//   2 and 2.0 agree.
// - A decimal literal set against a DECIMAL column is exact text at the
//   column's scale, where SQLite compares binary doubles; the two agree on
//   every literal this generator writes (stored values have two decimals).
// - '' reads as NULL and trailing blanks are cut: no text written here is
//   empty or ends in a blank.
// - Text joins are '+' in the dialect, '||' in SQLite, and a NULL text
//   joins as an empty one (the texts are joined as they stand).
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "sqlite_compare.h"

namespace quarix {

namespace {

// One piece of a statement as each side writes it.
struct TPart {
  std::string Engine, Lite;
};

enum class TKind { Whole, Float, Text, Decimal, Money };

struct TColumn {
  std::string Name;  // qualified
  TKind Kind;
  bool Nullable;
};

class TAgreementGenerator {
 public:
  explicit TAgreementGenerator(std::uint32_t seed) : seed_(seed) {}

  std::uint32_t Pick(std::uint32_t n) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) % n;
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Pick(static_cast<std::uint32_t>(items.size()))];
  }
  std::string Pick(std::initializer_list<const char*> words) {
    return *(words.begin() + Pick(static_cast<std::uint32_t>(words.size())));
  }

  // A constant the column's values meet now and then.
  TPart Constant(TKind kind) {
    switch (kind) {
      case TKind::Whole:
        return Same(std::to_string(static_cast<int>(Pick(12)) - 2));
      case TKind::Float:
        return Same(std::to_string(Pick(8)) + Pick({".5", ".25", ".0", ".75"}));
      case TKind::Text:
        return Same("'" + Pick({"a", "ab", "b", "ba", "c", "x", "B"}) + "'");
      case TKind::Decimal:
      case TKind::Money: {
        // The stored amounts, written with one to four decimals, and a few
        // that fall between them.
        static const char* const kAmounts[] = {"7.35", "45.67", "0.1", "12.5", "3.3", "100.01"};
        std::string text = kAmounts[Pick(6)];
        const std::string decimals = text.substr(text.find('.') + 1);
        switch (Pick(4)) {
          case 0:
            if (decimals.size() == 1) text += "0";
            break;
          case 1:
            text += std::string(4 - decimals.size(), '0');
            break;
          case 2:
            text += Pick({"1", "9", "01"});
            break;
          default:
            break;
        }
        return Same(text);
      }
    }
    return Same("0");
  }

  // A condition on one column, with its two-valued meaning spelt out for
  // SQLite where the column may be NULL.
  TPart Predicate(const TColumn& c) {
    const std::string& x = c.Name;
    const bool text = c.Kind == TKind::Text;
    switch (Pick(text ? 6 : 5)) {
      case 0:
        return Same(x + Pick({" IS NULL", " IS NOT NULL"}));
      case 1: {
        const TPart low = Constant(c.Kind);
        const TPart high = Constant(c.Kind);
        const bool negated = Pick(4) == 0;
        const std::string engine =
            x + (negated ? " NOT BETWEEN " : " BETWEEN ") + low.Engine + " AND " + high.Engine;
        return {engine, WhenNull(c, negated ? "1" : "0", engine)};
      }
      case 2: {
        const TPart a = Constant(c.Kind);
        const TPart b = Constant(c.Kind);
        const bool negated = Pick(4) == 0;
        const std::string engine =
            x + (negated ? " NOT IN (" : " IN (") + a.Engine + ", " + b.Engine + ")";
        return {engine, WhenNull(c, negated ? "1" : "0", engine)};
      }
      case 5: {
        const std::string engine = x + " LIKE '" + Pick({"a", "b", "x"}) + "%'";
        return {engine, WhenNull(c, "0", engine)};
      }
      default: {
        const std::string op = Pick({"=", "<>", "<", "<=", ">", ">="});
        const TPart k = Constant(c.Kind);
        return Compare(c, op, k);
      }
    }
  }

  // "column op constant".
  TPart Compare(const TColumn& c, const std::string& op, const TPart& k) {
    const std::string engine = c.Name + " " + op + " " + k.Engine;
    if (!c.Nullable) return {engine, c.Name + " " + op + " " + k.Lite};
    std::string whenNull = op == "<>" ? "1" : "0";
    // An empty text is below every text written here.
    if (c.Kind == TKind::Text && (op == "<" || op == "<=")) whenNull = "1";
    return {engine, "(CASE WHEN " + c.Name + " IS NULL THEN " + whenNull + " ELSE " + c.Name + " " +
                        op + " " + k.Lite + " END)"};
  }

  // "column op column" of two numbers or two texts.
  TPart CompareColumns(const TColumn& l, const std::string& op, const TColumn& r) {
    const std::string engine = l.Name + " " + op + " " + r.Name;
    if (l.Kind == TKind::Text)
      return {engine, "(COALESCE(" + l.Name + ", '') " + op + " COALESCE(" + r.Name + ", ''))"};
    return {engine, TwoValued(l.Name, op, r.Name)};
  }

  // Up to `depth` levels of AND, OR and NOT over the columns.
  TPart Condition(const std::vector<TColumn>& columns, int depth) {
    if (depth > 1 && Pick(3) == 0) {
      const TPart l = Condition(columns, depth - 1);
      const TPart r = Condition(columns, depth - 1);
      const std::string op = Pick({" AND ", " OR "});
      return {"(" + l.Engine + op + r.Engine + ")", "(" + l.Lite + op + r.Lite + ")"};
    }
    if (Pick(7) == 0) {
      const TPart p = Predicate(Pick(columns));
      return {"NOT (" + p.Engine + ")", "NOT (" + p.Lite + ")"};
    }
    return Predicate(Pick(columns));
  }

  static TPart Same(const std::string& s) { return {s, s}; }

 private:
  static std::string WhenNull(const TColumn& c, const std::string& truth, const std::string& test) {
    if (!c.Nullable) return test;
    return "(CASE WHEN " + c.Name + " IS NULL THEN " + truth + " ELSE " + test + " END)";
  }

  std::uint32_t seed_;
};

class GeneratedAgreementTest : public SqliteCompareTest {
 protected:
  void SetUp() override {
    SqliteCompareTest::SetUp();
    if (HasFatalFailure()) return;
    std::uint32_t seed = 77;
    const auto next = [&](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    const auto maybeNull = [&](const std::string& value) {
      return next(6) == 0 ? std::string("NULL") : value;
    };
    static const char* const kTexts[] = {"a", "ab", "b", "ba", "c", "x", "B", "abc"};
    static const char* const kAmounts[] = {"7.35", "45.67", "0.1", "12.5", "3.3", "100.01", "-2.2"};
    Both(
        "CREATE TABLE p (Id INTEGER, K INTEGER, G INTEGER, S VARCHAR(6), F FLOAT, R DECIMAL(10,2), "
        "M MONEY, PRIMARY KEY (Id))");
    Both("CREATE INDEX PorK ON p (K)");
    Both("CREATE INDEX PorR ON p (R)");
    for (int id = 1; id <= 30; ++id) {
      Both("INSERT INTO p VALUES (" + std::to_string(id) + ", " + std::to_string(next(12)) + ", " +
           maybeNull(std::to_string(static_cast<int>(next(12)) - 2)) + ", " +
           maybeNull(std::string("'") + kTexts[next(8)] + "'") + ", " +
           maybeNull(std::to_string(next(8)) + ".5") + ", " + maybeNull(kAmounts[next(7)]) + ", " +
           maybeNull(kAmounts[next(7)]) + ")");
    }
    // q and r in three sizes: none, one row, a dozen.
    for (const char* size : {"0", "1", "n"}) {
      const std::string q = std::string("q") + size;
      const std::string r = std::string("r") + size;
      Both("CREATE TABLE " + q +
           " (Id INTEGER, PId INTEGER, N VARCHAR(6), V FLOAT, PRIMARY KEY (Id))");
      Both("CREATE TABLE " + r +
           " (Id INTEGER, QId INTEGER, W INTEGER, T VARCHAR(6), PRIMARY KEY (Id))");
      const int rows = size[0] == '0' ? 0 : size[0] == '1' ? 1 : 12;
      for (int id = 1; id <= rows; ++id) {
        Both("INSERT INTO " + q + " VALUES (" + std::to_string(rows == 1 ? 4 : id) + ", " +
             std::to_string(next(14)) + ", " + maybeNull(std::string("'") + kTexts[next(8)] + "'") +
             ", " + maybeNull(std::to_string(next(400)) + ".25") + ")");
        Both("INSERT INTO " + r + " VALUES (" + std::to_string(id) + ", " +
             std::to_string(rows == 1 ? 4 : next(14)) + ", " +
             maybeNull(std::to_string(static_cast<int>(next(12)) - 2)) + ", " +
             maybeNull(std::string("'") + kTexts[next(8)] + "'") + ")");
      }
    }
    // u is changed by the generated UPDATE and DELETE statements.
    Both(
        "CREATE TABLE u (Id INTEGER, A INTEGER, B INTEGER, S VARCHAR(6), R DECIMAL(10,2), PRIMARY "
        "KEY (Id))");
    Both("CREATE INDEX PorA ON u (A)");
    Both("CREATE INDEX PorS ON u (S)");
    Both("CREATE INDEX PorRu ON u (R)");
    for (int id = 1; id <= 60; ++id) {
      Both("INSERT INTO u VALUES (" + std::to_string(id) + ", " +
           maybeNull(std::to_string(next(20))) + ", " + std::to_string(next(20)) + ", " +
           maybeNull(std::string("'") + kTexts[next(8)] + "'") + ", " +
           maybeNull(kAmounts[next(7)]) + ")");
    }
  }

  static std::vector<TColumn> Columns(const std::string& p) {
    return {{p + ".Id", TKind::Whole, false}, {p + ".K", TKind::Whole, false},
            {p + ".G", TKind::Whole, true},   {p + ".S", TKind::Text, true},
            {p + ".F", TKind::Float, true},   {p + ".R", TKind::Decimal, true},
            {p + ".M", TKind::Money, true}};
  }

  // A SELECT over p alone: computed columns of CASE and COALESCE and a
  // WHERE over every kind of column; run live and canned.
  TPart SingleTable(TAgreementGenerator& g) {
    const std::vector<TColumn> columns = Columns("p");
    std::string engine = "SELECT p.Id";
    std::string lite = "SELECT p.Id";
    for (std::uint32_t i = 0, n = g.Pick(3); i < n; ++i) {
      const TPart item = Computed(g, columns);
      engine += ", " + item.Engine;
      lite += ", " + item.Lite;
    }
    const TPart where = g.Condition(columns, 3);
    return {engine + " FROM p WHERE " + where.Engine, lite + " FROM p WHERE " + where.Lite};
  }

  // CASE over column branches, COALESCE over mixed types, and a text join.
  TPart Computed(TAgreementGenerator& g, const std::vector<TColumn>& columns) {
    static const char* const kNumbers[] = {"p.G", "p.F", "p.R", "p.M", "p.K", "2.25", "0"};
    const auto number = [&] { return std::string(kNumbers[g.Pick(7)]); };
    switch (g.Pick(4)) {
      case 0: {
        const TPart when = g.Condition(columns, 1);
        const std::string a = number(), b = number();
        if (g.Pick(3) == 0)
          return {"CASE WHEN " + when.Engine + " THEN " + a + " END",
                  "CASE WHEN " + when.Lite + " THEN " + a + " END"};
        return {"CASE WHEN " + when.Engine + " THEN " + a + " ELSE " + b + " END",
                "CASE WHEN " + when.Lite + " THEN " + a + " ELSE " + b + " END"};
      }
      case 1: {
        const std::string a = number(), b = number();
        return TAgreementGenerator::Same("COALESCE(" + a + ", " + b + ")");
      }
      case 2: {
        const std::string t = g.Pick({"'z'", "p.S"});
        return {"COALESCE(p.S, " + t + ")", "COALESCE(p.S, " + t + ")"};
      }
      default:
        return {"'<' + p.S", "'<' || COALESCE(p.S, '')"};
    }
  }

  // Three tables joined by INNER, LEFT OUTER and RIGHT OUTER joins, the
  // second and third of them empty, one row or a dozen.
  TPart JoinChain(TAgreementGenerator& g) {
    const std::string q = std::string("q") + g.Pick({"0", "1", "n"});
    const std::string r = std::string("r") + g.Pick({"0", "1", "n"});
    const std::string j1 = g.Pick({"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN"});
    const std::string j2 = g.Pick({"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN", ","});
    const TPart on1 = TAgreementGenerator::Same(g.Pick({"p.K = q.Id", "q.PId = p.Id"}));
    TPart on2 = TAgreementGenerator::Same(g.Pick({"r.QId = q.Id", "p.K = r.QId", "q.Id = r.QId"}));
    // ON conditions that name only tables before the joined one.
    const std::vector<TColumn> earlier = {{"p.G", TKind::Whole, true},
                                          {"q.N", TKind::Text, true},
                                          {"p.S", TKind::Text, true},
                                          {"q.V", TKind::Float, true}};
    if (g.Pick(3) == 0) {
      const TPart extra = g.Predicate(g.Pick(earlier));
      on2 = {on2.Engine + " AND " + extra.Engine, on2.Lite + " AND " + extra.Lite};
    }
    const std::vector<TColumn> all = {
        {"p.Id", TKind::Whole, true}, {"p.G", TKind::Whole, true}, {"p.S", TKind::Text, true},
        {"q.Id", TKind::Whole, true}, {"q.N", TKind::Text, true},  {"q.V", TKind::Float, true},
        {"r.W", TKind::Whole, true},  {"r.T", TKind::Text, true},  {"r.Id", TKind::Whole, true}};
    std::string from = "p " + j1 + " " + q + " q ON " + on1.Engine + " ";
    std::string liteFrom = "p " + j1 + " " + q + " q ON " + on1.Lite + " ";
    if (j2 == ",") {
      from += ", " + r + " r";
      liteFrom += ", " + r + " r";
    } else {
      from += j2 + " " + r + " r ON (" + on2.Engine + ")";
      liteFrom += j2 + " " + r + " r ON (" + on2.Lite + ")";
    }
    const std::string select = "SELECT p.Id, q.Id, q.N, r.Id, r.W FROM ";
    std::string engine = select + from;
    std::string lite = select + liteFrom;
    if (g.Pick(3) != 0) {
      TPart where = g.Condition(all, 2);
      // Comparisons between the tables' columns, the missing side's too.
      if (g.Pick(3) == 0) {
        const TColumn l = g.Pick(std::vector<TColumn>{all[4], all[7], all[2]});
        const TColumn rr = g.Pick(std::vector<TColumn>{all[2], all[7], all[4]});
        where = g.CompareColumns(l, g.Pick({"=", "<>", "<", ">", "<=", ">="}), rr);
      }
      engine += " WHERE " + where.Engine;
      lite += " WHERE " + where.Lite;
    }
    return {engine, lite};
  }

  // An INNER JOIN whose ON also tests one of its two tables alone, then a
  // RIGHT OUTER JOIN (whose ON may test one table alone too): r's rows that
  // meet no joined pair of p and q come out with both missing.
  TPart RightJoinAfterInnerJoin(TAgreementGenerator& g) {
    const std::string q = std::string("q") + g.Pick({"0", "1", "n"});
    const std::string r = std::string("r") + g.Pick({"0", "1", "n"});
    // Every column may be missing: p and q are the outer join's missing side.
    const std::vector<TColumn> p = {{"p.Id", TKind::Whole, true},
                                    {"p.G", TKind::Whole, true},
                                    {"p.S", TKind::Text, true},
                                    {"p.F", TKind::Float, true}};
    const std::vector<TColumn> qs = {
        {"q.Id", TKind::Whole, true}, {"q.N", TKind::Text, true}, {"q.V", TKind::Float, true}};
    const std::vector<TColumn> rs = {{"r.W", TKind::Whole, true}, {"r.T", TKind::Text, true}};
    TPart on1 = TAgreementGenerator::Same(g.Pick({"p.K = q.Id", "q.PId = p.Id"}));
    const TPart alone = g.Predicate(g.Pick(g.Pick(2) == 0 ? p : qs));
    // The test on one table stands before or after the join comparison.
    if (g.Pick(2) == 0)
      on1 = {on1.Engine + " AND " + alone.Engine, on1.Lite + " AND " + alone.Lite};
    else
      on1 = {alone.Engine + " AND " + on1.Engine, alone.Lite + " AND " + on1.Lite};
    TPart on2 = TAgreementGenerator::Same(g.Pick({"r.QId = q.Id", "p.K = r.QId", "q.Id = r.QId"}));
    if (g.Pick(3) == 0) {
      const std::uint32_t which = g.Pick(3);
      const TPart extra = g.Predicate(g.Pick(which == 0 ? p : which == 1 ? qs : rs));
      on2 = {on2.Engine + " AND " + extra.Engine, on2.Lite + " AND " + extra.Lite};
    }
    const std::string from = "p INNER JOIN " + q + " q ON (" + on1.Engine + ") RIGHT OUTER JOIN " +
                             r + " r ON (" + on2.Engine + ")";
    const std::string liteFrom = "p INNER JOIN " + q + " q ON (" + on1.Lite +
                                 ") RIGHT OUTER JOIN " + r + " r ON (" + on2.Lite + ")";
    const std::string select = "SELECT p.Id, q.Id, q.N, r.Id, r.W FROM ";
    std::string engine = select + from;
    std::string lite = select + liteFrom;
    if (g.Pick(3) == 0) {
      const TPart where = g.Predicate(g.Pick(g.Pick(2) == 0 ? rs : p));
      engine += " WHERE " + where.Engine;
      lite += " WHERE " + where.Lite;
    }
    return {engine, lite};
  }

  // ROUND of a number column against a constant, or against the column
  // itself, which tells rounding to one place from rounding to another
  // whatever the value; the NULLs spelt out for SQLite.
  TPart RoundCompare(TAgreementGenerator& g, const TColumn& c) {
    static const char* const kNear[] = {"2.75", "4.75",  "3.5",   "7.35",
                                        "7.4",  "45.65", "12.25", "200.25"};
    const std::string places = g.Pick({"0", "1", "2"});
    const std::string op = g.Pick({"=", "<>", "<", "<=", ">", ">="});
    const std::string lite = "ROUND(" + c.Name + ", " + places + ")";
    const std::string engine = g.Pick(2) == 0 ? "ROUND(" + c.Name + " TO " + places + ")" : lite;
    if (g.Pick(2) == 0) return {engine + " " + op + " " + c.Name, TwoValued(lite, op, c.Name)};
    const std::string k = kNear[g.Pick(8)];
    return {engine + " " + op + " " + k, "(CASE WHEN " + c.Name + " IS NULL THEN " +
                                             (op == "<>" ? "1" : "0") + " ELSE " + lite + " " + op +
                                             " " + k + " END)"};
  }

  // Two or three tables joined by commas, INNER, LEFT OUTER and RIGHT OUTER
  // joins, whose ON conditions add ROUND against constants, tests of one
  // table, and comparisons of columns that may be NULL or missing (a later
  // ON may compare the earlier tables alone); a WHERE over any of them.
  // A third of the statements are a comma join followed by an outer join
  // with a WHERE on the comma join's tables, which that join may leave
  // missing, and a third an outer join followed by a join whose ON
  // compares columns that may be missing or NULL.
  TPart OuterJoinShape(TAgreementGenerator& g) {
    const std::uint32_t shape = g.Pick(3);
    const bool three = shape != 0 || g.Pick(3) != 0;
    const std::string second = three || g.Pick(2) == 0 ? "q" : "r";
    const std::string q = std::string("q") + g.Pick({"0", "1", "n"});
    const std::string r = std::string("r") + g.Pick({"0", "1", "n"});
    const std::vector<TColumn> ps = {{"p.G", TKind::Whole, true},
                                     {"p.F", TKind::Float, true},
                                     {"p.R", TKind::Decimal, true},
                                     {"p.M", TKind::Money, true},
                                     {"p.S", TKind::Text, true}};
    const std::vector<TColumn> qs = {
        {"q.Id", TKind::Whole, true}, {"q.V", TKind::Float, true}, {"q.N", TKind::Text, true}};
    const std::vector<TColumn> rs = {
        {"r.Id", TKind::Whole, true}, {"r.W", TKind::Whole, true}, {"r.T", TKind::Text, true}};
    // Numbers to compare across tables: the first two of each list hold
    // NULLs (q's and r's Id only where the table is missing).
    const auto numbers = [&](const std::vector<TColumn>& cs) {
      return std::vector<TColumn>{cs[0], cs[1]};
    };
    const auto join = [&](const std::vector<TColumn>& own,
                          const std::vector<std::vector<TColumn>>& earlier,
                          const std::vector<std::string>& keys) {
      const std::vector<TColumn>& before = g.Pick(earlier);
      TPart on;
      switch (g.Pick(shape == 2 ? 2 : 4)) {
        case 0: {
          // The earlier tables alone.
          on = CompareColumns(g, g.Pick(numbers(earlier.back())), g.Pick(numbers(earlier.front())));
          break;
        }
        case 1:
          on = CompareColumns(g, g.Pick(numbers(own)), g.Pick(numbers(before)));
          break;
        default:
          on = TAgreementGenerator::Same(g.Pick(keys));
          break;
      }
      for (std::uint32_t i = 0, n = g.Pick(3); i < n; ++i) {
        const std::vector<TColumn>& side = g.Pick(2) == 0 ? own : before;
        TPart extra;
        if (g.Pick(2) == 0) {
          std::vector<TColumn> rounded;
          for (const TColumn& c : side)
            if (c.Kind == TKind::Float || c.Kind == TKind::Decimal || c.Kind == TKind::Money)
              rounded.push_back(c);
          extra = rounded.empty() ? g.Predicate(g.Pick(side)) : RoundCompare(g, g.Pick(rounded));
        } else {
          extra = g.Predicate(g.Pick(side));
        }
        on = {on.Engine + " AND " + extra.Engine, on.Lite + " AND " + extra.Lite};
      }
      return on;
    };
    const auto clause = [&](const std::string& kind, const std::string& table,
                            const std::string& alias, const TPart& on) -> TPart {
      if (kind == ",") return TAgreementGenerator::Same(", " + table + " " + alias);
      return {" " + kind + " " + table + " " + alias + " ON (" + on.Engine + ")",
              " " + kind + " " + table + " " + alias + " ON (" + on.Lite + ")"};
    };
    const std::vector<std::string> kinds = {",", "INNER JOIN", "LEFT OUTER JOIN",
                                            "RIGHT OUTER JOIN"};
    const std::vector<std::string> outer = {"LEFT OUTER JOIN", "RIGHT OUTER JOIN"};
    const std::string j1 = shape == 1 ? "," : g.Pick(shape == 2 ? outer : kinds);
    const std::string j2 = shape == 1 ? g.Pick(outer) : g.Pick(kinds);
    std::vector<TColumn> all = ps;
    TPart from = TAgreementGenerator::Same("p");
    std::string select = "SELECT p.Id";
    const auto add = [&](const TPart& part) {
      from = {from.Engine + part.Engine, from.Lite + part.Lite};
    };
    if (second == "q") {
      add(clause(j1, q, "q", join(qs, {ps}, {"p.K = q.Id", "q.PId = p.Id"})));
      all.insert(all.end(), qs.begin(), qs.end());
      select += ", q.Id, q.V";
    }
    if (three || second == "r") {
      std::vector<std::vector<TColumn>> earlier = {ps};
      std::vector<std::string> keys = {"p.K = r.QId"};
      if (three) {
        earlier.push_back(qs);
        keys = {"r.QId = q.Id", "p.K = r.QId", "q.Id = r.QId"};
      }
      add(clause(j2, r, "r", join(rs, earlier, keys)));
      all.insert(all.end(), rs.begin(), rs.end());
      select += ", r.Id, r.W";
    }
    TPart statement = {select + " FROM " + from.Engine, select + " FROM " + from.Lite};
    if (shape == 1) {
      TPart where = g.Predicate(g.Pick(g.Pick(2) == 0 ? ps : qs));
      if (g.Pick(3) == 0) {
        const TPart more = g.Condition(all, 1);
        where = {where.Engine + " AND " + more.Engine, where.Lite + " AND " + more.Lite};
      }
      statement = {statement.Engine + " WHERE " + where.Engine,
                   statement.Lite + " WHERE " + where.Lite};
    } else if (g.Pick(3) != 0) {
      const TPart where =
          g.Pick(3) == 0 ? RoundCompare(g, g.Pick(numbers(ps))) : g.Condition(all, 2);
      statement = {statement.Engine + " WHERE " + where.Engine,
                   statement.Lite + " WHERE " + where.Lite};
    }
    return statement;
  }

  TPart CompareColumns(TAgreementGenerator& g, const TColumn& l, const TColumn& r) {
    return g.CompareColumns(l, g.Pick({"=", "<>", "<", ">", "<=", ">="}), r);
  }

  // UPPER or LOWER of two texts compared by any operator; a NULL text is
  // compared as an empty one.
  static TPart CompareFolded(TAgreementGenerator& g, const TColumn& l, const TColumn& r) {
    const std::string fold = g.Pick({"UPPER", "LOWER"});
    const std::string op = g.Pick({"=", "<>", "<", ">", "<=", ">="});
    const std::string a = fold + "(" + l.Name + ")";
    const std::string b = fold + "(" + r.Name + ")";
    return {a + " " + op + " " + b, "(COALESCE(" + a + ", '') " + op + " COALESCE(" + b + ", ''))"};
  }

  // A CASE whose WHEN compares a number of the joined table with one of
  // the tables before it and whose results are read there too (or a
  // constant), set against the joined table's number or a bound.
  static TPart CaseOn(TAgreementGenerator& g, const std::vector<TColumn>& own,
                      const std::vector<TColumn>& before) {
    const TColumn& o = g.Pick(own);
    const TColumn& e = g.Pick(before);
    const std::string op = g.Pick({"=", "<>", "<", ">", "<=", ">="});
    const std::string result = g.Pick(before).Name;
    const std::string otherwise = g.Pick(3) == 0 ? std::string("2") : g.Pick(before).Name;
    const std::string when = o.Name + " " + op + " " + e.Name;
    const std::string head = "CASE WHEN (";
    const std::string tail = ") THEN " + result + " ELSE " + otherwise + " END";
    const std::string engine = head + when + tail;
    const std::string lite = head + TwoValued(o.Name, op, e.Name) + tail;
    if (g.Pick(2) == 0) {
      const std::string bound = g.Pick({"<", ">="});
      return {"(" + engine + " " + bound + " 1000)", TwoValued(lite, bound, "1000")};
    }
    const std::string cmp = g.Pick({"=", "<>", "<", ">", "<=", ">="});
    const std::string against = g.Pick(own).Name;
    return {"(" + engine + " " + cmp + " " + against + ")", TwoValued(lite, cmp, against)};
  }

  // A joined pair of a and b (a comma or any join), then c and d joined by
  // INNER, LEFT OUTER and RIGHT OUTER joins. The ON conditions relate the
  // joined table to an earlier one by a key, a comparison of numbers, UPPER
  // or LOWER of two texts or a CASE over two tables, and may add tests of
  // an earlier table alone (a table of the pair, read by a later outer
  // join) or comparisons with one; the WHERE may compare two tables' texts
  // through UPPER or LOWER. Two RIGHT OUTER JOINs after the pair are left
  // out: that shape is not planned yet.
  TPart FourTableShape(TAgreementGenerator& g) {
    // The small tables only, each empty, one row or a dozen: a, c of q's
    // kind and b, d of r's.
    const std::string ta = std::string("q") + g.Pick({"0", "1", "n"});
    const std::string tb = std::string("r") + g.Pick({"0", "1", "n"});
    const std::string tc = std::string("q") + g.Pick({"0", "1", "n"});
    const std::string td = std::string("r") + g.Pick({"0", "1", "n"});
    const auto qKind = [](const std::string& t) {
      return std::vector<TColumn>{{t + ".Id", TKind::Whole, true},
                                  {t + ".PId", TKind::Whole, true},
                                  {t + ".V", TKind::Float, true},
                                  {t + ".N", TKind::Text, true}};
    };
    const auto rKind = [](const std::string& t) {
      return std::vector<TColumn>{{t + ".Id", TKind::Whole, true},
                                  {t + ".QId", TKind::Whole, true},
                                  {t + ".W", TKind::Whole, true},
                                  {t + ".T", TKind::Text, true}};
    };
    const std::vector<TColumn> aColumns = qKind("a");
    const std::vector<TColumn> bColumns = rKind("b");
    const std::vector<TColumn> cColumns = qKind("c");
    const std::vector<TColumn> dColumns = rKind("d");
    const auto numbers = [](const std::vector<TColumn>& cs) {
      std::vector<TColumn> out;
      for (const TColumn& c : cs)
        if (c.Kind != TKind::Text) out.push_back(c);
      return out;
    };
    const auto text = [](const std::vector<TColumn>& cs) {
      for (const TColumn& c : cs)
        if (c.Kind == TKind::Text) return c;
      return cs.front();
    };
    const auto join = [&](const std::vector<TColumn>& own,
                          const std::vector<std::vector<TColumn>>& earlier,
                          const std::vector<std::string>& keys) {
      const std::vector<TColumn>& before = g.Pick(earlier);
      TPart on;
      switch (g.Pick(6)) {
        case 0:
          on = CompareColumns(g, g.Pick(numbers(own)), g.Pick(numbers(before)));
          break;
        case 1:
          on = CompareFolded(g, text(own), text(before));
          break;
        case 2:
          on = CaseOn(g, numbers(own), numbers(before));
          break;
        default:
          on = TAgreementGenerator::Same(g.Pick(keys));
          break;
      }
      for (std::uint32_t i = 0, n = g.Pick(3); i < n; ++i) {
        // The tables of the pair come first: a later join's test of them
        // is what an earlier outer join may leave missing.
        const std::vector<TColumn>& other = g.Pick(2) == 0 ? earlier.front() : g.Pick(earlier);
        TPart extra;
        switch (g.Pick(5)) {
          case 0:
            extra = g.Predicate(g.Pick(other));
            break;
          case 1:
            extra = CompareColumns(g, g.Pick(numbers(other)), g.Pick(numbers(own)));
            break;
          case 2:
            extra = CompareFolded(g, text(other), text(own));
            break;
          case 3:
            extra = CaseOn(g, numbers(own), numbers(other));
            break;
          default:
            extra = g.Predicate(g.Pick(own));
            break;
        }
        on = {on.Engine + " AND " + extra.Engine, on.Lite + " AND " + extra.Lite};
      }
      return on;
    };
    const auto clause = [&](const std::string& kind, const std::string& table,
                            const std::string& alias, const TPart& on) -> TPart {
      if (kind == ",") return TAgreementGenerator::Same(", " + table + " " + alias);
      return {" " + kind + " " + table + " " + alias + " ON (" + on.Engine + ")",
              " " + kind + " " + table + " " + alias + " ON (" + on.Lite + ")"};
    };
    const std::string j1 = g.Pick({",", "INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN"});
    const std::string j2 = g.Pick({"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN"});
    const std::string j3 = g.Pick({"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN"});
    TPart from = TAgreementGenerator::Same(ta + " a");
    const auto add = [&](const TPart& part) {
      from = {from.Engine + part.Engine, from.Lite + part.Lite};
    };
    add(clause(j1, tb, "b", join(bColumns, {aColumns}, {"b.QId = a.Id", "a.PId = b.Id"})));
    add(clause(
        j2, tc, "c",
        join(cColumns, {aColumns, bColumns}, {"c.Id = b.QId", "c.PId = a.PId", "c.Id = a.Id"})));
    add(clause(j3, td, "d",
               join(dColumns, {aColumns, bColumns, cColumns},
                    {"d.QId = c.Id", "d.Id = b.Id", "d.QId = a.Id"})));
    const std::string select = "SELECT a.Id, b.Id, c.Id, d.Id, c.V FROM ";
    TPart statement = {select + from.Engine, select + from.Lite};
    std::vector<TColumn> all = aColumns;
    for (const auto* cs : {&bColumns, &cColumns, &dColumns})
      all.insert(all.end(), cs->begin(), cs->end());
    const std::uint32_t where = g.Pick(4);
    if (where != 0) {
      const std::vector<std::vector<TColumn>> tables = {aColumns, bColumns, cColumns, dColumns};
      const std::uint32_t a = g.Pick(4);
      const std::uint32_t b = (a + 1 + g.Pick(3)) % 4;
      const TPart w =
          where == 1 ? g.Condition(all, 2) : CompareFolded(g, text(tables[a]), text(tables[b]));
      statement = {statement.Engine + " WHERE " + w.Engine, statement.Lite + " WHERE " + w.Lite};
    }
    return statement;
  }

  // An UPDATE or DELETE of u whose WHERE an index on the changed column
  // answers.
  TPart ChangeOfU(TAgreementGenerator& g) {
    const std::vector<TColumn> u = {{"u.A", TKind::Whole, true},
                                    {"u.S", TKind::Text, true},
                                    {"u.R", TKind::Decimal, true},
                                    {"u.Id", TKind::Whole, false},
                                    {"u.B", TKind::Whole, false}};
    const TColumn& key = u[g.Pick(3)];
    TPart where = g.Predicate(key);
    if (g.Pick(2) == 0) {
      const TPart more = g.Condition(u, 1);
      where = {where.Engine + " AND " + more.Engine, where.Lite + " AND " + more.Lite};
    }
    if (g.Pick(5) == 0)
      return {"DELETE FROM u WHERE " + where.Engine, "DELETE FROM u WHERE " + where.Lite};
    std::string set;
    const std::string bare = key.Name.substr(2);
    switch (key.Kind) {
      case TKind::Whole:
        set = g.Pick({"A = A + 3", "A = A - 2", "A = B", "A = 9", "A = A + 1, B = A"});
        break;
      case TKind::Text:
        set = g.Pick({"S = 'ba'", "S = 'x'", "S = 'a', A = A + 1"});
        break;
      default:
        set = g.Pick({"R = 45.67", "R = 12.5", "R = 0.1", "R = NULL"});
        break;
    }
    (void)bare;
    return {"UPDATE u SET " + set + " WHERE " + where.Engine,
            "UPDATE u SET " + set + " WHERE " + where.Lite};
  }
};

}  // namespace

TEST_F(GeneratedAgreementTest, GeneratedStatementsOfEveryKindAgreeWithSqlite) {
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 2000 && failures < 5; ++seed) {
    TAgreementGenerator g(seed * 2654435761u);
    const std::uint32_t kind = g.Pick(5);
    const TPart statement = kind == 0 ? SingleTable(g) : kind == 1 ? ChangeOfU(g) : JoinChain(g);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + statement.Engine + "  /  " +
                 statement.Lite);
    const bool before = HasFailure();
    if (kind == 1) {
      Change(statement.Engine, statement.Lite);
      Same("SELECT * FROM u");
    } else {
      Same(statement.Engine, statement.Lite);
      // The same SELECT as the table's own cursor, where it can be one.
      if (kind == 0) Check({statement.Engine.c_str(), statement.Lite.c_str(), false}, true);
    }
    if (!before && HasFailure()) ++failures;
  }
}

TEST_F(GeneratedAgreementTest, RightOuterJoinsAfterInnerJoinsWithOneTableTestsAgreeWithSqlite) {
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 400 && failures < 5; ++seed) {
    TAgreementGenerator g(seed * 2246822519u);
    const TPart statement = RightJoinAfterInnerJoin(g);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + statement.Engine + "  /  " +
                 statement.Lite);
    const bool before = HasFailure();
    Same(statement.Engine, statement.Lite);
    if (!before && HasFailure()) ++failures;
  }
}

TEST_F(GeneratedAgreementTest, OuterJoinShapesAgreeWithSqliteUnderTheNullRule) {
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 600 && failures < 5; ++seed) {
    // Two or three tables, then four.
    TAgreementGenerator g(seed * 3266489917u);
    const TPart statement = seed <= 400 ? OuterJoinShape(g) : FourTableShape(g);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + statement.Engine + "  /  " +
                 statement.Lite);
    const bool before = HasFailure();
    Same(statement.Engine, statement.Lite);
    if (!before && HasFailure()) ++failures;
  }
}

}  // namespace quarix
