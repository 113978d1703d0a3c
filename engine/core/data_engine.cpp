/*
 * Holds the engine object that owns sessions, locales, custom functions, shared files and, for
 * server engines, the data server, and that routes cipher, compression, trigger and server events
 * to application hooks. GetEngine builds one engine for the process on first use and loads its
 * locales; StartEngine must still be called to fix the file limits, load the custom functions and
 * mark the engine active. StopEngine refuses while tables or files are in use, whereas the
 * destructor frees the sessions itself before releasing the rest. Ciphers and compression fall
 * back to built-in routines when no hook is set, while trigger, function and server calls without
 * a hook do nothing beyond giving neutral results. Two critical sections are kept apart: one
 * guards the session list, the other is offered to callers through Lock and Unlock.
 */
#include "engine/core/data_engine.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/core/crypto/blowfish.h"
#include "engine/core/storage/compression.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/os/engine_random.h"
#include "engine/core/error_messages.h"
#include "engine/core/format/field_types.h"
#include "engine/core/os/os_errors.h"
#include "engine/core/os/os_sync.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/storage_env.h"
#include "engine/core/text/string_routines.h"
#include "platform/db/charset.h"
#include "platform/db/format_settings.h"

namespace quarix {
namespace {

constexpr std::uint64_t kSmallRegionTop = 4294967295ULL;           // 2^32 - 1
constexpr std::uint64_t kLargeRegionTop = 9223372036854775807ULL;  // 2^63 - 1
constexpr std::uint64_t kLockFileRegionSize = 65535;
constexpr std::uint64_t kTableSlotCount = 4096;
constexpr std::uint64_t kSlotRangeSize = 65535;
constexpr std::uint64_t kLockSemaphoreCount = 1024;

// Puts a session into application context for the length of a hook and
// takes it out again afterwards, also when the hook raises, unless it was
// already in it.
class TApplicationContextScope {
 public:
  // A null session is accepted and turns the whole scope into a no-op, so callers need not test
  // for one.
  explicit TApplicationContextScope(TDataSession* session) noexcept : session_(session) {
    if (session_ == nullptr) return;
    // Remembering the earlier state makes scopes nest. If a trigger hook fires a second trigger on
    // the same session, the inner scope finds true and leaves it on, and only the outer scope
    // switches it off.
    wasInContext_ = session_->InApplicationContext();
    session_->SetApplicationContext(true);
  }
  ~TApplicationContextScope() {
    if (session_ != nullptr && !wasInContext_) session_->SetApplicationContext(false);
  }
  TApplicationContextScope(const TApplicationContextScope&) = delete;
  TApplicationContextScope& operator=(const TApplicationContextScope&) = delete;

