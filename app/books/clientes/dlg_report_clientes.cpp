/*
 * Turns the choices of a dialog into an index and a range on the client table, then lays out a
 * report over it in code, band by band. The radio groups drive the range object: the type goes to
 * it through ReglaTipo, and the order picks which of its two parameter pages shows. Imprime reads
 * those choices when it is called, moves the table to the matching index, applies the range,
 * prints and cancels the range. The table, its data source and the lookups on it belong to
 * `rango_`, so the widgets must be gone before that member is destroyed.
 */
#include "app/books/clientes/dlg_report_clientes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoClientes = 2;

}  // namespace

TDlgReportClientes::TDlgReportClientes(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportClientes"), QStringLiteral("DlgReportClientes"),
                  QStringLiteral("Listado de Clientes y Proveedores"), kIconoClientes, padre) {
  auto* fila = new QHBoxLayout;
  tipo_ = new TRadioGroup(this);
  tipo_->setObjectName(QStringLiteral("RadioTipo"));
  tipo_->setTitle(QStringLiteral(" Listado de  "));
  tipo_->SetItems({QStringLiteral("Clientes"), QStringLiteral("Proveedores"),
                   QStringLiteral("Clientes y Proveedores")});
  tipo_->SetItemIndex(0);
  orden_ = new TRadioGroup(this);
  orden_->setObjectName(QStringLiteral("RadioOrden"));
  orden_->setTitle(QStringLiteral(" Ordenar listado por "));
  orden_->SetItems({QStringLiteral("Código"), QStringLiteral("Nombre ")});
  orden_->SetItemIndex(0);
  fila->addWidget(tipo_);
  fila->addWidget(orden_);
  Cuerpo()->addLayout(fila);

  auto* grupo = new QGroupBox(QStringLiteral(" Parámetros "), this);
  grupo->setObjectName(QStringLiteral("GroupParametros"));
  auto* layGrupo = new QVBoxLayout(grupo);
  // The range object builds the stacked pages, with `grupo` as their parent. Page 0 asks for codes
  // and page 1 for names, the same numbers as the items of `orden_`.
  parametros_ = rango_.CreaParametros(grupo);
  layGrupo->addWidget(parametros_);
  salto_ = new QCheckBox(QStringLiteral("Salto de página para cada cliente / proveedor"), grupo);
  salto_->setObjectName(QStringLiteral("CheckSalto"));
  layGrupo->addWidget(salto_);
  Cuerpo()->addWidget(grupo);

  connect(tipo_, &TRadioGroup::ItemIndexChanged, this, [this] { ReglaTipo(); });
  // An index of -1, with nothing chosen, falls back to the page of codes.
  connect(orden_, &TRadioGroup::ItemIndexChanged, this,
          [this](int i) { parametros_->setCurrentIndex(i == 1 ? 1 : 0); });
  // The first item was set before the signals were connected, so the rule for type 0 has to be
  // applied by hand once.
  ReglaTipo();
}

