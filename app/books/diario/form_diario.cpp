/*
 * Shows one shared table, DM->Diario, as four tabs that differ by filter, with the current row's
 * detail and collections below. The constructor builds the controls, applies the first page and
 * then hooks into DS_Diario.OnDataChange. From then on a tab change runs AplicaFiltroPagina and a
 * row change runs MuestraFila, which calls ActualizaCobros on the invoice pages. The adding and
 * changing methods put a shared row in insert or edit state and open a modal form on it. Closing
 * gives the hook back and clears the filter for the next window.
 */
#include "app/books/diario/form_diario.h"

#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/diario/cobro_factura.h"
#include "app/books/diario/form_cobro.h"
#include "app/books/diario/libro_diario.h"
#include "app/common/ventanas_registradas.h"
#include "app/data/fecha_propuesta.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/locate_dialog.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

constexpr int kIconoDiario = 5;

// What one tab needs: its caption, the heading above it, the filter that picks its rows and the
// kind given to a row added from it.
struct TPagina {
  const char* pestana;
  const char* titulo;
  const char* filtro;
  const char* tipo;  // the kind of a new row
};
// Indexed by tab position, so the order must match the page constants and the tabs. The books
// overlap: a row with Tipo 'I' and TipoIVA 'R' appears on the first and third pages.
constexpr TPagina kPaginas[] = {
    {"Libro de ingresos", "Libro de Ingresos", "Tipo='I'", "I"},
    {"Libro de gastos", "Libro de Gastos", "Tipo='G'", "G"},
    {" Libro de Facturas Emitidas ", "Libro de Facturas Emitidas", "TipoIVA='R'", "I"},
    {" Libro de Facturas Recibidas ", "Libro de Facturas Recibidas", "TipoIVA='S'", "G"},
};

TQuarixTable& D() { return DM->Diario; }

QString Euros(double importe) {
  return QString::fromStdString(db::FormatFloat(",0.00", importe)) + QStringLiteral(" €");
}

// A read-only value of the current row, right-aligned as the amounts are.
TDBText* TextoFila(QWidget* padre, const QString& campo) {
  auto* t = new TDBText(padre);
  t->setObjectName(QStringLiteral("Text") + campo);
  t->SetDataSource(&DM->DS_Diario);
  t->SetDataField(campo);
  // The entry form in front appends to the same table: its row's detail
  // shows here once it is saved, as its row in the grid does.
  t->SetSavedRowsOnly(true);
  t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  t->setMinimumWidth(80);
  return t;
}

}  // namespace

TFormDiario::TFormDiario(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormDiario"), QStringLiteral("FormDiario"),
                 QStringLiteral("Libro de Ingresos"), kIconoDiario, padre) {
  SetCaption(QStringLiteral("Libro de Ingresos, Gastos y Facturas"));
  // The base builds this label, so it is looked up by name; it may be null, and AplicaFiltroPagina
  // tests for that.
  titulo_ = Cabecera()->findChild<QLabel*>(QStringLiteral("LabelTitulo"));
  CreaPaginasLibros();
  CreaDetalle();

  generado_ = new QLabel(this);
  generado_->setObjectName(QStringLiteral("LabelGenerado"));
  Cuerpo()->addWidget(generado_);
  CreaPanelCobros();
  CreaNavegador();

  // Kept apart from the next action, so that a failure here only leaves the VAT class label blank
  // and the book still opens.
  RunDataAction([this] { clasesIVA_ = DescripcionesClasesIVA(); });
  RunDataAction([] {
    D().Refresh();
    D().SetIndexName("FECHA");
  });
  // QTabWidget made the first tab current when it was added, so MuestraPagina sees no change and
  // applies the filter itself. The controls it updates must all exist by now.
  MuestraPagina(kIngresos);
  connect(paginas_, &QTabWidget::currentChanged, this, [this] { AplicaFiltroPagina(); });
  // Another row (not a field of the same row) shows its collections.
  previo_ = DM->DS_Diario.OnDataChange;
  DM->DS_Diario.OnDataChange = [this](db::TDataSource* s, db::TField* f) {
    if (previo_) previo_(s, f);
    if (!f) MuestraFila();
  };
}

