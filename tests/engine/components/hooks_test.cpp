// The engine hooks as application handlers see them: custom functions in a
// filter of a real table, triggers and write-error events around real
// inserts, and server procedures with their parameters.
#include <stdexcept>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_functions.h"
#include "engine/components/quarix_params.h"
#include "engine/components/quarix_record.h"
#include "engine/components/quarix_table.h"
#include "engine/core/data_session.h"
#include "engine/core/error_codes.h"
#include "engine/core/expression_owner.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_prepare.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "platform/db/database_error.h"

namespace quarix {

namespace {

// The functions the engine took from the component when it started, as the
// expression parser asks for them.
class HooksTest : public ComponentsTest {
 protected:
  // Opens the folder through a database component; the engine starts then,
  // so functions must be declared before.
  void OpenJournal(const std::vector<std::int32_t>& importes) {
    // Name and folder go in before Open, and Handle() is used only after it. The table has to
    // exist before the cursor opens it by name.
    database = std::make_unique<TQuarixDatabase>();
    database->SetDatabaseName("DbGeneral");
    database->SetDirectory(folder.path());
    database->Open();
    CreateDiario(*database->Handle());
    cursor = std::make_unique<TDataCursor>(*database->Handle());
    cursor->SetTableName("Diario");
    cursor->OpenCursor();
    std::int32_t id = 1;
    // Ids count up from 1 in the order of the list, so {3, 5, 6, 20} becomes Ids 1 to 4. A test
    // that appends more rows must go on from the next free Id, unless it wants a key violation.
    for (std::int32_t importe : importes) AppendDiario(*cursor, id++, "Fila", importe);
  }

  // Reads one integer field from every record the cursor shows, in cursor order, until
  // GetNextRecord returns something other than 0. An active filter narrows the result, which
  // VisibleWith relies on. The cursor is left at the end, so a test that goes on reading has to
  // call SetToBegin again.
  std::vector<std::int32_t> Column(const std::string& field) {
    std::vector<std::int32_t> values;
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == 0) values.push_back(r.GetInt(field));
    return values;
  }

  // Counts the rows that pass a filter text by putting the filter on the shared cursor, walking it
  // with Column and dropping it again. The drop matters: without it the next call would count
  // under both filters.
  std::int32_t VisibleWith(const char* filterText) {
    TFilter* filter =
        cursor->AddFilter(nullptr, filterText, false, false, false, false, nullptr, true, nullptr);
    cursor->ActivateFilter(filter);
    const std::int32_t count = static_cast<std::int32_t>(Column("Id").size());
    cursor->DropFilter(filter);
    return count;
  }

  // The cursor was built on the database's handle, so it goes first, then the database, and the
  // base fixture last.
  void TearDown() override {
    cursor.reset();
    database.reset();
    ComponentsTest::TearDown();
  }

  // Declared before the cursor so that, even without TearDown, members are destroyed in reverse
  // order and the cursor goes first.
  std::unique_ptr<TQuarixDatabase> database;
  std::unique_ptr<TDataCursor> cursor;
};

}  // namespace

TEST_F(HooksTest, ACustomFunctionServesAFilterOfARealTable) {
  // Both declarations come before OpenJournal, because the engine takes its function list when it
  // starts.
  engine->Functions().AddFunction("Dobla", db::ftInteger, {db::ftInteger});
  engine->Functions().AddFunction("Texto", db::ftString);
  std::vector<std::string> calls;
  engine->SetOnCustomFunction(
      [&](TQuarixEngine*, const std::string& name, TQuarixParams& params, db::Variant& result) {
        // The handler gets the name in upper case, whatever case it was declared in, so the
        // comparisons below use DOBLA and TEXTO.
        calls.push_back(name);
        if (name == "DOBLA") result = db::Variant(params.Items(0)->AsInteger() * 2);
        // 600 characters are more than a text value holds. The filter further down expects LENGTH
        // to see 512 of them, and as the result doesn't depend on the row, all four rows pass.
        if (name == "TEXTO") result = db::Variant(std::string(600, 'x'));
      });
  OpenJournal({3, 5, 6, 20});
  // The doubled values are 6, 10, 12 and 40. The comparison is strict, so 10 drops out and two
  // rows remain.
  EXPECT_EQ(VisibleWith("Dobla(Importe) > 10"), 2);
  EXPECT_FALSE(calls.empty());
  // A text result longer than a text value holds arrives cut, not overrun.
  EXPECT_EQ(VisibleWith("LENGTH(Texto()) = 512"), 4);
}

