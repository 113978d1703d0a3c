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
#include "engine/cursor/remote/remote_cursor_backend.h"
#include "engine/cursor/remote/remote_exchange.h"
#include "engine/expr/exp_token.h"

namespace quarix {

namespace {

constexpr std::int64_t kServerTablePasswordVersion = 41600;

}  // namespace

TRemoteClient& TRemoteCursorBackend::Client() const {
  TRemoteClient* client = c_.GetSession().RemoteClient();
  if (client == nullptr) c_.RaiseCursorError(QUARIX_REMOTECONNECT);
  return *client;
}

void TRemoteCursorBackend::Create() {
  TRemoteExchange x(*this, REQUEST_CREATECURSOR, false);
  x->AddNumber<std::uint32_t>(c_.directory_->RemoteHandle());
  x.Run(true);
  c_.remoteHandle_ = x->ReadNumber<std::int32_t>();
  if (c_.remoteHandle_ == 0) RaiseError(QUARIX_UNCOMPRESS);
}

void TRemoteCursorBackend::Free() noexcept {
  FreeFieldTrees();
  if (c_.remoteHandle_ == 0) return;
  // A statement's result goes on the server with its statement.
  if (statementResult_) {
    c_.remoteHandle_ = 0;
    return;
  }
  try {
    TRemoteExchange x(*this, REQUEST_FREECURSOR);
    x.Run(false);
  } catch (...) {
    // The server frees the cursor with the session in any case.
  }
  c_.remoteHandle_ = 0;
}

void TRemoteCursorBackend::Open() {
  TDataTable& table =
      c_.directory_->OpenTable(c_.tableName_, c_.displayName_, false, c_.noReference_,
                               c_.sourceTable_, c_.resultTable_, c_.temporary_, c_.exclusive_);
  c_.table_ = &table;
  c_.open_ = true;
  try {
    TRemoteExchange x(*this, REQUEST_OPENCURSOR);
    x->AddText(c_.tableName_);
    x->AddNumber<std::uint8_t>(c_.exclusive_ ? 1 : 0);
    x->AddNumber<std::uint8_t>(c_.readOnly_ ? 1 : 0);
    x.Run(true);
    ReadOpenReply(x.Client());
  } catch (...) {
    try {
      c_.CloseCursor(true);
    } catch (...) {
      // The open's own error is the one worth keeping.
    }
    throw;
  }
}

void TRemoteCursorBackend::ReadOpenReply(TRemoteClient& client) {
  TDataTable& table = *c_.table_;
  // The structure block starts with a 1-byte flag, the state block with a
  // 4-byte number; the server sends the structure by its own count of
  // opens, so the reply itself says whether it came.
  const bool first = table.OpenCount() <= 1 || c_.resultTable_ != c_.sourceTable_;
  if (client.PeekArgumentLength() == 1) {
    table.ReadRemoteInfo(client, client.ServerVersion() >= kServerTablePasswordVersion,
                         first || !table.HasRemoteInfo());
  }
  if (!table.HasRemoteInfo()) c_.RaiseCursorError(QUARIX_UNCOMPRESS);

  if (table.ReadOnly()) c_.readOnly_ = true;
  c_.noLocking_ = table.ReadOnlyAttribute();
  if (c_.noLocking_) c_.readOnly_ = true;
  c_.locale_ = table.GetLocaleId();
  c_.charOrder_ = c_.GetSession().Engine().GetLocaleCharOrder(c_.locale_);
  c_.physicalRecordSize_ = table.GetRecordSize();
  c_.recordSize_ = c_.physicalRecordSize_;
  c_.PrepareFieldList();
  for (auto* record : {&c_.currentRecord_, &c_.oldRecord_, &c_.newRecord_, &c_.hashRecord_})
    record->assign(c_.recordSize_, 0);
  c_.rangeActive_ = false;
  c_.filterActive_ = false;
  block_.clear();
  blockPos_ = 0;
  TRemoteSource source(client);
  ReadCursorState(source);
  c_.LoadIndexState(client.ReadNumber<std::uint8_t>());
}

void TRemoteCursorBackend::Close() noexcept {
  // The server drops the cursor's BLOB values with it.
  c_.Blobs().open_.clear();
  // A kept reply may have been large; its room goes with the table.
  std::vector<std::uint8_t>().swap(block_);
  blockPos_ = 0;
  lastRequestCode_ = 0;
  recNo_ = recordCount_ = 0;
  if (statementResult_) return;
  try {
    TRemoteExchange x(*this, REQUEST_CLOSECURSOR);
    x.Run(true);
  } catch (...) {
    // Closing goes on whatever the server answered: a cursor whose server
    // has gone can still be closed.
  }
}

void TRemoteCursorBackend::Refresh() { StateRequest(REQUEST_REFRESH, true); }

void TRemoteCursorBackend::AddPosition(TRemoteClient& client) const {
  TKeyBuffer key{};
  c_.GetCurrentKey(key);
  client.AddArgument(key.data(), c_.GetKeyLength());
  client.AddNumber<std::uint8_t>(c_.bof_ ? 1 : 0);
  client.AddNumber<std::uint8_t>(c_.eof_ ? 1 : 0);
}

void TRemoteCursorBackend::ReadCursorState(TRemoteSource& source) {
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
  c_.table_->ReadRemoteHeaderInfo(physicalCount, lastAutoInc, lastUpdated, total);
  recNo_ = recNo;
  c_.physRecNo_ = physRecNo;
  recordCount_ = count;
  c_.currentKey_ = key;
  c_.bof_ = bof;
  c_.eof_ = eof;
}

void TRemoteCursorBackend::ReadStateReply(TRemoteExchange& exchange) {
  TRemoteSource source(exchange.Client());
  ReadCursorState(source);
}

void TRemoteCursorBackend::StateRequest(std::uint16_t code, bool positioned) {
  TRemoteExchange x(*this, code);
  if (positioned) AddPosition(x.Client());
  x.Run(true);
  ReadStateReply(x);
}

void TRemoteCursorBackend::KeepReply(TRemoteClient& client) {
  const std::span<const std::uint8_t> rest = client.UnreadReply();
  block_.assign(rest.begin(), rest.end());
  blockPos_ = 0;
  client.SkipReply();
}

void TRemoteCursorBackend::LoadTextIndexParams(TTextIndex& index) {
  TRemoteExchange x(c_, REQUEST_TEXTINDEXPARAMS);
  x.Run(true);
  // The full-text parameter block: the stop words, then the space and the
  // include characters, each set as the text of its members.
  const auto count = x->ReadNumber<std::int32_t>();
  if (count < 0 || static_cast<std::uint32_t>(count) > x->UnreadReply().size() / 4)
    RaiseError(QUARIX_UNCOMPRESS);
  TLocaleStringList words;
  words.SetLocaleID(c_.locale_);
  for (std::int32_t i = 0; i < count; ++i) words.Add(x->ReadText());
  const TTextCharSet spaces = StringToCharSet(x->ReadText());
  const TTextCharSet includes = StringToCharSet(x->ReadText());
  index.TakeParams(std::move(words), spaces, includes);
}

}  // namespace quarix
