// Filters of remote cursors: expression filters travel as trees and give
// what they give locally; callback filters are asked about each record
// through the client.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"
#include "remote_cursor_fixture.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::TRemoteDiario;
using quarix::testing::TReply;
using quarix::testing::TValues;
using quarix::testing::TWireClient;
using RemoteFilters = quarix::testing::RemoteCursor;

// Both sides use this one text, so their counts can be compared. With the fixture's rows, row 3 is
// an "I" dated 657 days after 2024-01-01 and passes; row 1 is a "G" and row 39 an "I" of day 141,
// before June, so both fail.
constexpr const char* kCondition = "Tipo='I' AND Fecha>='2024-06-01'";

// Stops at the first result other than QUARIX_NONE, so a failed read shows as a short list.
// Numbers come in the order of the current index, which makes comparing two lists a check of order
// too.
std::vector<std::int32_t> Numbers(TDataCursor& cursor) {
  std::vector<std::int32_t> numbers;
  TRecordBuffer r(cursor);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE) numbers.push_back(r.GetInt("Numero"));
  return numbers;
}

// Both cursors get the same calls in the same order, and the filter is dropped at the end of a
// round so that the next index setting starts without one.
TEST_F(RemoteFilters, AnExpressionFilterGivesWhatItGivesLocally) {
  TRemoteDiario remote(port);
  auto mine = local->Open();
  auto theirs = remote.Open();
  for (const char* index : {"", "FECHA"}) {
    mine->SetIndexName(index);
    theirs->SetIndexName(index);
    TFilter* a =
        mine->AddFilter(nullptr, kCondition, false, false, true, false, nullptr, false, nullptr);
    TFilter* b =
        theirs->AddFilter(nullptr, kCondition, false, false, true, false, nullptr, false, nullptr);
    EXPECT_EQ(b->optimizeLevel, a->optimizeLevel) << index;
    mine->ActivateFilter(a);
    theirs->ActivateFilter(b);
    EXPECT_EQ(theirs->GetRecordCount(), mine->GetRecordCount()) << index;
    const std::vector<std::int32_t> expected = Numbers(*mine);
    // Two empty lists would compare equal, so the comparison below needs at least one matching
    // row.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Numbers(*theirs), expected) << index;
    // Deactivating is enough to bring all 600 rows back while the filter is still held; the drop
    // then takes FilterCount to 0.
    theirs->DeactivateFilter(b);
    EXPECT_EQ(theirs->GetRecordCount(), kRows);
    theirs->DropFilter(b);
    mine->DropFilter(a);
    EXPECT_EQ(theirs->FilterCount(), 0u);
  }
  // A condition the server cannot type fails there and leaves no filter.
  EXPECT_EQ(quarix::testing::CodeOf([&] {
              // The table has no field "Nada". CodeOf turns the exception into its code, so the
              // test can go on to look at the filter count.
              theirs->AddFilter(nullptr, "Nada = 3", false, false, false, false, nullptr, false,
                                nullptr);
            }),
            QUARIX_INVALIDFILTER);
  EXPECT_EQ(theirs->FilterCount(), 0u);
}

// Passed to AddFilter as its first argument and handed back to EveryFifth as data, so it has to
// outlive the activation. Records is a set: its size counts distinct records, however often one is
// asked about.
struct TAsked {
  std::set<std::int32_t> Records;
  std::int32_t NumeroOffset = 0;
  // Requests made from inside the callback, once: on another cursor of the
  // session, and on the cursor whose request is waiting.
  TDataCursor* Other = nullptr;
  TDataCursor* Waiting = nullptr;
  // No record count is -1, so the test fails if the nested request was not made.
  std::int32_t OtherCount = -1;
  TErrorCode WaitingCode = QUARIX_NONE;
};

