// The engine component: the one per process through which the components
// reach the storage engine. It holds the engine's settings, starts and stops
// it, keeps the registry of session components and answers the engine's
// hooks with component-level objects (sessions, databases, records,
// parameters) so that application handlers never see engine handles.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_hooks.h"
#include "platform/db/component.h"
#include "platform/db/date_time.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

namespace quarix {

class TDataSession;
class TDataDirectory;
class TDataCursor;
class TQuarixSession;
class TQuarixDatabase;
class TQuarixRecord;
class TQuarixParams;
class TQuarixFunctions;
class TQuarixEngine;

inline constexpr const char* kQuarixEngineVersion = "4.26 Build 1";

using TQuarixNotifyEvent = std::function<void(TQuarixEngine* sender)>;
// Cipher and compression handlers work on the engine's own forms: a
// context of bytes that only they read, 8-byte blocks changed in place.
using TCryptoInitEvent = std::function<void(TQuarixEngine* sender, const void* key, int keyLength,
                                            TCipherContext& context)>;
using TEncryptBlockEvent =
    std::function<void(TQuarixEngine* sender, TCipherContext& context, std::uint8_t* block)>;
using TDecryptBlockEvent = TEncryptBlockEvent;
using TCryptoResetEvent = std::function<void(TQuarixEngine* sender, TCipherContext& context)>;
using TCompressEvent = std::function<void(TQuarixEngine* sender, const void* in, int inBytes,
                                          std::uint8_t level, std::vector<std::uint8_t>& out)>;
using TDecompressEvent = std::function<void(TQuarixEngine* sender, const void* in, int inBytes,
                                            std::vector<std::uint8_t>& out)>;
using TTextIndexFilterEvent =
    std::function<void(TQuarixEngine* sender, const std::string& tableName,
                       const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TQuarixEngine* sender, const std::string& tableName,
                       const std::string& fieldName, const std::string& token, bool& include)>;
using TCustomFunctionEvent =
    std::function<void(TQuarixEngine* sender, const std::string& functionName,
                       TQuarixParams& functionParams, db::Variant& result)>;
using TTriggerEvent =
    std::function<void(TQuarixEngine* sender, TQuarixSession* session, TQuarixDatabase* database,
                       const std::string& tableName, TQuarixRecord* currentRecord)>;
using TErrorEvent =
    std::function<void(TQuarixEngine* sender, TQuarixSession* session, TQuarixDatabase* database,
                       const std::string& tableName, TQuarixRecord* currentRecord,
                       const std::exception& e, db::TDataAction& action)>;

// A trigger event that tells its engine component when it is set or cleared:
// the engine's trigger hook is installed only while some trigger is set, so
// that every insert, update and delete of an engine without triggers does
// not call out twice for nothing.
class TTriggerEventSlot {
 public:
  TTriggerEventSlot() = default;
  TTriggerEventSlot(const TTriggerEventSlot&) = delete;
  TTriggerEventSlot& operator=(const TTriggerEventSlot&) = delete;
  TTriggerEventSlot& operator=(TTriggerEvent event);
  explicit operator bool() const noexcept { return static_cast<bool>(event_); }
  void operator()(TQuarixEngine* sender, TQuarixSession* session, TQuarixDatabase* database,
                  const std::string& tableName, TQuarixRecord* currentRecord) const {
    event_(sender, session, database, tableName, currentRecord);
  }

 private:
  friend class TQuarixEngine;
  TQuarixEngine* owner_ = nullptr;
  TTriggerEvent event_;
};

using TServerLogEvent = std::function<void(TQuarixEngine* sender, TServerLogRecord logRecord)>;
using TServerLogCountEvent = std::function<void(TQuarixEngine* sender, std::int32_t& logCount)>;
using TServerLogRecordEvent =
    std::function<void(TQuarixEngine* sender, std::int32_t number, TServerLogRecord& logRecord)>;
using TServerConnectEvent = std::function<void(TQuarixEngine* sender, bool isEncrypted,
                                               const std::string& address, void*& userData)>;
using TServerReconnectEvent = std::function<void(TQuarixEngine* sender, bool isEncrypted,
                                                 const std::string& address, void* userData)>;
using TServerLoginEvent =
    std::function<void(TQuarixEngine* sender, const std::string& userName, void* userData)>;
using TServerLogoutEvent = std::function<void(TQuarixEngine* sender, void*& userData)>;
using TServerDisconnectEvent =
    std::function<void(TQuarixEngine* sender, void* userData, const std::string& lastAddress)>;
using TServerScheduledEvent =
    std::function<void(TQuarixEngine* sender, const std::string& eventName, bool& completed)>;
using TServerProcedureEvent = std::function<void(
    TQuarixEngine* sender, TQuarixSession* serverSession, const std::string& procedureName)>;

class TQuarixEngine : public db::TComponent {
 public:
  // The one instance: the first call makes it, a second holder (the
  // declaration in a data module) shares it, a third is refused with "An
  // engine component already exists".
  static TQuarixEngine* NewInstance();
  // Drops one holder; the last one stops the engine, frees every session
  // and the engine object.
  static void FreeInstance();
  static TQuarixEngine* Instance() noexcept;

