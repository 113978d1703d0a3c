// The operations of a remote cursor that are one plain request each, and
// the backend's life with its cursor.
#include "engine/cursor/remote/remote_cursor_backend.h"

#include <algorithm>
#include <array>

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/data_header.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/remote/remote_exchange.h"

namespace quarix {

// Turns calls on a cursor into requests to a server. Most methods only choose a request code and
// flags and hand them to one helper per kind of work: StateRequest, CurRecordRequest, WriteRecord,
// TableRequest or FilterRequest. GetDataHeader builds its exchange itself and reads the reply by
// hand. The record count and record numbers are answered from values held on the client, and
// LockRecord goes to the table object instead of sending a request here.
TRemoteCursorBackend::TRemoteCursorBackend(TDataCursor& cursor, bool noServerCursor)
    : TCursorBackend(false), c_(cursor) {
  // Create is skipped for a cursor that has no counterpart on the server; statementResult_ keeps
  // that fact.
  if (noServerCursor)
    statementResult_ = true;
  else
    Create();
}

TRemoteCursorBackend::~TRemoteCursorBackend() { FreeFieldTrees(); }

TRemoteCursorBackend& RemoteBackendOf(const TDataCursor& cursor) {
  TCursorBackend& backend = cursor.Backend();
  // The static_cast below checks nothing, so a local backend has to be turned away first.
  if (backend.Local()) cursor.RaiseCursorError(QUARIX_REMOTECONNECT);
  return static_cast<TRemoteCursorBackend&>(backend);
}

void TDataCursor::SetRemoteReadSize(std::uint32_t count) {
  // Tested before RemoteBackendOf, which would raise for a local cursor; here the call is simply
  // ignored.
  if (!backend_->Local()) RemoteBackendOf(*this).SetReadSize(count);
}

std::int32_t TRemoteCursorBackend::ServerVersion() const {
  // Without a remote handle the answer is 0 and the client is not asked.
  return c_.remoteHandle_ != 0 ? static_cast<std::int32_t>(Client().ServerVersion()) : 0;
}

TDataHeader TRemoteCursorBackend::GetDataHeader() const {
  TRemoteExchange x(*this, REQUEST_GETDATAHEADER);
  x->AddText(c_.tableName_);
  x.Run(true);
  std::array<std::uint8_t, kDataHeaderSize> image{};
  // The reply is consumed in order: exactly kDataHeaderSize bytes of header image, then one text.
  TRemoteSource(x.Client()).ReadExact(image.data(), kDataHeaderSize);
  // The matching password comes from this session's own list on the
  // server: nothing new to learn from it here.
  x->ReadText();
  return LoadDataHeader(image);
}

// ---- Navigation ----

std::int32_t TRemoteCursorBackend::RecordCount() const { return recordCount_; }

std::int32_t TRemoteCursorBackend::RecNo() const { return recNo_; }

std::int32_t TRemoteCursorBackend::PhysicalRecNo() const { return c_.physRecNo_; }

void TRemoteCursorBackend::SetToBegin() { StateRequest(REQUEST_SETTOBEGIN, false); }

void TRemoteCursorBackend::SetToEnd() { StateRequest(REQUEST_SETTOEND, false); }

void TRemoteCursorBackend::ResetRange() {
  // The request goes first: if it throws, rangeActive_ stays set on the client.
  StateRequest(REQUEST_RESETRANGE, true);
  c_.rangeActive_ = false;
}

// ---- Records ----

TErrorCode TRemoteCursorBackend::GetCurRecord(std::span<std::uint8_t> record, bool lock) {
  return CurRecordRequest(record, lock, false);
}

TErrorCode TRemoteCursorBackend::CloneCurRecord(std::span<std::uint8_t> record) {
  // Takes the same path as GetCurRecord, but never asks for a lock; the last argument tells the
  // two apart.
  return CurRecordRequest(record, false, true);
}

void TRemoteCursorBackend::AppendRecord(std::span<std::uint8_t> record, bool reposition, bool, bool,
                                        bool, bool) {
  // The meaning of WriteRecord's two flags depends on the request: append and delete pass
  // reposition first, while modify passes unlock first and reposition second.
  WriteRecord(REQUEST_APPENDRECORD, record, reposition, false);
}

// The server computes the hash of what it stores.
void TRemoteCursorBackend::ModifyRecord(std::span<std::uint8_t> record, bool unlock, bool,
                                        bool reposition, const TMD5Digest*) {
  WriteRecord(REQUEST_MODIFYRECORD, record, unlock, reposition);
}

void TRemoteCursorBackend::DeleteRecord(std::span<std::uint8_t> record, bool reposition) {
  WriteRecord(REQUEST_DELETERECORD, record, reposition, false);
}

// ---- Table ----

void TRemoteCursorBackend::FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged,
                                        bool blobChanged) {
  // The flags travel without names, so their order is part of the request. The 0 below stands
  // where UnlockRecord passes its record number.
  const bool flags[] = {force, trim, dataChanged, indexChanged, blobChanged};
  TableRequest(REQUEST_FLUSHBUFFERS, 0, flags);
}

void TRemoteCursorBackend::FlushOSBuffers() { TableRequest(REQUEST_FLUSHOSBUFFERS); }

void TRemoteCursorBackend::LockRecord(std::int32_t record) {
  // The server takes a remote record's lock itself; here only the table's
  // bookkeeping follows, and nothing is resynchronised from files it lacks.
  c_.Table().LockRecord(record);
}

void TRemoteCursorBackend::UnlockRecord(std::int32_t record) {
  TableRequest(REQUEST_UNLOCKRECORD, record);
}

void TRemoteCursorBackend::LockTable() { TableRequest(REQUEST_LOCKTABLE); }

void TRemoteCursorBackend::UnlockTable() { TableRequest(REQUEST_UNLOCKTABLE); }

// ---- Filters ----

void TRemoteCursorBackend::FilterChanging(TFilterChange change, TFilter* filter) {
  switch (change) {
    case TFilterChange::Drop:
      return FilterRequest(REQUEST_DROPFILTER, filter);
    case TFilterChange::Activate:
      return FilterRequest(REQUEST_ACTIVATEFILTER, filter);
    case TFilterChange::Deactivate:
      return FilterRequest(REQUEST_DEACTIVATEFILTER, filter);
  }
}

}  // namespace quarix