// Calls DoCustomFunction directly, with no database open. The handler captures answer by
// reference, so each call returns whatever was assigned to answer just before it.
TEST_F(HooksTest, ABlobResultIsTheTextWithItsTerminatorAndNothingElse) {
  db::Variant answer;
  engine->SetOnCustomFunction([&](TQuarixEngine*, const std::string&, TQuarixParams&,
                                  db::Variant& result) { result = answer; });
  // Starts at a value no case expects, so the 0 checked after the first call proves that the call
  // wrote it.
  std::uint32_t size = 99;
  std::unique_ptr<std::uint8_t[]> result;
  // A number is no text, so a blob function that answers 7 yields no buffer and size 0.
  answer = db::Variant(7);
  engine->DoCustomFunction("BLOBA", 0, nullptr, nullptr, ftBlob, size, result);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(result, nullptr);
  // Three characters and the terminator make 4 bytes. The comparison below gives its length
  // explicitly, so that the final zero byte is compared too.
  answer = db::Variant("abc");
  engine->DoCustomFunction("BLOBA", 0, nullptr, nullptr, ftBlob, size, result);
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.get()), 4), std::string("abc\0", 4));
  // size still holds 4 from the previous call, so the 0 expected here shows that a null answer
  // resets it for a plain type as well.
  answer = db::Variant::Null();
  engine->DoCustomFunction("NADA", 0, nullptr, nullptr, ftInteger, size, result);
  EXPECT_EQ(size, 0u);
  answer = db::Variant(2.75);
  engine->DoCustomFunction("MEDIO", 0, nullptr, nullptr, ftFloat, size, result);
  ASSERT_EQ(size, 8u);
  double value = 0;
  // The result is a raw byte buffer, so its 8 bytes are copied into a double instead of being read
  // through a cast pointer. 2.75 has an exact binary form, which makes the exact comparison valid.
  std::memcpy(&value, result.get(), 8);
  EXPECT_EQ(value, 2.75);
}

// Declaring a function checks nothing here; DoFunctionList does the checking when it builds the
// engine's entries. One bad entry makes the whole call throw, hence the Clear between cases.
TEST_F(HooksTest, TheFunctionListRefusesWhatItsEntriesCannotHold) {
  engine->Functions().AddFunction(std::string(129, 'f'), db::ftInteger);
  EXPECT_THROW(engine->DoFunctionList(), db::EDatabaseError);
  engine->Functions().Clear();
  TQuarixFunction* many = engine->Functions().AddFunction("Muchos", db::ftInteger);
  // Stands outside the try block on purpose: adding the parameters has to succeed, and only
  // building the list may refuse them.
  for (int i = 0; i < 65; ++i) many->Params().AddParam(db::ftInteger);
  try {
    engine->DoFunctionList();
    FAIL() << "65 parameters were taken";
  } catch (const db::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Too many parameters for function 'Muchos'");
  }
  engine->Functions().Clear();
  // An unknown result type has no engine type to be turned into, so the entry can't be built.
  engine->Functions().AddFunction("SinTipo", db::ftUnknown);
  EXPECT_THROW(engine->DoFunctionList(), db::EDatabaseError);
  engine->Functions().Clear();
  // Both types need a subtype in the engine's form: the memo result becomes a blob of subtype
  // memo, and the currency parameter carries the money subtype.
  engine->Functions().AddFunction("Bien", db::ftMemo, {db::ftString, db::ftCurrency});
  const std::vector<TCustomFunctionDesc> list = engine->DoFunctionList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ResultType, ftBlob);
  EXPECT_EQ(list[0].ResultSubType, fstMemo);
  EXPECT_EQ(list[0].ParamCount, 2);
  EXPECT_EQ(list[0].Params[1].SubType, fstMoney);
  // The lookup ignores case, as "BIEN" finds "Bien". FunctionByName differs in that it throws for
  // a name it can't find.
  EXPECT_EQ(engine->Functions().FindFunction("BIEN"), engine->Functions().Items(0));
  EXPECT_THROW(engine->Functions().FunctionByName("Mal"), db::EDatabaseError);
}

