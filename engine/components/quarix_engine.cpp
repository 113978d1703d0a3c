/*
 * Joins one process-wide component to the engine object that GetEngine returns. Settings are kept
 * here as UTF-8 and copied down in Windows-1252, while engine callbacks come back through static
 * adapters that find the component from an owner pointer, convert text and fire its events. Engine
 * sessions and directories met in those callbacks are matched to registered components or given a
 * wrapper that the engine object then owns. The session list, session numbers and record cache
 * share one recursive lock. Shutdown runs in a fixed order: sessions are deactivated, the engine
 * stops, sessions are freed, and the engine object goes last.
 */
#include "engine/components/quarix_engine.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/components/field_type_map.h"
#include "engine/components/quarix_database.h"
#include "engine/components/quarix_functions.h"
#include "engine/components/quarix_params.h"
#include "engine/components/quarix_record.h"
#include "engine/components/quarix_session.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/value_conversion.h"
#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"

namespace quarix {

namespace {

// Not recursive, and NewInstance holds it while the component is constructed, so code reached from
// the constructor must not call NewInstance or FreeInstance.
std::mutex gInstanceLock;
TQuarixEngine* gInstance = nullptr;
// What FindSession answers for an empty name. RemoveSession clears it when that session leaves the
// registry, so it does not outlive the session there.
TQuarixSession* gDefaultSession = nullptr;
// True while InitializeComponents has a hold that FinalizeComponents still has to give back.
bool gInitializedHold = false;

constexpr const char* kEngineActive = "Cannot perform this operation when the engine is active";
// Counted in bytes after conversion. Windows-1252 uses one byte per character, so cutting a
// 300-character text to 255 cannot split a character.
constexpr std::size_t kMaxEngineText = 255;

std::string EngineText(const std::string& utf8) {
  return Utf8ToCp1252(utf8).substr(0, kMaxEngineText);
}

// The wrappers that an engine session or directory carries and frees.
struct TSessionHolder : TOwnedComponent {
  // Owning pointer: the wrapper dies with the holder, and the holder belongs to the engine session
  // once SetOwnedComponent has taken it.
  std::unique_ptr<TQuarixSession> Session;
  ~TSessionHolder() override = default;
};
struct TDatabaseHolder : TOwnedComponent {
  std::unique_ptr<TQuarixDatabase> Database;
  ~TDatabaseHolder() override = default;
};

// The cast is valid because each hook is installed with a TQuarixEngine pointer as owner.
// Installing one with a pointer to a base class or a member would break every adapter that uses
// it.
TQuarixEngine* Self(void* owner) { return static_cast<TQuarixEngine*>(owner); }

// ---- Hook adapters: the engine's arguments passed through unchanged ----

void FunctionListHook(void* owner, std::vector<TCustomFunctionDesc>& list, std::size_t capacity) {
  // The list is built anew on each request and then cut to what the engine can take: 120 functions
  // with a capacity of 100 leave the first 100.
  list = Self(owner)->DoFunctionList();
  if (list.size() > capacity) list.resize(capacity);
}

void CustomFunctionHook(void* owner, std::string_view name, std::uint8_t paramCount,
                        const TFieldDesc* paramDescs, std::uint32_t /*maxParams*/,
                        const std::uint8_t* paramValues, std::uint8_t resultType,
                        std::uint32_t& resultSize, std::unique_ptr<std::uint8_t[]>& result) {
  Self(owner)->DoCustomFunction(Cp1252ToUtf8(name), paramCount, paramDescs, paramValues, resultType,
                                resultSize, result);
}

// The two buffers change places on the way: otherBuffer here becomes DoTrigger's recordBuffer.
// Passing them straight through would show handlers the stored values as the current record and
// let them edit the wrong buffer.
void TriggerHook(void* owner, std::uint8_t kind, TDataSession* session, std::uint8_t* recordBuffer,
                 std::uint8_t* otherBuffer, std::int32_t recordNumber, TDataCursor* cursor,
                 TDataDirectory* directory) {
  // The cursor hands the stored values first and the record it is about to
  // write (or has written) second.
  Self(owner)->DoTrigger(kind, session, directory, cursor, recordNumber, otherBuffer, recordBuffer);
}

// The handler's decision travels back through the action reference, which is written after
// DoTriggerError has returned normally.
void TriggerErrorHook(void* owner, std::uint8_t kind, TDataSession* session, std::uint8_t& action,
                      const std::exception& error, std::uint8_t* recordBuffer,
                      std::int32_t recordNumber, TDataCursor* cursor, TDataDirectory* directory) {
  action = Self(owner)->DoTriggerError(kind, session, directory, cursor, recordNumber, recordBuffer,
                                       error);
}

void ServerStartHook(void* owner) {
  if (Self(owner)->OnServerStart) Self(owner)->OnServerStart(Self(owner));
}
void ServerStopHook(void* owner) {
  if (Self(owner)->OnServerStop) Self(owner)->OnServerStop(Self(owner));
}
void ServerLogEventHook(void* owner, const TServerLogRecord& record) {
  if (Self(owner)->OnServerLogEvent) {
    // The handler is given a local copy, so the engine's own record stays out of its reach.
    const TServerLogRecord copy = record;
    Self(owner)->OnServerLogEvent(Self(owner), copy);
  }
}
std::int32_t ServerLogCountHook(void* owner) {
  // Without a handler the engine is told that the log holds no entries.
  std::int32_t count = 0;
  if (Self(owner)->OnServerLogCount) Self(owner)->OnServerLogCount(Self(owner), count);
  return count;
}
void ServerLogRecordHook(void* owner, std::int32_t number, TServerLogRecord& record) {
  if (Self(owner)->OnServerLogRecord) {
    // The copy is written back after the handler returns, so a handler that throws leaves the
    // engine's record as it was.
    TServerLogRecord copy = record;
    Self(owner)->OnServerLogRecord(Self(owner), number, copy);
    record = copy;
  }
}
void* ServerConnectHook(void* owner, bool encrypted, std::string_view address) {
  // Stays null unless the handler sets it. The value goes back to the engine, and the later
  // connection hooks pass the pointer they receive on to their events unchanged.
  void* userData = nullptr;
  if (Self(owner)->OnServerConnect)
    Self(owner)->OnServerConnect(Self(owner), encrypted, std::string(address), userData);
  return userData;
}
void ServerReconnectHook(void* owner, bool encrypted, std::string_view address, void* userData) {
  if (Self(owner)->OnServerReconnect)
    Self(owner)->OnServerReconnect(Self(owner), encrypted, std::string(address), userData);
}
void ServerLoginHook(void* owner, std::string_view userName, void* userData) {
  if (Self(owner)->OnServerLogin)
    Self(owner)->OnServerLogin(Self(owner), Cp1252ToUtf8(userName), userData);
}
void ServerLogoutHook(void* owner, void* userData) {
  if (Self(owner)->OnServerLogout) Self(owner)->OnServerLogout(Self(owner), userData);
}
void ServerDisconnectHook(void* owner, void* userData, std::string_view lastAddress) {
  if (Self(owner)->OnServerDisconnect)
    Self(owner)->OnServerDisconnect(Self(owner), userData, std::string(lastAddress));
}
// The handler reports through completed. With no handler the flag keeps the value the engine gave
// it.
void ServerScheduledEventHook(void* owner, std::string_view eventName, bool& completed) {
  if (Self(owner)->OnServerScheduledEvent)
    Self(owner)->OnServerScheduledEvent(Self(owner), Cp1252ToUtf8(eventName), completed);
}
void ServerProcedureHook(void* owner, TDataSession* session, std::string_view procedureName,
                         TProcedureParams& params) {
  Self(owner)->DoServerProcedure(session, Cp1252ToUtf8(procedureName), params);
}

}  // namespace

// The adapters of the optional hooks need the events, which are private.
struct TQuarixEngineHooks {
  // The adapters in this struct call their event without testing it. That holds because the
  // matching setter installs the adapter while the event is set and removes it when the event is
  // emptied.
  static void CryptoInit(void* owner, const void* key, std::uint32_t keyLength,
                         TCipherContext& context) {
    Self(owner)->onCryptoInit_(Self(owner), key, static_cast<int>(keyLength), context);
  }
  static void EncryptBlock(void* owner, TCipherContext& context, std::uint8_t* block) {
    Self(owner)->onEncryptBlock_(Self(owner), context, block);
  }
  static void DecryptBlock(void* owner, TCipherContext& context, std::uint8_t* block) {
    Self(owner)->onDecryptBlock_(Self(owner), context, block);
  }
  static void CryptoReset(void* owner, TCipherContext& context) {
    Self(owner)->onCryptoReset_(Self(owner), context);
  }
  static void Compress(void* owner, const void* in, std::uint32_t inLength, std::uint8_t level,
                       std::vector<std::uint8_t>& out) {
    Self(owner)->onCompress_(Self(owner), in, static_cast<int>(inLength), level, out);
  }
  static void Decompress(void* owner, const void* in, std::uint32_t inLength,
                         std::vector<std::uint8_t>& out) {
    Self(owner)->onDecompress_(Self(owner), in, static_cast<int>(inLength), out);
  }
  static void TextIndexFilter(void* owner, std::string_view tableName, std::string_view fieldName,
                              std::string& text) {
    // The handler edits a UTF-8 copy in place, and the result is converted back afterwards. If it
    // throws, the engine's text is untouched.
    std::string utf8 = Cp1252ToUtf8(text);
    Self(owner)->onTextIndexFilter_(Self(owner), Cp1252ToUtf8(tableName), Cp1252ToUtf8(fieldName),
                                    utf8);
    text = Utf8ToCp1252(utf8);
  }
  // The word itself cannot be changed here; the handler's answer is the include flag, which starts
  // with the value the engine passed.
  static void TextIndexTokenFilter(void* owner, std::string_view tableName,
                                   std::string_view fieldName, std::string_view word,
                                   bool& include) {
    Self(owner)->onTextIndexTokenFilter_(Self(owner), Cp1252ToUtf8(tableName),
                                         Cp1252ToUtf8(fieldName), Cp1252ToUtf8(word), include);
  }
};

// ---- Instance ----

TQuarixEngine* TQuarixEngine::NewInstance() {
  // The first call creates the component with one hold, the second returns the same object with
  // two, and a third raises an error until FreeInstance gives a hold back.
  std::lock_guard<std::mutex> lock(gInstanceLock);
  if (gInstance == nullptr) {
    gInstance = new TQuarixEngine();
    gInstance->holders_ = 1;
    return gInstance;
  }
  // Tested before the increment, so a refused call leaves the count at 2.
  if (gInstance->holders_ >= 2) db::DatabaseError("An engine component already exists");
  ++gInstance->holders_;
  return gInstance;
}

// Gives back one hold. Going from 2 to 1 returns at once; going from 1 to 0 deletes the component.
// A call without an instance does nothing.
void TQuarixEngine::FreeInstance() {
  TQuarixEngine* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance == nullptr || --gInstance->holders_ > 0) return;
    doomed = gInstance;
  }
  // Deleted with the lock released, because the destructor frees sessions and runs handlers, and
  // any of that code entering NewInstance or FreeInstance would otherwise deadlock.
  delete doomed;
  std::lock_guard<std::mutex> lock(gInstanceLock);
  // Cleared after the destructor has finished, so code that runs during it can still reach the
  // component through Instance().
  gInstance = nullptr;
  gDefaultSession = nullptr;
}

