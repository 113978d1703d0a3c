/*
 * Turns delimited text into records and records into delimited text, through one cursor. In both
 * directions a value passes through a zeroed scratch buffer: its text or stored bytes go in, the
 * conversion happens in place, and the result is taken from the same buffer. Import reads the text
 * in turns, parses whole lines and appends a record where a line ends; Export walks the cursor
 * from its beginning and gathers the pieces into larger writes. A failed conversion ends either
 * run with an error, and what was already appended or written is not taken back here.
 */
#include "engine/cursor/maintenance/table_import_export.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_session.h"
#include "engine/core/storage/engine_file.h"
#include "engine/core/text/stored_values.h"
#include "engine/core/text/string_routines.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/maintenance/cursor_progress.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/expr/import_parser.h"
#include "engine/expr/value_conversion.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// Text of one turn, without the terminating NUL the parser expects.
constexpr std::uint32_t kTextBufferSize = 65528;
// Longest value text taken from a line; the room of a converted text.
constexpr std::size_t kMaxValueText = 512;
// The longest value text plus its terminating NUL: 512 + 1. The scratch buffers hold one byte more
// still.
constexpr std::size_t kValueRoom = 513;
// Export pieces are gathered up to this many bytes before a write.
constexpr std::size_t kExportChunkLimit = 65527;

// These types go through the date and time pictures of the options, so both directions test for
// them before falling back to ConvertValue.
bool IsDateTimeType(TFieldType type) noexcept {
  return type == ftDate || type == ftTime || type == ftTimeStamp;
}

}  // namespace