// Follows one value through an insert: AppendDiario supplies 10, the trigger sees 10 and writes
// 99, the after trigger sees 99, and the table returns 99 when read back.
TEST_F(HooksTest, ABeforeInsertTriggerWritesIntoTheStoredRecord) {
  OpenJournal({});
  std::string seenTable;
  engine->BeforeInsertTrigger = [&](TQuarixEngine*, TQuarixSession* session, TQuarixDatabase* db,
                                    const std::string& table, TQuarixRecord* record) {
    seenTable = table;
    EXPECT_EQ(db, database.get());
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(record->DataSet().FieldByName("Importe")->AsInteger(), 10);
    record->DataSet().FieldByName("Importe")->SetAsInteger(99);
  };
  int after = 0;
  engine->AfterInsertTrigger = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                                   const std::string&, TQuarixRecord* record) {
    ++after;
    // By the time the after trigger runs the record is out of its edit state and shows the values
    // as they were stored, with the first trigger's change in them.
    EXPECT_FALSE(record->IsEditing());
    EXPECT_EQ(record->DataSet().FieldByName("Importe")->AsInteger(), 99);
  };
  AppendDiario(*cursor, 1, "Alta", 10);
  EXPECT_EQ(seenTable, "Diario");
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Column("Importe"), (std::vector<std::int32_t>{99}));
}

