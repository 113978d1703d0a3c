// The connection threads of the two listeners. The data thread runs the
// handshake, the login and the session and database requests of its
// client; both offer the callback exchange that request handlers install on
// engine objects.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/expr/locale_string_list.h"
#include "engine/server/admin_thread.h"
#include "engine/server/base_thread.h"

namespace quarix {
class EQuarixEngineError;
class TDataCursor;
struct TIndexDesc;
struct TTableDefinition;
class TDataDirectory;
class TQueryStatement;
}  // namespace quarix

namespace quarix::server {

// Kinds of the callback frames (reply code 11284).
inline constexpr std::uint16_t kCallbackPassword = 0;
inline constexpr std::uint16_t kCallbackFilter = 1;
inline constexpr std::uint16_t kCallbackProgress = 2;
inline constexpr std::uint16_t kCallbackQueryProgress = 3;
inline constexpr std::uint16_t kCallbackSteppedProgress = 4;
inline constexpr std::uint16_t kCallbackLog = 5;
inline constexpr std::uint16_t kCallbackDataLost = 6;
inline constexpr std::uint16_t kCallbackProcedureProgress = 7;
inline constexpr std::uint16_t kCallbackLoadError = 8;

inline constexpr std::int64_t kVersionLoadErrorFlag = 41900;
inline constexpr std::int64_t kVersionTransactionTables = 40600;
inline constexpr std::int64_t kVersionKeepTablesOpen = 41700;
inline constexpr std::int64_t kVersionTablePassword = 41600;
inline constexpr std::int64_t kVersionFilterTime = 40600;
inline constexpr std::int64_t kVersionLegacyExpressions = 40500;
inline constexpr std::int64_t kVersionNoFilterPadding = 41100;
inline constexpr std::int64_t kVersionIndexDataLost = 42500;
// Besides the key: the numbers, flags and value lengths of a state block.
inline constexpr std::size_t kCursorStateOverhead = 80;
// Callback waits nest at most this deep.
inline constexpr int kMaxCallbackDepth = 8;

class TServerSession;

class TServerThread : public TBaseThread {
 public:
  explicit TServerThread(TDataServer& server) : TBaseThread(server) {}
  ~TServerThread() override;

  // Raises 11288 with the user and the database unless the directory's
  // rights hold the right.
  static void CheckRight(std::string_view userName, TDataDirectory* directory, std::uint8_t right);

  // Each sends its callback frame in the middle of the request being
  // served and, where the client answers, waits for the answer; the reply
  // under construction is kept aside meanwhile. A client that does not
  // answer gives the negative answer.
  bool PasswordCallback();
  bool FilterCallback(const std::uint8_t* record, std::uint32_t recordSize, std::int32_t number);
  void ProgressCallback(std::uint16_t percent);
  // Returns the abort flag.
  bool QueryProgressCallback(std::uint16_t percent, bool abort);
  void SteppedProgressCallback(std::string_view step, std::uint16_t percent);
  void LogCallback(std::string_view text);
  void DataLostCallback(std::uint8_t cause, std::string_view context, bool& continueFlag,
                        bool& stopAsking);
  // Returns the abort flag.
  bool ProcedureProgressCallback(std::string_view status, std::uint16_t percent, bool abort);
  // The record that failed in a stream load and the table's current record;
  // returns the action the client answers (fail when it does not).
  std::uint8_t LoadErrorCallback(std::int32_t recordNo, std::uint16_t recordSize,
                                 const std::uint8_t* record, const std::uint8_t* currentRecord,
                                 std::uint8_t operation, std::uint8_t retry,
                                 const EQuarixEngineError& error);

 protected:
  void DispatchRequest(TRequestCode code) override;
  void ConnectionEnded() override;

 private:
  template <typename TWrite>
  int SendCallback(std::uint16_t kind, bool answered, TWrite&& write);
  bool ReadAnswerFlag(bool fallback);

  TServerSession* DataSession() const noexcept;
  bool CheckSession();
  bool CheckLoggedIn();
  // Runs one handler: its error becomes the error reply (SendErrorReply
  // tells an engine error from any other).
  template <typename THandler>
  void Handle(THandler&& handler) {
    try {
      SetReplyCode(0);
      handler();
    } catch (const std::exception& e) {
      SendErrorReply(e);
    }
  }
  TDataDirectory* ReadDirectory();
  std::vector<std::string> ReadNameList();
  void WriteNameList(const std::vector<std::string>& names);
  // A file name from the client, taken in the database's directory; one
  // that leads outside it is refused with 11288.
  std::string ConfinedFileName(TDataDirectory* directory, std::string_view name);
  void InstallHooks(TServerSession& session);
  void Reject(std::uint16_t code, std::uint8_t category, const std::string& text,
              std::uint32_t handle = 0);