// One page for each book, each with its grid.
void TFormDiario::CreaPaginasLibros() {
  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl"));
  for (int p = 0; p < 4; ++p) {
    auto* hoja = new QWidget(paginas_);
    auto* lay = new QVBoxLayout(hoja);
    auto* r = new TDBGrid(hoja);
    r->setObjectName(QStringLiteral("Grid%1").arg(p));
    // All four grids share one data source, so they move and filter together; only the visible one
    // matters at a time.
    r->SetDataSource(&DM->DS_Diario);
    // The entry form in front appends to the same table: its row shows here
    // once it is saved.
    r->SetSavedRowsOnly(true);
    // The same fields serve all four books; only the headings change, with customers for incomes
    // and issued invoices and suppliers for the other two.
    const bool ingresos = p == kIngresos || p == kEmitidas;
    r->SetColumns({{"Fecha", 10, QString(), true},
                   {"Factura", 12, QString(), true},
                   {"TipoGasto", 6,
                    ingresos ? QStringLiteral("Tipo Ingreso") : QStringLiteral("Tipo Gasto"), true},
                   {"Concepto", 30, QString(), true},
                   {"NombreCliente", 25,
                    ingresos ? QStringLiteral("Cliente") : QStringLiteral("Proveedor"), true},
                   {"Total", 12, QString(), true}});
    ConectaRejilla(r);
    rejillas_[p] = r;
    lay->addWidget(r);
    paginas_->addTab(hoja, QString::fromUtf8(kPaginas[p].pestana));
  }
  Cuerpo()->addWidget(paginas_, 1);
}

// The detail of the current row, read-only: its VAT lines or its due dates.
void TFormDiario::CreaDetalle() {
  detalle_ = new QTabWidget(this);
  detalle_->setObjectName(QStringLiteral("TabDetalle"));
  detalle_->setTabPosition(QTabWidget::South);
  CreaHojaIVA();
  CreaHojaVencimientos();
  Cuerpo()->addWidget(detalle_);
}

// Lays out the VAT sheet on one grid: headings in row 0, the three VAT lines in rows 1 to 3, a
// rule in row 4 and totals in row 5. Column 6 is a gap, column 7 holds the summary and column 8
// takes the spare width.
void TFormDiario::CreaHojaIVA() {
  auto* hojaIVA = new QWidget(detalle_);
  auto* rejillaIVA = new QGridLayout(hojaIVA);
  // Every heading takes the alignment of the values under it: amounts to
  // the right, the deductible box in the middle.
  auto cabecera = [&](const char* texto, int columna, Qt::Alignment alineacion) {
    auto* l = new QLabel(QString::fromUtf8(texto), hojaIVA);
    l->setAlignment(alineacion | Qt::AlignVCenter);
    rejillaIVA->addWidget(l, 0, columna);
    return l;
  };
  const char* const cabeceras[] = {"Base", "% I.V.A.", "Cuota I.V.A.", "% R.E.", "Cuota R.E."};
  for (int c = 0; c < 5; ++c) cabecera(cabeceras[c], c, Qt::AlignRight);
  deducibleCabecera_ = cabecera("Deducible", 5, Qt::AlignHCenter);
  for (int n = 1; n <= 3; ++n) {
    const QString sn = QString::number(n);
    int c = 0;
    // The field name is the stem plus the line number: for n = 2 these are Base2, IVA2, CuotaIVA2,
    // RE2 and CuotaRE2 in columns 0 to 4. That leaves c at 5, the column of the check box.
    for (const char* campo : {"Base", "IVA", "CuotaIVA", "RE", "CuotaRE"})
      rejillaIVA->addWidget(TextoFila(hojaIVA, QString::fromLatin1(campo) + sn), n, c++);
    auto* d = new TDBCheckBox(hojaIVA);
    d->setObjectName(QStringLiteral("Deducible") + sn);
    d->SetDataSource(&DM->DS_Diario);
    d->SetDataField(QStringLiteral("Deducible") + sn);
    d->SetSavedRowsOnly(true);
    // The box only displays the stored value; changes go through the entry form.
    d->setEnabled(false);
    // Kept so that AplicaFiltroPagina can hide the boxes on the income pages; the array starts at
    // 0 while the fields start at 1.
    deducibles_[n - 1] = d;
    rejillaIVA->addWidget(d, n, c, Qt::AlignHCenter);
  }
  // The totals stand under the base and the two quota columns, past a rule.
  auto* raya = new QFrame(hojaIVA);
  raya->setFrameShape(QFrame::HLine);
  raya->setFrameShadow(QFrame::Sunken);
  rejillaIVA->addWidget(raya, 4, 0, 1, 5);
  rejillaIVA->addWidget(TextoFila(hojaIVA, QStringLiteral("BaseTotal")), 5, 0);
  rejillaIVA->addWidget(TextoFila(hojaIVA, QStringLiteral("CuotaIVATotal")), 5, 2);
  rejillaIVA->addWidget(TextoFila(hojaIVA, QStringLiteral("CuotaRETotal")), 5, 4);
  rejillaIVA->setColumnMinimumWidth(6, 24);
  CreaResumenIVA(hojaIVA, rejillaIVA);
  rejillaIVA->setColumnStretch(8, 1);
  detalle_->addTab(hojaIVA, QStringLiteral(" Datos I.V.A. "));
}