// The engine calls out only while some trigger is set: each trigger set
// fires on every insert, through the cursor and through a table's bulk
// append alike; one cleared stops while the others go on; once all are
// cleared none fires, and one set again (or set before the table opens)
// fires again.
TEST_F(HooksTest, EachTriggerSetFiresOnEveryInsertAndOneClearedNoLonger) {
  int before = 0, after = 0;
  const auto cuentaAntes = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                               const std::string&, TQuarixRecord* record) {
    ++before;
    db::TField* importe = record->DataSet().FieldByName("Importe");
    // Adding 1000 leaves a mark in the stored row, so the final comparison shows which rows passed
    // through this trigger and that each did so once.
    importe->SetAsInteger(importe->AsInteger() + 1000);
  };
  const auto cuentaDespues = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                                 const std::string&, TQuarixRecord*) { ++after; };
  // Set before anything is open.
  engine->AfterInsertTrigger = cuentaDespues;
  // These two inserts fire the after trigger only, as no before trigger is set yet. Rows 1 and 2
  // therefore keep their plain values.
  OpenJournal({1, 2});
  EXPECT_EQ(after, 2);
  engine->BeforeInsertTrigger = cuentaAntes;
  // Ids 3 to 22 are 20 rows: before goes from 0 to 20, and after from 2 to 22.
  for (std::int32_t id = 3; id <= 22; ++id) AppendDiario(*cursor, id, "Fila", id);
  EXPECT_EQ(before, 20);
  EXPECT_EQ(after, 22);

  // Through a table component, posting in a bulk append.
  TQuarixTable tabla;
  // The component gets no folder of its own. It reaches the open database through the name that
  // OpenJournal gave it.
  tabla.SetDatabaseName("DbGeneral");
  tabla.SetTableName("Diario");
  tabla.Open();
  tabla.BeginBulkAppend();
  // Ten more rows, Ids 23 to 32, take before from 20 to 30 and after from 22 to 32.
  for (std::int32_t id = 23; id <= 32; ++id) {
    tabla.Append();
    tabla.FieldByName("Id")->SetAsInteger(id);
    tabla.FieldByName("Importe")->SetAsInteger(id);
    tabla.Post();
  }
  tabla.EndBulkAppend();
  EXPECT_EQ(before, 30);
  EXPECT_EQ(after, 32);

  // With one trigger cleared the other must go on: row 33 moves only after, from 32 to 33.
  engine->BeforeInsertTrigger = nullptr;
  AppendDiario(*cursor, 33, "Fila", 33);
  EXPECT_EQ(before, 30);
  EXPECT_EQ(after, 33);
  // Now no trigger is set, so row 34 moves neither counter.
  engine->AfterInsertTrigger = nullptr;
  AppendDiario(*cursor, 34, "Fila", 34);
  EXPECT_EQ(after, 33);
  // Setting a trigger again after all were cleared must make the engine call out once more: row 35
  // takes before from 30 to 31 and is stored as 1035.
  engine->BeforeInsertTrigger = cuentaAntes;
  AppendDiario(*cursor, 35, "Fila", 35);
  EXPECT_EQ(before, 31);
  tabla.Close();

  // Rows 1 and 2 came before the marking trigger was set, rows 3 to 32 carry the added 1000, rows
  // 33 and 34 went in while it was cleared, and row 35 is marked again.
  std::vector<std::int32_t> esperado = {1, 2};
  for (std::int32_t id = 3; id <= 32; ++id) esperado.push_back(id + 1000);
  esperado.insert(esperado.end(), {33, 34, 1035});
  EXPECT_EQ(Column("Importe"), esperado);
}

// The trigger throws a plain runtime_error. The caller gets an engine error instead, with the
// trigger error code, the table name and the original text.
TEST_F(HooksTest, ATriggerThatRaisesMakesTheInsertFailWithTheTriggerError) {
  OpenJournal({});
  // Keeps the record for a look after the insert has failed, so the record object has to outlive
  // the failed call.
  TQuarixRecord* seen = nullptr;
  engine->BeforeInsertTrigger = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                                    const std::string&, TQuarixRecord* record) {
    seen = record;
    throw std::runtime_error("Importe no permitido");
  };
  try {
    AppendDiario(*cursor, 1, "Alta", 10);
    FAIL() << "the insert went through";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_TRIGGERERROR);
    EXPECT_EQ(e.ErrorTable(), "Diario");
    EXPECT_EQ(e.ErrorText(), "Importe no permitido");
  }
  ASSERT_NE(seen, nullptr);
  // The edit state must be closed even when the trigger leaves by an exception.
  EXPECT_FALSE(seen->IsEditing());
  EXPECT_TRUE(Column("Id").empty());
}

// OpenJournal has stored Id 1, so appending another Id 1 violates the key and calls the handler,
// which moves the record to Id 2 and asks for another try.
TEST_F(HooksTest, AnInsertErrorHandlerThatFixesTheKeyAndRetriesStoresTheRecordOnce) {
  OpenJournal({50});
  int calls = 0;
  engine->OnInsertError = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                              const std::string& table, TQuarixRecord* record,
                              const std::exception& e, db::TDataAction& action) {
    ++calls;
    EXPECT_EQ(table, "Diario");
    EXPECT_EQ(GetExceptionErrorCode(e), QUARIX_KEYVIOL);
    // The action arrives preset to fail, so a handler that leaves it alone lets the error stand.
    EXPECT_EQ(action, db::daFail);
    // The key has to change before the retry; with Id 1 the second try would meet the same
    // violation.
    record->DataSet().FieldByName("Id")->SetAsInteger(2);
    action = db::daRetry;
  };
  AppendDiario(*cursor, 1, "Repetida", 70);
  // One call means that the retry went in without a second error.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Column("Id"), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(Column("Importe"), (std::vector<std::int32_t>{50, 70}));
}

