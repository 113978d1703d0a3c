/*
 * Shows the ledger of one concept at a time, with a running balance on each book row. The concept
 * table is the master and the book table its detail, so moving through concepts changes the rows
 * in the grid. A data link reports those moves to ConceptoMovido, which calls CalculaSaldos only
 * when the concept really changed. Changes that keep the concept, such as a new period, activity
 * filter or edited invoice, must call CalculaSaldos themselves. The calculation ends by showing
 * the balance in the label and the grid footer.
 */
#include "app/books/mayor/form_mayor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/mayor/diario_mayor.h"
#include "app/books/mayor/dlg_fechas_mayor.h"
#include "app/books/mayor/dlg_report_mayor.h"
#include "app/books/mayor/filtro_periodo.h"
#include "app/data/estado_tabla.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/lookup_search_dialog.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

namespace {

constexpr int kIconoMayor = 3;

// The texts are aligned right because most of them show amounts; the caller realigns those that
// hold a code or a description. The object name comes from the field, so Base1 gives TextBase1.
TDBText* Texto(QWidget* padre, db::TDataSource* ds, const std::string& campo) {
  auto* t = new TDBText(padre);
  t->setObjectName(QString::fromStdString("Text" + campo));
  t->SetDataSource(ds);
  t->SetDataField(QString::fromStdString(campo));
  t->setMinimumWidth(70);
  t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return t;
}

QLabel* Cabeza(QWidget* padre, const QString& texto) {
  auto* l = new QLabel(texto, padre);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

// Both events lead to the same method because a refresh or a change of index may report a change
// without moving to another concept. ConceptoMovido sorts out which of them matter.
class TFormMayor::EnlaceConceptos : public db::TDataLink {
 public:
  explicit EnlaceConceptos(TFormMayor* v) : v_(v) {}

 protected:
  void DataSetScrolled(int) override { v_->ConceptoMovido(); }
  void DataSetChanged() override { v_->ConceptoMovido(); }

 private:
  TFormMayor* v_;
};

TFormMayor::TFormMayor(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormMayor"), QStringLiteral("FormMayor"),
                 QStringLiteral("Movimientos por Conceptos (Libro Mayor)"), kIconoMayor, padre) {
  SetCaption(QStringLiteral("Movimientos por Conceptos (Libro Mayor)"));
  Conceptos.SetSessionName(DM->Conceptos.SessionName());
  Conceptos.SetDatabaseName(DM->Conceptos.DatabaseName());
  Conceptos.SetTableName("Conceptos");
  dsConceptos_.SetDataSet(&Conceptos);
  PreparaDiarioMayor(Diario, campos_, "TipoFecha");
  // From here on the book rows are those whose linked field matches Codigo of the current concept,
  // so the window never has to filter by concept itself.
  Diario.SetMasterSource(&dsConceptos_);
  Diario.SetMasterFields("Codigo");
  dsDiario_.SetDataSet(&Diario);

  // "Ordenar por:" on the header band, as plain buttons that fit its height.
  auto* ordenar = new QLabel(QStringLiteral("Ordenar por:"), Cabecera());
  porCodigo_ = new QRadioButton(QStringLiteral("Código Concepto"), Cabecera());
  porCodigo_->setObjectName(QStringLiteral("RadioCodigo"));
  porDescripcion_ = new QRadioButton(QStringLiteral("Descripción Concepto"), Cabecera());
  porDescripcion_->setObjectName(QStringLiteral("RadioDescripcion"));
  porCodigo_->setChecked(true);
  CabeceraDerecha()->addWidget(ordenar);
  CabeceraDerecha()->addWidget(porCodigo_);
  CabeceraDerecha()->addWidget(porDescripcion_);
  // One connection is enough: the two buttons share a parent and exclude each other, so choosing
  // either toggles this one. It carries true for the order by description and false for the order
  // by code.
  connect(porDescripcion_, &QRadioButton::toggled, this, [this](bool descripcion) {
    // The concept shown stays the current one in the new order.
    RunDataAction([&] {
      // The code is read before the index changes, since the position is not to be relied on
      // afterwards; Locate then returns to it. An empty table has no code to look for.
      const std::string codigo =
          Conceptos.IsEmpty() ? std::string() : Conceptos.FieldByName("Codigo")->AsString();
      Conceptos.SetIndexName(descripcion ? "DESCRIPCION" : "");
      if (!codigo.empty()) Conceptos.Locate("Codigo", db::Variant(codigo), 0);
    });
  });

  auto* actual = new QHBoxLayout;
  actual->addWidget(Cabeza(this, QStringLiteral("CONCEPTO:")));
  auto* codigo = Texto(this, &dsConceptos_, "Codigo");
  codigo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  codigo->setMinimumWidth(30);
  auto* descripcion = Texto(this, &dsConceptos_, "Descripcion");
  descripcion->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont negrita = descripcion->font();
  negrita.setBold(true);
  descripcion->setFont(negrita);
  actual->addWidget(codigo);
  actual->addWidget(descripcion, 1);
  periodo_ = new QLabel(QStringLiteral("Período: Ejercicio Completo"), this);
  periodo_->setObjectName(QStringLiteral("LabelPeriodo"));
  periodo_->setFont(negrita);
  actual->addWidget(periodo_);
  Cuerpo()->addLayout(actual);

  rejilla_ = new TDBGrid(this);
  rejilla_->setObjectName(QStringLiteral("GridMayor"));
  rejilla_->SetDataSource(&dsDiario_);
  rejilla_->SetColumns({{"Fecha", 10, QStringLiteral("Fecha"), true},
                        {"Factura", 12, QStringLiteral("Factura"), true},
                        {"NombreCliente", 30, QStringLiteral("Cliente / Proveedor"), true},
                        {"Total", 13, QStringLiteral("Total"), true},
                        {"Concepto", 22, QStringLiteral("Concepto"), true},
                        {"SaldoMayor", 13, QStringLiteral("Saldo"), true}});
  ConectaRejilla(rejilla_);
  rejilla_->SetFooterVisible(true);
  Cuerpo()->addWidget(rejilla_, 1);

  auto* pie = new QHBoxLayout;
  pie->addStretch(1);
  pie->addWidget(Cabeza(this, QStringLiteral("Saldo:")));
  saldo_ = new QLabel(this);
  saldo_->setObjectName(QStringLiteral("LabelSaldo"));
  saldo_->setFont(negrita);
  saldo_->setMinimumWidth(110);
  saldo_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pie->addWidget(saldo_);
  Cuerpo()->addLayout(pie);

  detalle_ = new QTabWidget(this);
  detalle_->setObjectName(QStringLiteral("TabDetalle"));
  auto* iva = new QWidget(detalle_);
  iva->setObjectName(QStringLiteral("TabIVA"));
  auto* g = new QGridLayout(iva);
  const char* cabeceras[] = {"Base",   "% I.V.A.",   "Cuota I.V.A.",
                             "% R.E.", "Cuota R.E.", "Deducible"};
  for (int k = 0; k < 6; ++k) g->addWidget(Cabeza(iva, QString::fromUtf8(cabeceras[k])), 0, k + 1);
  // The field names are formed from the line number: n = 2 gives Base2, IVA2, CuotaIVA2, RE2,
  // CuotaRE2 and Deducible2, placed in columns 1 to 6 after the row label. The order of the names
  // must match that of the headings.
  for (int n = 1; n <= 3; ++n) {
    const std::string s = std::to_string(n);
    g->addWidget(new QLabel(QStringLiteral("Línea %1").arg(n), iva), n, 0);
    const std::string campos[] = {"Base" + s, "IVA" + s,     "CuotaIVA" + s,
                                  "RE" + s,   "CuotaRE" + s, "Deducible" + s};
    for (int k = 0; k < 6; ++k) g->addWidget(Texto(iva, &dsDiario_, campos[k]), n, k + 1);
  }
  // Row 4 follows the three tax lines, with the rate and the amount withheld in columns 2 and 3,
  // under the matching headings.
  g->addWidget(new QLabel(QStringLiteral("Retención:"), iva), 4, 0);
  g->addWidget(Texto(iva, &dsDiario_, "Retencion"), 4, 2);
  g->addWidget(Texto(iva, &dsDiario_, "CuotaRetencion"), 4, 3);
  g->addWidget(Cabeza(iva, QStringLiteral("TOTAL:")), 4, 5);
  g->addWidget(Texto(iva, &dsDiario_, "Total"), 4, 6);
  detalle_->addTab(iva, QStringLiteral(" Datos I.V.A. "));
  auto* venc = new QWidget(detalle_);
  venc->setObjectName(QStringLiteral("TabVencimientos"));
  auto* gv = new QGridLayout(venc);
  gv->addWidget(Cabeza(venc, QStringLiteral("Fecha")), 0, 1);
  gv->addWidget(Cabeza(venc, QStringLiteral("Importe")), 0, 2);
  // Due date n pairs Fecha with Importe of the same number, so the third row shows Fecha3 and
  // Importe3.
  for (int n = 1; n <= 5; ++n) {
    const std::string s = std::to_string(n);
    gv->addWidget(new QLabel(QStringLiteral("Vencimiento %1").arg(n), venc), n, 0);
    gv->addWidget(Texto(venc, &dsDiario_, "Fecha" + s), n, 1);
    gv->addWidget(Texto(venc, &dsDiario_, "Importe" + s), n, 2);
  }
  gv->setColumnStretch(3, 1);
  detalle_->addTab(venc, QStringLiteral(" Vencimientos"));
  Cuerpo()->addWidget(detalle_);

  // The navigator walks the concepts, not the grid's book rows; its moves reach the balance
  // through the data link.
  Navegador()->SetDataSource(&dsConceptos_);
  Navegador()->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior,
                                  TNavigateBtn::nbNext, TNavigateBtn::nbLast,
                                  TNavigateBtn::nbEdit});
  Navegador()->AddButton(QStringLiteral("BtnFechas"), QStringLiteral("Fechas"),
                         QStringLiteral("Establecer Rango de Fechas"), [this] { RangoFechas(); });
  Navegador()->AddButton(QStringLiteral("BtnBuscar"), QStringLiteral("Buscar"),
                         QStringLiteral("Buscar Concepto"), [this] { BuscarConcepto(); });
  AnadeImprimirSalir();