// The withholding, the VAT class and the total, each beside its label.
void TFormDiario::CreaResumenIVA(QWidget* hojaIVA, QGridLayout* rejillaIVA) {
  auto* datos = new QFormLayout;
  datos->setLabelAlignment(Qt::AlignRight);
  // The values stay beside their labels, not at the far edge.
  datos->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  datos->addRow(QStringLiteral("% Retención:"), TextoFila(hojaIVA, QStringLiteral("Retencion")));
  datos->addRow(QStringLiteral("Cuota Retención:"),
                TextoFila(hojaIVA, QStringLiteral("CuotaRetencion")));
  auto* tipoRetencion = TextoFila(hojaIVA, QStringLiteral("TipoRetencion"));
  tipoRetencion->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  datos->addRow(QStringLiteral("Tipo Retención:"), tipoRetencion);
  claseIVA_ = new QLabel(hojaIVA);
  claseIVA_->setObjectName(QStringLiteral("LabelClaseIVA"));
  // Room for 45 letters is reserved, so that the sheet does not shift as class descriptions of
  // different lengths come and go.
  claseIVA_->setMinimumWidth(
      claseIVA_->fontMetrics().horizontalAdvance(QString(45, QLatin1Char('n'))));
  datos->addRow(QStringLiteral("Clase I.V.A.:"), claseIVA_);
  totalDetalle_ = TextoFila(hojaIVA, QStringLiteral("Total"));
  auto* etiquetaTotal = new QLabel(QStringLiteral("TOTAL:"), hojaIVA);
  datos->addRow(etiquetaTotal, totalDetalle_);
  // Spans rows 0 to 5 of column 7, beside the headings, lines and totals.
  rejillaIVA->addLayout(datos, 0, 7, 6, 1, Qt::AlignTop);
}

void TFormDiario::CreaHojaVencimientos() {
  auto* hojaVtos = new QWidget(detalle_);
  auto* rejillaVtos = new QGridLayout(hojaVtos);
  // Due date n sits in row n - 1, since this sheet has no heading row: for n = 3, Fecha3, Importe3
  // and Estado3 go in row 2.
  for (int n = 1; n <= 5; ++n) {
    const QString sn = QString::number(n);
    rejillaVtos->addWidget(new QLabel(QStringLiteral("Vencimiento ") + sn, hojaVtos), n - 1, 0);
    rejillaVtos->addWidget(TextoFila(hojaVtos, QStringLiteral("Fecha") + sn), n - 1, 1);
    rejillaVtos->addWidget(TextoFila(hojaVtos, QStringLiteral("Importe") + sn), n - 1, 2);
    auto* estado = TextoFila(hojaVtos, QStringLiteral("Estado") + sn);
    estado->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rejillaVtos->addWidget(estado, n - 1, 3);
  }
  rejillaVtos->setColumnStretch(4, 1);
  detalle_->addTab(hojaVtos, QStringLiteral(" Vencimientos"));
}

