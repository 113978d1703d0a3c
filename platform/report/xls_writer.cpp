// A one-sheet Excel 97 workbook: BIFF8 records in the "Workbook" stream of
// a compound file. Texts of the pages become cells: a line of a page is a
// row, the distinct left edges of the texts are the columns, and amounts
// are numbers.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/report/export.h"
#include "platform/report/writers.h"

namespace quintaral::report {
namespace {

// Byte buffer for the binary records. Numbers are stored low byte first whatever the machine, as
// both BIFF and the compound file need.
class TBytes {
 public:
  void U8(unsigned v) { b_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void F64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U32(static_cast<std::uint32_t>(bits));
    U32(static_cast<std::uint32_t>(bits >> 32));
  }
  void Utf16(const QString& s) {
    for (QChar c : s) U16(c.unicode());
  }
  void Append(const TBytes& o) { b_.append(o.b_); }
  // Overwrites four bytes already in the buffer and does not grow it, so at + 4 must not exceed
  // size().
  void Patch32(size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  size_t size() const { return b_.size(); }
  const std::string& data() const { return b_; }
  void Pad(size_t to, char fill) {
    if (b_.size() < to) b_.append(to - b_.size(), fill);
  }

 private:
  std::string b_;
};

// The body is built first because its length precedes it, in a field of 16 bits.
void Record(TBytes& out, unsigned type, const TBytes& body) {
  out.U16(type);
  out.U16(static_cast<unsigned>(body.size()));
  out.Append(body);
}

void Bof(TBytes& out, unsigned kind) {
  TBytes b;
  b.U16(0x0600);
  b.U16(kind);
  b.U16(0x0DBB);
  b.U16(0x07CC);
  b.U32(0);
  b.U32(0x06);
  Record(out, 0x0809, b);
}

void Eof(TBytes& out) { Record(out, 0x000A, TBytes()); }

// A format is known by its position among these records, so the order of the calls in WriteXls
// decides the numbers the cells use.
void Xf(TBytes& out, unsigned font, unsigned format, bool style) {
  TBytes b;
  b.U16(font);
  b.U16(format);
  b.U16(style ? 0xFFF5 : 0x0001);
  b.U8(0x20);  // bottom aligned
  b.U8(0);
  b.U8(0);
  b.U8(style ? 0 : 0xF8);
  b.U32(0);
  b.U32(0);
  b.U16(0x20C0);
  Record(out, 0x00E0, b);
}

// Excel refuses these characters in a sheet name and allows 31 at most: "Altas/Bajas" becomes
// "Altas_Bajas". A name left empty becomes "Hoja1".
QString SheetName(const std::string& report_name) {
  QString name = QString::fromStdString(report_name);
  for (QChar& c : name)
    if (QString("[]:*?/\\").contains(c)) c = '_';
  name = name.left(31).trimmed();
  return name.isEmpty() ? QString("Hoja1") : name;
}

struct TCell {
  QString text;
  bool numeric = false;
  double number = 0;
};

// The compound file around one stream.
std::string CompoundFile(const std::string& stream_in) {
  // The file is a 512-byte header followed by numbered sectors of 512 bytes: the stream from
  // sector 0, one directory sector, and the FAT, the table that links the sectors.
  std::string stream = stream_in;
  // Streams under 4096 bytes would go to the mini stream; padding keeps one
  // layout for every size.
  if (stream.size() < 4096) stream.append(4096 - stream.size(), '\0');
  const std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  const size_t data_sectors = (stream.size() + 511) / 512;
  // The FAT must also list the directory and itself, at 128 entries a sector, so the count grows
  // until it covers them all: 126 data sectors need one FAT sector, 127 need two.
  size_t fat_sectors = 1;
  while ((data_sectors + 1 + fat_sectors + 127) / 128 > fat_sectors) ++fat_sectors;
  // The header has room for 109 FAT sector numbers and no further list is written, which limits
  // the file to about 7 MB.
  if (fat_sectors > 109) throw TExportError("El informe es demasiado grande para un libro Excel");
  const std::uint32_t dir_sector = static_cast<std::uint32_t>(data_sectors);
  const std::uint32_t first_fat = dir_sector + 1;

  TBytes h;
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (unsigned char c : sig) h.U8(c);
  for (int i = 0; i < 16; ++i) h.U8(0);
  h.U16(0x003E);
  h.U16(0x0003);
  h.U16(0xFFFE);
  h.U16(9);
  h.U16(6);
  for (int i = 0; i < 6; ++i) h.U8(0);
  h.U32(0);
  h.U32(static_cast<std::uint32_t>(fat_sectors));
  h.U32(dir_sector);
  h.U32(0);
  h.U32(4096);
  h.U32(kEnd);
  h.U32(0);
  h.U32(kEnd);
  h.U32(0);
  // These 109 numbers take 436 bytes after the 76 above, filling the header to exactly 512.
  for (size_t i = 0; i < 109; ++i)
    h.U32(i < fat_sectors ? first_fat + static_cast<std::uint32_t>(i) : kFree);

  TBytes body;
  for (char c : stream) body.U8(static_cast<unsigned char>(c));
  body.Pad(data_sectors * 512, '\0');

  // Appends one 128-byte directory entry. The name occupies 64 bytes, and its length is in bytes
  // with the closing zero counted: "Workbook" gives 18.
  auto entry = [&](const QString& name, unsigned type, std::uint32_t child, std::uint32_t start,
                   std::uint32_t size) {
    TBytes e;
    e.Utf16(name);
    e.Pad(64, '\0');
    e.U16(name.isEmpty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    e.U8(type);
    e.U8(type == 0 ? 0 : 1);
    e.U32(kFree);
    e.U32(kFree);
    e.U32(child);
    for (int i = 0; i < 16 + 4 + 16; ++i) e.U8(0);
    e.U32(start);
    e.U32(size);
    e.U32(0);
    body.Append(e);
  };
  // Child 1 is the position of the Workbook entry that follows, so these two must stay in this
  // order.
  entry("Root Entry", 5, 1, kEnd, 0);
  entry("Workbook", 2, kFree, 0, static_cast<std::uint32_t>(stream.size()));
  // Two unused entries bring the directory to four, a full sector, so that the FAT starts where
  // first_fat says.
  entry("", 0, kFree, 0, 0);
  entry("", 0, kFree, 0, 0);

  // Each entry holds the number of the next sector in its chain: eight data sectors give 1 to 7
  // and then the end mark.
  std::vector<std::uint32_t> fat(fat_sectors * 128, kFree);
  for (size_t i = 0; i < data_sectors; ++i)
    fat[i] = i + 1 < data_sectors ? static_cast<std::uint32_t>(i + 1) : kEnd;
  fat[dir_sector] = kEnd;
  for (size_t i = 0; i < fat_sectors; ++i) fat[first_fat + i] = kFatSect;
  for (std::uint32_t v : fat) body.U32(v);

  return h.data() + body.data();
}

}  // namespace

void WriteXls(const TReport& report, const std::vector<TPage>& pages, QIODevice& out) {
  // Columns: the distinct left edges of all texts, close ones merged.
  std::vector<double> lefts;
  for (const TPage& p : pages)
    for (const TTextOp& t : p.texts)
      if (!t.text.isEmpty()) lefts.push_back(t.box.x);
  std::sort(lefts.begin(), lefts.end());
  std::vector<double> columns;
  // Each edge is compared with the first one of its column, so 50 and 52 share a column and 54
  // opens the next.
  for (double x : lefts)
    if (columns.empty() || x - columns.back() > 3.0) columns.push_back(x);
  auto column_of = [&](double x) {
    // Picks the last column that starts at most 3 points to the right of x. Texts past the 256th
    // column are gathered in it, the last one Excel 97 has.
    auto it = std::upper_bound(columns.begin(), columns.end(), x + 3.0);
    size_t c = it == columns.begin() ? 0 : static_cast<size_t>(it - columns.begin()) - 1;
    return std::min<size_t>(c, 255);
  };

  // Ordered by row and then by column, which is the order the cell records are written in below.
  std::map<std::pair<unsigned, unsigned>, TCell> cells;
  // Runs on across the pages; after the loop it is the number of rows used.
  unsigned row = 0;
  for (const TPage& p : pages) {
    std::vector<const TTextOp*> texts;
    for (const TTextOp& t : p.texts)
      if (!t.text.isEmpty()) texts.push_back(&t);
    std::stable_sort(texts.begin(), texts.end(),
                     [](const TTextOp* a, const TTextOp* b) { return a->box.y < b->box.y; });
    double line_top = -1e9;
    bool first = true;
    for (const TTextOp* t : texts) {
      if (first || t->box.y > line_top + 2.0) {
        if (!first) ++row;
        line_top = t->box.y;
        first = false;
      }
      if (row > 65535) throw TExportError("El informe tiene más filas de las que admite Excel");
      TCell& cell = cells[{row, static_cast<unsigned>(column_of(t->box.x))}];
      // Texts that meet in one cell are joined with a blank, and the result is text even if both
      // were amounts.
      if (!cell.text.isEmpty()) {
        cell.text += ' ' + t->text;
        cell.numeric = false;
      } else {
        cell.text = t->text;
        cell.numeric = t->numeric;
        cell.number = t->number;
      }
    }
    if (!first) ++row;
  }

  TBytes globals;
  Bof(globals, 0x0005);
  {
    TBytes b;
    b.U16(1200);  // text in UTF-16
    Record(globals, 0x0042, b);
  }
  {
    TBytes b;
    b.U16(0);
    b.U16(0);
    b.U16(0x3000);
    b.U16(0x2000);
    b.U16(0x0038);
    b.U16(0);
    b.U16(0);
    b.U16(1);
    b.U16(0x0258);
    Record(globals, 0x003D, b);
  }
  for (int i = 0; i < 4; ++i) {
    TBytes b;
    b.U16(200);
    b.U16(0);
    b.U16(0x7FFF);
    b.U16(400);
    b.U16(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    QString font = "Arial";
    b.U8(static_cast<unsigned>(font.size()));
    b.U8(1);
    b.Utf16(font);
    Record(globals, 0x0031, b);
  }
  // The fifteen style formats come first, so that the two cell formats get numbers 15 and 16,
  // which the cells refer to.
  for (int i = 0; i < 15; ++i) Xf(globals, 0, 0, true);
  Xf(globals, 0, 0, false);  // 15: text and whole numbers
  Xf(globals, 0, 4, false);  // 16: amounts, "#,##0.00"
  {
    TBytes b;
    b.U16(0x8000);
    b.U8(0);
    b.U8(0xFF);
    Record(globals, 0x0293, b);
  }
  const QString sheet = SheetName(report.name);
  size_t sheet_offset_at = 0;
  {
    TBytes b;
    b.U32(0);
    b.U16(0);
    b.U8(static_cast<unsigned>(sheet.size()));
    b.U8(1);
    b.Utf16(sheet);
    // Skips the record's type and length, four bytes, to reach the offset that stays 0 until the
    // globals are complete.
    sheet_offset_at = globals.size() + 4;
    Record(globals, 0x0085, b);
  }
  Eof(globals);
  // The sheet is appended right after the globals, so their final size is where it starts.
  globals.Patch32(sheet_offset_at, static_cast<std::uint32_t>(globals.size()));

  unsigned max_col = 0;
  for (const auto& [key, cell] : cells) max_col = std::max(max_col, key.second);
  TBytes sh;
  Bof(sh, 0x0010);
  {
    TBytes b;
    b.U32(0);
    b.U32(cells.empty() ? 0 : row);
    b.U16(0);
    b.U16(cells.empty() ? 0 : max_col + 1);
    b.U16(0);
    Record(sh, 0x0200, b);
  }
  for (size_t c = 0; c < columns.size() && c < 256; ++c) {
    // Width from the distance to the next column, at about 5 points a character.
    double span = c + 1 < columns.size() ? columns[c + 1] - columns[c] : 80.0;
    // Counted in 1/256 of a character and kept between 2 and 255 characters: a span of 50 points
    // gives 10 characters, 2560.
    unsigned width = static_cast<unsigned>(std::clamp(span / 5.0 * 256.0, 512.0, 65280.0));
    TBytes b;
    b.U16(static_cast<unsigned>(c));
    b.U16(static_cast<unsigned>(c));
    b.U16(width);
    b.U16(15);
    b.U16(0);
    b.U16(0);
    Record(sh, 0x007D, b);
  }
  for (const auto& [key, cell] : cells) {
    TBytes b;
    b.U16(key.first);
    b.U16(key.second);
    // A number that is not finite is written as its text.
    if (cell.numeric && std::isfinite(cell.number)) {
      // A comma in the printed text marks an amount: "1.234,50" gets format 16, "12" gets 15.
      b.U16(cell.text.contains(',') ? 16 : 15);
      b.F64(cell.number);
      Record(sh, 0x0203, b);
    } else {
      QString text = cell.text.left(255);
      b.U16(15);
      b.U16(static_cast<unsigned>(text.size()));
      b.U8(1);
      b.Utf16(text);
      Record(sh, 0x0204, b);
    }
  }
  {
    TBytes b;
    b.U16(0x06B6);
    b.U16(0);
    b.U16(0);
    b.U16(64);
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.U32(0);
    Record(sh, 0x023E, b);
  }
  Eof(sh);
  globals.Append(sh);
  std::string file = CompoundFile(globals.data());
  WriteAll(out, file.data(), static_cast<qint64>(file.size()));
}

}  // namespace quintaral::report
