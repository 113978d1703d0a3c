/*
 * Checks the text of outgoing mail in two ways: by calling the formatting functions directly, and
 * by sending a message through a real relay and decoding the bytes that arrive. SendOne does the
 * second, with its own DNS and SMTP servers for each call. Its result still has doubled dots, so
 * tests pass it through Undot before they parse headers or parts.
 */
#include "app/mail/mail_message.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/mail/smtp_relay_server.h"
#include "local_servers.h"

namespace quintaral::mail {
namespace {

using testing::TDnsResponder;
using testing::TSmtpTestServer;

// Decodes "=?utf-8?B?...?=" words as a mail reader would.
QString DecodeWords(const QByteArray& header) {
  QString out;
  static const QRegularExpression word(QStringLiteral("=\\?utf-8\\?B\\?([^?]*)\\?="));
  qsizetype last = 0;
  auto it = word.globalMatch(QString::fromLatin1(header));
  while (it.hasNext()) {
    auto m = it.next();
    // Latin-1 gives one character per byte, so match positions in the string also index the
    // header's bytes.
    QString between = QString::fromLatin1(header.mid(last, m.capturedStart() - last));
    // Blanks between two encoded words belong to the folding, not to the text, and are dropped.
    // Other text is kept as it stands.
    if (!between.trimmed().isEmpty()) out += between;
    out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
    last = m.capturedEnd();
  }
  return out + QString::fromLatin1(header.mid(last));
}

// Sends one message through the relay to the test's server and answers
// the DATA bytes as they arrived.
QByteArray SendOne(const QStringList& body, const QStringList& attachments = {},
                   const QString& subject = "Prueba", const QString& header_from = "<a@b.test>") {
  // The servers are declared before the relay, so they are destroyed after it.
  TDnsResponder dns;
  // With no records the relay takes the domain itself as mail host, so mail for ana@localhost
  // reaches the local server.
  dns.Set("localhost", {TDnsResponder::Kind::kNoRecords, {}});
  TSmtpTestServer smtp;
  TSmtpRelayServer relay;
  relay.SetDns(dns.Entry());
  relay.SetSmtpPort(smtp.Port());
  relay.SetFrom("a@b.test");
  relay.SetHeaderFrom(header_from);
  relay.SetSubject(subject);
  relay.SetBody(body);
  relay.SetAttachments(attachments);
  relay.SetcharSet("windows-1252");
  relay.SetRecipients({"ana@localhost"});
  // Starts at a value other than 0, so a missing callback fails the check below.
  int err = 99;
  bool done = false;
  relay.OnEMailProcessed = [&](int, int e) { err = e; };
  relay.OnFinished = [&](bool) { done = true; };
  relay.Start();
  EXPECT_TRUE(testing::WaitFor([&] { return done; }, 10000));
  EXPECT_EQ(err, 0);
  if (smtp.Sessions().empty()) return {};
  return smtp.Sessions()[0].data;
}

TEST(MailMessage, LongLinesFlowOverTheNextLine) {
  QString long_line(3000, QLatin1Char('a'));
  // The letters repeat every 26 places and 1021 leaves a remainder of 7, so the second piece must
  // start with 'h' and a cut at a wrong column shows.
  for (int i = 0; i < 3000; ++i) long_line[i] = QChar('a' + i % 26);
  QByteArray wire = SendOne({long_line, "x"});
  auto parts = testing::MimeParts(testing::Undot(wire));
  ASSERT_EQ(parts.size(), 1u);
  QStringList lines = testing::DecodedLines(parts[0]);
  // 3000 characters give 1021, 1021 and 958; the last piece runs into the next line "x" and makes
  // 959.
  ASSERT_EQ(lines.size(), 4);  // the three lines and the trailer
  EXPECT_EQ(lines[0], long_line.left(1021));
  EXPECT_EQ(lines[1], long_line.mid(1021, 1021));
  EXPECT_EQ(lines[2], long_line.mid(2042) + "x");
  EXPECT_EQ(lines[3], TrailerLine());
  // No line on the wire is longer than quoted-printable allows.
  for (const QByteArray& l : wire.split('\n')) EXPECT_LE(l.size(), 78);
}

TEST(MailMessage, SplitsTheLastLineIntoANewOne) {
  // With no line after it to flow into, the rest gets its own line: 1500 = 1021 + 479. A line of
  // exactly 1021 isn't cut, and the empty line after it stays.
  QStringList out = SplitLongLines({QString(1500, 'b')});
  EXPECT_EQ(out, (QStringList{QString(1021, 'b'), QString(479, 'b')}));
  EXPECT_EQ(SplitLongLines({QString(1021, 'c'), ""}), (QStringList{QString(1021, 'c'), ""}));
}

TEST(MailMessage, DotsAreDoubledOnTheWireOnly) {
  QByteArray wire = SendOne({"antes", ".", ".oculto", "después"});
  EXPECT_TRUE(wire.contains("\r\n..\r\n"));
  EXPECT_TRUE(wire.contains("\r\n..oculto\r\n"));
  QStringList lines = testing::DecodedLines(testing::MimeParts(testing::Undot(wire))[0]);
  // The first four lines are the body; the relay's trailer follows them.
  EXPECT_EQ(lines.mid(0, 4), (QStringList{"antes", ".", ".oculto", "después"}));
}

TEST(MailMessage, HeadersAndCharset) {
  // The dash and the euro sign exist in windows-1252 but not in Latin-1, so mixing up the two
  // would show in the body. The headers carry UTF-8 words instead.
  QByteArray wire = SendOne({"Año: 2014 — 5 €"}, {}, "Factura año 2014",
                            FormatHeaderFrom("ACME Ñandú", "a@b.test"));
  QByteArray message = testing::Undot(wire);
  EXPECT_TRUE(message.contains("\r\nMime-Version: 1.0\r\n"));
  EXPECT_TRUE(message.contains("\r\nContent-Type: text/plain; charset=\"windows-1252\"\r\n"));
  EXPECT_TRUE(message.contains("\r\nContent-Transfer-Encoding: quoted-printable\r\n"));
  auto headers = testing::ParseHeaders(message).headers;
  EXPECT_TRUE(QRegularExpression("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} [A-Z][a-z]{2} \\d{4} "
                                 "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$")
                  .match(QString::fromLatin1(headers["date"]))
                  .hasMatch())
      << headers["date"].toStdString();
  EXPECT_EQ(DecodeWords(headers["subject"]), "Factura año 2014");
  EXPECT_EQ(DecodeWords(headers["from"]), "ACME Ñandú <a@b.test>");
  EXPECT_EQ(headers["to"], "ana@localhost");
  QStringList lines = testing::DecodedLines(testing::MimeParts(message)[0]);
  EXPECT_EQ(lines[0], "Año: 2014 — 5 €");
}

TEST(MailMessage, AttachmentArrivesByteForByte) {
  QTemporaryDir dir;
  QByteArray bytes;
  // 7 and 256 have no common factor, so the first 256 bytes already take every value, among them
  // zero, CR, LF and the dot.
  for (int i = 0; i < 5000; ++i) bytes.append(static_cast<char>((i * 7) & 0xFF));
  QFile f(dir.filePath("Anexo.PDF"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  // Closing flushes the bytes to disk before the relay reads the file.
  f.close();
  QByteArray message = testing::Undot(SendOne({"Adjunto"}, {f.fileName()}));
  auto top = testing::ParseHeaders(message).headers;
  EXPECT_TRUE(top["content-type"].startsWith("multipart/mixed; boundary="));
  auto parts = testing::MimeParts(message);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].headers["content-type"], "text/plain; charset=\"windows-1252\"");
  EXPECT_EQ(testing::DecodedLines(parts[0])[0], "Adjunto");
  // The name appears without its directory and with its letter case kept.
  EXPECT_EQ(parts[1].headers["content-type"], "application/octet-stream; name=\"Anexo.PDF\"");
  EXPECT_EQ(parts[1].headers["content-disposition"], "attachment; filename=\"Anexo.PDF\"");
  // fromBase64 skips characters outside its alphabet, so the line breaks in the body don't matter.
  EXPECT_EQ(QByteArray::fromBase64(parts[1].body), bytes);
}

TEST(MailMessage, HeaderFromQuotesOrEncodesTheName) {
  EXPECT_EQ(FormatHeaderFrom("", "a@b.test"), "<a@b.test>");
  // Blanks count as a name and aren't trimmed. In the next cases one accented letter switches from
  // quoting to an encoded word, while plain ASCII is quoted with its quotes and backslashes
  // escaped.
  EXPECT_EQ(FormatHeaderFrom("   ", "a@b.test"), "\"   \" <a@b.test>");
  EXPECT_EQ(FormatHeaderFrom("Ana \"La\" \\ Pérez", "a@b.test").left(10), "=?utf-8?B?");
  EXPECT_EQ(FormatHeaderFrom("Ana \"La\" \\ Perez", "a@b.test"),
            "\"Ana \\\"La\\\" \\\\ Perez\" <a@b.test>");
}

TEST(MailMessage, RefusesLineBreaksInHeaders) {
  TMailMessage m;
  m.to = "a@b.test";
  // Written as it is, the line break would turn the rest of the subject into a Bcc header.
  m.subject = "x\nBcc: y@z.test";
  m.date = QDateTime::currentDateTime();
  EXPECT_THROW(BuildMailMessage(m), std::invalid_argument);
  EXPECT_FALSE(IsSafeAddress("a b@c.test"));
  EXPECT_FALSE(IsSafeAddress("a@c.test>"));
  // U+0085 is a control character that means next line, outside ASCII, so a test for CR and LF
  // alone would miss it.
  EXPECT_FALSE(IsSafeAddress(QString("a@c.test") + QChar(0x85)));
  EXPECT_TRUE(IsSafeAddress("ana.pérez@c.test"));
}

TEST(MailMessage, LongNonAsciiSubjectIsFoldedIntoShortWords) {
  QString subject = QString("ñ").repeated(100);
  // 100 letters take 200 UTF-8 bytes, too many for one word of 75 characters. DecodeWords decodes
  // each word by itself, so a two-byte letter cut between words would not come back.
  QByteArray encoded = EncodeHeaderText(subject);
  for (const QByteArray& line : encoded.split('\n')) EXPECT_LE(line.trimmed().size(), 75);
  EXPECT_EQ(DecodeWords(encoded.replace("\r\n ", " ")), subject);
}

}  // namespace
}  // namespace quintaral::mail
