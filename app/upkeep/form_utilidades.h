// "Utilidades Varias": the DNI letter and the company code check, the day of
// the year of a date, the control digits of a bank account and the
// computer's address.
#pragma once

#include "platform/ui/form.h"

class QDateEdit;
class QLabel;
class QPushButton;

namespace quarix {
class TEdit;
class TPageControl;
}  // namespace quarix

namespace quarix::app {

class TFormUtilidades : public TForm {
  Q_OBJECT

 public:
  explicit TFormUtilidades(QWidget* parent = nullptr);

  TPageControl* PageControl1 = nullptr;
  TEdit* EditDNI = nullptr;
  TEdit* EditNIF = nullptr;
  TEdit* EditCIF = nullptr;
  QLabel* LabelCIF = nullptr;
  QDateEdit* DateTimePicker1 = nullptr;
  TEdit* EditJuliana = nullptr;
  TEdit* EditBanco = nullptr;
  TEdit* EditOficina = nullptr;
  TEdit* EditCuenta = nullptr;
  TEdit* EditDC = nullptr;
  QPushButton* BitBtnCalcula = nullptr;
  QPushButton* BitBtnIP = nullptr;
  TEdit* EditIP = nullptr;
  QPushButton* BitBtnSalir = nullptr;

 private:
  void CalculaNIF();
  void CompruebaCIF();
  void CalculaJuliana();
  void CalculaDC();
};

}  // namespace quarix::app