 private:
  TDataSession* session_;
  bool wasInContext_ = false;
};

// Views the raw bytes of a context as the Blowfish state that InitCipher constructed in them. The
// size is the only mark of that, so a context filled by an init hook is rejected here unless it
// happens to have the same size.
TBlowfishContext& BuiltinContext(TCipherContext& context) {
  // A context the built-in cipher did not set up would leave data plain or
  // read past its end.
  if (context.size() != kBlowfishContextSize)
    throw std::logic_error("The cipher context has not been initialised");
  // The state was created by placement new inside a byte buffer, so std::launder is needed to get
  // a valid pointer to it from the buffer's address.
  return *std::launder(reinterpret_cast<TBlowfishContext*>(context.data()));
}

// Maps every byte value to itself, so 65 sorts as 65. It is the last fallback of
// GetLocaleCharOrder and is built once, on first use.
const TCharOrder& IdentityOrder() {
  static const TCharOrder order = [] {
    TCharOrder o{};
    for (int i = 0; i < 256; ++i) o[i] = static_cast<std::uint8_t>(i);
    return o;
  }();
  return order;
}

// German sorted as in the phone book is offered next to German itself.
constexpr TLocaleId kGermanGermany = 0x0407;
// The low 16 bits equal those of plain German, so this id only stays distinct as long as it is not
// masked the way LoadLocales masks the system's ids.
constexpr TLocaleId kGermanPhoneBook = 0x10407;

}  // namespace

// Computes the size limits and the byte offsets used for locking, working downwards from the top
// of the addressable range so that lock offsets lie above any real data. All processes sharing the
// same tables must arrive at the same numbers, or their locks would not meet, so these values
// cannot be changed for one program alone.
void DeriveEngineLimits(bool largeFileSupport, std::int64_t& maxFileSize,
                        std::uint32_t& maxRecordCount, TLockPositions& p) noexcept {
  if (largeFileSupport) {
    maxFileSize = 128000000000LL;
    maxRecordCount = 1000000000;
    p.LockFileRegionTop = kLargeRegionTop;
    p.DataLockRegionTop = kLargeRegionTop;
  } else {
    // The limit leaves room for the lock offsets beneath 2^32 - 1: the semaphore region computed
    // below starts at 4294967295 - 200000000 = 4094967295, which is still above the largest file
    // of 4000000000 bytes.
    maxFileSize = 4000000000LL;
    maxRecordCount = 200000000;
    p.LockFileRegionTop = kSmallRegionTop;
    p.DataLockRegionTop = kSmallRegionTop;
  }
  p.LockFileRegionSize = kLockFileRegionSize;
  p.TableSlotCount = kTableSlotCount;
  p.SlotReadRangeSize = kSlotRangeSize;
  p.SlotWriteRangeSize = kSlotRangeSize;
  // This is 4096 * 65535 = 268431360. The constants are 64-bit, so the product is not computed in
  // int.
  p.TotalSlotRegionSize = kTableSlotCount * kSlotRangeSize;
  p.MaxRecordCount = maxRecordCount;
  // Each top is derived from the one before, so the order of these lines matters. Without large
  // files the transaction region starts at 4294967295 - 65535 = 4294901760 and the slot read
  // region at 4294901760 - 4096 = 4294897664.
  p.TransRegionTop = p.LockFileRegionTop - kLockFileRegionSize;
  p.SlotReadRegionTop = p.TransRegionTop - kTableSlotCount;
  p.SlotWriteRegionTop = p.SlotReadRegionTop;
  // One offset per possible record lies between this point and DataLockRegionTop, which is why the
  // record limit has to be settled first.
  p.SemaphoreRegionTop = p.DataLockRegionTop - p.MaxRecordCount;
  p.SemaphoreCount = kLockSemaphoreCount;
}

// ---- Object ----

TDataEngine::TDataEngine() {
  // The sections are created before anything else because the session methods enter sessionLock_
  // without checking that it exists. The destructor frees them last for the same reason.
  mainLock_ = OSNewCriticalSection();
  sessionLock_ = OSNewCriticalSection();
  // Gives the engine a valid digest from the start, so table signatures can be checked even if the
  // application never sets its own.
  SetEngineSignature(kDefaultEngineSignature);
}

TDataEngine::~TDataEngine() {
  // Sessions go before the files are released: their tables still hold the
  // shared file objects and close them on the way out.
  LockSessions();
  while (!sessions_.empty()) {
    TDataSession* session = sessions_.back();
    // The entry leaves the list before the session is deleted, so the list never holds a pointer
    // to a session that is being destroyed.
    sessions_.pop_back();
    delete session;
  }
  UnlockSessions();
  ReleaseEngine();
  GiveBackStorageEnv();
  locales_.clear();
  OSFreeCriticalSection(sessionLock_);
  OSFreeCriticalSection(mainLock_);
}

// Restores the default environment only if the one in force is still this engine's. If someone
// else has installed another since, it is left alone.
void TDataEngine::GiveBackStorageEnv() noexcept {
  if (StorageEnv != nullptr && &CurrentStorageEnv() == StorageEnv) SetStorageEnv(nullptr);
}

// The type is frozen while the engine is active, because starting and releasing both depend on
// IsServer. In that state the result only tells whether the requested type is the one already in
// use.
bool TDataEngine::SetEngineType(TEngineType type) noexcept {
  if (active_) return type == engineType_;
  engineType_ = type;
  return true;
}

// Brings the engine up in steps that build on each other and sets active_ last, so a step that
// raises leaves the engine inactive. The caller sets the type, the hooks and LargeFileSupport
// beforehand, since they are read here.
void TDataEngine::StartEngine(std::string_view lockFileName, const TServerSettings& server) {
  EngineRandomize();
  separateBufferCaseMapping_ = OSGetPlatformID() == 1 && OSGetVersion() == 40000;
  // Without a name every directory's lock file would be the folder itself.
  lockFileName_ =
      lockFileName.empty() ? std::string(kDefaultLockFileName) : ToShortString(lockFileName);
  // LargeFileSupport is read at this point only, so changing it later has no effect on the limits
  // until the next start.
  DeriveEngineLimits(LargeFileSupport, maxFileSize_, maxRecordCount_, lockPositions_);
  LoadCustomFunctions();
  // A null StorageEnv means the engine has no environment of its own, and whichever one is current
  // stays in force.
  if (StorageEnv != nullptr) SetStorageEnv(StorageEnv);
  // An existing server object is kept, so a repeated start does not replace it.
  if (IsServer() && server_ == nullptr) {
    try {
      server_ = CreateDataServer(*this, server);
    } catch (...) {
      // The functions were loaded for an engine that did not come up, so they are dropped before
      // the error goes on to the caller.
      functions_.clear();
      throw;
    }
  }
  active_ = true;
}

// Raises and changes nothing in active_ if a table is still open after the idle ones were closed,
// naming the first one found. Only when both checks pass is anything released.
void TDataEngine::StopEngine() {
  // Tables, lock files and copies still open would be left holding freed
  // file objects; the caller closes them first, and the engine stays up.
  LockSessions();
  // The walk works on a copy so that closing tables does not happen under the session lock. The
  // copy holds plain pointers, so the caller must not free sessions until this method returns.
  const std::vector<TDataSession*> sessions = sessions_;
  UnlockSessions();
  for (TDataSession* session : sessions) {
    for (std::size_t d = 0; d < session->DirectoryCount(); ++d) {
      TDataDirectory& directory = session->DirectoryAt(d);
      // Tables that are open but idle do not count as in use. They are closed first, so that what
      // TableCount still reports is a real obstacle.
      directory.CloseIdleTables();
      if (directory.TableCount() > 0)
        RaiseError(QUARIX_TABLEOPEN, {.DatabaseName = directory.DatabaseName(),
                                      .TableName = directory.TableAt(0).Name()});
    }
  }
  // The registry is asked as well, because lock files and copies can be open without appearing in
  // any session's table list.
  const std::string inUse = files_.FileInUse();
  if (!inUse.empty()) RaiseError(QUARIX_TABLEOPEN, {.TableName = inUse});
  ReleaseEngine();
}

// Common ending of StopEngine and the destructor. It makes no checks itself, so both callers must
// have dealt with open tables first. The server goes before the files it may still be using.
void TDataEngine::ReleaseEngine() noexcept {
  functions_.clear();
  if (IsServer()) server_.reset();
  files_.FreeAll();
  GiveBackStorageEnv();
  active_ = false;
}

void TDataEngine::Lock() noexcept { OSEnterCriticalSection(mainLock_); }

void TDataEngine::Unlock() noexcept { OSLeaveCriticalSection(mainLock_); }

// ---- Signature ----

void TDataEngine::SetEngineSignature(std::string_view text) {
  // The digest is taken from the stored text and not from the argument, so the two members always
  // belong together.
  signature_ = ToShortString(text);
  MD5String(signature_, signatureDigest_);
}

// Computed once on first use; initialisation of a local static is thread-safe, so no lock is
// needed.
const TMD5Digest& TDataEngine::DefaultSignatureDigest() noexcept {
  static const TMD5Digest digest = [] {
    TMD5Digest d{};
    MD5String(kDefaultEngineSignature, d);
    return d;
  }();
  return digest;
}

// The default signature is accepted beside the engine's own, so tables written before an
// application chose its signature can still be opened.
bool TDataEngine::IsKnownSignatureDigest(const TMD5Digest& digest) const noexcept {
  return MD5DigestsEqual(digest, signatureDigest_) ||
         MD5DigestsEqual(digest, DefaultSignatureDigest());
}

// The version is judged before the digest, so an older table is reported as old even if its
// signature is foreign. A version that is unknown or newer than the current one raises the same
// error as a wrong signature.
void TDataEngine::CheckTableSignature(std::uint8_t versionIndex, const TMD5Digest& digest,
                                      std::string_view tableName) const {
  if (versionIndex != kCurrentTableVersion) {
    if (IsKnownTableVersion(versionIndex) && versionIndex < kCurrentTableVersion)
      RaiseError(QUARIX_OLDVERSION, {.TableName = tableName});
    RaiseError(QUARIX_BADSIGNATURE, {.TableName = tableName});
  }
  if (!IsKnownSignatureDigest(digest)) RaiseError(QUARIX_BADSIGNATURE, {.TableName = tableName});
}

// ---- Errors ----

void TDataEngine::RaiseError(TErrorCode code, const TErrorContext& context) const {
  ::quarix::RaiseError(code, context);
}

// The leading :: in this group of methods is essential: the member has the same name as the free
// function and hides it, so an unqualified call would find the member instead.
std::int32_t TDataEngine::SetPendingOSError() const noexcept {
  return ::quarix::SetPendingOSError(MapOSError());
}

std::int32_t TDataEngine::SetPendingSocketError(std::int32_t socketError) const noexcept {
  return ::quarix::SetPendingSocketError(socketError);
}

std::string TDataEngine::GetErrorMessage(TErrorCode code) const {
  return ::quarix::GetErrorMessage(code);
}

std::string_view TDataEngine::GetErrorName(TErrorCode code) const noexcept {
  return ::quarix::GetErrorName(code);
}

void TDataEngine::LockErrorInfo() const { ::quarix::LockErrorInfo(); }

void TDataEngine::UnlockErrorInfo() const noexcept { ::quarix::UnlockErrorInfo(); }

TEngineErrorInfo TDataEngine::LastErrorInfo() const { return ::quarix::LastErrorInfo(); }

TErrorCode TDataEngine::GetExceptionErrorCode(const std::exception& e) const noexcept {
  return ::quarix::GetExceptionErrorCode(e);
}

// ---- Locales ----

void TDataEngine::LoadLocales() {
  std::vector<std::unique_ptr<TDataLocale>> list;
  for (const TOSLocaleInfo& info : OSEnumLocales()) {
    if (info.abbreviation.empty()) continue;
    // Keeps the low 16 bits, the language part of the identifier, and drops the sort order above
    // it: 0x10407 would become 0x0407.
    const TLocaleId id = info.id & 0xFFFF;
    list.push_back(std::make_unique<TDataLocale>(this, id, ToShortString(info.name),
                                                 ToShortString(info.abbreviation)));
    if (id == kGermanGermany)
      list.push_back(std::make_unique<TDataLocale>(this, kGermanPhoneBook,
                                                   "German (German Phone Book)", "DEP"));
  }
  // Sorting takes place before the ANSI entry is added, so that entry cannot be moved away from
  // the front. The sort is stable, so locales with equal names keep the order in which the system
  // listed them.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return CompareLocaleNames(a->Name(), b->Name()) < 0;
  });
  // Id 0 must stay first, because GetLocaleCharOrder falls back to the front entry for an id it
  // does not know.
  list.insert(list.begin(), std::make_unique<TDataLocale>(this, 0, std::string(kAnsiLocaleName),
                                                          std::string(kAnsiLocaleShortName)));
  // The new list replaces the old one only when complete, so an exception on the way leaves the
  // previous locales in place.
  locales_ = std::move(list);
}