  bool Connect();
  bool Reconnect();
  void Login();
  void Logout();
  void ChangePassword();
  void SessionParams();
  void DeleteMemoryFiles();
  void GetTableNames();
  void OpenDataDir();
  void CloseDataDir();
  void Passwords(TRequestCode code);
  void StartTransaction();
  void Commit();
  void Rollback();
  void Backup();
  void BackupInfo();
  void Restore();
  void TableExists();
  void GetDatabaseUser();
  void Procedure();
  // A parameter set of the wire as the engine's parameter block (the
  // descriptors, the values buffer, then each BLOB's data); the count comes
  // back. WriteParams sends such a block as a parameter set.
  std::uint16_t ReadParams(std::vector<std::uint8_t>& block);
  void WriteParams(std::uint16_t count, const std::vector<std::uint8_t>& block);

  // ---- Cursor requests (server_cursor_*.cpp) ----
  // False when the code is no cursor request.
  bool DispatchCursorRequest(TRequestCode code);
  // The cursor named by the next value; 11308 when it names none of this
  // session's, or one a suspended request of this connection is using.
  TDataCursor* ReadCursor();
  // The client's position block; brings the cursor back onto it.
  void ReadPosition(TDataCursor& cursor);
  // A value that must be exactly `size` bytes long (15002 otherwise).
  std::vector<std::uint8_t> ReadExactBytes(std::size_t size);
  std::vector<std::uint8_t> ReadRecordValue(TDataCursor& cursor);
  void CheckCursorRight(TDataCursor& cursor, std::uint8_t right);
  void WriteCursorState(TDataCursor& cursor);
  void WriteTableStructure(TDataCursor& cursor);
  // How many entries of this size one reply may carry.
  static std::uint32_t ReplyEntryLimit(std::uint32_t requested, std::size_t entrySize);
  void BeginCursorReply();
  void FinishStateReply(TDataCursor& cursor);

  void CreateCursor();
  void OpenCursor();
  void CloseCursor(bool free);
  void CursorNavigation(TRequestCode code);
  void SetToCursor();
  void SetToBookmark();
  void FindKey();
  void Locate();
  void SetRange();
  void GetCurrentRecord(bool clone);
  void GetRecords(bool forward);
  void ReadRecordBlock(TRequestCode code);
  void RefreshRecordBlock();
  void WriteRecord(TRequestCode code);
  void CancelRecord();
  void ChangeRecordBlock(TRequestCode code);
  void DeleteRecordBlock();
  void TableLocks(TRequestCode code);
  void ReadBlobValues(TDataCursor& cursor, std::vector<std::uint8_t>& record);
  void WriteOpenBlobs(TDataCursor& cursor, std::span<const std::uint8_t> record);
  void BlobRequest(TRequestCode code);
  void AddExpressionFilter();
  void AddCallbackFilter();
  void FilterChange(TRequestCode code);

  // ---- Table maintenance (server_cursor_maintenance.cpp) ----
  struct TWireTextParams {
    bool DefaultStopWords = true;
    std::vector<std::string> StopWords;
    TLocaleStringList Scratch;
    TTextCharSet SpaceChars{};
    TTextCharSet IncludeChars{};
  };
  TWireTextParams ReadTextIndexParams();
  void WriteTextIndexParams(TDataCursor& cursor);
  TIndexDesc ReadIndexDesc();
  void ReadTableInfo(TTableDefinition& definition, TWireTextParams& params);
  void ReadDefinitionLists(TTableDefinition& definition);
  void StoreTextParamsAfterCreate(TDataCursor& cursor, const TWireTextParams& params,
                                  const TTableDefinition& definition);
  // 11288 for a table name that leads out of the cursor's database.
  void ConfineTableName(TDataCursor& cursor, const std::string& name);
  // The named table, exclusive and writable, for an operation that needs
  // it to itself.
  void SetMaintenanceTable(TDataCursor& cursor, const std::string& name);
  void GetDataHeader();
  void CreateOrAlterTable(bool create);
  void RepairOrUpgradeTable(bool repair);
  void TableMaintenance(TRequestCode code);
  void TableStream(TRequestCode code);
  void DelimitedText(TRequestCode code);

  // ---- SQL statements (server_statements.cpp) ----
  // False when the code is no statement request.
  bool DispatchStatementRequest(TRequestCode code);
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

  // The cursors of the requests now suspended in callback waits.
  std::vector<TDataCursor*> busyCursors_;
  // The statements now running with a callback wait open.
  std::vector<TQueryStatement*> busyStatements_;

  std::shared_ptr<TServerSession> sessionRef_;
  // The user whose connection count this connection holds, if any.
  int callbackDepth_ = 0;
};

}  // namespace quarix::server
