/*
 * Splits an SQL script into statements in one forward pass. CutStatement wraps the caller's
 * TScriptPosition in a TCutter, and each character taken advances that shared position, so the
 * next call goes on where the last one stopped. Text is copied as written, except that the closing
 * ';' is dropped and a ':' parameter becomes '?'. OnlyBlanksFrom runs the same cut on a position
 * of its own and keeps only whether content was found.
 */
#include "engine/components/query_parse.h"

namespace quarix {

namespace {

bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '!' || c == '$' || c == '@' || c >= 0xC0;
}

class TCutter {
 public:
  TCutter(std::string_view s, TScriptPosition& p) : s_(s), p_(p) {}

  bool AtEnd() const { return p_.Pos >= s_.size(); }
  char Peek(std::size_t ahead = 0) const {
    return p_.Pos + ahead < s_.size() ? s_[p_.Pos + ahead] : '\0';
  }

  // Moves over one character, keeping line and column; a CR LF pair is one
  // line end.
  char Take() {
    const char c = s_[p_.Pos++];
    // A CR before an LF matches neither branch and leaves the line end to the LF. From 1:1,
    // "a\r\nb" goes to column 2, stays there for the CR, moves to 2:1 for the LF and ends at 2:2.
    if (c == '\n' || (c == '\r' && Peek() != '\n')) {
      ++p_.Line;
      p_.Column = 1;
    } else if (c != '\r') {
      ++p_.Column;
    }
    return c;
  }

  // White space or a comment at the position, appended to out.
  bool TakeBlank(std::string& out) {
    const auto c = static_cast<unsigned char>(Peek());
    // Peek gives '\0' at the end, which would pass the white space test below, so the end is ruled
    // out first.
    if (AtEnd()) return false;
    if (c <= 32) {
      out += Take();
      return true;
    }
    if (c == '-' && Peek(1) == '-') {
      while (!AtEnd() && Peek() != '\n' && Peek() != '\r') out += Take();
      return true;
    }
    if (c == '/' && Peek(1) == '*') {
      out += Take();
      out += Take();
      while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) out += Take();
      if (!AtEnd()) {
        out += Take();
        out += Take();
      }
      return true;
    }
    return false;
  }

  // The text between the quotes, a doubled closing quote standing for one.
  std::string TakeQuoted(char close, bool doubling) {
    // Expects the position on the opening quote. Text without a closing quote runs to the end of
    // the script.
    std::string text;
    Take();
    while (!AtEnd()) {
      const char c = Take();
      if (c == close) {
        if (doubling && Peek() == close) {
          Take();
          text += close;
          continue;
        }
        break;
      }
      text += c;
    }
    return text;
  }

  std::size_t Pos() const { return p_.Pos; }

 private:
  std::string_view s_;
  TScriptPosition& p_;
};

}  // namespace

TCutStatement CutStatement(std::string_view script, TScriptPosition& position) {
  TCutStatement cut;
  position.StartLine = position.Line;
  position.StartColumn = position.Column;
  TCutter in(script, position);
  while (!in.AtEnd()) {
    if (in.TakeBlank(cut.Text)) continue;
    const char c = in.Peek();
    if (c == ';') {
      in.Take();
      // Blanks after the ';' go with this statement, so the start recorded for the next one is its
      // first real character.
      while (in.TakeBlank(cut.Text)) {
      }
      break;
    }
    cut.HasContent = true;
    if (c == '\'' || c == '"' || c == '[') {
      // The unquoted text is thrown away and the raw slice copied, so doubled quotes survive and a
      // ';' or ':' inside quotes has no effect.
      const std::size_t from = in.Pos();
      in.TakeQuoted(c == '[' ? ']' : c, c != '[');
      cut.Text.append(script.substr(from, in.Pos() - from));
      continue;
    }
    if (c == ':') {
      in.Take();
      std::string name;
      const char n = in.Peek();
      if (n == '"') {
        name = in.TakeQuoted('"', true);
      } else if (n == '[') {
        name = in.TakeQuoted(']', false);
      } else {
        while (!in.AtEnd() && IsNameChar(static_cast<unsigned char>(in.Peek()))) name += in.Take();
      }
      cut.Text += '?';
      // Names follow the order of the markers and repeat with them: "a = :x or b = :x" becomes "a
      // = ? or b = ?" with the names x, x.
      if (!name.empty()) cut.ParamNames.push_back(name);
      continue;
    }
    cut.Text += in.Take();
  }
  return cut;
}

bool OnlyBlanksFrom(std::string_view script, std::size_t pos) {
  TScriptPosition p;
  p.Pos = pos;
  return !CutStatement(script, p).HasContent;
}

}  // namespace quarix
