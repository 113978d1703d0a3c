// The engine component: its settings and their rules, the one-instance
// rule, starting and stopping with the sessions, and the engine error.
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/field_type_map.h"
#include "engine/components/quarix_functions.h"
#include "engine/core/error_codes.h"
#include "platform/db/database_error.h"

namespace quarix {

// The fixture supplies a stopped engine component, and the tests move it between stopped, loading
// and running, since that state decides whether a setting is taken, put off or refused. Values are
// written through the component and, where it matters, read again from the engine beneath it.
// Order of startup and shutdown is recorded by event handlers that append names to a local vector.
// The remaining tests cover errors raised below the component layer, the field type map, which
// needs no engine at all, and a server start with a recording server in place of a real one.
TEST_F(ComponentsTest, SettingsApplyTheirRulesAndReachTheEngine) {
  engine->SetMaxTableIndexBufferCount(3);
  EXPECT_EQ(engine->MaxTableIndexBufferCount(), 8);
  engine->SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine->MaxTableIndexBufferSize(), 32768);
  EXPECT_EQ(engine->Engine().MaxTableIndexBufferSize, 32768);
  engine->SetMaxTableDataBufferCount(0);
  EXPECT_EQ(engine->MaxTableDataBufferCount(), 16);

  // Buffer settings that are too small come back as a usable value, 3 as 8 and 1000 as 32768, but
  // a threshold of 101 is ignored and the earlier 40 stays.
  engine->SetTableFilterIndexThreshhold(40);
  engine->SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(engine->TableFilterIndexThreshhold(), 40);
  engine->SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine->TableMaxReadLockCount(), 100);

  // A missing dot is put in front; one that is already there, as in ".old" below, is not doubled.
  engine->SetTableDataExtension("dat2");
  EXPECT_EQ(engine->TableDataExtension(), ".dat2");
  EXPECT_EQ(engine->Engine().TableDataExtension, ".dat2");
  engine->SetTableDataExtension("dat");
  EXPECT_EQ(engine->TableDataExtension(), ".dat");
  engine->SetExtension(TQuarixEngine::extTableDataBackup, ".old");
  EXPECT_EQ(engine->Extension(TQuarixEngine::extTableDataBackup), ".old");

  // Writing the version is accepted without an error and has no effect.
  engine->SetEngineVersion("9.9");
  EXPECT_EQ(engine->EngineVersion(), "4.26 Build 1");
}

TEST_F(ComponentsTest, AnEmptyExtensionIsRefusedAndTheOldOneStays) {
  // Written out with a catch because the exact message is checked too; FAIL ends the test if
  // nothing is raised.
  try {
    engine->SetTableIndexExtension("");
    FAIL() << "an empty extension was taken";
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot use an empty file extension");
  }
  EXPECT_EQ(engine->TableIndexExtension(), ".idx");
}

TEST_F(ComponentsTest, SettingsAreFixedWhileTheEngineRuns) {
  engine->SetActive(true);
  ASSERT_TRUE(engine->Engine().Active());
  // An equal value is let through before the running state is looked at, so writing unchanged
  // settings back does no harm.
  engine->SetMaxTableBlobBufferCount(8192);  // the current value passes
  engine->SetTableDataExtension(".dat");
  try {
    engine->SetMaxTableBlobBufferCount(100);
    FAIL() << "a running engine took a new setting";
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
  }
  EXPECT_EQ(engine->MaxTableBlobBufferCount(), 8192);
  EXPECT_THROW(engine->SetLockFileName("otro.lck"), db::EDatabaseError);
  // The function list is fixed by the same rule as the settings, although it is a separate object.
  EXPECT_THROW(engine->Functions().AddFunction("Dobla", db::ftInteger), db::EDatabaseError);
  // Stopping lifts the refusal: the same 100 that was turned down above is now stored.
  engine->SetActive(false);
  engine->SetMaxTableBlobBufferCount(100);
  EXPECT_EQ(engine->MaxTableBlobBufferCount(), 100);
}