  // The master opens before its detail, so that the book rows have a concept to follow from the
  // start.
  RunDataAction([this] {
    Conceptos.Open();
    Diario.Open();
    // The cast gives null both for a field that is not found and for one that is not boolean, and
    // such a field is simply left as it is.
    for (const char* campo : {"Deducible1", "Deducible2", "Deducible3"})
      if (auto* f = dynamic_cast<db::TBooleanField*>(Diario.FindField(campo)))
        f->SetDisplayValues("Sí;No");
    // Like every window of the books, the rows are those of the
    // activities chosen in the main window from the start.
    DM->EstableceFiltroActividad(Diario);
    Conceptos.First();
  });
  // The footer copies the text of the label, so the label must be set before the footer is
  // updated, as MuestraSaldo does.
  rejilla_->on_update_footer = [this] {
    rejilla_->SetFooterText(QStringLiteral("Total"), saldo_->text());
    rejilla_->SetFooterText(QStringLiteral("SaldoMayor"), saldo_->text());
  };
  // The link is created only after the tables are open and positioned, so those steps do not set
  // off calculations of their own. The call at the end of the constructor gives the first balance.
  enlace_ = std::make_unique<EnlaceConceptos>(this);
  enlace_->SetDataSource(&dsConceptos_);
  on_show = [this] {
    // Rows may have changed while the window was hidden. The recalculation is explicit because the
    // same concept is normally still current, and ConceptoMovido would then return without doing
    // anything.
    RunDataAction([this] { Conceptos.Refresh(); });
    CalculaSaldos();
  };
  CalculaSaldos();
}

