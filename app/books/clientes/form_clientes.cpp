/*
 * Shows the shared client table of `DM` on four pages and keeps a ledger, `Mayor`, tied to its
 * current row by master and detail. The constructor builds the controls first and opens the ledger
 * last, when the data sources, grids and labels that react to it exist. After that, two data links
 * carry the changes: one on the clients leads to CalculaSaldos when the current code changes, the
 * other on the ledger leads to MuestraSumas. The balance is worked out just while the ledger page
 * is in front, and `calculando_` keeps the walk from starting itself again. Adding and editing put
 * the shared table in insert or edit state before handing it to TFormEditClientes.
 */
#include "app/books/clientes/form_clientes.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/clientes/dlg_report_clientes.h"
#include "app/books/clientes/form_edit_clientes.h"
#include "app/common/dlg_listado.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_memo.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/filter_dialog.h"
#include "platform/ui/db/locate_dialog.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoClientes = 2;
// The position of the ledger among the tabs: list 0, general data 1, ledger 2, remarks 3. It
// depends on the order in which the constructor calls the page builders.
constexpr int kPaginaMayor = 2;

// Runs a function on every change of the rows a data source shows.
class TEnlaceCambios : public db::TDataLink {
 public:
  // The function is kept for as long as the link lives, so whatever it captures must last until
  // the link is detached from its data source.
  explicit TEnlaceCambios(std::function<void()> cambio) : cambio_(std::move(cambio)) {}

 protected:
  void ActiveChanged() override { cambio_(); }
  void DataSetChanged() override { cambio_(); }
  void RecordChanged(db::TField*) override { cambio_(); }

 private:
  std::function<void()> cambio_;
};

// Makes a bound text for one field of the current row of `ds`; `padre` owns it. Both names are
// copied into the control, so the caller may pass temporary strings.
TDBText* Texto(QWidget* padre, db::TDataSource* ds, const char* campo, const QString& nombre) {
  auto* t = new TDBText(padre);
  t->setObjectName(nombre);
  t->SetDataSource(ds);
  t->SetDataField(QString::fromLatin1(campo));
  t->setMinimumWidth(60);
  return t;
}

}  // namespace

// Tells the window that the current client may have changed. It does not judge whether it did:
// ClienteMovido compares the codes, so repeated notices for the same row cost little.
class TFormClientes::EnlaceClientes : public db::TDataLink {
 public:
  explicit EnlaceClientes(TFormClientes* v) : v_(v) {}

 protected:
  void DataSetScrolled(int) override { v_->ClienteMovido(); }
  void DataSetChanged() override { v_->ClienteMovido(); }

 private:
  // A plain pointer back to the window, which owns this link and detaches it at the start of its
  // destructor.
  TFormClientes* v_;
};

// The order of the calls matters twice: it fixes the tab numbers, and it leaves AbreTablas for the
// end because that function uses the pages, the ledger set up in CreaPaginaMayor and the sum
// labels.
TFormClientes::TFormClientes(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormClientes"), QStringLiteral("FormClientes"),
                 QStringLiteral("Clientes y Proveedores"), kIconoClientes, padre) {
  SetCaption(QStringLiteral("Clientes"));
  CreaSelectorTipo();
  CreaFilaActual();

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl"));
  CreaPaginaLista();
  CreaPaginaDatos();
  CreaPaginaMayor();
  CreaPaginaObservaciones();
  Cuerpo()->addWidget(paginas_, 1);
  CreaNavegador();
  AbreTablas();
}

