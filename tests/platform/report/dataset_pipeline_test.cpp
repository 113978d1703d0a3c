/*
 * Runs reports over in-memory datasets through the pipelines that feed them, and checks the
 * laid-out pages or the exported files. Rows go from a dataset through its data source into a
 * pipeline, which the report finds by name, and from there into bands and items. Datasets are
 * opened and filled before the layout runs, except where a closed one is the point of the test.
 * The exports are read back with command-line tools, which must be installed for those tests to
 * pass.
 */
#include "platform/report/dataset_pipeline.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/format_routines.h"
#include "platform/db/format_settings.h"
#include "platform/report/export.h"
#include "platform/report/layout.h"
#include "report_test_support.h"
#include "tests/support/memory_dataset.h"

namespace quintaral::report {
namespace {

using quarix::db::TDataSource;
using quarix::db::TMemoryDataSet;

// The program's fixed number formats: decimal comma, thousands point.
class SpanishFormats {
 public:
  // Keeps the settings in force before changing them, so that the destructor can put them back
  // even when a failed ASSERT leaves the test early.
  SpanishFormats() : saved_(quarix::GetFormatSettings()) {
    quarix::TFormatSettings s = saved_;
    s.decimal_separator = ',';
    s.thousand_separator = '.';
    quarix::SetFormatSettings(s);
  }
  ~SpanishFormats() { quarix::SetFormatSettings(saved_); }

 private:
  quarix::TFormatSettings saved_;
};

// A company dataset and a journal dataset, wired up to one report. The sources and pipelines are
// given plain pointers, so the members stand in order of dependence: the report is destroyed first
// and the datasets last.
struct TDataFixture {
  TMemoryDataSet empresas, diario;
  TDataSource empresas_source, diario_source;
  std::unique_ptr<TDataSetPipeline> empresas_pipeline, diario_pipeline;
  TReport report;

