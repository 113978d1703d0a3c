// The support fax window: the user writes a question, suggestion or error
// report and prints it as a fax form with his own contact data as sender.
#pragma once

#include <QLabel>
#include <array>

#include "app/fax/fax_host.h"
#include "platform/report/report_model.h"
#include "platform/ui/form.h"

class QTextEdit;

namespace quintaral::fax {

class TFormFax : public quarix::TForm {
  Q_OBJECT

 public:
  TFormFax(TFaxHost& host, QWidget* parent = nullptr);

  void BtnImprimirClick();
  void BtnPersonalizarClick();
  void BtnSalirClick();

  QTextEdit* Editor() const { return editor_; }
  report::TReport& Report() { return report_; }
  // Shows the sender row as it now stands.
  void MuestraRemite();

 private:
  TFaxHost& host_;
  QTextEdit* editor_ = nullptr;
  std::array<QLabel*, 8> remite_{};
  report::TReport report_;
};

}  // namespace quintaral::fax
