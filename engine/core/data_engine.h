// The engine object: the one process-wide root of the storage engine with
// its settings, the limits and lock positions derived at start, the engine
// signature, the locales, the custom functions and the hooks through which
// the application takes part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/storage/compression.h"
#include "engine/core/text/data_locale.h"
#include "engine/core/engine_error.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/remote/server_factory.h"

namespace quarix {

class TStorageEnv;

struct TOSCriticalSection;

// Every table header, backup, stream and remote message carries the digest
// of this text. Files already written depend on it: it never changes.
inline constexpr std::string_view kDefaultEngineSignature = "QuarixData";

inline constexpr std::string_view kDefaultLockFileName = "quarix.lck";

enum class TEngineType { etClient, etServer };

// Where the byte-range locks between processes go, derived at start from the
// large-file switch. Every lock region lies below the region top it hangs
// from.
struct TLockPositions {
  std::uint64_t LockFileRegionTop = 0;
  std::uint64_t DataLockRegionTop = 0;
  std::uint64_t LockFileRegionSize = 0;
  std::uint64_t TableSlotCount = 0;
  std::uint64_t SlotReadRangeSize = 0;
  std::uint64_t SlotWriteRangeSize = 0;
  std::uint64_t TotalSlotRegionSize = 0;
  std::uint64_t MaxRecordCount = 0;
  std::uint64_t TransRegionTop = 0;
  std::uint64_t SlotReadRegionTop = 0;
  std::uint64_t SlotWriteRegionTop = 0;
  std::uint64_t SemaphoreRegionTop = 0;
  std::uint64_t SemaphoreCount = 0;
};

// The limits and lock positions that a start with the given switch gives.
void DeriveEngineLimits(bool largeFileSupport, std::int64_t& maxFileSize,
                        std::uint32_t& maxRecordCount, TLockPositions& positions) noexcept;

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- State ----
  bool Active() const noexcept { return active_; }
  TEngineType EngineType() const noexcept { return engineType_; }
  bool IsServer() const noexcept { return engineType_ == TEngineType::etServer; }
  // Refused (false) while the engine runs: a server object belongs to the
  // type it was started with.
  bool SetEngineType(TEngineType type) noexcept;
  TDataServer* Server() const noexcept { return server_.get(); }
  // Set at start when the system cannot map the case of a text in place.
  bool SeparateBufferCaseMapping() const noexcept { return separateBufferCaseMapping_; }

  // Raises when a server engine cannot get its server; the engine stays
  // inactive then. The server settings matter only for a server engine.
  void StartEngine(std::string_view lockFileName, const TServerSettings& server = {});
  // Refuses with 10031, naming the table or file, while any session still
  // has a table open or any file object still has an open handle: freeing
  // the shared file objects then would leave their users on freed memory.
  // Idle tables that the directories only keep cached are closed (and
  // flushed) first. After a refusal the engine stays active and unchanged.
  void StopEngine();

  // The main lock: held while the process-wide formats are switched.
  void Lock() noexcept;
  void Unlock() noexcept;

  // ---- Settings, written while the engine is inactive ----
  bool LargeFileSupport = false;
  bool CreateTempTablesInDatabase = false;
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  std::int32_t MaxTableDataBufferSize = 32768;
  std::int32_t MaxTableDataBufferCount = 8192;
  std::int32_t MaxTableIndexBufferSize = 65536;
  std::int32_t MaxTableIndexBufferCount = 8192;
  std::int32_t MaxTableBlobBufferSize = 32768;
  std::int32_t MaxTableBlobBufferCount = 8192;
  std::uint8_t TableFilterIndexThreshhold = 1;
  std::uint16_t TableReadLockWaitTime = 3;
  std::uint16_t TableReadLockRetryCount = 32768;
  std::uint16_t TableWriteLockWaitTime = 3;
  std::uint16_t TableWriteLockRetryCount = 32768;
  std::uint16_t TableTransLockWaitTime = 3;
  std::uint16_t TableTransLockRetryCount = 32768;
  std::uint16_t TableMaxReadLockCount = 100;
  // The file calls of every table file of the process; null for the real
  // ones. Taken at start and given back when this engine stops or goes.
  TStorageEnv* StorageEnv = nullptr;

