#include "app/schemas/seed_rows.h"

#include <stdexcept>
#include <utility>

namespace quarix::app {

namespace seed_detail {
extern const std::vector<std::pair<std::string, std::string>> kSeedFiles;
}

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cells;
}

}  // namespace

std::vector<std::string> SeedFileNames() {
  std::vector<std::string> names;
  for (const auto& [name, text] : seed_detail::kSeedFiles) names.push_back(name);
  return names;
}

TSeedTable SeedRows(const std::string& fileName) {
  for (const auto& [name, text] : seed_detail::kSeedFiles)
    if (name == fileName) return ParseSeedText(name, text);
  throw std::runtime_error("No existe el fichero de datos iniciales " + fileName);
}

TSeedTable ParseSeedText(const std::string& fileName, const std::string& text) {
  TSeedTable table;
  table.FileName = fileName;
  std::size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells = SplitTabs(line);
    if (table.Columns.empty()) {
      table.Columns = std::move(cells);
      continue;
    }
    if (cells.size() != table.Columns.size())
      throw std::runtime_error(fileName + ", línea " + std::to_string(lineNumber) + ": " +
                               std::to_string(cells.size()) + " valores para " +
                               std::to_string(table.Columns.size()) + " campos");
    table.Rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace quarix::app
