// The settings dialog of an export: which pages to write.
#pragma once

#include "platform/report/export.h"
#include "platform/ui/form.h"

class QRadioButton;
class QSpinBox;

namespace quintaral::report {

class TExportSettingsForm : public quarix::TForm {
  Q_OBJECT

 public:
  TExportSettingsForm(TExportFormat format, int page_count, QWidget* parent = nullptr);

  TExportSettings Settings() const;

  // Runs the dialog through the modal seam; false when cancelled.
  static bool Execute(TExportFormat format, int page_count, TExportSettings* settings);

 protected:
  bool CloseQuery() override;

 private:
  QRadioButton* all_ = nullptr;
  QRadioButton* range_ = nullptr;
  QSpinBox* from_ = nullptr;
  QSpinBox* to_ = nullptr;
};

}  // namespace quintaral::report