// Clients or suppliers, in the header band.
void TFormClientes::CreaSelectorTipo() {
  clientes_ = new QRadioButton(QStringLiteral("Clientes"), Cabecera());
  clientes_->setObjectName(QStringLiteral("RadioClientes"));
  proveedores_ = new QRadioButton(QStringLiteral("Proveedores"), Cabecera());
  proveedores_->setObjectName(QStringLiteral("RadioProveedores"));
  // Checked before the signal is connected, since CambiaTipo writes to `etiquetaTipo_`, which does
  // not exist yet at this point.
  clientes_->setChecked(true);
  CabeceraDerecha()->addWidget(clientes_);
  CabeceraDerecha()->addWidget(proveedores_);
  // One connection is enough: the two buttons share a parent and exclude each other, so choosing
  // either one toggles this one. Connecting both would filter the table twice for each change.
  connect(clientes_, &QRadioButton::toggled, this, [this] { CambiaTipo(); });
}

// The name and code of the current row, over the pages.
void TFormClientes::CreaFilaActual() {
  auto* actual = new QHBoxLayout;
  etiquetaTipo_ = new QLabel(QStringLiteral("CLIENTE:"), this);
  etiquetaTipo_->setObjectName(QStringLiteral("LabelTipo"));
  QFont negrita = etiquetaTipo_->font();
  negrita.setBold(true);
  etiquetaTipo_->setFont(negrita);
  actual->addWidget(etiquetaTipo_);
  auto* nombre = Texto(this, &DM->DS_Clientes, "NOMBRE", QStringLiteral("TextNombre"));
  nombre->setFont(negrita);
  actual->addWidget(nombre);
  actual->addWidget(Texto(this, &DM->DS_Clientes, "CODIGO", QStringLiteral("TextCodigo")));
  actual->addStretch(1);
  Cuerpo()->addLayout(actual);
}

// " &Lista "
void TFormClientes::CreaPaginaLista() {
  auto* lista = new QWidget(paginas_);
  lista->setObjectName(QStringLiteral("TabLista"));
  auto* layLista = new QVBoxLayout(lista);
  rejilla_ = new TDBGrid(lista);
  rejilla_->setObjectName(QStringLiteral("GridClientes"));
  rejilla_->SetDataSource(&DM->DS_Clientes);
  rejilla_->SetColumns({{"CODIGO", 10, QStringLiteral("Código"), true},
                        {"NOMBRE", 40, QStringLiteral("Nombre"), true},
                        {"NIF", 15, QStringLiteral("NIF"), true},
                        {"COMERCIAL", 40, QStringLiteral("Nombre Comercial"), true}});
  ConectaRejilla(rejilla_);
  rejilla_->on_title_click = [this](const TGridColumn& columna) { OrdenaPor(columna.field_name); };
  // Needs the columns set just above, because it styles the titles by walking them.
  MarcaTituloOrden();
  layLista->addWidget(rejilla_);
  paginas_->addTab(lista, QStringLiteral(" &Lista "));
}

