/*
 * Checks how a report definition becomes pages of positioned texts: pagination, margins, groups,
 * master and detail sections, growing memos, rich text and system values. Reports are built by
 * hand or by MakeListing and passed to LayoutReport, and the texts are then read in visual order
 * with Texts or counted with Count. The in-memory pipelines expose their position and open state,
 * so tests can check what a layout leaves behind after success, failure or cancellation. The float
 * formatter and the rich text reader are static settings of TReport, so a test that sets one puts
 * nullptr back afterwards.
 */
#include "platform/report/layout.h"

#include <gtest/gtest.h>

#include <QTextDocument>
#include <set>

#include "platform/report/fonts.h"
#include "report_test_support.h"

namespace quintaral::report {
namespace {

using testing::MakeListing;
using testing::RowText;
using testing::TMemoryPipeline;

// All texts of a page, top to bottom, left to right.
std::vector<std::string> Texts(const TPage& page) {
  // Pointers avoid copying the texts and stay valid because the page outlives this call.
  std::vector<const TTextOp*> ops;
  for (const TTextOp& t : page.texts) ops.push_back(&t);
  // Boxes whose tops differ by up to half a point count as one line and are ordered by x: tops of
  // 100.0 and 100.3 share a line, 100.0 and 101.0 do not.
  std::stable_sort(ops.begin(), ops.end(), [](const TTextOp* a, const TTextOp* b) {
    return a->box.y < b->box.y - 0.5 ||
           (std::abs(a->box.y - b->box.y) <= 0.5 && a->box.x < b->box.x);
  });
  std::vector<std::string> out;
  for (const TTextOp* t : ops) out.push_back(t->text.toStdString());
  return out;
}

// Compares whole texts, not parts of them, and counts a text twice if it stands twice on a page.
int Count(const std::vector<TPage>& pages, const std::string& text) {
  int n = 0;
  for (const TPage& p : pages)
    for (const TTextOp& t : p.texts) n += t.text.toStdString() == text;
  return n;
}

TEST(ReportLayout, ListingPaginatesWithHeaderFooterAndTitleOnce) {
  auto l = MakeListing(250);
  std::vector<TPage> pages = LayoutReport(l->report);
  ASSERT_GT(pages.size(), 3u);
  // A4 in points: 210 / 25.4 * 72 = 595.28 and 297 / 25.4 * 72 = 841.89.
  EXPECT_NEAR(pages[0].width, 595.28, 0.01);
  EXPECT_NEAR(pages[0].height, 841.89, 0.01);
  EXPECT_EQ(Count(pages, "Listado de apuntes del diario"), 1);
  // Together with the check of texts.front() on each page below, this total proves exactly one
  // company line per page.
  EXPECT_EQ(Count(pages, "Empresa Demo"), static_cast<int>(pages.size()));
  const int n = static_cast<int>(pages.size());
  for (int p = 0; p < n; ++p) {
    std::vector<std::string> texts = Texts(pages[p]);
    EXPECT_EQ(texts.front(), "Empresa Demo");
    EXPECT_EQ(texts.back(), "Página " + std::to_string(p + 1) + " de " + std::to_string(n));
    for (const TTextOp& t : pages[p].texts) {
      // A margin of 6.35 mm is 18 points, so on a page 841.89 high the texts must lie between 18
      // and 823.89. The 0.01 allows for rounding.
      EXPECT_GE(t.box.y, 6.35 * kPointsPerMm - 0.01);
      EXPECT_LE(t.box.bottom(), pages[p].height - 6.35 * kPointsPerMm + 0.01)
          << t.text.toStdString();
    }
  }
  // Every row once, in order, across the pages.
  int next = 1;
  // next moves on only when the awaited row turns up, so a missing or misplaced row stops it there
  // and 251 is reached only if all 250 came in order.
  for (const TPage& p : pages)
    for (const std::string& t : Texts(p))
      if (next <= 250 && t == RowText(next)) ++next;
  EXPECT_EQ(next, 251);
  // The walk put the data back where it stood.
  EXPECT_EQ(l->rows->position, 0u);
  EXPECT_EQ(l->company->position, 1u);
  EXPECT_FALSE(l->rows->is_open());
}

TEST(ReportLayout, LandscapeSwapsPageSides) {
  auto l = MakeListing(3);
  l->report.page.orientation = TOrientation::Landscape;
  std::vector<TPage> pages = LayoutReport(l->report);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_GT(pages[0].width, pages[0].height);
}

TEST(ReportLayout, EmptyPipelinePrintsTitleAndFooterOnOnePage) {
  auto l = MakeListing(0);
  std::vector<TPage> pages = LayoutReport(l->report);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Count(pages, "Listado de apuntes del diario"), 1);
  EXPECT_EQ(Count(pages, "Página 1 de 1"), 1);
}

TEST(ReportLayout, NumbersGoThroughTheFormatterWithTheItemsPicture) {
  auto l = MakeListing(2);
  std::vector<std::string> formats;
  // The formatter records the picture it is given and returns a recognisable text: 1234.5 * 100
  // gives "<123450>". It refers to the local vector formats, so it must be removed before that
  // goes out of scope.
  TReport::SetFloatFormatter([&](const std::string& f, double v) {
    formats.push_back(f);
    return "<" + std::to_string(static_cast<long long>(v * 100)) + ">";
  });
  std::vector<TPage> pages = LayoutReport(l->report);
  TReport::SetFloatFormatter(nullptr);
  EXPECT_EQ(Count(pages, "<123450>"), 1);
  EXPECT_NE(std::find(formats.begin(), formats.end(), ",0.00;-,0.00"), formats.end());
  // Besides the formatted text the operation must carry the raw value, so that 1234.5 can still be
  // used as a number whatever the formatter made of it.
  bool numeric_found = false;
  for (const TTextOp& t : pages[0].texts)
    if (t.text == "<123450>") numeric_found = t.numeric && t.number == 1234.5;
  EXPECT_TRUE(numeric_found);
}

TEST(ReportLayout, PositionIsRestoredWhenTheLayoutFails) {
  auto l = MakeListing(20);
  // Starting from a position other than 0 tells a real restore from a plain rewind to the first
  // row.
  l->rows->position = 7;
  l->report.body.detail.items[1].field = "NO_EXISTE";
  try {
    LayoutReport(l->report);
    FAIL() << "an unknown field must fail";
  } catch (const std::runtime_error& e) {
    // The message has to name the unknown field as well as "Diario3", so both are looked for.
    EXPECT_NE(std::string(e.what()).find("NO_EXISTE"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Diario3"), std::string::npos);
  }
  EXPECT_EQ(l->rows->position, 7u);
  EXPECT_EQ(l->company->position, 1u);
  EXPECT_FALSE(l->rows->is_open());
  EXPECT_FALSE(l->company->is_open());
}

TEST(ReportLayout, MemoGrowsTheBandAndBreaksAcrossPages) {
  TReport r;
  std::string long_text;
  // Each numbered line should become a text of its own, so the loop below can follow the numbers
  // over the page break. 150 lines do not fit on one page, though the item is declared only 5 mm
  // high.
  for (int i = 1; i <= 150; ++i) long_text += "Línea " + std::to_string(i) + "\n";
  TItem memo;
  memo.kind = TItemKind::Memo;
  memo.width_mm = 100;
  memo.height_mm = 5;
  memo.stretch = true;
  memo.text = long_text;
  // No pipeline is set on the body, and the detail band is still expected once.
  r.body.detail.items.push_back(memo);
  TItem after;
  after.kind = TItemKind::Label;
  after.text = "Fin";
  after.width_mm = 20;
  after.height_mm = 5;
  r.summary.height_mm = 5;
  r.summary.items.push_back(after);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_GE(pages.size(), 2u);
  int next = 1;
  for (const TPage& p : pages) {
    for (const std::string& t : Texts(p))
      if (t == "Línea " + std::to_string(next)) ++next;
    for (const TTextOp& t : p.texts)
      EXPECT_LE(t.box.bottom(), p.height - 6.35 * kPointsPerMm + 0.01);
  }
  EXPECT_EQ(next, 151);
  EXPECT_EQ(Texts(pages.back()).back(), "Fin");
}

TEST(ReportLayout, WrapsLongMemoLinesWithinTheItemWidth) {
  TReport r;
  TItem memo;
  memo.kind = TItemKind::Memo;
  memo.width_mm = 40;
  memo.height_mm = 5;
  memo.stretch = true;
  memo.text = "Observaciones de la empresa que no caben en una sola línea del informe";
  r.body.detail.items.push_back(memo);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_GT(pages[0].texts.size(), 1u);
  QString joined;
  for (const TTextOp& t : pages[0].texts) {
    // 40 mm are 113.39 points. Measuring each piece with its own font checks the wrapping itself,
    // not just the number of lines.
    EXPECT_LE(TextWidth(t.font, t.text), 40 * kPointsPerMm + 0.01);
    joined += (joined.isEmpty() ? "" : " ") + t.text;
  }
  // Joining the pieces with single blanks must give the original text back, so a break uses up the
  // blank and loses or repeats no word.
  EXPECT_EQ(joined.toStdString(), memo.text);
}

TEST(ReportLayout, GroupsBreakOnTheFieldWithHeaderAndFooter) {
  std::vector<TMemoryPipeline::Row> rows;
  for (const char* g : {"A", "A", "B", "C", "C"})
    rows.push_back({{"G", TFieldValue::Text(g)}, {"X", TFieldValue::Text(std::string("x") + g)}});
  TMemoryPipeline p("pp", "Datos", rows);
  TReport r;
  r.AddPipeline(&p);
  r.body.pipeline = "pp";
  TGroup group;
  group.field = "G";
  TItem h;
  h.kind = TItemKind::FieldText;
  h.field = "G";
  h.width_mm = 30;
  h.height_mm = 5;
  group.header.items.push_back(h);
  TItem f = h;
  f.kind = TItemKind::FieldText;
  // The footer starts as a copy of the header item and is then switched to field X, whose value
  // tells which group's row was current when it was printed.
  group.footer.items.push_back(f);
  group.footer.items[0].field = "X";
  r.body.groups.push_back(group);
  TItem d = h;
  d.field = "X";
  d.left_mm = 40;
  r.body.detail.items.push_back(d);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_EQ(pages.size(), 1u);
  // Footers show the last row of the group that ends.
  EXPECT_EQ(Texts(pages[0]), (std::vector<std::string>{"A", "xA", "xA", "xA", "B", "xB", "xB", "C",
                                                       "xC", "xC", "xC"}));
}

TEST(ReportLayout, MasterDetailPrintsEveryMasterOnceAlsoWithoutDetails) {
  TMemoryPipeline master(
      "ppProv", "Provisiones",
      {{{"ID", TFieldValue::Number(1)}, {"N", TFieldValue::Text("Provisión 1")}},
       {{"ID", TFieldValue::Number(2)}, {"N", TFieldValue::Text("Provisión 2")}},
       {{"ID", TFieldValue::Number(3)}, {"N", TFieldValue::Text("Provisión 3")}}});
  TMemoryPipeline detail(
      "ppProvSupl", "Suplidos",
      {{{"PROV", TFieldValue::Number(1)}, {"S", TFieldValue::Text("Suplido 1a")}},
       {{"PROV", TFieldValue::Number(3)}, {"S", TFieldValue::Text("Suplido 3a")}},
       {{"PROV", TFieldValue::Number(1)}, {"S", TFieldValue::Text("Suplido 1b")}},
       {{"PROV", TFieldValue::Number(3)}, {"S", TFieldValue::Text("Suplido 3b")}}});
  // Links ID of the master to PROV of the detail. The detail rows alternate between 1 and 3, so
  // they must be picked by value, not by reading on until the value changes; master 2 has none.
  detail.SetMaster(&master, {"ID"}, {"PROV"});
  TReport r;
  r.AddPipeline(&master);
  r.AddPipeline(&detail);
  r.body.pipeline = "ppProv";
  TItem m;
  m.kind = TItemKind::FieldText;
  m.field = "N";
  m.width_mm = 50;
  m.height_mm = 5;
  r.body.detail.items.push_back(m);
  r.body.child = std::make_unique<TSection>();
  // The body names its pipeline by the first constructor string, "ppProv", and the child by the
  // second, "Suplidos", so the layout has to find a pipeline under either one.
  r.body.child->pipeline = "Suplidos";
  TItem s = m;
  s.field = "S";
  s.left_mm = 10;
  r.body.child->detail.items.push_back(s);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Texts(pages[0]),
            (std::vector<std::string>{"Provisión 1", "Suplido 1a", "Suplido 1b", "Provisión 2",
                                      "Provisión 3", "Suplido 3a", "Suplido 3b"}));
  EXPECT_FALSE(master.is_open());
  EXPECT_FALSE(detail.is_open());
}

TEST(ReportLayout, SystemValuesUseTheGivenPrintTime) {
  TReport r;
  for (TSystemValue v :
       {TSystemValue::PrintDate, TSystemValue::PrintTime, TSystemValue::PageNumber}) {
    TItem item;
    item.kind = TItemKind::SystemValue;
    item.system_value = v;
    item.width_mm = 40;
    item.height_mm = 5;
    // The size is read before the item is added, so the tops are 0, 6 and 12 mm and Texts returns
    // the values in loop order. The last item ends at 17 mm, within the 20 mm footer.
    item.top_mm = 6.0 * r.page_footer.items.size();
    r.page_footer.items.push_back(item);
  }
  r.page_footer.height_mm = 20;
  TLayoutOptions options;
  options.print_time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
  std::vector<TPage> pages = LayoutReport(r, options);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> texts = Texts(pages[0]);
  ASSERT_EQ(texts.size(), 3u);
  // Looks for day and month separately, which leaves their order and the separator open. A fixed
  // print time keeps the result independent of the clock.
  EXPECT_NE(texts[0].find("05"), std::string::npos);
  EXPECT_NE(texts[0].find("03"), std::string::npos);
  EXPECT_EQ(texts[1].substr(0, 5), "14:07");
  EXPECT_EQ(texts[2], "1");
}

TEST(ReportLayout, LayoutCanBeCancelledBetweenPages) {
  auto l = MakeListing(250);
  TLayoutOptions options;
  int seen = 0;
  options.on_page = [&](int page) {
    seen = page;
    // Page 1 returns true and the layout goes on; page 2 returns false and stops it. As seen stays
    // at 2, no later page was reported.
    return page < 2;
  };
  EXPECT_THROW(LayoutReport(l->report, options), TLayoutCancelled);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(l->rows->position, 0u);
}

TEST(ReportModel, DeviceNamesInAnyCase) {
  struct Case {
    const char* text;
    bool ok;
    TDeviceType device;
  } cases[] = {{"Screen", true, TDeviceType::Screen},     {"dtScreen", true, TDeviceType::Screen},
               {"SCREEN", true, TDeviceType::Screen},     {"Printer", true, TDeviceType::Printer},
               {"dtprinter", true, TDeviceType::Printer}, {"Fax", false, TDeviceType::Screen},
               {"", false, TDeviceType::Screen}};
  for (const Case& c : cases) {
    // Since d starts as Screen, it is the Printer cases that prove the parser writes its result.
    // For refused names the value is not checked.
    TDeviceType d = TDeviceType::Screen;
    EXPECT_EQ(ParseDeviceType(c.text, &d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.device) << c.text;
    }
  }
}

}  // namespace
}  // namespace quintaral::report

