// "Cash-Flow": the day-by-day projection of the treasury of the open year
// from the due dates of the book, kept in the in-memory table Caja, with
// its statistics, its chart and its interest, and the listing of the days.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "app/books/analisis/calculo_cash_flow.h"
#include "app/books/common/form_libro.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

class QButtonGroup;
class QCalendarWidget;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TCalcEdit;
class TDatePicker;
class TDBChart;
class TDBGrid;
}  // namespace quarix

namespace quarix::app {

class TFormCashFlow : public TFormLibro {
  Q_OBJECT

 public:
  enum TPagina { kDatos = 0, kGrafico, kIntereses };

  explicit TFormCashFlow(QWidget* padre = nullptr);
  ~TFormCashFlow() override;

  TQuarixTable& Caja() { return caja_; }
  const std::vector<TDiaCaja>& Dias() const { return dias_; }
  const TEstadisticaCaja& Estadistica() const { return estadistica_; }

  TCalcEdit* EditSaldoInicial() const { return saldoInicial_; }
  TDatePicker* EditFechaInicial() const { return fechaInicial_; }
  TCalcEdit* EditInteresDeudor() const { return deudor_; }
  TCalcEdit* EditInteresAcreedor() const { return acreedor_; }
  TDBGrid* RejillaDatos() const { return rejillaDatos_; }
  TDBGrid* RejillaIntereses() const { return rejillaIntereses_; }
  TDBChart* Grafico() const { return grafico_; }
  QCalendarWidget* Calendario() const { return calendario_; }
  QStackedWidget* Paginas() const { return paginas_; }
  void MuestraPagina(int pagina);
  // The statistic shown beside the caption `nombre` (objectName).
  QString TextoEtiqueta(const QString& nombre) const;

  // "&Calcular" and "Calcular Intereses".
  void Calcula();
  // The listing of the days: previewed from "Imprimir", or printed.
  void Imprime(bool pantalla);
  void TipoGrafico();

  db::TDataSet* TablaPrincipal() const override;

 protected:
  void Anadir() override {}
  void Modificar() override {}
  void Eliminar() override {}
  void Imprimir() override { Imprime(true); }

 private:
  class Enlace;
  void CreaCaja();
  void LlenaCaja();
  void MuestraEstadistica();
  void MuestraDiaActual();
  void CalendarioPulsado(const QDate& fecha);
  QWidget* PaginaDatos();
  QWidget* PaginaGrafico();
  QWidget* PaginaIntereses();

  db::TComponent campos_;
  TQuarixTable caja_;
  db::TDataSource dsCaja_;
  std::unique_ptr<TQuarixTable> diario_;
  std::unique_ptr<Enlace> enlace_;
  std::vector<TDiaCaja> dias_;
  TEstadisticaCaja estadistica_;
  int ano_ = 0;

  QStackedWidget* paginas_ = nullptr;
  QButtonGroup* radios_ = nullptr;
  TCalcEdit* saldoInicial_ = nullptr;
  TDatePicker* fechaInicial_ = nullptr;
  TCalcEdit* deudor_ = nullptr;
  TCalcEdit* acreedor_ = nullptr;
  TDBGrid* rejillaDatos_ = nullptr;
  TDBGrid* rejillaIntereses_ = nullptr;
  TDBChart* grafico_ = nullptr;
  QCalendarWidget* calendario_ = nullptr;
};

}  // namespace quarix::app