TQuarixEngine* TQuarixEngine::Instance() noexcept { return gInstance; }

TQuarixEngine::TQuarixEngine()
    : db::TComponent(nullptr),
      engine_(&GetEngine()),
      functions_(std::make_unique<TQuarixFunctions>(this)) {
  // The slots need their owner before anyone assigns an event; without it an assignment would
  // store the event but leave the engine's trigger hook uninstalled.
  for (TTriggerEventSlot* t : {&BeforeInsertTrigger, &AfterInsertTrigger, &BeforeUpdateTrigger,
                               &AfterUpdateTrigger, &BeforeDeleteTrigger, &AfterDeleteTrigger})
    t->owner_ = this;
  // Defaults must be in the fields before they are copied down, or the engine would receive unset
  // values.
  ApplyDefaults();
  CopySettingsToEngine();
  InstallFixedHooks();
}

// Sessions are deactivated and freed while the engine object still exists, and the cached records
// go before the cursors they may be attached to. ResetEngine must therefore stay after those
// steps.
TQuarixEngine::~TQuarixEngine() {
  BeginDestroy();
  try {
    // This can fire OnShutdown, so an exception from an application handler may arrive here as
    // well as one from the engine.
    SetActive(false);
  } catch (...) {
    // Going away regardless: the sessions and the engine are freed below.
  }
  FreeSessions();
  records_.clear();
  // Frees the engine object with its sessions and directories, and so the
  // wrappers they carry.
  ResetEngine();
  // From here on Active() answers false and InstallTriggerHook returns early, as both test this
  // pointer.
  engine_ = nullptr;
}

