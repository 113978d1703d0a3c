// Table maintenance on the server: the client's definitions arrive as the
// engine takes them, the callbacks it asked for are pointed at this
// connection while the operation runs, and the engine operation runs on the
// session's counterpart of the client's cursor.
#include "engine/server/server_cursor_maintenance.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "engine/core/text/char_classes.h"
#include "engine/core/data_directory.h"
#include "engine/core/format/data_header.h"
#include "engine/core/crypto/data_password.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "engine/server/callbacks_to_client.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"

namespace quarix::server {

namespace {

// More than any table can hold: a count past these is a bad request, not a
// reason to allocate.
constexpr std::uint32_t kMaxWireFields = 1023;
// The primary slot counts too: 30 secondary indexes make 31 and pass, 31 make 32 and are refused.
constexpr std::uint32_t kMaxWireIndexes = 31;
constexpr std::int32_t kMaxWireStopWords = 65536;

// Adapts the engine's record error callback to the connection's. The user data is the connection
// itself, the error moves to the end of the arguments, and the client's answer becomes the action.
void RecordErrorToClient(void* data, std::int32_t recordNo, std::uint16_t recordSize,
                         const std::uint8_t* record, const std::uint8_t* currentRecord,
                         const EQuarixEngineError& error, std::uint8_t operation,
                         std::uint8_t retry, std::uint8_t& action) {
  action = static_cast<TServerConnection*>(data)->LoadErrorCallback(
      recordNo, recordSize, record, currentRecord, operation, retry, error);
}

// The callbacks a request asked for point at this connection until the
// request ends; those it did not ask for are removed.
struct TCursorCallbacks {
  // Held by reference, so the cursor must outlive this object.
  TDataCursor& Cursor;
  TCursorCallbacks(TDataCursor& cursor, TRequestHandler* handler, bool progress, bool dataLost,
                   bool stepped, bool log)
      : Cursor(cursor) {
    TServerConnection* thread = &handler->Connection();
    // The function and its user data are set or cleared together. Clearing matters as much as
    // setting, since a callback left from before would send the client frames it did not ask for.
    cursor.SetProgressCallback(progress ? ProgressToClient : nullptr, progress ? thread : nullptr);
    cursor.SetDataLostCallback(dataLost ? DataLostToClient : nullptr, dataLost ? thread : nullptr);
    cursor.SetSteppedProgressCallback(stepped ? SteppedProgressToClient : nullptr,
                                      stepped ? thread : nullptr);
    cursor.SetLogCallback(log ? LogToClient : nullptr, log ? thread : nullptr);
  }
  // Runs also when the engine operation throws. The callbacks hold a plain pointer to the
  // connection, and a session with its cursors can pass to another connection by a reconnect, so
  // none may stay behind.
  ~TCursorCallbacks() {
    Cursor.SetProgressCallback(nullptr, nullptr);
    Cursor.SetDataLostCallback(nullptr, nullptr);
    Cursor.SetSteppedProgressCallback(nullptr, nullptr);
    Cursor.SetLogCallback(nullptr, nullptr);
    // The constructor does not set this one; TableStream does so after creating the object, and
    // relies on it being removed here.
    Cursor.SetServerCallback(nullptr, nullptr);
  }
};

}  // namespace

// Claims the maintenance codes and answers false for the others. Requests with their own layout
// have their own methods; the shorter ones are gathered in TableMaintenance, which reads the
// fields of each by its code.
bool TCursorMaintenance::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_GETDATAHEADER:
      Handle([&] { GetDataHeader(); });
      return true;
    case REQUEST_CREATETABLE:
    case REQUEST_ALTERTABLE:
      Handle([&] { CreateOrAlterTable(code == REQUEST_CREATETABLE); });
      return true;
    case REQUEST_REPAIRTABLE:
    case REQUEST_UPGRADETABLE:
      Handle([&] { RepairOrUpgradeTable(code == REQUEST_REPAIRTABLE); });
      return true;
    case REQUEST_EMPTYTABLE:
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_OPTIMIZETABLE:
    case REQUEST_COPYTABLE:
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES:
      Handle([&] { TableMaintenance(code); });
      return true;
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE:
      Handle([&] { DelimitedText(code); });
      return true;
    case REQUEST_LOADFROMSTREAM:
    case REQUEST_SAVETOSTREAM:
      Handle([&] { TableStream(code); });
      return true;
    default:
      return false;
  }
}

