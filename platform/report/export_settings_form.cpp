#include "platform/report/export_settings_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quintaral::report {

TExportSettingsForm::TExportSettingsForm(TExportFormat format, int page_count, QWidget* parent)
    : TForm("TExportSettingsForm", "ExportSettingsForm", parent) {
  const TExportFormatInfo& info = ExportFormatInfo(format);
  QString name = QString::fromUtf8(info.filter).section(" (", 0, 0);
  SetCaption("Opciones de exportación");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(name, this));
  pages_.Build(this, layout, page_count);
  AddOkCancelButtons(this, layout);
}

TExportSettings TExportSettingsForm::Settings() const {
  TExportSettings s;
  pages_.Read(s.first_page, s.last_page);
  return s;
}

bool TExportSettingsForm::CloseQuery() {
  if (ModalResult() == quarix::mrOk && !pages_.Check()) return false;
  return TForm::CloseQuery();
}

bool TExportSettingsForm::Execute(TExportFormat format, int page_count, TExportSettings* settings) {
  TExportSettingsForm form(format, page_count);
  if (form.ShowModal() != quarix::mrOk) return false;
  *settings = form.Settings();
  return true;
}

}  // namespace quintaral::report