// Id 0 is the engine's own ANSI locale and is accepted without asking the system.
bool TDataEngine::IsValidLocaleId(TLocaleId id) const noexcept {
  return id == 0 || OSIsValidLocale(id);
}

bool TDataEngine::LocaleNameExists(std::string_view name) const noexcept {
  for (const auto& locale : locales_)
    if (SameTextFold(locale->Name(), name)) return true;
  return false;
}

// An unknown name gives 0, which is also the id of the ANSI locale. Callers that must tell the two
// apart use LocaleNameExists first.
TLocaleId TDataEngine::GetLocaleIdByName(std::string_view name) const noexcept {
  for (const auto& locale : locales_)
    if (SameTextFold(locale->Name(), name)) return locale->Id();
  return 0;
}

// Always returns a usable order: an unknown id gets that of the front entry, which is ANSI after
// LoadLocales, and an empty list gives plain byte order.
const TCharOrder& TDataEngine::GetLocaleCharOrder(TLocaleId id) const {
  for (const auto& locale : locales_)
    if (locale->Id() == id) return locale->GetCharOrder();
  if (!locales_.empty()) return locales_.front()->GetCharOrder();
  return IdentityOrder();
}

void TDataEngine::GetLocaleSettings(TLocaleId id, TLocaleSettings& settings) const {
  settings = GetLocaleSettingsFor(id);
}

