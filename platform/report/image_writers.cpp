// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <gif_lib.h>
#include <jpeglib.h>
// clang-format on

#include <QBuffer>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "platform/report/export.h"
#include "platform/report/writers.h"

namespace quintaral::report {

// Repeats until the whole block is out, since a device may accept only part of it. A return of 0
// counts as failure too, as the loop would otherwise never end.
void WriteAll(QIODevice& out, const char* data, qint64 size) {
  while (size > 0) {
    qint64 n = out.write(data, size);
    if (n <= 0)
      throw TExportError("No se puede escribir el fichero: " + out.errorString().toStdString());
    data += n;
    size -= n;
  }
}

namespace {

// The device arrives through UserData, set by EGifOpen. Failure is reported by the returned count,
// not by an exception, because C code is the caller.
int GifOutput(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<QIODevice*>(gif->UserData);
  return static_cast<int>(out->write(reinterpret_cast<const char*>(data), len));
}

}  // namespace

void WriteGif(const QImage& image, QIODevice& out) {
  // Report pages hold few colours; Qt's palette reduction keeps them exact
  // and dithers only pictures.
  QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
  QList<QRgb> table = indexed.colorTable();
  // A GIF colour map holds a power of two entries: 5 colours need 3 bits and so 8 entries, the
  // spare ones staying zero. The minimum is 1 bit.
  int bits = 1;
  while ((1 << bits) < table.size()) ++bits;
  std::vector<GifColorType> colors(1u << bits);
  for (int i = 0; i < table.size(); ++i)
    colors[i] = {static_cast<GifByteType>(qRed(table[i])),
                 static_cast<GifByteType>(qGreen(table[i])),
                 static_cast<GifByteType>(qBlue(table[i]))};
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GifOutput, &err);
  if (gif == nullptr) throw TExportError("No se puede crear el fichero GIF");
  ColorMapObject* map = GifMakeMapObject(1 << bits, colors.data());
  // Once a step fails the later ones are skipped, but the flow still reaches the cleanup below
  // before throwing.
  bool ok =
      map != nullptr &&
      EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK &&
      EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < indexed.height(); ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(indexed.constScanLine(y)), indexed.width()) ==
         GIF_OK;
  if (map != nullptr) GifFreeMapObject(map);
  int close_err = 0;
  // Closing writes the end of the file, so its failure counts as well.
  if (EGifCloseFile(gif, &close_err) != GIF_OK) ok = false;
  if (!ok) throw TExportError("No se puede escribir el fichero GIF");
}

namespace {

// The manager must stay the first member: the library keeps a pointer to it, which JpegErrorExit
// casts back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The library does not expect this handler to return, and its default one ends the process.
void JpegErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

}  // namespace

// Compresses into memory first and writes afterwards, so an exception from the device never
// crosses the library's C frames.
void WriteJpeg(const QImage& image, QIODevice& out, int quality) {
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct cinfo{};
  JpegError jerr{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = JpegErrorExit;
  // Library errors up to the destroy call below land here. Objects with destructors must not be
  // created in that stretch, since the jump would skip them.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw TExportError("No se puede escribir el fichero JPEG");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = rgb.width();
  cinfo.image_height = rgb.height();
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs the input colour space already set, and must precede the quality and progression calls,
  // whose settings it would reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_simple_progression(&cinfo);
  cinfo.density_unit = 1;  // dots per inch
  // Converts dots per metre to dots per inch with rounding: 11811 gives 300.
  cinfo.X_density = static_cast<UINT16>(rgb.dotsPerMeterX() * 0.0254 + 0.5);
  cinfo.Y_density = static_cast<UINT16>(rgb.dotsPerMeterY() * 0.0254 + 0.5);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows are fetched one by one because QImage may pad them at the end.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  try {
    WriteAll(out, reinterpret_cast<const char*>(buffer), static_cast<qint64>(size));
  } catch (...) {
    std::free(buffer);
    throw;
  }
  std::free(buffer);
}

void WriteBmp(const QImage& image, QIODevice& out) {
  if (!image.convertToFormat(QImage::Format_RGB888).save(&out, "BMP"))
    throw TExportError("No se puede escribir el fichero BMP");
}

}  // namespace quintaral::report