  // Taken at start.
  const std::string& LockFileName() const noexcept { return lockFileName_; }
  std::int64_t MaxFileSize() const noexcept { return maxFileSize_; }
  std::uint32_t MaxRecordCount() const noexcept { return maxRecordCount_; }
  const TLockPositions& LockPositions() const noexcept { return lockPositions_; }

  // ---- Signature ----
  // At most 255 characters are kept.
  void SetEngineSignature(std::string_view text);
  const std::string& EngineSignature() const noexcept { return signature_; }
  const TMD5Digest& SignatureDigest() const noexcept { return signatureDigest_; }
  static const TMD5Digest& DefaultSignatureDigest() noexcept;
  // True for the digest of the current or of the default signature.
  bool IsKnownSignatureDigest(const TMD5Digest& digest) const noexcept;
  // The check of a table file's header: an older known version raises
  // QUARIX_OLDVERSION, any other version but the current one or a foreign
  // digest QUARIX_BADSIGNATURE, with the table's name.
  void CheckTableSignature(std::uint8_t versionIndex, const TMD5Digest& digest,
                           std::string_view tableName) const;

  // ---- Errors (the record and the pending errors are process-wide) ----
  [[noreturn]] void RaiseError(TErrorCode code, const TErrorContext& context = {}) const;
  // Maps the calling thread's errno and keeps it as the pending OS error;
  // returns the engine code.
  std::int32_t SetPendingOSError() const noexcept;
  std::int32_t SetPendingSocketError(std::int32_t socketError) const noexcept;
  std::string GetErrorMessage(TErrorCode code) const;
  std::string_view GetErrorName(TErrorCode code) const noexcept;
  void LockErrorInfo() const;
  void UnlockErrorInfo() const noexcept;
  TEngineErrorInfo LastErrorInfo() const;
  TErrorCode GetExceptionErrorCode(const std::exception& e) const noexcept;

  // ---- Locales ----
  void LoadLocales();
  std::size_t LocaleCount() const noexcept { return locales_.size(); }
  TDataLocale& LocaleAt(std::size_t index) const { return *locales_.at(index); }
  bool IsValidLocaleId(TLocaleId id) const noexcept;
  bool LocaleNameExists(std::string_view name) const noexcept;
  TLocaleId GetLocaleIdByName(std::string_view name) const noexcept;
  // The ANSI table for an identifier that is not in the list.
  const TCharOrder& GetLocaleCharOrder(TLocaleId id) const;
  void GetLocaleSettings(TLocaleId id, TLocaleSettings& settings) const;
  // Between the process-wide formats and a settings record: the decimal
  // separator and the short date and time pictures.
  void SaveFormatSettings(TLocaleSettings& settings) const;
  void ApplyFormatSettings(const TLocaleSettings& settings) const;

  // ---- Files ----
  // The registries of shared physical and memory file objects.
  TFileRegistry& Files() noexcept { return files_; }

  // ---- Sessions ----
  // The engine owns its sessions and frees those left when it goes.
  TDataSession* CreateSession();
  // A session that is not this engine's is left alone.
  void FreeSession(TDataSession* session) noexcept;
  void LockSessions() noexcept;
  void UnlockSessions() noexcept;
  std::size_t SessionCount() noexcept;

  // ---- Cipher ----
  void SetCryptoInitHook(void* owner, TCryptoInitProc* method) noexcept;
  void SetEncryptBlockHook(void* owner, TEncryptBlockProc* method) noexcept;
  void SetDecryptBlockHook(void* owner, TDecryptBlockProc* method) noexcept;
  void SetCryptoResetHook(void* owner, TCryptoResetProc* method) noexcept;
  // Callers key it with a 16-byte password digest.
  void InitCipher(const void* key, std::uint32_t keyLength, TCipherContext& context) const;
  // One 8-byte block in place, chained.
  void EncryptBlock(TCipherContext& context, std::uint8_t* block) const;
  void DecryptBlock(TCipherContext& context, std::uint8_t* block) const;
  void ResetCipher(TCipherContext& context) const;
  // Whole 8-byte blocks in place, the tail plain; the chain restarts
  // afterwards, also after a failure.
  void EncryptBuffer(TCipherContext& context, void* buffer, std::uint32_t length) const;
  void DecryptBuffer(TCipherContext& context, void* buffer, std::uint32_t length) const;