// Fills fields and leaves the engine alone; CopySettingsToEngine has to follow. Buffer limits, the
// filter threshold and the read lock count are not touched here.
void TQuarixEngine::ApplyDefaults() {
  engineType_ = TEngineType::etClient;
  engineSignature_ = std::string(kDefaultEngineSignature);
  largeFileSupport_ = false;
  filterRecordCounts_ = true;
  lockFileName_ = std::string(kDefaultLockFileName);
  const char* extensions[kExtensionCount] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                             ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  for (int i = 0; i < kExtensionCount; ++i) extensions_[i] = extensions[i];
  // Copied by position, so the order must match TLockSetting, whose values index lockSettings_
  // when the settings are copied down.
  const std::uint16_t locks[kLockSettingCount] = {3, 32768, 3, 32768, 3, 32768};
  std::copy(std::begin(locks), std::end(locks), lockSettings_);
  // Resets the whole structure first, so members not named below, such as the two addresses, fall
  // back to their own initial values.
  server_ = TServerSettings();
  server_.ServerName = "DBSRVR";
  server_.ServerDescription = "Quarix Database Server";
  server_.ServerMainPort = 12005;
  server_.ServerMainThreadCacheSize = 10;
  server_.ServerAdminPort = 12006;
  server_.ServerAdminThreadCacheSize = 1;
  server_.ServerEncryptionPassword = "brumaskipol";
  server_.ServerConfigFileName = "dbsrvr.scf";
  server_.ServerConfigPassword = "brumaskipol";
}

// Writes the full set of engine settings on each call, so a caller need not know which one
// changed. Server settings are not part of it; they go to StartEngine in SetActive.
void TQuarixEngine::CopySettingsToEngine() {
  TDataEngine& e = *engine_;
  e.SetEngineType(engineType_);
  e.SetEngineSignature(EngineText(engineSignature_));
  e.LargeFileSupport = largeFileSupport_;
  e.CreateTempTablesInDatabase = createTempTablesInDatabase_;
  // Paired with extensions_ by index, in groups of three: data, index, blob. Entry 4, by default
  // ".ibk", lands in TableIndexBackupExtension. Reordering this list, the defaults or TExtension
  // alone would give files the wrong extension.
  std::string* targets[kExtensionCount] = {
      &e.TableDataExtension,        &e.TableIndexExtension,        &e.TableBlobExtension,
      &e.TableDataBackupExtension,  &e.TableIndexBackupExtension,  &e.TableBlobBackupExtension,
      &e.TableDataUpgradeExtension, &e.TableIndexUpgradeExtension, &e.TableBlobUpgradeExtension,
      &e.TableDataTempExtension,    &e.TableIndexTempExtension,    &e.TableBlobTempExtension};
  for (int i = 0; i < kExtensionCount; ++i) *targets[i] = EngineText(extensions_[i]);
  e.MaxTableDataBufferSize = maxDataBufferSize_;
  e.MaxTableDataBufferCount = maxDataBufferCount_;
  e.MaxTableIndexBufferSize = maxIndexBufferSize_;
  e.MaxTableIndexBufferCount = maxIndexBufferCount_;
  e.MaxTableBlobBufferSize = maxBlobBufferSize_;
  e.MaxTableBlobBufferCount = maxBlobBufferCount_;
  e.TableFilterIndexThreshhold = filterIndexThreshhold_;
  e.TableReadLockWaitTime = lockSettings_[lsReadWaitTime];
  e.TableReadLockRetryCount = lockSettings_[lsReadRetryCount];
  e.TableWriteLockWaitTime = lockSettings_[lsWriteWaitTime];
  e.TableWriteLockRetryCount = lockSettings_[lsWriteRetryCount];
  e.TableTransLockWaitTime = lockSettings_[lsTransWaitTime];
  e.TableTransLockRetryCount = lockSettings_[lsTransRetryCount];
  e.TableMaxReadLockCount = maxReadLockCount_;
}

// Apart from the trigger hook, these stay installed for the life of the component. The server
// adapters test their event at call time, so those events can be assigned or emptied without
// telling the engine.
void TQuarixEngine::InstallFixedHooks() {
  TDataEngine& e = *engine_;
  e.SetFunctionListHook(this, &FunctionListHook);
  InstallTriggerHook();
  e.SetTriggerErrorHook(this, &TriggerErrorHook);
  e.SetServerStartHook(this, &ServerStartHook);
  e.SetServerStopHook(this, &ServerStopHook);
  e.SetServerLogEventHook(this, &ServerLogEventHook);
  e.SetServerLogCountHook(this, &ServerLogCountHook);
  e.SetServerLogRecordHook(this, &ServerLogRecordHook);
  e.SetServerConnectHook(this, &ServerConnectHook);
  e.SetServerReconnectHook(this, &ServerReconnectHook);
  e.SetServerLoginHook(this, &ServerLoginHook);
  e.SetServerLogoutHook(this, &ServerLogoutHook);
  e.SetServerDisconnectHook(this, &ServerDisconnectHook);
  e.SetServerScheduledEventHook(this, &ServerScheduledEventHook);
  e.SetServerProcedureHook(this, &ServerProcedureHook);
}

// One assigned slot is enough to install the hook for all six kinds, and DoTrigger then skips the
// empty ones. With no slot assigned the engine gets a null hook and need not call out for each
// record.
void TQuarixEngine::InstallTriggerHook() noexcept {
  if (engine_ == nullptr) return;
  const bool any = BeforeInsertTrigger || AfterInsertTrigger || BeforeUpdateTrigger ||
                   AfterUpdateTrigger || BeforeDeleteTrigger || AfterDeleteTrigger;
  if (any)
    engine_->SetTriggerHook(this, &TriggerHook);
  else
    engine_->SetTriggerHook(nullptr, nullptr);
}

TTriggerEventSlot& TTriggerEventSlot::operator=(TTriggerEvent event) {
  // Stored before the owner is told, since InstallTriggerHook reads the slots to decide whether a
  // hook is needed.
  event_ = std::move(event);
  if (owner_ != nullptr) owner_->InstallTriggerHook();
  return *this;
}

// ---- Active ----

bool TQuarixEngine::Active() const { return engine_ != nullptr && engine_->Active(); }

// Loading is exempt so that stored settings can be applied while the component is being read in,
// whatever the engine's state.
void TQuarixEngine::CheckInactive() const {
  if (Active() && !HasState(db::csLoading)) db::DatabaseError(kEngineActive);
}