TEST_F(ComponentsTest, ADataModuleSharesTheInstanceAndAThirdHolderIsRefused) {
  // NewInstance hands out the one existing component and counts a second holder, so what is
  // written through either pointer shows in both.
  TQuarixEngine* second = TQuarixEngine::NewInstance();
  EXPECT_EQ(second, engine);
  second->SetMaxTableDataBufferSize(65536);
  EXPECT_EQ(engine->MaxTableDataBufferSize(), 65536);
  try {
    TQuarixEngine::NewInstance();
    FAIL() << "a third holder was accepted";
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "An engine component already exists");
  }
  // Gives up the second hold alone. The component must survive this, because the fixture still
  // finalizes it.
  TQuarixEngine::FreeInstance();
  EXPECT_EQ(TQuarixEngine::Instance(), engine);
}

TEST_F(ComponentsTest, OpeningASessionStartsTheEngineAndTheDefaultSessionFirst) {
  std::vector<std::string> order;
  // Opening a single session sets off all three handlers: the engine starts first, then the
  // session asked for reports, and the default session reports last.
  engine->OnStartup = [&](TQuarixEngine*) { order.push_back("engine"); };
  GetDefaultSession()->OnStartup = [&](TQuarixSession*) { order.push_back("Default"); };
  TQuarixSession session;
  session.SetSessionName("MiSESION");
  session.OnStartup = [&](TQuarixSession*) { order.push_back("MiSESION"); };
  session.SetActive(true);
  EXPECT_EQ(order, (std::vector<std::string>{"engine", "MiSESION", "Default"}));
  EXPECT_TRUE(engine->Active());
  EXPECT_TRUE(GetDefaultSession()->Active());
  EXPECT_TRUE(session.Active());
  // The search ignores case, and an empty name means the default session. An unknown name gives
  // null here, while SessionByName raises.
  EXPECT_EQ(engine->FindSession("misesion"), &session);
  EXPECT_EQ(engine->FindSession(""), GetDefaultSession());
  EXPECT_EQ(engine->FindSession("Otra"), nullptr);
  EXPECT_THROW(engine->SessionByName("Otra"), db::EDatabaseError);
}

TEST_F(ComponentsTest, StoppingTheEngineClosesSessionsLastFirstThenCallsOnShutdown) {
  std::vector<std::string> order;
  TQuarixSession first;
  first.SetSessionName("Primera");
  TQuarixSession second;
  second.SetSessionName("Segunda");
  // The default session existed before these two, so closing runs Segunda, Primera, Default: the
  // reverse of the order in which they were made.
  first.SetActive(true);
  second.SetActive(true);
  GetDefaultSession()->OnShutdown = [&](TQuarixSession*) { order.push_back("Default"); };
  first.OnShutdown = [&](TQuarixSession*) { order.push_back("Primera"); };
  second.OnShutdown = [&](TQuarixSession*) { order.push_back("Segunda"); };
  // The engine's own handler comes last and finds the engine beneath already inactive, so it can
  // no longer work with it.
  engine->OnShutdown = [&](TQuarixEngine* e) {
    order.push_back(e->Engine().Active() ? "engine still running" : "engine");
  };
  // Stopping here runs the handlers while the local vector they refer to is still alive.
  engine->SetActive(false);
  EXPECT_EQ(order, (std::vector<std::string>{"Segunda", "Primera", "Default", "engine"}));
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
}

TEST_F(ComponentsTest, SessionNamesAreUniqueAndNumbersAreReused) {
  TQuarixSession session;
  session.SetSessionName("Ventas");
  TQuarixSession other;
  // Uniqueness ignores case as well, so "VENTAS" clashes with "Ventas".
  EXPECT_THROW(other.SetSessionName("VENTAS"), db::EDatabaseError);
  EXPECT_EQ(engine->AllocSessionNumber(), 0);
  EXPECT_EQ(engine->AllocSessionNumber(), 1);
  // The lowest free number is given out next: after 0 and 1 are taken and 0 is released, the next
  // is 0 and not 2. Releasing -3 changes nothing.
  engine->ReleaseSessionNumber(0);
  engine->ReleaseSessionNumber(-3);
  EXPECT_EQ(engine->AllocSessionNumber(), 0);
  session.SetActive(true);
  // "Compras" is free, so it is the active state of the session that refuses the new name.
  EXPECT_THROW(session.SetSessionName("Compras"), db::EDatabaseError);
}