// Accepts records whose Numero is a multiple of 5, reading it from the raw record. It runs while
// ActivateFilter is still waiting for its reply, which is the moment the nested requests are meant
// to probe.
bool EveryFifth(void* data, std::uint16_t, const std::uint8_t* record, std::int32_t number) {
  auto* asked = static_cast<TAsked*>(data);
  asked->Records.insert(number);
  if (asked->Other != nullptr) {
    // Cleared before the requests go out, so a later call, or one arriving while they run, skips
    // this block.
    TDataCursor* other = std::exchange(asked->Other, nullptr);
    other->SetToEnd();
    asked->OtherCount = other->GetRecordCount();
    // CodeOf keeps the refusal as a code; otherwise the exception would leave the callback in the
    // middle of the waiting request.
    asked->WaitingCode = quarix::testing::CodeOf([&] { asked->Waiting->SetToBegin(); });
  }
  std::int32_t numero = 0;
  // The value starts one byte after the field's offset and may be unaligned, hence the copy.
  // Numero 10 gives true, 12 gives false.
  std::memcpy(&numero, record + asked->NumeroOffset + 1, sizeof numero);
  return numero % 5 == 0;
}

TEST_F(RemoteFilters, ACallbackFilterIsAskedOncePerRecordThroughTheClient) {
  TRemoteDiario remote(port);
  auto theirs = remote.Open();
  TAsked asked;
  // Needed before activation, since the callback reads Numero with it from the first record on.
  asked.NumeroOffset = theirs->FieldDescByName("Numero").RecordOffset;
  auto other = remote.Open();
  asked.Other = other.get();
  asked.Waiting = theirs.get();
  TFilter* filter =
      theirs->AddFilter(&asked, nullptr, false, false, false, true, &EveryFifth, false, nullptr);
  theirs->ActivateFilter(filter);
  // The other cursor has no filter, so the count taken inside the callback is the full 600.
  EXPECT_EQ(asked.OtherCount, kRows);
  EXPECT_EQ(asked.WaitingCode, QUARIX_REMOTEINVREQUEST);
  // Every record was asked about.
  EXPECT_EQ(asked.Records.size(), static_cast<std::size_t>(kRows));
  // Multiples of 5 from 5 to 600: 120 records.
  EXPECT_EQ(theirs->GetRecordCount(), kRows / 5);
  const std::vector<std::int32_t> numbers = Numbers(*theirs);
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kRows / 5));
  for (std::int32_t n : numbers) EXPECT_EQ(n % 5, 0);
  theirs->DropFilter(nullptr);
  EXPECT_EQ(theirs->GetRecordCount(), kRows);
  // A callback filter the client no longer holds is answered "no".
  TAsked forgotten;
  TFilter* gone = theirs->AddFilter(&forgotten, nullptr, false, false, false, true, &EveryFifth,
                                    false, nullptr);
  // This drop leaves the server's filter in place, so the activation below still sets off
  // questions about it.
  theirs->DropFilter(gone, true);
  theirs->ActivateFilter(nullptr);
  EXPECT_EQ(theirs->GetRecordCount(), 0);
  // The "no" comes without EveryFifth being called, so nothing was recorded here.
  EXPECT_TRUE(forgotten.Records.empty());
  EXPECT_EQ(other->GetRecordCount(), kRows);
}

// The server asks the client about a callback filter the client's cursor
// never had (added by a request of its own on the session's link): the
// cursor answers every record "no".
TEST_F(RemoteFilters, ACursorWithoutACallbackFilterAnswersNo) {
  TRemoteDiario remote(port);
  auto theirs = remote.Open();
  auto other = remote.Open();
  ASSERT_EQ(theirs->FilterCount(), 0u);
  TRemoteClient& client = *remote.Session->RemoteClient();
  std::int32_t handle = 0;
  // The lock covers building the request, waiting and reading the handle. No guard object holds
  // it, so the catch block has to release it before rethrowing.
  client.Lock();
  try {
    client.BeginRequest(REQUEST_ADDCALLBACKFILTER);
    client.AddNumber<std::int32_t>(theirs->RemoteHandle());
    client.AddNumber<std::uint8_t>(0);
    client.AddNumber<std::uint8_t>(0);
    client.FinishRequest();
    client.SendAndWait(true);
    client.CheckReply();
    handle = client.ReadNumber<std::int32_t>();
  } catch (...) {
    client.Unlock();
    throw;
  }
  client.Unlock();
  // 0 stands for all filters in an activation, so a filter's own handle must differ from it.
  ASSERT_NE(handle, 0);
  ASSERT_EQ(theirs->FilterCount(), 0u);
  // Handle 0 activates every filter the server holds for the cursor.
  theirs->ActivateFilter(nullptr);
  EXPECT_EQ(theirs->GetRecordCount(), 0);
  EXPECT_TRUE(Numbers(*theirs).empty());
  EXPECT_EQ(other->GetRecordCount(), kRows);
  // With no filter object on the client, the null argument still has to clear the server's one;
  // the full count afterwards proves it.
  theirs->DropFilter(nullptr);
  EXPECT_EQ(theirs->GetRecordCount(), kRows);
  EXPECT_EQ(Numbers(*theirs).size(), static_cast<std::size_t>(kRows));
}

