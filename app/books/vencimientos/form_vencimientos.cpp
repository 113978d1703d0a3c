/*
 * Shows the due dates on three tabbed grids that share one in-memory table and one data source, so
 * filter, order and current line belong to the table and not to a page. The constructor fills that
 * table from its own handle on Diario; changing page swaps the filter, and clicking a title swaps
 * the index. The state button puts the current line in edit state and hands it, with the Diario
 * table, to the state window. Printing opens the listing dialog on the matching tab.
 */
#include "app/books/vencimientos/form_vencimientos.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <atomic>

#include "app/common/dlg_listado.h"
#include "app/books/vencimientos/dlg_report_vtos.h"
#include "app/books/vencimientos/form_estado.h"
#include "app/books/vencimientos/libro_vencimientos.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoVencimientos = 7;
// Incremented before use, so the first window gets "Vencimientos1" and the next "Vencimientos2";
// two open books never ask for the same table name.
std::atomic<int> siguienteTabla{0};

struct TPagina {
  const char* titulo;
  const char* caption;
  const char* nombre;
  const char* filtro;
};

// The position here is the tab index, the index into `rejillas_` and the tab number given to the
// listing dialog, so the order of the rows matters. `nombre` is the heading of the name column on
// that page.
const TPagina kPaginas[] = {
    {" Facturas Emitidas  (COBROS)  ", "Vencimientos de Facturas EMITIDAS", "Cliente", "Tipo='I'"},
    {" Facturas Recibidas  (PAGOS) ", "Vencimientos de Facturas RECIBIDAS", "Proveedor",
     "Tipo='G'"},
    {" Ver Todas ", "Vencimientos de Facturas EMITIDAS y RECIBIDAS", "Cliente / Proveedor", ""}};

std::vector<TGridColumn> Columnas(const char* nombre) {
  return {{QStringLiteral("Vencimiento"), 13, QStringLiteral("Vencimiento"), true},
          {QStringLiteral("NombreCliente"), 30, QString::fromUtf8(nombre), true},
          {QStringLiteral("Importe"), 14, QStringLiteral("Importe"), true},
          {QStringLiteral("Estado"), 12, QStringLiteral("Estado"), true},
          {QStringLiteral("FechaEstado"), 14, QStringLiteral("Fecha Estado"), true}};
}

}  // namespace

