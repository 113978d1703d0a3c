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
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_exchange.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"

namespace quarix {

namespace {

constexpr std::int64_t kLegacyExpressionServer = 40500;

}  // namespace

void TRemoteCursorBackend::FreeFieldTrees() noexcept {
  for (TExpToken*& tree : fieldTrees_) FreeExpression(tree);
  fieldTrees_.clear();
}

void TRemoteCursorBackend::ReadCursorInfo(TRemoteClient& client) {
  c_.CheckClosed();
  const auto handle = client.ReadNumber<std::int32_t>();
  const std::string name = client.ReadText();
  const bool exclusive = client.ReadNumber<std::uint8_t>() != 0;
  const bool temporary = client.ReadNumber<std::uint8_t>() != 0;
  const bool resultTable = client.ReadNumber<std::uint8_t>() != 0;
  const bool sourceTable = client.ReadNumber<std::uint8_t>() != 0;
  if (handle == 0 || name.empty()) RaiseError(QUARIX_UNCOMPRESS);
  c_.SetTableName(name);
  c_.exclusive_ = exclusive;
  c_.temporary_ = temporary;
  c_.resultTable_ = resultTable;
  c_.sourceTable_ = sourceTable;
  statementResult_ = true;
  c_.remoteHandle_ = handle;
}

void TRemoteCursorBackend::OpenFromReply(TRemoteClient& client) {
  c_.CheckClosed();
  if (c_.remoteHandle_ == 0) c_.RaiseCursorError(QUARIX_REMOTECONNECT);
  c_.fields_.clear();
  c_.indexNo_ = kNoIndexChosen;
  TDataTable& table =
      c_.directory_->OpenTable(c_.tableName_, c_.displayName_, false, c_.noReference_,
                               c_.sourceTable_, c_.resultTable_, c_.temporary_, c_.exclusive_);
  c_.table_ = &table;
  c_.open_ = true;
  try {
    ReadOpenReply(client);
  } catch (...) {
    try {
      c_.CloseCursor(true);
    } catch (...) {
      // The reply's own error is the one worth keeping.
    }
    throw;
  }
}

void TRemoteCursorBackend::ReadFieldDescriptors(TRemoteClient& client) {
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
  c_.SetFieldDescriptors(descs);
  // The old list no longer points into the old trees.
  FreeFieldTrees();
  for (TExpressionPtr& tree : trees) fieldTrees_.push_back(tree.release());
}

void TRemoteCursorBackend::ResetRemoteResult(TRemoteClient& client) {
  // The server ran the statement again on the same cursor: what was open
  // or laid on it there is gone, and so is what the client kept of it.
  c_.Blobs().open_.clear();
  c_.filters_.clear();
  c_.filterActive_ = false;
  block_.clear();
  blockPos_ = 0;
  lastRequestCode_ = 0;
  TRemoteSource source(client);
  ReadCursorState(source);
}

}  // namespace quarix
