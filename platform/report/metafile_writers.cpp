// Enhanced (EMF) and Windows (WMF) metafiles of a page: text, lines,
// rectangles and bitmaps, in pixels at screen resolution like the other
// image exports.
#include <QString>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/db/charset.h"
#include "platform/report/export.h"
#include "platform/report/fonts.h"
#include "platform/report/render.h"
#include "platform/report/writers.h"

namespace quintaral::report {
namespace {

constexpr double kScale = kScreenDpi / 72.0;  // pixels per point

// Rounds to the nearest pixel, halves away from zero. Callers pass absolute edges, so two boxes
// that share an edge in points also share it in pixels.
int Px(double pt) { return static_cast<int>(std::lround(pt * kScale)); }

// Swaps red and blue, because GDI colours hold red in the low byte: 0x112233 becomes 0x332211.
// Anything above the low 24 bits is dropped.
std::uint32_t ColorRef(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Byte buffer that stores numbers low byte first whatever the host's byte order. Both writers
// append to it and later patch sizes in place.
class TOut {
 public:
  void U8(unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); }
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  // Keeps the low 16 bits in two's complement, so -1 is stored as FF FF.
  void I16(int v) { U16(static_cast<unsigned>(v) & 0xFFFF); }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void I32(int v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Bytes(const std::string& s) { b += s; }
  // Counts from the start of the buffer, not of the current record. The two agree because records
  // start at offsets that are already multiples of the padding used.
  void Pad(size_t multiple) {
    while (b.size() % multiple) U8(0);
  }
  // Overwrites four bytes already written; it never grows the buffer, so a placeholder must have
  // been appended at that offset first.
  void Put32(size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string b;
};

// A bottom-up 24-bit DIB of the picture at its size on the page.
struct TDib {
  std::string header;  // BITMAPINFOHEADER
  std::string bits;
  int width = 0, height = 0;
};

// Resamples the picture to its pixel size on the page, at least 1x1, ignoring its own proportions.
// Both writers can then copy it without stretching.
TDib MakeDib(const TImageOp& op) {
  QImage img = op.image
                   .scaled(std::max(1, Px(op.box.w)), std::max(1, Px(op.box.h)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB888);
  TDib dib;
  dib.width = img.width();
  dib.height = img.height();
  // DIB rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes and gets a stride
  // of 16.
  const int stride = (dib.width * 3 + 3) & ~3;
  TOut h;
  h.U32(40);
  h.I32(dib.width);
  // A positive height declares the rows bottom-up, which the copy loop below must match.
  h.I32(dib.height);
  h.U16(1);
  h.U16(24);
  h.U32(0);
  h.U32(static_cast<std::uint32_t>(stride * dib.height));
  h.I32(3780);
  h.I32(3780);
  h.U32(0);
  h.U32(0);
  dib.header = h.b;
  dib.bits.assign(static_cast<size_t>(stride) * dib.height, '\0');
  // Output row 0 is the picture's last row, and each pixel turns from RGB into the BGR order of a
  // DIB. Padding bytes keep the zeros from the assign.
  for (int y = 0; y < dib.height; ++y) {
    const uchar* src = img.constScanLine(dib.height - 1 - y);
    char* dst = &dib.bits[static_cast<size_t>(y) * stride];
    for (int x = 0; x < dib.width; ++x) {
      dst[x * 3] = static_cast<char>(src[x * 3 + 2]);
      dst[x * 3 + 1] = static_cast<char>(src[x * 3 + 1]);
      dst[x * 3 + 2] = static_cast<char>(src[x * 3]);
    }
  }
  return dib;
}

// Negative because GDI then reads it as the character height rather than the cell height. The
// minimum of 1 avoids zero, which would ask for a default size.
int FontHeightPx(const TFontSpec& f) { return -std::max(1, Px(f.size_pt)); }

// ---- EMF -------------------------------------------------------------

class TEmf {
 public:
  // Must come first, since it writes the header record that Finish patches. Drawing methods then
  // use fixed handles: 1 for the font, 2 for the pen and 3 for the brush. Handle 0 is reserved,
  // hence the count of 4.
  void Begin(int width, int height) {
    width_ = width;
    height_ = height;
    Start(1);
    // Bounds include their last pixel, hence the -1.
    Rect(0, 0, width - 1, height - 1);
    // Frame in hundredths of a millimetre.
    Rect(0, 0, static_cast<int>(std::lround(width * 2540.0 / kScreenDpi)),
         static_cast<int>(std::lround(height * 2540.0 / kScreenDpi)));
    o_.U32(0x464D4520);
    o_.U32(0x00010000);
    bytes_at_ = o_.b.size();
    o_.U32(0);  // bytes, set at the end
    o_.U32(0);  // records
    o_.U16(4);  // handles: three objects and the reserved zero
    o_.U16(0);
    o_.U32(0);
    o_.U32(0);
    o_.U32(0);
    o_.I32(width);
    o_.I32(height);
    o_.I32(static_cast<int>(std::lround(width * 25.4 / kScreenDpi)));
    o_.I32(static_cast<int>(std::lround(height * 25.4 / kScreenDpi)));
    o_.U32(0);
    o_.U32(0);
    o_.U32(0);
    o_.I32(static_cast<int>(std::lround(width * 25400.0 / kScreenDpi)));
    o_.I32(static_cast<int>(std::lround(height * 25400.0 / kScreenDpi)));
    End();
    Simple(18, 1);   // SETBKMODE transparent
    Simple(22, 24);  // SETTEXTALIGN baseline, left
  }

  // Aligns the text itself from its measured width, as the record carries a left reference point.
  // With a box at x 100, 200 wide, and text 50 wide, right alignment starts at 250 and centring at
  // 175.
  void Text(const TTextOp& t) {
    if (t.text.isEmpty()) return;
    CreateFont(t.font);
    Simple(24, ColorRef(t.color));
    Simple(37, 1);
    const double width = TextWidth(t.font, t.text);
    double x = t.box.x;
    if (t.align == THAlign::Right) x = t.box.right() - width;
    if (t.align == THAlign::Center) x = t.box.x + (t.box.w - width) / 2;
    const int px = Px(x), py = Px(t.box.y + t.baseline);
    const QString& s = t.text;
    Start(84);
    Rect(px, Px(t.box.y), px + Px(width), Px(t.box.bottom()));
    o_.U32(1);
    o_.F32(1.0f);
    o_.F32(1.0f);
    o_.I32(px);
    o_.I32(py);
    o_.U32(static_cast<std::uint32_t>(s.size()));
    // Offset of the characters from the start of the record: the fixed fields before them take 76
    // bytes. Adding or removing a field means changing this and dx_offset.
    o_.U32(76);
    o_.U32(0);
    Rect(0, 0, -1, -1);
    // The advances start after the characters, rounded up to four bytes. Three characters take 6
    // bytes, padded to 8, so the advances begin at 84; the Pad below must produce the same gap.
    const size_t dx_offset = 76 + ((s.size() * 2 + 3) & ~size_t{3});
    o_.U32(static_cast<std::uint32_t>(dx_offset));
    for (QChar c : s) o_.U16(c.unicode());
    o_.Pad(4);
    // Advances that add up to the measured width, so the text spans what
    // the layout planned whatever font the reader substitutes.
    double done = 0;
    // Rounds the running total, not each width, so errors don't build up. Three characters of 1.4
    // pixels end at 1, 3 and 4, giving advances 1, 2 and 1; rounding each alone would total 3.
    int placed = 0;
    for (QChar c : s) {
      done += TextWidth(t.font, QString(c));
      int edge = Px(done);
      o_.I32(edge - placed);
      placed = edge;
    }
    End();
    Simple(40, 1);  // DELETEOBJECT
  }

  void Line(const TLineOp& l) {
    CreatePen(l.width, l.color);
    Simple(37, 2);
    Point(27, Px(l.x1), Px(l.y1));
    Point(54, Px(l.x2), Px(l.y2));
    Simple(40, 2);
  }

  // A pen width of zero or less means no border, and an unfilled rectangle gets a hollow brush
  // (style 1), so the same record serves fills and outlines.
  void Rectangle(const TRectOp& r) {
    if (r.pen_width > 0) {
      CreatePen(r.pen_width, r.pen_color);
      Simple(37, 2);
    } else {
      // The high bit marks a stock object, which is selected without being created; that is why
      // the pen is deleted below only when it has a width.
      Simple(37, 0x80000008);  // NULL_PEN
    }
    Start(39);  // CREATEBRUSHINDIRECT
    o_.U32(3);
    o_.U32(r.filled ? 0 : 1);
    o_.U32(ColorRef(r.fill_color));
    o_.U32(0);
    End();
    Simple(37, 3);
    Start(43);
    Rect(Px(r.box.x), Px(r.box.y), Px(r.box.right()), Px(r.box.bottom()));
    End();
    Simple(37, 0x80000007);  // BLACK_PEN, so the objects can go
    Simple(37, 0x80000005);  // NULL_BRUSH
    if (r.pen_width > 0) Simple(40, 2);
    Simple(40, 3);
  }

  void Image(const TImageOp& op) {
    TDib dib = MakeDib(op);
    Start(81);
    const int x = Px(op.box.x), y = Px(op.box.y);
    Rect(x, y, x + dib.width - 1, y + dib.height - 1);
    o_.I32(x);
    o_.I32(y);
    o_.I32(0);
    o_.I32(0);
    o_.I32(dib.width);
    o_.I32(dib.height);
    // Offsets and sizes of the two blocks that follow: the fixed part takes 80 bytes and the
    // bitmap header 40, so the pixels start at 120.
    o_.U32(80);
    o_.U32(40);
    o_.U32(120);
    o_.U32(static_cast<std::uint32_t>(dib.bits.size()));
    o_.U32(0);
    o_.U32(0x00CC0020);
    o_.I32(dib.width);
    o_.I32(dib.height);
    o_.Bytes(dib.header);
    o_.Bytes(dib.bits);
    End();
  }

  // Appends the end record before patching the header, so that the byte and record totals include
  // it. Its last field repeats its own size: 8 bytes of type and size plus 12 of body make 20.
  std::string Finish() {
    Start(14);
    o_.U32(0);
    o_.U32(16);
    o_.U32(20);
    End();
    o_.Put32(bytes_at_, static_cast<std::uint32_t>(o_.b.size()));
    o_.Put32(bytes_at_ + 4, records_);
    return o_.b;
  }

 private:
  // Leaves the size at zero for End to fill in. There is one start_, so records cannot be nested:
  // each needs its End before the next Start.
  void Start(std::uint32_t type) {
    start_ = o_.b.size();
    o_.U32(type);
    o_.U32(0);
  }
  // Pads before measuring, because the stored size must include the padding and be a multiple of
  // four.
  void End() {
    o_.Pad(4);
    o_.Put32(start_ + 4, static_cast<std::uint32_t>(o_.b.size() - start_));
    ++records_;
  }
  void Simple(std::uint32_t type, std::uint32_t value) {
    Start(type);
    o_.U32(value);
    End();
  }
  void Point(std::uint32_t type, int x, int y) {
    Start(type);
    o_.I32(x);
    o_.I32(y);
    End();
  }
  void Rect(int l, int t, int r, int b) {
    o_.I32(l);
    o_.I32(t);
    o_.I32(r);
    o_.I32(b);
  }
  void CreatePen(double width_pt, std::uint32_t color) {
    Start(38);
    o_.U32(2);
    o_.U32(0);  // solid
    // At least one pixel, so hairlines don't round away to zero.
    o_.I32(std::max(1, Px(width_pt)));
    o_.I32(0);
    o_.U32(ColorRef(color));
    End();
  }
  void CreateFont(const TFontSpec& f) {
    Start(82);
    o_.U32(1);
    o_.I32(FontHeightPx(f));
    o_.I32(0);
    o_.I32(0);
    o_.I32(0);
    o_.I32(f.bold ? 700 : 400);
    o_.U8(f.italic);
    o_.U8(f.underline);
    o_.U8(0);
    o_.U8(1);  // DEFAULT_CHARSET
    o_.U8(0);
    o_.U8(0);
    o_.U8(0);
    o_.U8(0);
    // The name field holds 32 UTF-16 units; cutting at 31 leaves room for the terminating zero.
    QString face = ResolveFontFamily(f.family).left(31);
    for (int i = 0; i < 32; ++i) o_.U16(i < face.size() ? face[i].unicode() : 0);
    End();
  }

  TOut o_;
  size_t start_ = 0, bytes_at_ = 0;
  std::uint32_t records_ = 0;
  int width_ = 0, height_ = 0;
};

// ---- WMF -------------------------------------------------------------

class TWmf {
 public:
  // Writes two headers: the placeable one, then the standard one at header_at_, whose sizes Finish
  // patches. Objects have no explicit handles here: a new one takes the lowest free slot, so
  // creation order decides the numbers used later.
  void Begin(int width, int height) {
    // Placeable header: bounds and units per inch for the readers.
    o_.U32(0x9AC6CDD7);
    o_.U16(0);
    o_.I16(0);
    o_.I16(0);
    o_.I16(width);
    o_.I16(height);
    o_.U16(static_cast<unsigned>(kScreenDpi));
    o_.U32(0);
    // XOR of the ten 16-bit words written so far, so it must be computed after they are all in
    // place.
    unsigned checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
      checksum ^=
          static_cast<unsigned char>(o_.b[i]) | (static_cast<unsigned char>(o_.b[i + 1]) << 8);
    o_.U16(checksum);
    header_at_ = o_.b.size();
    o_.U16(1);
    o_.U16(9);
    o_.U16(0x0300);
    o_.U32(0);  // size in words, set at the end
    o_.U16(2);  // objects alive at once
    o_.U32(0);  // largest record, set at the end
    o_.U16(0);
    Rec(0x020B, {0, 0});           // SETWINDOWORG
    // Parameters go in reverse of the GDI call, so height comes before width and y before x in the
    // records below too.
    Rec(0x020C, {height, width});  // SETWINDOWEXT
    Rec(0x0102, {1});              // SETBKMODE transparent
    Rec(0x012E, {24});             // SETTEXTALIGN baseline, left
  }

  void Text(const TTextOp& t) {
    if (t.text.isEmpty()) return;
    // The text is stored as single bytes, so the length in the record is that of the converted
    // string, while the alignment uses the width of the original text.
    std::string bytes = quarix::Utf8ToCp1252(t.text.toStdString());
    if (bytes.size() > 8000) bytes.resize(8000);
    const double width = TextWidth(t.font, t.text);
    double x = t.box.x;
    if (t.align == THAlign::Right) x = t.box.right() - width;
    if (t.align == THAlign::Center) x = t.box.x + (t.box.w - width) / 2;
    CreateFont(t.font);
    Rec(0x012D, {0});  // SELECTOBJECT
    std::uint32_t c = ColorRef(t.color);
    // A colour takes two words, low one first: 0x332211 is written as 0x2211 and 0x0033.
    Rec(0x0209, {static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16)});
    size_t start = Start(0x0A32);
    o_.I16(Px(t.box.y + t.baseline));
    o_.I16(Px(x));
    o_.I16(static_cast<int>(bytes.size()));
    o_.U16(0);
    o_.Bytes(bytes);
    // Records are measured in 16-bit words, so an odd length needs a filler byte; the character
    // count written above excludes it.
    o_.Pad(2);
    End(start);
    Rec(0x01F0, {0});  // DELETEOBJECT
  }

  void Line(const TLineOp& l) {
    CreatePen(l.width, l.color);
    Rec(0x012D, {0});
    Rec(0x0214, {Px(l.y1), Px(l.x1)});
    Rec(0x0213, {Px(l.y2), Px(l.x2)});
    Rec(0x01F0, {0});
  }

  void Rectangle(const TRectOp& r) {
    // A pen is created even when there is no border, with the null style, so that it holds slot 0
    // and the brush lands in slot 1.
    CreatePen(r.pen_width, r.pen_color, r.pen_width <= 0);
    Rec(0x012D, {0});
    std::uint32_t c = ColorRef(r.fill_color);
    Rec(0x02FC, {r.filled ? 0 : 1, static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16), 0});
    Rec(0x012D, {1});
    Rec(0x041B, {Px(r.box.bottom()), Px(r.box.right()), Px(r.box.y), Px(r.box.x)});
    Rec(0x01F0, {0});
    Rec(0x01F0, {1});
  }

  void Image(const TImageOp& op) {
    TDib dib = MakeDib(op);
    size_t start = Start(0x0F43);
    o_.U32(0x00CC0020);
    o_.U16(0);
    o_.I16(dib.height);
    o_.I16(dib.width);
    o_.I16(0);
    o_.I16(0);
    // Destination size equals source size, since MakeDib has already scaled the picture.
    o_.I16(dib.height);
    o_.I16(dib.width);
    o_.I16(Px(op.box.y));
    o_.I16(Px(op.box.x));
    o_.Bytes(dib.header);
    o_.Bytes(dib.bits);
    o_.Pad(2);
    End(start);
  }

  std::string Finish() {
    Rec(0x0000, {});
    // Counts words from the standard header, leaving out the placeable one. The end record is
    // already in, so it is counted.
    const size_t words = (o_.b.size() - header_at_) / 2;
    o_.Put32(header_at_ + 6, static_cast<std::uint32_t>(words));
    o_.Put32(header_at_ + 12, max_record_);
    return o_.b;
  }

 private:
  size_t Start(unsigned function) {
    size_t start = o_.b.size();
    o_.U32(0);
    o_.U16(function);
    return start;
  }
  // Halving drops an odd byte, so callers must pad first. A record with one parameter is 4 + 2 + 2
  // bytes, or 4 words.
  void End(size_t start) {
    std::uint32_t words = static_cast<std::uint32_t>((o_.b.size() - start) / 2);
    o_.Put32(start, words);
    max_record_ = std::max(max_record_, words);
  }
  void Rec(unsigned function, std::initializer_list<int> params) {
    size_t start = Start(function);
    for (int p : params) o_.I16(p);
    End(start);
  }
  void CreatePen(double width_pt, std::uint32_t color, bool null_pen = false) {
    std::uint32_t c = ColorRef(color);
    Rec(0x02FA, {null_pen ? 5 : 0, std::max(1, Px(width_pt)), 0, static_cast<int>(c & 0xFFFF),
                 static_cast<int>(c >> 16)});
  }
  void CreateFont(const TFontSpec& f) {
    size_t start = Start(0x02FB);
    o_.I16(FontHeightPx(f));
    o_.I16(0);
    o_.I16(0);
    o_.I16(0);
    o_.I16(f.bold ? 700 : 400);
    o_.U8(f.italic);
    o_.U8(f.underline);
    o_.U8(0);
    o_.U8(0);  // ANSI_CHARSET: the text is in Windows-1252
    o_.U8(0);
    o_.U8(0);
    o_.U8(0);
    o_.U8(0);
    // One byte per character here, cut to 31 and filled with zeros to the fixed 32, so the name
    // stays terminated.
    std::string face = ResolveFontFamily(f.family).toLatin1().left(31).toStdString();
    face.resize(32, '\0');
    o_.Bytes(face);
    End(start);
  }

  TOut o_;
  size_t header_at_ = 0;
  std::uint32_t max_record_ = 0;
};

// Works with any writer that has these methods. Later shapes cover earlier ones: fills go under
// the pictures, then come outlines, lines and text. A filled rectangle with a border is drawn
// whole in the first pass, so a picture may cover its border.
template <typename Writer>
std::string Draw(const TPage& page) {
  Writer w;
  w.Begin(Px(page.width), Px(page.height));
  for (const TRectOp& r : page.rects)
    if (r.filled) w.Rectangle(r);
  for (const TImageOp& i : page.images) w.Image(i);
  for (const TRectOp& r : page.rects)
    if (!r.filled) w.Rectangle(r);
  for (const TLineOp& l : page.lines) w.Line(l);
  for (const TTextOp& t : page.texts) w.Text(t);
  return w.Finish();
}

}  // namespace

// The page is built in memory first because the header totals are known only at the end; the
// device gets finished bytes and need not seek.
void WriteEmf(const TPage& page, QIODevice& out) {
  std::string data = Draw<TEmf>(page);
  WriteAll(out, data.data(), static_cast<qint64>(data.size()));
}

void WriteWmf(const TPage& page, QIODevice& out) {
  std::string data = Draw<TWmf>(page);
  WriteAll(out, data.data(), static_cast<qint64>(data.size()));
}

}  // namespace quintaral::report