// " &Datos Generales "
void TFormClientes::CreaPaginaDatos() {
  auto* datos = new QWidget(paginas_);
  datos->setObjectName(QStringLiteral("TabDatos"));
  auto* rejillaDatos = new QGridLayout(datos);
  const struct {
    const char* etiqueta;
    const char* campo;
    const char* nombre;
  } campos[] = {{"Código:", "CODIGO", "DBCodigo"},
                {"Nombre:", "NOMBRE", "DBNombre"},
                {"Nombre comercial:", "COMERCIAL", "DBComercial"},
                {"N.I.F.:", "NIF", "DBNIF"},
                {"Dirección:", "DIRECCION", "DBDireccion"},
                {"Localidad:", "LOCALIDAD", "DBLocalidad"},
                {"Código postal:", "CODPOST", "DBCodPost"},
                {"Provincia:", "PROVINCIA", "DBProvincia"},
                {"Teléfono empresa:", "TELEMPRESA", "DBTelEmpresa"},
                {"Teléfono particular:", "TELPARTIC", "DBTelPartic"},
                {"Fax:", "FAX", "DBFax"},
                {"Persona de contacto:", "CONTACTO", "DBContacto"},
                {"Impuestos:", "Impuestos", "DBImpuestos"},
                {"Clase de I.V.A. por defecto:", "ClaseIVA", "DBClaseIVA"},
                {"Concepto por defecto:", "CDefecto", "DBCDefecto"},
                {"Texto por defecto:", "ConceptoDefecto", "DBConceptoDefecto"}};
  int fila = 0;
  // Lays the fields out two to a row, with even positions in columns 0 and 1 and odd ones in
  // columns 2 and 3. The N.I.F. is at position 3, so its label goes to row 1, column 2, and its
  // edit to column 3.
  for (const auto& k : campos) {
    auto* e = new TDBEdit(datos);
    e->setObjectName(QString::fromLatin1(k.nombre));
    e->SetDataSource(&DM->DS_Clientes);
    e->SetDataField(QString::fromLatin1(k.campo));
    // This page is for looking at the row; changes go through the edit window that Modificar
    // opens.
    e->SetReadOnlyControl(true);
    const int columna = fila % 2 == 0 ? 0 : 2;
    rejillaDatos->addWidget(new QLabel(QString::fromUtf8(k.etiqueta), datos), fila / 2, columna);
    rejillaDatos->addWidget(e, fila / 2, columna + 1);
    ++fila;
  }
  // The 16 fields fill rows 0 to 7, and the stretch goes to row 9, an empty one, so spare height
  // collects below the fields instead of spreading them apart.
  rejillaDatos->setRowStretch(fila / 2 + 1, 1);
  paginas_->addTab(datos, QStringLiteral(" &Datos Generales "));
}

// " Libro &Mayor "
void TFormClientes::CreaPaginaMayor() {
  // The ledger is set up here and opened later in AbreTablas. The index CLIENTE and the master
  // field CODIGO work as a pair: the index orders the book by client, and the master's code
  // selects the rows that belong to the current one.
  Mayor.SetDatabaseName(DM->RutaEmpresa);
  Mayor.SetTableName("Diario");
  Mayor.SetIndexName("CLIENTE");
  Mayor.SetMasterSource(&DM->DS_Clientes);
  Mayor.SetMasterFields("CODIGO");
  DM->AsignaEventos(&Mayor);
  dsMayor_.SetDataSet(&Mayor);
  auto* mayor = new QWidget(paginas_);
  mayor->setObjectName(QStringLiteral("TabMayor"));
  auto* layMayor = new QVBoxLayout(mayor);
  rejillaMayor_ = new TDBGrid(mayor);
  rejillaMayor_->setObjectName(QStringLiteral("GridMayor"));
  rejillaMayor_->SetDataSource(&dsMayor_);
  rejillaMayor_->SetReadOnly(true);
  rejillaMayor_->SetColumns({{"Fecha", 10, QStringLiteral("Fecha"), true},
                             {"Factura", 15, QStringLiteral("Factura"), true},
                             {"Concepto", 30, QStringLiteral("Concepto"), true},
                             {"CodigoIngreso", 13, QStringLiteral("Cód. Ingreso"), true},
                             {"TipoGasto", 10, QStringLiteral("Tipo"), true},
                             {"Total", 13, QStringLiteral("Total"), true},
                             {"SaldoMayor", 13, QStringLiteral("Saldo"), true}});
  layMayor->addWidget(rejillaMayor_, 1);
  CreaGrupoLineas(mayor, layMayor);
  paginas_->addTab(mayor, QStringLiteral(" Libro &Mayor "));
}

