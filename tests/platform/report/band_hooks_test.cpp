// Before-print hooks: once per placed band, in print order, with the row
// the band shows; what they change shows in the PDF.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <regex>

#include "listing_support.h"
#include "platform/report/layout.h"

namespace quintaral::report {
namespace {

using namespace testing;

class BandHooks : public ::testing::Test {
 protected:
  TSpanishNumbers numbers_;
  QTemporaryDir dir_;
};

TEST_F(BandHooks, SecondVatLineIsLeftOutWhenItsBaseIsZero) {
  std::vector<double> bases;
  for (int i = 1; i <= 30; ++i) bases.push_back(i % 3 == 0 ? 0.0 : i * 2.0);
  auto l = MakeGroupedListing({30}, bases);
  l->report.body.detail.items.push_back(
      MakeItem(TItemKind::Label, "EtiquetaIva2", 70, 20, "IVA 2:"));
  l->report.body.detail.before_print = [](TBandPrint& b) {
    // Compared on cents, as every amount is.
    if (std::llround(b.Value("IMPORTE").number * 100) != 0) return;
    b.Item("EtiquetaIva2").visible = false;
    b.Item("Importe").visible = false;
  };
  std::vector<std::string> pages = PdfPageTexts(l->report, dir_);
  ASSERT_EQ(pages.size(), 1u);
  static const std::regex detail(R"(^(\d+)\s+Linea \d+(.*)$)");
  int rows = 0;
  for (const std::string& text : Lines(pages[0])) {
    std::smatch m;
    if (!std::regex_match(text, m, detail)) continue;
    ++rows;
    const int line = std::stoi(m[1]);
    if (line % 3 == 0) {
      EXPECT_EQ(m[2].str().find_first_not_of(' '), std::string::npos) << text;
    } else {
      EXPECT_TRUE(std::regex_search(m[2].str(), std::regex("IVA 2:\\s+\\S+,00$"))) << text;
    }
  }
  EXPECT_EQ(rows, 30);
}

TEST_F(BandHooks, NegativeAmountsAreDrawnRed) {
  std::vector<double> amounts;
  for (int i = 1; i <= 20; ++i) amounts.push_back(i % 4 == 0 ? -i * 1.5 : i * 1.5);
  auto l = MakeGroupedListing({20}, amounts);
  l->report.body.detail.before_print = [](TBandPrint& b) {
    if (std::llround(b.Value("IMPORTE").number * 100) < 0) b.Item("Importe").color = 0xFF0000;
  };
  std::vector<TPage> laid = LayoutReport(l->report);
  ASSERT_EQ(laid.size(), 1u);
  std::vector<std::string> red, expected;
  for (const TTextOp& t : laid[0].texts)
    if (t.color == 0xFF0000) red.push_back(t.text.toStdString());
  for (double a : amounts)
    if (a < 0) expected.push_back(quarix::db::FormatFloat("#,0.00;(#,0.00)", a));
  EXPECT_EQ(red, expected);

  // And in the PDF: red ink only on the rows of those amounts.
  PdfPageTexts(l->report, dir_);
  const std::string png = dir_.filePath("rojo").toStdString();
  int status = -1;
  RunTool("pdftoppm -png -r 60 -singlefile '" + dir_.filePath("listado.pdf").toStdString() + "' '" +
              png + "'",
          &status);
  ASSERT_EQ(status, 0);
  QImage page(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(page.isNull());
  std::vector<int> red_rows;  // rows of 5 mm from the top margin with red ink
  const double px_per_mm = 60 / 25.4;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      QColor c = page.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
        // Body rows start under the margin, the page header and the group header.
        int row = static_cast<int>((y / px_per_mm - 6.35 - 10) / 5) + 1;
        if (red_rows.empty() || red_rows.back() != row) red_rows.push_back(row);
        break;
      }
    }
  EXPECT_EQ(red_rows, (std::vector<int>{4, 8, 12, 16, 20}));
}

// What a listing's hooks see, in order: "PH1" for the page header of page
// 1, "GH:G1" for a group header on G1's first line, "D:3" for line 3,
// "GF:G1/2" for G1's footer with its last line 2, "S", "PF1".
std::vector<std::string> HookTrace(TGroupedListing& l) {
  std::vector<std::string> trace;
  TReport& r = l.report;
  r.page_header.before_print = [&](TBandPrint& b) {
    trace.push_back("PH" + std::to_string(b.page));
  };
  r.page_footer.before_print = [&](TBandPrint& b) {
    trace.push_back("PF" + std::to_string(b.page));
  };
  l.group().header.before_print = [&](TBandPrint& b) {
    trace.push_back("GH:" + b.Value("GRUPO").text);
  };
  l.group().footer.before_print = [&](TBandPrint& b) {
    trace.push_back("GF:" + b.Value("GRUPO").text + "/" +
                    std::to_string(static_cast<int>(b.Value("LINEA").number)));
  };
  r.body.detail.before_print = [&](TBandPrint& b) {
    trace.push_back("D:" + std::to_string(static_cast<int>(b.Value("LINEA").number)));
  };
  r.summary.before_print = [&](TBandPrint&) { trace.push_back("S"); };
  LayoutReport(r);
  return trace;
}

TEST_F(BandHooks, RunInPrintOrderAndFootersSeeTheLastLineOfTheirGroup) {
  auto l = MakeGroupedListing({2, 1, 2});
  // Page body of 6 bands: G1 (4 bands) and G2's header and line fill page 1.
  SetBodyLines(l->report, 6);
  EXPECT_EQ(HookTrace(*l), (std::vector<std::string>{
                               "PH1", "GH:G1", "D:1", "D:2", "GF:G1/2", "GH:G2", "D:3", "PF1",
                               "PH2", "GF:G2/3", "GH:G3", "D:4", "D:5", "GF:G3/5", "S", "PF2"}));
}

// The cash-flow listing's program: its hooks keep running sums of their
// own, so each must run exactly once per line, with "Página n de m" or
// without it, and with groups kept together (measured without hooks).
TEST_F(BandHooks, OnceAPerLineWithAndWithoutPageCountAndWithKeptGroups) {
  struct TRun {
    int detail_calls = 0;
    std::vector<std::string> texts;  // what the program printed, page by page
  };
  auto run = [&](bool page_count, bool keep) {
    auto l = MakeGroupedListing({40, 40, 40, 40, 40});
    if (!page_count) l->report.page_footer.items.clear();
    l->group().keep_together = keep;
    l->report.body.detail.items.push_back(MakeItem(TItemKind::Label, "Saldo", 140, 40));
    TRun r;
    double balance = 0;
    l->report.body.detail.before_print = [&](TBandPrint& b) {
      ++r.detail_calls;
      balance += b.Value("IMPORTE").number;
      b.Item("Saldo").text = "Saldo " + quarix::db::FormatFloat("#,0.00", balance);
    };
    for (const std::string& page : PdfPageTexts(l->report, dir_))
      for (const std::string& text : Lines(page))
        if (text.find("Página") == std::string::npos)  // spacing varies with the page
          r.texts.push_back(std::regex_replace(text, std::regex(" +"), " "));
    return r;
  };
  TRun with = run(true, false), without = run(false, false), kept = run(true, true);
  EXPECT_EQ(with.detail_calls, 200);
  EXPECT_EQ(without.detail_calls, 200);
  EXPECT_EQ(kept.detail_calls, 200);
  EXPECT_EQ(with.texts, without.texts);
  ASSERT_FALSE(with.texts.empty());
  EXPECT_NE(std::find_if(with.texts.begin(), with.texts.end(),
                         [](const std::string& t) {
                           return t.find("Saldo 20.100,00") != std::string::npos;
                         }),
            with.texts.end());
  // Kept groups move lines to other pages but print the same figures.
  std::vector<std::string> a = with.texts, b = kept.texts;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  a.erase(std::remove(a.begin(), a.end(), "LISTADO DE PRUEBA"), a.end());
  b.erase(std::remove(b.begin(), b.end(), "LISTADO DE PRUEBA"), b.end());
  EXPECT_EQ(a, b);
}

TEST_F(BandHooks, AMisspeltItemNameFailsTheLayout) {
  auto l = MakeGroupedListing({2});
  l->report.body.detail.before_print = [](TBandPrint& b) { b.Item("Importes").visible = false; };
  EXPECT_THROW(LayoutReport(l->report), std::runtime_error);
  EXPECT_EQ(l->rows->position, 0u);  // the data is back where it stood
}

}  // namespace
}  // namespace quintaral::report
