#include "platform/report/print_dialog_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/ui/printers.h"

namespace quintaral::report {

TPrintDialogForm::TPrintDialogForm(const QString& printer, int page_count, QWidget* parent)
    : TForm("TPrintDialogForm", "PrintDialogForm", parent) {
  SetCaption("Imprimir");
  default_printer_ = quarix::DefaultPrinterName();
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Impresora:", this));
  printers_ = new QComboBox(this);
  printers_->setObjectName("cbImpresora");
  printers_->addItems(quarix::PrinterNames());
  QString wanted = printer.compare("Default", Qt::CaseInsensitive) == 0 || printer.isEmpty()
                       ? default_printer_
                       : printer;
  int index = printers_->findText(wanted, Qt::MatchFixedString);
  if (index >= 0) printers_->setCurrentIndex(index);
  top->addWidget(printers_, 1);
  layout->addLayout(top);
  pages_.Build(this, layout, page_count);
  AddOkCancelButtons(this, layout);
}

TPrintChoice TPrintDialogForm::Choice() const {
  TPrintChoice c;
  c.printer = printers_->currentText();
  if (c.printer == default_printer_) c.printer.clear();
  pages_.Read(c.first_page, c.last_page);
  return c;
}

bool TPrintDialogForm::CloseQuery() {
  if (ModalResult() == quarix::mrOk && !pages_.Check()) return false;
  return TForm::CloseQuery();
}

bool TPrintDialogForm::Execute(const QString& printer, int page_count, TPrintChoice* choice,
                               QWidget* parent) {
  TPrintDialogForm form(printer, page_count, parent);
  if (form.ShowModal() != quarix::mrOk) return false;
  *choice = form.Choice();
  return true;
}

}  // namespace quintaral::report