void TQuarixEngine::SetActive(bool value) {
  // While loading, the request is just remembered. Starting now would run the engine with settings
  // that have not been read yet; Loaded applies the value afterwards.
  if (HasState(db::csLoading)) {
    streamedActive_ = value;
    return;
  }
  // Asking for the current state does nothing, so OnStartup and OnShutdown do not fire a second
  // time.
  if (value == Active()) return;
  if (value) {
    // Fired while the engine is still inactive and before server_ is copied, so settings changed
    // by the handler take part in this start.
    if (OnStartup) OnStartup(this);
    // Conversion and cutting are done on a copy, which leaves the full UTF-8 texts in server_ for
    // the property readers.
    TServerSettings s = server_;
    for (std::string* text :
         {&s.ServerName, &s.ServerDescription, &s.ServerMainAddress, &s.ServerAdminAddress,
          &s.ServerEncryptionPassword, &s.ServerConfigFileName, &s.ServerConfigPassword})
      *text = EngineText(*text);
    CopySettingsToEngine();
    engine_->StartEngine(EngineText(lockFileName_), s);
    // If either listener fails, the engine is stopped again and the exception goes on to the
    // caller, so a failed start does not leave it half running.
    try {
      StartAdminServer(*engine_);
      StartMainServer(*engine_);
    } catch (...) {
      // A server that cannot listen is no running server.
      engine_->StopEngine();
      throw;
    }
  } else {
    // Sessions close while the engine they use is still running. OnShutdown comes last, when the
    // engine has already stopped.
    DeactivateSessions();
    engine_->StopEngine();
    if (OnShutdown) OnShutdown(this);
  }
}

void TQuarixEngine::Loaded() {
  // The base call goes first: as long as csLoading is set, SetActive would merely store the value
  // again and the engine would not start.
  db::TComponent::Loaded();
  SetActive(streamedActive_);
}

// ---- Settings ----

void TQuarixEngine::SetEngineType(TEngineType value) {
  // When Changing answers false, the setter leaves both the field and the engine alone. The other
  // setters below follow the same pattern.
  if (!Changing(engineType_, value)) return;
  engineType_ = value;
  engine_->SetEngineType(value);
}

void TQuarixEngine::SetEngineSignature(const std::string& value) {
  if (!Changing(engineSignature_, value)) return;
  // The field keeps the text as given, while the engine gets the converted form of at most 255
  // bytes.
  engineSignature_ = value;
  engine_->SetEngineSignature(EngineText(value));
}

void TQuarixEngine::SetFunctions(const TQuarixFunctions& value) {
  // The new list is not pushed down. FunctionListHook builds it from functions_ when the engine
  // asks.
  CheckInactive();
  functions_->Assign(&value);
}

void TQuarixEngine::SetLargeFileSupport(bool value) {
  if (!Changing(largeFileSupport_, value)) return;
  largeFileSupport_ = value;
  engine_->LargeFileSupport = value;
}

void TQuarixEngine::SetLockFileName(const std::string& value) {
  if (!Changing(lockFileName_, value)) return;
  // Not forwarded here; SetActive hands the name to StartEngine, so it counts from the next start.
  lockFileName_ = value;
}

// Values below the minimum are raised to it without an error: a data buffer size of 1000 is stored
// as 8192. The engine receives the raised value, not the one asked for.
#define QUARIX_BUFFER_SETTING(Setter, field, minimum, engineField) \
  void TQuarixEngine::Setter(std::int32_t value) {                 \
    if (!Changing(field, value)) return;                           \
    field = std::max<std::int32_t>(value, minimum);                \
    engine_->engineField = field;                                  \
  }
QUARIX_BUFFER_SETTING(SetMaxTableDataBufferSize, maxDataBufferSize_, 8192, MaxTableDataBufferSize)
QUARIX_BUFFER_SETTING(SetMaxTableDataBufferCount, maxDataBufferCount_, 16, MaxTableDataBufferCount)
QUARIX_BUFFER_SETTING(SetMaxTableIndexBufferSize, maxIndexBufferSize_, 32768,
                      MaxTableIndexBufferSize)
QUARIX_BUFFER_SETTING(SetMaxTableIndexBufferCount, maxIndexBufferCount_, 8,
                      MaxTableIndexBufferCount)
QUARIX_BUFFER_SETTING(SetMaxTableBlobBufferSize, maxBlobBufferSize_, 8192, MaxTableBlobBufferSize)
QUARIX_BUFFER_SETTING(SetMaxTableBlobBufferCount, maxBlobBufferCount_, 32, MaxTableBlobBufferCount)
#undef QUARIX_BUFFER_SETTING

void TQuarixEngine::SetExtension(TExtension which, const std::string& value) {
  if (!Changing(extensions_[which], value)) return;
  // An empty extension would let a backup or temporary file take the very
  // name of the table's data file.
  if (value.empty()) db::DatabaseError("Cannot use an empty file extension");
  // The dot is optional for callers: "bak" becomes ".bak", and ".bak" stays as it is. Reading
  // value[0] relies on the empty text having been refused above.
  extensions_[which] = value[0] == '.' ? value : "." + value;
  // Copies the whole set, because the mapping from an extension's index to its engine member is
  // kept in that method alone.
  CopySettingsToEngine();
}

void TQuarixEngine::SetCreateTempTablesInDatabase(bool value) {
  if (!Changing(createTempTablesInDatabase_, value)) return;
  createTempTablesInDatabase_ = value;
  engine_->CreateTempTablesInDatabase = value;
}

void TQuarixEngine::SetTableFilterIndexThreshhold(std::uint8_t value) {
  if (!Changing(filterIndexThreshhold_, value)) return;
  // A value over 100 is ignored without an error and the old one stays in force; 100 itself is
  // accepted.
  if (value > 100) return;
  filterIndexThreshhold_ = value;
  engine_->TableFilterIndexThreshhold = value;
}

void TQuarixEngine::SetLockSetting(TLockSetting which, std::uint16_t value) {
  if (!Changing(lockSettings_[which], value)) return;
  lockSettings_[which] = value;
  // As with the extensions, the mapping from index to engine member is in CopySettingsToEngine.
  CopySettingsToEngine();
}

void TQuarixEngine::SetTableMaxReadLockCount(std::uint16_t value) {
  if (!Changing(maxReadLockCount_, value)) return;
  // Zero is ignored and the previous limit stays, so the engine is not given a limit of no read
  // locks from here.
  if (value == 0) return;
  maxReadLockCount_ = value;
  engine_->TableMaxReadLockCount = value;
}

