// The seed rows of a new installation: UTF-8 text files compiled into the
// program, one per table, tab-separated with the field names on the first
// line that is not a comment ('#'). An empty cell is an empty field.
#pragma once

#include <string>
#include <vector>

namespace quarix::app {

struct TSeedTable {
  std::string FileName;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// The names of the compiled files ("Conceptos.txt", ...).
std::vector<std::string> SeedFileNames();
// Raises std::runtime_error for a file that is not there or a row whose
// cell count differs from the header's.
TSeedTable SeedRows(const std::string& fileName);
// Parses one file's text; the name only goes into messages.
TSeedTable ParseSeedText(const std::string& fileName, const std::string& text);

}  // namespace quarix::app