// Points the cursor at the table for an operation that needs it exclusively and writable. The name
// is checked against the cursor's directory first, so a refused name leaves the cursor unchanged.
// The settings are not restored afterwards.
void TCursorMaintenance::SetMaintenanceTable(TDataCursor& cursor, const std::string& name) {
  ConfineTableName(cursor, name);
  cursor.SetTableName(name);
  cursor.SetExclusive(true);
  cursor.SetReadOnly(false);
}

TCursorMaintenance::TWireTextParams TCursorMaintenance::ReadTextIndexParams() {
  TWireTextParams params;
  const auto count = ReadRequestNumber<std::int32_t>();
  // -1 is a valid count and means the default stop words; the loop below then reads none. 0 is
  // different: an explicitly empty list. The upper limit stops a bad count before the loop starts
  // collecting words.
  if (count < -1 || count > kMaxWireStopWords) RaiseError(QUARIX_UNCOMPRESS);
  params.DefaultStopWords = count == -1;
  for (std::int32_t i = 0; i < count; ++i) params.StopWords.push_back(ReadRequestText());
  GetDefaultTextIndexParams(params.Scratch, params.SpaceChars, params.IncludeChars);
  params.SpaceChars = StringToCharSet(ReadRequestText());
  params.IncludeChars = StringToCharSet(ReadRequestText());
  return params;
}

TIndexDesc TCursorMaintenance::ReadIndexDesc() {
  const std::vector<std::uint8_t> image = ReadExactBytes(kIndexDescSize);
  // The span has a fixed extent, so the image must have exactly the size that was requested one
  // line above.
  return LoadIndexDesc(std::span<const std::uint8_t, kIndexDescSize>(image.data(), kIndexDescSize));
}

// Reads the fields, then the primary index and the secondary ones, then the full text index, each
// as a fixed-size image. The order is that of the request and cannot be changed on this side
// alone.
void TCursorMaintenance::ReadDefinitionLists(TTableDefinition& definition) {
  const auto fieldCount = ReadRequestNumber<std::uint16_t>();
  if (fieldCount > kMaxWireFields) RaiseError(QUARIX_UNCOMPRESS);
  for (std::uint16_t i = 0; i < fieldCount; ++i) {
    const std::vector<std::uint8_t> image = ReadExactBytes(kFieldDescSize);
    definition.Fields.push_back(
        LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(image.data(), kFieldDescSize)));
  }
  const auto secondary = ReadRequestNumber<std::uint8_t>();
  // The 1u makes the sum unsigned and wider than a byte, so a count of 255 gives 256 and is
  // refused, rather than wrapping to 0.
  if (secondary + 1u > kMaxWireIndexes) RaiseError(QUARIX_UNCOMPRESS);
  // The count leaves out the primary, which comes first, hence the <=: a count of 2 reads three
  // descriptions.
  for (std::uint32_t i = 0; i <= secondary; ++i) definition.Indexes.push_back(ReadIndexDesc());
  // An empty primary slot asks for the default RecordID primary.
  const auto empty = [](const TIndexDesc& desc) {
    return desc.FieldCount == 0 && desc.FieldNumbers[0] == 0;
  };
  // After the erase, the first entry of the list may be a secondary index, so its position alone
  // does not make it the primary.
  if (empty(definition.Indexes.front())) definition.Indexes.erase(definition.Indexes.begin());
  TIndexDesc fullText = ReadIndexDesc();
  // The full text description is sent even when the table has none; an empty one leaves the
  // optional unset, which StoreTextParamsAfterCreate tests.
  if (!empty(fullText)) definition.FullTextIndex = fullText;
}

