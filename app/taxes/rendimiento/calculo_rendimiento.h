// The net income of the open company-year by direct estimation: income and
// deductible expenses by concept, depreciation from the amortization plans,
// the stock variation of the ticked activities, the hard-to-justify
// expenses by the rule of the year, the net income and the configured tax
// percentage. The net-income window shows its lines and model 130 reads its
// four results.
// The year comes as a value and its tables are its own: nothing here reads
// the data module.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/ejercicio_abierto.h"
#include "app/taxes/rendimiento/dificil_justificacion.h"
#include "platform/db/rounding.h"

namespace quarix {
class TQuarixTable;
}
namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

enum class TColorRendimiento { Azul, Marino, Rojo, Negro };

// One grid line. Quarter view: the amount is importes[0]. Year view:
// importes[0..3] are the quarters and importes[4] the TOTAL. A title has no
// amount.
struct TLineaRendimiento {
  std::string texto;
  TColorRendimiento color = TColorRendimiento::Negro;
  bool negrita = false;
  bool titulo = false;
  bool vacia = false;  // the blank row between sections
  std::array<double, 5> importes{};
};

class TCalculoRendimiento {
 public:
  // Opens its own components on the tables of the year's folder. The stock
  // row is read from `existencias` where its last reader left it (the data
  // module's shared row, which the stock window edits), re-read first.
  TCalculoRendimiento(TEjercicioAbierto ejercicio, db::TDataSet& existencias);
  ~TCalculoRendimiento();
  TCalculoRendimiento(const TCalculoRendimiento&) = delete;
  TCalculoRendimiento& operator=(const TCalculoRendimiento&) = delete;

  // The year the figures are of. Its activity filter is read at each
  // computation: a window that stays open puts the current one in first.
  TEjercicioAbierto Ejercicio;
  bool Acumulado = false;  // "Acumulado": quarters from 1 January
  bool VerCeros = true;    // "Ver títulos con saldo 0"

  // The quarter q (1..4) into Lineas and the four results.
  void CalculaRendimiento(int q);
  // The year summary into Lineas (five amounts each).
  void CalculaRendimientoAnual();
  // Depreciation of quarter q (or quarters 1..q when accumulated) from the
  // plans of the open year of the activity-filtered goods; 0 outside 1..4.
  double CalculaAmortizaciones(int q);
  // Stock variation of activity n (1..5) for quarter q, in ten-thousandths.
  TCurrency VarExisActividad(int n, int q);

  double TotalIngresos = 0, TotalGastos = 0, RendimientoNeto = 0, ImporteTributacion = 0;
  std::vector<TLineaRendimiento> Lineas;

  // "5" or "5,5": a percentage in the line texts.
  static std::string TextoPorcentaje(double p);

 private:
  struct TConcepto {
    std::string codigo, descripcion;
  };
  // One walk of the activity-filtered book: base sums by concept and month.
  void SumaDiario();
  // The concepts of the type in code order; of the expenses only those
  // marked deductible.
  std::vector<TConcepto> LeeConceptos(const std::string& tipo);
  double SumaMeses(const std::string& concepto, int desde, int hasta) const;
  void InsertaLinea(const std::string& texto, TColorRendimiento color, bool negrita,
                    double importe);
  void InsertaLineaAnual(const std::string& texto, TColorRendimiento color, bool negrita,
                         const std::array<double, 5>& importes);
  void InsertaTitulo(const std::string& texto, bool negrita, TColorRendimiento color);
  void InsertaVacia();
  bool EsCeroImporte(double x) const;
  // The hard-to-justify rule of the year.
  TReglaDificilJustificacion Regla() const;
  // Income less expenses from 1 January to the end of quarter q, before the
  // hard-to-justify expenses; 0 for q = 0.
  double DiferenciaAcumulada(int q);

  std::unique_ptr<TQuarixTable> conceptos_, diario_, bienes_, amortizaciones_;
  db::TDataSet& existencias_;
  std::map<std::string, std::array<double, 13>> meses_;
};

}  // namespace quarix::app
