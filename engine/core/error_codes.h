// Engine error codes. The numbers are part of the stored and wire formats:
// peers and callers compare them, so they never change.
#pragma once

#include <cstdint>

namespace quarix {

using TErrorCode = std::uint16_t;

// A blank TEngineErrorInfo carries this code. The message table names it but gives it no text, so
// GetErrorMessage answers it with the general unknown-error text.
inline constexpr TErrorCode QUARIX_NONE               = 0;
inline constexpr TErrorCode QUARIX_BOF                = 8705;
inline constexpr TErrorCode QUARIX_EOF                = 8706;
inline constexpr TErrorCode QUARIX_KEYORRECDELETED    = 8708;
inline constexpr TErrorCode QUARIX_NOCURRREC          = 8709;
inline constexpr TErrorCode QUARIX_RECNOTFOUND        = 8710;
inline constexpr TErrorCode QUARIX_ENDOFBLOB          = 8711;
inline constexpr TErrorCode QUARIX_HEADERCORRUPT      = 8961;
inline constexpr TErrorCode QUARIX_FILECORRUPT        = 8962;
inline constexpr TErrorCode QUARIX_MEMOCORRUPT        = 8963;
inline constexpr TErrorCode QUARIX_INDEXCORRUPT       = 8965;
inline constexpr TErrorCode QUARIX_READERR            = 9217;
// The one code for which RaiseError turns the pending no-space flag into a message, and the one
// whose text gets its message appended after the placeholders are filled.
inline constexpr TErrorCode QUARIX_WRITEERR           = 9218;
inline constexpr TErrorCode QUARIX_RECTOOBIG          = 9477;
inline constexpr TErrorCode QUARIX_TABLEFULL          = 9479;
// Its text names the database, not a table, so the raise has to fill DatabaseName.
inline constexpr TErrorCode QUARIX_DATABASEFULL       = 9480;
// The message for this code speaks only of too many filters on a table, which is narrower than the
// constant's name.
inline constexpr TErrorCode QUARIX_INTERNALLIMIT      = 9482;
inline constexpr TErrorCode QUARIX_INDEXLIMIT         = 9487;
inline constexpr TErrorCode QUARIX_FLDLIMIT           = 9492;
inline constexpr TErrorCode QUARIX_OPENBLOBLIMIT      = 9494;
inline constexpr TErrorCode QUARIX_BLOBLIMIT          = 9498;
// The text puts IndexName first and TableName second; a raise that leaves one out shows empty
// quotes in its place.
inline constexpr TErrorCode QUARIX_KEYVIOL            = 9729;
inline constexpr TErrorCode QUARIX_MINVALERR          = 9730;
inline constexpr TErrorCode QUARIX_MAXVALERR          = 9731;
inline constexpr TErrorCode QUARIX_REQDERR            = 9732;
// The text allows a field number or a name, but both travel in FieldName, so a number has to be
// passed as digits.
inline constexpr TErrorCode QUARIX_OUTOFRANGE         = 9985;
inline constexpr TErrorCode QUARIX_PRIMARYKEYREDEFINE = 9993;
inline constexpr TErrorCode QUARIX_INVALIDBLOBOFFSET  = 9998;
inline constexpr TErrorCode QUARIX_INVALIDFLDTYPE     = 10000;
inline constexpr TErrorCode QUARIX_INVALIDVCHKSTRUCT  = 10006;
inline constexpr TErrorCode QUARIX_INDEXNAMEREQUIRED  = 10010;
inline constexpr TErrorCode QUARIX_INVALIDPASSWORD    = 10015;
inline constexpr TErrorCode QUARIX_INVALIDINDEXNAME   = 10022;
inline constexpr TErrorCode QUARIX_INVALIDIDXDESC     = 10023;
inline constexpr TErrorCode QUARIX_INVALIDKEY         = 10026;
inline constexpr TErrorCode QUARIX_INDEXEXISTS        = 10027;
inline constexpr TErrorCode QUARIX_INVALIDBLOBLEN     = 10029;
inline constexpr TErrorCode QUARIX_INVALIDBLOBHANDLE  = 10030;
inline constexpr TErrorCode QUARIX_TABLEOPEN          = 10031;
inline constexpr TErrorCode QUARIX_INVALIDFIELDNAME   = 10038;
inline constexpr TErrorCode QUARIX_NOSUCHFILTER       = 10050;
// Uses the most context of all the codes: table, message, line and column. A line or column left
// out is shown as 0.
inline constexpr TErrorCode QUARIX_INVALIDFILTER      = 10051;
// This code and the three after it name the database whose lock file failed; 10225 to 10228 name a
// table instead.
inline constexpr TErrorCode QUARIX_LOCKREADLOCK       = 10221;
inline constexpr TErrorCode QUARIX_LOCKREADUNLOCK     = 10222;
inline constexpr TErrorCode QUARIX_LOCKWRITELOCK      = 10223;
inline constexpr TErrorCode QUARIX_LOCKWRITEUNLOCK    = 10224;
inline constexpr TErrorCode QUARIX_READLOCK           = 10225;
inline constexpr TErrorCode QUARIX_READUNLOCK         = 10226;
inline constexpr TErrorCode QUARIX_WRITELOCK          = 10227;
inline constexpr TErrorCode QUARIX_WRITEUNLOCK        = 10228;
// Back to the database: both transaction lock codes take DatabaseName, and a TableName passed with
// them stays in the record but not in the text.
inline constexpr TErrorCode QUARIX_TRANSLOCK          = 10229;
inline constexpr TErrorCode QUARIX_TRANSUNLOCK        = 10230;
inline constexpr TErrorCode QUARIX_LOCKED             = 10241;
inline constexpr TErrorCode QUARIX_UNLOCKFAILED       = 10242;
inline constexpr TErrorCode QUARIX_NEEDEXCLACCESS     = 10253;
inline constexpr TErrorCode QUARIX_RECLOCKFAILED      = 10258;
inline constexpr TErrorCode QUARIX_NOTSUFFTABLERIGHTS = 10498;
inline constexpr TErrorCode QUARIX_NOTABLOB           = 10753;
inline constexpr TErrorCode QUARIX_OSENOENT           = 11010;
inline constexpr TErrorCode QUARIX_OSEMFILE           = 11012;
inline constexpr TErrorCode QUARIX_OSEACCES           = 11013;
inline constexpr TErrorCode QUARIX_OSEBADF            = 11014;
// Its text has no placeholders, so names passed with it can be read only from the exception's
// fields.
inline constexpr TErrorCode QUARIX_OSENOMEM           = 11016;
inline constexpr TErrorCode QUARIX_OSENODEV           = 11023;
inline constexpr TErrorCode QUARIX_OSENOTSAM          = 11025;
// Also the answer of GetExceptionErrorCode for an exception that is not an engine error. Its text
// shows OSErrorCode, which RaiseError takes from the thread's pending value.
inline constexpr TErrorCode QUARIX_OSUNKNOWN          = 11047;
inline constexpr TErrorCode QUARIX_REMOTECOMMLOST     = 11276;
inline constexpr TErrorCode QUARIX_REMOTEENCRYPTREQ   = 11277;
inline constexpr TErrorCode QUARIX_REMOTEUNKNOWN      = 11279;
inline constexpr TErrorCode QUARIX_REMOTECONNECT      = 11280;
inline constexpr TErrorCode QUARIX_REMOTENOLOGIN      = 11281;
inline constexpr TErrorCode QUARIX_REMOTEMAXCONNECT   = 11282;
inline constexpr TErrorCode QUARIX_REMOTEADDRESSBLOCK = 11283;
// Has no text of its own in the message table, so it shows the general unknown-error text.
inline constexpr TErrorCode QUARIX_REMOTECALLBACK     = 11284;
inline constexpr TErrorCode QUARIX_REMOTECALLBACKERR  = 11285;
inline constexpr TErrorCode QUARIX_REMOTEVERSION      = 11286;
inline constexpr TErrorCode QUARIX_REMOTEINVLOGIN     = 11287;
// The text says only that the login information is invalid; a UserName passed with the raise does
// not appear in it.
inline constexpr TErrorCode QUARIX_REMOTENOTAUTH      = 11288;
inline constexpr TErrorCode QUARIX_REMOTENOTADMIN     = 11289;
inline constexpr TErrorCode QUARIX_REMOTEINVUSER      = 11290;
inline constexpr TErrorCode QUARIX_REMOTENOUSER       = 11291;
inline constexpr TErrorCode QUARIX_REMOTEDUPUSER      = 11292;
inline constexpr TErrorCode QUARIX_REMOTEINVDB        = 11293;
inline constexpr TErrorCode QUARIX_REMOTENODB         = 11294;
inline constexpr TErrorCode QUARIX_REMOTEDUPDB        = 11295;
inline constexpr TErrorCode QUARIX_REMOTEINVDBUSER    = 11296;
inline constexpr TErrorCode QUARIX_REMOTENODBUSER     = 11297;
inline constexpr TErrorCode QUARIX_REMOTEDUPDBUSER    = 11298;
// The numbers 11299 to 11307 just below this one are taken: the message table has texts for them
// although no constants exist here.
inline constexpr TErrorCode QUARIX_REMOTEINVREQUEST   = 11308;
// The import, export, stream and trigger texts end in " - " and the message, so a raise without
// Message leaves the dash with nothing after it.
inline constexpr TErrorCode QUARIX_IMPORTERROR        = 11309;
inline constexpr TErrorCode QUARIX_EXPORTERROR        = 11310;
inline constexpr TErrorCode QUARIX_LOADSTREAMERROR    = 11312;
inline constexpr TErrorCode QUARIX_SAVESTREAMERROR    = 11313;
inline constexpr TErrorCode QUARIX_TRIGGERERROR       = 11314;
// Shows Message, Line and Column but no table name, unlike the filter error.
inline constexpr TErrorCode QUARIX_SQLPARSE           = 11949;
inline constexpr TErrorCode QUARIX_SQLEXEC            = 11950;
inline constexpr TErrorCode QUARIX_OLDVERSION         = 12035;
inline constexpr TErrorCode QUARIX_BADSIGNATURE       = 12036;
inline constexpr TErrorCode QUARIX_SEARCHCOLREQD      = 12292;
inline constexpr TErrorCode QUARIX_TABLEEXISTS        = 13060;
inline constexpr TErrorCode QUARIX_COMPRESS           = 15001;
inline constexpr TErrorCode QUARIX_UNCOMPRESS         = 15002;
inline constexpr TErrorCode QUARIX_CANNOTLOADLDDRV    = 15878;

}  // namespace quarix
