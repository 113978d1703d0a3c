/*
 * Browses and maintains the concepts through two grids that share one data source, so the selected
 * tab decides the filter, and with it the rows the single cursor can reach. Adding and modifying
 * put the shared table in insert or edit state and then hand the row to TFormEditConceptos, which
 * works on that same table. Deleting first searches the book through a separate table, and
 * printing opens a dialog with its own. Changes to the filter or the cursor of DM->Conceptos are
 * felt by both grids.
 */
#include "app/books/conceptos/form_conceptos.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/conceptos/dlg_report_conceptos.h"
#include "app/books/conceptos/form_edit_conceptos.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoConceptos = 3;
// Tied to the order of the addTab calls: the income page has to be added first.
constexpr int kPaginaIngresos = 0;

// Both grids get the same source, so they differ only in their columns; the rows come from the
// filter in force.
TDBGrid* Rejilla(QWidget* padre, const QString& nombre, std::vector<TGridColumn> columnas) {
  auto* r = new TDBGrid(padre);
  r->setObjectName(nombre);
  r->SetDataSource(&DM->DS_Conceptos);
  r->SetColumns(std::move(columnas));
  return r;
}

}  // namespace

TFormConceptos::TFormConceptos(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormConceptos"), QStringLiteral("FormConceptos"),
                 QStringLiteral("Conceptos para Ingresos y Gastos"), kIconoConceptos, padre) {
  SetCaption(QStringLiteral("Conceptos para Ingresos y Gastos"));
  TQuarixTable& c = DM->Conceptos;
  // Shown as the lists of the concepts have always shown them.
  if (auto* f = dynamic_cast<db::TBooleanField*>(c.FindField("Deducible")))
    f->SetDisplayValues("Sí;No");
  if (auto* f = dynamic_cast<db::TBooleanField*>(c.FindField("IVA"))) f->SetDisplayValues("SI;NO");

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl"));
  // The grid's object name follows from the page name, and any page other than "TabIngresos" gets
  // "GridGastos". The grid is returned through the reference, straight into the member.
  auto pagina = [this](const QString& nombre, const QString& titulo, TDBGrid*& rejilla,
                       std::vector<TGridColumn> columnas) {
    auto* hoja = new QWidget(paginas_);
    hoja->setObjectName(nombre);
    auto* lay = new QVBoxLayout(hoja);
    rejilla = Rejilla(hoja,
                      nombre == QLatin1String("TabIngresos") ? QStringLiteral("GridIngresos")
                                                             : QStringLiteral("GridGastos"),
                      std::move(columnas));
    ConectaRejilla(rejilla);
    lay->addWidget(rejilla);
    paginas_->addTab(hoja, titulo);
  };
  pagina(QStringLiteral("TabIngresos"), QStringLiteral(" Ingresos "), ingresos_,
         {{"Codigo", 8, QStringLiteral("Código"), true},
          {"Descripcion", 45, QStringLiteral("Descripción"), true},
          {"IVA", 6, QStringLiteral("IVA"), true}});
  pagina(QStringLiteral("TabGastos"), QStringLiteral(" Gastos "), gastos_,
         {{"Codigo", 8, QStringLiteral("Código"), true},
          {"Descripcion", 45, QStringLiteral("Descripción"), true},
          {"Deducible", 10, QStringLiteral("Deducible"), true},
          {"IVA", 6, QStringLiteral("IVA"), true}});
  Cuerpo()->addWidget(paginas_);
  Navegador()->SetDataSource(&DM->DS_Conceptos);
  AnadeImprimirSalir();

  // A separate table object, so the search in ConceptoEnUso moves a cursor that no grid here
  // shows.
  diario_ = std::make_unique<TQuarixTable>();
  diario_->SetDatabaseName(DM->RutaEmpresa);
  diario_->SetTableName("Diario");
  diario_->SetIndexName("FECHA");
  RunDataAction([this] { diario_->Open(); });
  // The first tab added is already current, so this takes the direct branch and filters at once.
  // The signal is connected only afterwards, which keeps tab changes during construction from
  // running the filter.
  MuestraPagina(kPaginaIngresos);
  RunDataAction([&c] { c.Refresh(); });
  connect(paginas_, &QTabWidget::currentChanged, this, [this] { AplicaFiltroPagina(); });
}