TFormVencimientos::TFormVencimientos(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormVencimientos"), QStringLiteral("FormVencimientos"),
                 QStringLiteral("Libro de Vencimientos"), kIconoVencimientos, padre) {
  SetCaption(QStringLiteral("Libro de Vencimientos"));
  // Session and database are taken from the data module's Diario, so this separate table reaches
  // the same data while keeping a position and index of its own.
  diario_.SetSessionName(DM->Diario.SessionName());
  diario_.SetDatabaseName(DM->Diario.DatabaseName());
  diario_.SetTableName("Diario");
  diario_.SetIndexName("TipoFecha");
  dsLineas_.SetDataSet(&lineas_);

  THourglass reloj;
  // The steps depend on each other: the table must exist before its fields can be given a display
  // format, and Diario must be open before the lines are loaded from it.
  RunDataAction([this] {
    CreaTablaVencimientos(lineas_, "Vencimientos" + std::to_string(++siguienteTabla), false,
                          campos_);
    for (const char* n : {"Importe", "Total"})
      lineas_.FieldByName(n)->SetDisplayFormat(DM->FormatoImporte);
    diario_.Open();
    CargaVencimientos(*DM, diario_, lineas_);
  });

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  for (int i = 0; i < 3; ++i) {
    auto* g = new TDBGrid;
    g->setObjectName(QStringLiteral("DBGrid") + QString::number(i + 1));
    g->SetDataSource(&dsLineas_);
    g->SetColumns(Columnas(kPaginas[i].nombre));
    // The grids only display; a line is changed through the state window, which also writes the
    // entry.
    g->SetReadOnly(true);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->on_title_click = [this](const TGridColumn& c) { OrdenaPor(c.field_name); };
    // Alternate lines on a tinted ground; the current line keeps its own.
    g->on_cell_style = [](int fila, int, TGridCellStyle& estilo) {
      // Rows count from 0, so rows 1, 3, 5 and so on are tinted. A cell that arrives with a valid
      // background keeps it.
      if (!estilo.background.isValid() && fila % 2 == 1)
        estilo.background = QColor(0xE8, 0xF0, 0xFF);
    };
    rejillas_[i] = g;
    paginas_->addTab(g, QString::fromUtf8(kPaginas[i].titulo));
  }
  Cuerpo()->addWidget(paginas_, 1);

  // The invoice of the current line.
  auto* pie = new QHBoxLayout;
  const auto dato = [this](const char* campo) {
    auto* t = new TDBText(this);
    t->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(campo));
    t->SetDataSource(&dsLineas_);
    t->SetDataField(QString::fromLatin1(campo));
    t->setMinimumWidth(110);
    return t;
  };
  for (auto [etiqueta, campo] :
       {std::pair{"NÚMERO DE FACTURA:", "Factura"}, std::pair{"TOTAL FACTURA:", "Total"},
        std::pair{"FECHA FACTURA:", "Fecha"}}) {
    auto* l = new QLabel(QString::fromUtf8(etiqueta), this);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    pie->addWidget(l);
    pie->addWidget(dato(campo));
    pie->addSpacing(16);
  }
  pie->addStretch(1);
  Cuerpo()->addLayout(pie);

  TDBNavigator* nav = Navegador();
  nav->SetVisibleButtons(
      {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
  nav->SetDataSource(&dsLineas_);
  nav->AddButton(QStringLiteral("BtnEstado"), QStringLiteral("Estado"),
                 QStringLiteral("Estado de cobro o pago del vencimiento"), [this] { Estado(); });
  nav->AddButton(QStringLiteral("BtnImprimir"), QStringLiteral("Imprimir"),
                 QStringLiteral("Imprimir"), [this] { Imprimir(); });
  nav->AddButton(QStringLiteral("BtnCerrar"), QStringLiteral("Cerrar"), QStringLiteral("Cerrar"),
                 [this] { Close(); });

  // Connected only after the tabs are added, because adding the first one already emits
  // currentChanged. The direct call that follows applies the first page's caption and filter.
  connect(paginas_, &QTabWidget::currentChanged, this, [this](int p) { CambiaPagina(p); });
  CambiaPagina(0);
  MarcaOrden();
  resize(820, 560);
}

// The data source lets go of the table before it is deleted, so the controls are not left attached
// to it. Errors from closing Diario are swallowed because an exception leaving a destructor would
// end the program.
TFormVencimientos::~TFormVencimientos() {
  dsLineas_.SetDataSet(nullptr);
  BorraTablaVencimientos(lineas_);
  try {
    diario_.Close();
  } catch (...) {
  }
}

// The inherited signature is const but returns a dataset that can be modified, hence the cast.
db::TDataSet* TFormVencimientos::TablaPrincipal() const {
  return const_cast<TQuarixTable*>(&lineas_);
}

void TFormVencimientos::CambiaPagina(int pagina) {
  if (pagina < 0 || pagina > 2) return;
  // When called from code, this switch emits currentChanged and runs the method a second time,
  // nested. The index then already matches, so it goes no deeper; the outer call just sets the
  // same filter again. When the user clicks a tab, the index matches from the start.
  if (paginas_->currentIndex() != pagina) paginas_->setCurrentIndex(pagina);
  SetCaption(QString::fromUtf8(kPaginas[pagina].caption));
  RunDataAction([this, pagina] {
    const std::string filtro = kPaginas[pagina].filtro;
    lineas_.SetFilter(filtro);
    // Filtering is switched on only for a page that has a filter text. The move to the first line
    // follows because the former current line may not belong to the new page.
    lineas_.SetFilteredProperty(!filtro.empty());
    lineas_.First();
  });
}

void TFormVencimientos::OrdenaPor(const QString& campo) {
  // The shown state is calculated: its stored field has the index.
  const QString indice = campo == QLatin1String("Estado") ? QStringLiteral("EstadoCobro") : campo;
  // The index is changed first; if that fails, `orden_` and the marked title still describe the
  // order in force.
  if (!RunDataAction([this, &indice] { lineas_.SetIndexName(indice.toStdString()); })) return;
  // Keeps the clicked column's name, not the index name: a click on "Estado" sorts by
  // "EstadoCobro", but the title to mark is found by "Estado".
  orden_ = campo;
  MarcaOrden();
}

void TFormVencimientos::MarcaOrden() {
  TGridCellStyle marcado;
  marcado.background = QColor(Qt::yellow);
  marcado.text = QColor(Qt::red);
  // All three grids are marked, since they share the table's order and the hidden ones must be
  // right when their tab is opened. Titles other than the current one get a blank style, which
  // removes the earlier mark.
  for (TDBGrid* g : rejillas_) {
    QFont negrita = g->horizontalHeader()->font();
    negrita.setBold(true);
    marcado.font = negrita;
    for (const TGridColumn& c : g->Columns())
      g->SetTitleStyle(c.field_name, c.field_name == orden_ ? marcado : TGridCellStyle{});
  }
}

void TFormVencimientos::Estado() {
  if (!lineas_.Active() || lineas_.IsEmpty()) return;
  // The state window expects a line already in edit state, so it is not opened when the edit
  // cannot start.
  if (!RunDataAction([this] { lineas_.Edit(); })) return;
  TFormEstado estado(lineas_, &dsLineas_, diario_, this);
  estado.ShowModal();
  // A run that ended without either button leaves nothing half done.
  RunDataAction([this] {
    if (lineas_.State() == db::dsEdit) lineas_.Cancel();
  });
  for (TDBGrid* g : rejillas_) g->RefreshCellStyles();
}

void TFormVencimientos::Imprimir() {
  if (!lineas_.Active() || lineas_.IsEmpty()) {
    MessageDlg(QStringLiteral("Atención:"), QStringLiteral("No existe ningún vencimiento."),
               TMsgDlgType::mtInformation, mbOK, this);
    return;
  }
  TDlgReportVtos listado(this);
  listado.SetPestana(paginas_->currentIndex());
  listado.ShowModal();
}

}  // namespace quarix::app
