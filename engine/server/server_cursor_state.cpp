// What every cursor request shares: finding the cursor a handle names, the
// client's position block, exact-size values, rights, and the state and
// table-structure blocks that let the client mirror the server's cursor.
#include "engine/server/server_cursor_state.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/text/char_classes.h"
#include "engine/core/data_directory.h"
#include "engine/core/format/data_format.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/index_format.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/server_session.h"

namespace quarix::server {

namespace {

// One reply never grows past this, whatever count the client asks for: the
// reply reports what it carries and the client asks again.
constexpr std::size_t kMaxCursorReplyBytes = std::size_t{16} << 20;

}  // namespace

// Raises before the cursor is listed as busy, so a refused request leaves the list as it was. The
// list is consulted only while a callback is pending: at depth 0 a second call for the same cursor
// succeeds and lists it twice, at depth 1 or more it raises. Nothing here takes the entry off
// again.
TDataCursor* TCursorRequests::ReadCursor() {
  const auto handle = ReadRequestNumber<std::uint32_t>();
  TDataCursor* cursor = DataSession()->FindCursor(handle);
  if (cursor == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  // A request suspended in a callback wait is still working on its cursor.
  if (Connection().CallbackDepth() > 0 &&
      std::find(Connection().BusyCursors().begin(), Connection().BusyCursors().end(), cursor) !=
          Connection().BusyCursors().end())
    RaiseError(QUARIX_REMOTEINVREQUEST);
  Connection().BusyCursors().push_back(cursor);
  return cursor;
}

// The length is compared after the whole value is read; a longer value is refused just like a
// shorter one, so callers can use the bytes as a full key or record without checking again.
std::vector<std::uint8_t> TCursorRequests::ReadExactBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes = ReadRequestBytes();
  if (bytes.size() != size) RaiseError(QUARIX_UNCOMPRESS);
  return bytes;
}

// The open check comes first because the expected size is taken from the cursor; a closed one
// raises the same code as a value of the wrong length.
std::vector<std::uint8_t> TCursorRequests::ReadRecordValue(TDataCursor& cursor) {
  if (!cursor.IsOpen()) RaiseError(QUARIX_UNCOMPRESS);
  return ReadExactBytes(cursor.GetRecordSize());
}

// Takes key, BOF and EOF in the order WriteCursorState ends its block with. The cursor is moved
// only after the three values have been read, so a key of the wrong length leaves its position
// alone.
void TCursorRequests::ReadPosition(TDataCursor& cursor) {
  std::vector<std::uint8_t> key = ReadExactBytes(cursor.GetKeyLength());
  const bool bof = ReadRequestNumber<std::uint8_t>() != 0;
  const bool eof = ReadRequestNumber<std::uint8_t>() != 0;
  cursor.SyncPosition(key, bof, eof);
}

void TCursorRequests::CheckCursorRight(TDataCursor& cursor, std::uint8_t right) {
  CheckRight(DataSession()->UserName(), &cursor.Directory(), right);
}

// With entries of 1000 bytes, 16777216 / 1000 allows 16777, so a request for 50000 gets 16777 and
// one for 20 gets 20. The inner max avoids dividing by zero; the outer one still lets a single
// entry through when it is larger than the whole limit, or the client could never get past it.
std::uint32_t TCursorRequests::ReplyEntryLimit(std::uint32_t requested, std::size_t entrySize) {
  const std::size_t most =
      std::max<std::size_t>(1, kMaxCursorReplyBytes / std::max<std::size_t>(entrySize, 1));
  return static_cast<std::uint32_t>(std::min<std::size_t>(requested, most));
}

void TCursorRequests::BeginCursorReply() {
  SetReplyCode(0);
  BeginReply();
}

void TCursorRequests::FinishStateReply(TDataCursor& cursor) {
  BeginCursorReply();
  WriteCursorState(cursor);
  EncodeReply();
}

// The client reads these values by position, so their order and widths are part of the protocol.
// The numbers and flags take 34 bytes before the key and the value lengths; a value added here
// must also fit in kCursorStateOverhead.
void TCursorRequests::WriteCursorState(TDataCursor& cursor) {
  WriteReplyNumber<std::int32_t>(cursor.GetRecNo());
  WriteReplyNumber<std::int32_t>(cursor.GetPhysicalRecNo());
  WriteReplyNumber<std::int32_t>(cursor.GetRecordCount());
  WriteReplyNumber<std::int32_t>(cursor.GetPhysicalRecordCount());
  // The header's own last value: the client stores it where the header
  // keeps it, so sending the next one would run every client one ahead.
  const bool open = cursor.IsOpen();
  WriteReplyNumber<std::int32_t>(open ? cursor.Table().GetLastAutoIncValue() : 0);
  WriteReplyNumber<double>(open ? cursor.Table().GetLastUpdated() : 0.0);
  WriteReplyNumber<std::int32_t>(cursor.GetTotalRecordCount());
  TKeyBuffer key{};
  // A closed cursor still sends a key, of length 0, which keeps the two flags behind it in their
  // place.
  const std::uint32_t length = open ? cursor.GetKeyLength() : 0;
  if (open) cursor.GetCurrentKey(key);
  WriteReplyValue(key.data(), length);
  WriteReplyNumber<std::uint8_t>(cursor.IsBOF() ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(cursor.IsEOF() ? 1 : 0);
}

// Needs an open cursor: unlike WriteCursorState it goes to the table without asking.
void TCursorRequests::WriteTableStructure(TDataCursor& cursor) {
  TDataTable& table = cursor.Table();
  const std::uint32_t rights = cursor.Directory().Rights();
  // The right constants are bit numbers, hence the shifts. One of the three rights is enough to
  // avoid read-only on this count: a user who may only delete still gets 0 here if table and
  // cursor are writable.
  const std::uint32_t writeRights =
      (1u << kRightInsert) | (1u << kRightUpdate) | (1u << kRightDelete);
  const bool readOnly = (rights & writeRights) == 0 || table.ReadOnly() || cursor.ReadOnly();
  WriteReplyNumber<std::uint8_t>(readOnly ? 1 : 0);
  WriteReplyNumber<std::uint8_t>(table.ReadOnlyAttribute() ? 1 : 0);
  const auto dataHeader = table.GetDataHeaderImage();
  WriteReplyValue(dataHeader.data(), kDataHeaderSize);
  // Sent only to peers that expect it; an older one, reading in order, would take it for the first
  // field description.
  if (PeerVersion() >= kVersionTablePassword) WriteReplyText(table.GetPassword());
  const std::vector<std::uint8_t> descs = table.DataFile().Image().SaveFieldDescs();
  for (std::size_t at = 0; at + kFieldDescSize <= descs.size(); at += kFieldDescSize)
    WriteReplyValue(descs.data() + at, kFieldDescSize);
  const auto indexHeader = table.GetIndexHeaderImage();
  WriteReplyValue(indexHeader.data(), kIndexHeaderSize);
  std::array<std::uint8_t, kIndexDescSize> desc{};
  const std::uint32_t secondary = table.GetIndexCount();
  // Slot 0 comes on top of the secondary indexes, hence <=: with a count of 2 this sends slots 0,
  // 1 and 2. The full-text description follows separately under its own number.
  for (std::uint32_t slot = 0; slot <= secondary; ++slot) {
    SaveIndexDesc(table.GetIndexDesc(slot), desc);
    WriteReplyValue(desc.data(), kIndexDescSize);
  }
  SaveIndexDesc(table.GetIndexDesc(kFullTextIndexNo), desc);
  WriteReplyValue(desc.data(), kIndexDescSize);
  // Without a blob file the header goes out as zeros, so the number of values stays the same.
  std::array<std::uint8_t, kBlobHeaderSize> blobHeader{};
  if (table.HasBlobFile()) blobHeader = table.GetBlobHeaderImage();
  WriteReplyValue(blobHeader.data(), kBlobHeaderSize);
}

void TCursorRequests::ConfineTableName(TDataCursor& cursor, const std::string& name) {
  // The table must lie in the cursor's own database: a path that leads
  // elsewhere would reach another database past its rights.
  if (name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos)
    return;
  namespace fs = std::filesystem;
  const fs::path file = ConfinedFileName(&cursor.Directory(), name);
  const fs::path base = fs::absolute(cursor.Directory().DirectoryPath()).lexically_normal();
  // Appending an empty name gives both paths a trailing separator, so /data/db and /data/db/
  // compare equal. Only the folder itself passes; a file in a subfolder has another parent and is
  // refused.
  if (file.parent_path() / "" != base / "")
    RaiseError(QUARIX_REMOTENOTAUTH, {.UserName = DataSession()->UserName(),
                                      .DatabaseName = cursor.Directory().DatabaseName()});
}

void TCursorRequests::WriteTextIndexParams(TDataCursor& cursor) {
  const TLocaleStringList& words = cursor.TextIndex().GetStopWords();
  const TTextCharSet spaces = cursor.TextIndex().GetSpaceChars();
  const TTextCharSet includes = cursor.TextIndex().GetIncludeChars();
  WriteReplyNumber<std::int32_t>(static_cast<std::int32_t>(words.Count()));
  for (std::size_t i = 0; i < words.Count(); ++i) WriteReplyText(words[i]);
  WriteReplyText(CharSetToString(spaces));
  WriteReplyText(CharSetToString(includes));
}

}  // namespace quarix::server