void TFormDiario::CreaPanelCobros() {
  panelCobros_ = new QGroupBox(QStringLiteral("COBROS"), this);
  panelCobros_->setObjectName(QStringLiteral("PanelCobros"));
  auto* layCobros = new QHBoxLayout(panelCobros_);
  rejillaCobros_ = new TDBGrid(panelCobros_);
  rejillaCobros_->setObjectName(QStringLiteral("GridCobros"));
  rejillaCobros_->SetDataSource(&DM->DS_Cobros);
  rejillaCobros_->SetColumns({{"FECHA", 10, QStringLiteral("Fecha"), true},
                              {"CONCEPTO", 30, QStringLiteral("Concepto"), true},
                              {"IMPORTE", 12, QStringLiteral("Importe"), true}});
  layCobros->addWidget(rejillaCobros_, 1);
  auto* botones = new QVBoxLayout;
  // Adds each button to the column as it is made, so the order of the calls below is the order on
  // screen.
  auto boton = [&](const char* nombre, const QString& texto) {
    auto* b = new QPushButton(texto, panelCobros_);
    b->setObjectName(QString::fromLatin1(nombre));
    botones->addWidget(b);
    return b;
  };
  connect(boton("BtnCobroAnadir", QStringLiteral("Añadir")), &QPushButton::clicked, this,
          [this] { AnadeCobro(); });
  connect(boton("BtnCobroModificar", QStringLiteral("Modificar")), &QPushButton::clicked, this,
          [this] { ModificaCobro(); });
  connect(boton("BtnCobroEliminar", QStringLiteral("Eliminar")), &QPushButton::clicked, this,
          [this] { EliminaCobro(); });
  connect(boton("BtnSalirCobros", QStringLiteral(" &Salir  ")), &QPushButton::clicked, this,
          [this] { Close(); });
  botones->addStretch(1);
  layCobros->addLayout(botones);
  CreaImportesCobros(layCobros);
  Cuerpo()->addWidget(panelCobros_);
}