// Counterpart of ApplyFormatSettings: what is saved here can be put back there. A field added to
// one has to be added to the other, or it will not survive the round trip.
void TDataEngine::SaveFormatSettings(TLocaleSettings& settings) const {
  const TFormatSettings f = GetFormatSettings();
  settings.CurrencyString = f.currency_string;
  settings.CurrencyFormat = f.currency_format;
  settings.NegCurrFormat = f.neg_curr_format;
  settings.ThousandSeparator = f.thousand_separator;
  settings.DecimalSeparator = f.decimal_separator;
  settings.CurrencyDecimals = f.currency_decimals;
  settings.DateSeparator = f.date_separator;
  settings.ShortDateFormat = f.short_date_format;
  settings.LongDateFormat = f.long_date_format;
  settings.TimeSeparator = f.time_separator;
  settings.TimeAMString = f.time_am_string;
  settings.TimePMString = f.time_pm_string;
  settings.ShortTimeFormat = f.short_time_format;
  settings.LongTimeFormat = f.long_time_format;
  settings.ShortMonthNames = f.short_month_names;
  settings.LongMonthNames = f.long_month_names;
  settings.ShortDayNames = f.short_day_names;
  settings.LongDayNames = f.long_day_names;
}

// Changes the settings of the whole process and not just those of one session, so a caller that
// needs them briefly should save them first.
void TDataEngine::ApplyFormatSettings(const TLocaleSettings& settings) const {
  // Fields the locale record does not carry (the two-digit year window) keep
  // their process-wide value.
  TFormatSettings f = GetFormatSettings();
  f.currency_string = settings.CurrencyString;
  f.currency_format = settings.CurrencyFormat;
  f.neg_curr_format = settings.NegCurrFormat;
  f.thousand_separator = settings.ThousandSeparator;
  f.decimal_separator = settings.DecimalSeparator;
  f.currency_decimals = settings.CurrencyDecimals;
  f.date_separator = settings.DateSeparator;
  f.short_date_format = settings.ShortDateFormat;
  f.long_date_format = settings.LongDateFormat;
  f.time_separator = settings.TimeSeparator;
  f.time_am_string = settings.TimeAMString;
  f.time_pm_string = settings.TimePMString;
  f.short_time_format = settings.ShortTimeFormat;
  f.long_time_format = settings.LongTimeFormat;
  f.short_month_names = settings.ShortMonthNames;
  f.long_month_names = settings.LongMonthNames;
  f.short_day_names = settings.ShortDayNames;
  f.long_day_names = settings.LongDayNames;
  SetFormatSettings(f);
}