// The VAT lines, withholding and total of the ledger's current row.
void TFormClientes::CreaGrupoLineas(QWidget* mayor, QVBoxLayout* layMayor) {
  auto* lineas = new QGroupBox(mayor);
  lineas->setObjectName(QStringLiteral("GroupLineas"));
  auto* layLineas = new QGridLayout(lineas);
  // These titles stand in the same order as the field names built in the loop below; a change to
  // one list has to be made in the other.
  const char* cabeceras[] = {"Base",   "% I.V.A.",   "Cuota I.V.A.",
                             "% R.E.", "Cuota R.E.", "Deducible"};
  for (int k = 0; k < 6; ++k)
    layLineas->addWidget(new QLabel(QString::fromUtf8(cabeceras[k]), lineas), 0, k + 1);
  for (int n = 1; n <= 3; ++n) {
    const std::string s = std::to_string(n);
    // The three lines are numbered fields of a single row. For n = 2 the names are Base2, IVA2,
    // CuotaIVA2, RE2, CuotaRE2 and Deducible2, and the first control is called TextBase2.
    const std::string campos3[] = {"Base" + s, "IVA" + s,     "CuotaIVA" + s,
                                   "RE" + s,   "CuotaRE" + s, "Deducible" + s};
    layLineas->addWidget(new QLabel(QStringLiteral("Línea %1").arg(n), lineas), n, 0);
    for (int k = 0; k < 6; ++k)
      layLineas->addWidget(
          Texto(lineas, &dsMayor_, campos3[k].c_str(), QString::fromStdString("Text" + campos3[k])),
          n, k + 1);
  }
  layLineas->addWidget(new QLabel(QStringLiteral("Sumas:"), lineas), 4, 0);
  // The sums are not fields of the table, so they are plain labels that MuestraSumas fills. They
  // stand in columns 1, 3 and 5, under the base and the two amounts; the percentages have no sum.
  sumaBases_ = new QLabel(lineas);
  sumaBases_->setObjectName(QStringLiteral("LabelSumaBases"));
  sumaIVA_ = new QLabel(lineas);
  sumaIVA_->setObjectName(QStringLiteral("LabelSumaIVA"));
  sumaRE_ = new QLabel(lineas);
  sumaRE_->setObjectName(QStringLiteral("LabelSumaRE"));
  layLineas->addWidget(sumaBases_, 4, 1);
  layLineas->addWidget(sumaIVA_, 4, 3);
  layLineas->addWidget(sumaRE_, 4, 5);
  layLineas->addWidget(new QLabel(QStringLiteral("Retención:"), lineas), 5, 0);
  layLineas->addWidget(Texto(lineas, &dsMayor_, "Retencion", QStringLiteral("TextRetencion")), 5,
                       1);
  layLineas->addWidget(
      Texto(lineas, &dsMayor_, "CuotaRetencion", QStringLiteral("TextCuotaRetencion")), 5, 3);
  layLineas->addWidget(new QLabel(QStringLiteral("TOTAL:"), lineas), 5, 4);
  layLineas->addWidget(Texto(lineas, &dsMayor_, "Total", QStringLiteral("TextTotal")), 5, 5);
  layMayor->addWidget(lineas);
}

// " &Observaciones "
void TFormClientes::CreaPaginaObservaciones() {
  auto* hoja = new QWidget(paginas_);
  hoja->setObjectName(QStringLiteral("TabObservaciones"));
  auto* layObs = new QVBoxLayout(hoja);
  auto* obs = new TDBRichEdit(hoja);
  obs->setObjectName(QStringLiteral("RichObservaciones"));
  obs->SetDataSource(&DM->DS_Clientes);
  obs->SetDataField(QStringLiteral("Observaciones"));
  obs->setReadOnly(true);
  layObs->addWidget(obs);
  paginas_->addTab(hoja, QStringLiteral(" &Observaciones "));
}

void TFormClientes::CreaNavegador() {
  Navegador()->SetDataSource(&DM->DS_Clientes);
  Navegador()->AddButton(QStringLiteral("BtnBuscar"), QStringLiteral("Buscar"),
                         QStringLiteral("Buscar"), [this] { Buscar(); });
  Navegador()->AddButton(QStringLiteral("BtnFiltrar"), QStringLiteral("Filtrar"),
                         QStringLiteral("Filtrar"), [this] { Filtrar(); });
  AnadeImprimirSalir();
}

