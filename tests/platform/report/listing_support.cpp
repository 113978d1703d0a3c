/*
 * Builds a small grouped listing in memory and reads its PDF back as text, so that a test can
 * compare what landed on each page. MakeGroupedListing turns group sizes and amounts into pipeline
 * rows and assembles the bands with MakeItem and MakeComputed; SetBodyLines may then fix how many
 * bands fit on a page. PdfPageTexts writes the file that PdfInfoPages later opens, so it has to
 * run first, with the same folder and name.
 */
#include "listing_support.h"

#include <QFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/report/export.h"

namespace quintaral::report::testing {

// Copies the whole settings first, so that the two separators change and the rest stays as it was.
// The destructor puts that copy back, so nested objects must end in the reverse order of their
// creation.
TSpanishNumbers::TSpanishNumbers() : saved_(quarix::GetFormatSettings()) {
  quarix::TFormatSettings s = saved_;
  s.decimal_separator = ',';
  s.thousand_separator = '.';
  quarix::SetFormatSettings(s);
}

TSpanishNumbers::~TSpanishNumbers() { quarix::SetFormatSettings(saved_); }

// The kind decides where the last argument goes: a FieldText takes it as its field name, other
// kinds as fixed text. A Computed item therefore gets its field from MakeComputed instead.
TItem MakeItem(TItemKind kind, const std::string& name, double left, double width,
               const std::string& text_or_field) {
  TItem item;
  item.kind = kind;
  item.name = name;
  item.left_mm = left;
  item.width_mm = width;
  item.height_mm = 5;
  if (kind == TItemKind::FieldText)
    item.field = text_or_field;
  else
    item.text = text_or_field;
  return item;
}

TItem MakeComputed(const std::string& name, TCalc calc, TCalcScope scope, double left,
                   const std::string& field, const std::string& format) {
  TItem item = MakeItem(TItemKind::Computed, name, left, 30);
  item.calc = calc;
  item.scope = scope;
  item.field = field;
  // A count is a whole number, so it drops the format and its two decimals, even one the caller
  // passed.
  item.display_format = calc == TCalc::Count ? std::string() : format;
  item.align = THAlign::Right;
  return item;
}

std::unique_ptr<TGroupedListing> MakeGroupedListing(const std::vector<int>& group_sizes,
                                                    const std::vector<double>& amounts) {
  auto l = std::make_unique<TGroupedListing>();
  std::vector<TMemoryPipeline::Row> data;
  int line = 0;
  for (size_t g = 0; g < group_sizes.size(); ++g)
    for (int i = 0; i < group_sizes[g]; ++i) {
      ++line;
      char text[32];
      std::snprintf(text, sizeof text, "Linea %03d", line);
      // Amounts are matched to lines across the groups, and a short list falls back to the line
      // number: {10.5} with three rows gives 10.5, 2 and 3.
      double amount = static_cast<size_t>(line - 1) < amounts.size() ? amounts[line - 1] : line;
      data.push_back(
          {{"GRUPO", TFieldValue::Text("G" + std::to_string(g + 1))},
           {"LINEA", TFieldValue::Number(line)},
           {"CONCEPTO", TFieldValue::Text(text)},
           {"IMPORTE", std::isnan(amount) ? TFieldValue{} : TFieldValue::Number(amount)}});
    }
  l->rows = std::make_unique<TMemoryPipeline>("ppLineas", "Lineas", std::move(data));
  TReport& r = l->report;
  r.name = "ListadoGrupos";
  // The report receives a raw pointer while the returned struct owns the rows, so the struct must
  // stay alive while the report is used.
  r.AddPipeline(l->rows.get());
  r.page_header.height_mm = 5;
  r.page_header.items.push_back(
      MakeItem(TItemKind::Label, "Cabecera", 0, 100, "LISTADO DE PRUEBA"));
  r.body.pipeline = "ppLineas";
  TGroup group;
  group.field = "GRUPO";
  group.header.height_mm = 5;
  group.header.items.push_back(MakeItem(TItemKind::Label, "EtiquetaGrupo", 0, 20, "Grupo:"));
  group.header.items.push_back(MakeItem(TItemKind::FieldText, "Grupo", 20, 20, "GRUPO"));
  group.footer.height_mm = 5;
  group.footer.items.push_back(MakeItem(TItemKind::Label, "EtiquetaSuma", 60, 30, "Suma grupo"));
  // Shares the left edge and width of "Importe", so the sum stands under its column.
  group.footer.items.push_back(MakeComputed("SumaGrupo", TCalc::Sum, TCalcScope::Group, 100));
  r.body.groups.push_back(std::move(group));
  r.body.detail.height_mm = 5;
  TItem linea = MakeItem(TItemKind::FieldText, "Linea", 0, 12, "LINEA");
  linea.align = THAlign::Right;
  r.body.detail.items.push_back(linea);
  r.body.detail.items.push_back(MakeItem(TItemKind::FieldText, "Concepto", 20, 40, "CONCEPTO"));
  TItem importe = MakeItem(TItemKind::FieldText, "Importe", 100, 30, "IMPORTE");
  importe.display_format = "#,0.00;(#,0.00)";
  importe.align = THAlign::Right;
  r.body.detail.items.push_back(importe);
  r.page_footer.height_mm = 5;
  TItem desc = MakeItem(TItemKind::SystemValue, "PaginaDe", 150, 45);
  desc.system_value = TSystemValue::PageDescription;
  desc.align = THAlign::Right;
  r.page_footer.items.push_back(desc);
  r.summary.height_mm = 5;
  r.summary.items.push_back(MakeItem(TItemKind::Label, "EtiquetaTotal", 60, 30, "TOTAL"));
  r.summary.items.push_back(MakeComputed("SumaTotal", TCalc::Sum, TCalcScope::Listing, 100));
  return l;
}

// For 10 lines the height is 10 + 5 + 50 + 5 + 10 + 0.01 = 80.01 mm. The extra hundredth keeps
// rounding from pushing the last band to the next page. Group headers, group footers and the
// summary use up lines just as details do.
void SetBodyLines(TReport& report, int lines) {
  report.page.margin_top_mm = report.page.margin_bottom_mm = 10;
  report.page.paper_height_mm = 10 + 5 + 5.0 * lines + 5 + 10 + 0.01;
}

std::vector<std::string> PdfPageTexts(TReport& report, const QTemporaryDir& dir,
                                      const std::string& name) {
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  ExportReport(report, TExportFormat::Pdf, path);
  // A developer keeps the PDFs to look at by naming a folder for them.
  if (const char* keep = std::getenv("QUINTARAL_KEEP_PICTURES"))
    QFile::copy(QString::fromStdString(path), QString(keep) + "/" + QString::fromStdString(name));
  int status = -1;
  std::string text = RunTool("pdftotext -layout '" + path + "' -", &status);
  std::vector<std::string> pages;
  // A failed pdftotext yields no pages at all, which a test sees as a page count of 0.
  if (status != 0) return pages;
  size_t from = 0;
  // pdftotext ends each page with a form feed, so "A\fB\f" gives the two pages "A" and "B" and no
  // empty third one.
  for (size_t at; (at = text.find('\f', from)) != std::string::npos; from = at + 1)
    pages.push_back(text.substr(from, at - from));
  return pages;
}

int PdfInfoPages(const QTemporaryDir& dir, const std::string& name) {
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  std::string info = RunTool("pdfinfo '" + path + "'");
  size_t at = info.find("Pages:");
  // The 6 skips the label "Pages:", and atoi passes over the blanks before the number. Without
  // that label, as when the tool fails, the result is -1.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Blanks inside a line are kept, so the columns set apart by -layout stay apart: "  Grupo:   G1 "
// becomes "Grupo:   G1".
std::vector<std::string> Lines(const std::string& page) {
  std::vector<std::string> out;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    size_t b = line.find_last_not_of(" \r");
    out.push_back(line.substr(a, b - a + 1));
  }
  return out;
}

}  // namespace quintaral::report::testing
