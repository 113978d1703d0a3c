// The message table. The texts are shown to users and written to server logs
// and traces, so they are kept word for word.
#include "engine/core/error_messages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace quarix {

namespace {

// Which record field fills a placeholder.
enum TErrorField : std::uint8_t {
  // Has to stay the value 0. A row that lists fewer than four fields has the rest of its array
  // zero-initialised, and those slots must read as "no field": {efTableName} becomes efTableName
  // followed by three efNone. The order of the other values is free, since the rows use them by
  // name.
  efNone,
  // The socket error has no counterpart in this list, so no text can show it; it is read from the
  // exception's SocketErrorCode instead.
  efOSErrorCode,
  efServerName,
  efUserName,
  efDatabaseName,
  efTableName,
  efFieldName,
  efIndexName,
  // Free text from whoever raises the error, such as the reason that follows the dash in the
  // import and export texts. It goes in unchanged.
  efMessage,
  efProcedureName,
  efEventName,
  // Line and column are numbers in the record. FieldText turns them into digits, so the loop in
  // GetErrorMessage can treat every placeholder as text.
  efLine,
  efColumn,
};

// One row of the table. Text holds %s and %u placeholders, and Fields says, in the order they
// appear from left to right, which part of the record goes into each. Nothing checks the two
// against each other, so a change to the wording that moves a placeholder needs the same change in
// Fields.
struct TErrorEntry {
  // The search key. It must be unique and rise from row to row.
  TErrorCode Code;
  const char* Name;  // "" when the code has no constant name
  const char* Text;  // nullptr when the code takes the general text
  // Four is the most that a text here uses: the filter error takes table, message, line and
  // column. A text with a fifth placeholder needs a larger array, because GetErrorMessage stops
  // reading fields at the array's size and would print nothing for the fifth.
  std::array<TErrorField, 4> Fields;
};

// Sorted by code.
constexpr TErrorEntry kErrors[] = {
    {0, "QUARIX_NONE", nullptr, {}},
    {8705, "QUARIX_BOF", "Beginning of table '%s' unexpectedly encountered", {efTableName}},
    {8706, "QUARIX_EOF", "End of table '%s' unexpectedly encountered", {efTableName}},
    {8708,
     "QUARIX_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {efTableName}},
    {8709, "QUARIX_NOCURRREC", "No current record in the table '%s'", {efTableName}},
    {8710, "QUARIX_RECNOTFOUND", "Record not found in the table '%s'", {efTableName}},
    {8711,
     "QUARIX_ENDOFBLOB",
     "End of BLOB field in the table '%s' reached prematurely",
     {efTableName}},
    {8961, "QUARIX_HEADERCORRUPT", "Header information corrupt in the table '%s'", {efTableName}},
    {8962, "QUARIX_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {efTableName}},
    {8963, "QUARIX_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {efTableName}},
    {8965, "QUARIX_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {efTableName}},
    {9217, "QUARIX_READERR", "Error reading from the table or backup file '%s'", {efTableName}},
    {9218, "QUARIX_WRITEERR", "Error writing to the table or backup file '%s'", {efTableName}},
    {9477, "QUARIX_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {efTableName}},
    {9479,
     "QUARIX_TABLEFULL",
     "The table '%s' is full and cannot contain any more data",
     {efTableName}},
    {9480,
     "QUARIX_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables",
     {efDatabaseName}},
    {9482, "QUARIX_INTERNALLIMIT", "Too many filters defined for the table '%s'", {efTableName}},
    {9487,
     "QUARIX_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     {efTableName}},
    {9492,
     "QUARIX_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {efTableName}},
    {9494, "QUARIX_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {efTableName}},
    {9498,
     "QUARIX_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {efTableName}},
    {9729,
     "QUARIX_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {efIndexName, efTableName}},
    {9730,
     "QUARIX_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {efFieldName, efTableName}},
    {9731,
     "QUARIX_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {efFieldName, efTableName}},
    {9732,
     "QUARIX_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {efFieldName, efTableName}},
    {9985,
     "QUARIX_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {efFieldName, efTableName}},
    {9993,
     "QUARIX_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {efTableName}},
    {9998,
     "QUARIX_INVALIDBLOBOFFSET",
     "Invalid BLOB offset into the table '%s' specified",
     {efTableName}},
    {10000,
     "QUARIX_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {efFieldName, efTableName}},
    {10006,
     "QUARIX_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     {efFieldName, efTableName}},
    {10010,
     "QUARIX_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {efTableName}},
    {10015,
     "QUARIX_INVALIDPASSWORD",
     "Password provided for the table '%s' is invalid",
     {efTableName}},
    {10022,
     "QUARIX_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {efIndexName, efTableName}},
    {10023,
     "QUARIX_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {efFieldName, efIndexName, efTableName}},
    {10026,
     "QUARIX_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {efIndexName, efTableName}},
    {10027,
     "QUARIX_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {efIndexName, efTableName}},
    {10029, "QUARIX_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {efTableName}},
    {10030,
     "QUARIX_INVALIDBLOBHANDLE",
     "Invalid BLOB handle for the table '%s' specified",
     {efTableName}},
    {10031, "QUARIX_TABLEOPEN", "The table '%s' is already in use", {efTableName}},
    {10038,
     "QUARIX_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {efFieldName, efTableName}},
    {10050,
     "QUARIX_NOSUCHFILTER",
     "Invalid filter handle specified for the table '%s'",
     {efTableName}},
    {10051,
     "QUARIX_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {efTableName, efMessage, efLine, efColumn}},
    {10221,
     "QUARIX_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'",
     {efDatabaseName}},
    {10222,
     "QUARIX_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'",
     {efDatabaseName}},
    {10223,
     "QUARIX_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'",
     {efDatabaseName}},
    {10224,
     "QUARIX_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'",
     {efDatabaseName}},
    {10225, "QUARIX_READLOCK", "Cannot read lock the table '%s'", {efTableName}},
    {10226, "QUARIX_READUNLOCK", "Cannot read unlock the table '%s'", {efTableName}},
    {10227, "QUARIX_WRITELOCK", "Cannot write lock the table '%s'", {efTableName}},
    {10228, "QUARIX_WRITEUNLOCK", "Cannot write unlock the table '%s'", {efTableName}},
    {10229, "QUARIX_TRANSLOCK", "Transaction cannot lock the database '%s'", {efDatabaseName}},
    {10230, "QUARIX_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {efDatabaseName}},
    {10241, "QUARIX_LOCKED", "Cannot lock the table '%s'", {efTableName}},
    {10242,
     "QUARIX_UNLOCKFAILED",
     "Cannot unlock the table or record in the table '%s'",
     {efTableName}},
    {10253, "QUARIX_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {efTableName}},
    {10258, "QUARIX_RECLOCKFAILED", "Cannot lock record in the table '%s'", {efTableName}},
    {10498,
     "QUARIX_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {efTableName}},
    {10753,
     "QUARIX_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'",
     {efFieldName, efTableName}},
    {11010, "QUARIX_OSENOENT", "Table or backup file '%s' does not exist", {efTableName}},
    {11012,
     "QUARIX_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {efTableName}},
    {11013, "QUARIX_OSEACCES", "Access denied to table or backup file '%s'", {efTableName}},
    {11014,
     "QUARIX_OSEBADF",
     "Invalid operating system file handle for the table '%s'",
     {efTableName}},
    {11016,
     "QUARIX_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {11023,
     "QUARIX_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {efTableName}},
    {11025, "QUARIX_OSENOTSAM", "The table or backup file '%s' has been moved", {efTableName}},
    {11047,
     "QUARIX_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {efOSErrorCode, efTableName}},
    {11276,
     "QUARIX_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {efServerName}},
    {11277,
     "QUARIX_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection",
     {efServerName}},
    {11279,
     "QUARIX_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {efMessage, efServerName}},
    {11280,
     "QUARIX_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {efServerName}},
    {11281,
     "QUARIX_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {efServerName}},
    {11282,
     "QUARIX_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     {efServerName}},
    {11283,
     "QUARIX_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {efServerName}},
    {11284, "QUARIX_REMOTECALLBACK", nullptr, {}},
    {11285,
     "QUARIX_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {efServerName}},
    {11286,
     "QUARIX_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {efServerName}},
    {11287,
     "QUARIX_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {efServerName}},
    {11288,
     "QUARIX_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {efUserName, efDatabaseName, efServerName}},
    {11289,
     "QUARIX_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {efUserName, efServerName}},
    {11290, "QUARIX_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "QUARIX_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {efUserName, efServerName}},
    {11292,
     "QUARIX_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {efUserName, efServerName}},
    {11293, "QUARIX_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "QUARIX_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {efDatabaseName, efServerName}},
    {11295,
     "QUARIX_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {efDatabaseName, efServerName}},
    {11296, "QUARIX_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "QUARIX_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {efUserName, efDatabaseName, efServerName}},
    {11298,
     "QUARIX_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {efUserName, efDatabaseName, efServerName}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300,
     "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {efProcedureName, efServerName}},
    {11301,
     "",
     "The procedure '%s' already exists on the database server at '%s'",
     {efProcedureName, efServerName}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     {efUserName, efProcedureName, efServerName}},
    {11304,
     "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     {efUserName, efProcedureName, efServerName}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306,
     "",
     "The event '%s' does not exist on the database server at '%s'",
     {efEventName, efServerName}},
    {11307,
     "",
     "The event '%s' already exists on the database server at '%s'",
     {efEventName, efServerName}},
    {11308,
     "QUARIX_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {efServerName}},
    {11309,
     "QUARIX_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {efTableName, efMessage}},
    {11310,
     "QUARIX_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {efTableName, efMessage}},
    {11312,
     "QUARIX_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {efTableName, efMessage}},
    {11313,
     "QUARIX_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {efTableName, efMessage}},
    {11314,
     "QUARIX_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {efTableName, efMessage}},
    {11949,
     "QUARIX_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u",
     {efMessage, efLine, efColumn}},
    {11950, "QUARIX_SQLEXEC", "SQL execution error - %s", {efMessage}},
    {12035, "QUARIX_OLDVERSION", "The table '%s' is not the correct version", {efTableName}},
    {12036, "QUARIX_BADSIGNATURE", "The table or backup file '%s' is not valid", {efTableName}},
    {12292,
     "QUARIX_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {efFieldName, efIndexName, efTableName}},
    {13060, "QUARIX_TABLEEXISTS", "The table '%s' already exists", {efTableName}},
    {15001, "QUARIX_COMPRESS", "Error compressing data", {}},
    {15002, "QUARIX_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "QUARIX_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {efTableName}},
};

// Runs at compile time and compares each row with the one before it. The test is "not less than",
// so it refuses equal codes as well as falling ones: a second row for 8706 fails just as a row for
// 8705 placed after 8706 does.
constexpr bool SortedByCode() {
  // Starts at 1 because each step looks back at row i - 1.
  for (std::size_t i = 1; i < std::size(kErrors); ++i)
    if (kErrors[i - 1].Code >= kErrors[i].Code) return false;
  return true;
}
// A row added in the wrong place stops the build here. Without this check the binary search could
// miss codes that are in the table, and their errors would silently show the general text.
static_assert(SortedByCode(), "the lookup is a binary search");

// Returns the row for the code, or null when there is none. The pointer leads into the constant
// table, so it stays valid for the life of the program and the caller frees nothing. Both
// GetErrorMessage and GetErrorName rely on it and must handle null.
const TErrorEntry* FindEntry(TErrorCode code) noexcept {
  // Finds the first row whose code is not less than the one wanted, which is not yet a match. For
  // 8707, which has no row, it stops at 8708.
  auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                             [](const TErrorEntry& e, TErrorCode c) { return e.Code < c; });
  // Both tests are needed, in this order. A code above 15878 ends past the last row, which must
  // not be read; a code that falls in a gap, such as 8707, ends on a neighbour and is turned away
  // by the comparison.
  if (it == std::end(kErrors) || it->Code != code) return nullptr;
  return it;
}

// Gives the text for one placeholder. A name that was not supplied is an empty string in the
// record and comes back empty, so the message shows '' rather than failing.
std::string FieldText(TErrorField field, const TEngineErrorInfo& info) {
  switch (field) {
    case efOSErrorCode:
      // The cast gives the unsigned reading that %u stands for: 11013 prints as it is, while -1
      // would print as 4294967295. The value is the engine code stored by SetPendingOSError, not
      // the raw number of the operating system.
      return std::to_string(static_cast<std::uint32_t>(info.OSErrorCode));
    case efServerName:
      return info.ServerName;
    case efUserName:
      return info.UserName;
    case efDatabaseName:
      return info.DatabaseName;
    case efTableName:
      return info.TableName;
    case efFieldName:
      return info.FieldName;
    case efIndexName:
      return info.IndexName;
    case efMessage:
      return info.Message;
    case efProcedureName:
      return info.ProcedureName;
    case efEventName:
      return info.EventName;
    case efLine:
      // Same unsigned reading as above; a raise that gives no line prints 0.
      return std::to_string(static_cast<std::uint32_t>(info.Line));
    case efColumn:
      return std::to_string(static_cast<std::uint32_t>(info.Column));
    // Reached when a text has more placeholders than its row has fields. The placeholder then
    // disappears from the message. With no default label, a compiler that warns about unhandled
    // enum values can point out a field added to the enum but not here.
    case efNone:
      break;
  }
  return {};
}

}  // namespace

// Fills the text for the code with the names in info. It does not compare info.ErrorCode with
// code, so the caller has to pass a record that belongs to the error; RaiseEngineError does so by
// passing a blank one when the codes differ. For QUARIX_KEYVIOL with index "PorNombre" and table
// "Clientes" the result is: Duplicate key found in the index 'PorNombre' of the table 'Clientes'.
std::string GetErrorMessage(TErrorCode code, const TEngineErrorInfo& info) {
  const TErrorEntry* entry = FindEntry(code);
  // Two cases share the general text: a code without a row, and a row without a text, as for 0 and
  // 11284. The null test must come before the string_view below, which cannot be built from a null
  // pointer.
  if (entry == nullptr || entry->Text == nullptr) return std::string(kUnknownErrorText);

  std::string result;
  std::string_view text = entry->Text;
  // Index of the next field to use. It advances once per placeholder, so a name that appears twice
  // in a text would have to be listed twice in Fields.
  std::size_t next = 0;
  // Scans the fixed text only, never what has been inserted. A table called "50%s" therefore
  // appears exactly like that and does not use up the next field.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The i + 1 test keeps a percent sign at the very end from reading past the text. %s and %u
    // are treated alike, because FieldText has already turned numbers into digits.
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'u')) {
      // The bound protects the array when a text has more than four placeholders; the extra ones
      // are removed without a replacement.
      if (next < entry->Fields.size()) result += FieldText(entry->Fields[next++], info);
      // Skips the letter after the percent sign; the loop's own step then moves past it. In "The
      // table '%s' already exists" the sign is at index 11, so the scan goes on at 13, the closing
      // quote.
      ++i;
    } else {
      // A percent sign that does not start %s or %u comes through here as an ordinary character,
      // so a text needs no doubling to show one.
      result += text[i];
    }
  }
  // The write error has no place for a message in its text; what the file
  // layer says of the cause (a full disk) follows it, as the texts that
  // have one show theirs.
  if (code == QUARIX_WRITEERR && !info.Message.empty()) result += " - " + info.Message;
  // Done last so that the limit covers the inserted names and the message added to a write error.
  // The end is what gets lost. The text has one byte per character, so the cut cannot split a
  // character.
  if (result.size() > kMaxErrorMessageLength) result.resize(kMaxErrorMessageLength);
  return result;
}

// Uses the last error raised in the process, on whatever thread, so the names fit only while that
// record still belongs to this code. LastErrorInfo returns a copy made under the lock, and the
// text is built after the lock is released. Code that holds the exception gets its own names from
// what().
std::string GetErrorMessage(TErrorCode code) { return GetErrorMessage(code, LastErrorInfo()); }

// The view points at a string literal in the table, so it stays valid without a copy. An empty
// result has two meanings: the code is unknown, or, as for 11299 to 11307, it has a message but no
// constant.
std::string_view GetErrorName(TErrorCode code) noexcept {
  const TErrorEntry* entry = FindEntry(code);
  // Name is used without a null test, so a row without a constant must hold "" and not nullptr.
  // Text is the other way round: there nullptr is the mark for a missing text.
  return entry == nullptr ? std::string_view() : std::string_view(entry->Name);
}

}  // namespace quarix
