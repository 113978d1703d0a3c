// A small rich-text (RTF) reader and writer of our own, enough for the memos
// the program stores and the reports it prints: paragraphs and their
// alignment, bold, italic, underline, font name, size and colour, line
// breaks, tabs and the character escapes. Anything else in a file (pictures,
// style sheets, document information) is skipped without harm.
#pragma once

#include <QByteArray>

class QTextDocument;

namespace quarix {

// Whether the bytes start like an RTF document ("{\rtf").
bool IsRtf(const QByteArray& data);

// Replaces the document's contents. Bytes that are not RTF are read as
// Windows-1252 plain text (that is how such memos were stored). A damaged
// document (unbalanced braces, a cut escape) reads as far as it goes.
void RtfToDocument(const QByteArray& data, QTextDocument& document);

// The document as RTF: 7-bit text with Windows-1252 escapes, and \u for
// characters outside that code page.
QByteArray DocumentToRtf(const QTextDocument& document);

}  // namespace quarix