  explicit TDataFixture(int rows, const std::string& company = "Empresa Demo") {
    empresas.FieldDefs().Add("NOMBRE", quarix::db::ftString, 60);
    empresas.Open();
    // The wanted company is the second row, so a report that went back to the first row would show
    // "Otra empresa" and fail. Tests that look for the company must first move to the last row.
    for (const std::string& name : {std::string("Otra empresa"), company}) {
      empresas.Append();
      empresas.FieldByName("NOMBRE")->SetAsString(name);
      empresas.Post();
    }
    diario.FieldDefs().Add("CODIGO", quarix::db::ftInteger);
    diario.FieldDefs().Add("CONCEPTO", quarix::db::ftString, 60);
    diario.FieldDefs().Add("IMPORTE", quarix::db::ftFloat);
    diario.Open();
    // Rows count from 1, as the checks do when they work out the expected texts and amounts with
    // the same helpers.
    for (int i = 1; i <= rows; ++i) {
      diario.Append();
      diario.FieldByName("CODIGO")->SetAsInteger(i);
      diario.FieldByName("CONCEPTO")->SetAsString(testing::RowText(i));
      diario.FieldByName("IMPORTE")->SetAsFloat(testing::RowAmount(i));
      diario.Post();
    }
    empresas_source.SetDataSet(&empresas);
    diario_source.SetDataSet(&diario);
    empresas_pipeline =
        std::make_unique<TDataSetPipeline>("ppEmpresas", "Empresas", &empresas_source);
    // The company is read from the row the dataset stands on, while the journal is walked row by
    // row.
    empresas_pipeline->set_traversal(TTraversal::CurrentRow);
    diario_pipeline = std::make_unique<TDataSetPipeline>("ppDiario", "Diario3", &diario_source);
    report.AddPipeline(empresas_pipeline.get());
    report.AddPipeline(diario_pipeline.get());
    testing::BuildListing(report, "Empresas", "Diario3");
  }
};

TEST(DataSetPipeline, ListingToPdfShowsFormattedAmountsAndRestoresPositions) {
  SpanishFormats formats;
  TDataFixture f(250);
  f.empresas.Last();  // the open company
  // A row in the middle, so that a position put back can be told from one left at the start or the
  // end.
  f.diario.SetRecNo(17);
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("diario.pdf").toStdString();
  // The number of pages comes from a layout of its own, against which the PDF is checked. The
  // dataset is thus walked twice before its position is looked at.
  const size_t pages = LayoutReport(f.report).size();
  ExportReport(f.report, TExportFormat::Pdf, pdf);
  EXPECT_EQ(f.diario.RecNo(), 17);
  EXPECT_EQ(f.empresas.FieldByName("NOMBRE")->AsString(), "Empresa Demo");
  // Controls switched off during the run must be switched on again as often, or bound controls
  // would stay frozen.
  EXPECT_FALSE(f.diario.ControlsDisabled());

  int status = 0;
  std::string info = testing::RunTool("pdfinfo '" + pdf + "'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  // Skips the six characters of "Pages:"; atoi passes over the blanks that follow.
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), static_cast<int>(pages));
  std::string text = testing::RunTool("pdftotext -layout '" + pdf + "' -");
  size_t title = text.find("Listado de apuntes del diario");
  ASSERT_NE(title, std::string::npos);
  // The title belongs to the start of the listing, so a second one further on would mean that it
  // repeats by page.
  EXPECT_EQ(text.find("Listado de apuntes del diario", title + 1), std::string::npos);
  EXPECT_NE(text.find("1.234,50"), std::string::npos);
  EXPECT_NE(text.find("-71,75"), std::string::npos);  // row 7
  size_t pos = 0;
  for (int i = 1; i <= 250; ++i) {
    // Each search starts where the last row was found, so the rows must be there and also in
    // order.
    pos = text.find(testing::RowText(i), pos);
    ASSERT_NE(pos, std::string::npos) << i;
  }
  for (size_t p = 1; p <= pages; ++p)
    EXPECT_NE(text.find("Página " + std::to_string(p) + " de " + std::to_string(pages)),
              std::string::npos);
  // The company header is on every page.
  size_t headers = 0;
  for (size_t h = text.find("Empresa Demo"); h != std::string::npos;
       h = text.find("Empresa Demo", h + 1))
    ++headers;
  // One name per page: fewer means a page without its header, more means a header printed twice.
  EXPECT_EQ(headers, pages);
}

TEST(DataSetPipeline, TrickyCompanyNameComesThroughEveryFormat) {
  // Braces and the backslash are syntax in RTF, "<" and "&" in HTML and XHTML, and the accented
  // letter tests the encoding. Each must come back as plain text.
  const std::string company = "Llaves {y} barra \\ menor < y & Cía";
  TDataFixture f(30, company);
  f.empresas.Last();
  QTemporaryDir dir;
  auto path = [&](const char* n) { return dir.filePath(n).toStdString(); };
  ExportReport(f.report, TExportFormat::Pdf, path("a.pdf"));
  ExportReport(f.report, TExportFormat::Rtf, path("a.rtf"));
  ExportReport(f.report, TExportFormat::Xhtml, path("a.xhtml"));
  ExportReport(f.report, TExportFormat::Html, path("a.html"));
  ExportReport(f.report, TExportFormat::Excel, path("a.xls"));
  EXPECT_NE(testing::RunTool("pdftotext '" + path("a.pdf") + "' -").find(company),
            std::string::npos);
  // The text comes out in CP1252 and is turned into UTF-8, as otherwise the accented letter would
  // not match.
  EXPECT_NE(testing::RunTool("unrtf --text '" + path("a.rtf") +
                             "' 2>/dev/null | iconv -f CP1252 -t UTF-8")
                .find(company),
            std::string::npos);
  EXPECT_NE(
      testing::RunTool("xmllint --xpath 'string(/*)' '" + path("a.xhtml") + "'").find(company),
      std::string::npos);
  EXPECT_NE(
      testing::RunTool("xmllint --html --xpath 'string(/*)' '" + path("a.html") + "' 2>/dev/null")
          .find(company),
      std::string::npos);
  // The company name is expected in the first cell of the first sheet.
  EXPECT_NE(
      testing::RunTool("/usr/bin/python3 -c 'import sys,xlrd; s=xlrd.open_workbook(sys.argv[1])."
                       "sheet_by_index(0); print(s.cell_value(0,0))' '" +
                       path("a.xls") + "'")
          .find(company),
      std::string::npos);
}

TEST(DataSetPipeline, MasterDetailPrintsEachProvisionOnceWithItsOutlays) {
  TMemoryDataSet provisiones, suplidos;
  provisiones.FieldDefs().Add("ID", quarix::db::ftInteger);
  provisiones.FieldDefs().Add("NOMBRE", quarix::db::ftString, 30);
  provisiones.Open();
  for (int i = 1; i <= 3; ++i) {
    provisiones.Append();
    provisiones.FieldByName("ID")->SetAsInteger(i);
    provisiones.FieldByName("NOMBRE")->SetAsString("Provisión " + std::to_string(i));
    provisiones.Post();
  }
  suplidos.FieldDefs().Add("PROV", quarix::db::ftInteger);
  suplidos.FieldDefs().Add("CONCEPTO", quarix::db::ftString, 30);
  suplidos.Open();
  // The rows are mixed on purpose, 3, 1, 3, 1, so that outlays find their provision by key and not
  // by standing next to each other. Provision 2 has none.
  for (auto [prov, text] : {std::pair{3, "Tasa 3"}, std::pair{1, "Registro 1"},
                            std::pair{3, "Notaría 3"}, std::pair{1, "Copia 1"}}) {
    suplidos.Append();
    suplidos.FieldByName("PROV")->SetAsInteger(prov);
    suplidos.FieldByName("CONCEPTO")->SetAsString(text);
    suplidos.Post();
  }
  TDataSource prov_source, supl_source;
  prov_source.SetDataSet(&provisiones);
  supl_source.SetDataSet(&suplidos);
  TDataSetPipeline master("ppProvisiones", "Provisiones", &prov_source);
  TDataSetPipeline detail("ppProvSupl", "Suplidos", &supl_source);
  // A row of the detail belongs to a master row when its PROV equals the master's ID.
  detail.SetMaster(&master, {"ID"}, {"PROV"});
  TReport r;
  r.AddPipeline(&master);
  r.AddPipeline(&detail);
  // Sections name their pipeline by the first constructor argument; the second is the user name.
  r.body.pipeline = "ppProvisiones";
  TItem name;
  name.kind = TItemKind::FieldText;
  name.field = "NOMBRE";
  name.width_mm = 50;
  name.height_mm = 5;
  r.body.detail.items.push_back(name);
  r.body.child = std::make_unique<TSection>();
  r.body.child->pipeline = "ppProvSupl";
  // Copies the kind and size of the name item, so only the field and the indent need setting.
  TItem outlay = name;
  outlay.field = "CONCEPTO";
  outlay.left_mm = 10;
  r.body.child->detail.items.push_back(outlay);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> texts;
  for (const TTextOp& t : pages[0].texts) texts.push_back(t.text.toStdString());
  // Provision 2 is still printed without outlays, and within a provision the outlays keep the
  // order of the dataset.
  EXPECT_EQ(texts, (std::vector<std::string>{"Provisión 1", "Registro 1", "Copia 1", "Provisión 2",
                                             "Provisión 3", "Tasa 3", "Notaría 3"}));
}

TEST(DataSetPipeline, PictureFromABlobFieldIsStretchedOverItsBox) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("LOGO", quarix::db::ftGraphic);
  ds.Open();
  // Twice as wide as high, while the box is square: a picture that kept its proportions would be
  // only 15 mm high in it.
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  logo.save(&buf, "PNG");
  ds.Append();
  // The string carries the raw bytes of the PNG, zero bytes included, and not a text.
  ds.FieldByName("LOGO")->SetAsString(png.toStdString());
  ds.Post();
  TDataSource source;
  source.SetDataSet(&ds);
  TDataSetPipeline p("ppLogo", "Logo", &source);
  TReport r;
  r.AddPipeline(&p);
  r.body.pipeline = "ppLogo";
  TItem pic;
  pic.kind = TItemKind::Picture;
  pic.field = "LOGO";
  pic.width_mm = 30;
  pic.height_mm = 30;
  pic.stretch = true;
  r.body.detail.height_mm = 30;
  r.body.detail.items.push_back(pic);
  std::vector<TPage> pages = LayoutReport(r);
  ASSERT_EQ(pages[0].images.size(), 1u);
  // The picture keeps its own pixels; the stretching lies in the box, which is in points, where 30
  // mm are about 85.04.
  EXPECT_EQ(pages[0].images[0].image.size(), QSize(40, 20));
  EXPECT_NEAR(pages[0].images[0].box.w, 30 * kPointsPerMm, 0.01);
  EXPECT_NEAR(pages[0].images[0].box.h, 30 * kPointsPerMm, 0.01);
}