// Creates the three amount labels empty; ActualizaCobros fills them for the current invoice. The
// caption of the middle one is kept because it changes between collected and paid.
void TFormDiario::CreaImportesCobros(QHBoxLayout* layCobros) {
  auto* importes = new QGridLayout;
  totalFactura_ = new QLabel(panelCobros_);
  totalFactura_->setObjectName(QStringLiteral("LabelTotalFactura"));
  etiquetaCobrado_ = new QLabel(QStringLiteral("COBRADO"), panelCobros_);
  cobrado_ = new QLabel(panelCobros_);
  cobrado_->setObjectName(QStringLiteral("LabelCobrado"));
  pendiente_ = new QLabel(panelCobros_);
  pendiente_->setObjectName(QStringLiteral("LabelPendiente"));
  importes->addWidget(new QLabel(QStringLiteral("TOTAL FACTURA"), panelCobros_), 0, 0);
  importes->addWidget(totalFactura_, 0, 1, Qt::AlignRight);
  importes->addWidget(etiquetaCobrado_, 1, 0);
  importes->addWidget(cobrado_, 1, 1, Qt::AlignRight);
  importes->addWidget(new QLabel(QStringLiteral("PENDIENTE"), panelCobros_), 2, 0);
  importes->addWidget(pendiente_, 2, 1, Qt::AlignRight);
  for (QLabel* l : {totalFactura_, cobrado_, pendiente_}) {
    // The width of a long negative amount is the minimum, which keeps the column steady from row
    // to row.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("-9.999.999,99 €")));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  importes->setRowStretch(3, 1);
  layCobros->addLayout(importes);
}

void TFormDiario::CreaNavegador() {
  Navegador()->SetDataSource(&DM->DS_Diario);
  Navegador()->AddButton(QStringLiteral("BtnBuscar"), QStringLiteral("Buscar"),
                         QStringLiteral("Buscar"), [this] { Buscar(); });
  // The book is printed from the listings of the main menu, not from here.
  AnadeSalir();
}

TFormDiario::~TFormDiario() { SueltaDiario(); }

// Runs from FormClose and again from the destructor, which covers a window destroyed without
// closing. The flag makes the second call do nothing; otherwise it could overwrite a handler that
// another window had installed in between. With DM gone there is nothing to restore.
void TFormDiario::SueltaDiario() {
  if (!DM || soltado_) return;
  soltado_ = true;
  DM->DS_Diario.OnDataChange = previo_;
}

db::TDataSet* TFormDiario::TablaPrincipal() const { return &DM->Diario; }

// Changing the index emits currentChanged, which applies the filter. Asking for the tab already
// shown emits nothing, so the filter is then applied directly.
void TFormDiario::MuestraPagina(int pagina) {
  if (paginas_->currentIndex() != pagina)
    paginas_->setCurrentIndex(pagina);
  else
    AplicaFiltroPagina();
}

void TFormDiario::AplicaFiltroPagina() {
  const int p = paginas_->currentIndex();
  // QTabWidget gives -1 when it has no current tab, and that must not index kPaginas.
  if (p < 0 || p > 3) return;
  if (titulo_) {
    titulo_->setText(QString::fromUtf8(kPaginas[p].titulo));
    // The header band places its title by hand: it takes the new width.
    titulo_->adjustSize();
  }
  RunDataAction([p] {
    // SetFilter replaces the filter text, so it comes before EstableceFiltroActividad; the other
    // way round it would discard a filter set there. Filtering is switched on once the text is
    // complete, and the cursor then goes to the first matching row.
    D().SetFilter(kPaginas[p].filtro);
    DM->EstableceFiltroActividad(D());
    D().SetFilteredProperty(true);
    D().First();
  });
  const bool facturas = p == kEmitidas || p == kRecibidas;
  // Visibility is settled before MuestraFila is called at the end, because that method reads it to
  // decide whether the collections need working out.
  panelCobros_->setVisible(facturas);
  panelCobros_->setTitle(p == kRecibidas ? QStringLiteral("PAGOS") : QStringLiteral("COBROS"));
  etiquetaCobrado_->setText(p == kRecibidas ? QStringLiteral("PAGADO") : QStringLiteral("COBRADO"));
  generado_->setVisible(p == kIngresos || p == kEmitidas);
  const bool gastos = p == kGastos || p == kRecibidas;
  for (TDBCheckBox* d : deducibles_) d->setVisible(gastos);
  deducibleCabecera_->setVisible(gastos);
  totalDetalle_->setStyleSheet(p == kIngresos ? QStringLiteral("color: green")
                                              : QStringLiteral("color: red"));
  MuestraFila();
}

void TFormDiario::MuestraFila() {
  // FormClose sets cerrando_ first, so a late call does not touch the labels or the table of a
  // closing window.
  if (cerrando_ || !DM) return;
  // A row still being typed in the entry form is not shown until saved.
  const bool nueva = D().State() == db::dsInsert;
  const bool vacia = D().IsEmpty() || nueva;
  // A code above 0 marks an income that was generated, and Eliminar relies on the same test. The
  // fields are not read when the book is empty or a row is being inserted.
  const double codigo = vacia ? 0 : D().FieldByName("CodigoIngreso")->AsFloat();
  generado_->setText(nueva       ? QString()
                     : codigo > 0 ? QStringLiteral("Ingreso generado automáticamente")
                                  : QStringLiteral("Ingreso manual"));
  QString clase;
  if (!vacia) {
    const db::TField* f = D().FieldByName("ClasedeIVA");
    // A null class is not looked up, and a code without a description also ends here as blank
    // text.
    const auto it = f->IsNull() ? clasesIVA_.end() : clasesIVA_.find(f->AsInteger());
    if (it != clasesIVA_.end()) clase = QString::fromStdString(it->second);
  }
  claseIVA_->setText(clase);
  // isVisibleTo asks whether the panel would show if this window did, so it also holds while the
  // constructor runs, before the window is on screen; isVisible would be false then.
  if (panelCobros_->isVisibleTo(this)) ActualizaCobros();
}

// Works out the pending amount of the current invoice and keeps it in pendienteImporte_, which
// AnadeCobro and ModificaCobro hand to the dialog as the basis of its limit. With an empty book or
// a row being inserted, the sums stay 0.
void TFormDiario::ActualizaCobros() {
  double total = 0;
  TCurrency cobrado = 0;
  RunDataAction([&] {
    if (D().IsEmpty() || D().State() == db::dsInsert) return;
    total = D().FieldByName("Total")->AsFloat();
    cobrado = CobradoFactura(D().FieldByName("Cliente")->AsString(),
                             D().FieldByName("Factura")->AsString());
  });
  // The collected sum is a scaled integer: with a total of 100.00, a collected 64.40 arrives as
  // 644000 ten-thousandths and leaves 35.60 pending. It is divided by the scale only for display.
  pendienteImporte_ = PendienteCobro(total, cobrado, DM->MonedaEjercicio);
  totalFactura_->setText(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, total)));
  cobrado_->setText(Euros(static_cast<double>(cobrado) / kCurrencyScale));
  pendiente_->setText(Euros(pendienteImporte_));
}

