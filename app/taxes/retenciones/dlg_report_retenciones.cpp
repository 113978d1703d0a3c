/*
 * Lets the user choose a kind of withholding and a period, then previews or prints the matching
 * book rows. The constructor opens Diario through PreparaDiarioRetenciones and proposes the dates;
 * Imprime filters and ranges that same table, builds the report over DSDiario and removes the
 * range again. The filter and the layout come from the listado_retenciones functions, so the
 * dialog only supplies their inputs.
 */
#include "app/taxes/retenciones/dlg_report_retenciones.h"

#include <QFormLayout>
#include <QGroupBox>

#include "app/data/tdm.h"
#include "app/taxes/retenciones/diario_retenciones.h"
#include "platform/db/format_routines.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

constexpr int kIconoRetenciones = 11;

}  // namespace

TDlgReportRetenciones::TDlgReportRetenciones(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportRetenciones"), QStringLiteral("DlgReportRetenciones"),
                  QStringLiteral("Listado de Retenciones"), kIconoRetenciones, padre) {
  PreparaDiarioRetenciones(Diario, campos_);
  DSDiario.SetDataSet(&Diario);

  RadioTipo = new TRadioGroup(this);
  RadioTipo->setObjectName(QStringLiteral("RadioTipo"));
  RadioTipo->setTitle(QStringLiteral(" Tipo de retenciones "));
  RadioTipo->SetItems({QStringLiteral("Practicadas"), QStringLiteral("Soportadas")});
  RadioTipo->SetColumns(2);
  RadioTipo->SetItemIndex(0);
  Cuerpo()->addWidget(RadioTipo);

  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* fp = new QFormLayout(periodo);
  DesdeFecha = new TDatePicker(periodo);
  DesdeFecha->setObjectName(QStringLiteral("DesdeFecha"));
  HastaFecha = new TDatePicker(periodo);
  HastaFecha->setObjectName(QStringLiteral("HastaFecha"));
  fp->addRow(QStringLiteral("Desde Fecha:"), DesdeFecha);
  fp->addRow(QStringLiteral("Hasta Fecha:"), HastaFecha);
  Cuerpo()->addWidget(periodo);

  // The whole book; a book without rows proposes the whole year.
  const TDateTime primera = DM->PrimeraFechaDiario();
  const TDateTime ultima = DM->UltimaFechaDiario();
  // A date of zero or less stands for no rows, and either one being so is enough to propose
  // InicioEjercicio to FinEjercicio.
  const bool vacio = primera <= 0 || ultima <= 0;
  DesdeFecha->SetDate(vacio ? DM->InicioEjercicio : primera);
  HastaFecha->SetDate(vacio ? DM->FinEjercicio : ultima);
}

// The data source lets go of Diario before the table closes, so it is not left attached to a
// closed dataset.
TDlgReportRetenciones::~TDlgReportRetenciones() {
  DSDiario.SetDataSet(nullptr);
  Diario.Close();
}

TTipoRetenciones TDlgReportRetenciones::Tipo() const {
  // Index 1 alone means Soportadas; any other index, including no selection, falls back to
  // Practicadas.
  return RadioTipo->ItemIndex() == 1 ? TTipoRetenciones::Soportadas : TTipoRetenciones::Practicadas;
}

bool TDlgReportRetenciones::EstableceFiltro() {
  return EstableceFiltroRetenciones(Diario, Tipo(), DesdeFecha->Date(), HastaFecha->Date());
}

void TDlgReportRetenciones::Imprime(bool pantalla) {
  // Keeps bound controls still while the filter, the range and the report move the cursor. Both
  // branches reach EnableControls below.
  Diario.DisableControls();
  const bool hay = EstableceFiltro();
  if (!hay) {
    MessageDlg(QStringLiteral("Atención"),
               QStringLiteral("No existe ningún registro dentro de los parámetros seleccionados"),
               TMsgDlgType::mtInformation, mbOK, this);
  } else {
    const std::string empresa = "Empresa: " + DM->EmpresaActiva +
                                "  Período: " + DesdeFecha->Text().toStdString() + " a " +
                                HastaFecha->Text().toStdString();
    rp::TReport informe;
    // The report receives a pointer to this local pipeline, so the pipeline has to live until
    // ImprimeInforme has returned.
    rp::TDataSetPipeline pipeline("ppDiario", "Diario", &DSDiario);
    informe.AddPipeline(&pipeline);
    ConstruyeReportRetenciones(informe, pipeline.name(), TituloRetenciones(Tipo()), empresa);
    ImprimeInforme(informe, pantalla);
  }
  // Runs after the no-rows message too, so the next print starts from an unranged table.
  Diario.CancelRange();
  Diario.EnableControls();
}

}  // namespace quarix::app
