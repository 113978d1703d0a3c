// Sums and counts over groups, pages and the whole listing, running on the
// lines and closing in footers, read back from the PDF.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <regex>

#include "listing_support.h"
#include "platform/report/layout.h"

namespace quintaral::report {
namespace {

using namespace testing;

// The second section of the picture puts negative amounts in brackets: with the comma settings,
// -12.5 reads "(12,50)".
std::string Money(double v) { return quarix::db::FormatFloat("#,0.00;(#,0.00)", v); }

// The text of the item printed right after the label `label` on the pages.
const TTextOp* AfterLabel(const std::vector<TPage>& pages, const std::string& label) {
  // The loop stops one short of the end, so a label that is last on its page is not matched. The
  // result points into `pages`, which must outlive it.
  for (const TPage& page : pages)
    for (size_t i = 0; i + 1 < page.texts.size(); ++i)
      if (page.texts[i].text.toStdString() == label) return &page.texts[i + 1];
  return nullptr;
}

class ComputedItems : public ::testing::Test {
 protected:
  TSpanishNumbers numbers_;
  // Removed with the PDFs in it when the fixture is destroyed, so tests do not see each other's
  // output.
  QTemporaryDir dir_;
};

TEST_F(ComputedItems, GroupSumsSummaryRunningCountAndGroupRunningSum) {
  auto l = MakeGroupedListing({50, 50, 50, 50, 50});
  TItem count = MakeComputed("Orden", TCalc::Count, TCalcScope::Listing, 135);
  count.width_mm = 15;
  l->report.body.detail.items.push_back(count);
  TItem running = MakeComputed("Acumulado", TCalc::Sum, TCalcScope::Group, 160);
  l->report.body.detail.items.push_back(running);
  std::vector<std::string> pages = PdfPageTexts(l->report, dir_, "sumas_grupo.pdf");
  ASSERT_GT(pages.size(), 4u);

  // The captures are the line number, its amount, the running count over the listing and the
  // running sum within the group.
  static const std::regex detail(R"(^(\d+)\s+Linea \d+\s+(\S+)\s+(\d+)\s+(\S+)$)");
  static const std::regex foot(R"(^Suma grupo\s+(\S+)$)");
  static const std::regex total(R"(^TOTAL\s+(\S+)$)");
  std::vector<std::string> group_sums, totals;
  int line = 0;
  double in_group = 0;
  for (const std::string& page : pages)
    for (const std::string& text : Lines(page)) {
      std::smatch m;
      if (std::regex_match(text, m, detail)) {
        ++line;
        if (line % 50 == 1) in_group = 0;
        in_group += line;
        ASSERT_EQ(std::stoi(m[1]), line);
        EXPECT_EQ(m[2], Money(line)) << text;
        EXPECT_EQ(std::stoi(m[3]), line) << text;  // the running count over the listing
        EXPECT_EQ(m[4], Money(in_group)) << text;  // the running sum within the group
        // The running sum starts afresh in the second group; carried on from the first it would be
        // 1.326,00.
        if (line == 51) EXPECT_EQ(m[4], "51,00");
      } else if (std::regex_match(text, m, foot)) {
        group_sums.push_back(m[1]);
      } else if (std::regex_match(text, m, total)) {
        totals.push_back(m[1]);
      }
    }
  EXPECT_EQ(line, 250);
  // The second group crosses from page 1 to page 2 and is summed whole.
  EXPECT_EQ(group_sums, (std::vector<std::string>{"1.275,00", "3.775,00", "6.275,00", "8.775,00",
                                                  "11.275,00"}));
  // The amounts are the line numbers, so the total is 250 * 251 / 2 = 31375, which is also what
  // the five group sums add up to.
  EXPECT_EQ(totals, std::vector<std::string>{"31.375,00"});
}

TEST_F(ComputedItems, CentsAddUpExactlyAndNegativeSumsUseThePicturesSection) {
  // Added as doubles these give about -2.8e-17, a negative amount to any
  // comparison of sign: the sum must be exactly 0.
  double as_doubles = 0.30 + -0.10 + -0.10 + -0.10;
  // Makes sure that plain doubles do go wrong on these amounts; otherwise the checks below would
  // prove nothing.
  ASSERT_LT(as_doubles, 0.0);

  auto l = MakeGroupedListing({4, 2}, {0.30, -0.10, -0.10, -0.10, -10.00, -2.50});
  std::vector<TPage> laid = LayoutReport(l->report);
  const TTextOp* g1 = AfterLabel(laid, "Suma grupo");
  ASSERT_NE(g1, nullptr);
  EXPECT_TRUE(g1->numeric);
  EXPECT_EQ(g1->number, 0.0);
  // The text is checked along with the number, because a sum a hair below zero could pick the
  // bracketed section of the picture.
  EXPECT_EQ(g1->text.toStdString(), "0,00");

  std::vector<std::string> pages = PdfPageTexts(l->report, dir_);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> sums;
  for (const std::string& text : Lines(pages[0]))
    if (text.rfind("Suma grupo", 0) == 0 || text.rfind("TOTAL", 0) == 0)
      sums.push_back(text.substr(text.find_last_of(' ') + 1));
  // The second group is -10.00 - 2.50 = -12.50, and as the first group adds exactly nothing, the
  // listing's total is the same figure.
  EXPECT_EQ(sums, (std::vector<std::string>{"0,00", "(12,50)", "(12,50)"}));
}

TEST_F(ComputedItems, NullsAddNothingButCountAsLines) {
  // NaN in the list of amounts stands for a NULL in that line.
  const double null = std::numeric_limits<double>::quiet_NaN();
  auto l = MakeGroupedListing({4}, {1.25, null, 2.50, null});
  l->report.summary.items.push_back(MakeComputed("Lineas", TCalc::Count, TCalcScope::Listing, 150));
  std::vector<TPage> laid = LayoutReport(l->report);
  const TTextOp* sum = AfterLabel(laid, "TOTAL");
  ASSERT_NE(sum, nullptr);
  // 1.25 + 2.50 = 3.75; a NaN that got into the sum would have spoilt it.
  EXPECT_EQ(sum->text.toStdString(), "3,75");
  // The count is read as the op right after the sum, so the sum must not be the last op of the
  // last page, where the summary is printed.
  ASSERT_TRUE(sum + 1 <= &laid.back().texts.back());
  EXPECT_EQ(sum[1].text.toStdString(), "4");
}

// The foot of model 347's sheets and of the books: the carry so far, and
// the count and sum of the page's own lines, which restart on each page;
// on the lines, their number on the page.
class PageFoot : public ComputedItems {
 protected:
  static double Amount(int line) { return line % 7 == 0 ? -line * 0.35 : line * 1.25; }

