/*
 * Turns a TMailMessage into the bytes of a MIME mail, and holds the text checks that the mail
 * dialog uses too. BuildMailMessage encodes the body first, because that step also settles the
 * charset named in the headers, then writes the headers and, if there are attachments, wraps text
 * and files in a multipart body. Text lines are quoted-printable, files base64, and headers
 * outside ASCII become encoded words. Body lines leave here with their leading dots already
 * doubled.
 */
#include "app/mail/mail_message.h"

#include <QRandomGenerator>
#include <stdexcept>

#include "platform/db/charset.h"

namespace quintaral::mail {

namespace {

constexpr int kMaxLine = 1021;
constexpr int kQpLine = 76;
constexpr char kHex[] = "0123456789ABCDEF";

// Control characters other than tab count as not ASCII, and so does 0x7F; such text goes through
// the encoded form instead.
bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != QLatin1Char('\t'))) return false;
  return true;
}

// The body's bytes in the declared charset, and the name declared.
QByteArray EncodeBody(const QString& text, const QString& charset, QString* declared) {
  QString name = charset.trimmed().toLower();
  if (name == QLatin1String("utf-8")) {
    *declared = QStringLiteral("utf-8");
    return text.toUtf8();
  }
  if (name == QLatin1String("iso-8859-1")) {
    *declared = QStringLiteral("iso-8859-1");
    return text.toLatin1();
  }
  // Anything else (a font constant, an unknown name) is sent as the code
  // page the program works in, and declared so.
  *declared = QStringLiteral("windows-1252");
  std::string bytes = quarix::Utf8ToCp1252(text.toStdString());
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void AppendLine(QByteArray& out, const QByteArray& line) {
  // SMTP transparency: a line that starts with a dot gets a second one.
  if (line.startsWith('.')) out.append('.');
  out.append(line);
  out.append("\r\n");
}

void AppendHeader(QByteArray& out, const char* name, const QString& value) {
  // The check must see the raw value: EncodeHeaderText adds line breaks of its own when it folds a
  // long text.
  if (HasLineBreak(value)) throw std::invalid_argument(std::string("line break in header ") + name);
  out.append(name);
  out.append(": ");
  out.append(EncodeHeaderText(value));
  out.append("\r\n");
}

// Lines of 76 characters carry 57 bytes each. For example, 100 bytes become 136 characters,
// written as lines of 76 and 60; empty data gives no line.
QByteArray Base64Lines(const QByteArray& data) {
  QByteArray encoded = data.toBase64();
  QByteArray out;
  for (qsizetype i = 0; i < encoded.size(); i += 76) {
    out.append(encoded.mid(i, 76));
    out.append("\r\n");
  }
  return out;
}

// Quotes and backslashes would end or alter the quoted string, so they become underscores, as do
// control and non-ASCII characters: año.pdf is sent as "a_o.pdf".
QByteArray QuotedFileName(const QString& name) {
  QByteArray ascii;
  for (QChar c : name) {
    char16_t u = c.unicode();
    ascii.append((u < 0x20 || u > 0x7E || u == '"' || u == '\\') ? '_' : static_cast<char>(u));
  }
  return '"' + ascii + '"';
}

}  // namespace

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Judges characters, not the shape of an address. Angle brackets are refused because
// FormatHeaderFrom puts the address between a pair of them.
bool IsSafeAddress(const QString& address) {
  for (QChar c : address) {
    char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == '<' || u == '>') return false;
  }
  return true;
}

QString TrailerLine() { return QStringLiteral("-- Enviado con Quintaral"); }

// The excess moves to the front of the next line, which is then measured in its turn; the size is
// read again each time, so appended lines are split too. A single line of 2500 characters becomes
// 1021, 1021 and 458.
QStringList SplitLongLines(const QStringList& lines) {
  QStringList out = lines;
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (out[i].size() <= kMaxLine) continue;
    QString rest = out[i].mid(kMaxLine);
    out[i].truncate(kMaxLine);
    if (i + 1 == out.size()) out.append(QString());
    out[i + 1].prepend(rest);
  }
  return out;
}

QByteArray FormatMailDate(const QDateTime& date) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QDate d = date.date();
  QTime t = date.time();
  // The sign is taken off before the division, so hours and minutes are both positive: -12600
  // seconds are -210 minutes, written -0330.
  int offset = date.offsetFromUtc() / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
      .arg(QLatin1String(kDays[d.dayOfWeek() - 1]))
      .arg(d.day())
      .arg(QLatin1String(kMonths[d.month() - 1]))
      .arg(d.year())
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'))
      .arg(QLatin1Char(sign))
      .arg(offset / 60, 2, 10, QLatin1Char('0'))
      .arg(offset % 60, 2, 10, QLatin1Char('0'))
      .toLatin1();
}