  // ---- Compression ----
  void SetCompressHook(void* owner, TCompressProc* method) noexcept;
  void SetDecompressHook(void* owner, TDecompressProc* method) noexcept;
  // Any failure raises QUARIX_COMPRESS or QUARIX_UNCOMPRESS.
  void CompressBuffer(const void* in, std::uint32_t inLength, std::uint8_t level,
                      std::vector<std::uint8_t>& out) const;
  void DecompressBuffer(const void* in, std::uint32_t inLength, std::vector<std::uint8_t>& out,
                        std::size_t maxOutput = kDefaultDecompressLimit) const;

  // ---- Full text ----
  void SetTextIndexFilterHook(void* owner, TTextIndexFilterProc* method) noexcept;
  void SetTextIndexTokenFilterHook(void* owner, TTextIndexTokenFilterProc* method) noexcept;
  const TEngineHook<TTextIndexFilterProc>& TextIndexFilterHook() const noexcept {
    return textFilterHook_;
  }
  const TEngineHook<TTextIndexTokenFilterProc>& TextIndexTokenFilterHook() const noexcept {
    return wordFilterHook_;
  }

  // ---- Custom functions ----
  void SetFunctionListHook(void* owner, TFunctionListProc* method) noexcept;
  void SetCustomFunctionHook(void* owner, TCustomFunctionProc* method) noexcept;
  // Refills the list through the function-list hook; empty without one.
  void LoadCustomFunctions();
  std::size_t CustomFunctionCount() const noexcept { return functions_.size(); }
  // Without regard to case; null when there is none.
  const TCustomFunctionDesc* FindCustomFunction(std::string_view name) const noexcept;
  // `result` empty afterwards: NULL.
  void CallCustomFunction(std::string_view name, std::uint8_t paramCount,
                          const TFieldDesc* paramDescs, const std::uint8_t* paramValues,
                          std::uint8_t resultType, std::uint32_t& resultSize,
                          std::unique_ptr<std::uint8_t[]>& result) const;

  // ---- Triggers ----
  void SetTriggerHook(void* owner, TTriggerProc* method) noexcept;
  bool HasTriggerHook() const noexcept { return triggerHook_.IsSet(); }
  void SetTriggerErrorHook(void* owner, TTriggerErrorProc* method) noexcept;
  void CallTrigger(std::uint8_t kind, TDataSession* session, std::uint8_t* recordBuffer,
                   std::uint8_t* otherBuffer, std::int32_t recordNumber, TDataCursor* cursor,
                   TDataDirectory* directory) const;
  void CallTriggerError(std::uint8_t kind, TDataSession* session, std::uint8_t& action,
                        const std::exception& error, std::uint8_t* recordBuffer,
                        std::int32_t recordNumber, TDataCursor* cursor,
                        TDataDirectory* directory) const;

  // ---- Server events: the hooks run only on a server engine ----
  void SetServerStartHook(void* owner, TServerStartProc* method) noexcept;
  void SetServerStopHook(void* owner, TServerStopProc* method) noexcept;
  void SetServerLogEventHook(void* owner, TServerLogEventProc* method) noexcept;
  void SetServerLogCountHook(void* owner, TServerLogCountProc* method) noexcept;
  void SetServerLogRecordHook(void* owner, TServerLogRecordProc* method) noexcept;
  void SetServerConnectHook(void* owner, TServerConnectProc* method) noexcept;
  void SetServerReconnectHook(void* owner, TServerReconnectProc* method) noexcept;
  void SetServerLoginHook(void* owner, TServerLoginProc* method) noexcept;
  void SetServerLogoutHook(void* owner, TServerLogoutProc* method) noexcept;
  void SetServerDisconnectHook(void* owner, TServerDisconnectProc* method) noexcept;
  void SetServerScheduledEventHook(void* owner, TServerScheduledEventProc* method) noexcept;
  void SetServerProcedureHook(void* owner, TServerProcedureProc* method) noexcept;

