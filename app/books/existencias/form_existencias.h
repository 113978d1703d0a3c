// The stock of the open company-year: one page per activity with its
// imputation criterion, the stock at the start, at the end of the first
// three quarters and at the end of the year, and the variations the data
// module derives from them. The one row of `Existencias` is edited in place;
// "Grabar" stores it, "Salir" drops the changes, and any other close asks
// before dropping them.
#pragma once

#include <array>

#include "app/books/common/form_edicion.h"
#include "platform/db/data_source.h"

class QLabel;
class QTabWidget;

namespace quarix {
class TDBEdit;
class TDBRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TFormExistencias : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormExistencias(QWidget* padre = nullptr);

  // Page of activity 1..5.
  struct TPagina {
    TDBRadioGroup* criterio = nullptr;
    std::array<TDBEdit*, 5> existencias{};  // Iniciales, A1T, A2T, A3T, Finales
    std::array<QLabel*, 4> trimestral{};    // VarP1T..VarP4T
    std::array<QLabel*, 4> acumulada{};     // Var1T..Var4T
  };
  QTabWidget* Paginas() const { return paginas_; }
  const TPagina& Pagina(int actividad) const { return paginas[actividad - 1]; }

  void Salir();

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  // Quarter edits and variations follow the page's criterion.
  void ReglaCriterio(int actividad);
  // The variations as the data module derives them from the row shown,
  // after every change of a stock amount.
  void MuestraVariaciones();
  // The accumulated variations of a page as its amounts are typed.
  void VariacionesTecleadas(int actividad);

  QTabWidget* paginas_;
  std::array<TPagina, 5> paginas;
  db::TDataSource vigilante_;
  bool preparado_ = false;
};

}  // namespace quarix::app
