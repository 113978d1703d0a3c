/*
 * Carries out table maintenance for a remote cursor by sending requests to the server. An
 * operation opens a TRemoteExchange with its request code, appends its arguments in a fixed order,
 * calls Run, and then reads whatever the reply holds from the same exchange. Arguments go out
 * without names, so the order of the Add calls is the message layout and must stay as it is.
 * Operations that need a closed cursor check that first and send the table's name; most of those
 * on an open cursor send its position and take its new state back with ReadStateReply.
 */
#include "engine/cursor/maintenance/remote_table_maintenance.h"

#include <array>

#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/text/char_classes.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "engine/cursor/remote/remote_exchange.h"

namespace quarix {

namespace {

// Compared with the version the server reports. Below these values the newer arguments are left
// out altogether rather than sent as zero: a server reporting 42499 gets no data-lost flag, one
// reporting 42500 does.
constexpr std::int64_t kServerIndexDataLostVersion = 42500;
constexpr std::int64_t kServerStreamModeVersion = 41700;

// Sends a descriptor as one block of kIndexDescSize bytes, whatever it holds. The buffer starts
// zeroed, so a byte SaveIndexDesc does not set goes out as zero.
void AddIndexDesc(TRemoteClient& client, const TIndexDesc& desc) {
  std::array<std::uint8_t, kIndexDescSize> image{};
  SaveIndexDesc(desc, image);
  client.AddArgument(image.data(), kIndexDescSize);
}

// The settings and word parameters of a table as a create or alter
// request carries them.
void AddTableDefinition(const TDataCursor& cursor, TRemoteClient& client,
                        const TTableDefinition& definition) {
  const TTableInfo& info = definition.Info;
  client.AddNumber<std::uint32_t>(info.LocaleID);
  client.AddNumber<std::uint16_t>(info.UserMajorVersion);
  client.AddNumber<std::uint16_t>(info.UserMinorVersion);
  client.AddNumber<std::uint8_t>(info.Encrypted ? 1 : 0);
  client.AddText(definition.Password);
  client.AddText(info.Description);
  client.AddNumber<std::int32_t>(info.IndexPageSize);
  client.AddNumber<std::int32_t>(info.BlobBlockSize);
  client.AddNumber<std::int32_t>(info.LastAutoInc);
  // Parameters the caller set on this cursor go with the definition; else
  // the table gets the engine's defaults.
  if (cursor.TextIndex().ParamsChanged()) {
    // The count goes first and tells how many stop words follow. An empty list the caller set
    // sends 0, which stays distinct from the -1 of the default case.
    const TLocaleStringList& stopWords = cursor.TextIndex().HeldStopWords();
    client.AddNumber<std::int32_t>(static_cast<std::int32_t>(stopWords.Count()));
    for (std::size_t i = 0; i < stopWords.Count(); ++i) client.AddText(stopWords[i]);
    client.AddText(CharSetToString(cursor.TextIndex().HeldSpaceChars()));
    client.AddText(CharSetToString(cursor.TextIndex().HeldIncludeChars()));
  } else {
    TLocaleStringList words;
    TTextCharSet spaces{}, includes{};
    GetDefaultTextIndexParams(words, spaces, includes);
    // With -1 in place of the count no words follow, yet both character sets are still sent, so
    // the arguments after this point line up in either case.
    client.AddNumber<std::int32_t>(-1);
    client.AddText(CharSetToString(spaces));
    client.AddText(CharSetToString(includes));
  }
}

// The field and index descriptors of a create or alter request.
void AddDefinitionLists(const TDataCursor& cursor, TRemoteClient& client,
                        const TTableDefinition& definition) {
  // Checked before the counts are narrowed to 16 and 8 bits below, and before either caller
  // reaches Run. The limit of 31 includes the primary slot, which leaves room for 30 secondary
  // indexes.
  if (definition.Fields.size() > kMaxFieldCount || definition.Indexes.size() > 31)
    cursor.RaiseCursorError(QUARIX_OUTOFRANGE);
  client.AddNumber<std::uint16_t>(static_cast<std::uint16_t>(definition.Fields.size()));
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (const TFieldDesc& field : definition.Fields) {
    SaveFieldDesc(field, image);
    client.AddArgument(image.data(), kFieldDescSize);
  }
  // An empty primary slot stands for the default RecordID primary.
  const std::size_t secondary = definition.Indexes.empty() ? 0 : definition.Indexes.size() - 1;
  // Only secondary indexes are counted, while the primary and the full text descriptor are sent in
  // any case, so count + 2 descriptors follow. Three entries in Indexes send the count 2 and then
  // four descriptors; an empty list sends 0 and then two.
  client.AddNumber<std::uint8_t>(static_cast<std::uint8_t>(secondary));
  if (definition.Indexes.empty()) AddIndexDesc(client, TIndexDesc{});
  for (const TIndexDesc& index : definition.Indexes) AddIndexDesc(client, index);
  // Without a full text index a default descriptor fills the last place, so the list ends the same
  // way for every table.
  AddIndexDesc(client, definition.FullTextIndex.value_or(TIndexDesc{}));
}

}  // namespace

// Works by table name on a closed cursor. The progress and data-lost flags are set only if the
// caller asks for them and the cursor has a callback to receive them.
void TRemoteTableMaintenance::AlterTable(const TTableDefinition& definition, bool noBackup,
                                         bool progressWanted, bool dataLostWanted) {
  cursor_.CheckClosed();
  TRemoteExchange x(cursor_, REQUEST_ALTERTABLE);
  x->AddText(cursor_.TableName());
  AddTableDefinition(cursor_, x.Client(), definition);
  x->AddNumber<std::uint8_t>(noBackup ? 1 : 0);
  x->AddNumber<std::uint8_t>(progressWanted && cursor_.HasProgressCallback() ? 1 : 0);
  x->AddNumber<std::uint8_t>(dataLostWanted && cursor_.HasDataLostCallback() ? 1 : 0);
  AddDefinitionLists(cursor_, x.Client(), definition);
  x.Run(false);
}

void TRemoteTableMaintenance::AddPrimaryIndex(const TIndexDesc& desc, bool /*dropDuplicates*/,
                                              bool dataLostWanted, bool progressWanted) {
  IndexRequest(REQUEST_ADDPRIMARYINDEX, &desc, {}, dataLostWanted, progressWanted);
}

void TRemoteTableMaintenance::AddSecondaryIndex(const TIndexDesc& desc, bool /*dropDuplicates*/,
                                                bool dataLostWanted, bool progressWanted) {
  IndexRequest(REQUEST_ADDSECONDARYINDEX, &desc, {}, dataLostWanted, progressWanted);
}

void TRemoteTableMaintenance::DeleteIndex(std::string_view name) {
  IndexRequest(REQUEST_DELETEINDEX, nullptr, name, false, false);
}

// With no descriptor and a code other than REQUEST_DELETEINDEX, IndexRequest adds nothing after
// the cursor position.
void TRemoteTableMaintenance::DeleteAllIndexes() {
  IndexRequest(REQUEST_DELETEALLINDEXES, nullptr, {}, false, false);
}

// Serves all four index operations. A non-null desc selects the add form, descriptor and flags; a
// null one sends the name for REQUEST_DELETEINDEX and nothing more for other codes.
void TRemoteTableMaintenance::IndexRequest(std::uint16_t code, const TIndexDesc* desc,
                                           std::string_view name, bool dataLostWanted,
                                           bool progressWanted) {
  {
    // The inner block ends this exchange before the cursor is closed and opened again. If Run
    // throws, that step is skipped and the cursor keeps the index list it had.
    TRemoteExchange x(cursor_, code);
    TMaintenanceAccess::AddPosition(cursor_, x.Client());
    if (desc != nullptr) {
      AddIndexDesc(x.Client(), *desc);
      x->AddNumber<std::uint8_t>(progressWanted && cursor_.HasProgressCallback() ? 1 : 0);
      if (TMaintenanceAccess::ServerVersion(cursor_) >= kServerIndexDataLostVersion)
        x->AddNumber<std::uint8_t>(dataLostWanted && cursor_.HasDataLostCallback() ? 1 : 0);
    } else if (code == REQUEST_DELETEINDEX) {
      x->AddText(name);
    }
    x.Run(false);
    TMaintenanceAccess::ReadStateReply(cursor_, x);
  }
  // The index list this cursor mirrors changed on the server: opening
  // again brings the new structure.
  cursor_.CloseCursor(false);
  cursor_.OpenCursor();
}

// Import and export share one argument layout and differ only in the request code.
std::int32_t TRemoteTableMaintenance::DelimitedText(std::uint16_t code,
                                                    const TDelimitedTextOptions& options) {
  // Tested before the exchange is opened, and before the count is cast to 16 bits.
  if (options.Fields.size() > kMaxFieldCount) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE);
  TRemoteExchange x(cursor_, code);
  TMaintenanceAccess::AddPosition(cursor_, x.Client());
  // The file lies in the database's folder on the server.
  x->AddText(options.FileName);
  x->AddNumber<std::uint8_t>(static_cast<std::uint8_t>(options.Delimiter));
  x->AddNumber<std::uint16_t>(static_cast<std::uint16_t>(options.Fields.size()));
  std::array<std::uint8_t, kFieldDescSize> image{};
  for (const TFieldDesc& field : options.Fields) {
    SaveFieldDesc(field, image);
    x->AddArgument(image.data(), kFieldDescSize);
  }
  x->AddText(options.DatePicture);
  x->AddText(options.TimePicture);
  x->AddNumber<std::uint8_t>(options.FieldNamesFirst ? 1 : 0);
  // The separator travels as a flag: a comma sends 1, any other character sends 0.
  x->AddNumber<std::uint8_t>(options.DecimalSeparator == ',' ? 1 : 0);
  x->AddNumber<std::uint8_t>(options.ProgressWanted && ProgressWanted() ? 1 : 0);
  x.Run(false);
  TMaintenanceAccess::ReadStateReply(cursor_, x);
  // Read after ReadStateReply, since both consume the same reply in order. A reply with nothing
  // left after the state gives -1, which keeps it apart from a returned 0.
  return x->UnreadReply().empty() ? -1 : x->ReadNumber<std::int32_t>();
}