TEST(DataSetPipeline, ClosedDataSetIsReportedByItsUserName) {
  TMemoryDataSet ds;
  // The field is defined but the dataset is never opened, which is what the layout must complain
  // about.
  ds.FieldDefs().Add("X", quarix::db::ftString, 5);
  TDataSource source;
  source.SetDataSet(&ds);
  TDataSetPipeline p("ppX", "Diario3", &source);
  TReport r;
  r.AddPipeline(&p);
  r.body.pipeline = "ppX";
  try {
    LayoutReport(r);
    // Reached only if the layout did not throw. It records a failure and throws nothing that the
    // handler below would take for the expected error.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Diario3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace quintaral::report

namespace quintaral::report {
namespace {

// A group footer over a dataset is laid out after the dataset has moved on:
// it still shows its group's last line, from the copy the pipeline keeps.
TEST(DataSetPipeline, GroupFootersShowTheirGroupsLastLineAndSum) {
  SpanishFormats formats;
  TDataFixture f(12);
  TGroup group;
  // CODIGO differs in every row, so the 12 rows make 12 groups of one line, and the sum of a group
  // is the amount of its only row.
  group.field = "CODIGO";
  TItem label;
  label.kind = TItemKind::Label;
  label.text = "Fin:";
  label.width_mm = 10;
  label.height_mm = 5;
  TItem last = label;
  last.kind = TItemKind::FieldText;
  last.field = "concepto";  // datasets find fields in any case
  last.left_mm = 20;
  last.width_mm = 80;
  TItem sum = last;
  sum.kind = TItemKind::Computed;
  sum.calc = TCalc::Sum;
  sum.scope = TCalcScope::Group;
  sum.field = "IMPORTE";
  sum.display_format = "#,0.00";
  sum.left_mm = 110;
  // The loop below reads the two ops after the label, so the items must stay in this order.
  group.footer.items = {label, last, sum};
  f.report.body.groups.push_back(group);
  std::vector<std::string> shown;
  for (const TPage& page : LayoutReport(f.report))
    for (size_t i = 0; i + 2 < page.texts.size(); ++i)
      if (page.texts[i].text == "Fin:")
        shown.push_back(page.texts[i + 1].text.toStdString() + " | " +
                        page.texts[i + 2].text.toStdString());
  // Checked before the loop, which indexes up to 11 and would otherwise read past the end.
  ASSERT_EQ(shown.size(), 12u);
  for (int i = 1; i <= 12; ++i)
    EXPECT_EQ(shown[i - 1], testing::RowText(i) + " | " +
                                quarix::db::FormatFloat("#,0.00", testing::RowAmount(i)));
}

}  // namespace
}  // namespace quintaral::report