// These setters change server_ and nothing else. The engine sees the values when SetActive passes
// a converted copy to StartEngine.
#define QUARIX_SERVER_SETTING(Setter, Type, member) \
  void TQuarixEngine::Setter(Type value) {          \
    if (!Changing(server_.member, value)) return;   \
    server_.member = value;                         \
  }
QUARIX_SERVER_SETTING(SetServerName, const std::string&, ServerName)
QUARIX_SERVER_SETTING(SetServerDescription, const std::string&, ServerDescription)
QUARIX_SERVER_SETTING(SetServerMainAddress, const std::string&, ServerMainAddress)
QUARIX_SERVER_SETTING(SetServerMainPort, std::int32_t, ServerMainPort)
QUARIX_SERVER_SETTING(SetServerMainThreadCacheSize, std::int32_t, ServerMainThreadCacheSize)
QUARIX_SERVER_SETTING(SetServerAdminAddress, const std::string&, ServerAdminAddress)
QUARIX_SERVER_SETTING(SetServerAdminPort, std::int32_t, ServerAdminPort)
QUARIX_SERVER_SETTING(SetServerAdminThreadCacheSize, std::int32_t, ServerAdminThreadCacheSize)
QUARIX_SERVER_SETTING(SetServerEncryptedOnly, bool, ServerEncryptedOnly)
QUARIX_SERVER_SETTING(SetServerEncryptionPassword, const std::string&, ServerEncryptionPassword)
QUARIX_SERVER_SETTING(SetServerConfigFileName, const std::string&, ServerConfigFileName)
QUARIX_SERVER_SETTING(SetServerConfigPassword, const std::string&, ServerConfigPassword)
#undef QUARIX_SERVER_SETTING

// ---- Session registry ----

void TQuarixEngine::AddSession(TQuarixSession* session) {
  // Registration order matters: name lookup takes the first match, and shutdown walks the list
  // from the newest session back.
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  sessions_.push_back(session);
}

void TQuarixEngine::RemoveSession(TQuarixSession* session) {
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  // Removing a session that is not registered is harmless, as the erased range is then empty.
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  // Without this, FindSession with an empty name would go on handing out a pointer to a session
  // that has left.
  if (session == gDefaultSession) gDefaultSession = nullptr;
}

void TQuarixEngine::DeactivateSessions() {
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  // Works on a copy, since deactivating a session may change sessions_ and would invalidate
  // iterators into it. The newest session goes first.
  const std::vector<TQuarixSession*> list = sessions_;
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->SetActive(false);
}

void TQuarixEngine::FreeSessions() {
  // Held across the deletes. The lock is recursive, so a session's destructor can enter
  // RemoveSession on this thread without blocking.
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  const std::vector<TQuarixSession*> list = sessions_;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // Wrappers belong to their engine sessions, which free them.
    if ((*it)->OwnedByEngine()) continue;
    if (std::find(sessions_.begin(), sessions_.end(), *it) == sessions_.end()) continue;
    delete *it;
  }
}

int TQuarixEngine::GetSessionCount() const {
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  return static_cast<int>(sessions_.size());
}

TQuarixSession* TQuarixEngine::GetSession(int index) const {
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  // The bounds check of at() covers negative indexes too: -1 turns into a huge unsigned number and
  // throws std::out_of_range.
  return sessions_.at(static_cast<std::size_t>(index));
}

// An empty name means the default session, which can be null. An unknown name also gives null;
// callers that want an error use SessionByName.
TQuarixSession* TQuarixEngine::FindSession(const std::string& name) const {
  if (name.empty()) return gDefaultSession;
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  // Both names are compared in Windows-1252, the form SameTextFold is given for each registered
  // session as well.
  const std::string key = Utf8ToCp1252(name);
  for (TQuarixSession* s : sessions_)
    if (SameTextFold(Utf8ToCp1252(s->SessionName()), key)) return s;
  return nullptr;
}

TQuarixSession* TQuarixEngine::SessionByName(const std::string& name) const {
  TQuarixSession* s = FindSession(name);
  if (s == nullptr) db::DatabaseErrorFmt("Session name '%s' is not valid", {name});
  return s;
}

// Hands out the lowest free number. With 0, 1 and 2 taken and 1 released, the next calls return 1
// and then 3.
int TQuarixEngine::AllocSessionNumber() {
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  for (std::size_t i = 0; i < sessionNumbers_.size(); ++i)
    if (!sessionNumbers_[i]) {
      sessionNumbers_[i] = true;
      return static_cast<int>(i);
    }
  sessionNumbers_.push_back(true);
  return static_cast<int>(sessionNumbers_.size() - 1);
}

void TQuarixEngine::ReleaseSessionNumber(int number) {
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  // Numbers out of range are ignored. The list does not shrink; the slot is marked free for
  // AllocSessionNumber to find.
  if (number >= 0 && static_cast<std::size_t>(number) < sessionNumbers_.size())
    sessionNumbers_[static_cast<std::size_t>(number)] = false;
}

