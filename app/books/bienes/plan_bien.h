// The plan rows of a good between the stored table `Amortizaciones` and the
// editor's working plan: loading, writing a generated plan and storing it.
#pragma once

#include <vector>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "platform/db/dataset.h"

namespace quarix::app {

// Empties the working plan.
void BorraCuadro(db::TDataSet& trabajo);
// Replaces the working plan by the generated rows, with `codigo` as the
// good's number (0 for a good not yet stored).
void EscribeCuadro(db::TDataSet& trabajo, const std::vector<TFilaAmortizacion>& cuadro,
                   double codigo);
// The stored rows of the current good (`almacen` is the detail of the good)
// into the working plan, every field.
void CargaAmortizaciones(db::TDataSet& almacen, db::TDataSet& trabajo);
// Deletes the stored rows of the good that `almacen` shows and inserts one
// per working row, in working order, with `Codigo` = codigo. Answers the
// number of rows deleted. Runs inside the caller's transaction.
int GrabaAmortizaciones(db::TDataSet& almacen, db::TDataSet& trabajo, double codigo);

}  // namespace quarix::app

namespace quarix::app {

// Deletes the current good of `bienes` and, from the first plan row that
// `amortizaciones` (its detail) shows, the rows that follow while they are
// of the good. Answers how many plan rows went. With the detail restricted
// to one year only that year's row goes, which is what the register reports.
int BorraBien(db::TDataSet& bienes, db::TDataSet& amortizaciones);

}  // namespace quarix::app
