/*
 * Asks for a printer and the pages to print. Execute runs the form modally and hands back a choice
 * only on OK; CloseQuery refuses an OK with a reversed range, so the choice is read after that
 * check. The default printer's name, read once at construction, serves both to preselect an entry
 * and to recognise it again in Choice.
 */
#include "platform/report/print_dialog_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/message_box.h"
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
  // "Default" in any letter case and an empty name both mean the default printer.
  QString wanted = printer.compare("Default", Qt::CaseInsensitive) == 0 || printer.isEmpty()
                       ? default_printer_
                       : printer;
  // MatchFixedString compares the whole name without regard to case. A printer that is no longer
  // listed gives -1, and the combo box keeps the selection it already has.
  int index = printers_->findText(wanted, Qt::MatchFixedString);
  if (index >= 0) printers_->setCurrentIndex(index);
  top->addWidget(printers_, 1);
  layout->addLayout(top);
  all_ = new QRadioButton("&Todas las páginas", this);
  all_->setObjectName("rbTodas");
  all_->setChecked(true);
  range_ = new QRadioButton("&Páginas", this);
  range_->setObjectName("rbPaginas");
  from_ = new QSpinBox(this);
  from_->setObjectName("seDesde");
  to_ = new QSpinBox(this);
  to_->setObjectName("seHasta");
  // With no pages the limits are 1..1, so the boxes still hold a valid number.
  for (QSpinBox* s : {from_, to_}) s->setRange(1, std::max(1, page_count));
  from_->setValue(1);
  to_->setValue(std::max(1, page_count));
  auto* grid = new QGridLayout;
  grid->addWidget(all_, 0, 0, 1, 5);
  grid->addWidget(range_, 1, 0);
  grid->addWidget(new QLabel("Desde:", this), 1, 1);
  grid->addWidget(from_, 1, 2);
  grid->addWidget(new QLabel("Hasta:", this), 1, 3);
  grid->addWidget(to_, 1, 4);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("&Aceptar", this);
  ok->setObjectName("btnAceptar");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancelar", this);
  cancel->setObjectName("btnCancelar");
  quarix::SetButtonModalResult(ok, this, quarix::mrOk);
  quarix::SetButtonModalResult(cancel, this, quarix::mrCancel);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Changing either number selects the range. The connections follow the initial setValue calls,
  // which would otherwise uncheck "all" as the dialog opens.
  auto pick_range = [this] { range_->setChecked(true); };
  connect(from_, &QSpinBox::valueChanged, this, pick_range);
  connect(to_, &QSpinBox::valueChanged, this, pick_range);
}

TPrintChoice TPrintDialogForm::Choice() const {
  TPrintChoice c;
  c.printer = printers_->currentText();
  // The default printer is returned as an empty name even when the user picked it from the list by
  // hand.
  if (c.printer == default_printer_) c.printer.clear();
  // With every page chosen, the defaults 1 and 0 remain, where 0 stands for the last page.
  if (range_->isChecked()) {
    c.first_page = from_->value();
    c.last_page = to_->value();
  }
  return c;
}

bool TPrintDialogForm::CloseQuery() {
  // The range is tested only for OK, so Cancel works even with 5 to 3 entered. Equal numbers pass
  // and select a single page.
  if (ModalResult() == quarix::mrOk && range_->isChecked() && from_->value() > to_->value()) {
    quarix::MessageDlg("Error", "La página inicial no puede ser posterior a la final",
                       quarix::TMsgDlgType::mtError);
    return false;
  }
  // The base class still has its say once the range is in order.
  return TForm::CloseQuery();
}

bool TPrintDialogForm::Execute(const QString& printer, int page_count, TPrintChoice* choice,
                               QWidget* parent) {
  TPrintDialogForm form(printer, page_count, parent);
  // On any result other than OK the caller's choice is left untouched.
  if (form.ShowModal() != quarix::mrOk) return false;
  *choice = form.Choice();
  return true;
}

}  // namespace quintaral::report