  void SetUp() override {
    std::vector<double> amounts;
    for (int i = 1; i <= 130; ++i) amounts.push_back(Amount(i));
    l_ = MakeGroupedListing({130}, amounts);
    TReport& r = l_->report;
    TItem number = MakeComputed("NumeroHoja", TCalc::Count, TCalcScope::Page, 140);
    number.width_mm = 15;
    r.body.detail.items.push_back(number);
    // The band is made high enough for two lines of text, the figures above and the page number
    // below.
    r.page_footer.height_mm = 10;
    r.page_footer.items[0].top_mm = 5;  // "Página n de m" on the second line
    r.page_footer.items.push_back(
        MakeItem(TItemKind::Label, "EtiquetaSigue", 0, 30, "SUMA Y SIGUE:"));
    // Listing scope in a page footer gives the sum up to the end of that page, which is what makes
    // it a carry.
    r.page_footer.items.push_back(MakeComputed("Arrastre", TCalc::Sum, TCalcScope::Listing, 30));
    r.page_footer.items.push_back(
        MakeItem(TItemKind::Label, "EtiquetaLineas", 70, 25, "LINEAS HOJA:"));
    TItem lines = MakeComputed("LineasHoja", TCalc::Count, TCalcScope::Page, 95);
    lines.width_mm = 12;
    r.page_footer.items.push_back(lines);
    r.page_footer.items.push_back(
        MakeItem(TItemKind::Label, "EtiquetaHoja", 115, 22, "SUMA HOJA:"));
    // This picture differs from the carry's on purpose of the check: it has no thousands point and
    // drops trailing zeros.
    TItem page_sum = MakeComputed("SumaHoja", TCalc::Sum, TCalcScope::Page, 137, "IMPORTE", "0.##");
    r.page_footer.items.push_back(page_sum);
  }

  struct TFoot {
    std::vector<int> lines;    // LINEA of the page's detail lines
    std::vector<int> numbers;  // their number on the page
    // These stay empty when the page printed no such text, and the tests use that to tell that a
    // foot was hidden.
    std::string carry, count, sum, description;
  };

  // Prints the listing and returns one entry per page, in page order, so that index 0 is page 1.
  std::vector<TFoot> Read() {
    static const std::regex detail(R"(^(\d+)\s+Linea \d+\s+\S+\s+(\d+)$)");
    static const std::regex foot(
        R"(^SUMA Y SIGUE:\s+(\S+)\s+LINEAS HOJA:\s+(\d+)\s+SUMA HOJA:\s+(\S+)$)");
    static const std::regex desc(R"(Página \d+ de \d+)");
    std::vector<TFoot> out;
    for (const std::string& page : PdfPageTexts(l_->report, dir_)) {
      TFoot f;
      for (const std::string& text : Lines(page)) {
        std::smatch m;
        if (std::regex_match(text, m, detail)) {
          f.lines.push_back(std::stoi(m[1]));
          f.numbers.push_back(std::stoi(m[2]));
        } else if (std::regex_match(text, m, foot)) {
          f.carry = m[1];
          f.count = m[2];
          f.sum = m[3];
        }
        // Searched for apart from the chain above and anywhere in the line, so the page number is
        // found even when the figures of the foot are hidden.
        if (std::regex_search(text, m, desc)) f.description = m[0];
      }
      out.push_back(std::move(f));
    }
    return out;
  }