// Each read takes the next item of the request, so these lines must keep their order. The text
// index parameters come last and are returned apart, as they are no part of the definition.
void TCursorMaintenance::ReadTableInfo(TTableDefinition& definition, TWireTextParams& params) {
  TTableInfo& info = definition.Info;
  info.LocaleID = ReadRequestNumber<std::uint32_t>();
  info.UserMajorVersion = ReadRequestNumber<std::uint16_t>();
  info.UserMinorVersion = ReadRequestNumber<std::uint16_t>();
  info.Encrypted = ReadRequestNumber<std::uint8_t>() != 0;
  definition.Password = ReadRequestText();
  info.Description = ReadRequestText();
  info.IndexPageSize = ReadRequestNumber<std::int32_t>();
  info.BlobBlockSize = ReadRequestNumber<std::int32_t>();
  info.LastAutoInc = ReadRequestNumber<std::int32_t>();
  params = ReadTextIndexParams();
}

void TCursorMaintenance::StoreTextParamsAfterCreate(TDataCursor& cursor,
                                                    const TWireTextParams& params,
                                                    const TTableDefinition& definition) {
  // There is nothing to store without a full text index, or when the client chose the default stop
  // words; in the latter case its character sets are not stored either.
  if (!definition.FullTextIndex || params.DefaultStopWords) return;
  TLocaleStringList words;
  for (const std::string& word : params.StopWords) words.Add(word);
  // The parameters are set through an open cursor, so the new table is opened just for this. If
  // setting them fails, the cursor is closed before the error goes on, and the table that was
  // created remains.
  cursor.OpenCursor();
  try {
    cursor.TextIndex().SetParams(&words, params.SpaceChars, params.IncludeChars);
  } catch (...) {
    cursor.CloseCursor(false);
    throw;
  }
  // Closing stores the changed parameters in the index file.
  cursor.CloseCursor(false);
}

void TCursorMaintenance::GetDataHeader() {
  TDataCursor& cursor = *ReadCursor();
  CheckCursorRight(cursor, kRightRead);
  const std::string name = ReadRequestText();
  ConfineTableName(cursor, name);
  // An open cursor keeps its table, and the header comes from that one; the name sent is used only
  // when the cursor is closed, though it is checked in both cases.
  if (!cursor.IsOpen()) cursor.SetTableName(name);
  const TDataHeader header = cursor.GetDataHeader();
  std::array<std::uint8_t, kDataHeaderSize> image{};
  SaveDataHeader(header, image);
  BeginCursorReply();
  WriteReplyValue(image.data(), kDataHeaderSize);
  std::string password;
  if (header.Encrypted) {
    TMD5Digest check{};
    std::copy(header.PasswordCheck.begin(), header.PasswordCheck.end(), check.bytes);
    // The header holds only a digest. The text can be returned only if the session already knows a
    // password with that digest; otherwise the reply carries an empty one.
    if (const TDataPassword* found = DataSession()->EngineSession().FindPasswordByDigest(check))
      password = found->Text();
  }
  WriteReplyText(password);
  EncodeReply();
}

