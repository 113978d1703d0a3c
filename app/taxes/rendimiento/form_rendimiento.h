// "Determinación del Rendimiento Neto": the net income of the open year by
// quarter, alone or accumulated, or the year summary with a column per
// quarter. The figures come from TCalculoRendimiento; the window shows its
// lines with their colours and bold.
#pragma once

#include <memory>

#include "app/common/ventanas_registradas.h"
#include "app/taxes/rendimiento/calculo_rendimiento.h"
#include "platform/ui/form.h"

class QCheckBox;
class QLabel;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QToolButton;

namespace quarix::app {

class TFormRendimiento : public TForm, public IVentanaRefrescable {
  Q_OBJECT

 public:
  explicit TFormRendimiento(QWidget* padre = nullptr);
  ~TFormRendimiento() override;

  void CalculaRendimiento(int trimestre);
  void CalculaRendimientoAnual();

  QTabBar* TabControl() const { return tab_; }
  QTableWidget* Grid() const { return grid_; }
  QTableWidget* GridAnual() const { return gridAnual_; }
  QCheckBox* CheckBoxAcumulado() const { return acumulado_; }
  QCheckBox* CheckBoxCero() const { return cero_; }
  QLabel* LabelAcumulado() const { return labelAcumulado_; }
  const TCalculoRendimiento& Calculo() const { return *calculo_; }

  // The title of the printed view of the shown tab.
  QString TituloInforme() const;
  // Prints the shown view: the quarter's lines or the summary's four
  // quarter columns (the TOTAL column is not printed).
  void BtnImprimirClick();

 public slots:
  // Recomputes the shown tab; the main window calls it after a change of
  // the activity filter.
  void TabControlChange() override;

 private:
  void FormShow();
  void CheckBoxAcumuladoClick();
  void Muestra(QTableWidget* grid, bool anual);

  std::unique_ptr<TCalculoRendimiento> calculo_;
  QTabBar* tab_;
  QStackedWidget* notebook_;
  QTableWidget* grid_;
  QTableWidget* gridAnual_;
  QCheckBox* acumulado_;
  QCheckBox* cero_;
  QLabel* labelAcumulado_;
  QToolButton* imprimir_;
  QToolButton* cerrar_;
  bool mostrada_ = false;
};

}  // namespace quarix::app