// The tree of the condition as a client of that version sends it.
std::vector<std::uint8_t> TreeFor(TDataCursor& cursor, bool legacy) {
  TFilter* f =
      cursor.AddFilter(nullptr, kCondition, false, false, false, false, nullptr, false, nullptr);
  std::vector<std::uint8_t> bytes;
  // The tree is reached through the filter, so it is written out before DropFilter.
  WriteExpression(f->tree, bytes);
  cursor.DropFilter(f);
  if (!legacy) return bytes;
  // The legacy form is made on a copy read back from the bytes; guard takes that copy over before
  // the conversion and frees it on return.
  TExpToken* copy = nullptr;
  ReadExpression(bytes, copy);
  TExpressionPtr guard(copy);
  ExpressionKindsToLegacy(copy);
  WriteExpression(copy, bytes);
  return bytes;
}

TEST_F(RemoteFilters, OldClientsSendOldTreesAndGetNoActivationTime) {
  auto mine = local->Open();
  TFilter* f =
      mine->AddFilter(nullptr, kCondition, false, false, false, false, nullptr, false, nullptr);
  mine->ActivateFilter(f);
  const std::int32_t expected = mine->GetRecordCount();
  // The two versions lie on either side of both changes: 40500 sends the legacy tree and gets no
  // time, 40600 sends the current tree and gets the time first.
  for (std::int64_t version : {40500, 40600}) {
    TWireClient client(port);
    ASSERT_EQ(client.Handshake(version, false).Header.Code, 0);
    ASSERT_EQ(client.Login("ana", "Secreto1").Header.Code, 0);
    const std::uint32_t dir =
        client.Call(REQUEST_OPENDATADIR, TValues().Text("Empresa")).Number<std::uint32_t>(0);
    const std::uint32_t cursor =
        client.Call(REQUEST_CREATECURSOR, TValues().Number(dir)).Number<std::uint32_t>(0);
    const TReply open = client.Call(
        REQUEST_OPENCURSOR,
        TValues().Number(cursor).Text("Diario").Number<std::uint8_t>(0).Number<std::uint8_t>(0));
    ASSERT_EQ(open.Header.Code, 0);
    // The key is the eighth value of the state block, and an open reply ends three values after
    // it: with 11 values, 11 - 4 = index 7.
    const std::string key = open.Values[open.Values.size() - 4];
    const std::vector<std::uint8_t> tree = TreeFor(*mine, version <= 40500);
    const TReply added = client.Call(
        REQUEST_ADDEXPRFILTER, TValues()
                                   .Number(cursor)
                                   .Number<std::uint32_t>(static_cast<std::uint32_t>(tree.size()))
                                   .Bytes(tree.data(), static_cast<std::uint32_t>(tree.size()))
                                   .Number<std::uint8_t>(1)
                                   .Number<std::uint8_t>(0)
                                   .Number<std::uint8_t>(0)
                                   .Number<std::uint8_t>(0));
    ASSERT_EQ(added.Header.Code, 0) << version;
    const TReply active = client.Call(REQUEST_ACTIVATEFILTER,
                                      TValues()
                                          .Number(cursor)
                                          .Bytes(key.data(), static_cast<std::uint32_t>(key.size()))
                                          .Number<std::uint8_t>(1)
                                          .Number<std::uint8_t>(0)
                                          .Number(added.Number<std::uint32_t>(0)));
    ASSERT_EQ(active.Header.Code, 0) << version;
    // The activation time, 8 bytes, pushes the state block from index 0 to 1. The record count is
    // the block's third value, so it is read at 2 or 3.
    const std::size_t state = version >= 40600 ? 1 : 0;
    if (state == 1) {
      EXPECT_EQ(active.Values[0].size(), 8u);
    }
    EXPECT_EQ(active.Values[state].size(), 4u) << version;
    EXPECT_EQ(active.Number<std::int32_t>(state + 2), expected) << version;
  }
}

}  // namespace
}  // namespace quarix::server
