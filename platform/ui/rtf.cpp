#include "platform/ui/rtf.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <cctype>
#include <string>
#include <vector>

#include "platform/db/charset.h"

namespace quarix {

namespace {

QString FromCp1252(const std::string& bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

// Says what happens to the characters of the current group: inserted, dropped, or collected for a
// table. kFontEntry is a group nested in the font table, and in the colour table only the
// semicolons count.
enum class Dest { kText, kSkip, kFontTable, kFontEntry, kColorTable };

struct State {
  Dest dest = Dest::kText;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int half_points = 24;
  int color = 0;
  int font = -1;
  int uc = 1;
};

class Reader {
 public:
  Reader(const QByteArray& data, QTextDocument& document)
      : data_(data), document_(document), cursor_(&document) {}

  void Run() {
    document_.clear();
    cursor_ = QTextCursor(&document_);
    std::vector<State> stack;
    State state;
    while (pos_ < data_.size()) {
      char c = data_[pos_];
      if (c == '{') {
        ++pos_;
        // Waiting text belongs to the outer format, so it is written before the group can change
        // anything.
        Flush(state);
        stack.push_back(state);
        if (state.dest == Dest::kFontTable) state.dest = Dest::kFontEntry;
        continue;
      }
      if (c == '}') {
        ++pos_;
        // Must come before the state is restored: in `{\b x}` the x is still waiting here and
        // would otherwise lose its bold.
        Flush(state);
        if (state.dest == Dest::kFontEntry) EndFontEntry();
        if (stack.empty()) break;  // the end of the document
        state = stack.back();
        stack.pop_back();
        continue;
      }
      if (c == '\\') {
        ++pos_;
        ControlWord(state);
        continue;
      }
      ++pos_;
      // Raw line breaks only wrap the source; paragraphs come from \par or from a backslash before
      // the break.
      if (c == '\r' || c == '\n') continue;
      Char(state, c);
    }
    Flush(state);
  }

 private:
  void Char(State& state, char c) {
    if (skip_chars_ > 0) {
      --skip_chars_;
      return;
    }
    switch (state.dest) {
      case Dest::kSkip:
        return;
      case Dest::kFontTable:
      case Dest::kFontEntry:
        if (c == ';')
          EndFontEntry();
        else
          font_name_.push_back(c);
        return;
      case Dest::kColorTable:
        if (c == ';') {
          // An entry without components stays in the list as an invalid colour, so the numbering
          // holds: `;\red255\green0\blue0;` gives no colour at 0 and red at 1.
          colors_.push_back(have_color_ ? QColor(red_, green_, blue_) : QColor());
          red_ = green_ = blue_ = 0;
          have_color_ = false;
        }
        return;
      case Dest::kText:
        pending_.push_back(c);
        return;
    }
  }

  // Runs at the semicolon and again at the entry's closing brace; by then font_number_ is -1, so
  // the second call stores nothing.
  void EndFontEntry() {
    if (font_number_ >= 0) {
      std::string name = font_name_;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      // Fonts are stored under their own number, which may leave gaps; those hold empty names,
      // which Flush ignores.
      if (fonts_.size() <= static_cast<size_t>(font_number_)) fonts_.resize(font_number_ + 1);
      fonts_[font_number_] = FromCp1252(name);
    }
    font_number_ = -1;
    font_name_.clear();
  }

  // Text waiting for its format is kept as code-page bytes and Unicode
  // characters in order; it is written when the format changes.
  void Flush(const State& state) {
    if (pending_.empty() && pending_text_.isEmpty()) return;
    // The Unicode part is the older one, since AddUnicode converts waiting bytes before it
    // appends, so this order keeps the reading order.
    QString text = pending_text_ + FromCp1252(pending_);
    pending_.clear();
    pending_text_.clear();
    if (state.dest != Dest::kText) return;
    QTextCharFormat f;
    f.setFontWeight(state.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(state.italic);
    f.setFontUnderline(state.underline);
    // Half-points allow sizes such as 21, which is 10.5 points.
    if (state.half_points > 0) f.setFontPointSize(state.half_points / 2.0);
    // Index 0, an index past the table and an invalid entry all leave the text in the default
    // colour.
    if (state.color > 0 && state.color < static_cast<int>(colors_.size()) &&
        colors_[state.color].isValid())
      f.setForeground(colors_[state.color]);
    if (state.font >= 0 && state.font < static_cast<int>(fonts_.size()) &&
        !fonts_[state.font].isEmpty())
      f.setFontFamilies({fonts_[state.font]});
    cursor_.insertText(text, f);
  }

  void AddUnicode(const State& state, QChar ch) {
    if (state.dest != Dest::kText) return;
    // Bytes read earlier must go in first, or they would end up behind the new character.
    pending_text_ += FromCp1252(pending_);
    pending_.clear();
    pending_text_ += ch;
  }

  // Expects pos_ just after the backslash and reads letters, an optional minus, digits and one
  // space. `\fs24 Hola` gives the word fs with 24, and the text starts at H.
  void ControlWord(State& state) {
    if (pos_ >= data_.size()) return;
    char c = data_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      ControlSymbol(state, c);
      return;
    }
    std::string word;
    while (pos_ < data_.size() && std::isalpha(static_cast<unsigned char>(data_[pos_])))
      word.push_back(data_[pos_++]);
    bool has_param = false;
    bool negative = false;
    long long param = 0;
    if (pos_ < data_.size() && data_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    while (pos_ < data_.size() && std::isdigit(static_cast<unsigned char>(data_[pos_]))) {
      has_param = true;
      // Further digits are still consumed but no longer counted, so a long run cannot overflow the
      // number.
      if (param < 1'000'000'000) param = param * 10 + (data_[pos_] - '0');
      ++pos_;
    }
    if (negative) param = -param;
    if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    Apply(state, word, has_param, static_cast<int>(param));
  }

  void ControlSymbol(State& state, char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Char(state, c);
        return;
      case '\'': {
        // With fewer than two characters left there is no complete hex pair, and reading stops.
        if (pos_ + 2 > data_.size()) {
          pos_ = data_.size();
          return;
        }
        bool ok = false;
        // `\'e1` becomes byte 0xE1, which is á in code page 1252. A pair that is not hex is
        // consumed without adding anything.
        int byte = QByteArray(data_.constData() + pos_, 2).toInt(&ok, 16);
        pos_ += 2;
        if (ok) Char(state, static_cast<char>(byte));
        return;
      }
      case '~':
        if (skip_chars_ > 0) {
          --skip_chars_;
          return;
        }
        AddUnicode(state, QChar(0x00A0));
        return;
      case '_':
        if (skip_chars_ > 0) {
          --skip_chars_;
          return;
        }
        AddUnicode(state, QChar(0x2011));
        return;
      case '*':
        // The group is optional content and is dropped until its closing brace brings back the
        // outer destination.
        Flush(state);
        state.dest = Dest::kSkip;
        return;
      case '\r':
      case '\n':
        Flush(state);
        if (state.dest == Dest::kText) cursor_.insertBlock();
        return;
      default:
        return;  // \- optional hyphen and unknown symbols
    }
  }

  void Apply(State& state, const std::string& w, bool has_param, int param) {
    // Every control word counts as one character of a \u fallback.
    if (skip_chars_ > 0 && w != "u") {
      --skip_chars_;
      return;
    }
    // A bare `\b` and `\b1` switch on, `\b0` switches off.
    auto on = [&] { return !has_param || param != 0; };
    if (w == "fonttbl") {
      Flush(state);
      state.dest = Dest::kFontTable;
    } else if (w == "colortbl") {
      Flush(state);
      state.dest = Dest::kColorTable;
    } else if (w == "stylesheet" || w == "info" || w == "pict" || w == "header" || w == "footer" ||
               w == "headerl" || w == "headerr" || w == "footerl" || w == "footerr" ||
               w == "object" || w == "themedata" || w == "listtable" || w == "listoverridetable" ||
               w == "rsidtbl" || w == "xmlnstbl" || w == "generator" || w == "field" ||
               w == "fldinst" || w == "datastore" || w == "latentstyles" ||
               w == "colorschememapping" || w == "filetbl") {
      Flush(state);
      state.dest = Dest::kSkip;
    } else if (state.dest == Dest::kColorTable) {
      // The components gather here until the semicolon in Char stores them as one colour.
      if (w == "red") red_ = param, have_color_ = true;
      if (w == "green") green_ = param, have_color_ = true;
      if (w == "blue") blue_ = param, have_color_ = true;
    } else if (state.dest == Dest::kFontTable || state.dest == Dest::kFontEntry) {
      if (w == "f" && has_param) {
        // In the font table \f numbers the entry, while in text it selects a font. The limit of
        // 4095 bounds how far the font list can grow, and an entry outside it is not stored.
        font_number_ = param >= 0 && param < 4096 ? param : -1;
        font_name_.clear();
      }
    } else if (state.dest == Dest::kSkip) {
      return;
    } else if (w == "par") {
      // The waiting text belongs to the paragraph being ended. The new block inherits its
      // alignment until a \pard or alignment word changes it.
      Flush(state);
      cursor_.insertBlock();
    } else if (w == "line") {
      AddUnicode(state, QChar(QChar::LineSeparator));
    } else if (w == "tab") {
      AddUnicode(state, QChar('\t'));
    } else if (w == "pard") {
      Flush(state);
      SetAlignment(Qt::AlignLeft);
    } else if (w == "ql") {
      SetAlignment(Qt::AlignLeft);
    } else if (w == "qc") {
      SetAlignment(Qt::AlignHCenter);
    } else if (w == "qr") {
      SetAlignment(Qt::AlignRight);
    } else if (w == "qj") {
      SetAlignment(Qt::AlignJustify);
    } else if (w == "plain") {
      Flush(state);
      state.bold = state.italic = state.underline = false;
      state.half_points = 24;
      state.color = 0;
      state.font = -1;
    } else if (w == "b") {
      Flush(state);
      state.bold = on();
    } else if (w == "i") {
      Flush(state);
      state.italic = on();
    } else if (w == "ul") {
      Flush(state);
      state.underline = on();
    } else if (w == "ulnone") {
      Flush(state);
      state.underline = false;
    } else if (w == "fs" && has_param) {
      Flush(state);
      // Sizes outside 1 to 3276 half-points (1638 points) are ignored and the current size stays.
      if (param > 0 && param <= 3276) state.half_points = param;
    } else if (w == "cf" && has_param) {
      Flush(state);
      state.color = param;
    } else if (w == "f" && has_param) {
      Flush(state);
      state.font = param;
    } else if (w == "uc" && has_param) {
      state.uc = param >= 0 && param <= 10 ? param : 1;
    } else if (w == "u" && has_param) {
      // The number is a signed 16-bit value: -3913 + 65536 is 61623, or 0xF0B7. A character above
      // U+FFFF comes as two such words, whose halves join in pending_text_.
      int code = param < 0 ? param + 65536 : param;
      AddUnicode(state, QChar(static_cast<char16_t>(code & 0xFFFF)));
      skip_chars_ = state.uc;
    } else if (w == "emdash") {
      AddUnicode(state, QChar(0x2014));
    } else if (w == "endash") {
      AddUnicode(state, QChar(0x2013));
    } else if (w == "bullet") {
      AddUnicode(state, QChar(0x2022));
    } else if (w == "lquote") {
      AddUnicode(state, QChar(0x2018));
    } else if (w == "rquote") {
      AddUnicode(state, QChar(0x2019));
    } else if (w == "ldblquote") {
      AddUnicode(state, QChar(0x201C));
    } else if (w == "rdblquote") {
      AddUnicode(state, QChar(0x201D));
    }
  }

  void SetAlignment(Qt::Alignment alignment) {
    // Alignment belongs to the whole block, so text still waiting needs no flush here: it is
    // inserted into this same block later.
    QTextBlockFormat f = cursor_.blockFormat();
    f.setAlignment(alignment);
    cursor_.setBlockFormat(f);
  }

  // Both are held by reference and must outlive the reader.
  const QByteArray& data_;
  QTextDocument& document_;
  QTextCursor cursor_;
  qsizetype pos_ = 0;
  // Bytes still to be converted; they follow whatever is in pending_text_.
  std::string pending_;
  QString pending_text_;
  int skip_chars_ = 0;
  std::vector<QColor> colors_;
  std::vector<QString> fonts_;
  int red_ = 0, green_ = 0, blue_ = 0;
  // Tells an explicit black, with all components 0, from an empty entry.
  bool have_color_ = false;
  int font_number_ = -1;
  std::string font_name_;
};

// Works on one UTF-16 unit at a time. Words such as \tab end in a space that the reader consumes,
// so letters after them do not become part of the word.
void EscapeText(const QString& text, QByteArray& out) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar ch = text[i];
    char16_t u = ch.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u == QChar::LineSeparator || u == '\n') {
      out += "\\line ";
    } else if (u == 0x00A0) {
      out += "\\~";
    } else if (u >= 0x20 && u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x20) {
      continue;  // other control characters have no place in the text
    } else {
      std::string cp = Utf8ToCp1252(QString(ch).toStdString());
      // A real question mark was written by the ASCII branch, so a `?` here means the code page
      // lacks the character. An é passes as byte 0xE9 and is written `\'e9`.
      if (cp.size() == 1 && cp[0] != '?') {
        out += QByteArray("\\'") +
               QByteArray::number(static_cast<unsigned char>(cp[0]), 16).rightJustified(2, '0');
      } else {
        out += "\\u" + QByteArray::number(static_cast<int>(static_cast<std::int16_t>(u))) + "?";
      }
    }
  }
}

}  // namespace

