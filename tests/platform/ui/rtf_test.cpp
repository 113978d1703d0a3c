/*
 * Checks the conversion between RTF bytes and QTextDocument in both directions. Hand-written RTF
 * is read and its text, paragraph alignment and character formats inspected; a document built with
 * a cursor is written, read back and compared; plain or broken input must still give its readable
 * text. Fragments() flattens a document into runs of equal format, which is how the tests reach
 * the formatting.
 */
#include "platform/ui/rtf.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace quarix {
namespace {

// The fragments of a document as (text, format) pairs in order.
std::vector<std::pair<QString, QTextCharFormat>> Fragments(const QTextDocument& doc) {
  std::vector<std::pair<QString, QTextCharFormat>> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      out.emplace_back(it.fragment().text(), it.fragment().charFormat());
  return out;
}

TEST(Rtf, ReadsParagraphsFormatsColoursAndEscapes) {
  // RTF gives font sizes in half points, so fs20 reads as 10 and fs28 as 14. The colour table
  // opens with an empty entry, which makes cf1 the red one. The question mark after u8364 is the
  // fallback for older readers and must be dropped, and the generator group must add no text.
  QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Tahoma;}{\\f1\\fswiss "
      "Verdana;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
      "{\\*\\generator Nadie;}\\viewkind4\\uc1\\pard\\f0\\fs20 Se\\'f1or \\b negrita\\b0  y "
      "{\\i cursiva} \\ul sub\\ulnone\\par\r\n"
      "\\qc\\cf1\\f1\\fs28 rojo \\{llave\\} \\\\ \\u8364?\\tab fin\\par\r\n}";
  QTextDocument doc;
  RtfToDocument(rtf, doc);
  // The last par opens a third, empty paragraph.
  ASSERT_EQ(doc.blockCount(), 3);
  EXPECT_EQ(doc.begin().text(), QString::fromUtf8("Señor negrita y cursiva sub"));
  EXPECT_EQ(doc.begin().next().text(), QString::fromUtf8("rojo {llave} \\ €\tfin"));
  EXPECT_EQ(doc.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);

  auto f = Fragments(doc);
  // Gives the format of the first run containing the text. A miss is recorded as a failure and a
  // default format returned, so the remaining checks still run.
  auto find = [&](const QString& text) {
    for (auto& [t, fmt] : f)
      if (t.contains(text)) return fmt;
    ADD_FAILURE() << "no fragment " << text.toStdString();
    return QTextCharFormat();
  };
  EXPECT_EQ(find("Señor").fontWeight(), QFont::Normal);
  EXPECT_DOUBLE_EQ(find("Señor").fontPointSize(), 10.0);
  EXPECT_EQ(find("Señor").fontFamilies().toStringList().value(0), "Tahoma");
  EXPECT_EQ(find("negrita").fontWeight(), QFont::Bold);
  EXPECT_TRUE(find("cursiva").fontItalic());
  // Two spaces follow b0 in the source: the first ends the control word, the second is text.
  EXPECT_FALSE(find(" y ").fontItalic());
  EXPECT_TRUE(find("sub").fontUnderline());
  EXPECT_EQ(find("rojo").foreground().color(), QColor(255, 0, 0));
  EXPECT_DOUBLE_EQ(find("rojo").fontPointSize(), 14.0);
  EXPECT_EQ(find("rojo").fontFamilies().toStringList().value(0), "Verdana");
}

TEST(Rtf, WritesWhatItReadsBack) {
  QTextDocument doc;
  QTextCursor c(&doc);
  QTextCharFormat plain;
  plain.setFontPointSize(11);
  // Chosen for what RTF must escape: accents, a dash, the euro sign, braces and a backslash.
  c.insertText(QString::fromUtf8("Año 2014 – 5 € {x} \\ "), plain);
  QTextCharFormat bold = plain;
  bold.setFontWeight(QFont::Bold);
  bold.setForeground(QColor(0, 0, 255));
  c.insertText(QString::fromUtf8("azul ✓"), bold);
  c.insertBlock();
  QTextCharFormat under = plain;
  under.setFontUnderline(true);
  under.setFontItalic(true);
  under.setFontPointSize(16);
  c.insertText("segunda\tlinea", under);

  QByteArray rtf = DocumentToRtf(doc);
  for (char ch : rtf) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "RTF must be 7-bit";
  EXPECT_TRUE(IsRtf(rtf));

  QTextDocument back;
  RtfToDocument(rtf, back);
  EXPECT_EQ(back.toPlainText(), doc.toPlainText());
  auto f = Fragments(back);
  // Three formats went in, so three runs must come back; an escaped character read with a
  // different format would split a run.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].first, QString::fromUtf8("azul ✓"));
  EXPECT_EQ(f[1].second.fontWeight(), QFont::Bold);
  EXPECT_EQ(f[1].second.foreground().color(), QColor(0, 0, 255));
  EXPECT_EQ(f[0].second.fontWeight(), QFont::Normal);
  EXPECT_DOUBLE_EQ(f[0].second.fontPointSize(), 11.0);
  EXPECT_TRUE(f[2].second.fontUnderline());
  EXPECT_TRUE(f[2].second.fontItalic());
  EXPECT_DOUBLE_EQ(f[2].second.fontPointSize(), 16.0);
}

TEST(Rtf, PlainBytesAndDamagedDocumentsStillRead) {
  QTextDocument doc;
  // The explicit length counts 21 ASCII characters plus the single byte f1, read as ñ. Without an
  // RTF header the bytes are taken as plain text.
  RtfToDocument(QByteArray("Nota en pesetas: 100 \xf1", 22), doc);
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("Nota en pesetas: 100 ñ"));

  // Cut in the middle of an escape and with braces never closed.
  RtfToDocument("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b texto {\\i abierto \\'f", doc);
  // The document is reused, so this also shows that reading replaces the earlier content. The
  // unfinished escape adds nothing.
  EXPECT_EQ(doc.toPlainText(), "texto abierto ");
  RtfToDocument("{\\rtf1 a}}}} b", doc);
  // The first closing brace ends the document group; the surplus braces and the text after them
  // are ignored.
  EXPECT_EQ(doc.toPlainText(), "a");
}

}  // namespace
}  // namespace quarix