std::string TQuarixEngine::DateToAnsiStr(TDateTime date) {
  int y = 0, m = 0, d = 0;
  // A value that cannot be decoded gives an empty text, not an error.
  if (!TryDecodeDate(date, y, m, d)) return {};
  char text[16];
  // Zero padding keeps the parts at a fixed width: year 987, month 3, day 5 gives 0987-03-05.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// ---- Events with hooks ----

#define QUARIX_HOOKED_EVENT(Setter, member, EventType, EngineSetter, Adapter) \
  void TQuarixEngine::Setter(EventType e) {                                   \
    member = std::move(e);                                                    \
    if (member)                                                               \
      engine_->EngineSetter(this, &TQuarixEngineHooks::Adapter);              \
    else                                                                      \
      engine_->EngineSetter(nullptr, nullptr);                                \
  }
// Each generated setter stores the event first and then installs its adapter, or passes a null
// hook for an empty event. The engine is thus told that there is no handler and does not call an
// adapter with nothing behind it.
QUARIX_HOOKED_EVENT(SetOnCryptoInit, onCryptoInit_, TCryptoInitEvent, SetCryptoInitHook, CryptoInit)
QUARIX_HOOKED_EVENT(SetOnEncryptBlock, onEncryptBlock_, TEncryptBlockEvent, SetEncryptBlockHook,
                    EncryptBlock)
QUARIX_HOOKED_EVENT(SetOnDecryptBlock, onDecryptBlock_, TDecryptBlockEvent, SetDecryptBlockHook,
                    DecryptBlock)
QUARIX_HOOKED_EVENT(SetOnCryptoReset, onCryptoReset_, TCryptoResetEvent, SetCryptoResetHook,
                    CryptoReset)
QUARIX_HOOKED_EVENT(SetOnCompress, onCompress_, TCompressEvent, SetCompressHook, Compress)
QUARIX_HOOKED_EVENT(SetOnDecompress, onDecompress_, TDecompressEvent, SetDecompressHook, Decompress)
QUARIX_HOOKED_EVENT(SetOnTextIndexFilter, onTextIndexFilter_, TTextIndexFilterEvent,
                    SetTextIndexFilterHook, TextIndexFilter)
QUARIX_HOOKED_EVENT(SetOnTextIndexTokenFilter, onTextIndexTokenFilter_, TTextIndexTokenFilterEvent,
                    SetTextIndexTokenFilterHook, TextIndexTokenFilter)
#undef QUARIX_HOOKED_EVENT

void TQuarixEngine::SetOnCustomFunction(TCustomFunctionEvent e) {
  // Written out by hand because its adapter is a free function, while the macro names members of
  // TQuarixEngineHooks.
  onCustomFunction_ = std::move(e);
  if (onCustomFunction_)
    engine_->SetCustomFunctionHook(this, &CustomFunctionHook);
  else
    engine_->SetCustomFunctionHook(nullptr, nullptr);
}

// ---- Custom functions ----

std::vector<TCustomFunctionDesc> TQuarixEngine::DoFunctionList() {
  return functions_->BuildFunctionList();
}

namespace {

// Bytes of a value of the engine type, for the fixed-size types.
std::uint16_t FixedValueSize(std::uint8_t type) {
  // Zero means that the type has no fixed size here, and DoCustomFunction takes it as a result it
  // cannot deliver. Types 1 and 3 are sized by that method itself.
  switch (type) {
    case 2:
    case 6:
    case 10:
      return 4;
    case 4:
    case 5:
    case 12:
      return 2;
    case 7:
    case 11:
    case 18:
      return 8;
    case 8:
      return static_cast<std::uint16_t>(kBcdSize);
    default:
      return 0;
  }
}

}  // namespace

void TQuarixEngine::DoCustomFunction(const std::string& functionName, std::uint8_t paramCount,
                                     const TFieldDesc* paramDescs, const std::uint8_t* paramValues,
                                     std::uint8_t resultType, std::uint32_t& resultSize,
                                     std::unique_ptr<std::uint8_t[]>& result) {
  // Cleared at the start so that each early return below hands the engine a null buffer of size 0,
  // meaning no value.
  result.reset();
  resultSize = 0;
  TQuarixParams params(this);
  std::size_t bufferSize = 0;
  // Finds the end of the furthest parameter, counting one extra byte for each besides its data.
  // Offsets 0 and 5 with sizes 4 and 21 end at 5 and 27, so 27 bytes are passed on; no parameters
  // give 0.
  for (std::uint8_t i = 0; i < paramCount; ++i)
    bufferSize =
        std::max<std::size_t>(bufferSize, paramDescs[i].RecordOffset + 1u + paramDescs[i].Size);
  params.LoadFromDescriptors(paramCount, paramDescs, paramValues, bufferSize);
  // Starts as Null, so a missing handler and a handler that sets nothing both end in the return
  // below.
  db::Variant value = db::Variant::Null();
  if (onCustomFunction_) onCustomFunction_(this, functionName, params, value);
  if (value.IsNull() || value.IsEmpty()) return;

  // Type 3 skips the conversion and the length limit of ordinary text. The size includes the
  // closing zero byte, so "abc" gives 4; a value that is not a string gives no result.
  if (resultType == 3) {
    if (!value.IsString()) return;
    const std::string text = Utf8ToCp1252(value.AsString());
    resultSize = static_cast<std::uint32_t>(text.size() + 1);
    result = std::make_unique<std::uint8_t[]>(resultSize);
    std::memcpy(result.get(), text.c_str(), resultSize);
    return;
  }

  // The value in its own engine type first; the buffer is sized to it.
  std::vector<std::uint8_t> buffer(kMaxStringParamLength + 1, 0);
  // These three describe the value as it lies in the buffer, and ConvertValue needs them to match
  // the bytes written by the chosen case.
  std::uint8_t type = 0;
  std::uint16_t size = 0;
  std::uint8_t scale = 0;
  switch (value.VarType()) {
    case db::varSmallint:
    case db::varByte: {
      // An unsigned byte fits in 16 signed bits, so both types can share this form.
      const auto v = static_cast<std::int16_t>(value.AsInteger());
      std::memcpy(buffer.data(), &v, 2);
      type = 5;
      size = 2;
      break;
    }
    case db::varInteger:
    case db::varWord: {
      // A word can reach 65535, which would turn negative in 16 signed bits; that is why it is
      // stored in 32.
      const std::int32_t v = value.AsInteger();
      std::memcpy(buffer.data(), &v, 4);
      type = 6;
      size = 4;
      break;
    }
    case db::varDouble: {
      const double v = value.AsDouble();
      std::memcpy(buffer.data(), &v, 8);
      type = 7;
      size = 8;
      break;
    }
    case db::varCurrency: {
      // Currency is held as an integer with four implied decimals, so 12.34 arrives as 123400 and
      // the scale of 4 puts the point back.
      const TBcd bcd = CurrencyToBCD(value.AsCurrency().scaled, 4);
      std::memcpy(buffer.data(), bcd.data(), bcd.size());
      type = 8;
      size = static_cast<std::uint16_t>(kBcdSize);
      scale = 4;
      break;
    }
    case db::varDate: {
      double stored = 0;
      // A date with no stored form ends the call without a result.
      if (!DateTimeToStoredTimeStamp(value.AsDateTime(), stored)) return;
      std::memcpy(buffer.data(), &stored, 8);
      type = 11;
      size = 8;
      break;
    }
    case db::varBoolean: {
      const std::uint16_t v = value.AsBoolean() ? 1 : 0;
      std::memcpy(buffer.data(), &v, 2);
      type = 4;
      size = 2;
      break;
    }
    case db::varString: {
      std::string text = Utf8ToCp1252(value.AsString());
      // A text result holds at most what a text value of the engine holds.
      if (resultType == 1 && text.size() > kMaxStringParamLength)
        text.resize(kMaxStringParamLength);
      // The buffer grows for a long text but is not shrunk for a short one, which leaves room for
      // a conversion that produces a longer text.
      if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1, 0);
      std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
      type = 1;
      // Capped because the size has 16 bits: a text of 65535 characters plus its zero byte would
      // otherwise wrap to 0.
      size = static_cast<std::uint16_t>(std::min<std::size_t>(text.size() + 1, UINT16_MAX));
      break;
    }
    default:
      return;
  }
  // Type 8 gets the same four decimals as the currency case above; the other types carry no scale.
  const std::uint8_t targetScale = resultType == 8 ? 4 : 0;
  std::uint16_t targetSize = resultType == 1 ? static_cast<std::uint16_t>(kMaxStringParamLength + 1)
                                             : FixedValueSize(resultType);
  // Reached for result types that FixedValueSize does not know; the engine then receives no value.
  if (targetSize == 0) return;
  // Converts in place: the buffer holds the source value before the call and the result after it.
  if (!ConvertValue(type, size, scale, resultType, targetSize, targetScale, buffer)) return;
  if (resultType == 1) {
    // Text is sent at its real length instead of the full field size, so "abc" becomes 4 bytes
    // with its zero. The search is bounded by the buffer in case no zero is found.
    const std::size_t length =
        strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size() - 1);
    targetSize = static_cast<std::uint16_t>(std::min(length, kMaxStringParamLength) + 1);
    buffer[targetSize - 1] = 0;
  }
  resultSize = targetSize;
  result = std::make_unique<std::uint8_t[]>(resultSize);
  std::memcpy(result.get(), buffer.data(), resultSize);
}