TFormMayor::~TFormMayor() {
  // Detached first, or closing the tables could call back into a window whose controls have
  // already been deleted.
  enlace_->SetDataSource(nullptr);
  // The controls bound to the tables go before them.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  // The detail closes before its master, so it does not have to follow the closing of the
  // concepts.
  Diario.Close();
  Conceptos.Close();
}

// The method is const but must return a table the caller can change, hence the cast on the member.
db::TDataSet* TFormMayor::TablaPrincipal() const { return const_cast<TQuarixTable*>(&Diario); }

void TFormMayor::AplicaFiltroActividad() {
  RunDataAction([this] { DM->EstableceFiltroActividad(Diario); });
  // The filter changes the rows but not the concept, so the link would not ask for a new balance.
  CalculaSaldos();
}

// Lets through only a real change of concept. While a calculation is running its own events are
// ignored, and a notice for the code already calculated ends at the comparison. An empty concept
// table counts as an empty code.
void TFormMayor::ConceptoMovido() {
  if (calculando_ || !Conceptos.Active()) return;
  const std::string codigo =
      Conceptos.IsEmpty() ? std::string() : Conceptos.FieldByName("Codigo")->AsString();
  if (codigo == ultimoConcepto_) return;
  CalculaSaldos();
}

// Walks the book rows of the current concept and stores and shows their balances. The flag stops
// the events raised by the walk from starting another one; a nested call returns a default result
// and leaves the display alone.
TResultadoSaldo TFormMayor::CalculaSaldos() {
  TResultadoSaldo r;
  if (calculando_) return r;
  calculando_ = true;
  // An engine error (a row locked by another user) is shown and ends the
  // walk; the rows stored so far keep their balances.
  RunDataAction([&] { r = CalculaSaldoMayor(Diario, DM->MonedaEjercicio); });
  // The concept is noted even if the walk failed, so later notices for the same concept do not
  // repeat the failing calculation. This happens before the flag is lowered, when ConceptoMovido
  // can compare against it again.
  ultimoConcepto_ = Conceptos.Active() && !Conceptos.IsEmpty()
                        ? Conceptos.FieldByName("Codigo")->AsString()
                        : std::string();
  calculando_ = false;
  MuestraSaldo(r.saldo);
  return r;
}