// Keeps the unfinished line at the end of a turn in rest and puts it before the bytes of the next
// read, so a line may span two reads.
std::int32_t TTableImportExport::Import(const TDelimitedTextOptions& options) {
  TDataCursor& c = cursor_;
  TEngineFile file(options.FileName);
  file.Open();
  const std::uint64_t fileSize = file.GetSize();

  TImportParser parser;
  parser.delimiter = options.Delimiter;
  parser.errorCode = QUARIX_IMPORTERROR;
  parser.databaseName = c.GetDatabaseName();
  parser.tableName = c.GetDisplayName();
  parser.context = "import data";

  // The fields of the file's columns; none for a column that is skipped.
  std::vector<const TFieldDesc*> columns;
  // The given fields are looked up even when a names line will replace them below, so a computed
  // field among them is refused in either case.
  for (const TFieldDesc& given : options.Fields) {
    if (given.Name.empty()) {
      columns.push_back(nullptr);
      continue;
    }
    const TFieldDesc& field = c.FieldDescByName(given.Name);
    if (field.Computed) c.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = field.Name});
    columns.push_back(&field);
  }
  bool namesLine = options.FieldNamesFirst;
  if (namesLine) columns.clear();
  if (!namesLine && columns.empty()) parser.RaiseError("No fields specified");

  TCursorProgress progress(c);
  std::vector<std::uint8_t> record(c.GetRecordSize(), 0);
  std::vector<std::uint8_t> value(kValueRoom + 1, 0);
  std::int32_t appended = 0;
  // Lines finished in earlier turns as well as this one. It is replayed into the parser after each
  // SetText so that the parser's line position continues across turns.
  std::int32_t linesDone = 0;
  std::size_t column = 0;
  bool lineHasContent = false;

  // Every record starts from the field defaults. A column that is skipped or has nothing between
  // its delimiters never reaches storeValue and so keeps its default.
  const auto resetRecord = [&] {
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    c.SetDefaultValues(record);
    column = 0;
    lineHasContent = false;
  };
  // Text beyond the length limit is cut off, not refused. A blob column's text is not stored: the
  // field is written with a null pointer.
  const auto storeValue = [&](const TFieldDesc& field) {
    const std::string text = LeftChars(parser.GetTokenValue(), kMaxValueText);
    if (field.FieldType == ftBlob) {
      c.WriteFieldValue(field, record, false, false, nullptr);
      return;
    }
    // Clearing the whole buffer supplies the terminating NUL and removes the remains of a longer
    // value before it. ConvertValue is given text.size() + 1 as the length because that NUL
    // counts.
    std::fill(value.begin(), value.end(), std::uint8_t{0});
    std::memcpy(value.data(), text.data(), text.size());
    bool ok;
    if (IsDateTimeType(field.FieldType))
      ok = FormattedTextToStoredDateTime(value, field.FieldType, options.DatePicture,
                                         options.TimePicture);
    else if (field.FieldType == ftFloat || field.FieldType == ftBCD)
      ok = FormattedTextToStoredNumber(value, field.FieldType, field.PhysicalScale,
                                       options.DecimalSeparator);
    else
      ok = ConvertValue(ftString, static_cast<std::uint16_t>(text.size() + 1), 0, field.FieldType,
                        field.PhysicalSize, field.PhysicalScale, value);
    if (!ok) parser.RaiseInvalidValue();
    c.WriteFieldValue(field, record, false, false, value.data());
  };
  // A line ends: its record is appended, or its names become the columns.
  const auto endLine = [&] {
    if (namesLine) {
      if (columns.empty()) parser.RaiseError("No fields specified");
      namesLine = false;
    } else if (lineHasContent) {
      // A blank line appends nothing, while a line of delimiters alone counts as content and
      // appends a record of defaults.
      c.AppendRecord(record);
      ++appended;
    }
    resetRecord();
  };

  try {
    resetRecord();
    std::string rest;
    std::uint64_t bytesRead = 0;
    bool lastTurn = false;
    std::vector<char> chunk(kTextBufferSize);
    while (!lastTurn) {
      const auto ask = static_cast<std::uint32_t>(kTextBufferSize - rest.size());
      const std::uint32_t got = ask == 0 ? 0 : file.Read(chunk.data(), ask, true);
      bytesRead += got;
      // A read shorter than asked marks the end of the file. A file of exactly 65528 bytes ending
      // in a line feed takes two turns: the second reads 0 bytes and parses an empty text.
      lastTurn = got < ask;
      std::string text = std::move(rest);
      text.append(chunk.data(), got);
      rest.clear();
      if (!lastTurn) {
        // Only whole lines are parsed in this turn; the rest waits for the
        // next one.
        const std::size_t lastEnd = text.rfind('\n');
        // A full turn without a line feed means the line is longer than the buffer. Its tokens are
        // run through first so that the error is raised with the parser at the end of that text.
        if (lastEnd == std::string::npos) {
          parser.SetText(text);
          for (std::int32_t i = 0; i < linesDone; ++i) parser.NextLine();
          while (parser.NextToken() != TImportParser::ttEnd) {
          }
          parser.RaiseInvalidValue();
        }
        rest = text.substr(lastEnd + 1);
        text.resize(lastEnd + 1);
      }
      // The parser stops at a NUL; what follows it must not be dropped
      // without a word.
      const bool holdsNul = text.find('\0') != std::string::npos;
      parser.SetText(text);
      for (std::int32_t i = 0; i < linesDone; ++i) parser.NextLine();
      for (;;) {
        const std::uint8_t token = parser.NextToken();
        if (token == TImportParser::ttEnd) {
          if (holdsNul) parser.RaiseInvalidValue();
          break;
        }
        if (token == TImportParser::ttCarriageReturn || token == TImportParser::ttLineFeed) {
          // A line ends with CR LF or with LF alone; a CR followed by anything else is an error.
          if (token == TImportParser::ttCarriageReturn &&
              parser.NextToken() != TImportParser::ttLineFeed)
            parser.RaiseExpectedChar('\n');
          endLine();
          parser.NextLine();
          ++linesDone;
          continue;
        }
        lineHasContent = true;
        // A delimiter arrives as a token whose code is the character itself. It moves to the next
        // column without storing anything, so surplus delimiters pass; a value past the last
        // column does not.
        if (token == static_cast<std::uint8_t>(options.Delimiter)) {
          ++column;
          continue;
        }
        if (namesLine) {
          const std::string name = parser.GetTokenValue();
          const TFieldDesc* field = nullptr;
          for (const TFieldDesc& f : TMaintenanceAccess::Fields(c))
            if (SameTextFold(f.Name, name)) field = &f;
          if (field == nullptr || field->Computed)
            c.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = name, .Message = name});
          // An empty name leaves a gap that is later skipped: the names line a,,b gives three
          // columns, the middle one null.
          if (columns.size() <= column) columns.resize(column + 1, nullptr);
          columns[column] = field;
          continue;
        }
        if (column >= columns.size()) parser.RaiseError("Invalid number of fields");
        if (columns[column] != nullptr) storeValue(*columns[column]);
      }
      // The last line may lack a line end. It is completed here, be it a record or the names line.
      if (lastTurn && lineHasContent) endLine();
      progress.Report(bytesRead, fileSize);
    }
    progress.Finish();
  } catch (...) {
    try {
      // The records changed under the cursor, so it is brought back in step after a failure too.
      // Records appended before the error stay.
      c.Resync();
    } catch (...) {
      // The import's own error is the one worth keeping.
    }
    throw;
  }
  c.Resync();
  return appended;
}

