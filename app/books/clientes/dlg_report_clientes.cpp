#include "app/books/clientes/dlg_report_clientes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/books/comun/elementos_informe.h"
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

std::unique_ptr<TQuarixTable> TablaClientes(const std::string& indice) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(DM->RutaEmpresa);
  t->SetTableName("CLIENTES");
  t->SetIndexName(indice);
  return t;
}

}  // namespace

TDlgReportClientes::TDlgReportClientes(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportClientes"), QStringLiteral("DlgReportClientes"),
                  QStringLiteral("Listado de Clientes y Proveedores"), kIconoClientes, padre) {
  clientes_ = TablaClientes("");
  nombres_ = TablaClientes("NOMBRE");
  ds_.SetDataSet(clientes_.get());
  dsNombres_.SetDataSet(nombres_.get());
  RunDataAction([this] {
    clientes_->Open();
    nombres_->Open();
  });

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
  parametros_ = new QStackedWidget(grupo);
  parametros_->setObjectName(QStringLiteral("Parametros"));
  auto pagina = [this](db::TDataSource* ds, const QString& clave, const QString& lista,
                       const char* desde, const char* hasta, TDBLookupCombo*& d,
                       TDBLookupCombo*& h) {
    auto* hoja = new QWidget(parametros_);
    auto* form = new QFormLayout(hoja);
    auto combo = [&](const char* nombre) {
      auto* c = new TDBLookupCombo(hoja);
      c->setObjectName(QString::fromLatin1(nombre));
      c->SetListSource(ds);
      c->SetKeyField(clave);
      c->SetListFields(lista, {40, 10});
      c->setMinimumWidth(320);
      return c;
    };
    d = combo(desde);
    h = combo(hasta);
    form->addRow(QStringLiteral("Desde:"), d);
    form->addRow(QStringLiteral("Hasta:"), h);
    parametros_->addWidget(hoja);
  };
  pagina(&ds_, QStringLiteral("CODIGO"), QStringLiteral("CODIGO;NOMBRE"), "LookupDesdeCodigo",
         "LookupHastaCodigo", desdeCodigo_, hastaCodigo_);
  pagina(&dsNombres_, QStringLiteral("NOMBRE"), QStringLiteral("NOMBRE;CODIGO"),
         "LookupDesdeNombre", "LookupHastaNombre", desdeNombre_, hastaNombre_);
  layGrupo->addWidget(parametros_);
  salto_ = new QCheckBox(QStringLiteral("Salto de página para cada cliente / proveedor"), grupo);
  salto_->setObjectName(QStringLiteral("CheckSalto"));
  layGrupo->addWidget(salto_);
  Cuerpo()->addWidget(grupo);

  connect(tipo_, &TRadioGroup::ItemIndexChanged, this, [this] { ReglaTipo(); });
  connect(orden_, &TRadioGroup::ItemIndexChanged, this,
          [this](int i) { parametros_->setCurrentIndex(i == 1 ? 1 : 0); });
  ReglaTipo();
}

TDlgReportClientes::~TDlgReportClientes() {
  // The lookups go before the tables they list.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void TDlgReportClientes::SetTipoListado(int tipo) { tipo_->SetItemIndex(tipo); }

void TDlgReportClientes::ReglaTipo() {
  const int tipo = tipo_->ItemIndex();
  const std::string filtro = tipo == 0 ? "Tipo='C'" : tipo == 1 ? "Tipo='P'" : "";
  const QString titulo = tipo == 0   ? QStringLiteral("Búsqueda de Clientes")
                         : tipo == 1 ? QStringLiteral("Búsqueda de Proveedores")
                                     : QStringLiteral("Búsqueda de Clientes y Proveedores");
  for (TDBLookupCombo* c : {desdeCodigo_, hastaCodigo_, desdeNombre_, hastaNombre_})
    c->SetSearchCaption(titulo);
  auto extremos = [&](TQuarixTable& t, const char* campo, TDBLookupCombo* d, TDBLookupCombo* h) {
    RunDataAction([&] {
      t.SetFilter(filtro);
      t.SetFilteredProperty(!filtro.empty());
    });
    QString primero, ultimo;
    if (t.Active() && !t.IsEmpty()) {
      t.First();
      primero = QString::fromStdString(t.FieldByName(campo)->AsString());
      t.Last();
      ultimo = QString::fromStdString(t.FieldByName(campo)->AsString());
    }
    d->RefreshList();
    h->RefreshList();
    d->SetKeyValue(primero);
    h->SetKeyValue(ultimo);
  };
  extremos(*clientes_, "CODIGO", desdeCodigo_, hastaCodigo_);
  extremos(*nombres_, "NOMBRE", desdeNombre_, hastaNombre_);
}

void TDlgReportClientes::Imprime(bool pantalla) {
  TQuarixTable& t = *clientes_;
  if (!t.Active() || t.IsEmpty()) {
    AvisoListadoVacio(this);
    SetModalResult(mrCancel);
    return;
  }
  {
    THourglass reloj;
    const bool porNombre = orden_->ItemIndex() == 1;
    const std::string desde = (porNombre ? desdeNombre_ : desdeCodigo_)->KeyValue().toStdString();
    const std::string hasta = (porNombre ? hastaNombre_ : hastaCodigo_)->KeyValue().toStdString();
    const bool aplicado = RunDataAction([&] {
      t.SetIndexName(porNombre ? "NOMBRE" : "");
      t.SetRange({db::Variant(desde)}, {db::Variant(hasta)});
    });
    if (aplicado) {
      rp::TReport informe;
      informe.name = "Listado de Clientes y Proveedores";
      informe.document_name = informe.name;
      rp::TDataSetPipeline datos("Clientes", "Clientes", &ds_);
      informe.AddPipeline(&datos);
      informe.body.pipeline = "Clientes";
      informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 14);
      informe.page_header.items.push_back(
          EtiquetaInforme("Listado de Clientes y Proveedores. Datos Generales", 0, 0, 150, 12));
      PieDePagina(informe);
      // The date and the page number stand in the header, as in the other lists
      // of clients.
      for (rp::TItem& i : informe.page_footer.items) informe.page_header.items.push_back(i);
      informe.page_header.items[1].top_mm = 7;
      informe.page_header.items[2].top_mm = 7;
      informe.page_footer = rp::TBand(rp::TBandKind::PageFooter, 0);
      informe.page_header.items.push_back(LineaInforme(0, 13, 196));

      rp::TGroup grupo;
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
      obs.height_mm = 6;
      grupo.footer.items.push_back(obs);
      informe.body.groups.push_back(std::move(grupo));

      rp::TBand& d = informe.body.detail;
      d.items.push_back(EtiquetaInforme("Datos generales", 0, 0, 60, 9));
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
          x += 18;
        }
        if (*f.campo) d.items.push_back(CampoInforme(f.campo, x, f.y, f.ancho));
      }
      d.height_mm = 37;
      ImprimeInforme(informe, pantalla);
    }
    RunDataAction([&t] { t.CancelRange(); });
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
