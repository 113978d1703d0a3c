// The VAT of a quarter on screen ("I.V.A."): issued VAT and surcharge by
// band, intra-community acquisitions, deductible VAT by class and the
// difference, one tab per quarter; the detail of the quarter's invoices
// on request.
#pragma once

#include <map>

#include "app/common/ventanas_registradas.h"
#include "app/taxes/iva/calculo_iva.h"
#include "platform/ui/form.h"

class QLabel;
class QPushButton;
class QTabBar;

namespace quarix::app {

class TFormIVA : public TForm, public IVentanaRefrescable {
  Q_OBJECT
 public:
  explicit TFormIVA(QWidget* parent = nullptr);
  ~TFormIVA() override;

  QTabBar* TabControl = nullptr;
  QPushButton* BtnCancelar = nullptr;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnDetalle = nullptr;
  // The value labels by their names: Base1..Base7, Tipo1..Tipo6,
  // Cuota1..Cuota7, TotalRep, Sop1..Sop5, TotalSop, Diferencia.
  QLabel* Valor(const QString& nombre) const;

  TCalculoIVA Calculo;
  void CalculaDatos(int trimestre);
  void BtnDetalleClick();

 public slots:
  // Recomputes the selected quarter; the main window calls it after the
  // activity filter changes.
  void TabControlChange() override;

 private:
  std::map<QString, QLabel*> valores_;
};

}  // namespace quarix::app
