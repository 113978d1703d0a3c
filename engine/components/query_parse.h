// Cutting one statement at a time out of an SQL script: named parameters
// become '?' markers and a list of names, and line and column are counted so
// that errors of a statement can be placed in the whole script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarix {

struct TScriptPosition {
  std::size_t Pos = 0;  // offset of the next character to cut
  int Line = 1;
  int Column = 1;
  int StartLine = 1;  // where the statement last cut began
  int StartColumn = 1;
};

struct TCutStatement {
  std::string Text;
  std::vector<std::string> ParamNames;
  // False when only white space and comments were cut.
  bool HasContent = false;
};

// Cuts the statement that starts at the position and moves the position
// behind it (past its ';' and the white space and comments after it).
TCutStatement CutStatement(std::string_view script, TScriptPosition& position);

// True when nothing but white space and comments is left.
bool OnlyBlanksFrom(std::string_view script, std::size_t pos);

}  // namespace quarix
