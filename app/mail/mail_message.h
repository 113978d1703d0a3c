// The message the relay hands to each mail exchanger: RFC 822 headers with
// MIME, the body as quoted-printable text of the chosen charset, attachments
// in base64, ready for the DATA step (CRLF lines, leading dots doubled, no
// final "." line).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace quintaral::mail {

struct TMailAttachment {
  QString file_name;  // as the recipient sees it
  QByteArray data;
};

struct TMailMessage {
  QString header_from;  // written as given (see FormatHeaderFrom)
  QString to;
  QString subject;  // encoded when it is not plain ASCII
  bool html = false;
  QString charset = QStringLiteral("windows-1252");
  QStringList body;
  std::vector<TMailAttachment> attachments;
  QDateTime date;
  QByteArray boundary;  // multipart boundary; chosen when empty
};

// The wire form. Throws std::invalid_argument when a header value holds a
// line break, which would let it add headers of its own.
QByteArray BuildMailMessage(const TMailMessage& message);

// Cuts every line longer than 1021 characters after its 1021st character
// and puts the rest in front of the following line (adding an empty last
// line when needed), so a very long line flows over several lines.
QStringList SplitLongLines(const QStringList& lines);

// "Sat, 12 Dec 2026 18:05:00 +0100".
QByteArray FormatMailDate(const QDateTime& date);

// The From header for a display name and address: "<addr>" without a name,
// else the name as a quoted string (or an RFC 2047 word when it is not
// ASCII) followed by " <addr>".
QString FormatHeaderFrom(const QString& name, const QString& address);

// A header text as it goes on the wire: ASCII as it stands, anything else
// as RFC 2047 UTF-8 words.
QByteArray EncodeHeaderText(const QString& text);

QByteArray EncodeQuotedPrintableLine(const QByteArray& line);

bool HasLineBreak(const QString& text);
// An address that can go between "<" and ">" of an SMTP command and into a
// header: no blanks, angle brackets or control characters.
bool IsSafeAddress(const QString& address);

// The line appended to every body.
QString TrailerLine();

}  // namespace quintaral::mail