  TDataEngine& Engine() const noexcept { return *engine_; }

  bool Active() const;
  void SetActive(bool value);
  // "Cannot perform this operation when the engine is active", except while
  // the component is loading.
  void CheckInactive() const;

  // ---- Settings (texts in UTF-8) ----
  std::string EngineVersion() const { return kQuarixEngineVersion; }
  void SetEngineVersion(const std::string&) {}
  TEngineType EngineType() const noexcept { return engineType_; }
  void SetEngineType(TEngineType value);
  const std::string& EngineSignature() const noexcept { return engineSignature_; }
  void SetEngineSignature(const std::string& value);
  TQuarixFunctions& Functions() const noexcept { return *functions_; }
  void SetFunctions(const TQuarixFunctions& value);
  bool LargeFileSupport() const noexcept { return largeFileSupport_; }
  void SetLargeFileSupport(bool value);
  bool FilterRecordCounts() const noexcept { return filterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { filterRecordCounts_ = value; }
  const std::string& LockFileName() const noexcept { return lockFileName_; }
  void SetLockFileName(const std::string& value);

  std::int32_t MaxTableDataBufferSize() const noexcept { return maxDataBufferSize_; }
  void SetMaxTableDataBufferSize(std::int32_t value);
  std::int32_t MaxTableDataBufferCount() const noexcept { return maxDataBufferCount_; }
  void SetMaxTableDataBufferCount(std::int32_t value);
  std::int32_t MaxTableIndexBufferSize() const noexcept { return maxIndexBufferSize_; }
  void SetMaxTableIndexBufferSize(std::int32_t value);
  std::int32_t MaxTableIndexBufferCount() const noexcept { return maxIndexBufferCount_; }
  void SetMaxTableIndexBufferCount(std::int32_t value);
  std::int32_t MaxTableBlobBufferSize() const noexcept { return maxBlobBufferSize_; }
  void SetMaxTableBlobBufferSize(std::int32_t value);
  std::int32_t MaxTableBlobBufferCount() const noexcept { return maxBlobBufferCount_; }
  void SetMaxTableBlobBufferCount(std::int32_t value);

  // The twelve file extensions, in their published order.
  enum TExtension {
    extTableData,
    extTableIndex,
    extTableBlob,
    extTableDataBackup,
    extTableIndexBackup,
    extTableBlobBackup,
    extTableDataUpgrade,
    extTableIndexUpgrade,
    extTableBlobUpgrade,
    extTableDataTemp,
    extTableIndexTemp,
    extTableBlobTemp,
    kExtensionCount
  };
  const std::string& Extension(TExtension which) const { return extensions_[which]; }
  // A leading '.' is added when missing; an empty value is refused with
  // "Cannot use an empty file extension".
  void SetExtension(TExtension which, const std::string& value);
  const std::string& TableDataExtension() const { return Extension(extTableData); }
  void SetTableDataExtension(const std::string& v) { SetExtension(extTableData, v); }
  const std::string& TableIndexExtension() const { return Extension(extTableIndex); }
  void SetTableIndexExtension(const std::string& v) { SetExtension(extTableIndex, v); }
  const std::string& TableBlobExtension() const { return Extension(extTableBlob); }
  void SetTableBlobExtension(const std::string& v) { SetExtension(extTableBlob, v); }

  bool CreateTempTablesInDatabase() const noexcept { return createTempTablesInDatabase_; }
  void SetCreateTempTablesInDatabase(bool value);
  std::uint8_t TableFilterIndexThreshhold() const noexcept { return filterIndexThreshhold_; }
  // Above 100 the old value stays.
  void SetTableFilterIndexThreshhold(std::uint8_t value);

  enum TLockSetting {
    lsReadWaitTime,
    lsReadRetryCount,
    lsWriteWaitTime,
    lsWriteRetryCount,
    lsTransWaitTime,
    lsTransRetryCount,
    kLockSettingCount
  };
  std::uint16_t LockSetting(TLockSetting which) const { return lockSettings_[which]; }
  void SetLockSetting(TLockSetting which, std::uint16_t value);
  std::uint16_t TableReadLockWaitTime() const { return LockSetting(lsReadWaitTime); }
  void SetTableReadLockWaitTime(std::uint16_t v) { SetLockSetting(lsReadWaitTime, v); }
  std::uint16_t TableReadLockRetryCount() const { return LockSetting(lsReadRetryCount); }
  void SetTableReadLockRetryCount(std::uint16_t v) { SetLockSetting(lsReadRetryCount, v); }
  std::uint16_t TableWriteLockWaitTime() const { return LockSetting(lsWriteWaitTime); }
  void SetTableWriteLockWaitTime(std::uint16_t v) { SetLockSetting(lsWriteWaitTime, v); }
  std::uint16_t TableWriteLockRetryCount() const { return LockSetting(lsWriteRetryCount); }
  void SetTableWriteLockRetryCount(std::uint16_t v) { SetLockSetting(lsWriteRetryCount, v); }
  std::uint16_t TableTransLockWaitTime() const { return LockSetting(lsTransWaitTime); }
  void SetTableTransLockWaitTime(std::uint16_t v) { SetLockSetting(lsTransWaitTime, v); }
  std::uint16_t TableTransLockRetryCount() const { return LockSetting(lsTransRetryCount); }
  void SetTableTransLockRetryCount(std::uint16_t v) { SetLockSetting(lsTransRetryCount, v); }
  std::uint16_t TableMaxReadLockCount() const noexcept { return maxReadLockCount_; }
  // 0 leaves the old value.
  void SetTableMaxReadLockCount(std::uint16_t value);

  // Server settings: handed to the engine when it starts.
  const TServerSettings& ServerSettings() const noexcept { return server_; }
  void SetServerName(const std::string& value);
  void SetServerDescription(const std::string& value);
  void SetServerMainAddress(const std::string& value);
  void SetServerMainPort(std::int32_t value);
  void SetServerMainThreadCacheSize(std::int32_t value);
  void SetServerAdminAddress(const std::string& value);
  void SetServerAdminPort(std::int32_t value);
  void SetServerAdminThreadCacheSize(std::int32_t value);
  void SetServerEncryptedOnly(bool value);
  void SetServerEncryptionPassword(const std::string& value);
  void SetServerConfigFileName(const std::string& value);
  void SetServerConfigPassword(const std::string& value);

  // ---- Session registry, under the component's own lock ----
  void AddSession(TQuarixSession* session);
  void RemoveSession(TQuarixSession* session);
  // Last registered first.
  void DeactivateSessions();
  void FreeSessions();
  int GetSessionCount() const;
  TQuarixSession* GetSession(int index) const;
  // An empty name gives the default session; case is ignored.
  TQuarixSession* FindSession(const std::string& name) const;
  // Raises "Session name '%s' is not valid".
  TQuarixSession* SessionByName(const std::string& name) const;
  int AllocSessionNumber();
  void ReleaseSessionNumber(int number);

  // 'yyyy-mm-dd', the date literal of filters and SQL.
  static std::string DateToAnsiStr(TDateTime date);

  // ---- Events. The nine below install or remove their engine hook. ----
  void SetOnCryptoInit(TCryptoInitEvent e);
  void SetOnEncryptBlock(TEncryptBlockEvent e);
  void SetOnDecryptBlock(TDecryptBlockEvent e);
  void SetOnCryptoReset(TCryptoResetEvent e);
  void SetOnCompress(TCompressEvent e);
  void SetOnDecompress(TDecompressEvent e);
  void SetOnTextIndexFilter(TTextIndexFilterEvent e);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent e);
  void SetOnCustomFunction(TCustomFunctionEvent e);

