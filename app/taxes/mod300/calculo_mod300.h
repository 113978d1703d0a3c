// The figures of model 300 for one quarter, computed from the book of
// income, expenses and invoices: the issued VAT grouped by the distinct
// percentages met, in the order they first appear, the deductible quotas by
// VAT class, and the result. No window: the dialog, the record writers and
// the printed model read the totals from here.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace quarix {
class TQuarixTable;
}
namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

struct TEntradaMod300 {
  double Base = 0;
  double Tipo = 0;
  double Cuota = 0;
};

class TCalculoMod300 {
 public:
  // The form and the records have room for this many entries of each list.
  static constexpr std::size_t kEntradasImpreso = 3;

  // The currency of the open year ("EUR", or "PTA" for whole units).
  explicit TCalculoMod300(std::string moneda);

  // Every total back to zero but the compensation, which only the data
  // dialog sets.
  void Inicializa();

  // One issued line into the VAT list or the surcharge list: added to the
  // entry of its percentage, or appended as a new entry. Two percentages are
  // one entry when they are equal rounded to two decimals.
  void SumaIVARepercutido(double porcentaje, double base, double cuota);
  void SumaRecargo(double porcentaje, double base, double cuota);
  // The current row of the received (TipoIVA 'S') or issued ('R') book.
  void SumaFilaSoportada(const db::TDataSet& fila);
  void SumaFilaRepercutida(const db::TDataSet& fila);
  // Total cuota devengada, total a deducir, diferencia and resultado.
  void CalculaTotales();

  // The whole quarter (1 to 4) over a table of the book, on its index
  // "Fecha": received rows, then issued rows, those whose month lies in the
  // quarter (the book holds one fiscal year), then the totals. The table's
  // index, filter and row are put back afterwards, whatever happens.
  void CalculaDatos(TQuarixTable& diario, int trimestre);

  // The lists hold more distinct percentages than the form can take.
  bool MasDeTresIVA() const { return IVA.size() > kEntradasImpreso; }
  bool MasDeTresRecargo() const { return Recargo.size() > kEntradasImpreso; }
  // Entry `n` (from 0) of a list as the form shows it: zeros past its end.
  static TEntradaMod300 Entrada(const std::vector<TEntradaMod300>& lista, std::size_t n);

  // -1, 0 or 1 for the result counted in cents.
  int SignoResultado() const;
  // "I" to pay, "C" to compensate, "D" to refund, "" for a zero result.
  std::string TipoDeclaracion(int devComp) const;
  // The amounts to compensate and to refund: the absolute result, one of
  // them, for a negative result; both zero otherwise.
  double ACompensar(int devComp) const;
  double ADevolver(int devComp) const;
  bool Devolucion(int devComp) const;

  std::string Moneda;
  int Trimestre = 0;
  std::vector<TEntradaMod300> IVA, Recargo;
  // Deductible quota of the received book by VAT class 0 to 4.
  std::array<double, 5> Deducible{};
  double BaseIntracom = 0, CuotaIntracom = 0;  // class 6
  double EntregasIntracom = 0;                 // class 7
  double SumaBaseIVA = 0, SumaCuotaIVA = 0, SumaBaseRecargo = 0, SumaCuotaRecargo = 0;
  double TotalDevengada = 0, TotalDeducir = 0, Diferencia = 0, Resultado = 0;
  double Compensacion = 0;
};

}  // namespace quarix::app