// ---- Sessions ----

void TDataEngine::LockSessions() noexcept { OSEnterCriticalSection(sessionLock_); }

void TDataEngine::UnlockSessions() noexcept { OSLeaveCriticalSection(sessionLock_); }

// The engine owns the returned session, which lives until FreeSession or the engine's destructor
// deletes it. Callers must not delete it themselves, as its pointer would remain in the list.
TDataSession* TDataEngine::CreateSession() {
  // Held by a unique_ptr until it is registered, so a failing push_back destroys the session
  // instead of leaking it.
  auto session = std::make_unique<TDataSession>(*this);
  LockSessions();
  try {
    sessions_.push_back(session.get());
  } catch (...) {
    UnlockSessions();
    throw;
  }
  UnlockSessions();
  return session.release();
}

void TDataEngine::FreeSession(TDataSession* session) noexcept {
  LockSessions();
  // Only the pointer value is compared, so null or a session that was already freed is ignored
  // without being touched.
  const auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it != sessions_.end()) {
    sessions_.erase(it);
    // Deletion happens with the session lock held, so other threads creating, freeing or counting
    // sessions wait until it is finished.
    delete session;
  }
  UnlockSessions();
}

// The count is a snapshot; another thread may change it as soon as the lock is released.
std::size_t TDataEngine::SessionCount() noexcept {
  LockSessions();
  const std::size_t count = sessions_.size();
  UnlockSessions();
  return count;
}

// ---- Cipher ----

void TDataEngine::SetCryptoInitHook(void* owner, TCryptoInitProc* method) noexcept {
  cryptoInitHook_.Set(owner, method);
}
void TDataEngine::SetEncryptBlockHook(void* owner, TEncryptBlockProc* method) noexcept {
  encryptBlockHook_.Set(owner, method);
}
void TDataEngine::SetDecryptBlockHook(void* owner, TDecryptBlockProc* method) noexcept {
  decryptBlockHook_.Set(owner, method);
}
void TDataEngine::SetCryptoResetHook(void* owner, TCryptoResetProc* method) noexcept {
  cryptoResetHook_.Set(owner, method);
}

// With an init hook the context starts empty and its content is entirely the hook's affair.
// Otherwise it is sized for the built-in cipher, which BuiltinContext later checks.
void TDataEngine::InitCipher(const void* key, std::uint32_t keyLength,
                             TCipherContext& context) const {
  if (cryptoInitHook_.IsSet()) {
    context.clear();
    cryptoInitHook_.Method(cryptoInitHook_.Owner, key, keyLength, context);
    return;
  }
  context.assign(kBlowfishContextSize, 0);
  // Constructs the state object in the zeroed bytes, so that the context can be passed around as a
  // plain byte buffer while still holding a real object.
  auto* state = new (context.data()) TBlowfishContext{};
  BlowfishInit(*state, key, keyLength);
}

// Works in place on 8 bytes. The hook for each operation is tested separately, so an application
// replacing the cipher has to set all four: with only the init hook, the built-in routine would be
// given a context it does not recognise.
void TDataEngine::EncryptBlock(TCipherContext& context, std::uint8_t* block) const {
  if (encryptBlockHook_.IsSet()) {
    encryptBlockHook_.Method(encryptBlockHook_.Owner, context, block);
    return;
  }
  BlowfishEncryptCBC(BuiltinContext(context), block, block);
}

void TDataEngine::DecryptBlock(TCipherContext& context, std::uint8_t* block) const {
  if (decryptBlockHook_.IsSet()) {
    decryptBlockHook_.Method(decryptBlockHook_.Owner, context, block);
    return;
  }
  BlowfishDecryptCBC(BuiltinContext(context), block, block);
}

// Returns the chaining value to its start while keeping the key, so a context can be used for the
// next buffer without another InitCipher.
void TDataEngine::ResetCipher(TCipherContext& context) const {
  if (cryptoResetHook_.IsSet()) {
    cryptoResetHook_.Method(cryptoResetHook_.Owner, context);
    return;
  }
  BlowfishResetChain(BuiltinContext(context));
}

// Encrypts whole 8-byte blocks in order, as each depends on the one before. The length should be a
// multiple of 8: with 20, two blocks are processed and the last 4 bytes stay as they were.
void TDataEngine::EncryptBuffer(TCipherContext& context, void* buffer, std::uint32_t length) const {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::uint32_t block = 0; block < length / 8; ++block)
      EncryptBlock(context, bytes + 8 * block);
  } catch (...) {
    // The chain is reset after a failure too. Otherwise the next buffer would continue from the
    // middle of this one and could not be decrypted on its own.
    ResetCipher(context);
    throw;
  }
  ResetCipher(context);
}