void TFormDiario::Buscar() {
  TLocateDialog dialogo(this);
  dialogo.SetCaption(QStringLiteral("Búsqueda de clientes"));
  dialogo.SetDataSource(&DM->DS_Diario);
  dialogo.Execute();
}

void TFormDiario::Anadir() {
  const int p = paginas_->currentIndex();
  // The editor is created before the table is touched, so if the name yields no form, no half-made
  // row is left behind.
  TForm* editor = CreateForm(QStringLiteral("TFormEditFacturas"), this);
  if (!editor) return;
  if (RunDataAction([p] {
        D().Append();
        // An issued invoice starts as kind "I" and a received one as "G", like the incomes and
        // expenses they belong to.
        D().FieldByName("Tipo")->SetAsString(kPaginas[p].tipo);
      })) {
    // Tells the editor whether it is adding or changing, which it must know before it is shown;
    // Modificar sets the same property to false.
    editor->setProperty(kPropAlta, true);
    editor->ShowModal();
  }
  delete editor;
  RunDataAction([] {
    // Drops a row the editor left unsaved, and also one that was appended but whose kind could not
    // be set, in which case the editor was not shown.
    if (D().State() == db::dsInsert || D().State() == db::dsEdit) D().Cancel();
  });
  MuestraFila();
}

void TFormDiario::Modificar() {
  // The empty book has been told by the base already.
  TForm* editor = CreateForm(QStringLiteral("TFormEditFacturas"), this);
  if (!editor) return;
  // The form opens only once the row is in edit state; if that is refused, the editor is deleted
  // unused.
  if (RunDataAction([] { D().Edit(); })) {
    editor->setProperty(kPropAlta, false);
    editor->ShowModal();
  }
  delete editor;
  MuestraFila();
}