std::int32_t TRemoteTableMaintenance::ImportTable(const TDelimitedTextOptions& options) {
  return DelimitedText(REQUEST_IMPORTTABLE, options);
}

std::int32_t TRemoteTableMaintenance::ExportTable(const TDelimitedTextOptions& options) {
  return DelimitedText(REQUEST_EXPORTTABLE, options);
}

// The reply holds the stream first and the cursor state after it, so the stream must be read out
// before ReadStateReply.
std::vector<std::uint8_t> TRemoteTableMaintenance::SaveToStream(bool progressWanted,
                                                                std::uint8_t mode) {
  TRemoteExchange x(cursor_, REQUEST_SAVETOSTREAM);
  TMaintenanceAccess::AddPosition(cursor_, x.Client());
  if (TMaintenanceAccess::ServerVersion(cursor_) >= kServerStreamModeVersion)
    x->AddNumber<std::uint8_t>(mode);
  x->AddNumber<std::uint8_t>(progressWanted && ProgressWanted() ? 1 : 0);
  x.Run(true);
  const auto length = x->ReadNumber<std::uint32_t>();
  // The stream's length arrives twice, as a number and as the size of the argument that follows.
  // Both must agree before the buffer is sized by one and filled from the other.
  if (length != x->PeekArgumentLength()) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::uint8_t> stream(length);
  x->ReadArgument(stream.data(), length);
  TMaintenanceAccess::ReadStateReply(cursor_, x);
  return stream;
}

