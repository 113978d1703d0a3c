/*
 * Runs the modal dialog that picks the pages to export and returns the choice as a
 * TExportSettings. Execute shows the form, the two buttons set its modal result, CloseQuery can
 * refuse the closing, and Settings reads the widgets once the form was accepted.
 */
#include "platform/report/export_settings_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/message_box.h"

namespace quintaral::report {

TExportSettingsForm::TExportSettingsForm(TExportFormat format, int page_count, QWidget* parent)
    : TForm("TExportSettingsForm", "ExportSettingsForm", parent) {
  const TExportFormatInfo& info = ExportFormatInfo(format);
  // Keeps only the part of the filter before its first " (", so a filter like "Name (*.ext)" shows
  // as "Name".
  QString name = QString::fromUtf8(info.filter).section(" (", 0, 0);
  SetCaption("Opciones de exportación");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(name, this));
  all_ = new QRadioButton("&Todas las páginas", this);
  all_->setObjectName("rbTodas");
  all_->setChecked(true);
  range_ = new QRadioButton("&Páginas", this);
  range_->setObjectName("rbPaginas");
  from_ = new QSpinBox(this);
  from_->setObjectName("seDesde");
  to_ = new QSpinBox(this);
  to_->setObjectName("seHasta");
  // The upper bound is at least 1, so a page count of 0 still gives the valid range 1 to 1.
  for (QSpinBox* s : {from_, to_}) s->setRange(1, std::max(1, page_count));
  from_->setValue(1);
  to_->setValue(std::max(1, page_count));
  auto* grid = new QGridLayout;
  grid->addWidget(all_, 0, 0, 1, 4);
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
  // Connected after the initial values are set; earlier, filling the boxes would itself have
  // switched the choice from all pages to a range.
  auto pick_range = [this] { range_->setChecked(true); };
  connect(from_, &QSpinBox::valueChanged, this, pick_range);
  connect(to_, &QSpinBox::valueChanged, this, pick_range);
}

TExportSettings TExportSettingsForm::Settings() const {
  TExportSettings s;
  // With all pages chosen the settings keep their default values and the boxes are ignored.
  if (range_->isChecked()) {
    s.first_page = from_->value();
    s.last_page = to_->value();
  }
  return s;
}

bool TExportSettingsForm::CloseQuery() {
  // Only accepting a range is checked, so Cancel works with 5 to 3 in the boxes; equal ends, a
  // single page, pass.
  if (ModalResult() == quarix::mrOk && range_->isChecked() && from_->value() > to_->value()) {
    quarix::MessageDlg("Error", "La página inicial no puede ser posterior a la final",
                       quarix::TMsgDlgType::mtError);
    return false;
  }
  return TForm::CloseQuery();
}

bool TExportSettingsForm::Execute(TExportFormat format, int page_count, TExportSettings* settings) {
  TExportSettingsForm form(format, page_count);
  // On cancel the caller's settings stay untouched.
  if (form.ShowModal() != quarix::mrOk) return false;
  *settings = form.Settings();
  return true;
}

}  // namespace quintaral::report