TEST_F(ComponentsTest, DateToAnsiStrGivesTheLiteralForm) {
  TDateTime date = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 7, date));
  // The fraction is the time of day, 0.75 being 18:00, and it does not reach the text. Month and
  // day are padded to two digits.
  EXPECT_EQ(TQuarixEngine::DateToAnsiStr(date + 0.75), "2024-03-07");
}

TEST_F(ComponentsTest, AnEngineFailureIsADatabaseErrorWithItsContext) {
  TQuarixDatabase database;
  database.SetDatabaseName("DbGeneral");
  database.SetDirectory(folder.path());
  database.Open();
  // The cursor works on the handle below the components, yet its failure arrives as the database
  // error that users of the components catch.
  TDataCursor cursor(*database.Handle());
  cursor.SetTableName("Inexistente");
  try {
    cursor.OpenCursor();
    FAIL() << "a missing table opened";
  } catch (const db::EDatabaseError& e) {
    // The catch is by reference, so the engine's own error type is still there to be found. The
    // cast gives null for another type, and the assertion stops before it is used.
    const auto* engineError = dynamic_cast<const EQuarixEngineError*>(&e);
    ASSERT_NE(engineError, nullptr);
    EXPECT_NE(engineError->ErrorCode(), 0);
    EXPECT_EQ(engineError->ErrorTable(), "Inexistente");
    const std::string prefix =
        "QUARIX Engine Error # " + std::to_string(engineError->ErrorCode()) + " ";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
    // The prefix alone is not enough: some description has to follow the number.
    EXPECT_GT(std::string(e.what()).size(), prefix.size());
    EXPECT_EQ(engineError->MessageUtf8(), e.what());
  }
}

TEST_F(ComponentsTest, TheErrorCarriesEveryNameOfTheContext) {
  try {
    // Every field gets a different value, so two that were swapped on the way would show. The byte
    // E1 is an accented letter in a single-byte code page, and ErrorText returns it unconverted.
    RaiseError(QUARIX_KEYVIOL, {.ServerName = "S",
                                .UserName = "U",
                                .DatabaseName = "D",
                                .TableName = "Diario",
                                .FieldName = "F",
                                .IndexName = "I",
                                .Message = "M\xE1s",
                                .ProcedureName = "P",
                                .EventName = "E",
                                .Line = 3,
                                .Column = 9});
    FAIL() << "nothing was raised";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
    EXPECT_EQ(e.ErrorServer(), "S");
    EXPECT_EQ(e.ErrorUser(), "U");
    EXPECT_EQ(e.ErrorDatabase(), "D");
    EXPECT_EQ(e.ErrorTable(), "Diario");
    EXPECT_EQ(e.ErrorField(), "F");
    EXPECT_EQ(e.ErrorIndex(), "I");
    EXPECT_EQ(e.ErrorText(), "M\xE1s");
    EXPECT_EQ(e.ErrorProcedure(), "P");
    EXPECT_EQ(e.ErrorEvent(), "E");
    EXPECT_EQ(e.ErrorLine(), 3);
    EXPECT_EQ(e.ErrorColumn(), 9);
    // Codes the context does not mention stay 0.
    EXPECT_EQ(e.OSErrorCode(), 0);
    EXPECT_EQ(e.SocketErrorCode(), 0);
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("QUARIX Engine Error # 9729 ", 0), 0u);
  }
}

}  // namespace quarix

