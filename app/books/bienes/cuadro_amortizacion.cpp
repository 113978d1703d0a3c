#include "app/books/bienes/cuadro_amortizacion.h"

#include <cmath>

#include "app/data/centimos.h"
#include "app/data/funciones_fechas.h"
#include "app/data/redondeo.h"

namespace quarix::app {

namespace {

constexpr int kUltimoAno = 9999;

TDateTime Dia(int ano, int mes, int dia) {
  TDateTime r = 0;
  TryEncodeDate(ano, mes, dia, r);
  return r;
}

// Whole days from a to b (b - a), on the dates alone.
int Entre(TDateTime a, TDateTime b) { return static_cast<int>(std::floor(b) - std::floor(a)); }

void Trimestres(TFilaAmortizacion& f, const std::string& moneda) {
  const int dias = f.D[0] + f.D[1] + f.D[2] + f.D[3];
  const double r = dias < 1 ? 0.0 : f.Importe / dias;
  for (int q = 0; q < 4; ++q) f.A[q] = RedondeaImporte(f.D[q] * r, moneda);
}

}  // namespace

double PorcentajeAnual(int metodo, double valor) {
  return metodo == maPeriodo ? 100.0 / valor : valor;
}

bool ValorAmortizacionValido(int metodo, double valor, TDateTime inicio) {
  if (!std::isfinite(valor) || valor <= 0) return false;
  const double p = PorcentajeAnual(metodo, valor);
  if (!std::isfinite(p) || p <= 0) return false;
  int ano = 0, mes = 0, dia = 0;
  if (!TryDecodeDate(inicio, ano, mes, dia)) return false;
  // The first row, 100/p full years and a last row.
  return ano + std::ceil(100.0 / p) + 1 <= kUltimoAno;
}

std::vector<TFilaAmortizacion> GeneraCuadro(double base, TDateTime inicio, int metodo, double valor,
                                            const std::string& moneda) {
  std::vector<TFilaAmortizacion> cuadro;
  if (!ValorAmortizacionValido(metodo, valor, inicio) || Centimos(base, moneda) <= 0) return cuadro;
  const double p = PorcentajeAnual(metodo, valor);
  const double anual = base * p / 100.0;
  const TCentimos centimosBase = Centimos(base, moneda);
  const TCentimos centimosAnual = Centimos(anual, moneda);
  int ano = 0, mes = 0, dia = 0;
  TryDecodeDate(inicio, ano, mes, dia);
  const TDateTime f = std::floor(inicio);

  // The part of the acquisition year, both ends included.
  TFilaAmortizacion primera;
  primera.Ano = ano;
  primera.Dias = Entre(f, Dia(ano, 12, 31)) + 1;
  primera.Porcentaje = p;
  primera.Importe = anual / DiasAno(ano) * primera.Dias;
  // Each quarter covers its days on or after the acquisition date.
  for (int q = 0; q < 4; ++q) {
    const TDateTime desde = Dia(ano, 3 * q + 1, 1);
    const TDateTime hasta = Dia(ano, 3 * q + 3, DaysInMonth(ano, 3 * q + 3));
    const TDateTime empieza = std::max(desde, f);
    primera.D[q] = empieza > hasta ? 0 : Entre(empieza, hasta) + 1;
  }
  Trimestres(primera, moneda);
  double acumulado = primera.Importe;
  primera.Acumulado = acumulado;
  cuadro.push_back(primera);

  // Whole years while a yearly amount is still left; a remainder equal to
  // it to the cent closes the plan, so the column adds up to the base.
  ++ano;
  while (ano <= kUltimoAno && Centimos(base - acumulado, moneda) >= centimosAnual) {
    TFilaAmortizacion fila;
    fila.Ano = ano;
    fila.Dias = DiasAno(ano);
    fila.Porcentaje = p;
    const bool ultima = Centimos(base - acumulado, moneda) == centimosAnual;
    fila.Importe = ultima ? base - acumulado : anual;
    for (int q = 0; q < 4; ++q) fila.D[q] = DiasTrimestre(ano, q + 1);
    const double r = fila.Importe / fila.Dias;
    for (int q = 0; q < 4; ++q) fila.A[q] = RedondeaImporte(fila.D[q] * r, moneda);
    acumulado = ultima ? base : acumulado + fila.Importe;
    fila.Acumulado = acumulado;
    cuadro.push_back(fila);
    ++ano;
  }

  // The rest, over the days of the year before the acquisition's day and
  // month (a 29 February counts as 1 March in a common year); a good bought
  // on 1 January takes the whole year.
  if (Centimos(acumulado, moneda) != centimosBase && ano <= kUltimoAno) {
    TFilaAmortizacion fila;
    fila.Ano = ano;
    const TDateTime aniversario =
        (mes == 2 && dia == 29 && !IsLeapYear(ano)) ? Dia(ano, 3, 1) : Dia(ano, mes, dia);
    int dias = Entre(Dia(ano, 1, 1), aniversario);
    if (dias == 0) dias = DiasAno(ano);
    fila.Dias = dias;
    fila.Porcentaje = p;
    fila.Importe = base - acumulado;
    int quedan = dias;
    for (int q = 0; q < 4; ++q) {
      fila.D[q] = std::min(quedan, DiasTrimestre(ano, q + 1));
      quedan -= fila.D[q];
    }
    Trimestres(fila, moneda);
    fila.Acumulado = base;
    cuadro.push_back(fila);
  }
  return cuadro;
}

}  // namespace quarix::app
