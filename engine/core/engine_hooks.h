// The extension points of the engine object. Each hook is an owner plus a
// procedure that receives the owner first; both are empty until the
// application (normally the engine component, or the database server)
// installs them.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarix {

class TDataSession;
class TDataDirectory;
class TDataCursor;
struct TFieldDesc;

template <typename TProc>
struct TEngineHook {
  void* Owner = nullptr;
  TProc* Method = nullptr;

  bool IsSet() const noexcept { return Method != nullptr; }
  void Set(void* owner, TProc* method) noexcept {
    Method = method;
    Owner = method == nullptr ? nullptr : owner;
  }
  void Clear() noexcept { Set(nullptr, nullptr); }
};

// A cipher context belongs to whoever asked for it. With the built-in cipher
// it holds the Blowfish state; an init hook may fill it with any bytes, which
// the engine only hands back to the hooks.
using TCipherContext = std::vector<std::uint8_t>;

// Cipher and compression. Blocks are 8 bytes, changed in place.
using TCryptoInitProc = void(void* owner, const void* key, std::uint32_t keyLength,
                             TCipherContext& context);
using TEncryptBlockProc = void(void* owner, TCipherContext& context, std::uint8_t* block);
using TDecryptBlockProc = void(void* owner, TCipherContext& context, std::uint8_t* block);
using TCryptoResetProc = void(void* owner, TCipherContext& context);
using TCompressProc = void(void* owner, const void* in, std::uint32_t inLength, std::uint8_t level,
                           std::vector<std::uint8_t>& out);
using TDecompressProc = void(void* owner, const void* in, std::uint32_t inLength,
                             std::vector<std::uint8_t>& out);

// Full-text filters: the text of a field before it is split, and each word
// before it is indexed.
using TTextIndexFilterProc = void(void* owner, std::string_view tableName,
                                  std::string_view fieldName, std::string& text);
using TTextIndexTokenFilterProc = void(void* owner, std::string_view tableName,
                                       std::string_view fieldName, std::string_view word,
                                       bool& include);

// Custom functions of the expression language.
inline constexpr std::size_t kMaxCustomFunctions = 1023;
inline constexpr std::size_t kMaxCustomFunctionNameLength = 128;
inline constexpr std::size_t kMaxCustomFunctionParams = 64;

struct TCustomFunctionParam {
  std::uint8_t Type = 0;
  std::uint8_t SubType = 0;
};

struct TCustomFunctionDesc {
  std::string Name;
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint8_t ParamCount = 0;
  std::array<TCustomFunctionParam, kMaxCustomFunctionParams> Params{};
};

// Fills the list with at most `capacity` descriptors.
using TFunctionListProc = void(void* owner, std::vector<TCustomFunctionDesc>& list,
                               std::size_t capacity);
// Leaving `result` empty gives a NULL result.
using TCustomFunctionProc = void(void* owner, std::string_view name, std::uint8_t paramCount,
                                 const TFieldDesc* paramDescs, std::uint32_t maxParams,
                                 const std::uint8_t* paramValues, std::uint8_t resultType,
                                 std::uint32_t& resultSize,
                                 std::unique_ptr<std::uint8_t[]>& result);

// Triggers. Kinds 0 to 5: before and after insert, update and delete.
// Record number -1: the record has none yet.
enum : std::uint8_t {
  TRIGGER_BEFOREINSERT = 0,
  TRIGGER_AFTERINSERT = 1,
  TRIGGER_BEFOREUPDATE = 2,
  TRIGGER_AFTERUPDATE = 3,
  TRIGGER_BEFOREDELETE = 4,
  TRIGGER_AFTERDELETE = 5,
};
// What a failed record operation does next.
enum : std::uint8_t { TRIGGER_ACTION_FAIL = 0, TRIGGER_ACTION_ABORT = 1, TRIGGER_ACTION_RETRY = 2 };

using TTriggerProc = void(void* owner, std::uint8_t kind, TDataSession* session,
                          std::uint8_t* recordBuffer, std::uint8_t* otherBuffer,
                          std::int32_t recordNumber, TDataCursor* cursor,
                          TDataDirectory* directory);
using TTriggerErrorProc = void(void* owner, std::uint8_t kind, TDataSession* session,
                               std::uint8_t& action, const std::exception& error,
                               std::uint8_t* recordBuffer, std::int32_t recordNumber,
                               TDataCursor* cursor, TDataDirectory* directory);

// Server events. The log record layout belongs to the server.
inline constexpr std::size_t kServerLogRecordSize = 416;
using TServerLogRecord = std::array<std::uint8_t, kServerLogRecordSize>;

// The parameters of a server procedure: the request's parameter block going
// in and the reply's going out.
struct TProcedureParams {
  std::uint16_t InCount = 0;
  const std::uint8_t* InData = nullptr;
  std::uint32_t InSize = 0;
  std::uint16_t OutCount = 0;
  std::vector<std::uint8_t> OutData;
};

using TServerStartProc = void(void* owner);
using TServerStopProc = void(void* owner);
using TServerLogEventProc = void(void* owner, const TServerLogRecord& record);
using TServerLogCountProc = std::int32_t(void* owner);
using TServerLogRecordProc = void(void* owner, std::int32_t number, TServerLogRecord& record);
using TServerConnectProc = void*(void* owner, bool encrypted, std::string_view address);
using TServerReconnectProc = void(void* owner, bool encrypted, std::string_view address,
                                  void* userData);
using TServerLoginProc = void(void* owner, std::string_view userName, void* userData);
using TServerLogoutProc = void(void* owner, void* userData);
using TServerDisconnectProc = void(void* owner, void* userData, std::string_view lastAddress);
using TServerScheduledEventProc = void(void* owner, std::string_view eventName, bool& completed);
using TServerProcedureProc = void(void* owner, TDataSession* session,
                                  std::string_view procedureName, TProcedureParams& params);

}  // namespace quarix
