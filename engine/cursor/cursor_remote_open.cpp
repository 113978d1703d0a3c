// A remote cursor's life and state: its counterpart on the server is made
// with the cursor and freed with it; opening mirrors the table from the
// reply, and every reply that may have moved the server's cursor carries
// the state block the client takes its position from.
#include "engine/core/text/char_classes.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_remote_exchange.h"
#include "engine/expr/exp_token.h"

namespace quarix {

namespace {

constexpr std::int64_t kServerTablePasswordVersion = 41600;

}  // namespace

TRemoteClient& TDataCursor::Client() const {
  TRemoteClient* client = GetSession().RemoteClient();
  if (client == nullptr) RaiseCursorError(QUARIX_REMOTECONNECT);
  return *client;
}

void TDataCursor::RemoteCreate() {
  TRemoteExchange x(*this, REQUEST_CREATECURSOR, false);
  x->AddNumber<std::uint32_t>(directory_->RemoteHandle());
  x.Run(true);
  remoteHandle_ = x->ReadNumber<std::int32_t>();
  if (remoteHandle_ == 0) RaiseError(QUARIX_UNCOMPRESS);
}

void TDataCursor::RemoteFree() noexcept {
  FreeRemoteFieldTrees();
  if (remoteHandle_ == 0) return;
  // A statement's result goes on the server with its statement.
  if (statementResult_) {
    remoteHandle_ = 0;
    return;
  }
  try {
    TRemoteExchange x(*this, REQUEST_FREECURSOR);
    x.Run(false);
  } catch (...) {
    // The server frees the cursor with the session in any case.
  }
  remoteHandle_ = 0;
}

void TDataCursor::RemoteOpen() {
  TDataTable& table = directory_->OpenTable(tableName_, displayName_, false, noReference_,
                                            sourceTable_, resultTable_, temporary_, exclusive_);
  table_ = &table;
  open_ = true;
  try {
    TRemoteExchange x(*this, REQUEST_OPENCURSOR);
    x->AddText(tableName_);
    x->AddNumber<std::uint8_t>(exclusive_ ? 1 : 0);
    x->AddNumber<std::uint8_t>(readOnly_ ? 1 : 0);
    x.Run(true);
    ReadOpenReply(x.Client());
  } catch (...) {
    try {
      CloseCursor(true);
    } catch (...) {
      // The open's own error is the one worth keeping.
    }
    throw;
  }
}

void TDataCursor::ReadOpenReply(TRemoteClient& client) {
  TDataTable& table = *table_;
  // The structure block starts with a 1-byte flag, the state block with a
  // 4-byte number; the server sends the structure by its own count of
  // opens, so the reply itself says whether it came.
  const bool first = table.OpenCount() <= 1 || resultTable_ != sourceTable_;
  if (client.PeekArgumentLength() == 1) {
    table.ReadRemoteInfo(client, client.ServerVersion() >= kServerTablePasswordVersion,
                         first || !table.HasRemoteInfo());
  }
  if (!table.HasRemoteInfo()) RaiseCursorError(QUARIX_UNCOMPRESS);

  if (table.ReadOnly()) readOnly_ = true;
  noLocking_ = table.ReadOnlyAttribute();
  if (noLocking_) readOnly_ = true;
  locale_ = table.GetLocaleId();
  charOrder_ = GetSession().Engine().GetLocaleCharOrder(locale_);
  physicalRecordSize_ = table.GetRecordSize();
  recordSize_ = physicalRecordSize_;
  PrepareFieldList();
  for (auto* record : {&currentRecord_, &oldRecord_, &newRecord_, &hashRecord_})
    record->assign(recordSize_, 0);
  rangeActive_ = false;
  filterActive_ = false;
  remoteBlock_.clear();
  remoteBlockPos_ = 0;
  TRemoteSource source(client);
  ReadCursorState(source);
  LoadIndexState(client.ReadNumber<std::uint8_t>());
}

void TDataCursor::RemoteClose() noexcept {
  // The server drops the cursor's BLOB values with it.
  openBlobs_.clear();
  // A kept reply may have been large; its room goes with the table.
  std::vector<std::uint8_t>().swap(remoteBlock_);
  remoteBlockPos_ = 0;
  lastRequestCode_ = 0;
  remoteRecNo_ = remoteRecordCount_ = 0;
  if (statementResult_) return;
  try {
    TRemoteExchange x(*this, REQUEST_CLOSECURSOR);
    x.Run(true);
  } catch (...) {
    // Closing goes on whatever the server answered: a cursor whose server
    // has gone can still be closed.
  }
}

void TDataCursor::RemoteRefresh() { RemoteStateRequest(REQUEST_REFRESH, true); }

void TDataCursor::AddPosition(TRemoteClient& client) const {
  TKeyBuffer key{};
  GetCurrentKey(key);
  client.AddArgument(key.data(), GetKeyLength());
  client.AddNumber<std::uint8_t>(bof_ ? 1 : 0);
  client.AddNumber<std::uint8_t>(eof_ ? 1 : 0);
}

void TDataCursor::ReadCursorState(TRemoteSource& source) {
  const auto recNo = source.Number<std::int32_t>();
  const auto physRecNo = source.Number<std::int32_t>();
  const auto count = source.Number<std::int32_t>();
  const auto physicalCount = source.Number<std::int32_t>();
  const auto lastAutoInc = source.Number<std::int32_t>();
  const auto lastUpdated = source.Number<double>();
  const auto total = source.Number<std::int32_t>();
  TKeyBuffer key{};
  source.Read(key.data(), static_cast<std::uint32_t>(key.size()));
  const bool bof = source.Number<std::uint8_t>() != 0;
  const bool eof = source.Number<std::uint8_t>() != 0;
  table_->ReadRemoteHeaderInfo(physicalCount, lastAutoInc, lastUpdated, total);
  remoteRecNo_ = recNo;
  physRecNo_ = physRecNo;
  remoteRecordCount_ = count;
  currentKey_ = key;
  bof_ = bof;
  eof_ = eof;
}

void TDataCursor::ReadStateReply(TRemoteExchange& exchange) {
  TRemoteSource source(exchange.Client());
  ReadCursorState(source);
}

void TDataCursor::RemoteStateRequest(std::uint16_t code, bool positioned) {
  TRemoteExchange x(*this, code);
  if (positioned) AddPosition(x.Client());
  x.Run(true);
  ReadStateReply(x);
}

void TDataCursor::KeepReply(TRemoteClient& client) {
  const std::span<const std::uint8_t> rest = client.UnreadReply();
  remoteBlock_.assign(rest.begin(), rest.end());
  remoteBlockPos_ = 0;
  client.SkipReply();
}

void TDataCursor::BindWireTree(TExpToken* tree) {
  if (tree == nullptr) return;
  if (tree->kind == etColumnName && !BindFilterColumn(this, *tree))
    RaiseCursorError(QUARIX_INVALIDFILTER, {.FieldName = tree->columnName});
  BindWireTree(tree->left);
  BindWireTree(tree->right);
  for (TExpToken* argument : tree->arguments) BindWireTree(argument);
}

void TDataCursor::RemoteLoadTextIndexParams() {
  TRemoteExchange x(*this, REQUEST_TEXTINDEXPARAMS);
  x.Run(true);
  // The full-text parameter block: the stop words, then the space and the
  // include characters, each set as the text of its members.
  const auto count = x->ReadNumber<std::int32_t>();
  if (count < 0 || static_cast<std::uint32_t>(count) > x->UnreadReply().size() / 4)
    RaiseError(QUARIX_UNCOMPRESS);
  TLocaleStringList words;
  words.SetLocaleID(locale_);
  for (std::int32_t i = 0; i < count; ++i) words.Add(x->ReadText());
  const TTextCharSet spaces = StringToCharSet(x->ReadText());
  const TTextCharSet includes = StringToCharSet(x->ReadText());
  stopWords_ = std::move(words);
  spaceChars_ = spaces;
  includeChars_ = includes;
}

}  // namespace quarix