void TCursorMaintenance::CreateOrAlterTable(bool create) {
  TDataCursor& cursor = *ReadCursor();
  // The right is checked before the rest of the request is read, so a client without it fails
  // before any definition is decoded.
  CheckCursorRight(cursor, create ? kRightCreate : kRightAlter);
  const std::string name = ReadRequestText();
  std::uint8_t cursorFlag = 0;
  // Only the create request has this flag, between the name and the table information. Reading it
  // for an alter would shift all that follows.
  if (create) cursorFlag = ReadRequestNumber<std::uint8_t>();
  TTableDefinition definition;
  TWireTextParams params;
  ReadTableInfo(definition, params);
  bool overwrite = false, noBackup = false, progress = false, dataLost = false;
  if (create) {
    overwrite = ReadRequestNumber<std::uint8_t>() != 0;
  } else {
    noBackup = ReadRequestNumber<std::uint8_t>() != 0;
    progress = ReadRequestNumber<std::uint8_t>() != 0;
    dataLost = ReadRequestNumber<std::uint8_t>() != 0;
  }
  ReadDefinitionLists(definition);
  // The cursor is touched only once the whole request has been read, so a malformed definition
  // leaves its table name and modes alone.
  SetMaintenanceTable(cursor, name);
  if (create) {
    cursor.SetTemporary(cursorFlag != 0);
    TTableMaintenance::For(cursor)->CreateTable(definition, overwrite);
    // Runs after the creation because it opens the new table to store the parameters in it.
    StoreTextParamsAfterCreate(cursor, params, definition);
  } else {
    // Lives to the end of this branch, so the callbacks are already removed when the reply is
    // begun.
    TCursorCallbacks callbacks(cursor, this, progress, dataLost, false, false);
    TTableMaintenance::For(cursor)->AlterTable(definition, noBackup, progress, dataLost);
  }
  BeginCursorReply();
  EncodeReply();
}

void TCursorMaintenance::RepairOrUpgradeTable(bool repair) {
  TDataCursor& cursor = *ReadCursor();
  CheckCursorRight(cursor, kRightMaintain);
  const std::string name = ReadRequestText();
  bool verifyOnly = false, adopt = false, force = false;
  if (repair) {
    verifyOnly = ReadRequestNumber<std::uint8_t>() != 0;
    adopt = ReadRequestNumber<std::uint8_t>() != 0;
  }
  const bool stepped = ReadRequestNumber<std::uint8_t>() != 0;
  const bool log = ReadRequestNumber<std::uint8_t>() != 0;
  // The request places this flag after the two callback flags, which both operations have, so it
  // cannot be read together with the other repair flags.
  if (repair) force = ReadRequestNumber<std::uint8_t>() != 0;
  SetMaintenanceTable(cursor, name);
  bool result = true;
  {
    // The enclosing block ends the callbacks before the reply is started, while result, declared
    // outside it, survives.
    TCursorCallbacks callbacks(cursor, this, false, false, stepped, log);
    if (repair)
      result = TTableMaintenance::For(cursor)->RepairTable(verifyOnly, adopt, force);
    else
      TTableMaintenance::For(cursor)->UpgradeTable(stepped, log);
  }
  BeginCursorReply();
  // Only a repair reports a result; an upgrade either succeeds with an empty reply or raises an
  // error.
  if (repair) WriteReplyNumber<std::uint8_t>(result ? 1 : 0);
  EncodeReply();
}

