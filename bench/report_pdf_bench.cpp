// Lays out a 10,000-row listing and writes it to PDF, beside the time Qt's
// own rich-text printing takes for the same rows as an HTML table; then the
// same listing as the books print it (five groups with their sums, a
// running order number, the page foot's carry and the total) against the
// plain one. Prints one table; run it on an idle machine.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/report/export.h"
#include "platform/report/layout.h"
#include "platform/report/pipeline.h"
#include "platform/report/writers.h"

namespace {

using namespace quintaral::report;

// Row count shared by the pipeline, the HTML table and the rows/s figure, so both sides lay out
// the same amount. The heading printed in main spells out 10,000 as text and does not follow this
// constant.
constexpr int kRows = 10000;
constexpr int kGroups = 5;

// Takes a zero-based row. Multiplying before the integer division gives equal blocks of 2,000: row
// 1999 gives 9995 / 10000 + 1 = 1, row 2000 gives 2, and the last row, 9999, gives 5.
std::string Group(int row) { return "Grupo " + std::to_string(row * kGroups / kRows + 1); }

std::string Concept(int i) { return "Apunte de prueba número " + std::to_string(i); }
// Takes a one-based number and gives a repeatable amount from -250.00 to 749.99, so both signs of
// the display format are exercised: 1 gives 0.37 - 250 = -249.63, and 10000 gives 700.00 - 250 =
// 450.00.
double Amount(int i) { return (i * 37 % 100000) / 100.0 - 250.0; }

class TRowsPipeline : public TPipeline {
 public:
  TRowsPipeline() : TPipeline("ppDiario", "Diario") {}

 protected:
  // The assignment inside the test rewinds the cursor, so each layout of the same report can start
  // again from row 0.
  bool DoFirst() override { return (row_ = 0) < kRows; }
  // Steps before testing: from the last row, 9999, row_ becomes 10000 and DoHasCurrentRow turns
  // false as well.
  bool DoNext() override { return ++row_ < kRows; }
  bool DoHasCurrentRow() const override { return row_ < kRows; }
  // Computes each value from row_ alone, so no row data is stored. CODIGO, CONCEPTO and IMPORTE
  // use the one-based number, as the HTML loop in main does, while Group takes the zero-based row:
  // at row_ 2000 the code is 2001 and the group "Grupo 2". An unknown field returns false and
  // leaves *v untouched.
  bool DoValue(const std::string& field, TFieldValue* v) const override {
    if (field == "CODIGO")
      *v = TFieldValue::Number(row_ + 1);
    else if (field == "CONCEPTO")
      *v = TFieldValue::Text(Concept(row_ + 1));
    else if (field == "IMPORTE")
      *v = TFieldValue::Number(Amount(row_ + 1));
    else if (field == "GRUPO")
      *v = TFieldValue::Text(Group(row_));
    else
      return false;
    return true;
  }
  void DoCopyRow(TRowValues* row) const override {
    // These names must stay in step with DoValue. Its result is not checked here, so a name it
    // does not know would be added with a default value.
    for (const char* f : {"CODIGO", "CONCEPTO", "IMPORTE", "GRUPO"}) {
      TFieldValue v;
      DoValue(f, &v);
      row->emplace_back(f, v);
    }
  }
  // There is one slot only: a second save replaces the first, so nested saves are not kept.
  void DoSavePosition() override { saved_ = row_; }
  void DoRestorePosition() override { row_ = saved_; }

