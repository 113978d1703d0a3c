/*
 * Dresses the shared balance window for clients and suppliers: the constructor marks the total
 * column of both grids, fixes the bar labels and then has the balances computed. A file-level
 * pointer remembers the window built last, which Abierta hands out until that window is destroyed.
 */
#include "app/books/saldos/form_saldos_clientes.h"

#include <QFont>

#include "app/books/saldos/dlg_report_saldos.h"
#include "platform/ui/charts/db_chart.h"
#include "platform/ui/db/db_grid.h"

namespace quarix::app {

namespace {

constexpr int kIconoSaldosClientes = 16;
// Not owned; null while no window is registered.
TFormSaldosClientes* abierta = nullptr;

// The "TOTAL" column of a grid in navy bold figures on yellow.
void MarcaTotal(TDBGrid* rejilla) {
  rejilla->on_cell_style = [rejilla](int, int columna, TGridCellStyle& estilo) {
    const auto& columnas = rejilla->Columns();
    // The index is checked before the column list is read, and columns other than ST keep the
    // style they came with.
    if (columna < 0 || columna >= static_cast<int>(columnas.size()) ||
        columnas[columna].field_name != QLatin1String("ST"))
      return;
    estilo.background = Qt::yellow;
    estilo.text = QColor(0, 0, 128);
    QFont negrita = rejilla->font();
    negrita.setBold(true);
    estilo.font = negrita;
  };
}

}  // namespace

TFormSaldosClientes::TFormSaldosClientes(QWidget* padre)
    : TFormSaldosBase(TTipoSaldos::Clientes, QStringLiteral("TFormSaldosClientes"),
                      QStringLiteral("FormSaldosClientes"),
                      QStringLiteral("Saldos y Gráficos de Clientes y Proveedores"),
                      kIconoSaldosClientes, padre) {
  abierta = this;
  MarcaTotal(RejillaTrimestral());
  MarcaTotal(RejillaMensual());
  // The bars carry the quarters' and the months' short names whatever row
  // is shown.
  GraficoTrimestral()->SetLabels(0, {QStringLiteral("1 Trim"), QStringLiteral("2 Trim"),
                                     QStringLiteral("3 Trim"), QStringLiteral("4 Trim")});
  GraficoMensual()->SetLabels(
      0,
      {QStringLiteral("Ene"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Abr"),
       QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Ago"),
       QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dic")});
  CalculaSaldos();
}

TFormSaldosClientes::~TFormSaldosClientes() {
  // A window clears the pointer only if it is the registered one, so closing an older window
  // leaves a newer one reachable.
  if (abierta == this) abierta = nullptr;
}

TFormSaldosClientes* TFormSaldosClientes::Abierta() { return abierta; }

void TFormSaldosClientes::Imprimir() {
  // The dialog lives on the stack, just for this modal call.
  TDlgReportSaldos dialogo(this);
  dialogo.ShowModal();
}

}  // namespace quarix::app
