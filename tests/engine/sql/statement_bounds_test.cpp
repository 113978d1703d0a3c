// Statement text that nests without end (parentheses, sub-selects, CASE,
// calls, signs, long AND/OR chains and sums, many joined tables) is refused
// with a parse error before it can exhaust the stack, while the same shapes
// well within the bounds prepare and run.
#include <string>
#include <thread>

#include "deep_statements.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

class StatementBoundsTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
    for (const char* sql : {"CREATE TABLE t (Id INTEGER, K INTEGER, PRIMARY KEY (Id))",
                            "INSERT INTO t VALUES (1, 2)", "INSERT INTO t VALUES (2, 1)"})
      Prepare(sql).Execute();
  }

  // The engine error of preparing and running the text; none when it ran.
  static std::string Refusal(TDataDirectory& directory, const std::string& text, TErrorCode& code) {
    code = QUARIX_NONE;
    try {
      TQueryStatement s(directory);
      s.Prepare(text);
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      code = e.ErrorCode();
      return e.what();
    }
    return {};
  }
};

}  // namespace

TEST_F(StatementBoundsTest, ShapesWithinTheBoundsRun) {
  for (const testing::TDeepShape& shape : testing::DeepShapes()) {
    SCOPED_TRACE(shape.Name);
    TErrorCode code;
    EXPECT_EQ(Refusal(*directory, shape.Text("t", shape.Within), code), "");
  }
}

TEST_F(StatementBoundsTest, ShapesBeyondTheBoundsAreRefusedWithAParseError) {
  // On the test's own thread and on one with a stack the size of a server
  // connection's.
  for (const bool ownThread : {false, true}) {
    for (const testing::TDeepShape& shape : testing::DeepShapes()) {
      SCOPED_TRACE(std::string(shape.Name) + (ownThread ? " on a thread" : ""));
      const std::string text = shape.Text("t", shape.Beyond);
      TErrorCode code = QUARIX_NONE;
      std::string message;
      if (ownThread)
        std::thread([&] { message = Refusal(*directory, text, code); }).join();
      else
        message = Refusal(*directory, text, code);
      EXPECT_EQ(code, QUARIX_SQLPARSE) << message;
      EXPECT_TRUE(message.find("nested too deeply") != std::string::npos ||
                  message.find("Too many tables") != std::string::npos)
          << message;
    }
  }
  // The engine goes on serving.
  TErrorCode code;
  EXPECT_EQ(Refusal(*directory, "SELECT Id FROM t WHERE (Id = 1)", code), "");
}

}  // namespace quarix
