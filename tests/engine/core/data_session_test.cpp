/*
 * Exercises a data session through its public calls: settings, the password lists, the hooks, the
 * application context and the engine's list of sessions. Most tests share a fixture with a fresh
 * engine that creates the session and keeps ownership of it, so no test deletes a session
 * directly. Expected digests and header checks come from OpenSSL rather than from the engine. Hook
 * tests pass a log as user data, let the hooks record their arguments there, and compare the
 * records in call order. The define must precede the OpenSSL includes, because those headers read
 * it when they declare the low-level calls.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level calls serve only as an oracle
#include "engine/core/data_session.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/md5.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/crypto/data_password.h"
#include "engine/core/os/os_system.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/silent_abort.h"

namespace quarix {
namespace {

// Turns an engine error thrown by f into its code, so a test can compare codes. Other exception
// types are not caught here and fail the test that called it.
template <typename F>
TErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// The digest and the header check of a password worked out by another
// implementation: MD5 of the text, and that digest enciphered with Blowfish
// keyed by itself, CBC from a zero IV.
TMD5Digest OracleDigest(const std::string& text) {
  TMD5Digest d{};
  MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.bytes);
  return d;
}

// The digest is both the key and the plaintext. Its 16 bytes are exactly two 8-byte Blowfish
// blocks, so no padding comes into play.
TMD5Digest OracleHeaderCheck(const std::string& text) {
  const TMD5Digest digest = OracleDigest(text);
  BF_KEY key;
  BF_set_key(&key, 16, digest.bytes);
  // BF_cbc_encrypt writes the chain state back into this array, so every call needs its own zeroed
  // copy.
  unsigned char iv[8] = {};
  TMD5Digest out{};
  BF_cbc_encrypt(digest.bytes, out.bytes, 16, &key, iv, BF_ENCRYPT);
  return out;
}

bool SameDigest(const TMD5Digest& a, const TMD5Digest& b) {
  return std::memcmp(a.bytes, b.bytes, 16) == 0;
}

class DataSessionTest : public ::testing::Test {
 protected:
  // Declaration order matters: members are initialised from top to bottom, and the session is
  // created by the engine. Googletest builds a new fixture for each test, so settings and
  // passwords never carry over.
  TDataEngine engine;
  TDataSession* session = engine.CreateSession();
};

// ---- Settings ----

TEST_F(DataSessionTest, FreshSessionHasTheDefaults) {
  // Every value is widened to long so that one loop can compare them all. The step of 5 follows
  // from the 20 steps: 100 / 20.
  const struct {
    const char* name;
    long actual;
    long expected;
  } cases[] = {
      {"ProgressSteps", session->ProgressSteps(), 20},
      {"GetProgressStep", session->GetProgressStep(), 5},
      {"ForceBufferFlush", session->ForceBufferFlush(), 0},
      {"StrictChangeDetection", session->StrictChangeDetection(), 0},
      {"LockRetryCount", session->LockRetryCount(), 15},
      {"LockWaitTime", session->LockWaitTime(), 100},
      {"LockProtocol", session->LockProtocol(), kPessimisticLocking},
      {"Remote", session->Remote(), 0},
      {"InApplicationContext", session->InApplicationContext(), 0},
      {"IsServerSession", session->IsServerSession(), 0},
      {"DirectoryCount", static_cast<long>(session->DirectoryCount()), 0},
      {"PasswordCount", static_cast<long>(session->PasswordCount()), 0},
      {"PasswordHook", session->PasswordHook().IsSet(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  EXPECT_EQ(session->PrivateDir(), OSGetTempPath());
  EXPECT_EQ(session->SessionName(), "");
}

TEST_F(DataSessionTest, PrivateDirFollowsTheTemporaryFolder) {
  const char* old = std::getenv("TMPDIR");
  // The text is copied before setenv runs, since changing the environment may invalidate the
  // pointer from getenv. Afterwards the pointer serves only to tell whether the variable was set.
  const std::string saved = old == nullptr ? "" : old;
  setenv("TMPDIR", "/var/tmp/quarix", 1);
  // The folder is checked on sessions created after each change of the variable. The fixture's
  // session already existed, so it could not show what a new one picks up.
  TDataSession* other = engine.CreateSession();
  EXPECT_EQ(other->PrivateDir(), "/var/tmp/quarix/");
  unsetenv("TMPDIR");
  TDataSession* third = engine.CreateSession();
  EXPECT_EQ(third->PrivateDir(), "/tmp/");
  // The checks above are EXPECT, not ASSERT, so a failure still reaches this line and later tests
  // see the old environment. If the variable was unset at the start, it simply stays unset.
  if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1);
}

// The step is 100 divided by the count with the fraction dropped: 3 steps give 33, and 101 give 0.
// A count of zero yields 100, the same as one step, instead of a division by zero.
TEST_F(DataSessionTest, ProgressStepIsTheShareOfEachStep) {
  const struct {
    std::uint16_t steps;
    std::uint16_t step;
  } cases[] = {{0, 100}, {1, 100}, {3, 33}, {20, 5}, {100, 1}, {101, 0}};
  for (const auto& c : cases) {
    session->SetProgressSteps(c.steps);
    EXPECT_EQ(session->GetProgressStep(), c.step) << c.steps;
  }
}

// Outer blanks go, backslashes become slashes, and a run of trailing slashes shrinks to one. The
// root is the edge case: its single slash is also the trailing delimiter and must neither vanish
// nor double.
TEST_F(DataSessionTest, PrivateDirIsTrimmedWithOneTrailingDelimiter) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"  /datos/privado  ", "/datos/privado/"},
      {"/datos/privado/", "/datos/privado/"},
      {"/datos/privado///", "/datos/privado/"},
      {"C:\\Quintaral\\Privado", "C:/Quintaral/Privado/"},
      {"/", "/"},
      {"", ""},
      // Blanks alone are no folder: they must not become the root.
      {"   ", ""},
  };
  for (const auto& c : cases) {
    session->SetPrivateDir(c.given);
    EXPECT_EQ(session->PrivateDir(), c.stored) << '"' << c.given << '"';
  }

  // An empty setting stays empty in PrivateDir, while GetPrivateDir falls back to the current
  // directory.
  session->SetPrivateDir("");
  std::string current = OSGetCurrentDir();
  // The root directory already ends in a slash, so an unconditional append would expect "//"
  // there.
  if (current.back() != '/') current += '/';
  EXPECT_EQ(session->GetPrivateDir(), current);
  session->SetPrivateDir("/datos");
  EXPECT_EQ(session->GetPrivateDir(), "/datos/");
}

TEST_F(DataSessionTest, RemoteSessionWithoutServerCannotConnect) {
  // A session that is not remote reports the same code as one whose server cannot be reached.
  EXPECT_EQ(CodeOf([&] { session->Connect(); }), QUARIX_REMOTECONNECT);
  session->SetRemote(true);
  EXPECT_TRUE(session->Remote());
  // Port 1 on the loopback address has no listener.
  session->RemoteSettings().Port = 1;
  EXPECT_EQ(CodeOf([&] { session->Connect(); }), QUARIX_REMOTECONNECT);
  EXPECT_FALSE(session->RemoteConnected());
  session->SetRemote(false);
  EXPECT_FALSE(session->Remote());
  // The session still works locally.
  TDataDirectory* directory = session->OpenDataDirectory("Memory", "");
  EXPECT_TRUE(directory->IsMemory());
}

// ---- Passwords ----

TEST_F(DataSessionTest, AddedPasswordCarriesItsDigestAndCipher) {
  // The text holds a character outside ASCII, so the digests agree only if the session hashes the
  // same bytes it was given.
  session->AddPassword("Contraseña1");
  ASSERT_EQ(session->PasswordCount(), 1u);
  TDataPassword& password = session->PasswordAt(0);
  EXPECT_EQ(password.Text(), "Contraseña1");
  EXPECT_EQ(&password.Session(), session);
  EXPECT_TRUE(SameDigest(password.Digest(), OracleDigest("Contraseña1")));
  // A missing context ends the test here, because EncryptedDigest throws without one, as the test
  // of the assigned copy shows.
  ASSERT_NE(password.CipherContext(), nullptr);
  EXPECT_TRUE(SameDigest(password.EncryptedDigest(), OracleHeaderCheck("Contraseña1")));
  EXPECT_TRUE(password.MatchesDigest(OracleHeaderCheck("Contraseña1")));
  // Only the case of the first letter differs, which is enough to change both the key and the
  // digest.
  EXPECT_FALSE(password.MatchesDigest(OracleHeaderCheck("contraseña1")));
  // The check can be repeated: each use starts the chain afresh.
  EXPECT_TRUE(password.MatchesDigest(password.EncryptedDigest()));
}

TEST_F(DataSessionTest, EachTextStandsOnceAmongTheActivePasswords) {
  session->AddPassword("alfa");
  session->AddPassword("alfa");
  session->AddPassword("");
  session->AddPassword("ALFA");  // another text: case counts
  // Four adds leave two entries: the repeated "alfa" and the empty text are dropped without an
  // error.
  ASSERT_EQ(session->PasswordCount(), 2u);
  EXPECT_EQ(session->PasswordAt(0).Text(), "alfa");
  EXPECT_EQ(session->PasswordAt(1).Text(), "ALFA");
  EXPECT_TRUE(session->HasPassword("alfa"));
  EXPECT_FALSE(session->HasPassword("Alfa"));
  EXPECT_FALSE(session->HasPassword(""));
  EXPECT_EQ(session->FindPassword("ALFA"), &session->PasswordAt(1));

  // Texts hold at most 255 characters, and every operation cuts alike.
  const std::string long1(300, 'x');
  session->AddPassword(long1);
  session->AddPassword(long1);
  // Two adds of 300 characters raise the count from 2 to 3 only, because both come down to the
  // same 255 characters.
  EXPECT_EQ(session->PasswordCount(), 3u);
  EXPECT_EQ(session->PasswordAt(2).Text().size(), 255u);
  EXPECT_TRUE(session->HasPassword(long1));
  session->RemovePassword(long1);
  EXPECT_EQ(session->PasswordCount(), 2u);
}

TEST_F(DataSessionTest, RemovedPasswordsAreKeptAndReused) {
  session->AddPassword("uno");
  session->AddPassword("dos");
  session->AddPassword("tres");
  // The object and its cipher context are remembered by address, so the checks below can tell an
  // object that was moved between the lists from one that was built again.
  TDataPassword* dos = session->FindPassword("dos");
  TCipherContext* context = dos->CipherContext();

  session->RemovePassword("dos");
  // Removing a text that was never added changes neither list, hence the single entry in the
  // removed list below.
  session->RemovePassword("nadie");
  EXPECT_EQ(session->PasswordCount(), 2u);
  EXPECT_EQ(session->RemovedPasswordCount(), 1u);
  EXPECT_EQ(session->FindPassword("dos"), nullptr);
  EXPECT_EQ(session->FindPasswordByDigest(OracleHeaderCheck("dos")), nullptr);
  // An open table keeps using the object it took.
  EXPECT_TRUE(dos->MatchesDigest(OracleHeaderCheck("dos")));

  // Adding the text again takes the old object back out of the removed list. It joins at the end,
  // at index 2 behind "uno" and "tres", not at its former index 1.
  session->AddPassword("dos");
  EXPECT_EQ(session->FindPassword("dos"), dos);
  EXPECT_EQ(dos->CipherContext(), context);
  EXPECT_EQ(session->RemovedPasswordCount(), 0u);
  EXPECT_EQ(session->PasswordAt(2).Text(), "dos");

  session->RemoveAllPasswords();
  EXPECT_EQ(session->PasswordCount(), 0u);
  EXPECT_EQ(session->RemovedPasswordCount(), 3u);
  session->AddPassword("tres");
  session->AddPassword("uno");
  // Three passwords went into the removed list and two came back, which leaves "dos". The active
  // order is now the order of the second adding, so "tres" comes first.
  EXPECT_EQ(session->RemovedPasswordCount(), 1u);
  EXPECT_EQ(session->PasswordAt(0).Text(), "tres");
  EXPECT_EQ(session->FindPassword("dos"), nullptr);
}

TEST_F(DataSessionTest, TablesFindTheirPasswordByDigest) {
  session->AddPassword("primera");
  session->AddPassword("segunda");
  EXPECT_EQ(session->FindPasswordByDigest(OracleHeaderCheck("segunda")),
            session->FindPassword("segunda"));
  EXPECT_EQ(session->FindPasswordByDigest(OracleHeaderCheck("primera")),
            session->FindPassword("primera"));
  EXPECT_EQ(session->FindPasswordByDigest(OracleHeaderCheck("tercera")), nullptr);
  EXPECT_EQ(session->FindPasswordByDigest(TMD5Digest{}), nullptr);
}

// A cipher under which every password reads any header check as its own
// digest: the context holds the key, and deciphering yields it.
struct TEchoCipher {
  // The context becomes the key bytes followed by one position byte, so a 16-byte digest used as
  // key gives 17 bytes.
  static void Init(void*, const void* key, std::uint32_t length, TCipherContext& context) {
    const auto* bytes = static_cast<const std::uint8_t*>(key);
    context.assign(bytes, bytes + length);
    context.push_back(0);  // which half of the key comes next
  }
  // Leaves the block as it is; the lookups in the test depend on deciphering alone.
  static void Encrypt(void*, TCipherContext&, std::uint8_t*) {}
  // Ignores the incoming block and overwrites it with half of the key: bytes 0 to 7 when the
  // position byte is 0, bytes 8 to 15 when it is 1. This relies on a 16-byte key.
  static void Decrypt(void*, TCipherContext& context, std::uint8_t* block) {
    std::memcpy(block, context.data() + 8 * context.back(), 8);
    // Flips between 0 and 1, so two successive blocks return the whole digest in order.
    context.back() ^= 1;
  }
  // Goes back to the first half. Without it, a check that stopped after one block would make the
  // next one start in the middle of the digest.
  static void Reset(void*, TCipherContext& context) { context.back() = 0; }
};

TEST_F(DataSessionTest, TheFirstAddedOfTwoMatchingPasswordsWins) {
  // The hooks go in before any password is added, because a password is keyed when it is added.
  engine.SetCryptoInitHook(nullptr, TEchoCipher::Init);
  engine.SetEncryptBlockHook(nullptr, TEchoCipher::Encrypt);
  engine.SetDecryptBlockHook(nullptr, TEchoCipher::Decrypt);
  engine.SetCryptoResetHook(nullptr, TEchoCipher::Reset);
  // "b" is added before "a", so a lookup that followed alphabetical order would return the wrong
  // one.
  session->AddPassword("b");
  session->AddPassword("a");
  // This digest belongs to neither password. Under the echo cipher both match it, so the position
  // in the list alone decides.
  const TMD5Digest anything = OracleDigest("cualquiera");
  EXPECT_EQ(session->FindPasswordByDigest(anything), session->FindPassword("b"));
  session->RemovePassword("b");
  EXPECT_EQ(session->FindPasswordByDigest(anything), session->FindPassword("a"));
}

TEST_F(DataSessionTest, AFailingCipherLeavesThePasswordsAsTheyWere) {
  session->AddPassword("previa");
  engine.SetCryptoInitHook(nullptr, [](void*, const void*, std::uint32_t, TCipherContext&) {
    throw std::runtime_error("sin cifrado");
  });
  // The hook's own exception comes out of AddPassword unchanged, and the half-made password must
  // not show up in the list.
  EXPECT_THROW(session->AddPassword("nueva"), std::runtime_error);
  EXPECT_EQ(session->PasswordCount(), 1u);
  EXPECT_FALSE(session->HasPassword("nueva"));
  // A password kept in the removed list comes back without keying again.
  session->RemovePassword("previa");
  // The init hook still throws at this point, so success proves that the kept cipher context was
  // used again.
  session->AddPassword("previa");
  EXPECT_TRUE(session->HasPassword("previa"));

  // Clearing the hook makes keying work again, and the text that failed before is accepted as a
  // new one.
  engine.SetCryptoInitHook(nullptr, nullptr);
  session->AddPassword("nueva");
  EXPECT_TRUE(session->HasPassword("nueva"));
}

TEST_F(DataSessionTest, AssignedCopySharesTheCipher) {
  session->AddPassword("compartida");
  TDataPassword& original = session->PasswordAt(0);
  // A password built from the session alone has no cipher yet. MatchesDigest then answers false,
  // while EncryptedDigest has nothing to return and throws.
  TDataPassword copy(*session);
  EXPECT_EQ(copy.CipherContext(), nullptr);
  EXPECT_FALSE(copy.MatchesDigest(OracleHeaderCheck("compartida")));
  EXPECT_THROW(copy.EncryptedDigest(), std::logic_error);

  copy.Assign(original);
  EXPECT_EQ(copy.Text(), "compartida");
  EXPECT_TRUE(SameDigest(copy.Digest(), original.Digest()));
  // The same address on both sides shows that Assign shares the context instead of keying a second
  // one.
  EXPECT_EQ(copy.CipherContext(), original.CipherContext());
  EXPECT_TRUE(copy.MatchesDigest(OracleHeaderCheck("compartida")));
}

// The limit counts what is left after trimming: 128 letters within four blanks pass although the
// text has 132 characters, while 129 letters after one blank fail.
TEST(TablePassword, HoldsOneTo128CharactersAfterTrimming) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"a", true},
      {std::string(128, 'k'), true},
      {std::string(129, 'k'), false},
      {"  " + std::string(128, 'k') + "  ", true},
      {" " + std::string(129, 'k'), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidTablePassword(c.text), c.valid) << '"' << c.text << '"';
}

// ---- Hooks ----

TEST_F(DataSessionTest, PasswordHookLetsTheCallerRetry) {
  // Without a hook the answer is false, which is what lets a retry loop such as the one below end.
  EXPECT_FALSE(session->AskPassword());

  struct TAsk {
    TDataSession* session;
    int calls = 0;
  } ask{session};
  // The lambda captures nothing and reaches its counter and session through the user data pointer.
  session->SetPasswordHook(&ask, [](void* data) {
    auto* a = static_cast<TAsk*>(data);
    ++a->calls;
    // The first call adds the password and asks for another look; later calls give up, so a lookup
    // that kept failing could not loop forever.
    if (a->calls > 1) return false;
    a->session->AddPassword("tecleada");
    return true;
  });

  // The table's way: look, ask, look again until the hook gives up.
  const TMD5Digest check = OracleHeaderCheck("tecleada");
  TDataPassword* found = nullptr;
  // The body is empty because the condition does the work. The first look fails, the hook adds the
  // password, and the second look finds it before AskPassword is reached again, so one call is
  // counted.
  while ((found = session->FindPasswordByDigest(check)) == nullptr && session->AskPassword()) {
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text(), "tecleada");
  EXPECT_EQ(ask.calls, 1);
  EXPECT_FALSE(session->AskPassword());
  EXPECT_EQ(ask.calls, 2);
}

// Arguments that a hook could change start with recognisable values, so any write made without a
// hook would show.
TEST_F(DataSessionTest, EmptyHooksDoNothing) {
  std::string user = "usuario", password = "clave";
  EXPECT_FALSE(session->CallLoginHook(user, password));
  EXPECT_EQ(user, "usuario");
  EXPECT_EQ(password, "clave");
  // No timeout hook means a plain false, not the abort that a hook's refusal causes.
  EXPECT_FALSE(session->ContinueAfterTimeout());
  bool stop = false;
  EXPECT_NO_THROW(session->ConfirmReconnect(stop));
  EXPECT_FALSE(stop);
  EXPECT_NO_THROW(session->CallSendProgressHook(10, 50));
  EXPECT_NO_THROW(session->CallReceiveProgressHook(10, 50));
  session->CallTraceHook(TRemoteTraceRecord{});
  bool running = true;
  session->CallProcedureProgressHook("Totales", 40, running);
  EXPECT_TRUE(running);
  std::string directory = "/sin/cambio/";
  session->ResolveDatabaseDirectory("Contabilidad", directory);
  EXPECT_EQ(directory, "/sin/cambio/");
  std::uint32_t rights = 0x5A;
  session->GetDatabaseRights("Contabilidad", rights);
  EXPECT_EQ(rights, 0x5Au);
  EXPECT_NO_THROW(session->CheckRights(nullptr, 3));
}

// Records what each hook was called with.
struct THookLog {
  std::vector<std::string> calls;
  void* lastData = nullptr;
  bool keepWaiting = true;
  bool continueConnecting = true;
  bool setStopAsking = false;
};

// The cast is valid only when the hook's user data really is a THookLog.
THookLog& Log(void* data) { return *static_cast<THookLog*>(data); }

// Installs one recording hook of each kind with the same user data, which must outlive the calls.
// Each hook first writes its arguments to the log and then answers, so even a hook that throws
// leaves its record.
void InstallAll(TDataSession& s, void* data) {
  s.SetLoginHook(data, [](void* d, std::string& user, std::size_t userCap, std::size_t passCap,
                          std::string& password) {
    Log(d).calls.push_back("login " + std::to_string(userCap) + " " + std::to_string(passCap));
    Log(d).lastData = d;
    // Longer than the 255 characters the hook was offered, to show that the session cuts the
    // result itself.
    user = std::string(300, 'u');
    password = "secreto";
    return true;
  });
  s.SetTimeoutHook(data, [](void* d, bool& keep) {
    // The incoming value is recorded before it is overwritten, so the log shows which answer the
    // session proposes.
    Log(d).calls.push_back(keep ? "timeout true" : "timeout false");
    Log(d).lastData = d;
    keep = Log(d).keepWaiting;
  });
  s.SetSendProgressHook(data, [](void* d, std::int64_t bytes, std::uint16_t percent) {
    Log(d).calls.push_back("send " + std::to_string(bytes) + " " + std::to_string(percent));
    Log(d).lastData = d;
  });
  s.SetReceiveProgressHook(data, [](void* d, std::int64_t bytes, std::uint16_t percent) {
    Log(d).calls.push_back("receive " + std::to_string(bytes) + " " + std::to_string(percent));
    Log(d).lastData = d;
  });
  s.SetTraceHook(data, [](void* d, const TRemoteTraceRecord& r) {
    Log(d).calls.push_back("trace " + r.RequestName);
    Log(d).lastData = d;
    // A failing trace hook must not disturb the work being traced, so the session has to swallow
    // this exception.
    throw std::runtime_error("el registro falla");
  });
  s.SetReconnectHook(data, [](void* d, bool& cont, bool& stopAsking) {
    Log(d).calls.push_back(std::string("reconnect ") + (cont ? "true" : "false"));
    Log(d).lastData = d;
    cont = Log(d).continueConnecting;
    stopAsking = Log(d).setStopAsking;
  });
  s.SetPasswordHook(data, [](void* d) {
    Log(d).calls.push_back("password");
    Log(d).lastData = d;
    return false;
  });
  s.SetProcedureProgressHook(
      data, [](void* d, std::string_view name, std::uint16_t percent, bool& running) {
        Log(d).calls.push_back("procedure " + std::string(name) + " " + std::to_string(percent));
        Log(d).lastData = d;
        running = false;
      });
  s.SetResolveDatabaseHook(
      data, [](void* d, std::string_view name, std::string& directory, std::size_t capacity) {
        Log(d).calls.push_back("resolve " + std::string(name) + " " + std::to_string(capacity));
        Log(d).lastData = d;
        directory = "/srv/datos/" + std::string(name) + "/";
      });
  s.SetDatabaseRightsHook(data, [](void* d, std::string_view name, std::uint32_t& rights) {
    Log(d).calls.push_back("rights " + std::string(name));
    Log(d).lastData = d;
    rights = 0x7FF;
  });
  s.SetCheckRightsHook(data, [](void* d, TDataDirectory*, std::uint8_t right) {
    Log(d).calls.push_back("check " + std::to_string(right));
    Log(d).lastData = d;
    // Only right 8 is refused. Unlike the trace hook's exception, this one has to reach the
    // caller, since throwing is how the hook denies a right.
    if (right == 8) throw std::runtime_error("sin derecho");
  });
}

TEST_F(DataSessionTest, SetHooksAreCalledWithTheirUserData) {
  THookLog log;
  InstallAll(*session, &log);

  std::string user, password;
  EXPECT_TRUE(session->CallLoginHook(user, password));
  EXPECT_EQ(user.size(), 255u);  // cut to the capacity the hook was told
  EXPECT_EQ(password, "secreto");
  session->CallSendProgressHook(4096, 40);
  session->CallReceiveProgressHook(512, 100);
  TRemoteTraceRecord record;
  record.RequestName = "REQUEST_PING";
  EXPECT_NO_THROW(session->CallTraceHook(record));
  EXPECT_FALSE(session->AskPassword());
  bool running = true;
  session->CallProcedureProgressHook("Cierre", 60, running);
  EXPECT_FALSE(running);
  std::string directory;
  // The hook supplies "/srv/datos/Empresa/", 19 characters. The capacity of 12 cuts it to
  // "/srv/datos/E".
  session->ResolveDatabaseDirectory("Empresa", directory, 12);
  EXPECT_EQ(directory, "/srv/datos/E");
  std::uint32_t rights = 0;
  session->GetDatabaseRights("Empresa", rights);
  EXPECT_EQ(rights, 0x7FFu);
  session->CheckRights(nullptr, 2);
  EXPECT_THROW(session->CheckRights(nullptr, 8), std::runtime_error);

  const std::vector<std::string> expected = {"login 255 255",
                                             "send 4096 40",
                                             "receive 512 100",
                                             "trace REQUEST_PING",
                                             "password",
                                             "procedure Cierre 60",
                                             "resolve Empresa 12",
                                             "rights Empresa",
                                             "check 2",
                                             "check 8"};
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(log.lastData, &log);

  // A null function clears the whole hook: the owner becomes null as well, although a log is
  // passed here.
  session->SetPasswordHook(&log, nullptr);
  EXPECT_FALSE(session->PasswordHook().IsSet());
  EXPECT_EQ(session->PasswordHook().Owner, nullptr);
}

TEST_F(DataSessionTest, AStopAnswerAbortsSilently) {
  THookLog log;
  InstallAll(*session, &log);

  EXPECT_TRUE(session->ContinueAfterTimeout());
  log.keepWaiting = false;
  EXPECT_THROW(session->ContinueAfterTimeout(), EQuarixAbort);
  // The proposed answer is false both times, so the true from the first call was not carried into
  // the second.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"timeout false", "timeout false"}));

  log.calls.clear();
  bool stop = false;
  session->ConfirmReconnect(stop);
  EXPECT_FALSE(stop);
  // The user says stop and not to be asked again.
  log.continueConnecting = false;
  log.setStopAsking = true;
  // The flag has to be written although the call ends in an exception, because the next attempt
  // reads it.
  EXPECT_THROW(session->ConfirmReconnect(stop), EQuarixAbort);
  EXPECT_TRUE(stop);
  // The next attempt stops without asking.
  EXPECT_THROW(session->ConfirmReconnect(stop), EQuarixAbort);
  // Three calls were made since the log was cleared, but only two reached the hook: the last one
  // saw the flag already set and threw first.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"reconnect true", "reconnect true"}));

  // Going on clears a stop-asking flag that the hook set.
  stop = false;
  log.continueConnecting = true;
  // The hook still sets the stop-asking flag here, as setStopAsking was left true. The answer to
  // go on outweighs it.
  session->ConfirmReconnect(stop);
  EXPECT_FALSE(stop);

  // The silent abort is no engine error: the application shows nothing.
  try {
    // The engine error handler stands first, so it would take the abort if that type were derived
    // from the engine error.
    SilentAbort();
  } catch (const EQuarixEngineError&) {
    ADD_FAILURE() << "a silent abort must not be an engine error";
  } catch (const EQuarixAbort&) {
  }
}

// ---- Application context and the database server ----

bool AnswerTrue(void*) { return true; }
bool AnswerFalse(void*) { return false; }

TEST_F(DataSessionTest, ApplicationContextKeepsThePasswordHook) {
  int owner = 0, other = 0;
  session->SetPasswordHook(&owner, AnswerFalse);
  // Entering the context saves the current hook, and leaving it puts that hook back.
  session->SetApplicationContext(true);
  session->SetPasswordHook(&other, AnswerTrue);  // application code installs its own
  // Saving again here would replace the owner's hook with the application's, and leaving the
  // context would then restore the wrong one.
  session->SetApplicationContext(true);          // no change: the copy stays
  EXPECT_TRUE(session->AskPassword());
  session->SetApplicationContext(false);
  EXPECT_FALSE(session->AskPassword());
  EXPECT_EQ(session->PasswordHook().Owner, &owner);
  // Leaving a context that is not active must not restore anything a second time.
  session->SetApplicationContext(false);
  EXPECT_EQ(session->PasswordHook().Owner, &owner);
}

TEST_F(DataSessionTest, ServerSessionIsOneNotRunningApplicationCode) {
  EXPECT_FALSE(session->IsServerSession());
  ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
  // The session was created before the engine became a server, so its answer has to follow the
  // engine's present type.
  EXPECT_TRUE(session->IsServerSession());
  session->SetApplicationContext(true);
  EXPECT_FALSE(session->IsServerSession());
}

TEST_F(DataSessionTest, CallbackTargetRepointsEveryInstalledHook) {
  THookLog installed, serving;
  InstallAll(*session, &installed);
  // An empty hook must stay empty when the target changes. If it gained an owner only, it could be
  // mistaken for an installed one.
  session->SetTimeoutHook(&installed, nullptr);  // not installed: stays empty
  // The hooks only hand the thread back as their data; a log stands in.
  session->SetCallbackTarget(&serving);

  std::string text;
  session->CallLoginHook(text, text);
  session->CallSendProgressHook(1, 1);
  session->CallReceiveProgressHook(1, 1);
  session->CallTraceHook(TRemoteTraceRecord{});
  bool flag = false;
  session->ConfirmReconnect(flag);
  session->AskPassword();
  session->CallProcedureProgressHook("P", 1, flag);
  session->ResolveDatabaseDirectory("D", text);
  std::uint32_t rights = 0;
  session->GetDatabaseRights("D", rights);
  session->CheckRights(nullptr, 1);
  EXPECT_TRUE(installed.calls.empty());
  // InstallAll sets eleven hooks and the timeout hook was taken out, so ten calls reach the new
  // log.
  EXPECT_EQ(serving.calls.size(), 10u);
  EXPECT_EQ(serving.lastData, &serving);
  EXPECT_FALSE(session->ContinueAfterTimeout());

  // In application context the saved hook is the one that gets the thread.
  int other = 0, appData = 0;
  session->SetApplicationContext(true);
  session->SetPasswordHook(&appData, AnswerTrue);
  // The logging hooks now hold a pointer to an int as their data, so calling one would misread it.
  // From here on the test only compares owners.
  session->SetCallbackTarget(&other);
  EXPECT_EQ(session->PasswordHook().Owner, &appData);
  session->SetApplicationContext(false);
  EXPECT_EQ(session->PasswordHook().Owner, &other);
}

TEST_F(DataSessionTest, ProcedureRunsInApplicationContextOnAServer) {
  struct TSeen {
    TDataSession* session = nullptr;
    bool inContext = false;
    std::string name;
  } seen;
  // The hook copies what it sees during the call, since the application context is over by the
  // time CallProcedure returns.
  engine.SetServerProcedureHook(
      &seen, [](void* o, TDataSession* s, std::string_view name, TProcedureParams& p) {
        auto* out = static_cast<TSeen*>(o);
        *out = {s, s->InApplicationContext(), std::string(name)};
        p.OutCount = 2;
        p.OutData = {7, 8};
      });
  TProcedureParams params;
  // Leftover results are planted so that the checks can tell cleared output from output that was
  // never touched.
  params.OutCount = 9;
  params.OutData = {1};
  session->CallProcedure("Totales", params);
  EXPECT_EQ(params.OutCount, 0);  // a client engine runs no procedure
  EXPECT_TRUE(params.OutData.empty());
  EXPECT_EQ(seen.session, nullptr);

  ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
  session->CallProcedure("Totales", params);
  EXPECT_EQ(seen.session, session);
  // The flag was true inside the hook and is false again after the call, so the context lasts just
  // as long as the procedure.
  EXPECT_TRUE(seen.inContext);
  EXPECT_EQ(seen.name, "Totales");
  EXPECT_EQ(params.OutCount, 2);
  EXPECT_FALSE(session->InApplicationContext());
}

// ---- The engine's session list ----

struct TComponent : TOwnedComponent {
  // Keeps a reference to the caller's counter, which therefore has to outlive the component.
  explicit TComponent(int& freed) : freed_(freed) {}
  ~TComponent() override { ++freed_; }
  int& freed_;
};

TEST(EngineSessions, CreateAndFreeKeepTheListRight) {
  TDataEngine engine;
  TDataEngine stranger;
  TDataSession* a = engine.CreateSession();
  TDataSession* b = engine.CreateSession();
  EXPECT_EQ(engine.SessionCount(), 2u);
  EXPECT_EQ(&a->Engine(), &engine);

  int freed = 0;
  // The session takes ownership of the component, so the counter shows when the session is really
  // destroyed.
  b->SetOwnedComponent(std::make_unique<TComponent>(freed));
  engine.FreeSession(b);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(engine.SessionCount(), 1u);

  // Another engine's session is left alone, and so is one already freed.
  TDataSession* foreign = stranger.CreateSession();
  engine.FreeSession(foreign);
  // This pointer dangles by now. The engine can look its address up in the list but must not read
  // through it.
  engine.FreeSession(b);
  engine.FreeSession(nullptr);
  EXPECT_EQ(engine.SessionCount(), 1u);
  EXPECT_EQ(stranger.SessionCount(), 1u);
  // Using the session proves that it is still alive, which the count alone would not.
  foreign->AddPassword("sigue viva");
  EXPECT_TRUE(foreign->HasPassword("sigue viva"));
}

TEST(EngineSessions, FreeingTheEngineFreesItsSessions) {
  // The counters stand outside the inner block because the components write to them while the
  // engine is destroyed at its closing brace.
  int sessionParts = 0, directoryParts = 0;
  {
    auto engine = std::make_unique<TDataEngine>();
    TDataSession* session = engine->CreateSession();
    session->SetOwnedComponent(std::make_unique<TComponent>(sessionParts));
    session->AddPassword("clave");
    session->AddPassword("otra");
    // Leaves one password in each list, so the teardown has both the active and the removed ones
    // to release.
    session->RemovePassword("otra");
    TDataDirectory* directory = session->OpenDataDirectory("Memory", "");
    directory->SetOwnedComponent(std::make_unique<TComponent>(directoryParts));
    engine->CreateSession();
  }
  // Exactly one for each counter: zero would mean a leaked component, two a double release.
  EXPECT_EQ(sessionParts, 1);
  EXPECT_EQ(directoryParts, 1);
}

}  // namespace
}  // namespace quarix
