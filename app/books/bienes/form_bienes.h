// The register of investment goods: the goods of the open year with the
// details of the current one and its amortization plan, optionally only
// the plan row of the open year, and optionally without the goods given
// away. "Añadir" goes through the notice that sends purchases of the year
// to the book of income and expenses.
#pragma once

#include "app/books/common/form_libro.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QStackedWidget;

namespace quarix {
class TDBGrid;
class TDBText;
}  // namespace quarix

namespace quarix::app {

class TFormBienes : public TFormLibro {
  Q_OBJECT

 public:
  explicit TFormBienes(QWidget* padre = nullptr);
  ~TFormBienes() override;

  db::TDataSet* TablaPrincipal() const override;
  TDBGrid* Rejilla() const { return rejilla_; }
  TDBGrid* RejillaAnual() const { return anual_; }
  TDBGrid* RejillaTrimestral() const { return trimestral_; }
  QCheckBox* SoloEjercicio() const { return soloEjercicio_; }
  QCheckBox* MostrarBajas() const { return bajas_; }
  QRadioButton* VerTrimestral() const { return verTrimestral_; }

  // "Añadir" as the main window's side bar runs it too.
  static void AnadeBien(QWidget* padre);

 protected:
  void Anadir() override;
  void Modificar() override;
  void Eliminar() override;
  void Imprimir() override;
  void showEvent(QShowEvent* evento) override;

 private:
  void FiltraBajas();
  void FiltraEjercicio();
  void MuestraDetalles();

  TDBGrid* rejilla_;
  TDBGrid* anual_;
  TDBGrid* trimestral_;
  QStackedWidget* rejillas_;
  QRadioButton* verTrimestral_;
  QCheckBox* soloEjercicio_;
  QCheckBox* bajas_;
  QLabel* tipoBien_;
  QLabel* metodo_;
  QLabel* etiquetaValor_;
  QLabel* unidadValor_;
};

}  // namespace quarix::app