TDlgReportClientes::~TDlgReportClientes() {
  // The lookups go before the tables they list.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Moves the radio group and nothing else: the range learns of the new type through the connection
// made in the constructor.
void TDlgReportClientes::SetTipoListado(int tipo) { tipo_->SetItemIndex(tipo); }

void TDlgReportClientes::ReglaTipo() { rango_.AplicaTipo(tipo_->ItemIndex()); }

// A closed or empty table ends the dialog with mrCancel after a notice, before any index or range
// is touched. Otherwise the layout is built and sent, to the screen or not as `pantalla` says.
void TDlgReportClientes::Imprime(bool pantalla) {
  TQuarixTable& t = rango_.Clientes();
  if (!t.Active() || t.IsEmpty()) {
    AvisoListadoVacio(this);
    SetModalResult(mrCancel);
    return;
  }
  {
    THourglass reloj;
    const bool porNombre = orden_->ItemIndex() == 1;
    const std::string desde = rango_.Desde(porNombre);
    const std::string hasta = rango_.Hasta(porNombre);
    const bool aplicado = RunDataAction([&] {
      // The index goes first because the bounds are compared with the fields of the index in use.
      // By name, both bounds are names on NOMBRE; otherwise the empty index name leaves the table
      // on its primary index and both are codes.
      t.SetIndexName(porNombre ? "NOMBRE" : "");
      t.SetRange({db::Variant(desde)}, {db::Variant(hasta)});
    });
    if (aplicado) {
      rp::TReport informe;
      informe.name = "Listado de Clientes y Proveedores";
      informe.document_name = informe.name;
      // The report is given the address of this pipeline, so `datos` has to live until
      // ImprimeInforme returns.
      rp::TDataSetPipeline datos("Clientes", "Clientes", &rango_.DSClientes());
      informe.AddPipeline(&datos);
      informe.body.pipeline = "Clientes";
      informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 14);
      informe.page_header.items.push_back(
          EtiquetaInforme("Listado de Clientes y Proveedores. Datos Generales", 0, 0, 150, 12));
      PieDePagina(informe);
      // The date and the page number stand in the header, as in the other lists
      // of clients.
      for (rp::TItem& i : informe.page_footer.items) informe.page_header.items.push_back(i);
      // Item 0 is the title pushed above, so items 1 and 2 are the first two taken from the
      // footer. Anything inserted before them would shift these indexes, which is why the ruled
      // line is added afterwards.
      informe.page_header.items[1].top_mm = 7;
      informe.page_header.items[2].top_mm = 7;
      // An empty band of height 0 replaces the footer whose items were copied, or they would print
      // twice.
      informe.page_footer = rp::TBand(rp::TBandKind::PageFooter, 0);
      informe.page_header.items.push_back(LineaInforme(0, 13, 196));

      rp::TGroup grupo;
      // The group breaks on the code in both orders, so two clients with the same name still get
      // separate groups.
      grupo.field = "CODIGO";
      grupo.new_page = salto_->isChecked();
      grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 7);
      grupo.header.items.push_back(CampoInforme("NOMBRE", 0, 1, 150, 11));
      grupo.header.items.back().font.bold = true;
      grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 12);
      grupo.footer.items.push_back(EtiquetaInforme("Observaciones", 0, 0, 60));
      rp::TItem obs = CampoInforme("Observaciones", 0, 5, 196);
      obs.kind = rp::TItemKind::RichText;
      obs.stretch = true;
      // The remarks start 6 mm high at 5 mm from the top, ending at 11 in a footer of 12, and
      // `stretch` lets longer text grow beyond that.
      obs.height_mm = 6;
      grupo.footer.items.push_back(obs);
      informe.body.groups.push_back(std::move(grupo));

      rp::TBand& d = informe.body.detail;
      d.items.push_back(EtiquetaInforme("Datos generales", 0, 0, 60, 9));
      // Each entry gives the position of its label. An empty label means the field starts at `x`
      // itself, and an empty field name prints the label alone.
      const struct {
        const char* etiqueta;
        const char* campo;
        double x, y, ancho;
      } filas[] = {{"Código:", "CODIGO", 0, 6, 30},
                   {"Nombre:", "NOMBRE", 60, 6, 110},
                   {"Dirección:", "DIRECCION", 0, 11, 70},
                   {"", "CODPOST", 88, 11, 14},
                   {"", "LOCALIDAD", 104, 11, 50},
                   {"", "PROVINCIA", 156, 11, 40},
                   {"NIF:", "NIF", 0, 16, 30},
                   {"Comercial:", "COMERCIAL", 60, 16, 110},
                   {"Empresa:", "TELEMPRESA", 0, 21, 30},
                   {"Particular:", "TELPARTIC", 60, 21, 30},
                   {"Móvil:", "", 120, 21, 30},
                   {"Fax:", "FAX", 0, 26, 30},
                   {"Contacto:", "CONTACTO", 60, 26, 80},
                   {"IVA:", "Impuestos", 0, 31, 40}};
      for (const auto& f : filas) {
        double x = f.x;
        if (*f.etiqueta) {
          d.items.push_back(EtiquetaInforme(f.etiqueta, x, f.y, 18));
          // The field begins where its 18 mm label ends. "Dirección:" at 0 puts its field at 18,
          // and with a width of 70 it ends at 88, exactly where the unlabelled CODPOST starts.
          x += 18;
        }
        if (*f.campo) d.items.push_back(CampoInforme(f.campo, x, f.y, f.ancho));
      }
      d.height_mm = 37;
      ImprimeInforme(informe, pantalla);
    }
    // Runs whether or not the range was applied, so the table is not left limited to the bounds of
    // this listing.
    RunDataAction([&t] { t.CancelRange(); });
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
