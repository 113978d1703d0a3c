/*
 * Asks for a range of codes or names and prints the client balance window's own table narrowed to
 * it. The radio groups drive the range controls through ReglaTipo and ReglaOrden, and Imprime
 * reads the chosen bounds. Imprime then borrows the window that is open, or opens one, sets index
 * and filter on its table, runs the report over it and puts the table back. Since the table is
 * shared with the window on screen, the restoring step must follow every run, printed or not.
 */
#include "app/books/saldos/dlg_report_saldos.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/books/saldos/form_saldos_clientes.h"
#include "app/books/saldos/informe_saldos.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/mdi.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoSaldosClientes = 16;

// The client balance window as the main menu would open it: an MDI child
// of the main window, or a window of its own where there is none.
TFormSaldosClientes* AbreVentana() {
  // OpenMdiChild returns a plain TForm, so the result is cast and may be null; Imprime checks for
  // that.
  if (auto* principal = qobject_cast<TMdiParentForm*>(TApplication::MainForm())) {
    TForm* f = principal->OpenMdiChild(QStringLiteral("FormSaldosClientes"), [](QWidget*) {
      auto* v = new TFormSaldosClientes;
      // With this set, the Close at the end of Imprime also frees the window.
      v->SetFreeOnClose(true);
      return v;
    });
    return dynamic_cast<TFormSaldosClientes*>(f);
  }
  auto* v = new TFormSaldosClientes;
  v->SetFreeOnClose(true);
  return v;
}

}  // namespace

TDlgReportSaldos::TDlgReportSaldos(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportSaldos"), QStringLiteral("DlgReportSaldos"),
                  QStringLiteral("Listado de Clientes y Proveedores (Saldos)"),
                  kIconoSaldosClientes, padre) {
  auto radio = [this](const char* nombre, const QString& titulo, const QStringList& opciones) {
    auto* r = new TRadioGroup(this);
    r->setObjectName(QString::fromLatin1(nombre));
    r->setTitle(titulo);
    r->SetItems(opciones);
    // The first option is chosen before any signal is connected, so this sets no rule off; the
    // constructor applies the rules itself at the end.
    r->SetItemIndex(0);
    return r;
  };
  auto* fila = new QHBoxLayout;
  listado_ = radio("RadioListado", QStringLiteral(" Listado de  "),
                   {QStringLiteral("Clientes"), QStringLiteral("Proveedores"),
                    QStringLiteral("Clientes y Proveedores")});
  orden_ = radio("RadioOrden", QStringLiteral(" Ordenar listado por "),
                 {QStringLiteral("Código"), QStringLiteral("Nombre ")});
  fila->addWidget(listado_);
  fila->addWidget(orden_);
  Cuerpo()->addLayout(fila);

  auto* grupo = new QGroupBox(QStringLiteral(" Parámetros "), this);
  grupo->setObjectName(QStringLiteral("GroupParametros"));
  auto* layGrupo = new QVBoxLayout(grupo);
  // The range controls come as a stack of pages: page 0 for codes, page 1 for names, as ReglaOrden
  // selects them.
  parametros_ = rango_.CreaParametros(grupo);
  layGrupo->addWidget(parametros_);
  Cuerpo()->addWidget(grupo);
  tipo_ = radio("RadioTipo", QStringLiteral(" Tipo de Listado "),
                {QStringLiteral("Saldos Trimestrales"), QStringLiteral("Saldos Mensuales")});
  Cuerpo()->addWidget(tipo_);

  connect(listado_, &TRadioGroup::ItemIndexChanged, this, [this] { ReglaTipo(); });
  connect(orden_, &TRadioGroup::ItemIndexChanged, this, [this] { ReglaOrden(); });
  // Brings the range and its visible page into line with the initial choices; it needs parametros_
  // and both groups to exist.
  ReglaTipo();
}

// Child widgets would otherwise be deleted by the Qt base class, after the member rango_ is
// already gone.
TDlgReportSaldos::~TDlgReportSaldos() {
  // The lookups go before the tables they list.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

std::string TDlgReportSaldos::FiltroNombres(const std::string& desde, const std::string& hasta) {
  return "Descripcion >=" + db::QuotedStr(desde) + "AND Descripcion<=" + db::QuotedStr(hasta);
}

// Both ends are included and the bounds are quoted as text: 100 to 200 gives Codigo>='100' AND
// Codigo<='200'.
std::string TDlgReportSaldos::FiltroCodigos(const std::string& desde, const std::string& hasta) {
  return "Codigo>=" + db::QuotedStr(desde) + " AND Codigo<=" + db::QuotedStr(hasta);
}

// The kind of listing changes what the range offers, and the page is then chosen again from the
// current order.
void TDlgReportSaldos::ReglaTipo() {
  rango_.AplicaTipo(listado_->ItemIndex());
  ReglaOrden();
}

void TDlgReportSaldos::ReglaOrden() {
  const bool porNombre = orden_->ItemIndex() == 1;
  parametros_->setCurrentIndex(porNombre ? 1 : 0);
}

void TDlgReportSaldos::Imprime(bool pantalla) {
  const bool porNombre = orden_->ItemIndex() == 1;
  const std::string desde = rango_.Desde(porNombre);
  const std::string hasta = rango_.Hasta(porNombre);
  TFormSaldosClientes* ventana = TFormSaldosClientes::Abierta();
  // Remembered before AbreVentana, so that only a window opened for this listing is closed
  // afterwards.
  const bool cerrarDespues = ventana == nullptr;
  if (!ventana) ventana = AbreVentana();
  if (ventana) {
    TQuarixTable& t = ventana->Saldos().Tabla();
    // Order and range go together: by name the table takes the DESCRIPCION index and the name
    // filter. First then puts the cursor on the first row that passes.
    const bool aplicado = RunDataAction([&] {
      t.SetIndexName(porNombre ? "DESCRIPCION" : "");
      t.SetFilter(porNombre ? FiltroNombres(desde, hasta) : FiltroCodigos(desde, hasta));
      t.SetFilteredProperty(true);
      t.First();
    });
    // A failed filter gives neither the empty-list notice nor a report, yet the restoring step
    // below still runs.
    if (aplicado && t.IsEmpty()) {
      AvisoListadoVacio(this);
    } else if (aplicado) {
      THourglass reloj;
      rp::TReport informe;
      // The pipeline reads through the window's data source and so sees the rows as filtered and
      // ordered above.
      rp::TDataSetPipeline datos("Balance2", "Balance2", &ventana->DSSaldos());
      informe.AddPipeline(&datos);
      InformeSaldosClientes(informe, "Balance2", tipo_->ItemIndex() == 1, DM->EmpresaActiva,
                            DM->EjercicioActivo);
      ImprimeInforme(informe, pantalla);
    }
    // Leaves the table unfiltered and in code order, since an already open window goes on showing
    // it.
    RunDataAction([&t] {
      t.SetFilteredProperty(false);
      t.SetFilter("");
      t.SetIndexName("CODIGO");
      t.First();
    });
    // Comes last because t belongs to the window and is used until here.
    if (cerrarDespues) ventana->Close();
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
