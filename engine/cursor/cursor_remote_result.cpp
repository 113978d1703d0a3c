// The result cursor of a remote statement: the server made its
// counterpart while preparing the statement, so the cursor learns its
// handle, table and open flags from the statement's reply instead of
// asking for a cursor of its own, and reads its field list there too.
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/remote_client.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_remote_exchange.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"

namespace quarix {

namespace {

constexpr std::int64_t kLegacyExpressionServer = 40500;

}  // namespace

void TDataCursor::FreeRemoteFieldTrees() noexcept {
  for (TExpToken*& tree : remoteFieldTrees_) FreeExpression(tree);
  remoteFieldTrees_.clear();
}

void TDataCursor::ReadCursorInfo(TRemoteClient& client) {
  CheckClosed();
  const auto handle = client.ReadNumber<std::int32_t>();
  const std::string name = client.ReadText();
  const bool exclusive = client.ReadNumber<std::uint8_t>() != 0;
  const bool temporary = client.ReadNumber<std::uint8_t>() != 0;
  const bool resultTable = client.ReadNumber<std::uint8_t>() != 0;
  const bool sourceTable = client.ReadNumber<std::uint8_t>() != 0;
  if (handle == 0 || name.empty()) RaiseError(QUARIX_UNCOMPRESS);
  SetTableName(name);
  exclusive_ = exclusive;
  temporary_ = temporary;
  resultTable_ = resultTable;
  sourceTable_ = sourceTable;
  statementResult_ = true;
  remoteHandle_ = handle;
}

void TDataCursor::OpenFromReply(TRemoteClient& client) {
  CheckClosed();
  if (remoteHandle_ == 0) RaiseCursorError(QUARIX_REMOTECONNECT);
  fields_.clear();
  indexNo_ = kNoIndexChosen;
  TDataTable& table = directory_->OpenTable(tableName_, displayName_, false, noReference_,
                                            sourceTable_, resultTable_, temporary_, exclusive_);
  table_ = &table;
  open_ = true;
  try {
    ReadOpenReply(client);
  } catch (...) {
    try {
      CloseCursor(true);
    } catch (...) {
      // The reply's own error is the one worth keeping.
    }
    throw;
  }
}

void TDataCursor::ReadFieldDescriptors(TRemoteClient& client) {
  const auto count = client.ReadNumber<std::uint16_t>();
  if (count > kMaxFieldCount) RaiseError(QUARIX_UNCOMPRESS);
  TRemoteSource source(client);
  std::vector<TFieldDesc> descs;
  std::vector<TExpressionPtr> trees;
  descs.reserve(count);
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (std::uint16_t i = 0; i < count; ++i) {
    source.ReadExact(image.data(), kFieldDescSize);
    TFieldDesc desc = LoadFieldDesc(image);
    desc.Expression = nullptr;
    if (desc.Computed) {
      const auto length = client.ReadNumber<std::int32_t>();
      if (length <= 0 || static_cast<std::uint32_t>(length) != client.PeekArgumentLength())
        RaiseError(QUARIX_UNCOMPRESS);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
      client.ReadArgument(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      TExpToken* tree = nullptr;
      try {
        ReadExpression(bytes, tree);
      } catch (const EQuarixEngineError&) {
        RaiseError(QUARIX_UNCOMPRESS);
      }
      if (tree == nullptr) RaiseError(QUARIX_UNCOMPRESS);
      trees.emplace_back(tree);
      if (client.ServerVersion() <= kLegacyExpressionServer) ExpressionKindsFromLegacy(tree);
      desc.Expression = tree;
    }
    descs.push_back(std::move(desc));
  }
  SetFieldDescriptors(descs);
  // The old list no longer points into the old trees.
  FreeRemoteFieldTrees();
  for (TExpressionPtr& tree : trees) remoteFieldTrees_.push_back(tree.release());
}

void TDataCursor::ResetRemoteResult(TRemoteClient& client) {
  // The server ran the statement again on the same cursor: what was open
  // or laid on it there is gone, and so is what the client kept of it.
  openBlobs_.clear();
  filters_.clear();
  filterActive_ = false;
  remoteBlock_.clear();
  remoteBlockPos_ = 0;
  lastRequestCode_ = 0;
  TRemoteSource source(client);
  ReadCursorState(source);
}

}  // namespace quarix