// Mirrors EncryptBuffer and relies on the same chain start, which the reset at the end of each
// call provides. It must be given the same length and start as were used to encrypt.
void TDataEngine::DecryptBuffer(TCipherContext& context, void* buffer, std::uint32_t length) const {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    for (std::uint32_t block = 0; block < length / 8; ++block)
      DecryptBlock(context, bytes + 8 * block);
  } catch (...) {
    ResetCipher(context);
    throw;
  }
  ResetCipher(context);
}

// ---- Compression ----

void TDataEngine::SetCompressHook(void* owner, TCompressProc* method) noexcept {
  compressHook_.Set(owner, method);
}
void TDataEngine::SetDecompressHook(void* owner, TDecompressProc* method) noexcept {
  decompressHook_.Set(owner, method);
}

// Both routes report failure as the same error: the built-in routine through its return code, the
// hook by raising anything at all. The original exception of the hook is not passed on.
void TDataEngine::CompressBuffer(const void* in, std::uint32_t inLength, std::uint8_t level,
                                 std::vector<std::uint8_t>& out) const {
  if (!compressHook_.IsSet()) {
    if (BuiltinCompressBuffer(in, inLength, level, out) != QUARIX_NONE)
      ::quarix::RaiseError(QUARIX_COMPRESS);
    return;
  }
  try {
    out.clear();
    compressHook_.Method(compressHook_.Owner, in, inLength, level, out);
  } catch (...) {
    out.clear();
    ::quarix::RaiseError(QUARIX_COMPRESS);
  }
}

// The built-in routine receives maxOutput and can stop by itself. The hook is not told the limit,
// so its result is measured afterwards and discarded if too long.
void TDataEngine::DecompressBuffer(const void* in, std::uint32_t inLength,
                                   std::vector<std::uint8_t>& out, std::size_t maxOutput) const {
  if (!decompressHook_.IsSet()) {
    if (BuiltinDecompressBuffer(in, inLength, out, maxOutput) != QUARIX_NONE)
      ::quarix::RaiseError(QUARIX_UNCOMPRESS);
    return;
  }
  try {
    out.clear();
    decompressHook_.Method(decompressHook_.Owner, in, inLength, out);
  } catch (...) {
    out.clear();
    ::quarix::RaiseError(QUARIX_UNCOMPRESS);
  }
  // The hook answers for its own output, but no caller can use more than the
  // limit it asked for.
  if (out.size() > maxOutput) {
    // Emptied before raising, so a caller that catches the error does not find oversized data in
    // its buffer.
    out.clear();
    ::quarix::RaiseError(QUARIX_UNCOMPRESS);
  }
}

// ---- Full text ----

void TDataEngine::SetTextIndexFilterHook(void* owner, TTextIndexFilterProc* method) noexcept {
  textFilterHook_.Set(owner, method);
}
void TDataEngine::SetTextIndexTokenFilterHook(void* owner,
                                              TTextIndexTokenFilterProc* method) noexcept {
  wordFilterHook_.Set(owner, method);
}

// ---- Custom functions ----

void TDataEngine::SetFunctionListHook(void* owner, TFunctionListProc* method) noexcept {
  functionListHook_.Set(owner, method);
}
void TDataEngine::SetCustomFunctionHook(void* owner, TCustomFunctionProc* method) noexcept {
  customFunctionHook_.Set(owner, method);
}

// Asks the application for its functions and trims the answer to the engine's limits. The old list
// is cleared first, so if the hook raises, no functions remain.
void TDataEngine::LoadCustomFunctions() {
  functions_.clear();
  if (!functionListHook_.IsSet()) return;
  std::vector<TCustomFunctionDesc> list;
  functionListHook_.Method(functionListHook_.Owner, list, kMaxCustomFunctions);
  // The parser and the evaluator index the parameter pairs by the count, and
  // the list has room for so many functions only.
  if (list.size() > kMaxCustomFunctions) list.resize(kMaxCustomFunctions);
  for (TCustomFunctionDesc& desc : list) {
    if (desc.Name.size() > kMaxCustomFunctionNameLength)
      desc.Name.resize(kMaxCustomFunctionNameLength);
    if (desc.ParamCount > kMaxCustomFunctionParams)
      desc.ParamCount = static_cast<std::uint8_t>(kMaxCustomFunctionParams);
  }
  // Installed only after every entry was trimmed, so lookups do not see counts above the limit.
  // Pointers from FindCustomFunction into the former list are no longer valid.
  functions_ = std::move(list);
}

