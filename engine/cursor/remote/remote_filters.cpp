// The remote roads of the filters: the server holds the filters and their
// results; the client keeps the filter objects with the server's handles,
// and answers the server's questions about its callback filters.
#include <algorithm>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_exchange.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"

namespace quarix {

namespace {

constexpr std::int64_t kServerLegacyKindsVersion = 40500;
constexpr std::int64_t kServerFilterPaddingVersion = 41100;
constexpr std::int64_t kServerFilterTimeVersion = 40600;

// The tree as the server reads it: older servers number the node kinds
// otherwise, and the filter's own tree must keep the current numbering.
std::vector<std::uint8_t> WireTree(TExpToken* tree, std::int64_t serverVersion) {
  std::vector<std::uint8_t> bytes;
  WriteExpression(tree, bytes);
  if (serverVersion > kServerLegacyKindsVersion) return bytes;
  TExpToken* copy = nullptr;
  ReadExpression(bytes, copy);
  TExpressionPtr guard(copy);
  ExpressionKindsToLegacy(copy);
  WriteExpression(copy, bytes);
  return bytes;
}

}  // namespace

TFilter* TRemoteCursorBackend::FilterAdded(TFilter* filter, bool estimateCosts) {
  try {
    const std::int64_t version = Client().ServerVersion();
    const bool expression = filter->tree != nullptr;
    TRemoteExchange x(*this, expression ? REQUEST_ADDEXPRFILTER : REQUEST_ADDCALLBACKFILTER);
    if (expression) {
      const std::vector<std::uint8_t> bytes = WireTree(filter->tree, version);
      x->AddNumber<std::uint32_t>(static_cast<std::uint32_t>(bytes.size()));
      x->AddArgument(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      x->AddNumber<std::uint8_t>(filter->ownsTree ? 1 : 0);
    }
    x->AddNumber<std::uint8_t>(filter->ordering ? 1 : 0);
    if (version < kServerFilterPaddingVersion) x->AddNumber<std::uint8_t>(0);
    x->AddNumber<std::uint8_t>(estimateCosts ? 1 : 0);
    x.Run(true);
    filter->remoteHandle = x->ReadNumber<std::int32_t>();
    filter->optimizeLevel = expression ? x->ReadNumber<std::uint8_t>() : kOptimizeNone;
  } catch (...) {
    // A filter the server does not hold must not stay in the list.
    c_.filters_.erase(std::remove_if(c_.filters_.begin(), c_.filters_.end(),
                                     [filter](const auto& f) { return f.get() == filter; }),
                      c_.filters_.end());
    throw;
  }
  return filter;
}

void TRemoteCursorBackend::FilterRequest(std::uint16_t code, TFilter* filter) {
  if (filter != nullptr && c_.FilterPosition(filter) == c_.filters_.size())
    c_.RaiseCursorError(QUARIX_NOSUCHFILTER);
  TRemoteExchange x(*this, code);
  AddPosition(x.Client());
  x->AddNumber<std::int32_t>(filter == nullptr ? 0 : filter->remoteHandle);
  x.Run(true);
  if (code == REQUEST_ACTIVATEFILTER && Client().ServerVersion() >= kServerFilterTimeVersion)
    c_.filterBuildTime_ = x->ReadNumber<double>();
  ReadStateReply(x);
}

}  // namespace quarix
