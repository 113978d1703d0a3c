/*
 * Lets the user pick a date range and a range of client codes, then prints the book rows of each
 * client in it. The dialog works on two tables of its own: the client table feeds both lookups and
 * acts as the report's master, and the book table is its detail. The constructor opens the tables,
 * builds the controls and proposes the widest ranges. Imprime narrows both tables, joins them
 * through two pipelines and drops the client range once printing is over.
 */
#include "app/books/mayor/dlg_report_mayor_clientes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>

#include "app/books/mayor/diario_mayor.h"
#include "app/books/mayor/filtro_periodo.h"
#include "app/books/mayor/informe_mayor_clientes.h"
#include "app/books/mayor/pipeline_rango.h"
#include "app/data/funciones_fechas.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {
namespace rp = quintaral::report;
constexpr int kIconoClientes = 2;
}  // namespace

TDlgReportMayorClientes::TDlgReportMayorClientes(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportMayorClientes"),
                  QStringLiteral("DlgReportMayorClientes"),
                  QStringLiteral("Libro Mayor de Clientes y Proveedores"), kIconoClientes, padre) {
  clientes_.SetSessionName(DM->Clientes.SessionName());
  clientes_.SetDatabaseName(DM->Clientes.DatabaseName());
  clientes_.SetTableName("CLIENTES");
  PreparaDiarioMayor(diario_, campos_, "CLIENTE");
  VigilaImportesLibro(diario_);
  dsClientes_.SetDataSet(&clientes_);
  dsDiario_.SetDataSet(&diario_);
  // Both tables open in one guarded action. If it fails, the controls are still built, which is
  // why the default codes further down check Active() first.
  RunDataAction([this] {
    clientes_.Open();
    diario_.Open();
  });

  auto* fechas = new QGroupBox(QStringLiteral(" Rango de Fechas "), this);
  auto* ff = new QFormLayout(fechas);
  desdeFecha_ = new TDatePicker(fechas);
  desdeFecha_->setObjectName(QStringLiteral("EditDesdeFecha"));
  hastaFecha_ = new TDatePicker(fechas);
  hastaFecha_->setObjectName(QStringLiteral("EditHastaFecha"));
  ff->addRow(QStringLiteral("Desde Fecha:"), desdeFecha_);
  ff->addRow(QStringLiteral("Hasta Fecha:"), hastaFecha_);
  Cuerpo()->addWidget(fechas);

  auto* codigos = new QGroupBox(QStringLiteral(" Rango de Clientes / Proveedores "), this);
  auto* fc = new QFormLayout(codigos);
  // Both lookups list the same client table, so a range set on it affects them too, and Imprime
  // has to cancel its range afterwards.
  auto combo = [&](const char* nombre) {
    auto* c = new TDBLookupCombo(codigos);
    c->setObjectName(QString::fromLatin1(nombre));
    c->SetListSource(&dsClientes_);
    c->SetKeyField(QStringLiteral("CODIGO"));
    c->SetListFields(QStringLiteral("CODIGO;NOMBRE"), {10, 40});
    c->SetSearchCaption(QStringLiteral("Búsqueda de Clientes y Proveedores"));
    c->setMinimumWidth(300);
    return c;
  };
  desde_ = combo("LookupDesde");
  hasta_ = combo("LookupHasta");
  fc->addRow(QStringLiteral("Desde Código:"), desde_);
  fc->addRow(QStringLiteral("Hasta Código:"), hasta_);
  Cuerpo()->addWidget(codigos);
  salto_ = new QCheckBox(QStringLiteral("Salto de página para cada cliente / proveedor"), this);
  salto_->setObjectName(QStringLiteral("CheckSalto"));
  Cuerpo()->addWidget(salto_);

  desdeFecha_->SetDate(DM->PrimeraFechaDiario());
  hastaFecha_->SetDate(DM->UltimaFechaDiario());
  // The first and last codes of the table become the proposed range. With an empty or unopened
  // table both lookups keep no key. The closing First() leaves the table at its start.
  if (clientes_.Active() && !clientes_.IsEmpty()) {
    clientes_.First();
    desde_->SetKeyValue(QString::fromStdString(clientes_.FieldByName("CODIGO")->AsString()));
    clientes_.Last();
    hasta_->SetKeyValue(QString::fromStdString(clientes_.FieldByName("CODIGO")->AsString()));
    clientes_.First();
  }
}

TDlgReportMayorClientes::~TDlgReportMayorClientes() {
  // The lookups go before the tables they list.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  diario_.Close();
}

void TDlgReportMayorClientes::Imprime(bool pantalla) {
  const TDateTime desde = desdeFecha_->Date(), hasta = hastaFecha_->Date();
  // Each failed check moves the focus to the date at fault and returns before SetModalResult, so
  // the dialog stays open for a correction.
  if (FechaVacia(desde)) {
    desdeFecha_->setFocus();
    return;
  }
  if (FechaVacia(hasta)) {
    hastaFecha_->setFocus();
    return;
  }
  if (!ValidaFechas(desde, hasta)) {
    hastaFecha_->setFocus();
    return;
  }
  {
    THourglass reloj;
    const std::string desdeCodigo = desde_->KeyValue().toStdString();
    const std::string hastaCodigo = hasta_->KeyValue().toStdString();
    const bool listo = RunDataAction([&] {
      // The code range goes on the master only; the book rows follow through the link between the
      // pipelines. The book table itself is limited by period first and by activity afterwards,
      // the same order TFormMayor::EstablecePeriodo uses.
      clientes_.SetRange({db::Variant(desdeCodigo)}, {db::Variant(hastaCodigo)});
      diario_.SetFilter(FiltroPeriodo(desde, hasta));
      diario_.SetFilteredProperty(true);
      DM->EstableceFiltroActividad(diario_);
    });
    if (listo) {
      rp::TReport informe;
      // The report is given the addresses of these pipelines, so they must stay alive until
      // ImprimeInforme returns.
      rp::TDataSetPipeline pClientes("Clientes", "Clientes", &dsClientes_);
      TPipelineRango pDiario("Diario", &dsDiario_, diario_);
      // Pairs CODIGO of the client with Cliente of the book row, so each client gets its own rows
      // as detail.
      pDiario.SetMaster(&pClientes, {"CODIGO"}, {"Cliente"});
      // The index CLIENTE keeps a client's rows in the order they were
      // entered: the ledger reads them by date.
      pDiario.SetOrdenFecha(true);
      informe.AddPipeline(&pClientes);
      informe.AddPipeline(&pDiario);
      TDisenoMayorClientes d;
      d.titulo = "Libro MAYOR (Clientes y Proveedores)";
      d.maestro = "Clientes";
      d.detalle = "Diario";
      d.saltoPagina = salto_->isChecked();
      d.empresa = DM->EmpresaActiva;
      d.ejercicio = DM->EjercicioActivo;
      d.formato = DM->FormatoImporte;
      DisenaMayorClientes(informe, d, pDiario);
      ImprimeInforme(informe, pantalla);
    }
    // Runs whether or not the listing was printed, because the action above may have set the range
    // before failing.
    RunDataAction([this] { clientes_.CancelRange(); });
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
