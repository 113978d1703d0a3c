/*
 * Exports a sample listing as PDF, XHTML, HTML, RTF, Excel, images and metafiles, then reads the
 * results back with outside tools such as pdfinfo, xmllint, tidy, unrtf and Python's xlrd, so that
 * independent readers judge the exporters. The usual path is to build a listing, export it into
 * the fixture's temporary folder and look for its rows and title in what the tool prints. Where
 * page counts matter, they come from a separate call of LayoutReport. Tests that install an open
 * hook or a settings dialog put nullptr back before they end.
 */
#include "platform/report/export.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "report_test_support.h"

namespace quintaral::report {
namespace {

using testing::MakeListing;
using testing::ReadFile;
using testing::RowText;
using testing::RunTool;

// The page count pdfinfo reports, or -1.
int PdfPages(const std::string& info) {
  size_t at = info.find("Pages:");
  // "Pages:" is 6 characters long, so atoi starts right behind the colon and skips the blanks:
  // "Pages:   12" gives 12.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Braces and the backslash are control characters in RTF, while < and & are markup in HTML and
// XML. The í lies outside ASCII, so its bytes depend on the encoding.
const char kTrickyCompany[] = "Llaves {y} barra \\ menor < y & Cía";

class ReportExport : public ::testing::Test {
 protected:
  // The tests put these paths between single quotes in shell commands, so a name passed here must
  // hold no single quote.
  std::string Path(const std::string& name) {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }

  // The rows of the listing appear in `text` in order.
  static void ExpectRowsInOrder(const std::string& text, int rows) {
    size_t at = 0;
    for (int i = 1; i <= rows; ++i) {
      // The search starts where the previous row was found, so a row printed only before its
      // predecessor fails. ASSERT_NE returns from this helper only; the calling test goes on.
      size_t found = text.find(RowText(i), at);
      ASSERT_NE(found, std::string::npos) << "row " << i;
      at = found;
    }
  }

  // GoogleTest builds a new fixture for each test, and this member's destructor deletes the folder
  // with its files.
  QTemporaryDir dir_;
};

TEST_F(ReportExport, PdfHoldsTitleRowsAndPageDescriptionsOnA4Pages) {
  auto l = MakeListing(250);
  // Counting the pages through the layout gives a number that does not come from the PDF, to hold
  // against both pdfinfo and the "de m" part of the footers.
  const size_t page_count = LayoutReport(l->report).size();
  std::vector<std::string> files = ExportReport(l->report, TExportFormat::Pdf, Path("l.pdf"));
  ASSERT_EQ(files, std::vector<std::string>{Path("l.pdf")});
  int status = 0;
  std::string info = RunTool("pdfinfo '" + Path("l.pdf") + "'", &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  EXPECT_EQ(PdfPages(info), static_cast<int>(page_count)) << info;
  std::string text = RunTool("pdftotext -layout '" + Path("l.pdf") + "' -", &status);
  ASSERT_EQ(status, 0);
  size_t first = text.find("Listado de apuntes del diario");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Listado de apuntes del diario", first + 1), std::string::npos);
  ExpectRowsInOrder(text, 250);
  for (size_t p = 1; p <= page_count; ++p)
    EXPECT_NE(text.find("Página " + std::to_string(p) + " de " + std::to_string(page_count)),
              std::string::npos);
}

TEST_F(ReportExport, XhtmlIsWellFormedAndHtmlParsesWithoutErrors) {
  auto l = MakeListing(250, kTrickyCompany);
  ExportReport(l->report, TExportFormat::Xhtml, Path("l.xhtml"));
  int status = 0;
  std::string out = RunTool("xmllint --noout '" + Path("l.xhtml") + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::string text =
      RunTool("xmllint --xpath 'string(/*)' '" + Path("l.xhtml") + "' 2>&1", &status);
  ExpectRowsInOrder(text, 250);
  EXPECT_NE(text.find(kTrickyCompany), std::string::npos);

  std::string opened;
  // The hook writes to the local variable opened, so it must be removed before that variable goes
  // out of scope.
  SetExportOpenHook([&](const std::string& path) { opened = path; });
  ExportReport(l->report, TExportFormat::Html, Path("l.html"));
  SetExportOpenHook(nullptr);
  EXPECT_EQ(opened, Path("l.html"));
  out = RunTool("tidy -q -e '" + Path("l.html") + "' 2>&1", &status);
  EXPECT_LT(status, 2) << out;  // 1 is warnings only
  EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
  std::string html = ReadFile(Path("l.html"));
  // ReadFile gives the raw markup, where < and & must appear as entities. Braces and the backslash
  // have no meaning in HTML text and stay as they are.
  EXPECT_NE(html.find("Llaves {y} barra \\ menor &lt; y &amp; Cía"), std::string::npos);
}

TEST_F(ReportExport, RtfShowsEveryRowAndSpecialCharacters) {
  auto l = MakeListing(250, kTrickyCompany);
  ExportReport(l->report, TExportFormat::Rtf, Path("l.rtf"));
  int status = 0;
  // The output is converted to UTF-8 to match the literals here. The status of a shell pipe is
  // that of its last command, iconv; the text checks below cover what unrtf produced.
  std::string text = RunTool(
      "unrtf --text '" + Path("l.rtf") + "' 2>/dev/null | iconv -f CP1252 -t UTF-8", &status);
  ASSERT_EQ(status, 0);
  ExpectRowsInOrder(text, 250);
  EXPECT_NE(text.find(kTrickyCompany), std::string::npos) << text.substr(0, 600);
}

TEST_F(ReportExport, ExcelWorkbookHoldsRowTextsAndAmountsAsNumbers) {
  auto l = MakeListing(250, kTrickyCompany);
  ExportReport(l->report, TExportFormat::Excel, Path("l.xls"));
  // Prints type, row, column and value of each number or text cell, row by row and from left to
  // right. An amount stored as text would get a T instead of an N.
  const char* script = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_NUMBER:
            print('N', r, c, repr(cell.value))
        elif cell.ctype == xlrd.XL_CELL_TEXT:
            print('T', r, c, cell.value)
)";
  QFile py(QString::fromStdString(Path("read.py")));
  ASSERT_TRUE(py.open(QIODevice::WriteOnly));
  py.write(script);
  py.close();
  int status = 0;
  std::string out =
      RunTool("/usr/bin/python3 '" + Path("read.py") + "' '" + Path("l.xls") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  ExpectRowsInOrder(out, 250);
  EXPECT_NE(out.find(std::string("T 0 0 ") + kTrickyCompany + "\n"), std::string::npos)
      << out.substr(0, 400);
  EXPECT_NE(out.find(" 1234.5\n"), std::string::npos);
  EXPECT_NE(out.find(" -71.75\n"), std::string::npos);  // row 7
  // The amount sits on the row of its text.
  size_t row1 = out.find(" " + RowText(1) + "\n");
  ASSERT_NE(row1, std::string::npos);
  size_t line_start = out.rfind('\n', row1) + 1;
  // Cuts the row number out of a line such as "T 12 0 text": with line_start 100 the digits begin
  // at 102, the next blank is at 104, and 104 - 100 - 2 gives the length 2.
  std::string row_no = out.substr(line_start + 2, out.find(' ', line_start + 2) - line_start - 2);
  EXPECT_NE(out.find("N " + row_no + " ", line_start), std::string::npos);
}

TEST_F(ReportExport, ImagesHaveOneFilePerPageAtScreenSize) {
  auto l = MakeListing(120);
  const size_t pages = LayoutReport(l->report).size();
  ASSERT_GE(pages, 2u);
  for (auto [format, ext, qt_format] : {std::tuple{TExportFormat::Gif, ".gif", "gif"},
                                        std::tuple{TExportFormat::Jpeg, ".jpeg", "jpeg"},
                                        std::tuple{TExportFormat::Bmp, ".bmp", "bmp"}}) {
    std::vector<std::string> files = ExportReport(l->report, format, Path(std::string("p") + ext));
    ASSERT_EQ(files.size(), pages);
    for (size_t i = 0; i < pages; ++i) {
      // i counts from 0 but file names count from 1: i = 1 gives p_2.gif, while the first page
      // keeps the name asked for.
      std::string expected =
          i == 0 ? Path(std::string("p") + ext) : Path("p_" + std::to_string(i + 1) + ext);
      EXPECT_EQ(files[i], expected);
      QImageReader reader(QString::fromStdString(files[i]));
      EXPECT_EQ(reader.format().toStdString(), qt_format);
      // The size matches A4 at 96 pixels per inch: 210 / 25.4 * 96 = 793.7 and 297 / 25.4 * 96 =
      // 1122.5, both rounded.
      EXPECT_EQ(reader.size(), QSize(794, 1123)) << files[i];
      QImage img = reader.read();
      ASSERT_FALSE(img.isNull()) << files[i];
    }
  }
  // Progressive JPEG: a SOF2 marker and no baseline SOF0.
  std::string jpeg = ReadFile(Path("p.jpeg"));
  // Inside compressed JPEG data an FF byte is followed by 00 or a restart marker, so image data
  // cannot be mistaken for these two markers.
  EXPECT_NE(jpeg.find("\xFF\xC2"), std::string::npos);
  EXPECT_EQ(jpeg.find("\xFF\xC0"), std::string::npos);
}

TEST_F(ReportExport, GifAndBmpShowThePageAsRendered) {
  auto l = MakeListing(5);
  std::vector<TPage> pages = LayoutReport(l->report);
  QImage expected = RenderPageImage(pages[0]).convertToFormat(QImage::Format_RGB32);
  ExportPages(l->report, pages, TExportFormat::Bmp, Path("a.bmp"));
  ExportPages(l->report, pages, TExportFormat::Gif, Path("a.gif"));
  QImage bmp = QImage(QString::fromStdString(Path("a.bmp"))).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(bmp, expected);
  QImage gif = QImage(QString::fromStdString(Path("a.gif"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(gif.size(), expected.size());
  // Palette reduction may shift anti-aliased greys a little, never black text to white.
  int far = 0;
  for (int y = 0; y < gif.height(); ++y)
    for (int x = 0; x < gif.width(); ++x)
      far += std::abs(qGray(gif.pixel(x, y)) - qGray(expected.pixel(x, y))) > 64;
  // At most about one pixel in a thousand may be far off: for 794 by 1123 pixels the integer
  // division gives 891.
  EXPECT_LT(far, gif.width() * gif.height() / 1000);
  int dark = 0;
  for (int y = 0; y < gif.height(); ++y)
    for (int x = 0; x < gif.width(); ++x) dark += qGray(gif.pixel(x, y)) < 128;
  // Guards against a blank picture, which could stay under the limit above if the page held little
  // ink.
  EXPECT_GT(dark, 500);
}

TEST_F(ReportExport, PageRangeFromTheSettingsDialogAndCancelWritesNothing) {
  auto l = MakeListing(250);
  std::vector<TPage> pages = LayoutReport(l->report);
  ASSERT_GE(pages.size(), 4u);
  TExportOptions options;
  options.show_settings_dialog = true;
  // Plays the user who picks pages 2 to 3 and confirms. Both ends are included, so the PDF must
  // have 2 pages; returning false means cancel.
  SetExportSettingsDialog([](TExportFormat, int count, TExportSettings* s) {
    EXPECT_GE(count, 4);
    s->first_page = 2;
    s->last_page = 3;
    return true;
  });
  ExportPages(l->report, pages, TExportFormat::Pdf, Path("r.pdf"), options);
  int status = 0;
  std::string info = RunTool("pdfinfo '" + Path("r.pdf") + "'", &status);
  EXPECT_EQ(PdfPages(info), 2) << info;
  std::string text = RunTool("pdftotext -layout '" + Path("r.pdf") + "' -");
  // The pages were laid out before the range was applied, so they keep their numbers. The " de"
  // keeps "Página 1" from matching "Página 10".
  EXPECT_NE(text.find("Página 2 de"), std::string::npos);
  EXPECT_EQ(text.find("Página 1 de"), std::string::npos);

  SetExportSettingsDialog([](TExportFormat, int, TExportSettings*) { return false; });
  EXPECT_TRUE(ExportPages(l->report, pages, TExportFormat::Pdf, Path("c.pdf"), options).empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("c.pdf"))));
  SetExportSettingsDialog(nullptr);
}

TEST_F(ReportExport, FailureLeavesTheOlderFileUntouched) {
  auto l = MakeListing(20);
  QFile old(QString::fromStdString(Path("old.pdf")));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("older contents");
  old.close();
  l->report.body.detail.items[0].field = "NO_EXISTE";
  EXPECT_THROW(ExportReport(l->report, TExportFormat::Pdf, Path("old.pdf")), TExportError);
  EXPECT_EQ(ReadFile(Path("old.pdf")), "older contents");
  // Hidden files are counted too, so a temporary file left behind by the failed export would make
  // this 2.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  // A folder that does not exist is reported in Spanish.
  l->report.body.detail.items[0].field = "CODIGO";
  // A Windows-style separator from the program's own path building is taken.
  std::string windows_style = dir_.path().toStdString() + "\\Anexo.PDF";
  EXPECT_EQ(ExportReport(l->report, TExportFormat::Pdf, windows_style),
            std::vector<std::string>{Path("Anexo.PDF")});
  try {
    ExportReport(l->report, TExportFormat::Rtf, Path("no/such/dir/x.rtf"));
    // Reached only when the export did not throw; an exception of another type escapes the catch
    // and fails the test as well.
    FAIL();
  } catch (const TExportError& e) {
    EXPECT_NE(std::string(e.what()).find("No existe la carpeta"), std::string::npos);
  }
}

TEST(ReportExportNames, PageFileNamesAndMenuTable) {
  EXPECT_EQ(PageFileName("/d/Informe.gif", 1), "/d/Informe.gif");
  EXPECT_EQ(PageFileName("/d/Informe.gif", 3), "/d/Informe_3.gif");
  // The dot belongs to the folder, not to an extension, so the number goes at the very end.
  EXPECT_EQ(PageFileName("/d.x/Informe", 2), "/d.x/Informe_2");
  const auto& formats = ExportFormats();
  ASSERT_EQ(formats.size(), 10u);
  EXPECT_STREQ(formats[0].menu_caption, "Exportar a PDF ");
  EXPECT_STREQ(formats[4].extension, ".xls");
  EXPECT_STREQ(formats[9].filter, "Ficheros JPEG (*.jpeg)|*.jpeg");
}

}  // namespace
}  // namespace quintaral::report

namespace quintaral::report {
namespace {

class ReportMetafiles : public ReportExport {};

TEST_F(ReportMetafiles, EmfAndWmfConvertToSvgHoldingTheTitle) {
  auto l = testing::MakeListing(60, "Hoja & Cía");
  // A framed, filled box and a picture, so every kind of record is written.
  TItem box;
  box.kind = TItemKind::Shape;
  box.left_mm = 160;
  box.width_mm = 30;
  box.height_mm = 10;
  box.filled = true;
  box.fill_color = 0xFFEE00;
  l->report.title.items.push_back(box);
  QImage logo(20, 10, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  QByteArray png;
  // The picture item takes the bytes of an encoded image file, so the logo is written as PNG into
  // memory first.
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  logo.save(&buf, "PNG");
  TItem picture;
  picture.kind = TItemKind::Picture;
  picture.left_mm = 120;
  picture.width_mm = 20;
  picture.height_mm = 10;
  picture.stretch = true;
  picture.picture_bytes = png.toStdString();
  l->report.title.items.push_back(picture);
  const size_t pages = LayoutReport(l->report).size();
  ASSERT_GE(pages, 2u);

  std::vector<std::string> emf = ExportReport(l->report, TExportFormat::Emf, Path("l.emf"));
  std::vector<std::string> wmf = ExportReport(l->report, TExportFormat::Wmf, Path("l.wmf"));
  ASSERT_EQ(emf.size(), pages);
  ASSERT_EQ(wmf.size(), pages);
  EXPECT_EQ(emf[1], Path("l_2.emf"));
  int status = 0;
  std::string out =
      RunTool("emf2svg-conv -i '" + emf[0] + "' -o '" + Path("e.svg") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::string svg = ReadFile(Path("e.svg"));
  EXPECT_NE(svg.find("Listado de apuntes del diario"), std::string::npos) << svg.substr(0, 2000);
  EXPECT_NE(svg.find("[Hoja & Cía]"), std::string::npos);  // in CDATA
  EXPECT_NE(svg.find("<image"), std::string::npos);

  out = RunTool("wmf2svg -o '" + Path("w.svg") + "' '" + wmf[0] + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  // wmf2svg copies the text's Windows-1252 bytes into the SVG as they are.
  svg = RunTool("iconv -f CP1252 -t UTF-8 '" + Path("w.svg") + "'");
  EXPECT_NE(svg.find("Listado de apuntes del diario"), std::string::npos) << svg.substr(0, 2000);
  EXPECT_NE(svg.find("Hoja & Cía"), std::string::npos);
  // The second page holds its rows.
  out = RunTool("wmf2svg -o '" + Path("w2.svg") + "' '" + wmf[1] + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(RunTool("iconv -f CP1252 -t UTF-8 '" + Path("w2.svg") + "'").find("Página 2 de"),
            std::string::npos);
}

}  // namespace
}  // namespace quintaral::report