// Opens the ledger, sets how its fields display, filters the clients and only then attaches the
// links and the page signal. The client table is refreshed here but not opened, so it has to be
// open already.
void TFormClientes::AbreTablas() {
  TQuarixTable& c = DM->Clientes;
  RunDataAction([this] {
    Mayor.Open();
    DM->EstableceFiltroActividad(Mayor);
  });
  // FindField and the cast let a column that is missing or not boolean pass without a display
  // text.
  for (const char* campo : {"Deducible1", "Deducible2", "Deducible3"})
    if (auto* f = dynamic_cast<db::TBooleanField*>(Mayor.FindField(campo)))
      f->SetDisplayValues("Sí;No");
  // Only a row generated by a periodic-income batch carries a batch number;
  // the rest show none rather than a 0.
  if (db::TField* f = Mayor.FindField("CodigoIngreso")) f->SetDisplayFormat("#");
  paginas_->setCurrentIndex(0);
  RunDataAction([&c] {
    c.Refresh();
    // Has to agree with the radio button checked in CreaSelectorTipo, because CambiaTipo does not
    // run until the user changes it.
    c.SetFilter("Tipo='C'");
    c.SetFilteredProperty(true);
    c.First();
  });
  // Attached after the filter and the move to the first row, so the window does not react to its
  // own preparation of the table.
  enlace_ = std::make_unique<EnlaceClientes>(this);
  enlace_->SetDataSource(&DM->DS_Clientes);
  enlaceMayor_ = std::make_unique<TEnlaceCambios>([this] { MuestraSumas(); });
  enlaceMayor_->SetDataSource(&dsMayor_);
  // Changes of client are ignored while another page is shown, so entering the ledger works out
  // the balance afresh.
  connect(paginas_, &QTabWidget::currentChanged, this, [this] {
    if (PaginaMayor()) CalculaSaldos();
  });
}

// The links are detached first: deleting the controls and closing the ledger can raise notices,
// and their handlers would write to labels that have already been deleted.
TFormClientes::~TFormClientes() {
  enlace_->SetDataSource(nullptr);
  enlaceMayor_->SetDataSource(nullptr);
  // The controls bound to the ledger go before its table and data source.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  Mayor.Close();
}

db::TDataSet* TFormClientes::TablaPrincipal() const { return &DM->Clientes; }

// Calls CalculaSaldos directly, since the client is the same and ClienteMovido would return
// without doing anything. When another page is in front, the work waits until the ledger is
// entered.
void TFormClientes::AplicaFiltroActividad() {
  RunDataAction([this] { DM->EstableceFiltroActividad(Mayor); });
  if (PaginaMayor()) CalculaSaldos();
}

bool TFormClientes::PaginaMayor() const { return paginas_->currentIndex() == kPaginaMayor; }

// Reads the state of the button rather than the signal's argument. The filter it sets replaces the
// one in force on the shared table, and the cursor goes to the first row of the new type.
void TFormClientes::CambiaTipo() {
  const bool clientes = clientes_->isChecked();
  etiquetaTipo_->setText(clientes ? QStringLiteral("CLIENTE:") : QStringLiteral("PROVEEDOR:"));
  TQuarixTable& c = DM->Clientes;
  RunDataAction([&] {
    c.SetFilter(clientes ? "Tipo='C'" : "Tipo='P'");
    c.SetFilteredProperty(true);
    c.First();
  });
}

