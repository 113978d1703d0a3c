// Filters of a client's cursor: expression filters arrive as trees, callback
// filters ask the client about each record through the callback exchange.
#include "engine/server/server_cursor_filters.h"

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"
#include "engine/server/server_session.h"

namespace quarix::server {

namespace {

// The user data is the server session, whose serving connection may change
// with a reconnect.
bool AskClient(void* userData, std::uint16_t recordSize, const std::uint8_t* record,
               std::int32_t recordNo) {
  // Null when no connection serves the session, and the filter then gets the answer false.
  // FilterCallback takes the record before its size, the reverse of this function's parameters.
  auto* thread = static_cast<TServerConnection*>(static_cast<TServerSession*>(userData)->Thread());
  return thread != nullptr && thread->FilterCallback(record, recordSize, recordNo);
}

}  // namespace

// Claims the five filter codes and answers false for the others. Dropping, activating and
// deactivating share a method because their requests have the same layout.
bool TCursorFilters::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_ADDEXPRFILTER:
      Handle([&] { AddExpressionFilter(); });
      return true;
    case REQUEST_ADDCALLBACKFILTER:
      Handle([&] { AddCallbackFilter(); });
      return true;
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER:
      Handle([&] { FilterChange(code); });
      return true;
    default:
      return false;
  }
}

void TCursorFilters::AddExpressionFilter() {
  TDataCursor& cursor = *ReadCursor();
  const auto size = ReadRequestNumber<std::uint32_t>();
  const std::vector<std::uint8_t> bytes = ReadExactBytes(size);
  const bool ownsTree = ReadRequestNumber<std::uint8_t>() != 0;
  (void)ownsTree;  // the server's copy of the tree is always the filter's own
  const bool ordering = ReadRequestNumber<std::uint8_t>() != 0;
  // Older clients send one more value here. It must be consumed, though unused, or the estimate
  // flag would be read from the wrong place.
  if (PeerVersion() < kVersionNoFilterPadding) ReadRequestBytes();
  const bool estimate = ReadRequestNumber<std::uint8_t>() != 0;
  TExpToken* tree = nullptr;
  ReadExpression(bytes, tree);
  // The bytes may decode to no expression at all; such a request is refused before anything is
  // added to the cursor.
  if (tree == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  TFilter* filter = nullptr;
  try {
    // Legacy clients number the expression kinds differently, so the tree is converted before
    // binding looks at it.
    if (PeerVersion() <= kVersionLegacyExpressions) ExpressionKindsFromLegacy(tree);
    cursor.BindWireTree(tree);
    filter =
        cursor.AddFilter(nullptr, nullptr, false, false, estimate, ordering, nullptr, true, tree);
  } catch (...) {
    // The tree belongs to this method until AddFilter has returned a filter, which then owns it. A
    // failure in the conversion, the binding or AddFilter leaves filter null, and the tree is
    // freed here.
    if (filter == nullptr) FreeExpression(tree);
    throw;
  }
  // The client never sees the filter's address; it gets a handle that the session maps back to
  // this cursor and filter.
  const std::uint32_t handle = DataSession()->AddFilter(&cursor, filter);
  BeginCursorReply();
  WriteReplyNumber<std::uint32_t>(handle);
  WriteReplyNumber<std::uint8_t>(filter->optimizeLevel);
  EncodeReply();
}

void TCursorFilters::AddCallbackFilter() {
  TDataCursor& cursor = *ReadCursor();
  const bool ordering = ReadRequestNumber<std::uint8_t>() != 0;
  if (PeerVersion() < kVersionNoFilterPadding) ReadRequestBytes();
  const bool estimate = ReadRequestNumber<std::uint8_t>() != 0;
  // The session is passed as user data so that AskClient can find the connection serving it at the
  // time of each question. There is no tree, and the reply carries no optimization level.
  TFilter* filter = cursor.AddFilter(DataSession(), nullptr, false, false, estimate, ordering,
                                     &AskClient, false, nullptr);
  const std::uint32_t handle = DataSession()->AddFilter(&cursor, filter);
  BeginCursorReply();
  WriteReplyNumber<std::uint32_t>(handle);
  EncodeReply();
}

void TCursorFilters::FilterChange(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  ReadPosition(cursor);
  const auto handle = ReadRequestNumber<std::uint32_t>();
  // Handle 0 stands for every filter of the cursor.
  TFilter* filter = nullptr;
  if (handle != 0) {
    // The lookup takes the cursor as well as the handle, and a handle it does not find is refused
    // instead of falling through as null, which would mean all filters.
    filter = DataSession()->FindFilter(&cursor, handle);
    if (filter == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  }
  if (code == REQUEST_DROPFILTER) {
    // The cursor drops the filter first and the session forgets the handle afterwards, so a failed
    // drop leaves the handle in place.
    cursor.DropFilter(filter);
    if (handle == 0)
      DataSession()->ForgetCursorFilters(&cursor);
    else
      DataSession()->RemoveFilter(handle);
    FinishStateReply(cursor);
    return;
  }
  if (code == REQUEST_ACTIVATEFILTER) {
    cursor.ActivateFilter(filter);
    BeginCursorReply();
    // Only clients that know the build time get it, and it stands before the cursor state; an
    // older client would take it for the start of the state.
    if (PeerVersion() >= kVersionFilterTime) WriteReplyNumber<double>(cursor.FilterBuildTime());
    WriteCursorState(cursor);
    EncodeReply();
    return;
  }
  cursor.DeactivateFilter(filter);
  FinishStateReply(cursor);
}

}  // namespace quarix::server