bool IsRtf(const QByteArray& data) {
  qsizetype i = 0;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n')) ++i;
  return data.mid(i, 5) == "{\\rtf";
}

void RtfToDocument(const QByteArray& data, QTextDocument& document) {
  // Anything without the RTF signature is taken as plain text in code page 1252.
  if (!IsRtf(data)) {
    document.setPlainText(FromCp1252(data.toStdString()));
    return;
  }
  Reader reader(data, document);
  reader.Run();
}

QByteArray DocumentToRtf(const QTextDocument& document) {
  std::vector<QString> fonts;
  std::vector<QColor> colors;
  auto font_index = [&](const QString& family) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == family) return static_cast<int>(i);
    fonts.push_back(family);
    return static_cast<int>(fonts.size() - 1);
  };
  // Numbers start at 1, because entry 0 is the empty one written at the start of the colour table.
  auto color_index = [&](const QColor& color) {
    for (size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == color) return static_cast<int>(i + 1);
    colors.push_back(color);
    return static_cast<int>(colors.size());
  };
  const QFont base = document.defaultFont();
  // Registered first so that the document's own font gets number 0, the one \deff0 names.
  font_index(base.family());

  QByteArray body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Clears the previous paragraph's alignment; left is the default and is not written.
    body += "\\pard";
    Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
      body += "\\qc";
    else if (a & Qt::AlignRight)
      body += "\\qr";
    else if (a & Qt::AlignJustify)
      body += "\\qj";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QTextCharFormat f = fragment.charFormat();
      QStringList families = f.fontFamilies().toStringList();
      QString family = families.isEmpty() ? base.family() : families.first();
      // A default font sized in pixels has no point size, and 12 is used then.
      double points = f.fontPointSize() > 0 ? f.fontPointSize()
                                            : (base.pointSizeF() > 0 ? base.pointSizeF() : 12);
      // \plain resets the format, so each fragment states its own in full and nothing carries
      // over. 10.5 points is written as \fs21.
      body += "\\plain\\f" + QByteArray::number(font_index(family)) + "\\fs" +
              QByteArray::number(qRound(points * 2));
      if (f.fontWeight() >= QFont::Bold) body += "\\b";
      if (f.fontItalic()) body += "\\i";
      if (f.fontUnderline()) body += "\\ul";
      if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        body += "\\cf" + QByteArray::number(color_index(f.foreground().color()));
      // Ends the last control word; without it a text starting with a digit would extend the
      // number before it.
      body += ' ';
      EscapeText(fragment.text(), body);
    }
    // Written only between paragraphs, so reading the result back adds no empty one at the end.
    if (block.next().isValid()) body += "\\par\r\n";
  }

  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + QByteArray::number(static_cast<int>(i)) + "\\fnil ";
    EscapeText(fonts[i], out);
    out += ";}";
  }
  out += "}\r\n{\\colortbl ;";
  for (const QColor& c : colors)
    out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) +
           "\\blue" + QByteArray::number(c.blue()) + ";";
  out += "}\r\n\\uc1 ";
  out += body;
  out += "\r\n}\r\n";
  return out;
}

}  // namespace quarix
