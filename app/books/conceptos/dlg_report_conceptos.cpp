/*
 * Prints the concepts between two descriptions chosen in the dialog. The constructor opens a table
 * of its own, ties both lookups to it and proposes the whole table as the range. Imprime narrows
 * that same table with an index range, feeds it to the report through the data source and lifts
 * the range afterwards. The lookups and the report therefore share one cursor.
 */
#include "app/books/conceptos/dlg_report_conceptos.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoConceptos = 3;

}  // namespace

TDlgReportConceptos::TDlgReportConceptos(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportConceptos"), QStringLiteral("DlgReportConceptos"),
                  QStringLiteral("Listado de conceptos para Ingresos y Gastos"), kIconoConceptos,
                  padre) {
  // A table separate from DM->Conceptos, so the range and the cursor moves made here do not
  // disturb the concept browser.
  conceptos_ = std::make_unique<TQuarixTable>();
  conceptos_->SetDatabaseName(DM->RutaEmpresa);
  conceptos_->SetTableName("Conceptos");
  // This index gives the order of the listing and is also the key SetRange works on, so the
  // lookups must return descriptions.
  conceptos_->SetIndexName("DESCRIPCION");
  ds_.SetDataSet(conceptos_.get());
  RunDataAction([this] { conceptos_->Open(); });
  // The cast gives null when the field is absent or not boolean, and the display text is then left
  // alone.
  if (auto* f = dynamic_cast<db::TBooleanField*>(conceptos_->FindField("Deducible")))
    f->SetDisplayValues("Sí;No");
  if (auto* f = dynamic_cast<db::TBooleanField*>(conceptos_->FindField("IVA")))
    f->SetDisplayValues("SI;NO");

  auto* grupo = new QGroupBox(QStringLiteral(" Conceptos de Ingresos y Gastos "), this);
  grupo->setObjectName(QStringLiteral("GroupBox1"));
  auto* form = new QFormLayout(grupo);
  auto combo = [this](const char* nombre) {
    auto* c = new TDBLookupCombo(this);
    c->setObjectName(QString::fromLatin1(nombre));
    c->SetListSource(&ds_);
    c->SetKeyField(QStringLiteral("Descripcion"));
    c->SetListFields(QStringLiteral("Descripcion"), {40});
    c->setMinimumWidth(320);
    return c;
  };
  desde_ = combo("LookupDesde");
  hasta_ = combo("LookupHasta");
  form->addRow(QStringLiteral("Desde concepto:"), desde_);
  form->addRow(QStringLiteral("Hasta concepto:"), hasta_);
  Cuerpo()->addWidget(grupo);

  // A closed or empty table leaves both lookups without a proposed key.
  if (conceptos_->Active() && !conceptos_->IsEmpty()) {
    conceptos_->First();
    desde_->SetKeyValue(QString::fromStdString(conceptos_->FieldByName("Descripcion")->AsString()));
    conceptos_->Last();
    hasta_->SetKeyValue(QString::fromStdString(conceptos_->FieldByName("Descripcion")->AsString()));
  }
}

// The lookups are child widgets, deleted by the base class destructor after this class's members
// are gone. Detaching them here keeps them from reaching a destroyed data source.
TDlgReportConceptos::~TDlgReportConceptos() {
  desde_->SetListSource(nullptr);
  hasta_->SetListSource(nullptr);
  ds_.SetDataSet(nullptr);
}

void TDlgReportConceptos::Imprime(bool pantalla) {
  TQuarixTable& c = *conceptos_;
  {
    THourglass reloj;
    // When the range cannot be set, nothing is printed and no empty-listing notice appears, but
    // the dialog still closes with mrOk.
    const bool aplicado = RunDataAction([&] {
      c.SetRange({db::Variant(desde_->KeyValue().toStdString())},
                 {db::Variant(hasta_->KeyValue().toStdString())});
    });
    if (aplicado && c.IsEmpty()) {
      AvisoListadoVacio(this);
    } else if (aplicado) {
      rp::TReport informe;
      informe.name = "Listado de Conceptos para Ingresos y Gastos";
      informe.document_name = informe.name;
      // The report is given the address of this local, so it has to stay alive until
      // ImprimeInforme returns. Its name must match body.pipeline below.
      rp::TDataSetPipeline datos("Conceptos", "Conceptos", &ds_);
      informe.AddPipeline(&datos);
      informe.body.pipeline = "Conceptos";
      informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 16);
      informe.page_header.items.push_back(
          EtiquetaInforme("Listado de Conceptos para Ingresos y Gastos", 0, 0, 196, 14));
      const struct {
        const char* cabecera;
        const char* campo;
        double x, ancho;
      } columnas[] = {{"Código", "Codigo", 0, 18},
                      {"Descripción Concepto ", "Descripcion", 20, 100},
                      {"Tipo", "Tipo", 122, 14},
                      {"I.V.A.", "IVA", 138, 16},
                      {"Deducible", "Deducible", 156, 20}};
      // Heading and value take the same x and width, which keeps them aligned. The description,
      // for example, spans 20 to 120 and the next column starts at 122.
      for (const auto& k : columnas) {
        informe.page_header.items.push_back(EtiquetaInforme(k.cabecera, k.x, 10, k.ancho));
        informe.body.detail.items.push_back(CampoInforme(k.campo, k.x, 0, k.ancho));
      }
      // The rule sits at 15, under the headings placed at 10 and inside the band's height of 16.
      informe.page_header.items.push_back(LineaInforme(0, 15, 196));
      informe.body.detail.height_mm = 5;
      PieDePagina(informe);
      ImprimeInforme(informe, pantalla);
    }
    // Runs on every path, so the table has its full set of rows again whether or not anything was
    // printed.
    RunDataAction([&c] { c.CancelRange(); });
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
