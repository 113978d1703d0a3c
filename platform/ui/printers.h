// Printers: the list, the default one, and a print target to paint pages on.
// Tests replace the service so that every print lands in a PDF file.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;

namespace quarix {

struct TPrinterService {
  std::function<QStringList()> printer_names;
  std::function<QString()> default_printer;
  // A printer ready to paint on, for the named printer (empty: the default)
  // and the document title; null when no printer can be reached.
  std::function<std::unique_ptr<QPrinter>(const QString& printer, const QString& title)>
      open_target;
};

QStringList PrinterNames();
QString DefaultPrinterName();
std::unique_ptr<QPrinter> OpenPrintTarget(const QString& printer, const QString& title);

// Empty members keep the real behaviour.
TPrinterService SetPrinterService(TPrinterService service);
TPrinterService DefaultPrinterService();

// A service whose every target is the given PDF file (a test's printer).
TPrinterService PdfPrinterService(const QString& pdf_path);

}  // namespace quarix
