// Delimited text: appending the lines of a text file to the table, and
// writing the cursor's records as lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/format/field_desc.h"

namespace quarix {

class TDataCursor;

struct TDelimitedTextOptions {
  std::string FileName;
  char Delimiter = ',';
  bool ProgressWanted = false;
  bool FieldNamesFirst = false;
  char DecimalSeparator = '.';
  std::string DatePicture = "yyyy-mm-dd";
  std::string TimePicture = "hh:mm:ss";  // reads back as written
  // In file column order; on import an entry without a name marks a
  // column that is skipped.
  std::vector<TFieldDesc> Fields;
};

class TTableImportExport {
 public:
  explicit TTableImportExport(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // Appends the file's lines as records; the number appended.
  std::int32_t Import(const TDelimitedTextOptions& options);
  // Writes the cursor's records, one a line; the number written.
  std::int32_t Export(const TDelimitedTextOptions& options);

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