  // Checked when the engine calls; setting or clearing one installs or
  // removes the engine's trigger hook.
  TTriggerEventSlot BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger,
      AfterUpdateTrigger, BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TQuarixNotifyEvent OnServerStart, OnServerStop;
  TServerLogEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEvent OnServerScheduledEvent;
  TServerProcedureEvent OnServerProcedure;
  TQuarixNotifyEvent OnStartup, OnShutdown;

  // ---- The engine's hooks ----
  std::vector<TCustomFunctionDesc> DoFunctionList();
  void DoCustomFunction(const std::string& functionName, std::uint8_t paramCount,
                        const TFieldDesc* paramDescs, const std::uint8_t* paramValues,
                        std::uint8_t resultType, std::uint32_t& resultSize,
                        std::unique_ptr<std::uint8_t[]>& result);
  void DoTrigger(std::uint8_t kind, TDataSession* session, TDataDirectory* directory,
                 TDataCursor* cursor, std::int32_t recordNumber, std::uint8_t* recordBuffer,
                 std::uint8_t* otherBuffer);
  std::uint8_t DoTriggerError(std::uint8_t kind, TDataSession* session, TDataDirectory* directory,
                              TDataCursor* cursor, std::int32_t recordNumber,
                              std::uint8_t* recordBuffer, const std::exception& error);
  void DoServerProcedure(TDataSession* session, const std::string& procedureName,
                         TProcedureParams& params);

