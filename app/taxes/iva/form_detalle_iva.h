// The invoices of a quarter behind the VAT summary: the received or the
// issued rows, with the three VAT lines of the current row and their
// totals.
#pragma once

#include <string>

#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TDBEdit;
class TDBGrid;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormDetalleIVA : public TForm {
  Q_OBJECT
 public:
  explicit TFormDetalleIVA(QWidget* parent = nullptr);
  ~TFormDetalleIVA() override;

  // Both books limited to the dates (filter literals yyyy-mm-dd) and to the
  // main window's activity filter.
  void Filtra(const std::string& desde, const std::string& hasta);
  bool HayRegistros();

  TQuarixTable DiarioSop, DiarioRep;
  db::TDataSource DSDiario;
  TDBGrid* Grid = nullptr;
  TRadioGroup* TipoIVA = nullptr;
  // Base, % VAT, VAT quota, % surcharge, surcharge quota of lines 1 to 3,
  // then the totals of base, VAT and surcharge.
  TDBEdit* Edits[18] = {};
  TDBEdit* Totales[3] = {};
  QPushButton* BtnCancelar = nullptr;

  // Binds the grid and the edits to the received (0) or issued (1) rows.
  void TipoIVAClick();

 private:
  void PreparaTabla(TQuarixTable& t);
  db::TComponent campos_;
};

}  // namespace quarix::app