// A full word of 45 bytes makes 60 base64 characters plus 12 of framing, 72 in all. Words are
// joined by a folded line, whose blank readers drop between encoded words.
QByteArray EncodeHeaderText(const QString& text) {
  if (IsAscii(text)) return text.toLatin1();
  // Words of at most 45 bytes of text keep each encoded word within 75
  // characters; a character is never split between words.
  QByteArray out;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    if (!out.isEmpty()) out.append("\r\n ");
    out.append("=?utf-8?B?" + chunk.toBase64() + "?=");
    chunk.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    QByteArray piece = text.mid(i, n).toUtf8();
    if (chunk.size() + piece.size() > 45) flush();
    chunk.append(piece);
    i += n - 1;
  }
  flush();
  return out;
}

// A plain name is quoted, with quotes and backslashes escaped: Ana "La" Gil becomes "Ana \"La\"
// Gil". An encoded name stays outside quotes, since readers do not decode words inside a quoted
// string.
QString FormatHeaderFrom(const QString& name, const QString& address) {
  QString addr = QLatin1Char('<') + address + QLatin1Char('>');
  if (name.isEmpty()) return addr;
  if (!IsAscii(name)) return QString::fromLatin1(EncodeHeaderText(name)) + QLatin1Char(' ') + addr;
  QString quoted;
  for (QChar c : name) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) quoted.append(QLatin1Char('\\'));
    quoted.append(c);
  }
  return QLatin1Char('"') + quoted + QStringLiteral("\" ") + addr;
}

// A token is placed whole, so an escape such as =F1 is never cut: at column 74 its three
// characters would pass 75, and the break comes first. The last place is kept for the "=" of the
// break. A blank ending the line is escaped, as mail servers may strip it.
QByteArray EncodeQuotedPrintableLine(const QByteArray& line) {
  QByteArray out;
  int column = 0;
  auto put = [&](const QByteArray& token) {
    // A soft break keeps every encoded line within 76 characters.
    if (column + token.size() > kQpLine - 1) {
      out.append("=\r\n");
      column = 0;
    }
    out.append(token);
    column += static_cast<int>(token.size());
  };
  for (qsizetype i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    bool last = i + 1 == line.size();
    bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    if (literal) {
      put(QByteArray(1, static_cast<char>(c)));
    } else {
      QByteArray token = "=";
      token.append(kHex[c >> 4]);
      token.append(kHex[c & 15]);
      put(token);
    }
  }
  return out;
}

QByteArray BuildMailMessage(const TMailMessage& message) {
  QString charset;
  QStringList lines = message.body;
  QByteArray body;
  for (const QString& line : lines) {
    QByteArray encoded = EncodeQuotedPrintableLine(EncodeBody(line, message.charset, &charset));
    // Any line feed in the text was escaped as =0A, so the splits fall on soft breaks. Each piece
    // must go through AppendLine separately, since a piece after a soft break can also start with
    // a dot.
    for (const QByteArray& piece : encoded.split('\n')) {
      QByteArray l = piece;
      if (l.endsWith('\r')) l.chop(1);
      AppendLine(body, l);
    }
  }
  // A body without lines never reached EncodeBody; encoding an empty text just obtains the charset
  // name.
  if (charset.isEmpty()) EncodeBody(QString(), message.charset, &charset);

  QByteArray out;
  AppendHeader(out, "From", message.header_from);
  AppendHeader(out, "To", message.to);
  AppendHeader(out, "Subject", message.subject);
  out.append("Mime-Version: 1.0\r\n");
  QByteArray text_type = QByteArray(message.html ? "text/html" : "text/plain") + "; charset=\"" +
                         charset.toLatin1() + "\"";
  if (message.attachments.empty()) {
    out.append("Content-Type: " + text_type + "\r\n");
    out.append("Content-Transfer-Encoding: quoted-printable\r\n");
    out.append("Date: " + FormatMailDate(message.date) + "\r\n");
    out.append("\r\n");
    out.append(body);
    return out;
  }
  QByteArray boundary = message.boundary;
  // The generated boundary starts with "=_", which cannot occur in quoted-printable, where "=" is
  // followed by a hex digit or a break, nor in base64.
  if (boundary.isEmpty())
    boundary = "=_Quintaral_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  out.append("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
  out.append("Date: " + FormatMailDate(message.date) + "\r\n");
  out.append("\r\n");
  out.append("This is a multi-part message in MIME format.\r\n");
  out.append("--" + boundary + "\r\n");
  out.append("Content-Type: " + text_type + "\r\n");
  out.append("Content-Transfer-Encoding: quoted-printable\r\n\r\n");
  out.append(body);
  for (const TMailAttachment& a : message.attachments) {
    QByteArray name = QuotedFileName(a.file_name);
    out.append("--" + boundary + "\r\n");
    out.append("Content-Type: application/octet-stream; name=" + name + "\r\n");
    out.append("Content-Transfer-Encoding: base64\r\n");
    out.append("Content-Disposition: attachment; filename=" + name + "\r\n\r\n");
    // No dot doubling is needed here, as base64 has no dot among its characters.
    out.append(Base64Lines(a.data));
  }
  out.append("--" + boundary + "--\r\n");
  return out;
}

}  // namespace quintaral::mail