// If two functions share a name, the first one listed wins. The pointer refers into functions_ and
// holds only until the list is reloaded or cleared.
const TCustomFunctionDesc* TDataEngine::FindCustomFunction(std::string_view name) const noexcept {
  for (const TCustomFunctionDesc& desc : functions_)
    if (SameTextFold(desc.Name, name)) return &desc;
  return nullptr;
}

// The caller owns the result buffer. Without a hook, it gets a null result and size 0.
void TDataEngine::CallCustomFunction(std::string_view name, std::uint8_t paramCount,
                                     const TFieldDesc* paramDescs, const std::uint8_t* paramValues,
                                     std::uint8_t resultType, std::uint32_t& resultSize,
                                     std::unique_ptr<std::uint8_t[]>& result) const {
  result.reset();
  resultSize = 0;
  if (!customFunctionHook_.IsSet()) return;
  customFunctionHook_.Method(customFunctionHook_.Owner, name, paramCount, paramDescs,
                             static_cast<std::uint32_t>(kMaxCustomFunctions), paramValues,
                             resultType, resultSize, result);
  // A hook may set a size yet return no buffer; clearing the size keeps callers from reading
  // through a null pointer.
  if (result == nullptr) resultSize = 0;
}

// ---- Triggers ----

void TDataEngine::SetTriggerHook(void* owner, TTriggerProc* method) noexcept {
  triggerHook_.Set(owner, method);
}
void TDataEngine::SetTriggerErrorHook(void* owner, TTriggerErrorProc* method) noexcept {
  triggerErrorHook_.Set(owner, method);
}

// Runs the trigger with the session in application context. Exceptions from the hook reach the
// caller after the scope has restored the session.
void TDataEngine::CallTrigger(std::uint8_t kind, TDataSession* session, std::uint8_t* recordBuffer,
                              std::uint8_t* otherBuffer, std::int32_t recordNumber,
                              TDataCursor* cursor, TDataDirectory* directory) const {
  if (!triggerHook_.IsSet()) return;
  TApplicationContextScope scope(session);
  triggerHook_.Method(triggerHook_.Owner, kind, session, recordBuffer, otherBuffer, recordNumber,
                      cursor, directory);
}

void TDataEngine::CallTriggerError(std::uint8_t kind, TDataSession* session, std::uint8_t& action,
                                   const std::exception& error, std::uint8_t* recordBuffer,
                                   std::int32_t recordNumber, TDataCursor* cursor,
                                   TDataDirectory* directory) const {
  // Without a hook, action keeps the value the caller gave it, so the caller must set its default
  // beforehand.
  if (!triggerErrorHook_.IsSet()) return;
  TApplicationContextScope scope(session);
  triggerErrorHook_.Method(triggerErrorHook_.Owner, kind, session, action, error, recordBuffer,
                           recordNumber, cursor, directory);
}

// ---- Server events ----

void TDataEngine::SetServerStartHook(void* owner, TServerStartProc* method) noexcept {
  serverStartHook_.Set(owner, method);
}
void TDataEngine::SetServerStopHook(void* owner, TServerStopProc* method) noexcept {
  serverStopHook_.Set(owner, method);
}
void TDataEngine::SetServerLogEventHook(void* owner, TServerLogEventProc* method) noexcept {
  serverLogEventHook_.Set(owner, method);
}
void TDataEngine::SetServerLogCountHook(void* owner, TServerLogCountProc* method) noexcept {
  serverLogCountHook_.Set(owner, method);
}
void TDataEngine::SetServerLogRecordHook(void* owner, TServerLogRecordProc* method) noexcept {
  serverLogRecordHook_.Set(owner, method);
}
void TDataEngine::SetServerConnectHook(void* owner, TServerConnectProc* method) noexcept {
  serverConnectHook_.Set(owner, method);
}
void TDataEngine::SetServerReconnectHook(void* owner, TServerReconnectProc* method) noexcept {
  serverReconnectHook_.Set(owner, method);
}
void TDataEngine::SetServerLoginHook(void* owner, TServerLoginProc* method) noexcept {
  serverLoginHook_.Set(owner, method);
}
void TDataEngine::SetServerLogoutHook(void* owner, TServerLogoutProc* method) noexcept {
  serverLogoutHook_.Set(owner, method);
}
void TDataEngine::SetServerDisconnectHook(void* owner, TServerDisconnectProc* method) noexcept {
  serverDisconnectHook_.Set(owner, method);
}
void TDataEngine::SetServerScheduledEventHook(void* owner,
                                              TServerScheduledEventProc* method) noexcept {
  serverScheduledEventHook_.Set(owner, method);
}
void TDataEngine::SetServerProcedureHook(void* owner, TServerProcedureProc* method) noexcept {
  serverProcedureHook_.Set(owner, method);
}

void TDataEngine::CallServerStartHook() const {
  if (ServerHookReady(serverStartHook_)) serverStartHook_.Method(serverStartHook_.Owner);
}

