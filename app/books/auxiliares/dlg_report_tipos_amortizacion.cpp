/*
 * Prints the amortization tables of the ticked regimes, grouped by regime. Imprime filters the
 * shared TiposAmortizacion table, copies the rows that pass into a temporary in-memory table
 * ordered by regime and code, clears the filter and only then builds the report from the copy. The
 * shared table is thus restricted just while it is read, and the copy has to outlive the report.
 */
#include "app/books/auxiliares/dlg_report_tipos_amortizacion.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoAmortizaciones = 6;
// Number of the last copy made. It goes into the table name, so successive copies are called
// TiposAmortizacionListado1, TiposAmortizacionListado2 and so on, and do not clash.
int siguienteCopia = 0;

// The rows to print, objective estimation first, each regime in the order
// of the shared table: the groups of the listing break on the regime, and
// the shared table is in code order with the regimes mixed.
class TCopiaOrdenada {
 public:
  TCopiaOrdenada() {
    t_.SetSessionName(std::string());
    t_.SetDatabaseName("Memory");
    t_.SetTableName("TiposAmortizacionListado" + std::to_string(++siguienteCopia));
    t_.FieldDefs().Add("Orden", db::ftSmallint, 0);
    t_.FieldDefs().Add("Codigo", db::ftInteger, 0);
    t_.FieldDefs().Add("Regimen", db::ftString, 3);
    t_.FieldDefs().Add("Elemento", db::ftString, 70);
    t_.FieldDefs().Add("Coeficiente", db::ftSmallint, 0);
    t_.FieldDefs().Add("Periodo", db::ftSmallint, 0);
    // Orden sorts before Codigo: an OBJ row with code 7, stored as (0, 7), comes before an EDS row
    // with code 3, stored as (1, 3). The key is unique, so a code can appear once within each
    // Orden.
    t_.IndexDefs().Add("", "Orden;Codigo", db::ixPrimary | db::ixUnique);
    t_.CreateTable();
    t_.Open();
    ds_.SetDataSet(&t_);
  }
  // The source lets go of the table before it is closed and deleted. Errors are swallowed because
  // an exception leaving a destructor would end the program.
  ~TCopiaOrdenada() {
    ds_.SetDataSet(nullptr);
    try {
      t_.Close();
      t_.DeleteTable();
    } catch (...) {
    }
  }
  // Walks origen from its first row to the end, so a filter active there decides what is copied,
  // and its cursor is left at the end. The copy finishes on its own first row.
  void Copia(TQuarixTable& origen) {
    for (origen.First(); !origen.Eof(); origen.Next()) {
      const std::string regimen = origen.FieldByName("Regimen")->AsString();
      t_.Append();
      // Any regime other than OBJ sorts second, the same split the group title makes.
      t_.FieldByName("Orden")->SetAsInteger(regimen == "OBJ" ? 0 : 1);
      t_.FieldByName("Codigo")->SetAsInteger(origen.FieldByName("Codigo")->AsInteger());
      t_.FieldByName("Regimen")->SetAsString(regimen);
      for (const char* f : {"Elemento", "Coeficiente", "Periodo"})
        t_.FieldByName(f)->SetAsVariant(origen.FieldByName(f)->AsVariant());
      t_.Post();
    }
    t_.First();
  }
  db::TDataSource* Fuente() { return &ds_; }

 private:
  TQuarixTable t_;
  db::TDataSource ds_;
};

}  // namespace

TDlgReportTiposAmortizacion::TDlgReportTiposAmortizacion(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportTiposAmortizacion"),
                  QStringLiteral("DlgReportTiposAmortizacion"),
                  QStringLiteral("Listado de Tablas de Amortización"), kIconoAmortizaciones,
                  padre) {
  auto* grupo = new QGroupBox(QStringLiteral(" Régimen "), this);
  grupo->setObjectName(QStringLiteral("GroupRegimen"));
  auto* lay = new QVBoxLayout(grupo);
  objetiva_ = new QCheckBox(QStringLiteral("Estimación Objetiva"), grupo);
  objetiva_->setObjectName(QStringLiteral("CheckObjetiva"));
  directa_ = new QCheckBox(QStringLiteral("Estimación Directa Simplificada"), grupo);
  directa_->setObjectName(QStringLiteral("CheckDirecta"));
  for (QCheckBox* c : {objetiva_, directa_}) {
    c->setChecked(true);
    lay->addWidget(c);
  }
  Cuerpo()->addWidget(grupo);
}