bool TFormClientes::OrdenaPor(const QString& campo) {
  TQuarixTable& c = DM->Clientes;
  const std::string nombre = campo.toStdString();
  TQuarixIndexDefs& indices = c.IndexDefs();
  // The definitions are read again before the search, so the loop sees the indexes the table has
  // now.
  indices.Update();
  for (int i = 0; i < indices.Count(); ++i) {
    TQuarixIndexDef* d = indices.Items(i);
    // The whole field list must match, ignoring case: an index on "NOMBRE;CODIGO" does not serve a
    // click on NOMBRE. The first match is taken.
    if (!SameTextFold(d->Fields(), nombre)) continue;
    // The primary index is chosen with an empty name, the same convention by which
    // MarcaTituloOrden recognises it.
    const std::string indice = (d->Options() & db::ixPrimary) ? std::string() : d->Name();
    const bool hecho = RunDataAction([&] { c.SetIndexName(indice); });
    // If the change of index fails, the mark stays on the column that still orders the list, and
    // the caller gets false, as it does when no index is found.
    if (hecho) MarcaTituloOrden();
    return hecho;
  }
  return false;
}

void TFormClientes::MarcaTituloOrden() {
  // The field of the index in use; the primary one when the table names none.
  std::string campo;
  TQuarixTable& c = DM->Clientes;
  // With the table closed `campo` stays empty and no title is marked.
  if (c.Active()) {
    TQuarixIndexDefs& indices = c.IndexDefs();
    indices.Update();
    const std::string actual = c.IndexName();
    for (int i = 0; i < indices.Count(); ++i) {
      TQuarixIndexDef* d = indices.Items(i);
      const bool primario = (d->Options() & db::ixPrimary) != 0;
      if (actual.empty() ? primario : SameTextFold(d->Name(), actual)) {
        campo = d->Fields();
        break;
      }
    }
  }
  // Bold red on yellow, as the due dates mark theirs.
  TGridCellStyle marcado;
  marcado.background = QColor(Qt::yellow);
  marcado.text = QColor(Qt::red);
  QFont negrita = rejilla_->horizontalHeader()->font();
  negrita.setBold(true);
  marcado.font = negrita;
  // Goes over all the columns, not just the new one, because the default style is what removes the
  // mark from the column that had it. An index on several fields gives a text such as
  // "NOMBRE;CODIGO", which equals no column name, so nothing is marked.
  for (const TGridColumn& columna : rejilla_->Columns())
    rejilla_->SetTitleStyle(
        columna.field_name,
        SameTextFold(columna.field_name.toStdString(), campo) ? marcado : TGridCellStyle{});
}

// Called on each notice from the client table. It lets through just those that arrive with the
// ledger in front, outside a walk and with a code other than the last one worked out. An empty
// table counts as the empty code, so losing the last row also refreshes the ledger.
void TFormClientes::ClienteMovido() {
  if (calculando_ || !PaginaMayor() || !DM->Clientes.Active()) return;
  const std::string codigo =
      DM->Clientes.IsEmpty() ? std::string() : DM->Clientes.FieldByName("CODIGO")->AsString();
  if (codigo == ultimoCliente_) return;
  CalculaSaldos();
}

// Walks the ledger once for the current client and returns the result. A call made during a walk
// gets an empty result and changes nothing.
TResultadoSaldo TFormClientes::CalculaSaldos() {
  TResultadoSaldo r;
  if (calculando_) return r;
  // Raised before the walk because moving through the tables can send notices that lead back here
  // by way of ClienteMovido.
  calculando_ = true;
  RunDataAction([&] {
    if (!Mayor.Active()) Mayor.Open();
    r = CalculaSaldoMayor(Mayor, DM->MonedaEjercicio);
  });
  // Remembers which client the figures belong to, so that later notices for the same row do not
  // repeat the walk.
  ultimoCliente_ = DM->Clientes.Active() && !DM->Clientes.IsEmpty()
                       ? DM->Clientes.FieldByName("CODIGO")->AsString()
                       : std::string();
  calculando_ = false;
  // Comes last, so that the sums belong to the row on which the walk leaves the ledger.
  MuestraSumas();
  return r;
}