void TFormMayor::MuestraSaldo(TCurrency saldo) {
  saldo_->setText(
      QString::fromStdString(db::FormatFloat(DM->FormatoImporte, db::Currency{saldo}.ToDouble())));
  rejilla_->UpdateFooter();
}

// Choosing the full year leaves desde_ and hasta_ untouched, so the date dialog can offer the last
// range again. The period filter is set before the activity filter, and the balance is
// recalculated because the concept stays the same.
void TFormMayor::EstablecePeriodo(bool completo, TDateTime desde, TDateTime hasta) {
  completo_ = completo;
  if (completo) {
    periodo_->setText(QStringLiteral("Período: Ejercicio Completo"));
  } else {
    desde_ = desde;
    hasta_ = hasta;
    periodo_->setText(QStringLiteral("Período: Del %1 al %2")
                          .arg(QString::fromStdString(db::DateToStr(desde)),
                               QString::fromStdString(db::DateToStr(hasta))));
  }
  RunDataAction([&] {
    Diario.SetFilter(completo ? std::string() : FiltroPeriodo(desde, hasta));
    // With the full year the filter is switched off before the activity filter is applied, which
    // may then set it up as it needs.
    Diario.SetFilteredProperty(!completo);
    DM->EstableceFiltroActividad(Diario);
  });
  CalculaSaldos();
}

void TFormMayor::RangoFechas() {
  TDlgFechasMayor dialogo(this);
  // The dialog starts from the period in force, and leaving it without accepting changes nothing.
  dialogo.SetPeriodo(completo_, desde_, hasta_);
  if (dialogo.ShowModal() != mrOk) return;
  EstablecePeriodo(dialogo.EjercicioCompleto(), dialogo.Desde(), dialogo.Hasta());
}