  void CallServerStartHook() const;
  void CallServerStopHook() const;
  // The hook gets a copy.
  void CallServerLogEventHook(const TServerLogRecord& record) const;
  std::int32_t CallServerLogCountHook() const;
  // The record is zero-filled before the hook runs.
  void CallServerLogRecordHook(std::int32_t number, TServerLogRecord& record) const;
  void* CallServerConnectHook(bool encrypted, std::string_view address) const;
  void CallServerReconnectHook(bool encrypted, std::string_view address, void* userData) const;
  void CallServerLoginHook(std::string_view userName, void* userData) const;
  void CallServerLogoutHook(void* userData) const;
  void CallServerDisconnectHook(void* userData, std::string_view lastAddress) const;
  void CallServerScheduledEventHook(std::string_view eventName, bool& completed) const;
  // The output count and data are cleared before the hook runs; the hook
  // runs with the session in application context.
  void CallServerProcedureHook(TDataSession* session, std::string_view procedureName,
                               TProcedureParams& params) const;

 private:
  void GiveBackStorageEnv() noexcept;
  // Frees the custom functions, the server and every file object.
  void ReleaseEngine() noexcept;

  template <typename THook>
  bool ServerHookReady(const THook& hook) const noexcept {
    return IsServer() && hook.IsSet();
  }

  bool active_ = false;
  TEngineType engineType_ = TEngineType::etClient;
  TOSCriticalSection* mainLock_ = nullptr;
  bool separateBufferCaseMapping_ = false;
  std::unique_ptr<TDataServer> server_;
  std::vector<std::unique_ptr<TDataLocale>> locales_;
  std::int64_t maxFileSize_ = 0;
  std::uint32_t maxRecordCount_ = 0;
  std::string lockFileName_{kDefaultLockFileName};
  TLockPositions lockPositions_{};
  std::string signature_;
  TMD5Digest signatureDigest_{};
  std::vector<TCustomFunctionDesc> functions_;

  TEngineHook<TCryptoInitProc> cryptoInitHook_;
  TEngineHook<TEncryptBlockProc> encryptBlockHook_;
  TEngineHook<TDecryptBlockProc> decryptBlockHook_;
  TEngineHook<TCryptoResetProc> cryptoResetHook_;
  TEngineHook<TCompressProc> compressHook_;
  TEngineHook<TDecompressProc> decompressHook_;
  TEngineHook<TTextIndexFilterProc> textFilterHook_;
  TEngineHook<TTextIndexTokenFilterProc> wordFilterHook_;
  TEngineHook<TCustomFunctionProc> customFunctionHook_;
  TEngineHook<TFunctionListProc> functionListHook_;
  TEngineHook<TTriggerProc> triggerHook_;
  TEngineHook<TTriggerErrorProc> triggerErrorHook_;
  TEngineHook<TServerStartProc> serverStartHook_;
  TEngineHook<TServerStopProc> serverStopHook_;
  TEngineHook<TServerLogEventProc> serverLogEventHook_;
  TEngineHook<TServerLogCountProc> serverLogCountHook_;
  TEngineHook<TServerLogRecordProc> serverLogRecordHook_;
  TEngineHook<TServerConnectProc> serverConnectHook_;
  TEngineHook<TServerReconnectProc> serverReconnectHook_;
  TEngineHook<TServerLoginProc> serverLoginHook_;
  TEngineHook<TServerLogoutProc> serverLogoutHook_;
  TEngineHook<TServerDisconnectProc> serverDisconnectHook_;
  TEngineHook<TServerScheduledEventProc> serverScheduledEventHook_;
  TEngineHook<TServerProcedureProc> serverProcedureHook_;

  std::vector<TDataSession*> sessions_;
  TFileRegistry files_;
  TOSCriticalSection* sessionLock_ = nullptr;
};

// The engine object of the process, created with its locales loaded on first
// use. The dataset layer's engine component will hold it.
TDataEngine& GetEngine();
// Destroys the process's engine object so that the next GetEngine builds a
// fresh one. For tests; nothing may use the old object afterwards.
void ResetEngine();

}  // namespace quarix