// The labels are emptied when the ledger is hidden, closed or without rows, so they never keep the
// figures of an earlier client.
void TFormClientes::MuestraSumas() {
  if (!PaginaMayor() || !Mayor.Active() || Mayor.IsEmpty()) {
    sumaBases_->clear();
    sumaIVA_->clear();
    sumaRE_->clear();
    return;
  }
  // Adds the scaled integers of the three lines, which keeps the sum exact, and converts to double
  // just for the formatting. For "CuotaIVA" it adds CuotaIVA1, CuotaIVA2 and CuotaIVA3.
  auto suma = [this](const char* campo) {
    TCurrency s = 0;
    for (int n = 1; n <= 3; ++n)
      s += Mayor.FieldByName(campo + std::to_string(n))->AsCurrency().scaled;
    return QString::fromStdString(db::FormatFloat(DM->FormatoImporte, db::Currency{s}.ToDouble()));
  };
  sumaBases_->setText(suma("Base"));
  sumaIVA_->setText(suma("CuotaIVA"));
  sumaRE_->setText(suma("CuotaRE"));
}

void TFormClientes::Anadir() {
  TFormEditClientes editor(this);
  editor.SetAlta(true);
  // Set before Append, so the type is already in place for any code that runs while the row is
  // created. If Append fails, the editor is not shown.
  DM->TipoClienteNuevo = clientes_->isChecked() ? "C" : "P";
  if (!RunDataAction([] { DM->Clientes.Append(); })) return;
  editor.ShowModal();
}

// The editor works on the shared row, so the row must enter edit state first; if it can't, the
// window does not open. The refresh runs after saving and after cancelling alike.
void TFormClientes::Modificar() {
  TFormEditClientes editor(this);
  editor.SetAlta(false);
  if (!RunDataAction([] { DM->Clientes.Edit(); })) return;
  editor.ShowModal();
  RunDataAction([] { DM->Clientes.Refresh(); });
  rejilla_->viewport()->update();
}

void TFormClientes::Eliminar() {
  TQuarixTable& c = DM->Clientes;
  if (c.IsEmpty()) return;
  // The movements point to their client by its code, so deleting one that has any would leave them
  // without an owner. This is checked before asking, and the user is not asked to confirm
  // something that will be refused.
  if (ClienteConMovimientos(c.FieldByName("CODIGO")->AsString())) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No puede eliminar Clientes ni Proveedores que tengan movimientos. "
                              "Antes debe eliminar los correspondientes movimientos del diario"),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  // Any answer other than OK, including closing the box, keeps the row.
  if (MessageDlg(QStringLiteral("Confirmación"),
                 QStringLiteral("¿Confirma la eliminación de este registro?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel, this) != mrOk)
    return;
  RunDataAction([&c] { c.Delete(); });
}

void TFormClientes::Buscar() {
  TLocateDialog dialogo(this);
  dialogo.SetCaption(QStringLiteral("Búsqueda de clientes"));
  dialogo.SetDataSource(&DM->DS_Clientes);
  dialogo.SetFields({QStringLiteral("NOMBRE")});
  dialogo.SetDefaultField(QStringLiteral("NOMBRE"));
  dialogo.Execute();
}

void TFormClientes::Filtrar() {
  // The list shows one kind of party: the user's filter narrows it and
  // never brings in the other kind.
  DM->wwFiltroClientes().base_filter = [this] {
    return clientes_->isChecked() ? QStringLiteral("Tipo='C'") : QStringLiteral("Tipo='P'");
  };
  DM->wwFiltroClientes().Execute();
  // The dialog belongs to `DM` and outlives this window, so the function that captured `this` must
  // not stay in it.
  DM->wwFiltroClientes().base_filter = nullptr;
}

void TFormClientes::Imprimir() {
  if (DM->Clientes.IsEmpty()) {
    AvisoFicheroVacio(this);
    return;
  }
  TDlgReportClientes dialogo(this);
  // Opens the listing on the type shown here, 0 for clients and 1 for suppliers; the user can
  // still change it there.
  dialogo.SetTipoListado(clientes_->isChecked() ? 0 : 1);
  dialogo.ShowModal();
}

}  // namespace quarix::app