// Aborting still reaches the caller as an exception. The test accepts any type and checks that
// only the first row is left in the table.
TEST_F(HooksTest, AnErrorHandlerThatAbortsEndsTheInsertSilently) {
  OpenJournal({50});
  engine->OnInsertError = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*, const std::string&,
                              TQuarixRecord*, const std::exception&,
                              db::TDataAction& action) { action = db::daAbort; };
  EXPECT_ANY_THROW(AppendDiario(*cursor, 1, "Repetida", 70));
  EXPECT_EQ(Column("Id"), (std::vector<std::int32_t>{1}));
}

// Plays both sides of a server call: it packs a request as a block, calls the engine's hook with
// it, lets the handler change the session's parameters, and unpacks the reply.
TEST_F(HooksTest, AServerProcedureSeesItsParametersAndRepliesWithThem) {
  engine->SetEngineType(TEngineType::etServer);
  TDataSession* client = engine->Engine().CreateSession();
  client->SetSessionName("Cliente_1");
  TQuarixParams request;
  request.AddParam()->SetName("A");
  request.Items(0)->SetAsInteger(20);
  request.AddParam()->SetName("Suma");
  request.Items(1)->SetAsInteger(0);
  const std::vector<std::uint8_t> block = request.PackBlock();
  std::string seenName;
  TQuarixSession* seenSession = nullptr;
  engine->OnServerProcedure = [&](TQuarixEngine*, TQuarixSession* session,
                                  const std::string& name) {
    seenName = name;
    seenSession = session;
    // One parameter list serves as input and output: the handler reads A as 20 and writes 20 + 22
    // = 42 into Suma.
    TQuarixParams& params = session->ProcedureParams();
    // A failing ASSERT returns from the lambda only, so the checks after the hook call still run.
    ASSERT_EQ(params.Count(), 2);
    params.ParamByName("Suma")->SetAsInteger(params.ParamByName("A")->AsInteger() + 22);
  };
  TProcedureParams params;
  params.InCount = 2;
  // InData only points into block, so block must stay alive and unchanged until the hook returns.
  // InCount has to match the two parameters packed in it.
  params.InData = block.data();
  params.InSize = static_cast<std::uint32_t>(block.size());
  engine->Engine().CallServerProcedureHook(client, "Totales", params);
  EXPECT_EQ(seenName, "Totales");
  ASSERT_NE(seenSession, nullptr);
  EXPECT_TRUE(seenSession->Attached());
  EXPECT_EQ(seenSession->SessionName(), "Cliente_1");
  EXPECT_EQ(engine->SessionComponentOf(client), seenSession) << "one wrapper per session";
  // The whole list goes back, not just what the handler changed, so A returns next to Suma.
  ASSERT_EQ(params.OutCount, 2);
  TQuarixParams reply;
  reply.UnpackBlock(params.OutCount, params.OutData.data(), params.OutData.size());
  EXPECT_EQ(reply.ParamByName("A")->AsInteger(), 20);
  EXPECT_EQ(reply.ParamByName("Suma")->AsInteger(), 42);
  engine->DeactivateSessions();
  // Asking for the component after the release gives the same object as before, not a new one.
  EXPECT_EQ(engine->SessionComponentOf(client), seenSession);
  EXPECT_EQ(seenSession->EngineSession(), client) << "a released wrapper is attached again";
  // From here on seenSession must not be dereferenced, which is why the last check looks the
  // session up by name.
  engine->Engine().FreeSession(client);
  EXPECT_EQ(engine->FindSession("Cliente_1"), nullptr) << "the wrapper went with its session";
}

}  // namespace quarix