void TFormMayor::BuscarConcepto() {
  // A separate table is walked so that the window's concept stays put; moving Conceptos would
  // recalculate the balance at each step.
  TQuarixTable lista;
  lista.SetSessionName(Conceptos.SessionName());
  lista.SetDatabaseName(Conceptos.DatabaseName());
  lista.SetTableName("Conceptos");
  lista.SetIndexName("DESCRIPCION");
  QList<QStringList> filas;
  std::vector<std::string> codigos;
  const std::string actual =
      Conceptos.IsEmpty() ? std::string() : Conceptos.FieldByName("Codigo")->AsString();
  // The lists filas and codigos grow together, so a row number in the dialog is also the index of
  // its code. If the current concept is the third one read, seleccion becomes 2; it stays at -1 if
  // no code matches.
  int seleccion = -1;
  if (!RunDataAction([&] {
        lista.Open();
        for (lista.First(); !lista.Eof(); lista.Next()) {
          const std::string codigo = lista.FieldByName("Codigo")->AsString();
          if (codigo == actual) seleccion = static_cast<int>(codigos.size());
          codigos.push_back(codigo);
          filas << QStringList{QString::fromStdString(lista.FieldByName("Descripcion")->AsString()),
                               QString::fromStdString(codigo)};
        }
        lista.Close();
      }))
    return;
  TLookupSearchDialog dialogo(this);
  dialogo.SetCaption(QStringLiteral("Buscar"));
  dialogo.SetRows(filas, {40, 6});
  dialogo.SetSelectedRow(seleccion);
  if (dialogo.ShowModal() != mrOk) return;
  const int fila = dialogo.SelectedRow();
  // Accepting without a valid row selected must not index the vector.
  if (fila < 0 || fila >= static_cast<int>(codigos.size())) return;
  // Locating the code moves the master, and the data link takes care of the rest: there is no need
  // to call CalculaSaldos here.
  RunDataAction([&] { Conceptos.Locate("Codigo", db::Variant(codigos[fila]), 0); });
}

// Edits the current ledger row through the shared book table, on which the entry form works. The
// inner block fixes the order: the form is deleted, a pending edit is cancelled, the shared table
// gets its state back, and only then are both tables refreshed.
void TFormMayor::Modificar() {
  TForm* editor = CreateForm(QStringLiteral("TFormEditFacturas"), this);
  if (!editor) return;
  {
    // The shared book table stands on this row for the entry form, then
    // goes back to the page of any browser that shows it.
    TConservaEstadoTabla estado(DM->Diario);
    TQuarixTable& d = DM->Diario;
    if (RunDataAction([&] {
          d.Refresh();
          // The shared table's own filter could hide the row wanted here, so it is switched off
          // before GotoCurrent looks for it. The refresh comes first so that the edit starts from
          // current data.
          d.SetFilteredProperty(false);
          d.GotoCurrent(Diario);
          d.Edit();
        })) {
      // The property is set before the form is shown, and the form opens only if the row could be
      // put into edit.
      editor->setProperty(kPropAlta, false);
      editor->ShowModal();
    }
    delete editor;
    RunDataAction([&d] {
      // Leaving the form may leave the record in edit or insert. That state has to end before the
      // keeper moves the table back to where it stood.
      if (d.State() == db::dsInsert || d.State() == db::dsEdit) d.Cancel();
    });
  }
  RunDataAction([this] {
    DM->Diario.Refresh();
    Diario.Refresh();
  });
  // The amounts may have changed under the same concept, which the link does not treat as a move.
  CalculaSaldos();
}

// The listing dialog runs modally and is given only its parent; neither the concept nor the period
// shown here is passed to it.
void TFormMayor::Imprimir() {
  TDlgReportMayor dialogo(this);
  dialogo.ShowModal();
}

}  // namespace quarix::app