void TRemoteTableMaintenance::LoadFromStream(std::span<const std::uint8_t> stream,
                                             std::uint8_t /*reserved*/, bool progressWanted,
                                             std::uint8_t mode) {
  TRemoteExchange x(cursor_, REQUEST_LOADFROMSTREAM);
  TMaintenanceAccess::AddPosition(cursor_, x.Client());
  x->AddNumber<std::uint32_t>(static_cast<std::uint32_t>(stream.size()));
  x->AddArgument(stream.data(), static_cast<std::uint32_t>(stream.size()));
  // Decides on two arguments, one on each side of the progress flag. An older server gets only the
  // progress flag after the stream.
  const bool modes = TMaintenanceAccess::ServerVersion(cursor_) >= kServerStreamModeVersion;
  if (modes) x->AddNumber<std::uint8_t>(mode);
  x->AddNumber<std::uint8_t>(progressWanted && ProgressWanted() ? 1 : 0);
  if (modes)
    x->AddNumber<std::uint8_t>(mode == TTableStreams::kStreamChanges &&
                                       TMaintenanceAccess::HasRecordErrorCallback(cursor_)
                                   ? 1
                                   : 0);
  x.Run(false);
  TMaintenanceAccess::ReadStateReply(cursor_, x);
}

// Looks at the plain progress hook. UpgradeTable and Repair test the stepped hook instead, so
// setting one does not switch on the other's reports.
bool TRemoteTableMaintenance::ProgressWanted() const noexcept {
  return TMaintenanceAccess::ProgressHook(cursor_).IsSet();
}

