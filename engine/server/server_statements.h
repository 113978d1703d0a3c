// The handler of SQL statements run on the server for a client.
#pragma once

#include <cstdint>

#include "engine/server/server_cursor_state.h"

namespace quarix {
class TQueryStatement;
}  // namespace quarix

namespace quarix::server {

class TStatementRequests : public TCursorRequests {
 public:
  using TCursorRequests::TCursorRequests;
  bool Serve(TRequestCode code) override;

 private:
  // The statement named by the next value; 11308 when it names none of
  // this session's, or one a suspended request of this connection runs.
  TQueryStatement* ReadStatement(std::uint32_t& handle);
  void WriteCursorInfo(TDataCursor& cursor, std::uint32_t handle);
  void WriteFieldDescriptors(TDataCursor& cursor);
  // Gives the result cursor's database the user's rights on it (all for a
  // canned result), and returns its handle (0 when the client has none).
  std::uint32_t GrantResultRights(TQueryStatement& statement, TDataCursor& result);
  void WritePreparedState(TQueryStatement& statement, std::uint32_t handle);
  void CreateStatement();
  void PrepareStatement();
  void ExecuteStatement();
  void FreeStatement();
  void SaveStatementResult();
};

}  // namespace quarix::server