void TDlgReportTiposAmortizacion::Imprime(bool pantalla) {
  // Returning before SetModalResult keeps the dialog open, so the user can tick a regime and try
  // again.
  if (!objetiva_->isChecked() && !directa_->isChecked()) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Debe seleccionar por lo menos un régimen fiscal"),
               TMsgDlgType::mtWarning, mbOK, this);
    objetiva_->setFocus();
    return;
  }
  TQuarixTable& t = DM->TiposAmortizacion;
  {
    THourglass reloj;
    const bool aplicado = RunDataAction([&] {
      t.Refresh();
      // The window of the tables may have its tab's filter on, which would hide the other regime
      // from the listing, so the selection starts from the whole table.
      t.SetFilteredProperty(false);
      t.SetFilter(std::string());
      // A single ticked regime is selected by excluding the other: with only Directa ticked the
      // filter is Regimen <> 'OBJ'. With both ticked no filter is set and every row is copied.
      if (!objetiva_->isChecked()) {
        t.SetFilter("Regimen <> 'OBJ'");
        t.SetFilteredProperty(true);
      } else if (!directa_->isChecked()) {
        t.SetFilter("Regimen <> 'EDS'");
        t.SetFilteredProperty(true);
      }
    });
    // Declared outside the lambda and ahead of informe and datos, so the table they read is
    // destroyed after them. It stays null when the filter could not be applied, and then nothing
    // is printed.
    std::unique_ptr<TCopiaOrdenada> copia;
    if (aplicado)
      RunDataAction([&] {
        copia = std::make_unique<TCopiaOrdenada>();
        copia->Copia(t);
      });
    // The fixed-assets editor looks kinds up in the shared table: it is not
    // left restricted (a window of the tables puts its tab's filter back).
    RunDataAction([&t] {
      t.SetFilteredProperty(false);
      t.SetFilter(std::string());
    });
    if (copia) {
      rp::TReport informe;
      informe.name = "Tablas de Amortización";
      informe.document_name = informe.name;
      rp::TDataSetPipeline datos("TiposAmortizacion", "TiposAmortizacion", copia->Fuente());
      informe.AddPipeline(&datos);
      informe.body.pipeline = "TiposAmortizacion";
      informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 14);
      informe.page_header.items.push_back(EtiquetaInforme("TABLAS DE AMORTIZACIÓN", 0, 0, 196, 14));
      rp::TGroup grupo;
      grupo.field = "Regimen";
      grupo.keep_together = true;
      grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 16);
      rp::TItem titulo = EtiquetaInforme("", 0, 2, 196, 10);
      titulo.name = "TituloRegimen";
      grupo.header.items.push_back(titulo);
      const struct {
        const char* cabecera;
        const char* campo;
        double x, ancho;
        bool numero;
      } columnas[] = {{"Elemento Patrimonial", "Elemento", 0, 130, false},
                      {"Coeficiente Máximo", "Coeficiente", 134, 30, true},
                      {"Período Máximo", "Periodo", 166, 30, true}};
      for (const auto& k : columnas) {
        rp::TItem cab = EtiquetaInforme(k.cabecera, k.x, 10, k.ancho);
        rp::TItem campo = CampoInforme(k.campo, k.x, 0, k.ancho);
        if (k.numero) {
          cab.align = rp::THAlign::Right;
          campo.align = rp::THAlign::Right;
        }
        grupo.header.items.push_back(cab);
        informe.body.detail.items.push_back(campo);
      }
      grupo.header.items.push_back(LineaInforme(0, 15, 196));
      // The title was created empty and is found here by its name each time a group header prints,
      // since its text depends on the regime of that group.
      grupo.header.before_print = [](rp::TBandPrint& b) {
        b.Item("TituloRegimen").text = b.Value("Regimen").text == "OBJ"
                                           ? "RÉGIMEN ESTIMACIÓN OBJETIVA"
                                           : "RÉGIMEN ESTIMACIÓN DIRECTA SIMPLIFICADA";
      };
      grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 4);
      informe.body.groups.push_back(std::move(grupo));
      informe.body.detail.height_mm = 5;
      PieDePagina(informe);
      ImprimeInforme(informe, pantalla);
    }
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
