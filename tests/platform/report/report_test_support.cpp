/*
 * Gives the report tests a running Qt application, a listing of numbered rows held in memory, and
 * helpers that run command-line tools and read files. MakeListing creates the pipelines, adds them
 * to the report and calls BuildListing, which lays out the bands and refers to the pipelines by
 * name. RowText and RowAmount depend on nothing but the row number, so a test can work out what a
 * row must show.
 */
#include "report_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quintaral::report::testing {
namespace {

// Holds the one QApplication that widgets need, from before the first test until after the last.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // and not locals of SetUp.
    static int argc = 1;
    static char arg0[] = "test_platform_report";
    static char* argv[] = {arg0, nullptr};
    // Must come before the QApplication is made, since that is when Qt picks its platform. A value
    // already set is kept; otherwise "offscreen" lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

// The variable exists so that its initializer registers the environment before main runs.
// GoogleTest takes ownership and deletes the object.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// Stores the text for any kind, so callers making a FieldText pass "" and set the field
// themselves.
TItem Text(TItemKind kind, double left, double top, double width, const std::string& text) {
  TItem item;
  item.kind = kind;
  item.left_mm = left;
  item.top_mm = top;
  item.width_mm = width;
  item.height_mm = 5;
  item.text = text;
  return item;
}

}  // namespace

// The number is padded to three digits, so up to row 999 one row's text is not found inside
// another's: row 11 reads "011", which does not occur in "110".
std::string RowText(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Apunte número %03d", i);
  return buf;
}

// Row 1 is large enough to need a thousands separator, and multiples of 7 are negative: row 2
// gives 7, row 7 gives -71.75.
double RowAmount(int i) { return i == 1 ? 1234.5 : i % 7 == 0 ? -i * 10.25 : i * 3.5; }

std::unique_ptr<TListing> MakeListing(int rows, const std::string& company_name) {
  auto l = std::make_unique<TListing>();
  l->company = std::make_unique<TMemoryPipeline>(
      "ppEmpresas", "Empresas",
      std::vector<TMemoryPipeline::Row>{{{"NOMBRE", TFieldValue::Text("Otra empresa")}},
                                        {{"NOMBRE", TFieldValue::Text(company_name)}}});
  l->company->set_traversal(TTraversal::CurrentRow);
  // Positions count from 0, so this selects the second row, the one with `company_name`. "Otra
  // empresa" would show up if the report read the first row instead.
  l->company->position = 1;
  std::vector<TMemoryPipeline::Row> data;
  for (int i = 1; i <= rows; ++i)
    data.push_back({{"CODIGO", TFieldValue::Number(i)},
                    {"CONCEPTO", TFieldValue::Text(RowText(i))},
                    {"IMPORTE", TFieldValue::Number(RowAmount(i))}});
  l->rows = std::make_unique<TMemoryPipeline>("ppDiario", "Diario3", std::move(data));

  l->report.AddPipeline(l->company.get());
  l->report.AddPipeline(l->rows.get());
  // The company pipeline is named by its second constructor argument and the rows by their first,
  // so these strings must stay in step with the constructors above.
  BuildListing(l->report, "Empresas", "ppDiario");
  return l;
}

// Items are appended to the bands, so the report should be a fresh one; a second call on it would
// double them.
void BuildListing(TReport& r, const std::string& company_pipeline,
                  const std::string& rows_pipeline) {
  r.name = "Listado";
  r.document_name = "Listado de apuntes";
  r.title.height_mm = 12;
  TItem title = Text(TItemKind::Label, 0, 2, 150, "Listado de apuntes del diario");
  title.font.size_pt = 14;
  title.font.bold = true;
  r.title.items.push_back(title);

  r.page_header.height_mm = 10;
  TItem company = Text(TItemKind::FieldText, 0, 0, 120, "");
  // This item names its own pipeline because the company is not in the body's rows; the detail
  // items name none.
  company.pipeline = company_pipeline;
  company.field = "NOMBRE";
  company.font.family = "Verdana";
  r.page_header.items.push_back(company);
  TItem line;
  line.kind = TItemKind::Line;
  line.top_mm = 7;
  line.width_mm = 190;
  r.page_header.items.push_back(line);

  r.body.pipeline = rows_pipeline;
  r.body.detail.height_mm = 5;
  TItem code = Text(TItemKind::FieldText, 0, 0, 15, "");
  code.field = "CODIGO";
  code.align = THAlign::Right;
  r.body.detail.items.push_back(code);
  TItem text_item = Text(TItemKind::FieldText, 20, 0, 100, "");
  text_item.field = "CONCEPTO";
  r.body.detail.items.push_back(text_item);
  TItem amount = Text(TItemKind::FieldText, 130, 0, 40, "");
  amount.field = "IMPORTE";
  amount.display_format = ",0.00;-,0.00";
  amount.align = THAlign::Right;
  r.body.detail.items.push_back(amount);

  r.page_footer.height_mm = 8;
  TItem desc;
  desc.kind = TItemKind::SystemValue;
  desc.system_value = TSystemValue::PageDescription;
  desc.left_mm = 140;
  desc.top_mm = 2;
  desc.width_mm = 50;
  desc.height_mm = 5;
  desc.align = THAlign::Right;
  r.page_footer.items.push_back(desc);
}

// The command goes through the shell, so callers put quotes around paths. Standard output alone is
// captured. The status is -1 when the command could not be started or was ended by a signal; a
// tool that is not installed gives the shell's 127.
std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Called after the output has been read to its end, since pclose waits for the command, which
  // could itself be waiting on a full pipe.
  int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, just
// as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quintaral::report::testing