// Each case checks its right before it reads names or acts. Delete, rename and optimize leave the
// switch for the empty reply at the end. The others work on the cursor's current table, so they
// return the cursor state and leave the method themselves.
void TCursorMaintenance::TableMaintenance(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  switch (code) {
    case REQUEST_EMPTYTABLE:
      CheckCursorRight(cursor, kRightDelete);
      TTableMaintenance::For(cursor)->EmptyTable();
      FinishStateReply(cursor);
      return;
    case REQUEST_DELETETABLE:
      CheckCursorRight(cursor, kRightDrop);
      SetMaintenanceTable(cursor, ReadRequestText());
      TTableMaintenance::For(cursor)->DeleteTable();
      break;
    case REQUEST_RENAMETABLE: {
      CheckCursorRight(cursor, kRightRename);
      const std::string name = ReadRequestText();
      const std::string newName = ReadRequestText();
      // The new name is checked here and the old one in SetMaintenanceTable, so both are confined
      // before the rename begins.
      ConfineTableName(cursor, newName);
      SetMaintenanceTable(cursor, name);
      TTableMaintenance::For(cursor)->RenameTable(newName);
      break;
    }
    case REQUEST_OPTIMIZETABLE: {
      CheckCursorRight(cursor, kRightMaintain);
      const std::string name = ReadRequestText();
      const std::string index = ReadRequestText();
      const bool noBackup = ReadRequestNumber<std::uint8_t>() != 0;
      const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
      SetMaintenanceTable(cursor, name);
      // Declared inside the braces of the case, so the callbacks are gone before the shared reply
      // below.
      TCursorCallbacks callbacks(cursor, this, progress, false, false, false);
      TTableMaintenance::For(cursor)->OptimizeTable(index, noBackup, progress);
      break;
    }
    case REQUEST_COPYTABLE: {
      CheckCursorRight(cursor, kRightCreate);
      const std::string database = ReadRequestText();
      const std::string newName = ReadRequestText();
      const bool copyIndexes = ReadRequestNumber<std::uint8_t>() != 0;
      const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
      // The copy writes into the target database: its create right counts
      // as much as the source's.
      std::string target;
      // Without a database name the target stays empty and the check of the cursor's own create
      // right above is the only one.
      if (!database.empty()) {
        const std::string& user = DataSession()->UserName();
        auto& config = Server().Configuration();
        const bool memory = IsMemoryDatabaseName(database);
        const std::uint32_t rights =
            memory ? config.AllRights() : config.GetDatabaseRights(user, database);
        // The directory is looked up only if the right is held. A missing right and an unknown
        // database raise the same error, so the client cannot tell which of the two it met.
        if ((rights & (1u << kRightCreate)) == 0 ||
            (!memory && !config.ResolveDatabase(user, database, target)))
          RaiseError(QUARIX_REMOTENOTAUTH, {.UserName = user, .DatabaseName = database});
        if (memory) target = "Memory";
      }
      ConfineTableName(cursor, newName);
      TCursorCallbacks callbacks(cursor, this, progress, false, false, false);
      TTableMaintenance::For(cursor)->CopyTable(target, newName, copyIndexes, progress);
      FinishStateReply(cursor);
      return;
    }
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX: {
      CheckCursorRight(cursor, kRightCreate);
      // The index requests work on the cursor as it stands, so the position the client sent is
      // taken over first; it also precedes the description in the request.
      ReadPosition(cursor);
      const TIndexDesc desc = ReadIndexDesc();
      const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
      bool dataLost = false;
      // Older clients do not send this flag, and reading it would run past their request. For them
      // it stays false and no data-lost callback is set.
      if (PeerVersion() >= kVersionIndexDataLost) dataLost = ReadRequestNumber<std::uint8_t>() != 0;
      TCursorCallbacks callbacks(cursor, this, progress, dataLost, false, false);
      // The request gives progress before data lost, but the engine calls take data lost first.
      // Both are bool, so the compiler would not notice a swap.
      if (code == REQUEST_ADDPRIMARYINDEX)
        TTableMaintenance::For(cursor)->AddPrimaryIndex(desc, false, dataLost, progress);
      else
        TTableMaintenance::For(cursor)->AddSecondaryIndex(desc, false, dataLost, progress);
      FinishStateReply(cursor);
      return;
    }
    case REQUEST_DELETEINDEX:
      CheckCursorRight(cursor, kRightDrop);
      ReadPosition(cursor);
      // Only the index name is left in the request at this point, so it can be read inside the
      // call.
      TTableMaintenance::For(cursor)->DeleteIndex(ReadRequestText());
      FinishStateReply(cursor);
      return;
    case REQUEST_DELETEALLINDEXES:
      CheckCursorRight(cursor, kRightDrop);
      ReadPosition(cursor);
      TTableMaintenance::For(cursor)->DeleteAllIndexes();
      FinishStateReply(cursor);
      return;
    default:
      RaiseError(QUARIX_REMOTEINVREQUEST);
  }
  BeginCursorReply();
  EncodeReply();
}