namespace quintaral::report {
namespace {

TEST(ReportLayout, RichTextBecomesStyledLinesThatGrowTheBand) {
  // The reader stands in for the RTF one: it fills the document the same way.
  TReport::SetRichTextReader([](const std::string& text, QTextDocument& doc) {
    doc.setHtml(QString::fromStdString(text));
  });
  TReport r;
  TItem rich;
  rich.kind = TItemKind::RichText;
  rich.width_mm = 60;
  rich.height_mm = 5;
  rich.stretch = true;
  rich.text =
      "<p><b>Negrita</b> y normal</p><p>Un segundo párrafo bastante más largo que la anchura "
      "del elemento, que ha de partirse en varias líneas</p>";
  r.body.detail.items.push_back(rich);
  TItem below;
  below.kind = TItemKind::Label;
  below.text = "Debajo";
  below.top_mm = 10;
  below.width_mm = 30;
  below.height_mm = 5;
  r.summary.height_mm = 5;
  r.summary.items.push_back(below);
  std::vector<TPage> pages = LayoutReport(r);
  // Left in place, the reader would take the RTF source of the next test for HTML.
  TReport::SetRichTextReader(nullptr);
  ASSERT_EQ(pages.size(), 1u);
  const TTextOp* bold = nullptr;
  double lowest_rich = 0, summary_top = 0;
  std::set<double> line_tops;
  for (const TTextOp& t : pages[0].texts) {
    if (t.text == "Negrita") bold = &t;
    if (t.text == "Debajo") {
      summary_top = t.box.y;
      continue;
    }
    lowest_rich = std::max(lowest_rich, t.box.bottom());
    // Pieces of different style on one line share a top, so the set counts lines, not pieces. At
    // least 3 are due: one for the first paragraph and two for the wrapped second.
    line_tops.insert(std::round(t.box.y));
    // The right limit is the margin of 18 points plus 60 mm, 170.08 points, plus half a point of
    // tolerance: 188.58.
    EXPECT_LE(t.box.right(), 6.35 * kPointsPerMm + 60 * kPointsPerMm + 0.5) << t.text.toStdString();
  }
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(bold->font.bold);
  EXPECT_GE(line_tops.size(), 3u);
  EXPECT_GT(summary_top, lowest_rich - 0.01);
}

TEST(ReportLayout, RtfIsReadByThePlatformReader) {
  TReport r;
  TItem rich;
  rich.kind = TItemKind::RichText;
  rich.width_mm = 80;
  rich.height_mm = 5;
  rich.stretch = true;
  // The braces around \b limit bold to "Negrita", \par ends a paragraph, and \'ed is the byte ED,
  // which is í in code page 1252.
  rich.text =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 {\\b Negrita} "
      "normal\\par Segunda l\\'ednea\\par}";
  r.body.detail.items.push_back(rich);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> texts = Texts(pages[0]);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Negrita");
  // The text also ends with \par, so this checks that no empty text follows the last paragraph.
  EXPECT_EQ(texts.back(), "Segunda línea");
  bool bold_found = false;
  for (const TTextOp& t : pages[0].texts)
    if (t.text == "Negrita") bold_found = t.font.bold;
  EXPECT_TRUE(bold_found);
}

}  // namespace
}  // namespace quintaral::report

namespace quintaral::report {
namespace {

TEST(ReportLayout, HeaderAndFooterFillingThePageAreRefused) {
  TReport r;
  // 150 + 134.3 + 2 * 6.35 = 297 mm, the height of A4, which leaves the body 0 mm. A memo that
  // continues on the next page would never find room for a line, so the layout must throw.
  r.page_header.height_mm = 150;
  r.page_footer.height_mm = 134.3;  // with the margins, exactly the page
  TItem memo;
  memo.kind = TItemKind::Memo;
  memo.stretch = true;
  memo.width_mm = 50;
  memo.text = "a\nb\nc";
  r.body.detail.items.push_back(memo);
  EXPECT_THROW(LayoutReport(r), std::runtime_error);
}

}  // namespace
}  // namespace quintaral::report
