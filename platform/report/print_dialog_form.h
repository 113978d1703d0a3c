// The print dialog of the preview: the printer and the pages to print.
#pragma once

#include <QString>

#include "platform/ui/form.h"

class QComboBox;
class QRadioButton;
class QSpinBox;

namespace quintaral::report {

struct TPrintChoice {
  QString printer;  // empty: the default printer
  int first_page = 1;
  int last_page = 0;  // 0: up to the last page
};

class TPrintDialogForm : public quarix::TForm {
  Q_OBJECT

 public:
  // `printer` is preselected ("Default" or empty: the default printer).
  TPrintDialogForm(const QString& printer, int page_count, QWidget* parent = nullptr);

  TPrintChoice Choice() const;

  // Runs the dialog through the modal seam; false when cancelled.
  static bool Execute(const QString& printer, int page_count, TPrintChoice* choice,
                      QWidget* parent = nullptr);

 protected:
  bool CloseQuery() override;

 private:
  QComboBox* printers_ = nullptr;
  QRadioButton* all_ = nullptr;
  QRadioButton* range_ = nullptr;
  QSpinBox* from_ = nullptr;
  QSpinBox* to_ = nullptr;
  QString default_printer_;
};

}  // namespace quintaral::report
