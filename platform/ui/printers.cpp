/*
 * Answers printer queries and opens print targets through a replaceable set of three functions
 * kept in one static slot. Each public function uses the installed member when there is one and
 * otherwise takes the same member from the default service, so a replacement may fill in only some
 * of them.
 */
#include "platform/ui/printers.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <utility>

namespace quarix {

namespace {

TPrinterService& Service() {
  static TPrinterService service;
  return service;
}

}  // namespace

TPrinterService DefaultPrinterService() {
  TPrinterService s;
  s.printer_names = [] { return QPrinterInfo::availablePrinterNames(); };
  s.default_printer = [] { return QPrinterInfo::defaultPrinterName(); };
  s.open_target = [](const QString& printer, const QString& title) -> std::unique_ptr<QPrinter> {
    QPrinterInfo info =
        printer.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printer);
    // An unknown printer name, or no default printer, ends here as null, which callers must check
    // before painting.
    if (info.isNull()) return nullptr;
    auto target = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    target->setDocName(title);
    return target;
  };
  return s;
}

TPrinterService PdfPrinterService(const QString& pdf_path) {
  TPrinterService s;
  s.printer_names = [] { return QStringList{QStringLiteral("PDF")}; };
  s.default_printer = [] { return QStringLiteral("PDF"); };
  // The path is captured by value, so the service can outlive the argument. The printer name is
  // ignored: whatever is asked for, the pages go to this file.
  s.open_target = [pdf_path](const QString&, const QString& title) {
    auto target = std::make_unique<QPrinter>(QPrinter::HighResolution);
    target->setOutputFormat(QPrinter::PdfFormat);
    target->setOutputFileName(pdf_path);
    target->setPageSize(QPageSize(QPageSize::A4));
    target->setDocName(title);
    return target;
  };
  return s;
}

QStringList PrinterNames() {
  auto& s = Service();
  return s.printer_names ? s.printer_names() : DefaultPrinterService().printer_names();
}

QString DefaultPrinterName() {
  auto& s = Service();
  return s.default_printer ? s.default_printer() : DefaultPrinterService().default_printer();
}

std::unique_ptr<QPrinter> OpenPrintTarget(const QString& printer, const QString& title) {
  // A copy, so that the function stays alive if it replaces the service while it runs.
  auto open = Service().open_target;
  return open ? open(printer, title) : DefaultPrinterService().open_target(printer, title);
}

TPrinterService SetPrinterService(TPrinterService service) {
  return std::exchange(Service(), std::move(service));
}

}  // namespace quarix