void TCursorMaintenance::DelimitedText(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  // Export reads the table: the read right, as import needs the insert one.
  CheckCursorRight(cursor, code == REQUEST_IMPORTTABLE ? kRightInsert : kRightRead);
  ReadPosition(cursor);
  TDelimitedTextOptions options;
  // The client's file name is resolved against the cursor's directory, not used as sent, because
  // the file is read or written on the server.
  options.FileName = ConfinedFileName(&cursor.Directory(), ReadRequestText());
  options.Delimiter = static_cast<char>(ReadRequestNumber<std::uint8_t>());
  const auto fieldCount = ReadRequestNumber<std::uint16_t>();
  // The same limit as for table definitions, checked before the loop, so that a bad count is
  // refused before any field is read.
  if (fieldCount > kMaxWireFields) RaiseError(QUARIX_UNCOMPRESS);
  for (std::uint16_t i = 0; i < fieldCount; ++i) {
    const std::vector<std::uint8_t> image = ReadExactBytes(kFieldDescSize);
    options.Fields.push_back(
        LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(image.data(), kFieldDescSize)));
  }
  options.DatePicture = ReadRequestText();
  options.TimePicture = ReadRequestText();
  options.FieldNamesFirst = ReadRequestNumber<std::uint8_t>() != 0;
  // The client sends a flag, not a character: any value but 0 means a comma, and 0 means a point.
  options.DecimalSeparator = ReadRequestNumber<std::uint8_t>() != 0 ? ',' : '.';
  options.ProgressWanted = ReadRequestNumber<std::uint8_t>() != 0;
  // These callbacks stay set until the method returns, so they last through the building of the
  // reply as well.
  TCursorCallbacks callbacks(cursor, this, options.ProgressWanted, false, false, false);
  const std::int32_t count = code == REQUEST_IMPORTTABLE
                                 ? TTableMaintenance::For(cursor)->ImportTable(options)
                                 : TTableMaintenance::For(cursor)->ExportTable(options);
  BeginCursorReply();
  WriteCursorState(cursor);
  // The count the local operation returns; a client that does not look
  // for it stops reading after the state.
  WriteReplyNumber<std::int32_t>(count);
  EncodeReply();
}

void TCursorMaintenance::TableStream(TRequestCode code) {
  TDataCursor& cursor = *ReadCursor();
  if (code == REQUEST_LOADFROMSTREAM) CheckCursorRight(cursor, kRightInsert);
  ReadPosition(cursor);
  std::vector<std::uint8_t> stream;
  if (code == REQUEST_LOADFROMSTREAM) {
    const auto length = ReadRequestNumber<std::uint32_t>();
    // The whole stream is held in memory before the load starts, so a request that is cut short
    // fails before any record is loaded.
    stream = ReadExactBytes(length);
  }
  std::uint8_t mode = 0;
  // Older clients send no mode; 0 is used for them.
  if (PeerVersion() >= kVersionKeepTablesOpen) mode = ReadRequestNumber<std::uint8_t>();
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  // Only a load request from a client of the newer version has this last flag; in the other cases
  // it stays false and nothing is read for it.
  bool errorCallback = false;
  if (code == REQUEST_LOADFROMSTREAM && PeerVersion() >= kVersionKeepTablesOpen)
    errorCallback = ReadRequestNumber<std::uint8_t>() != 0;
  TCursorCallbacks callbacks(cursor, this, progress, false, false, false);
  if (code == REQUEST_LOADFROMSTREAM) {
    // The client is asked about failing records only when it wants to be and the stream holds
    // changes. In other modes the wish is read but has no effect. This has to come after the
    // callbacks object, which removes the callback on the way out.
    if (errorCallback && mode == TTableStreams::kStreamChanges)
      cursor.SetServerCallback(RecordErrorToClient, &Connection());
    TTableMaintenance::For(cursor)->LoadFromStream(stream, 0, progress, mode);
    FinishStateReply(cursor);
    return;
  }
  // The buffer is still empty for a save request, and it now takes the output.
  stream = TTableMaintenance::For(cursor)->SaveToStream(progress, mode);
  BeginCursorReply();
  // The size is sent as a number ahead of the value, and the cursor state comes after both, unlike
  // the load reply, which has the state alone.
  WriteReplyNumber<std::uint32_t>(static_cast<std::uint32_t>(stream.size()));
  WriteReplyValue(stream.data(), static_cast<std::uint32_t>(stream.size()));
  WriteCursorState(cursor);
  EncodeReply();
}

}  // namespace quarix::server