  // Sum of the amounts of `lines` in cents, exactly.
  static long long Cents(const std::vector<int>& lines) {
    long long c = 0;
    for (int line : lines) c += std::llround(Amount(line) * 100);
    return c;
  }

  std::unique_ptr<TGroupedListing> l_;
};

TEST_F(PageFoot, CarryIsEverythingSoFarAndPageFiguresRestartOnEachPage) {
  std::vector<TFoot> pages = Read();
  ASSERT_EQ(pages.size(), 3u);
  std::vector<int> so_far;
  for (size_t p = 0; p < pages.size(); ++p) {
    const TFoot& f = pages[p];
    SCOPED_TRACE("page " + std::to_string(p + 1));
    ASSERT_FALSE(f.lines.empty());
    // This page's lines go in before the check, because the carry in the foot already includes
    // them.
    so_far.insert(so_far.end(), f.lines.begin(), f.lines.end());
    EXPECT_EQ(f.carry, Money(Cents(so_far) / 100.0));
    EXPECT_EQ(f.count, std::to_string(f.lines.size()));
    EXPECT_EQ(f.sum, quarix::db::FormatFloat("0.##", Cents(f.lines) / 100.0));
    for (size_t i = 0; i < f.numbers.size(); ++i) EXPECT_EQ(f.numbers[i], static_cast<int>(i + 1));
  }
  // The three pages together hold as many lines as the listing has.
  EXPECT_EQ(so_far.size(), 130u);
  EXPECT_EQ(pages[0].carry, Money(Cents(pages[0].lines) / 100.0));
}

TEST_F(PageFoot, HookHidesTheCarryOnTheLastPageAndKeepsThePageNumber) {
  l_->report.page_footer.before_print = [](TBandPrint& b) {
    if (!b.last_page) return;
    // Hides everything but the page number, so the band itself is still printed. Without the
    // labels Read finds no figures, and the carry of page 3 stays empty.
    for (const char* name :
         {"EtiquetaSigue", "Arrastre", "EtiquetaLineas", "LineasHoja", "EtiquetaHoja", "SumaHoja"})
      b.Item(name).visible = false;
  };
  std::vector<TFoot> pages = Read();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_FALSE(pages[0].carry.empty());
  EXPECT_FALSE(pages[1].carry.empty());
  EXPECT_TRUE(pages[2].carry.empty());
  EXPECT_EQ(pages[2].description, "Página 3 de 3");
}

TEST_F(PageFoot, FootLeftOffTheFirstPageStillCarriesItsLines) {
  std::vector<std::tuple<int, bool, bool>> told, told_header;
  l_->report.page_footer.before_print = [&](TBandPrint& b) {
    told.emplace_back(b.page, b.first_page, b.last_page);
    // Hiding the whole band takes the page number with it, but the sums must still take in the
    // lines of page 1.
    b.visible = !b.first_page;
  };
  l_->report.page_header.before_print = [&](TBandPrint& b) {
    told_header.emplace_back(b.page, b.first_page, b.last_page);
  };
  std::vector<TFoot> pages = Read();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[0].carry.empty());
  EXPECT_TRUE(pages[0].description.empty());
  EXPECT_EQ(pages[1].description, "Página 2 de 3");
  std::vector<int> so_far = pages[0].lines;
  so_far.insert(so_far.end(), pages[1].lines.begin(), pages[1].lines.end());
  EXPECT_EQ(pages[1].carry, Money(Cents(so_far) / 100.0));
  using T = std::tuple<int, bool, bool>;
  // Exactly one call per page, even though "Página n de m" needs the number of pages, and even for
  // the foot that is then hidden.
  EXPECT_EQ(told, (std::vector<T>{{1, true, false}, {2, false, false}, {3, false, true}}));
  // A header is printed before the lines of its page, and on page 3 it is not told that the page
  // is the last; only the foot is.
  EXPECT_EQ(told_header, (std::vector<T>{{1, true, false}, {2, false, false}, {3, false, false}}));
}

TEST_F(ComputedItems, OnAOnePageListingTheFootHookIsToldFirstAndLastAtOnce) {
  auto l = MakeGroupedListing({3});
  std::vector<std::tuple<int, bool, bool>> told;
  l->report.page_footer.before_print = [&](TBandPrint& b) {
    told.emplace_back(b.page, b.first_page, b.last_page);
  };
  LayoutReport(l->report);
  // Both flags are set in one call, so a hook that tests first_page before last_page takes the
  // first branch on a short listing.
  EXPECT_EQ(told, (std::vector<std::tuple<int, bool, bool>>{{1, true, true}}));
}

}  // namespace
}  // namespace quintaral::report