// ---- Wrappers ----

TQuarixSession* TQuarixEngine::SessionComponentOf(TDataSession* session) {
  if (session == nullptr) return nullptr;
  {
    // Registered sessions are tried first, so an application's own component is reported to
    // handlers in preference to a wrapper. The lock is dropped before a wrapper is made.
    std::lock_guard<std::recursive_mutex> lock(registryLock_);
    for (TQuarixSession* s : sessions_)
      if (s->EngineSession() == session) return s;
  }
  if (auto* holder = dynamic_cast<TSessionHolder*>(session->OwnedComponent())) {
    // Stopping the engine lets every session component go, wrappers too.
    if (holder->Session->EngineSession() != session) holder->Session->AttachEngineSession(session);
    return holder->Session.get();
  }
  auto holder = std::make_unique<TSessionHolder>();
  holder->Session = std::make_unique<TQuarixSession>(nullptr);
  // Marks the wrapper so that FreeSessions passes over it; the engine session deletes it, and a
  // second delete would follow without the mark.
  holder->Session->SetOwnedByEngine(true);
  holder->Session->AttachEngineSession(session);
  // Taken before the move, after which holder is empty.
  TQuarixSession* made = holder->Session.get();
  session->SetOwnedComponent(std::move(holder));
  return made;
}

TQuarixDatabase* TQuarixEngine::DatabaseComponentOf(TDataDirectory* directory) {
  if (directory == nullptr) return nullptr;
  TQuarixSession* session = SessionComponentOf(&directory->Session());
  // A database component already open on this directory wins over a wrapper. The session cannot be
  // null here, since it is looked up from a reference.
  for (int i = 0; i < session->DatabaseCount(); ++i)
    if (session->Databases(i)->Handle() == directory) return session->Databases(i);
  if (auto* holder = dynamic_cast<TDatabaseHolder*>(directory->OwnedComponent()))
    return holder->Database.get();
  // The new wrapper is handed to the directory below, so later calls for the same directory find
  // it again and it lives as long as its holder does.
  auto holder = std::make_unique<TDatabaseHolder>();
  holder->Database = std::make_unique<TQuarixDatabase>(nullptr);
  holder->Database->LinkTo(session);
  holder->Database->AttachDirectory(directory);
  TQuarixDatabase* made = holder->Database.get();
  directory->SetOwnedComponent(std::move(holder));
  return made;
}

TQuarixRecord* TQuarixEngine::RecordOf(TDataCursor* cursor) {
  // One record is kept for each live cursor and reused, which lets an after trigger find and close
  // the edit that its before trigger opened.
  std::lock_guard<std::recursive_mutex> lock(registryLock_);
  // Cursors do not tell when they go; drop the records of those gone.
  for (auto it = records_.begin(); it != records_.end();) {
    if (!TSafeObject::IsValidObject(it->first))
      it = records_.erase(it);
    else
      ++it;
  }
  // The index operator creates an empty slot for a new cursor, filled on the next line. The record
  // is held by pointer, so its address stays the same when the map changes.
  auto& slot = records_[cursor];
  if (slot == nullptr) slot = std::make_unique<TQuarixRecord>();
  return slot.get();
}

// ---- Triggers ----

