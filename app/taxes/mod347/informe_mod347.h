// The facsimile of model 347: a title page with the totals of each key,
// then the declared persons of mod347, a new page for each key, each page
// with its running numbers and, at its foot, the sum of its amounts.
#pragma once

#include <string>

namespace quintaral::report {
class TReport;
class TPipeline;
}  // namespace quintaral::report

namespace quarix::app {

// The texts the dialog fills before the preview.
struct TEtiquetas347 {
  std::string LabelEjercicio2;  // " 11 "
  std::string LabelNif;
  std::string Personas1, Total1;  // key A
  std::string Personas2, Total2;  // key B
};

// `mod347` is the pipeline over the rows to print, in their stored order.
void ConstruyeReport347(quintaral::report::TReport& r, quintaral::report::TPipeline* mod347,
                        const TEtiquetas347& e);

}  // namespace quarix::app