namespace quarix {

TEST_F(ComponentsTest, AStoredActiveIsAppliedWhenLoadingEnds) {
  // While loading, SetActive stores the wish and EndLoading carries it out, so the order in which
  // stored properties arrive does not matter.
  engine->BeginLoading();
  engine->SetActive(true);
  EXPECT_FALSE(engine->Active()) << "only remembered while loading";
  engine->EndLoading();
  EXPECT_TRUE(engine->Active());
  engine->BeginLoading();
  // The engine is running at this point, and outside loading this change would be refused.
  engine->SetMaxTableDataBufferCount(64);  // settings are written while loading
  engine->SetActive(false);
  // Here the remembered false is applied, which stops the running engine.
  engine->EndLoading();
  EXPECT_FALSE(engine->Active());
  EXPECT_EQ(engine->MaxTableDataBufferCount(), 64);
}

TEST_F(ComponentsTest, ACompressHandlerReplacesTheEnginesUntilItIsCleared) {
  int calls = 0;
  engine->SetOnCompress([&](TQuarixEngine*, const void* in, int inBytes, std::uint8_t level,
                            std::vector<std::uint8_t>& out) {
    ++calls;
    EXPECT_EQ(level, 6);
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    out.assign(bytes, bytes + inBytes);
    // Reversing makes the result recognizable: "cba" can come from this handler alone.
    std::reverse(out.begin(), out.end());
  });
  std::vector<std::uint8_t> out;
  engine->Engine().CompressBuffer("abc", 3, 6, out);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(std::string(out.begin(), out.end()), "cba");
  // Clearing brings the engine's own compression back, and also lets go of the reference to the
  // local counter.
  engine->SetOnCompress(nullptr);
  engine->Engine().CompressBuffer("abc", 3, 6, out);
  EXPECT_EQ(calls, 1);
  std::vector<std::uint8_t> back;
  // The same buffer held "cba" before, so "abc" comes back only if the second call replaced its
  // contents with data the engine can read.
  engine->Engine().DecompressBuffer(out.data(), static_cast<std::uint32_t>(out.size()), back);
  EXPECT_EQ(std::string(back.begin(), back.end()), "abc");
}

TEST(FieldTypeMap, EngineTypesAndFieldTypesMapBothWays) {
  // These pairs hold in both directions. The subtype refines the type: 6 is an integer, and with
  // subtype 29 an auto-increment field.
  const struct {
    std::uint8_t type, subType;
    db::TFieldType field;
  } both[] = {
      {1, 0, db::ftString},   {1, 31, db::ftFixedChar}, {1, 32, db::ftWideString},
      {1, 50, db::ftGuid},    {2, 0, db::ftDate},       {3, 0, db::ftBlob},
      {3, 22, db::ftMemo},    {3, 26, db::ftGraphic},   {4, 0, db::ftBoolean},
      {5, 0, db::ftSmallint}, {6, 0, db::ftInteger},    {6, 29, db::ftAutoInc},
      {7, 0, db::ftFloat},    {7, 21, db::ftCurrency},  {8, 0, db::ftBCD},
      {9, 0, db::ftBytes},    {10, 0, db::ftTime},      {11, 0, db::ftDateTime},
      {12, 0, db::ftWord},    {15, 0, db::ftVarBytes},  {18, 0, db::ftLargeint},
  };
  for (const auto& c : both) {
    EXPECT_EQ(EngineToFieldType(c.type, c.subType), c.field)
        << int(c.type) << "/" << int(c.subType);
    // Starting from 99, which is in no row, shows up a conversion that leaves one of the two
    // unwritten.
    std::uint8_t type = 99, subType = 99;
    FieldTypeToEngine(c.field, type, subType);
    EXPECT_EQ(type, c.type) << FieldTypeName(c.field);
    EXPECT_EQ(subType, c.subType) << FieldTypeName(c.field);
  }
  // These hold in one direction only: 3/33 reads as a memo, but a memo is written as 3/22, and 19
  // and 13 read as types that are written as 18 and 6.
  EXPECT_EQ(EngineToFieldType(3, 33), db::ftMemo);
  EXPECT_EQ(EngineToFieldType(19, 0), db::ftLargeint);
  EXPECT_EQ(EngineToFieldType(13, 0), db::ftInteger);
  for (std::uint8_t unknown : {0, 14, 16, 17, 24, 200})
    EXPECT_EQ(EngineToFieldType(unknown, 0), db::ftUnknown) << int(unknown);
  std::uint8_t type = 1, subType = 1;
  // A field type without a counterpart gives type 0, which the loop above reads back as unknown.
  FieldTypeToEngine(db::ftTimeStamp, type, subType);
  EXPECT_EQ(type, 0);
}

TEST(FieldTypeMap, DescriptorAttributesTakeSizeOrScaleByType) {
  TFieldDesc desc;
  desc.FieldNo = 4;
  // The engine's name holds one byte for the accented letter; the attributes return it as UTF-8.
  desc.Name = "Descripci\xF3n";
  desc.FieldType = 8;
  desc.Size = 18;
  desc.Scale = 2;
  desc.Required = true;
  desc.CharCase = TFieldCharCase::Upper;
  desc.CompressionLevel = 5;
  TFieldDescAttributes a = GetFieldDescAttributes(desc);
  EXPECT_EQ(a.FieldNo, 4);
  EXPECT_EQ(a.Name, "Descripción");
  EXPECT_EQ(a.DataType, db::ftBCD);
  // For BCD the size is taken from the scale, 2, and the 18 is passed over.
  EXPECT_EQ(a.Size, 2);
  EXPECT_TRUE(a.Required);
  EXPECT_EQ(a.CharCase, fcUpperCase);
  EXPECT_EQ(a.Compression, 5);
  // The same descriptor read as a string gives its size, 18, and read as an integer below gives 0,
  // since that type has a fixed size.
  desc.FieldType = 1;
  EXPECT_EQ(GetFieldDescAttributes(desc).Size, 18);
  desc.FieldType = 6;
  EXPECT_EQ(GetFieldDescAttributes(desc).Size, 0);
}

}  // namespace quarix

