// Statement texts a reader may send that once ended the whole server: a
// join order that recursed without end, and statements nested beyond what
// the engine follows. Sent to the real quarix-server as a user who may only
// read, each is answered (with its rows, or with an error) on a link that
// stays up, the server stays up, and another client is served meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../sql/deep_statements.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/sql/query_statement.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::testing {
namespace {

// Rows of the statement, or -1 with the error's code and text.
std::int32_t RowsOf(TDataDirectory& directory, const std::string& sql, TErrorCode& code,
                    std::string& message) {
  code = QUARIX_NONE;
  message.clear();
  try {
    TQueryStatement s(directory);
    s.SetMaxRowCount(-1);
    s.Prepare(sql);
    s.Execute();
    return s.GetResultCursor() != nullptr ? s.GetResultCursor()->GetRecordCount() : 0;
  } catch (const EQuarixEngineError& e) {
    code = e.ErrorCode();
    message = e.what();
  }
  return -1;
}

void RunHere(TDataDirectory& directory, const std::string& sql) {
  TQueryStatement s(directory);
  s.Prepare(sql);
  s.Execute();
}

TEST(HostileStatements, AReaderNeverEndsTheServer) {
  TDiarioDatabase db(3);
  {
    TLocalDiario local(db.Database);
    for (const char* t : {"a", "b", "c", "d", "t"})
      RunHere(*local.Directory,
              std::string("CREATE TABLE ") + t + " (Id INTEGER, K INTEGER, PRIMARY KEY (Id))");
    for (const char* sql : {"INSERT INTO t VALUES (1, 2)", "INSERT INTO c VALUES (4, 1)",
                            "INSERT INTO d VALUES (1, 1)"})
      RunHere(*local.Directory, sql);
  }
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  TRemoteDiario reader(daemon.MainPort(), "lector", "Clave2");
  TRemoteDiario other(daemon.MainPort());
  TErrorCode code;
  std::string message;

  // The join order once recursed without end: now SQLite's rows, d's only
  // row with nothing of a, b or c.
  for (const std::string pair :
       {"a, b", "a INNER JOIN b ON (a.K = b.Id)", "a LEFT OUTER JOIN b ON (a.K = b.Id)"}) {
    const std::string sql = "SELECT a.Id FROM " + pair +
                            " RIGHT OUTER JOIN c ON (b.K = c.Id) RIGHT OUTER JOIN d ON "
                            "(d.Id = a.K)";
    SCOPED_TRACE(sql);
    EXPECT_EQ(RowsOf(*reader.Directory, sql, code, message), 1) << message;
  }

  for (const TDeepShape& shape : DeepShapes()) {
    SCOPED_TRACE(shape.Name);
    EXPECT_EQ(RowsOf(*reader.Directory, shape.Text("t", shape.Beyond), code, message), -1);
    EXPECT_EQ(code, QUARIX_SQLPARSE) << message;
    ASSERT_TRUE(daemon.Running());
    // The same link goes on, and so does everybody else's.
    EXPECT_EQ(RowsOf(*reader.Directory, "SELECT Id FROM t WHERE (Id = 1)", code, message), 1)
        << message;
    EXPECT_EQ(other.Open()->GetRecordCount(), 3);
  }
  // A reader's statement within the bounds runs as well.
  const std::vector<TDeepShape> shapes = DeepShapes();
  const TDeepShape& parentheses = shapes.front();
  EXPECT_EQ(RowsOf(*reader.Directory, parentheses.Text("t", parentheses.Within), code, message), 1)
      << message;
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
}  // namespace quarix::testing
