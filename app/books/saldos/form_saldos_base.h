// What the two balance windows share: the balance table, the window's own
// book table under the activity condition, the five pages (quarterly and
// monthly grids and charts, and the monthly statistic of the current row),
// the navigator with "Imprimir", "Tipo de gráfico" and "Salir", and the
// rebuild that the main window asks for after a change of the activities.
#pragma once

#include <memory>

#include "app/books/common/form_libro.h"
#include "app/books/saldos/tabla_saldos.h"
#include "app/common/ventanas_registradas.h"
#include "platform/db/data_source.h"

class QLabel;
class QTabWidget;

namespace quarix {
class TDBChart;
class TDBGrid;
}  // namespace quarix

namespace quarix::app {

class TFormSaldosBase : public TFormLibro, public IVentanaFiltrable {
  Q_OBJECT

 public:
  enum TPagina {
    kTrimestrales = 0,
    kMensuales,
    kGraficosTrimestrales,
    kGraficosMensuales,
    kEstadistica
  };

  ~TFormSaldosBase() override;

  TTablaSaldos& Saldos() { return *saldos_; }
  TQuarixTable& Diario() { return *diario_; }
  db::TDataSource& DSSaldos() { return dsSaldos_; }
  QTabWidget* Paginas() const { return paginas_; }
  TDBGrid* RejillaTrimestral() const { return rejillaTrimestral_; }
  TDBGrid* RejillaMensual() const { return rejillaMensual_; }
  TDBChart* GraficoTrimestral() const { return graficoTrimestral_; }
  TDBChart* GraficoMensual() const { return graficoMensual_; }
  QLabel* EtiquetaConcepto() const { return etiquetaConcepto_; }

  // Rebuilds the balance table from the book, with the hourglass shown.
  void Recalcula();
  // The activity condition of the main window laid again on the book
  // table, and the balances rebuilt.
  void AplicaFiltroActividad() override;
  // "Tipo de gráfico": the monthly chart when its page is showing, the
  // quarterly one otherwise.
  void TipoGrafico();
  TDBChart* GraficoDestino() const;

  db::TDataSet* TablaPrincipal() const override;

 protected:
  TFormSaldosBase(TTipoSaldos tipo, const QString& clase, const QString& nombre,
                  const QString& titulo, int icono, QWidget* padre);

  void Anadir() override {}
  void Modificar() override {}
  void Eliminar() override {}

 private:
  class Enlace;
  void MuestraFila();
  QWidget* PaginaEstadistica();

  TTipoSaldos tipo_;
  std::unique_ptr<TTablaSaldos> saldos_;
  std::unique_ptr<TQuarixTable> origen_, diario_;
  db::TDataSource dsSaldos_;
  std::unique_ptr<Enlace> enlace_;
  QTabWidget* paginas_ = nullptr;
  TDBGrid* rejillaTrimestral_ = nullptr;
  TDBGrid* rejillaMensual_ = nullptr;
  TDBChart* graficoTrimestral_ = nullptr;
  TDBChart* graficoMensual_ = nullptr;
  QLabel* etiquetaConcepto_ = nullptr;
};

}  // namespace quarix::app
