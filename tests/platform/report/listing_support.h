// A grouped listing of amounts for the tests of sums, page breaks, kept
// groups and band hooks, and the reading back of its PDF page by page.
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/format_routines.h"
#include "report_test_support.h"

namespace quintaral::report::testing {

// The program's fixed number formats (decimal comma, thousands point) for
// the life of the object.
class TSpanishNumbers {
 public:
  TSpanishNumbers();
  ~TSpanishNumbers();

 private:
  quarix::TFormatSettings saved_;
};

// Rows with GRUPO ("G1", "G2", ...), LINEA (1..n over the listing),
// CONCEPTO ("Linea 001") and IMPORTE (the line number unless `amounts`
// gives it; NaN there stands for null). The report: page header
// "LISTADO DE PRUEBA"; a group on GRUPO whose header reads "Grupo: G1" and
// whose footer holds the label "Suma grupo" and the item "SumaGrupo"; a
// detail of LINEA, CONCEPTO and IMPORTE (items "Linea", "Concepto",
// "Importe"); a page footer with "PaginaDe" ("Página n de m"); a summary
// "TOTAL" with "SumaTotal". Every band is 5 mm high.
struct TGroupedListing {
  TReport report;
  std::unique_ptr<TMemoryPipeline> rows;
  TGroup& group() { return report.body.groups[0]; }
};
std::unique_ptr<TGroupedListing> MakeGroupedListing(const std::vector<int>& group_sizes,
                                                    const std::vector<double>& amounts = {});

TItem MakeItem(TItemKind kind, const std::string& name, double left, double width,
               const std::string& text_or_field = {});
TItem MakeComputed(const std::string& name, TCalc calc, TCalcScope scope, double left,
                   const std::string& field = "IMPORTE",
                   const std::string& format = "#,0.00;(#,0.00)");

// Sets the page's height so that its body holds `lines` bands of 5 mm
// under the 5 mm page header and over the 5 mm page footer.
void SetBodyLines(TReport& report, int lines);

// Exports the report to PDF in `dir` and reads it back with pdftotext
// -layout, one string per page.
std::vector<std::string> PdfPageTexts(TReport& report, const QTemporaryDir& dir,
                                      const std::string& name = "listado.pdf");
// The page count pdfinfo gives for the last PDF written by PdfPageTexts.
int PdfInfoPages(const QTemporaryDir& dir, const std::string& name = "listado.pdf");

// The non-blank lines of a page's text, trimmed.
std::vector<std::string> Lines(const std::string& page);

}  // namespace quintaral::report::testing