void TQuarixEngine::DoTrigger(std::uint8_t kind, TDataSession* session, TDataDirectory* directory,
                              TDataCursor* cursor, std::int32_t recordNumber,
                              std::uint8_t* recordBuffer, std::uint8_t* otherBuffer) {
  // Indexed by kind, so the order is fixed: 0 and 1 for insert, 2 and 3 for update, 4 and 5 for
  // delete, with the before event at the even number.
  const TTriggerEventSlot* events[6] = {&BeforeInsertTrigger, &AfterInsertTrigger,
                                        &BeforeUpdateTrigger, &AfterUpdateTrigger,
                                        &BeforeDeleteTrigger, &AfterDeleteTrigger};
  if (std::none_of(std::begin(events), std::end(events), [](auto* e) { return bool(*e); })) return;
  // Must stay ahead of the table lookup below, which has six entries.
  if (kind > 5 || cursor == nullptr) return;
  TQuarixSession* sessionComponent = SessionComponentOf(session);
  TQuarixDatabase* databaseComponent = DatabaseComponentOf(directory);
  TQuarixRecord* record = RecordOf(cursor);
  const TTriggerEventSlot& event = *events[kind];
  const bool before = kind % 2 == 0;
  const std::span<std::uint8_t> recordSpan(recordBuffer, cursor->GetRecordSize());
  // The entry after kind is the matching after event, so blobs are opened in the before step even
  // if just the after handler is assigned. A before delete, 4, looks at 5, the last entry.
  if ((kind == TRIGGER_BEFOREUPDATE || kind == TRIGGER_BEFOREDELETE) &&
      (*events[kind] || *events[kind + 1]) && cursor->GetBlobFieldCount() > 0)
    cursor->Blobs().OpenRecordBlobs(recordSpan, true);
  const std::string tableName = Cp1252ToUtf8(cursor->GetDisplayName());
  if (before) {
    if (!event) return;
    // An edit already open on this very buffer is kept with its changes, as happens when
    // DoTriggerError asked for a retry. An edit on another buffer is a leftover and is cancelled
    // before the record is attached anew.
    if (!record->IsEditing() || record->DataSet().RecordBuffer() != recordBuffer) {
      if (record->IsEditing()) record->DataSet().Cancel();
      record->Attach(cursor, recordNumber, recordBuffer, otherBuffer, true);
      record->Edit();
    }
    try {
      event(this, sessionComponent, databaseComponent, tableName, record);
    } catch (const EQuarixEngineError&) {
      // Closes the edit before the error leaves, so the next operation on this cursor does not
      // meet a half-finished record.
      record->Finish();
      throw;
    } catch (const std::exception& e) {
      record->Finish();
      // Other exceptions are turned into an engine error that names the table. The name is already
      // in the engine's code page; the message is converted from UTF-8 and cut to 255 bytes.
      engine_->RaiseError(QUARIX_TRIGGERERROR,
                          {.TableName = cursor->GetDisplayName(),
                           .Message = Utf8ToCp1252(e.what()).substr(0, kMaxEngineText)});
    } catch (...) {
      record->Finish();
      throw;
    }
    // The edit stays open on purpose of the sequence: the after trigger or DoTriggerError finishes
    // it.
    return;
  }
  // Done before the event test, so an edit opened by the before trigger is closed even when no
  // after handler is assigned.
  if (record->IsEditing()) record->Finish();
  if (!event) return;
  // Attached without a call to Edit, unlike the before branch: the record has already been
  // written.
  record->Attach(cursor, recordNumber, recordBuffer, otherBuffer, true);
  try {
    event(this, sessionComponent, databaseComponent, tableName, record);
  } catch (const EQuarixEngineError&) {
    throw;
  } catch (const std::exception& e) {
    engine_->RaiseError(QUARIX_TRIGGERERROR,
                        {.TableName = cursor->GetDisplayName(),
                         .Message = Utf8ToCp1252(e.what()).substr(0, kMaxEngineText)});
  }
}

std::uint8_t TQuarixEngine::DoTriggerError(std::uint8_t kind, TDataSession* session,
                                           TDataDirectory* directory, TDataCursor* cursor,
                                           std::int32_t recordNumber, std::uint8_t* recordBuffer,
                                           const std::exception& error) {
  // With no error handler at all, the operation fails without any wrappers being made.
  if (!OnInsertError && !OnUpdateError && !OnDeleteError) return TRIGGER_ACTION_FAIL;
  TQuarixSession* sessionComponent = SessionComponentOf(session);
  TQuarixDatabase* databaseComponent = DatabaseComponentOf(directory);
  if (cursor == nullptr) return TRIGGER_ACTION_FAIL;
  TQuarixRecord* record = RecordOf(cursor);
  // Numbered differently from DoTrigger: 1 selects the update handler here, whereas there it is
  // the after insert event. Any other number finds no handler and ends in failure.
  const TErrorEvent* event = kind == 0   ? &OnInsertError
                             : kind == 1 ? &OnUpdateError
                             : kind == 3 ? &OnDeleteError
                                         : nullptr;
  // A handler that leaves the action alone lets the operation fail.
  db::TDataAction action = db::daFail;
  if (event != nullptr && *event) {
    // If the before trigger left its edit open on this buffer, the handler continues with those
    // values. Otherwise a fresh edit starts, with the same buffer passed twice because no second
    // one is supplied here.
    if (!record->IsEditing() || record->DataSet().RecordBuffer() != recordBuffer) {
      if (record->IsEditing()) record->DataSet().Cancel();
      record->Attach(cursor, recordNumber, recordBuffer, recordBuffer, true);
      record->Edit();
    }
    (*event)(this, sessionComponent, databaseComponent, Cp1252ToUtf8(cursor->GetDisplayName()),
             record, error, action);
  }
  // A retry keeps the edit open, so corrections made by the handler are still there when DoTrigger
  // runs again on the same buffer.
  if (action != db::daRetry && record->IsEditing()) record->Finish();
  switch (action) {
    case db::daAbort:
      return TRIGGER_ACTION_ABORT;
    case db::daRetry:
      return TRIGGER_ACTION_RETRY;
    default:
      return TRIGGER_ACTION_FAIL;
  }
}

// ---- Server procedures ----

void TQuarixEngine::DoServerProcedure(TDataSession* session, const std::string& procedureName,
                                      TProcedureParams& params) {
  // Emptied first, so that without a handler the caller gets zero output parameters and not old
  // data.
  params.OutCount = 0;
  params.OutData.clear();
  if (!OnServerProcedure) return;
  TQuarixSession* serverSession = SessionComponentOf(session);
  // The parameters live on the session, and the handler reaches them there, as it is given the
  // session and not the list. The engine session must not be null, since its component is used at
  // once.
  TQuarixParams& procedureParams = serverSession->ProcedureParams();
  procedureParams.UnpackBlock(params.InCount, params.InData, params.InSize);
  OnServerProcedure(this, serverSession, procedureName);
  // Input and output share one list, so whatever the handler leaves in it is sent back, including
  // inputs it did not touch.
  params.OutData = procedureParams.PackBlock();
  params.OutCount = static_cast<std::uint16_t>(procedureParams.Count());
}

// ---- The unit ----

void InitializeComponents() {
  // Calling again while the hold is in place does nothing, so there is one hold however often this
  // runs.
  if (gInitializedHold && gInstance != nullptr) return;
  // Uses one of the two holds, which leaves one for a component created by the application. The
  // instance must exist before the session does, so that a GetEngineComponent call made meanwhile
  // finds it and does not come back here.
  TQuarixEngine::NewInstance();
  gInitializedHold = true;
  auto* session = new TQuarixSession(nullptr);
  session->SetSessionName(kDefaultSessionName);
  gDefaultSession = session;
}

void FinalizeComponents() {
  if (!gInitializedHold) return;
  // Cleared first, so a repeated call returns at once and does not give back a hold that belongs
  // to someone else. The component survives if another holder remains.
  gInitializedHold = false;
  TQuarixEngine::FreeInstance();
}

TQuarixEngine* GetEngineComponent() {
  // Created on first use, and again if it is asked for after the last hold was given back.
  if (gInstance == nullptr) InitializeComponents();
  return gInstance;
}

TQuarixSession* GetDefaultSession() {
  // Called for its side effect of creating the default session. The result can still be null, for
  // instance when the default session was removed while the instance lived on.
  GetEngineComponent();
  return gDefaultSession;
}

}  // namespace quarix
