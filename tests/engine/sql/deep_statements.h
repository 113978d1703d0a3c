// Statements of every shape that nests, over a table with a whole-number
// column Id: each kind once well within the engine's bounds, which must
// run, and once far beyond them, which must be refused with an error and
// never exhaust the stack of the thread that prepares it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarix::testing {

// Text builds the whole statement for a table name and a depth. Depth counts repeats of that one
// shape, so the two limits cannot be compared between shapes.
struct TDeepShape {
  const char* Name;
  std::function<std::string(const std::string& table, int depth)> Text;
  int Within;
  int Beyond;
};

// Reserves the full length first, since the deepest texts repeat a piece up to 200000 times. A
// negative count would turn into a huge size in the cast, so times must be zero or more.
inline std::string RepeatText(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

inline std::vector<TDeepShape> DeepShapes() {
  return {
      {"parentheses",
       [](const std::string& t, int n) {
         return "SELECT Id FROM " + t + " WHERE " + RepeatText("(", n) + "Id = 1" +
                RepeatText(")", n);
       },
       200, 100000},
      {"sub-selects",
       [](const std::string& t, int n) {
         // Depth n gives n + 1 SELECTs, the innermost one without a WHERE.
         return RepeatText("SELECT Id FROM " + t + " WHERE Id IN (", n) + "SELECT Id FROM " + t +
                RepeatText(")", n);
       },
       40, 2000},
      {"CASE",
       [](const std::string& t, int n) {
         // Each CASE sits in the THEN branch of the one before, and the endings follow in equal
         // number.
         return "SELECT " + RepeatText("CASE WHEN Id > 0 THEN ", n) + "Id" +
                RepeatText(" ELSE 0 END", n) + " FROM " + t;
       },
       60, 20000},
      {"function calls",
       [](const std::string& t, int n) {
         return "SELECT " + RepeatText("ABS(", n) + "Id" + RepeatText(")", n) + " FROM " + t;
       },
       200, 100000},
      {"signs",
       [](const std::string& t, int n) {
         // The bracket after each sign keeps two minus signs apart, as -- would start an SQL
         // comment.
         return "SELECT " + RepeatText("-(", n) + "Id" + RepeatText(")", n) + " FROM " + t;
       },
       200, 100000},
      {"AND chain",
       [](const std::string& t, int n) {
         // Here the text has no brackets and the depth is the number of terms: n = 3 gives Id > 0
         // AND Id > -1 AND Id > -2.
         std::string w = "Id > 0";
         for (int i = 1; i < n; ++i) w += " AND Id > " + std::to_string(-i);
         return "SELECT Id FROM " + t + " WHERE " + w;
       },
       900, 200000},
      {"OR chain",
       [](const std::string& t, int n) {
         std::string w = "Id = 0";
         for (int i = 1; i < n; ++i) w += " OR Id = " + std::to_string(i);
         return "SELECT Id FROM " + t + " WHERE " + w;
       },
       900, 200000},
      {"sums",
       [](const std::string& t, int n) {
         // Depth n means n plus signs and n + 1 operands.
         return "SELECT Id" + RepeatText(" + Id", n) + " FROM " + t;
       },
       900, 200000},
      {"comma joins",
       [](const std::string& t, int n) {
         // Nothing ties the tables together, so eight of them over r rows yield r to the seventh
         // rows for each t0 row that matches. Within has to stay small for that reason.
         std::string from = t + " t0";
         for (int i = 1; i < n; ++i) from += ", " + t + " t" + std::to_string(i);
         return "SELECT t0.Id FROM " + from + " WHERE t0.Id = 1";
       },
       8, 5000},
      {"joins",
       [](const std::string& t, int n) {
         // Each alias is joined to the one before it by Id, so unique Ids keep the result at one
         // row per Id however many joins there are.
         std::string from = t + " t0";
         for (int i = 1; i < n; ++i)
           from += " INNER JOIN " + t + " t" + std::to_string(i) + " ON t" + std::to_string(i) +
                   ".Id = t" + std::to_string(i - 1) + ".Id";
         return "SELECT t0.Id FROM " + from;
       },
       60, 5000},
      {"right joins",
       [](const std::string& t, int n) {
         // The same chain as the inner joins, with the later table as the side whose rows are all
         // kept.
         std::string from = t + " t0";
         for (int i = 1; i < n; ++i)
           from += " RIGHT OUTER JOIN " + t + " t" + std::to_string(i) + " ON t" +
                   std::to_string(i) + ".Id = t" + std::to_string(i - 1) + ".Id";
         return "SELECT t0.Id FROM " + from;
       },
       60, 5000},
  };
}

}  // namespace quarix::testing
