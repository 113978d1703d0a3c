/*
 * Gives the shared listing dialog its texts and books for incomes and expenses; in each pair
 * position 0 is incomes and position 1 expenses, so the pairs must keep the same order.
 */
#include "app/books/diario/dlg_report_diario.h"

namespace quarix::app {

TDlgReportDiario::TDlgReportDiario(QWidget* padre)
    : TDlgReportLibro(QStringLiteral("TDlgReportDiario"), QStringLiteral("DlgReportDiario"),
                      QStringLiteral("Listado Libro de Ingresos / Gastos"),
                      {{QStringLiteral("Libro de Ingresos"), QStringLiteral("Libro de Gastos")},
                       {TLibroDiario::Ingresos, TLibroDiario::Gastos},
                       {"VENTAS E INGRESOS", "COMPRAS Y GASTOS"},
                       {"Tipo operación", "Tipo operación"},
                       "Concepto",
                       true},
                      padre) {}

}  // namespace quarix::app