namespace quarix {

// During the update the field gives the new value, 15, while OldValue gives the stored one, 10.
TEST_F(HooksTest, AnUpdateTriggerSeesTheNewRecordAndTheStoredOne) {
  OpenJournal({10});
  std::int32_t oldValue = 0, newValue = 0;
  int records = 0;
  bool endAfterOne = false;
  engine->BeforeUpdateTrigger = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                                    const std::string&, TQuarixRecord* record) {
    db::TDataSet& data = record->DataSet();
    newValue = data.FieldByName("Importe")->AsInteger();
    oldValue = data.FieldByName("Importe")->OldValue().AsInteger();
    records = data.RecordCount();
    // The trigger's data set holds just the record at hand: one step from the first row is already
    // past the end.
    data.First();
    data.Next();
    endAfterOne = data.Eof();
  };
  TRecordBuffer r(*cursor);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  // Changes the buffer alone. The trigger fires and the table changes when ModifyRecord is called
  // with it.
  r.Int("Importe", 15);
  cursor->ModifyRecord(r.Span());
  EXPECT_EQ(newValue, 15);
  EXPECT_EQ(oldValue, 10);
  EXPECT_EQ(records, 1);
  EXPECT_TRUE(endAfterOne);
  EXPECT_EQ(Column("Importe"), (std::vector<std::int32_t>{15}));
}

}  // namespace quarix

namespace quarix {

// Opens the database itself instead of using OpenJournal, because it needs a table with a memo
// field.
TEST_F(HooksTest, ATriggerReadsTheBlobOfTheRecordAndTakesFieldsIntoParameters) {
  database = std::make_unique<TQuarixDatabase>();
  database->SetDatabaseName("DbGeneral");
  database->SetDirectory(folder.path());
  database->Open();
  TDataTable& table = database->Handle()->CreateTable(
      "Notas", "", false,
      MakeDefinition({{"Id", ftInteger}, {"Nota", ftBlob, 0, fstMemo}}, {{"", {1}, true}}));
  // The table that CreateTable returned is closed first, and the cursor then opens it by name.
  database->Handle()->CloseTable(table, false, false, false, false);
  cursor = std::make_unique<TDataCursor>(*database->Handle());
  cursor->SetTableName("Notas");
  cursor->OpenCursor();
  const std::string text = "Factura rectificada";
  {
    TRecordBuffer r(*cursor);
    r.Int("Id", 1);
    const int nota = cursor->FieldDescByName("Nota").FieldNo;
    // The blob belongs to this record buffer: it is opened for writing, filled, stored along with
    // the record by AppendRecord, and freed only after that.
    cursor->Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenWrite);
    cursor->Blobs().PutBlob(nota, r.Span(), false,
                            std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                            0);
    cursor->AppendRecord(r.Span());
    cursor->Blobs().FreeBlob(nota, r.Span(), false);
  }
  std::string seen;
  TQuarixParams params;
  engine->BeforeDeleteTrigger = [&](TQuarixEngine*, TQuarixSession*, TQuarixDatabase*,
                                    const std::string&, TQuarixRecord* record) {
    // The trigger runs before the record is removed, so its blob can still be read here.
    seen = record->DataSet().FieldByName("Nota")->AsString();
    // Assigning from a field takes over its name, type and value and marks the parameter as bound.
    // The checks after the delete show that the parameter no longer needs the record.
    params.AddParam()->Assign(record->DataSet().FieldByName("Id"));
    // Blob fields of a trigger's record can be read but not written, unlike the integer fields
    // other triggers change.
    EXPECT_THROW(record->DataSet().FieldByName("Nota")->SetAsString("x"), db::EDatabaseError);
  };
  TRecordBuffer r(*cursor);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  cursor->DeleteRecord(r.Span());
  EXPECT_EQ(seen, text);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->Name(), "Id");
  EXPECT_EQ(params.Items(0)->DataType(), db::ftInteger);
  EXPECT_EQ(params.Items(0)->AsInteger(), 1);
  EXPECT_TRUE(params.Items(0)->Bound());
}

}  // namespace quarix
