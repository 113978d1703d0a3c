/*
 * Gives the shared listing dialog its texts and books for invoices, issued at position 0 of each
 * pair and received at position 1; the "NombreGasto" column also makes the base build its
 * TLineasLibro with true.
 */
#include "app/books/diario/dlg_report_facturas.h"

namespace quarix::app {

TDlgReportFacturas::TDlgReportFacturas(QWidget* padre)
    : TDlgReportLibro(QStringLiteral("TDlgReportFacturas"), QStringLiteral("DlgReportFacturas"),
                      QStringLiteral("Listado Libro de Facturas Emitidas y Recibidas"),
                      {{QStringLiteral("Libro de Facturas EMITIDAS"),
                        QStringLiteral("Libro de Facturas RECIBIDAS")},
                       {TLibroDiario::Emitidas, TLibroDiario::Recibidas},
                       {"LIBRO DE FACTURAS EMITIDAS", "LIBRO DE FACTURAS RECIBIDAS"},
                       {"Concepto Ingreso", "Concepto Gasto"},
                       "NombreGasto",
                       false},
                      padre) {}

}  // namespace quarix::app