std::int32_t TTableImportExport::Export(const TDelimitedTextOptions& options) {
  TDataCursor& c = cursor_;
  if (options.Fields.empty())
    c.RaiseCursorError(QUARIX_EXPORTERROR, {.Message = "No fields specified for export data"});
  std::vector<const TFieldDesc*> columns;
  for (const TFieldDesc& given : options.Fields) columns.push_back(&c.FieldDescByName(given.Name));

  TEngineFile file(options.FileName);
  file.CreateFile();
  std::string chunk;
  chunk.reserve(kExportChunkLimit + 1);
  // Writes out what has gathered before a piece that would pass the limit, so a piece is not split
  // between writes. The remainder must be written after the last record.
  const auto put = [&](std::string_view piece) {
    if (chunk.size() + piece.size() > kExportChunkLimit) {
      file.Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
      chunk.clear();
    }
    chunk.append(piece);
  };

  if (options.FieldNamesFirst) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      put(columns[i]->Name);
      put(i + 1 < columns.size() ? std::string_view(&options.Delimiter, 1) : "\r\n");
    }
  }

  TCursorProgress progress(c);
  // The count serves as the total for progress; a negative one is taken as 0. The loop itself runs
  // until GetNextRecord returns something other than QUARIX_NONE.
  const auto count = static_cast<std::uint64_t>(std::max(c.GetRecordCount(), 0));
  std::vector<std::uint8_t> record(c.GetRecordSize(), 0);
  std::vector<std::uint8_t> value(kValueRoom + 1, 0);
  std::int32_t written = 0;
  c.SetToBegin();
  while (c.GetNextRecord(record) == QUARIX_NONE) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TFieldDesc& field = *columns[i];
      const TFieldValue v = c.GetFieldValue(field.FieldNo, record);
      // A null or a blob leaves nothing between its delimiters, whereas an empty string that is
      // not null is written as two quotes.
      if (!v.IsNull && field.FieldType != ftBlob) {
        std::fill(value.begin(), value.end(), std::uint8_t{0});
        std::memcpy(value.data(), v.Bytes.data(), std::min(v.Bytes.size(), value.size()));
        bool ok;
        if (IsDateTimeType(field.FieldType))
          ok = StoredDateTimeToFormattedText(value, field.FieldType, options.DatePicture,
                                             options.TimePicture);
        else if (field.FieldType == ftFloat || field.FieldType == ftBCD)
          ok = StoredNumberToFormattedText(value, field.FieldType, options.DecimalSeparator);
        else
          ok = ConvertValue(field.FieldType, field.PhysicalSize, field.PhysicalScale, ftString,
                            static_cast<std::uint16_t>(kValueRoom), 0, value);
        if (!ok)
          c.RaiseCursorError(QUARIX_EXPORTERROR,
                             {.FieldName = field.Name, .Message = "Error exporting data value"});
        const auto* p = reinterpret_cast<const char*>(value.data());
        const std::string_view text(p, strnlen(p, value.size()));
        if (field.FieldType == ftString) {
          std::string quoted = "\"";
          // Quotes inside a string are doubled: say "hi" is written as "say ""hi""". Other types
          // are written without quotes.
          for (char ch : text) {
            quoted.push_back(ch);
            if (ch == '"') quoted.push_back('"');
          }
          quoted.push_back('"');
          put(quoted);
        } else {
          put(text);
        }
      }
      put(i + 1 < columns.size() ? std::string_view(&options.Delimiter, 1) : "\r\n");
    }
    ++written;
    progress.Report(static_cast<std::uint64_t>(written), count);
  }
  if (!chunk.empty()) file.Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
  progress.Finish();
  return written;
}

}  // namespace quarix
