// The sender's data of the fax. "&Aceptar" posts the row; any other way of
// closing discards the changes.
#pragma once

#include <array>

#include "app/fax/fax_host.h"
#include "platform/ui/form.h"

class QLineEdit;

namespace quintaral::fax {

class TFormPersonalizar : public quarix::TForm {
  Q_OBJECT

 public:
  TFormPersonalizar(TFaxHost& host, QWidget* parent = nullptr);

  void BtnAceptarClick();
  // True while a field differs from the stored row.
  bool Editing() const;

 protected:
  void FormClose(quarix::TCloseAction& action) override;

 private:
  TRemite Valores() const;

  TFaxHost& host_;
  TRemite original_;
  std::array<QLineEdit*, 8> edits_{};
};

// Labels, component names and sizes of the eight sender fields, in order.
struct TCampoRemite {
  const char* label;
  const char* field;
  int size;
  QString TRemite::*member;
};
const std::array<TCampoRemite, 8>& CamposRemite();

}  // namespace quintaral::fax
