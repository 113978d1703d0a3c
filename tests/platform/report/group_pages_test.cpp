// Groups that start a page of their own and groups kept whole on a page,
// read back from the PDF page by page.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <regex>

#include "listing_support.h"

namespace quintaral::report {
namespace {

using namespace testing;

// What a page shows, from its pdftotext lines.
struct TPageView {
  std::vector<std::string> lines;
  std::vector<std::string> group_heads;  // "G1" for each "Grupo: G1"
  std::vector<int> rows;                 // LINEA of each detail line
  int group_feet = 0;
  std::string description;  // "Página n de m"
};

std::vector<TPageView> Views(const std::vector<std::string>& pages) {
  static const std::regex head(R"(^Grupo:\s+(G\d+)$)");
  static const std::regex row(R"(^(\d+)\s+Linea \d+)");
  static const std::regex desc(R"(Página \d+ de \d+)");
  std::vector<TPageView> out;
  for (const std::string& page : pages) {
    TPageView v;
    v.lines = Lines(page);
    for (const std::string& line : v.lines) {
      std::smatch m;
      if (std::regex_search(line, m, head)) v.group_heads.push_back(m[1]);
      if (std::regex_search(line, m, row)) v.rows.push_back(std::stoi(m[1]));
      if (line.find("Suma grupo") != std::string::npos) ++v.group_feet;
      if (std::regex_search(line, m, desc)) v.description = m[0];
    }
    out.push_back(std::move(v));
  }
  return out;
}

class GroupPages : public ::testing::Test {
 protected:
  TSpanishNumbers numbers_;
  QTemporaryDir dir_;
};

TEST_F(GroupPages, EachGroupAskedToBreakStartsItsOwnPageWithoutEmptyPages) {
  auto l = MakeGroupedListing({8, 3, 70, 5, 2});
  // A title first: the first group still shares the title's page.
  l->report.title.height_mm = 5;
  l->report.title.items.push_back(MakeItem(TItemKind::Label, "Titulo", 0, 100, "TITULO"));
  l->group().new_page = true;
  std::vector<TPageView> pages = Views(PdfPageTexts(l->report, dir_));
  ASSERT_GE(pages.size(), 5u);
  EXPECT_EQ(PdfInfoPages(dir_), static_cast<int>(pages.size()));
  std::vector<std::string> heads;
  for (size_t p = 0; p < pages.size(); ++p) {
    const TPageView& v = pages[p];
    SCOPED_TRACE("page " + std::to_string(p + 1));
    EXPECT_FALSE(v.rows.empty()) << "empty page";
    ASSERT_GE(v.lines.size(), 2u);
    EXPECT_EQ(v.lines[0], "LISTADO DE PRUEBA");
    size_t first = p == 0 ? 2 : 1;  // after the page header (and the title)
    if (p == 0) EXPECT_EQ(v.lines[1], "TITULO");
    if (!v.group_heads.empty()) {
      // A group header is the first line after the page header, and only one per page.
      EXPECT_TRUE(std::regex_match(v.lines[first], std::regex("Grupo:\\s+" + v.group_heads[0])))
          << v.lines[first];
      EXPECT_EQ(v.group_heads.size(), 1u);
    }
    heads.insert(heads.end(), v.group_heads.begin(), v.group_heads.end());
    EXPECT_EQ(v.description,
              "Página " + std::to_string(p + 1) + " de " + std::to_string(pages.size()));
  }
  EXPECT_EQ(heads, (std::vector<std::string>{"G1", "G2", "G3", "G4", "G5"}));
  // The 70-line group runs over two pages: six pages in all.
  EXPECT_EQ(pages.size(), 6u);
}

TEST_F(GroupPages, WithoutTheRequestGroupsRunOn) {
  auto l = MakeGroupedListing({8, 3, 5, 5, 2});
  std::vector<TPageView> pages = Views(PdfPageTexts(l->report, dir_));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].group_heads.size(), 5u);
  EXPECT_EQ(pages[0].rows.size(), 23u);
}

// Groups of a header, 12 lines and a footer on pages whose body holds 40.
TEST_F(GroupPages, GroupsKeptTogetherAreNeverSplitAndPagesEndWithAWholeGroup) {
  auto l = MakeGroupedListing({12, 12, 12, 12, 12, 12, 12});
  SetBodyLines(l->report, 40);
  l->group().keep_together = true;
  std::vector<TPageView> pages = Views(PdfPageTexts(l->report, dir_));
  ASSERT_EQ(pages.size(), 4u);  // two groups of 14 bands per page; the summary fits on the last
  int next_row = 1;
  for (size_t p = 0; p < pages.size(); ++p) {
    const TPageView& v = pages[p];
    SCOPED_TRACE("page " + std::to_string(p + 1));
    EXPECT_EQ(v.group_heads.size(), static_cast<size_t>(v.group_feet));
    EXPECT_EQ(v.rows.size(), v.group_heads.size() * 12);
    for (int row : v.rows) EXPECT_EQ(row, next_row++);
    // The last body line of the page closes a group (or is the summary).
    std::string last_body = v.lines[v.lines.size() - 2];
    EXPECT_TRUE(last_body.find("Suma grupo") != std::string::npos ||
                last_body.find("TOTAL") != std::string::npos)
        << last_body;
    EXPECT_EQ(v.description, "Página " + std::to_string(p + 1) + " de 4");
  }
  EXPECT_EQ(next_row, 85);
}

TEST_F(GroupPages, AGroupTallerThanAPageStartsANewPageAndIsCut) {
  auto l = MakeGroupedListing({12, 60, 12});
  SetBodyLines(l->report, 40);
  l->group().keep_together = true;
  std::vector<TPageView> pages = Views(PdfPageTexts(l->report, dir_));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].group_heads, std::vector<std::string>{"G1"});
  EXPECT_EQ(pages[0].rows.size(), 12u);
  // G2 starts at the top of page 2, fills it and goes on on page 3, where
  // G3 still fits whole after it.
  EXPECT_EQ(pages[1].group_heads, std::vector<std::string>{"G2"});
  EXPECT_EQ(pages[1].lines[1].rfind("Grupo:", 0), 0u);
  EXPECT_EQ(pages[1].rows.size(), 39u);
  EXPECT_EQ(pages[1].group_feet, 0);
  EXPECT_EQ(pages[2].group_heads, std::vector<std::string>{"G3"});
  EXPECT_EQ(pages[2].rows.size(), 33u);
  EXPECT_EQ(pages[2].group_feet, 2);
}

TEST_F(GroupPages, WithoutKeepTogetherGroupsAreCutWhereThePageEnds) {
  auto l = MakeGroupedListing({12, 12, 12, 12});
  SetBodyLines(l->report, 40);
  std::vector<TPageView> pages = Views(PdfPageTexts(l->report, dir_));
  ASSERT_EQ(pages.size(), 2u);
  // 40 bands: two whole groups (28) then G3's header and 11 of its lines.
  EXPECT_EQ(pages[0].group_heads.size(), 3u);
  EXPECT_EQ(pages[0].group_feet, 2);
  EXPECT_EQ(pages[0].rows.size(), 35u);
}

}  // namespace
}  // namespace quintaral::report