void TDataEngine::CallServerStopHook() const {
  if (ServerHookReady(serverStopHook_)) serverStopHook_.Method(serverStopHook_.Owner);
}

void TDataEngine::CallServerLogEventHook(const TServerLogRecord& record) const {
  if (!ServerHookReady(serverLogEventHook_)) return;
  // The hook is given a copy, so it cannot reach the caller's own record through the reference.
  const TServerLogRecord copy = record;
  serverLogEventHook_.Method(serverLogEventHook_.Owner, copy);
}

std::int32_t TDataEngine::CallServerLogCountHook() const {
  if (!ServerHookReady(serverLogCountHook_)) return 0;
  return serverLogCountHook_.Method(serverLogCountHook_.Owner);
}

void TDataEngine::CallServerLogRecordHook(std::int32_t number, TServerLogRecord& record) const {
  // Zeroed first, so the caller gets an empty record and not stale bytes when the hook is not
  // ready or fills only part of it.
  record.fill(0);
  if (ServerHookReady(serverLogRecordHook_))
    serverLogRecordHook_.Method(serverLogRecordHook_.Owner, number, record);
}

// The returned pointer is the application's own and is not interpreted here. It is null when the
// hook is not ready, so later hooks taking userData may be passed null.
void* TDataEngine::CallServerConnectHook(bool encrypted, std::string_view address) const {
  if (!ServerHookReady(serverConnectHook_)) return nullptr;
  return serverConnectHook_.Method(serverConnectHook_.Owner, encrypted, address);
}

void TDataEngine::CallServerReconnectHook(bool encrypted, std::string_view address,
                                          void* userData) const {
  if (ServerHookReady(serverReconnectHook_))
    serverReconnectHook_.Method(serverReconnectHook_.Owner, encrypted, address, userData);
}

void TDataEngine::CallServerLoginHook(std::string_view userName, void* userData) const {
  if (ServerHookReady(serverLoginHook_))
    serverLoginHook_.Method(serverLoginHook_.Owner, userName, userData);
}

void TDataEngine::CallServerLogoutHook(void* userData) const {
  if (ServerHookReady(serverLogoutHook_))
    serverLogoutHook_.Method(serverLogoutHook_.Owner, userData);
}

void TDataEngine::CallServerDisconnectHook(void* userData, std::string_view lastAddress) const {
  if (ServerHookReady(serverDisconnectHook_))
    serverDisconnectHook_.Method(serverDisconnectHook_.Owner, userData, lastAddress);
}

// The flag is left untouched when the hook is not ready, so its starting value decides what the
// caller then assumes.
void TDataEngine::CallServerScheduledEventHook(std::string_view eventName, bool& completed) const {
  if (ServerHookReady(serverScheduledEventHook_))
    serverScheduledEventHook_.Method(serverScheduledEventHook_.Owner, eventName, completed);
}

void TDataEngine::CallServerProcedureHook(TDataSession* session, std::string_view procedureName,
                                          TProcedureParams& params) const {
  // Output from an earlier call is removed before the hook is tested, so reused parameters cannot
  // pass off old results as new ones.
  params.OutCount = 0;
  params.OutData.clear();
  if (!ServerHookReady(serverProcedureHook_)) return;
  TApplicationContextScope scope(session);
  serverProcedureHook_.Method(serverProcedureHook_.Owner, session, procedureName, params);
}

// ---- The process's engine ----

namespace {

// Lock guards the Engine pointer only, not the engine behind it.
struct TEngineSlot {
  std::mutex Lock;
  std::unique_ptr<TDataEngine> Engine;
};

// A local static is created on first use, so the slot is ready even when GetEngine is called while
// other globals are being initialised.
TEngineSlot& EngineSlot() {
  static TEngineSlot slot;
  return slot;
}

}  // namespace

// The reference stays valid until ResetEngine, as the lock covers only the lookup. The mutex is
// not recursive, so the engine's constructor and LoadLocales must not call back into this
// function.
TDataEngine& GetEngine() {
  TEngineSlot& slot = EngineSlot();
  std::lock_guard<std::mutex> lock(slot.Lock);
  if (slot.Engine == nullptr) {
    auto engine = std::make_unique<TDataEngine>();
    // Locales are loaded before the engine is stored. If that raises, the slot stays empty and the
    // next call tries again.
    engine->LoadLocales();
    slot.Engine = std::move(engine);
  }
  return *slot.Engine;
}

void ResetEngine() {
  // Declared outside the inner block so that the engine is destroyed after the mutex is released;
  // its destructor closes sessions and files, which should not happen under the slot's lock.
  std::unique_ptr<TDataEngine> old;
  {
    std::lock_guard<std::mutex> lock(EngineSlot().Lock);
    old = std::move(EngineSlot().Engine);
  }
}

// The engine object owns the registries; file code reaches them here.
TFileRegistry& GetFileRegistry() { return GetEngine().Files(); }

}  // namespace quarix
