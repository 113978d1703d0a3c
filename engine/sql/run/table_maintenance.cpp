// EXPORT and IMPORT of delimited text, VERIFY, REPAIR and UPGRADE TABLE:
// each one operation of the statement's cursor with its reports relayed to
// the handle. On a server session the text file lives in the database's
// folder, never outside it.
#include "engine/cursor/maintenance/table_maintenance.h"

#include <string_view>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/run/query_executor.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Both methods work on query_.ResultCursor and hand the job to TTableMaintenance::For(cursor),
// after registering callbacks that carry the query as their data pointer. The relay functions cast
// that pointer back to TDataQuery and pass the report to its Statement. A text transfer settles
// the file path first, then opens the cursor, because the field list is built from the open table.
// In both methods query_.Kind picks the operation.
constexpr std::size_t kMaxTextFields = 1024;

void RelayProgress(void* data, std::uint16_t percent) {
  static_cast<TDataQuery*>(data)->Statement->DoProgress(percent);
}

void RelaySteppedProgress(void* data, std::string_view step, std::uint16_t percent) {
  static_cast<TDataQuery*>(data)->Statement->DoSteppedProgress(step, percent);
}

void RelayLog(void* data, std::string_view text) {
  static_cast<TDataQuery*>(data)->Statement->DoLog(text);
}

// A name that stays inside the folder it is taken in: relative, and no
// part of it climbs out.
bool StaysInside(std::string_view name) {
  // Both slash kinds count on every platform, since TextFilePath turns backslashes into slashes
  // afterwards.
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;
  std::size_t start = 0;
  // Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b" is
  // one part and passes. With no slash left, end becomes the size and start moves past it, which
  // ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string TQueryExecutor::TextFilePath() const {
  TDataSession& session = query_.GetSession();
  if (!session.IsServerSession()) return query_.FileName;
  if (!StaysInside(query_.FileName))
    RaiseError(QUARIX_REMOTENOTAUTH, {.UserName = session.UserName(),
                                      .DatabaseName = query_.TargetDirectory->DatabaseName()});
  std::string path = query_.FileName;
  for (char& c : path)
    if (c == '\\') c = '/';
  // Joined without a separator, so the directory path has to bring its own trailing one.
  return query_.TargetDirectory->DirectoryPath() + path;
}

void TQueryExecutor::ExecuteTextTransfer() {
  TDataCursor& cursor = *query_.ResultCursor;
  // Set before OpenCursor so that the open itself takes place in the requested mode.
  cursor.SetExclusive(query_.Exclusive);
  TDelimitedTextOptions options;
  options.FileName = TextFilePath();
  options.Delimiter = query_.Delimiter;
  options.FieldNamesFirst = query_.WithHeaders;
  options.DecimalSeparator = query_.DecimalSeparator;
  options.DatePicture = query_.DateFormat;
  options.TimePicture = query_.TimeFormat;
  cursor.OpenCursor();
  const TDataTable& table = cursor.Table();
  if (query_.Columns != nullptr) {
    for (const std::string& name : *query_.Columns) {
      const TFieldDesc* found = nullptr;
      // Field positions count from 1. The loop runs on after a match, so the last match would win.
      for (int p = 1; p <= table.GetFieldCount(); ++p)
        if (SameTextFold(cursor.GetTableFieldDesc(p).Name, name))
          found = &cursor.GetTableFieldDesc(p);
      if (found == nullptr) cursor.RaiseCursorError(QUARIX_INVALIDFIELDNAME, {.FieldName = name});
      // Fields follow the order of the statement's column list, not the table's, and a name listed
      // twice is added twice.
      options.Fields.push_back(*found);
    }
  } else {
    for (int p = 1; p <= table.GetFieldCount(); ++p)
      options.Fields.push_back(cursor.GetTableFieldDesc(p));
  }
  // Exactly 1024 fields still pass; 1025 raise the error before any transfer starts.
  if (options.Fields.size() > kMaxTextFields) cursor.RaiseCursorError(QUARIX_FLDLIMIT);
  cursor.SetProgressCallback(&RelayProgress, &query_);
  // Every kind other than skExportTable imports here.
  query_.RowsAffected = query_.Kind == skExportTable
                            ? TTableMaintenance::For(cursor)->ExportTable(options)
                            : TTableMaintenance::For(cursor)->ImportTable(options);
}

void TQueryExecutor::ExecuteTableCheck() {
  TDataCursor& cursor = *query_.ResultCursor;
  cursor.SetSteppedProgressCallback(&RelaySteppedProgress, &query_);
  cursor.SetLogCallback(&RelayLog, &query_);
  switch (query_.Kind) {
    case skVerifyTable:
      // Verify and repair share one routine; the first argument tells them apart.
      TTableMaintenance::For(cursor)->RepairTable(true);
      break;
    case skRepairTable:
      TTableMaintenance::For(cursor)->RepairTable(false, false, query_.ForceIndexRebuild);
      break;
    // Any kind without a case of its own ends up as an upgrade.
    default:
      TTableMaintenance::For(cursor)->UpgradeTable(true, true);
      break;
  }
}

}  // namespace quarix
