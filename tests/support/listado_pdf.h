// A listing printed to a PDF file instead of a printer, read back as the
// text of each page.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarix::app::prueba {

// Runs `imprime` (which prints, e.g. by pressing a listing dialog's
// "Im&primir") with every print target being the PDF file `pdf`, then
// answers the `pdftotext -layout` text of each of its pages; no page when
// nothing was printed. The printer service in place before is put back.
std::vector<std::string> ImprimeListadoPdf(const std::string& pdf,
                                           const std::function<void()>& imprime);

// The `pdftotext -layout` text of each page of a PDF file.
std::vector<std::string> TextoPaginasPdf(const std::string& pdf);

}  // namespace quarix::app::prueba
