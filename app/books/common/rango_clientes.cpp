/*
 * Runs two cursors over the CLIENTES table, each with its own index and data source, and ties a
 * pair of lookups to each. The constructor opens both tables, CreaParametros builds the lookups,
 * and AplicaTipo then filters the tables and sets the lookups' keys. Desde and Hasta read back
 * whatever the lookups hold at that moment, including a choice made by the user. CreaParametros
 * has to come before the other two steps, since the lookup pointers are null until it has run.
 */
#include "app/books/common/rango_clientes.h"

#include <QFormLayout>
#include <QStackedWidget>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

// The table comes back closed, and its folder is taken from DM->RutaEmpresa at this moment, so the
// company path must be set before a TRangoClientes is created.
std::unique_ptr<TQuarixTable> TablaClientes(const std::string& indice) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(DM->RutaEmpresa);
  t->SetTableName("CLIENTES");
  t->SetIndexName(indice);
  return t;
}

}  // namespace

TRangoClientes::TRangoClientes() : clientes_(TablaClientes("")), nombres_(TablaClientes("NOMBRE")) {
  ds_.SetDataSet(clientes_.get());
  dsNombres_.SetDataSet(nombres_.get());
  RunDataAction([this] {
    clientes_->Open();
    nombres_->Open();
  });
}

QStackedWidget* TRangoClientes::CreaParametros(QWidget* padre) {
  parametros_ = new QStackedWidget(padre);
  parametros_->setObjectName(QStringLiteral("Parametros"));
  // The references d and h let one lambda fill the member pointers of either page. Pages are added
  // in call order, which makes code page 0 and name page 1.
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
  return parametros_;
}

void TRangoClientes::AplicaTipo(int tipo) {
  // Any value other than 0 or 1 means no filter, so both kinds are listed.
  const std::string filtro = tipo == 0 ? "Tipo='C'" : tipo == 1 ? "Tipo='P'" : "";
  const QString titulo = tipo == 0   ? QStringLiteral("Búsqueda de Clientes")
                         : tipo == 1 ? QStringLiteral("Búsqueda de Proveedores")
                                     : QStringLiteral("Búsqueda de Clientes y Proveedores");
  for (TDBLookupCombo* c : {desdeCodigo_, hastaCodigo_, desdeNombre_, hastaNombre_})
    c->SetSearchCaption(titulo);
  auto extremos = [&](TQuarixTable& t, const char* campo, TDBLookupCombo* d, TDBLookupCombo* h) {
    // The filter goes in before First and Last, so the ends of the range belong to the chosen kind
    // and not to the whole table.
    RunDataAction([&] {
      t.SetFilter(filtro);
      t.SetFilteredProperty(!filtro.empty());
    });
    // These stay empty when the table is closed or has no matching row, and setting them below
    // replaces the keys of the previous kind.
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

std::string TRangoClientes::Desde(bool porNombre) const {
  return (porNombre ? desdeNombre_ : desdeCodigo_)->KeyValue().toStdString();
}

std::string TRangoClientes::Hasta(bool porNombre) const {
  return (porNombre ? hastaNombre_ : hastaCodigo_)->KeyValue().toStdString();
}

}  // namespace quarix::app