namespace quarix {

namespace {

// Filled from two sides: the factory stores the settings it was given, and the server notes which
// listeners were started.
struct TListenerLog {
  std::vector<std::string> calls;
  TServerSettings settings;
};

// Opens no port. It keeps a reference to the log, which must therefore outlive the server the
// engine receives.
class TRecordingServer : public TDataServer {
 public:
  explicit TRecordingServer(TListenerLog& log) : log_(log) {}
  void StartAdminServer() override { log_.calls.push_back("admin"); }
  void StartMainServer() override { log_.calls.push_back("main"); }

 private:
  TListenerLog& log_;
};

}  // namespace

TEST_F(ComponentsTest, AServerEngineStartsWithItsSettingsAndBothListeners) {
  TListenerLog log;
  // The factory has to be registered before the engine is activated, since starting a server
  // engine is what calls it.
  RegisterServerFactory([&](TDataEngine&, const TServerSettings& settings) {
    log.settings = settings;
    return std::make_unique<TRecordingServer>(log);
  });
  engine->SetEngineType(TEngineType::etServer);
  engine->SetServerName("Contabilidad");
  engine->SetServerMainPort(14005);
  engine->SetActive(true);
  // The registration is shared by the whole program and this factory refers to local variables, so
  // it is withdrawn as soon as the start has used it.
  RegisterServerFactory(nullptr);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"admin", "main"}));
  EXPECT_EQ(log.settings.ServerName, "Contabilidad");
  EXPECT_EQ(log.settings.ServerMainPort, 14005);
  // Neither the admin port nor the configuration file was set here, so both values are the
  // engine's defaults, handed over with the two that were.
  EXPECT_EQ(log.settings.ServerAdminPort, 12006);
  EXPECT_EQ(log.settings.ServerConfigFileName, "dbsrvr.scf");
  // Stopped while the log that the server refers to still exists, and not left to the fixture's
  // teardown.
  engine->SetActive(false);
}

}  // namespace quarix