 private:
  int row_ = 0, saved_ = 0;
};

TItem Field(const char* field, double left, double width, THAlign align) {
  TItem item;
  item.kind = TItemKind::FieldText;
  item.field = field;
  item.left_mm = left;
  item.width_mm = width;
  item.height_mm = 5;
  item.align = align;
  return item;
}

double Seconds(QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

TItem Label(const char* text, double left, double width) {
  TItem item;
  item.kind = TItemKind::Label;
  item.text = text;
  item.left_mm = left;
  item.width_mm = width;
  item.height_mm = 5;
  return item;
}

TItem Computed(TCalc calc, TCalcScope scope, double left, double width) {
  TItem item;
  item.kind = TItemKind::Computed;
  item.calc = calc;
  item.scope = scope;
  item.field = "IMPORTE";
  // Only sums take the money format; a count keeps an empty one, although its field is also set to
  // IMPORTE.
  item.display_format = calc == TCalc::Sum ? ",0.00;-,0.00" : "";
  item.left_mm = left;
  item.width_mm = width;
  item.height_mm = 5;
  item.align = THAlign::Right;
  return item;
}

// The books' figures on the plain listing: a group per GRUPO with its sum,
// the running order number on every line, "SUMA Y SIGUE:" with the carry in
// the page foot and the total in the summary.
void AddListingFigures(TReport& report) {
  TGroup group;
  group.field = "GRUPO";
  group.header.height_mm = 6;
  group.header.items = {Label("Grupo:", 0, 20), Field("GRUPO", 20, 60, THAlign::Left)};
  group.footer.height_mm = 6;
  group.footer.items = {Label("Suma del grupo:", 90, 40),
                        Computed(TCalc::Sum, TCalcScope::Group, 130, 40)};
  report.body.groups.push_back(std::move(group));
  // Starts at 172 mm, just right of the IMPORTE column, which ends at 170.
  report.body.detail.items.push_back(Computed(TCalc::Count, TCalcScope::Listing, 172, 18));
  report.page_footer.items.push_back(Label("SUMA Y SIGUE:", 60, 30));
  // Ends at 130 mm, clear of the page description that main puts in the same footer at 140.
  report.page_footer.items.push_back(Computed(TCalc::Sum, TCalcScope::Listing, 90, 40));
  report.summary.height_mm = 6;
  report.summary.items = {Label("T O T A L :", 90, 40),
                          Computed(TCalc::Sum, TCalcScope::Listing, 130, 40)};
}

// The best of a few layouts, so that one disturbed run does not decide.
double BestLayoutSeconds(TReport& report, size_t* pages) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    *pages = LayoutReport(report).size();
    best = std::min(best, Seconds(t));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Declared before the report, which is given its address, so it is destroyed after it.
  TRowsPipeline rows;
  TReport report;
  report.name = "Bench";
  report.AddPipeline(&rows);
  TItem title;
  title.kind = TItemKind::Label;
  title.text = "Listado de prueba";
  title.width_mm = 100;
  title.height_mm = 8;
  report.title.height_mm = 10;
  report.title.items.push_back(title);
  // Must match the name that TRowsPipeline passes to its base class.
  report.body.pipeline = "ppDiario";
  report.body.detail.items = {Field("CODIGO", 0, 15, THAlign::Right),
                              Field("CONCEPTO", 20, 100, THAlign::Left),
                              Field("IMPORTE", 130, 40, THAlign::Right)};
  report.body.detail.items[2].display_format = ",0.00;-,0.00";
  TItem desc;
  desc.kind = TItemKind::SystemValue;
  desc.system_value = TSystemValue::PageDescription;
  desc.left_mm = 140;
  desc.width_mm = 50;
  desc.height_mm = 5;
  report.page_footer.height_mm = 6;
  report.page_footer.items.push_back(desc);

  LayoutReport(report);  // warm the font caches
  QElapsedTimer t;
  t.start();
  std::vector<TPage> pages = LayoutReport(report);
  const double layout_s = Seconds(t);
  // Both PDFs go to memory, so disk speed does not enter the times.
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  t.restart();
  WritePdf(report, pages, pdf);
  const double write_s = Seconds(t);

  QString html = "<table>";
  for (int i = 1; i <= kRows; ++i)
    html += QString("<tr><td align=\"right\">%1</td><td>%2</td><td align=\"right\">%3</td></tr>")
                .arg(i)
                .arg(QString::fromStdString(Concept(i)))
                .arg(Amount(i), 0, 'f', 2);
  html += "</table>";
  // Restarted after the HTML string is built, so Qt's time covers parsing and printing but not the
  // string building.
  t.restart();
  QTextDocument doc;
  doc.setHtml(html);
  QBuffer qt_pdf;
  qt_pdf.open(QIODevice::WriteOnly);
  QPdfWriter writer(&qt_pdf);
  writer.setPageSize(QPageSize(QPageSize::A4));
  doc.print(&writer);
  const double qt_s = Seconds(t);

  std::printf("%-44s %10s\n", "report_pdf_bench (10,000 rows)", "value");
  std::printf("%-44s %10zu\n", "pages", pages.size());
  std::printf("%-44s %10.3f\n", "layout, s", layout_s);
  std::printf("%-44s %10.0f\n", "layout, rows/s (target >= 5,000)", kRows / layout_s);
  std::printf("%-44s %10.3f\n", "PDF writing, s", write_s);
  std::printf("%-44s %10.3f\n", "ours: layout + PDF, s", layout_s + write_s);
  std::printf("%-44s %10.3f\n", "QTextDocument::print of the HTML table, s", qt_s);
  std::printf("%-44s %10.2f\n", "ratio ours / Qt (target <= 2)", (layout_s + write_s) / qt_s);
  std::printf("%-44s %10lld\n", "our PDF, bytes", static_cast<long long>(pdf.size()));

  size_t plain_pages = 0, books_pages = 0;
  // Must run before AddListingFigures, which alters this same report.
  const double plain_s = BestLayoutSeconds(report, &plain_pages);
  AddListingFigures(report);
  const double books_s = BestLayoutSeconds(report, &books_pages);
  std::printf("%-44s %10zu\n", "books' listing: pages", books_pages);
  std::printf("%-44s %10.3f\n", "plain listing: layout, best of 3, s", plain_s);
  std::printf("%-44s %10.3f\n", "books' listing: layout, best of 3, s", books_s);
  std::printf("%-44s %10.2f\n", "ratio books' / plain (target <= 1.3)", books_s / plain_s);
  if (argc > 1) {
    QFile out(argv[1]);
    // Writes the PDF of the plain listing, made before the group figures were added.
    if (out.open(QIODevice::WriteOnly)) out.write(pdf.data());
  }
  // The targets are only printed: the exit code is 0 whatever the ratios are.
  return 0;
}