TFormConceptos::~TFormConceptos() {
  if (diario_) diario_->Close();
}

db::TDataSet* TFormConceptos::TablaPrincipal() const { return &DM->Conceptos; }

// Qt emits no currentChanged when the index stays the same, hence the direct call in that case.
void TFormConceptos::MuestraPagina(int pagina) {
  if (paginas_->currentIndex() != pagina)
    paginas_->setCurrentIndex(pagina);  // the page change applies the filter
  else
    AplicaFiltroPagina();
}

void TFormConceptos::AplicaFiltroPagina() {
  TQuarixTable& c = DM->Conceptos;
  const bool ingresos = paginas_->currentIndex() == kPaginaIngresos;
  RunDataAction([&] {
    c.SetFilter(ingresos ? "Tipo='I'" : "Tipo='G' or Tipo='B'");
    c.SetFilteredProperty(true);
    // Places the cursor on the first row of the new page, since the row it was on may belong to
    // the other one.
    c.First();
  });
}

void TFormConceptos::Anadir() {
  const bool ingresos = paginas_->currentIndex() == kPaginaIngresos;
  // Both values are left in the data module before Append, so they are in place when the new row
  // is created. A concept added from " Gastos " starts as "G", and an investment good is chosen in
  // the editor.
  DM->TipoConceptoNuevo = ingresos ? "I" : "G";
  DM->DeducibleConceptoNuevo = !ingresos;
  TFormEditConceptos editor(this);
  editor.SetAlta(true);
  // Append has to precede ShowModal because the editor reads the type from the current row when it
  // is shown. If it fails, the editor is discarded unseen.
  if (!RunDataAction([] { DM->Conceptos.Append(); })) return;
  editor.ShowModal();
}

void TFormConceptos::Modificar() {
  TFormEditConceptos editor(this);
  editor.SetAlta(false);
  if (!RunDataAction([] { DM->Conceptos.Edit(); })) return;
  editor.ShowModal();
}

bool TFormConceptos::ConceptoEnUso(const std::string& codigo) {
  bool usado = false;
  RunDataAction([&] {
    // Brings in rows written since the table was opened, so a recent use of the concept is found.
    diario_->Refresh();
    db::TField* concepto = diario_->FieldByName("TipoGasto");
    for (diario_->First(); !diario_->Eof(); diario_->Next()) {
      if (concepto->AsString() == codigo) {
        usado = true;
        // Leaves only the lambda; one matching row is enough, so the rest of the book is not read.
        // An unused concept costs a full pass.
        return;
      }
    }
  });
  return usado;
}

void TFormConceptos::Eliminar() {
  TQuarixTable& c = DM->Conceptos;
  if (c.IsEmpty()) return;
  // The code is copied out before the checks, which go from cheapest to dearest: the reserved
  // code, then the search through the book, and the question to the user last.
  const std::string codigo = c.FieldByName("Codigo")->AsString();
  if (codigo == "AM") {
    MessageDlg(QStringLiteral("Atención"),
               QStringLiteral("El concepto AMORTIZACIONES no se puede eliminar, lo utiliza el "
                              "programa para cálculos internos"),
               TMsgDlgType::mtInformation, mbOKCancel, this);
    return;
  }
  if (ConceptoEnUso(codigo)) {
    MessageDlg(QStringLiteral("Atención"),
               QStringLiteral("No puede eliminar este concepto. Hay apuntes que lo utilizan."),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  const QString descripcion = QString::fromStdString(c.FieldByName("Descripcion")->AsString());
  if (MessageDlg(QStringLiteral("Confirmación"),
                 QStringLiteral("¿Confirma la eliminación del concepto ") + descripcion +
                     QStringLiteral("?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
    return;
  RunDataAction([&c] { c.Delete(); });
}

void TFormConceptos::Imprimir() {
  TDlgReportConceptos dialogo(this);
  dialogo.ShowModal();
}

}  // namespace quarix::app
