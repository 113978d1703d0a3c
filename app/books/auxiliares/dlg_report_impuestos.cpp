/*
 * Lets the user choose a first and a last tax code and prints the shared Impuestos table between
 * them. The combos read a second table opened on the same data, while the report walks the shared
 * one under a temporary filter. The constructor preselects the whole range; Imprime sets the
 * filter, prints, clears it and closes the dialog.
 */
#include "app/books/auxiliares/dlg_report_impuestos.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoImpuestos = 10;

}  // namespace

TDlgReportImpuestos::TDlgReportImpuestos(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportImpuestos"), QStringLiteral("DlgReportImpuestos"),
                  QStringLiteral("Listado de Impuestos"), kIconoImpuestos, padre) {
  TQuarixTable& imp = DM->Impuestos;
  RunDataAction([&imp] {
    if (imp.Active()) imp.Refresh();
  });
  lista_ = std::make_unique<TQuarixTable>();
  // Session, database and table name are copied so that lista_ opens the same table with a cursor
  // and filter of its own; browsing in the combos then leaves the current record of the shared
  // table alone.
  lista_->SetSessionName(imp.SessionName());
  lista_->SetDatabaseName(imp.DatabaseName());
  lista_->SetTableName(imp.TableName());
  ds_.SetDataSet(lista_.get());
  RunDataAction([this] { lista_->Open(); });

  auto* grupo = new QGroupBox(QStringLiteral(" Impuestos "), this);
  grupo->setObjectName(QStringLiteral("GroupBox1"));
  auto* form = new QFormLayout(grupo);
  auto combo = [this](const char* nombre) {
    auto* c = new TDBLookupCombo(this);
    c->setObjectName(QString::fromLatin1(nombre));
    c->SetListSource(&ds_);
    c->SetKeyField(QStringLiteral("Codigo"));
    c->SetListFields(QStringLiteral("Codigo;Descripcion"), {4, 20});
    c->setMinimumWidth(220);
    return c;
  };
  desde_ = combo("LookupDesde");
  hasta_ = combo("LookupHasta");
  form->addRow(QStringLiteral("Desde código: "), desde_);
  form->addRow(QStringLiteral("Hasta código:"), hasta_);
  Cuerpo()->addWidget(grupo);

  // The range defaults to the first and last codes in the table's order, so an unchanged dialog
  // covers the whole table. When the table is empty or could not be opened, no code is
  // preselected.
  if (lista_->Active() && !lista_->IsEmpty()) {
    lista_->First();
    desde_->SetKeyValue(QString::fromStdString(lista_->FieldByName("Codigo")->AsString()));
    lista_->Last();
    hasta_->SetKeyValue(QString::fromStdString(lista_->FieldByName("Codigo")->AsString()));
  }
}

// The combos are child widgets, deleted by the base class after ds_ and lista_ are gone, so they
// let go of the source here. The source in turn drops the table before it is closed.
TDlgReportImpuestos::~TDlgReportImpuestos() {
  desde_->SetListSource(nullptr);
  hasta_->SetListSource(nullptr);
  ds_.SetDataSet(nullptr);
  if (lista_) lista_->Close();
}

void TDlgReportImpuestos::Imprime(bool pantalla) {
  TQuarixTable& t = DM->Impuestos;
  {
    THourglass reloj;
    // A "Desde" after "Hasta" selects nothing and prints an empty listing.
    const bool aplicado = RunDataAction([&] {
      // Both ends are included, and the codes are compared as quoted text: from 01 to 03 gives
      // Codigo >= '01' and Codigo <= '03'.
      t.SetFilter("Codigo >= " + db::QuotedStr(desde_->KeyValue().toStdString()) +
                  " and Codigo <= " + db::QuotedStr(hasta_->KeyValue().toStdString()));
      t.SetFilteredProperty(true);
      t.First();
    });
    if (aplicado) {
      rp::TReport informe;
      informe.name = "Listado de Impuestos";
      informe.document_name = informe.name;
      rp::TDataSetPipeline datos("Impuestos", "Impuestos", &DM->DS_Impuestos);
      informe.AddPipeline(&datos);
      informe.body.pipeline = "Impuestos";
      informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 17);
      informe.page_header.items.push_back(EtiquetaInforme("Listado de Impuestos", 0, 0, 196, 14));
      // Positions and widths are in millimetres, and each column starts 4 mm after the end of the
      // one before: 20 + 60 + 4 = 84 for I.V.A.
      const struct {
        const char* cabecera;
        const char* campo;
        double x, ancho;
        bool numero;
      } columnas[] = {{"Código", "Codigo", 0, 16, false},
                      {"Descripción", "Descripcion", 20, 60, false},
                      {"I.V.A.", "IVA", 84, 20, true},
                      {"R.E.", "Recargo", 108, 20, true}};
      for (const auto& k : columnas) {
        rp::TItem cab = EtiquetaInforme(k.cabecera, k.x, 11, k.ancho);
        rp::TItem campo = CampoInforme(k.campo, k.x, 0, k.ancho);
        if (k.numero) {
          cab.align = rp::THAlign::Right;
          campo.align = rp::THAlign::Right;
          campo.display_format = ",0.00;-,0.00";
        }
        informe.page_header.items.push_back(cab);
        informe.body.detail.items.push_back(campo);
      }
      informe.page_header.items.push_back(LineaInforme(0, 16, 196));
      informe.body.detail.height_mm = 5;
      PieDePagina(informe);
      ImprimeInforme(informe, pantalla);
    }
    // Runs even when the filter could not be applied, because a filter left on would hide tax
    // types from the other users of the shared table. It has to wait until ImprimeInforme has
    // returned, as the report reads through that filter.
    RunDataAction([&t] {
      t.SetFilteredProperty(false);
      t.SetFilter(std::string());
    });
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