void TRemoteTableMaintenance::UpgradeTable(bool progressWanted, bool logWanted) {
  cursor_.CheckClosed();
  TRemoteExchange x(cursor_, REQUEST_UPGRADETABLE);
  x->AddText(cursor_.TableName());
  x->AddNumber<std::uint8_t>(
      progressWanted && TMaintenanceAccess::SteppedProgressHook(cursor_).IsSet() ? 1 : 0);
  x->AddNumber<std::uint8_t>(logWanted && TMaintenanceAccess::LogHook(cursor_).IsSet() ? 1 : 0);
  x.Run(false);
}

// Progress and log have no parameters here: a hook set on the cursor is enough to request them.
// The result is the single byte of the reply, with any nonzero value read as true.
bool TRemoteTableMaintenance::Repair(bool verifyOnly, bool adoptBlobIDs, bool forceIndexRebuild) {
  cursor_.CheckClosed();
  TRemoteExchange x(cursor_, REQUEST_REPAIRTABLE);
  x->AddText(cursor_.TableName());
  x->AddNumber<std::uint8_t>(verifyOnly ? 1 : 0);
  x->AddNumber<std::uint8_t>(adoptBlobIDs ? 1 : 0);
  x->AddNumber<std::uint8_t>(TMaintenanceAccess::SteppedProgressHook(cursor_).IsSet() ? 1 : 0);
  x->AddNumber<std::uint8_t>(TMaintenanceAccess::LogHook(cursor_).IsSet() ? 1 : 0);
  x->AddNumber<std::uint8_t>(forceIndexRebuild ? 1 : 0);
  x.Run(false);
  return x->ReadNumber<std::uint8_t>() != 0;
}

// Reads nothing from the reply, so the result is 0 whenever Run returns normally.
std::int32_t TRemoteTableMaintenance::OptimizeTable(std::string_view indexName, bool noBackup,
                                                    bool progressWanted) {
  cursor_.CheckClosed();
  TRemoteExchange x(cursor_, REQUEST_OPTIMIZETABLE);
  x->AddText(cursor_.TableName());
  x->AddText(indexName);
  x->AddNumber<std::uint8_t>(noBackup ? 1 : 0);
  x->AddNumber<std::uint8_t>(progressWanted && ProgressWanted() ? 1 : 0);
  x.Run(false);
  return 0;
}

// Needs an open cursor, unlike the other operations that name a table. The arguments name only the
// target database and table, not the source.
void TRemoteTableMaintenance::CopyTable(std::string_view database, std::string_view newName,
                                        bool copyIndexes, bool progressWanted) {
  if (!cursor_.IsOpen()) cursor_.RaiseCursorError(QUARIX_READERR);
  TRemoteExchange x(cursor_, REQUEST_COPYTABLE);
  x->AddText(database);
  x->AddText(newName);
  x->AddNumber<std::uint8_t>(copyIndexes ? 1 : 0);
  x->AddNumber<std::uint8_t>(progressWanted && ProgressWanted() ? 1 : 0);
  x.Run(false);
  TMaintenanceAccess::ReadStateReply(cursor_, x);
}

// The temporary flag goes between the name and the settings, and replaceExisting between the
// settings and the field and index lists; AlterTable puts its own flags in that second place.
void TRemoteTableMaintenance::CreateTable(const TTableDefinition& definition,
                                          bool replaceExisting) {
  cursor_.CheckClosed();
  TRemoteExchange x(cursor_, REQUEST_CREATETABLE);
  x->AddText(cursor_.TableName());
  x->AddNumber<std::uint8_t>(cursor_.Temporary() ? 1 : 0);
  AddTableDefinition(cursor_, x.Client(), definition);
  x->AddNumber<std::uint8_t>(replaceExisting ? 1 : 0);
  AddDefinitionLists(cursor_, x.Client(), definition);
  x.Run(false);
}

void TRemoteTableMaintenance::EmptyTable() {
  TRemoteExchange x(cursor_, REQUEST_EMPTYTABLE);
  x.Run(false);
  TMaintenanceAccess::ReadStateReply(cursor_, x);
}

// The second name is sent for REQUEST_RENAMETABLE alone; for any other code it is ignored.
void TRemoteTableMaintenance::NamedTableRequest(std::uint16_t code, std::string_view second) {
  cursor_.CheckClosed();
  TRemoteExchange x(cursor_, code);
  x->AddText(cursor_.TableName());
  if (code == REQUEST_RENAMETABLE) x->AddText(second);
  x.Run(false);
}

void TRemoteTableMaintenance::DeleteTable() { NamedTableRequest(REQUEST_DELETETABLE); }

void TRemoteTableMaintenance::RenameTable(std::string_view newName) {
  NamedTableRequest(REQUEST_RENAMETABLE, newName);
}

}  // namespace quarix
