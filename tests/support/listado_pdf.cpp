/*
 * Prints a listing into a PDF file and reads it back as text. ImprimeListadoPdf swaps the printer
 * service while the callback runs, then TextoPaginasPdf pipes the file through pdftotext and cuts
 * the output into pages.
 */
#include "tests/support/listado_pdf.h"

#include <QString>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/ui/printers.h"

namespace quarix::app::prueba {

namespace {

// Wraps s in single quotes for the shell; an inner quote closes the string, adds an escaped quote
// and reopens it, so a'b becomes 'a'\''b'.
std::string Comillas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

}  // namespace

std::vector<std::string> TextoPaginasPdf(const std::string& pdf) {
  std::error_code ec;
  if (!std::filesystem::exists(pdf, ec)) return {};
  FILE* f = ::popen(("pdftotext -layout " + Comillas(pdf) + " - 2>/dev/null").c_str(), "r");
  if (f == nullptr) throw std::runtime_error("No se puede ejecutar pdftotext");
  std::string texto;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) texto.append(buf, n);
  if (::pclose(f) != 0) throw std::runtime_error("pdftotext no ha podido leer " + pdf);
  // Each page ends with a form feed.
  std::vector<std::string> paginas;
  size_t inicio = 0;
  // Text after the last form feed is not returned: "A\fB\f" gives two pages, "A\fB" only one.
  for (size_t p; (p = texto.find('\f', inicio)) != std::string::npos; inicio = p + 1)
    paginas.push_back(texto.substr(inicio, p - inicio));
  return paginas;
}

std::vector<std::string> ImprimeListadoPdf(const std::string& pdf,
                                           const std::function<void()>& imprime) {
  std::error_code ec;
  // A file left from an earlier run would otherwise be read as this listing when nothing is
  // printed.
  std::filesystem::remove(pdf, ec);
  const TPrinterService antes = SetPrinterService(PdfPrinterService(QString::fromStdString(pdf)));
  try {
    imprime();
  } catch (...) {
    SetPrinterService(antes);
    throw;
  }
  SetPrinterService(antes);
  return TextoPaginasPdf(pdf);
}

}  // namespace quarix::app::prueba
