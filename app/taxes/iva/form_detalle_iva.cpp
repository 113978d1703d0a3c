/*
 * Shows the invoices behind a quarter's VAT from two tables open on the same book, one for
 * received rows and one for issued rows. The grid and the edits share the data source DSDiario, so
 * switching books means only pointing it at the other table. The constructor opens both tables
 * without setting dates; Filtra has to run before HayRegistros or the window can speak of one
 * quarter.
 */
#include "app/taxes/iva/form_detalle_iva.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/data/campos_persistentes.h"
#include "app/data/importes_apunte.h"
#include "app/data/lineas_iva.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"

namespace quarix::app {

TFormDetalleIVA::TFormDetalleIVA(QWidget* parent)
    : TForm(QStringLiteral("TFormDetalleIVA"), QStringLiteral("FormDetalleIVA"), parent) {
  SetCaption(QStringLiteral("Detalle partidas I.V.A."));
  // Both tables are opened before the controls exist; DSDiario gets its table in the last steps,
  // when the grid and the edits are already bound to it.
  PreparaTabla(DiarioSop);
  PreparaTabla(DiarioRep);

  auto* lay = new QVBoxLayout(this);
  TipoIVA = new TRadioGroup(this);
  TipoIVA->setObjectName(QStringLiteral("TipoIVA"));
  TipoIVA->setTitle(QStringLiteral(" Tipo de I.V.A. "));
  TipoIVA->SetItems({QStringLiteral(" Soportado "), QStringLiteral(" Repercutido ")});
  TipoIVA->SetColumns(2);
  TipoIVA->SetItemIndex(0);
  lay->addWidget(TipoIVA);

  Grid = new TDBGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->SetColumns(
      {{QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
       {QStringLiteral("Factura"), 12, QStringLiteral("Factura"), true},
       {QStringLiteral("NombreCliente"), 40, QStringLiteral("Cliente / Proveedor"), true}});
  Grid->SetReadOnly(true);
  Grid->SetDataSource(&DSDiario);
  lay->addWidget(Grid, 1);

  auto* g = new QGridLayout;
  const char* titulos[] = {"Base Imponible        ", "% IVA", "Cuota I.V.A.", "% R.E.",
                           "Cuota R.E."};
  for (int c = 0; c < 5; ++c) g->addWidget(new QLabel(QString::fromUtf8(titulos[c]), this), 0, c);
  const char* campos[] = {"Base", "IVA", "CuotaIVA", "RE", "CuotaRE"};
  for (int l = 0; l < 3; ++l)
    for (int c = 0; c < 5; ++c) {
      auto* e = new TDBEdit(this);
      e->setObjectName(QStringLiteral("Edit%1%2").arg(QString::fromUtf8(campos[c])).arg(l + 1));
      e->SetDataSource(&DSDiario);
      // The digit after the field's name is the line: with l = 1 and c = 2 the edit shows
      // CuotaIVA2 and is kept in Edits[7].
      e->SetDataField(QString::fromUtf8(campos[c]) + QString::number(l + 1));
      e->SetReadOnlyControl(true);
      g->addWidget(e, l + 1, c);
      Edits[l * 5 + c] = e;
    }
  const char* totales[] = {"BaseTotal", "CuotaIVATotal", "CuotaRETotal"};
  // Each total stands under its own column, 0, 2 or 4; the two rate columns have no total.
  const int columnas[] = {0, 2, 4};
  for (int t = 0; t < 3; ++t) {
    auto* e = new TDBEdit(this);
    e->setObjectName(QString::fromUtf8(totales[t]));
    e->SetDataSource(&DSDiario);
    e->SetDataField(QString::fromUtf8(totales[t]));
    e->SetReadOnlyControl(true);
    g->addWidget(e, 4, columnas[t]);
    Totales[t] = e;
  }
  lay->addLayout(g);

  auto* botones = new QHBoxLayout;
  botones->addStretch();
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("&Cerrar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(BtnCancelar);
  lay->addLayout(botones);
  SetButtonModalResult(BtnCancelar, this, mrCancel);
  connect(TipoIVA, &TRadioGroup::ItemIndexChanged, this, [this] { TipoIVAClick(); });
  // The index was set before the signal was connected, so the first binding is made by hand.
  TipoIVAClick();
  resize(720, 520);
}

TFormDetalleIVA::~TFormDetalleIVA() {
  // With DSDiario unbound first, the grid and the edits no longer follow a table while it closes.
  DSDiario.SetDataSet(nullptr);
  DiarioSop.Close();
  DiarioRep.Close();
}

void TFormDetalleIVA::PreparaTabla(TQuarixTable& t) {
  t.SetDatabaseName(DM->RutaEmpresa);
  t.SetTableName("Diario");
  t.SetIndexName("FECHA");
  // The table's own fields, made persistent so that the totals and the
  // name of the client can sit beside them.
  CamposDeLaTabla(campos_, t);
  // The three totals are calculated fields, filled row by row through OnCalcFields, so both the
  // fields and the handler are in place before the table is opened.
  for (const char* n : {"BaseTotal", "CuotaIVATotal", "CuotaRETotal"}) {
    db::TField* f = db::CreateFieldForType(db::ftFloat, &campos_);
    f->SetFieldName(n);
    f->SetFieldKind(db::fkCalculated);
    f->SetDisplayFormat(DM->FormatoImporte);
    f->SetDataSet(&t);
  }
  CampoBusqueda(campos_, t, "NombreCliente", 50, &DM->ConsultaClientes, "CODIGO", "NOMBRE",
                "Cliente");
  t.OnCalcFields = [](db::TDataSet* d) { CalculaTotalesLineas(*d); };
  VigilaImportesLibro(t);
  t.Open();
}

void TFormDetalleIVA::Filtra(const std::string& desde, const std::string& hasta) {
  for (auto [t, libro] : {std::pair{&DiarioSop, "S"}, std::pair{&DiarioRep, "R"}}) {
    // The filter is off while its text is replaced, and on again before the activity filter is
    // applied. Both end dates count as inside the range.
    t->SetFilteredProperty(false);
    t->SetFilter(std::string("Tipoiva='") + libro + "' AND Fecha>='" + desde + "' AND Fecha<='" +
                 hasta + "'");
    t->SetFilteredProperty(true);
    DM->EstableceFiltroActividad(*t);
    t->First();
  }
}

// One book with rows is enough, so the window can open on an empty received list while issued rows
// exist.
bool TFormDetalleIVA::HayRegistros() { return !DiarioSop.IsEmpty() || !DiarioRep.IsEmpty(); }

void TFormDetalleIVA::TipoIVAClick() {
  // An index other than 1, also that of no selection, shows the received rows.
  DSDiario.SetDataSet(TipoIVA->ItemIndex() == 1 ? &DiarioRep : &DiarioSop);
}

}  // namespace quarix::app