  // The wrappers the hooks show handlers, made on first need.
  TQuarixSession* SessionComponentOf(TDataSession* session);
  TQuarixDatabase* DatabaseComponentOf(TDataDirectory* directory);
  TQuarixRecord* RecordOf(TDataCursor* cursor);

 protected:
  void Loaded() override;

 private:
  friend struct TQuarixEngineHooks;
  TQuarixEngine();
  ~TQuarixEngine() override;

  template <typename T>
  bool Changing(const T& current, const T& value) const {
    if (current == value) return false;
    CheckInactive();
    return true;
  }
  void ApplyDefaults();
  void InstallFixedHooks();
  // Installs the trigger hook while some trigger is set, removes it otherwise.
  void InstallTriggerHook() noexcept;
  friend class TTriggerEventSlot;
  void CopySettingsToEngine();

  TDataEngine* engine_;
  std::unique_ptr<TQuarixFunctions> functions_;
  mutable std::recursive_mutex registryLock_;
  std::vector<TQuarixSession*> sessions_;
  std::vector<bool> sessionNumbers_;
  std::map<const TDataCursor*, std::unique_ptr<TQuarixRecord>> records_;
  int holders_ = 0;
  bool streamedActive_ = false;

  TEngineType engineType_ = TEngineType::etClient;
  std::string engineSignature_;
  bool largeFileSupport_ = false;
  bool filterRecordCounts_ = true;
  std::string lockFileName_;
  std::int32_t maxDataBufferSize_ = 32768;
  std::int32_t maxDataBufferCount_ = 8192;
  std::int32_t maxIndexBufferSize_ = 65536;
  std::int32_t maxIndexBufferCount_ = 8192;
  std::int32_t maxBlobBufferSize_ = 32768;
  std::int32_t maxBlobBufferCount_ = 8192;
  std::string extensions_[kExtensionCount];
  bool createTempTablesInDatabase_ = false;
  std::uint8_t filterIndexThreshhold_ = 1;
  std::uint16_t lockSettings_[kLockSettingCount] = {};
  std::uint16_t maxReadLockCount_ = 100;
  TServerSettings server_;

  TCryptoInitEvent onCryptoInit_;
  TEncryptBlockEvent onEncryptBlock_;
  TDecryptBlockEvent onDecryptBlock_;
  TCryptoResetEvent onCryptoReset_;
  TCompressEvent onCompress_;
  TDecompressEvent onDecompress_;
  TTextIndexFilterEvent onTextIndexFilter_;
  TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
  TCustomFunctionEvent onCustomFunction_;
};

// The engine component of the process; made (with the default session) on
// first use when InitializeComponents was not called.
TQuarixEngine* GetEngineComponent();
// The session "Default".
TQuarixSession* GetDefaultSession();
// Start-up and end of the component unit: the program calls both, so that
// nothing is left to the order of static destruction.
void InitializeComponents();
void FinalizeComponents();

}  // namespace quarix