void TFormDiario::Eliminar() {
  if (D().IsEmpty()) return;
  // Copied before deleting, because afterwards the current row is a different one or none.
  const double codigo = D().FieldByName("CodigoIngreso")->AsFloat();
  const double total = D().FieldByName("Total")->AsFloat();
  const std::string cliente = D().FieldByName("Cliente")->AsString();
  const TDateTime fecha = D().FieldByName("Fecha")->AsDateTime();
  if (codigo > 0) {
    if (MessageDlg(QStringLiteral("Atención"),
                   QStringLiteral("Este ingreso ha sido generado automáticamente. Puede "
                                  "eliminarlo, pero el programa reducirá automáticamente el "
                                  "importe total del asiento automático. ¿Confirma que desea "
                                  "eliminarlo?"),
                   TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
      return;
    bool hallado = true;
    // A generated income is not deleted with D().Delete() here but through EliminaIngresoGenerado,
    // which takes the code, total, customer and date copied above.
    const bool borrado =
        RunDataAction([&] { hallado = EliminaIngresoGenerado(codigo, total, cliente, fecha); });
    // The notice is for an action that ran and found no income; a failed action has already shown
    // its own message.
    if (borrado && !hallado)
      MessageDlg(QString(), QStringLiteral("ingreso no encontrado"), TMsgDlgType::mtCustom, mbOK,
                 this);
  } else {
    if (MessageDlg(QStringLiteral("Confirmación"),
                   QStringLiteral("¿Confirma la eliminación de este registro?"),
                   TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
      return;
    RunDataAction([&] {
      // The total is passed with its sign turned, so deleting a row of 121.00 notifies -121.00. A
      // row without a customer notifies nothing. Notice and deletion share one action, so if the
      // notice throws, the row is not deleted.
      if (!cliente.empty()) NotificaApunte(cliente, fecha, -total);
      D().Delete();
    });
  }
  MuestraFila();
}

void TFormDiario::AnadeCobro() {
  if (D().IsEmpty()) {
    MessageDlg(QString(), QStringLiteral("No hay ninguna factura para asociar el Cobro/Pago"),
               TMsgDlgType::mtCustom, mbOK, this);
    return;
  }
  // Worked out afresh so that the limit given to the dialog reflects the collections as they stand
  // now.
  ActualizaCobros();
  const bool hecho = RunDataAction([] {
    TQuarixTable& c = DM->Cobros;
    c.Append();
    // Invoice and customer together tie the collection to its invoice; CobradoFactura is given the
    // same pair, so without them the new amount would not be counted.
    c.FieldByName("FACTURA")->SetAsString(D().FieldByName("Factura")->AsString());
    c.FieldByName("CLIENTE")->SetAsString(D().FieldByName("Cliente")->AsString());
    c.FieldByName("FECHA")->SetAsDateTime(FechaPropuesta());
  });
  if (hecho) {
    TFormCobro cobro(pendienteImporte_, true, this);
    cobro.ShowModal();
  }
  RunDataAction([] {
    // Covers an append that succeeded while setting a field failed: the dialog was not opened
    // then, so nothing else would cancel the row.
    if (DM->Cobros.State() != db::dsBrowse) DM->Cobros.Cancel();
  });
  ActualizaCobros();
}

void TFormDiario::ModificaCobro() {
  if (DM->Cobros.IsEmpty()) return;
  ActualizaCobros();
  if (RunDataAction([] { DM->Cobros.Edit(); })) {
    // Passing false makes the dialog add the row's own stored amount to its limit. For an invoice
    // already settled, pending 0, a collection of 35.60 can therefore be kept or lowered but not
    // raised.
    TFormCobro cobro(pendienteImporte_, false, this);
    cobro.ShowModal();
  }
  ActualizaCobros();
}

void TFormDiario::EliminaCobro() {
  if (DM->Cobros.IsEmpty()) return;
  RunDataAction([] { DM->Cobros.Delete(); });
  // The change handler listens to the book, not to the collections, so the amounts are refreshed
  // by hand after a deletion.
  ActualizaCobros();
}

void TFormDiario::FormClose(TCloseAction& accion) {
  cerrando_ = true;
  // The hook is released before the filter and index are reset, so the row changes these cause no
  // longer reach this window.
  SueltaDiario();
  // A later window on the shared book must not open on this window's page.
  RunDataAction([] {
    D().SetFilteredProperty(false);
    D().SetFilter("");
    D().SetIndexName("FECHA");
  });
  TFormLibro::FormClose(accion);
}

}  // namespace quarix::app
