/*
 * Edits one investment good together with its amortization plan. The fields are bound straight to
 * the shared record in DM->Bienes, while the plan is worked on in cuadro_, a table in memory that
 * is generated, emptied or loaded from the stored rows. Only GrabarBien writes the plan to
 * almacen_, the stored table, in one transaction with the good. SetAlta, and DatosFactura for a
 * good that comes from an invoice, have to be called before the form is first shown, because
 * showEvent reads them once to prepare the record.
 */
#include "app/books/bienes/form_edit_bienes.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "app/books/bienes/plan_bien.h"
#include "app/books/common/botones_edicion.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/centimos.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "app/schemas/table_structures.h"
#include "platform/db/field.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoBienes = 6;
const QString kTitulo = QStringLiteral("Bienes de Inversión y Amortizaciones");
const QString kAtencion = QStringLiteral("Atención:");

// Numbers the memory tables, so that each editor opened gets a name of its own: CuadroBien1, then
// CuadroBien2.
int siguienteCuadro = 0;

// True in the two states in which the record takes values. The methods below ask it before they
// write a field, read pending text from the controls or post.
bool Editando(db::TDataSet& t) { return t.State() == db::dsEdit || t.State() == db::dsInsert; }

void Negrita(QLabel* l, bool negrita) {
  QFont f = l->font();
  f.setBold(negrita);
  l->setFont(f);
}

TDBEdit* EditBien(QWidget* padre, const char* nombre, const char* campo) {
  auto* e = new TDBEdit(padre);
  e->setObjectName(QString::fromLatin1(nombre));
  e->SetDataSource(&DM->DS_Bienes);
  e->SetDataField(QString::fromLatin1(campo));
  return e;
}

}  // namespace

// The order matters: AbreCuadros prepares the data source of the grids before the pages are built,
// and ConectaControles needs the controls of those pages to exist.
TFormEditBienes::TFormEditBienes(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditBienes"), QStringLiteral("FormEditBienes"), &DM->Bienes,
                   padre) {
  SetCaption(kTitulo);
  AbreCuadros();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, kTitulo, kIconoBienes));
  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  lay->addWidget(paginas_, 1);
  CreaPaginaDatos();
  CreaPaginaCuadro();
  CreaPaginaBaja();

  lay->addLayout(BotonesGrabarSalir(
      this, [this] { GrabarBien(); }, [this] { Salir(); }));
  ConectaControles();

  const bool segunda = DM->HayActividad[2];
  etiquetaActividad_->setVisible(segunda);
  actividad_->setEnabled(segunda);
  aviso_->setVisible(false);
}

// Prepares the two plan tables: cuadro_, which the user sees and changes, and almacen_, which
// reads and writes the stored rows.
void TFormEditBienes::AbreCuadros() {
  // The working plan: the fields and indexes of the stored plan, in memory.
  cuadro_.SetSessionName(std::string());
  cuadro_.SetDatabaseName("Memory");
  cuadro_.SetTableName("CuadroBien" + std::to_string(++siguienteCuadro));
  for (const TTableStructure& e : EmpresaTables()) {
    if (e.Name != "Amortizaciones") continue;
    // The definitions come from the schema of the company tables instead of a list here, so a
    // field added to Amortizaciones also appears in the working plan.
    for (const TFieldRow& f : e.Fields) cuadro_.FieldDefs().Add(f.Name, f.DataType, f.Size);
    for (const TIndexRow& i : e.Indexes)
      if (i.Fields != "RecordID") cuadro_.IndexDefs().Add(i.Name, i.Fields, i.Options);
  }
  cuadro_.CreateTable();
  cuadro_.Open();
  for (const char* n : {"Importe", "Acumulado", "A1T", "A2T", "A3T", "A4T"})
    cuadro_.FieldByName(n)->SetDisplayFormat(DM->FormatoImporte);
  cuadro_.FieldByName("Porcentaje")->SetDisplayFormat("0.00");
  dsCuadro_.SetDataSet(&cuadro_);

  // The master link through Codigo, over the CODIGO index, keeps this table on the rows of the
  // current good. Loading and storing a plan rely on it, since neither call passes a range. It is
  // a separate object from DM->Amortizaciones, so it is free of the filters that the register sets
  // there.
  almacen_.SetSessionName(DM->Amortizaciones.SessionName());
  almacen_.SetDatabaseName(DM->Amortizaciones.DatabaseName());
  almacen_.SetTableName("Amortizaciones");
  almacen_.SetIndexName("CODIGO");
  almacen_.SetMasterSource(&DM->DS_Bienes);
  almacen_.SetMasterFields("Codigo");
  dsAlmacen_.SetDataSet(&almacen_);
  DM->AsignaEventos(&almacen_);
  almacen_.Open();
}

// " Datos del Bien "
void TFormEditBienes::CreaPaginaDatos() {
  auto* datos = new QWidget;
  auto* ld = new QVBoxLayout(datos);
  CreaDatosBien(ld);
  CreaGrupoAmortizacion(ld);
  // Warns that the plan on the second page may no longer match the value or the method. Changing
  // either one shows it, and GeneraCuadro hides it again.
  aviso_ =
      new QLabel(QStringLiteral("Atención: No olvide generar el nuevo Cuadro "
                                "de Amortización si modifica el Porcentaje"));
  aviso_->setObjectName(QStringLiteral("LabelAviso"));
  aviso_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  aviso_->setWordWrap(true);
  ld->addWidget(aviso_);
  ld->addStretch(1);
  paginas_->addTab(datos, QStringLiteral(" Datos del Bien "));
}

void TFormEditBienes::CreaDatosBien(QVBoxLayout* ld) {
  db::TDataSource* ds = &DM->DS_Bienes;
  auto* fd = new QFormLayout;
  descripcion_ = EditBien(this, "EditDescripcion", "Descripcion");
  descripcion_->SetMaxLength(30);
  descripcion_->setMinimumWidth(280);
  fecha_ = new TDBDateEdit(this);
  fecha_->setObjectName(QStringLiteral("EditFechaInicio"));
  fecha_->SetDataSource(ds);
  fecha_->SetDataField(QStringLiteral("FechaInicio"));
  base_ = EditBien(this, "EditBase", "Base");
  base_->setMaximumWidth(140);
  iva_ = EditBien(this, "EditIVA", "IVA");
  iva_->setMaximumWidth(70);
  cuota_ = EditBien(this, "EditCuotaIVA", "CuotaIVA");
  cuota_->setMaximumWidth(140);
  auto* filaIva = new QHBoxLayout;
  filaIva->addWidget(iva_);
  filaIva->addSpacing(16);
  filaIva->addWidget(new QLabel(QStringLiteral("Cuota I.V.A.")));
  filaIva->addWidget(cuota_);
  filaIva->addStretch(1);
  fd->addRow(QStringLiteral("Descripción del bien:"), descripcion_);
  fd->addRow(QStringLiteral("Fecha de Adquisición:"), fecha_);
  fd->addRow(QStringLiteral("Base Imponible:"), base_);
  fd->addRow(QStringLiteral("% I.V.A."), filaIva);
  ld->addLayout(fd);
}

void TFormEditBienes::CreaGrupoAmortizacion(QVBoxLayout* ld) {
  db::TDataSource* ds = &DM->DS_Bienes;
  auto* grupo = new QGroupBox(QStringLiteral(" Amortización "));
  auto* fa = new QFormLayout(grupo);
  tipoBien_ = new TDBLookupCombo(this);
  tipoBien_->setObjectName(QStringLiteral("LookupTipoBien"));
  tipoBien_->SetDataSource(ds);
  tipoBien_->SetDataField(QStringLiteral("TipoBien"));
  tipoBien_->SetListSource(&DM->DS_TiposAmortizacion);
  tipoBien_->SetKeyField(QStringLiteral("Codigo"));
  tipoBien_->SetListFields(QStringLiteral("Elemento;Regimen;Coeficiente;Periodo"), {40, 5, 6, 6});
  tipoBien_->setMinimumWidth(360);
  fa->addRow(QStringLiteral("Tipo de bien:"), tipoBien_);
  coeficiente_ = new QLabel;
  coeficiente_->setObjectName(QStringLiteral("LabelCoeficiente"));
  periodo_ = new QLabel;
  periodo_->setObjectName(QStringLiteral("LabelPeriodo"));
  // Room for three digits in bold, whatever the kind shown first.
  for (QLabel* l : {coeficiente_, periodo_}) {
    QFont negrita = l->font();
    negrita.setBold(true);
    l->setMinimumWidth(QFontMetrics(negrita).horizontalAdvance(QStringLiteral("9999")));
  }
  auto* maximos = new QHBoxLayout;
  maximos->addWidget(coeficiente_);
  maximos->addWidget(new QLabel(QStringLiteral("%")));
  maximos->addSpacing(24);
  maximos->addWidget(new QLabel(QStringLiteral("Período Máximo:")));
  maximos->addWidget(periodo_);
  maximos->addWidget(new QLabel(QStringLiteral("Años")));
  maximos->addStretch(1);
  fa->addRow(QStringLiteral("Coeficiente Máximo:"), maximos);
  metodo_ = new TDBRadioGroup(this);
  metodo_->setObjectName(QStringLiteral("RadioMetodo"));
  metodo_->setTitle(QStringLiteral(" Método de  Amortización "));
  metodo_->SetItems(
      {QStringLiteral("Por Coeficiente"), QStringLiteral("Por Período"), QStringLiteral("Libre")});
  metodo_->SetColumns(3);
  // The values go by position with the captions above and are those of TMetodoAmortizacion.
  // Changing the order of the captions alone would store a different method from the one the user
  // picked.
  metodo_->SetValues({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
  metodo_->SetDataSource(ds);
  metodo_->SetDataField(QStringLiteral("TipoAmortizacion"));
  fa->addRow(metodo_);
  etiquetaValor_ = new QLabel(QStringLiteral("Porcentaje:"));
  valor_ = EditBien(this, "EditPorcentaje", "PorcentajeAmortizacion");
  valor_->setMaximumWidth(90);
  unidadValor_ = new QLabel(QStringLiteral("%"));
  auto* filaValor = new QHBoxLayout;
  filaValor->addWidget(valor_);
  filaValor->addWidget(unidadValor_);
  filaValor->addStretch(1);
  fa->addRow(etiquetaValor_, filaValor);
  etiquetaActividad_ = new QLabel(QStringLiteral("Actividad:"));
  actividad_ = new TDBLookupCombo(this);
  actividad_->setObjectName(QStringLiteral("LookupActividad"));
  actividad_->SetDataSource(ds);
  actividad_->SetDataField(QStringLiteral("Actividad"));
  actividad_->SetListSource(&DM->DS_Actividades);
  actividad_->SetKeyField(QStringLiteral("Codigo"));
  actividad_->SetListFields(QStringLiteral("Actividad"));
  fa->addRow(etiquetaActividad_, actividad_);
  ld->addWidget(grupo);
}

// " Cuadro de Amortización "
void TFormEditBienes::CreaPaginaCuadro() {
  auto* plan = new QWidget;
  auto* lp = new QVBoxLayout(plan);
  auto* botonesPlan = new QHBoxLayout;
  generar_ = new QPushButton(QStringLiteral("Generar Cuadro"));
  generar_->setObjectName(QStringLiteral("BtnGenerar"));
  borrar_ = new QPushButton(QStringLiteral("Borrar Cuadro"));
  borrar_->setObjectName(QStringLiteral("BtnBorrar"));
  auto* verAnual = new QRadioButton(QStringLiteral(" Amortización anual "));
  verAnual->setObjectName(QStringLiteral("RadioAnual"));
  verTrimestral_ = new QRadioButton(QStringLiteral(" Amortizaciones trimestrales "));
  verTrimestral_->setObjectName(QStringLiteral("RadioTrimestral"));
  verAnual->setChecked(true);
  botonesPlan->addWidget(generar_);
  botonesPlan->addWidget(borrar_);
  botonesPlan->addStretch(1);
  botonesPlan->addWidget(verAnual);
  botonesPlan->addWidget(verTrimestral_);
  lp->addLayout(botonesPlan);
  rejillas_ = new QStackedWidget;
  rejillaAnual_ = new TDBGrid;
  rejillaAnual_->setObjectName(QStringLiteral("GridAnual"));
  rejillaAnual_->SetDataSource(&dsCuadro_);
  // The grids only show the plan. It is replaced or emptied as a whole with the two buttons, so a
  // row cannot be changed apart from its running total.
  rejillaAnual_->SetReadOnly(true);
  rejillaAnual_->SetColumns({{QStringLiteral("Ano"), 6, QStringLiteral("Año"), true},
                             {QStringLiteral("Dias"), 6, QStringLiteral("Días"), true},
                             {QStringLiteral("Porcentaje"), 8, QStringLiteral("% Am."), true},
                             {QStringLiteral("Importe"), 14, QStringLiteral("Importe"), true},
                             {QStringLiteral("Acumulado"), 14, QStringLiteral("Acumulado"), true}});
  rejillaTrimestral_ = new TDBGrid;
  rejillaTrimestral_->setObjectName(QStringLiteral("GridTrimestral"));
  rejillaTrimestral_->SetDataSource(&dsCuadro_);
  rejillaTrimestral_->SetReadOnly(true);
  rejillaTrimestral_->SetColumns(
      {{QStringLiteral("Ano"), 6, QStringLiteral("Año"), true},
       {QStringLiteral("A1T"), 12, QStringLiteral("1 Trimestre"), true},
       {QStringLiteral("A2T"), 12, QStringLiteral("2 Trimestre"), true},
       {QStringLiteral("A3T"), 12, QStringLiteral("3 Trimestre"), true},
       {QStringLiteral("A4T"), 12, QStringLiteral("4 Trimestre"), true}});
  rejillas_->addWidget(rejillaAnual_);
  rejillas_->addWidget(rejillaTrimestral_);
  lp->addWidget(rejillas_, 1);
  paginas_->addTab(plan, QStringLiteral(" Cuadro de Amortización "));
}

// " Baja del Bien "
void TFormEditBienes::CreaPaginaBaja() {
  db::TDataSource* ds = &DM->DS_Bienes;
  auto* baja = new QWidget;
  auto* fb = new QFormLayout(baja);
  // The register and the listing tell the goods given away by this date alone: a good with a null
  // FechaBaja counts as still held.
  auto* fechaBaja = new TDBDateEdit(this);
  fechaBaja->setObjectName(QStringLiteral("EditFechaBaja"));
  fechaBaja->SetDataSource(ds);
  fechaBaja->SetDataField(QStringLiteral("FechaBaja"));
  auto* motivo = EditBien(this, "EditMotivo", "Motivo");
  motivo->SetMaxLength(15);
  fb->addRow(QStringLiteral("Fecha de baja:"), fechaBaja);
  fb->addRow(QStringLiteral("Motivo de la baja:"), motivo);
  paginas_->addTab(baja, QStringLiteral(" Baja del Bien "));
}

void TFormEditBienes::ConectaControles() {
  connect(generar_, &QPushButton::clicked, this, [this] { BtnGenerar(); });
  connect(borrar_, &QPushButton::clicked, this, [this] { BorraCuadro(); });
  connect(verTrimestral_, &QRadioButton::toggled, this,
          [this](bool t) { rejillas_->setCurrentIndex(t ? 1 : 0); });
  connect(tipoBien_, &TDBLookupCombo::KeyChosen, this, [this] { EligeTipo(); });
  connect(metodo_, &TRadioGroup::ItemIndexChanged, this, [this] {
    // While showEvent or a failed save fills the record, the radio group changes without the user
    // having touched it, so the notice must not appear.
    if (cargando_) return;
    MuestraMetodo();
    aviso_->setVisible(true);
  });
  // The base is read as typed by its field: a point turned into a comma
  // here would make "4.000" four.
  TQuarixTable& b = DM->Bienes;
  // The handlers sit on the shared fields and point to this form, so the destructor has to take
  // them off. Each field has one handler, and a second editor open at the same time would replace
  // these.
  b.FieldByName("Base")->OnChange = [this](db::TField*) { CalculaIVA(); };
  b.FieldByName("IVA")->OnChange = [this](db::TField*) { CalculaIVA(); };
  b.FieldByName("PorcentajeAmortizacion")->OnChange = [this](db::TField*) { CambiaValor(); };
}

// The handlers go first, so that no later change in the shared record calls a form that is being
// destroyed. DM itself may already be gone, hence the test.
TFormEditBienes::~TFormEditBienes() {
  if (DM) {
    TQuarixTable& b = DM->Bienes;
    for (const char* n : {"Base", "IVA", "PorcentajeAmortizacion"})
      if (db::TField* f = b.FindField(n)) f->OnChange = nullptr;
  }
  RunDataAction([this] {
    almacen_.Close();
    // The memory table is closed before it is deleted. Without the deletion, each editor opened
    // would leave one more table behind.
    cuadro_.Close();
    cuadro_.DeleteTable();
  });
}

// Qt sends this event again if the window is hidden and shown once more. The flag keeps the record
// from being prepared twice, which would load the stored plan over the one being worked on.
void TFormEditBienes::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  if (preparado_) return;
  preparado_ = true;
  // From here until it is cleared, changes to the fields count as loading and do not raise the
  // notice about the plan.
  cargando_ = true;
  TQuarixTable& b = DM->Bienes;
  RunDataAction([&] {
    if (Alta()) {
      // An insertion already under way is kept as it is. A pending edit is dropped first, so that
      // its changes do not get stored along the way.
      if (b.State() != db::dsInsert) {
        if (b.State() == db::dsEdit) b.Cancel();
        b.Append();
      }
      if (DesdeFactura) {
        b.FieldByName("Descripcion")->SetAsString(DescripcionFactura);
        b.FieldByName("FechaInicio")->SetAsDateTime(FechaFactura);
        b.FieldByName("Base")->SetAsFloat(BaseFactura);
        // Comes after Base because writing Base runs CalculaIVA, which works out the quota from
        // the percentage. In the other order the amount of the invoice would be lost.
        b.FieldByName("CuotaIVA")->SetAsFloat(CuotaIVAFactura);
      }
      SetCaption(kTitulo + QStringLiteral(" (Añadir)"));
    } else {
      // The stored rows are copied into memory, and the changes made to them stay there until the
      // good is saved.
      if (b.State() == db::dsBrowse) b.Edit();
      CargaAmortizaciones();
      SetCaption(kTitulo + QStringLiteral(" (Modificar)"));
    }
  });
  // For a good that comes from an invoice these four are locked, so they cannot drift away from
  // the invoice. The description is only a proposal and stays open.
  for (QWidget* w : {static_cast<QWidget*>(fecha_), static_cast<QWidget*>(base_),
                     static_cast<QWidget*>(iva_), static_cast<QWidget*>(cuota_)})
    w->setEnabled(!DesdeFactura);
  cargando_ = false;
  MuestraMetodo();
  paginas_->setCurrentIndex(0);
  rejillas_->setCurrentIndex(0);
  aviso_->setVisible(false);
}

// Only keeps the values; showEvent puts them into the new record. Called after the first showing,
// it would have no effect on the fields.
void TFormEditBienes::DatosFactura(const QString& descripcion, double fecha, double base,
                                   double cuotaIVA) {
  DesdeFactura = true;
  DescripcionFactura = descripcion.toStdString();
  FechaFactura = fecha;
  BaseFactura = base;
  CuotaIVAFactura = cuotaIVA;
}

// A null date becomes the empty date of the date picker, the value that the callers test with
// FechaVacia before they use it to generate or save.
TDateTime TFormEditBienes::Fecha() const {
  db::TField* f = DM->Bienes.FieldByName("FechaInicio");
  return f->IsNull() ? TDatePicker::kEmptyDate : f->AsDateTime();
}

// Runs on each change of Base or IVA: a base of 1000 at 16 gives 1000 * 16 / 100 = 160, rounded by
// DM->Redondea. A quota typed by hand therefore lasts only until the next change of either.
// CuotaIVA has no such handler, so writing it does not call this again.
void TFormEditBienes::CalculaIVA() {
  TQuarixTable& b = DM->Bienes;
  if (!Editando(b)) return;
  const double cuota =
      DM->Redondea(b.FieldByName("Base")->AsFloat() * b.FieldByName("IVA")->AsFloat() / 100.0);
  b.FieldByName("CuotaIVA")->SetAsFloat(cuota);
}

void TFormEditBienes::CambiaValor() {
  if (!cargando_) aviso_->setVisible(true);
}

// Proposes the maximum of the chosen kind as the value of the good. With a coefficient of 10 and a
// period of 20, the period method receives 20 and the other two receive 10. Writing the field also
// raises the notice, through CambiaValor.
void TFormEditBienes::EligeTipo() {
  TQuarixTable& b = DM->Bienes;
  RunDataAction([&] {
    if (!Editando(b)) b.Edit();
    const int metodo = b.FieldByName("TipoAmortizacion")->AsInteger();
    const char* campo = metodo == maPeriodo ? "PeriodoAmortizacion" : "CoeficienteAmortizacion";
    b.FieldByName("PorcentajeAmortizacion")->SetAsFloat(b.FieldByName(campo)->AsFloat());
  });
  MuestraMaximos();
}

void TFormEditBienes::MuestraMaximos() {
  TQuarixTable& b = DM->Bienes;
  auto texto = [&b](const char* campo) {
    db::TField* f = b.FieldByName(campo);
    // A missing limit is shown blank, as a 0 would read like a real maximum.
    return f->IsNull() ? QString() : QString::number(f->AsFloat());
  };
  coeficiente_->setText(texto("CoeficienteAmortizacion"));
  periodo_->setText(texto("PeriodoAmortizacion"));
}

void TFormEditBienes::MuestraMetodo() {
  const int metodo = DM->Bienes.FieldByName("TipoAmortizacion")->AsInteger();
  const bool periodo = metodo == maPeriodo;
  etiquetaValor_->setText(periodo ? QStringLiteral("Período:") : QStringLiteral("Porcentaje:"));
  unidadValor_->setText(periodo ? QStringLiteral("Años") : QStringLiteral("%"));
  // Bold marks the limits that BtnGenerar checks for the method: the coefficient, the period, or
  // both for the free method.
  Negrita(coeficiente_, metodo == maCoeficiente || metodo == maLibre);
  Negrita(periodo_, metodo == maPeriodo || metodo == maLibre);
  MuestraMaximos();
}

// An empty message only moves the focus, as the callers do for a missing date. The page is changed
// first, because the fields passed here are on the first page and one on a hidden page could not
// show the focus.
void TFormEditBienes::Falla(const QString& mensaje, QWidget* campo) {
  if (!mensaje.isEmpty()) MessageDlg(kAtencion, mensaje, TMsgDlgType::mtWarning, mbOK, this);
  paginas_->setCurrentIndex(0);
  if (campo) campo->setFocus();
}

void TFormEditBienes::BtnGenerar() {
  TQuarixTable& b = DM->Bienes;
  // Brings the text still being typed in a control into the record, so that the checks below see
  // it. If that fails, for instance on text that is not a number, nothing is generated.
  if (Editando(b) && !RunDataAction([&b] { b.UpdateRecord(); })) return;
  const std::string& moneda = DM->MonedaEjercicio;
  const double base = b.FieldByName("Base")->AsFloat();
  // Compared as a count of the smallest unit of the year's currency and not as a double, so
  // leftovers of floating point do not pass for an amount.
  if (Centimos(base, moneda) <= 0)
    return Falla(QStringLiteral("Por favor, introduzca la base imponible."), base_);
  // The date is needed by the validity check below, which depends on the year of acquisition, and
  // the kind of good goes with the maximums compared after it. Both are therefore asked for before
  // the value is judged.
  if (FechaVacia(Fecha())) return Falla(QString(), fecha_);
  if (b.FieldByName("TipoBien")->IsNull())
    return Falla(QStringLiteral("Por favor, introduzca el tipo de bien."), tipoBien_);
  const double valor = b.FieldByName("PorcentajeAmortizacion")->AsFloat();
  // The validity check would refuse 0 as well; it is tested apart to tell a value not filled in
  // from a wrong one.
  if (valor == 0)
    return Falla(QStringLiteral("Por favor, introduzca el porcentaje de amortización."), valor_);
  // A negative value would never end the plan and a tiny one would pass
  // the last year a plan row can hold.
  if (!ValorAmortizacionValido(b.FieldByName("TipoAmortizacion")->AsInteger(), valor, Fecha()))
    return Falla(QStringLiteral("Por favor, introduzca un porcentaje de amortización válido."),
                 valor_);
  const int metodo = b.FieldByName("TipoAmortizacion")->AsInteger();
  const double coeficiente = b.FieldByName("CoeficienteAmortizacion")->AsFloat();
  const double periodo = b.FieldByName("PeriodoAmortizacion")->AsFloat();
  // For this method and the next the maximum is binding: with a limit of 10, a value of 10 passes,
  // while 12 stops here and leaves the present plan as it was.
  if (metodo == maCoeficiente && valor > coeficiente) {
    MessageDlg(kAtencion,
               QStringLiteral("El PORCENTAJE de amortización es superior al máximo permitido"),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  if (metodo == maPeriodo && valor > periodo) {
    MessageDlg(kAtencion,
               QStringLiteral("Los PERÍODOS de amortización son superiores al máximo permitido"),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  // The free method may go beyond the limits, so it only informs and then generates. Both messages
  // can appear, one after the other.
  if (metodo == maLibre) {
    if (valor > coeficiente)
      MessageDlg(kAtencion,
                 QStringLiteral("El PORCENTAJE de amortización es superior al máximo permitido. "
                                "Se generará el cuadro, pero tenga presente que se está "
                                "excediendo el PORCENTAJE MÁXIMO PERMITIDO."),
                 TMsgDlgType::mtInformation, mbOK, this);
    // Turns the percentage into years to compare it with the period: 4 % takes 100 / 4 = 25 years,
    // which exceeds a maximum of 20. The value cannot be 0 at this point.
    if (100.0 / valor > periodo)
      MessageDlg(kAtencion,
                 QStringLiteral("Los PERÍODOS de amortización son superiores al máximo "
                                "permitido. Se generará el cuadro, pero tenga presente que se "
                                "está excediendo el PLAZO MÁXIMO PERMITIDO."),
                 TMsgDlgType::mtInformation, mbOK, this);
  }
  GeneraCuadro();
}

void TFormEditBienes::GeneraCuadro() {
  TQuarixTable& b = DM->Bienes;
  // The full name is needed because the member of the same name hides the free function that works
  // out the rows.
  const auto filas = ::quarix::app::GeneraCuadro(
      b.FieldByName("Base")->AsFloat(), Fecha(), b.FieldByName("TipoAmortizacion")->AsInteger(),
      b.FieldByName("PorcentajeAmortizacion")->AsFloat(), DM->MonedaEjercicio);
  // Without rows the plan on screen is kept as it was.
  if (filas.empty()) return;
  // A new good may not have a code yet, and its rows carry 0 for now. GrabarBien passes the final
  // code when it stores them.
  const double codigo = b.FieldByName("Codigo")->IsNull() ? 0 : b.FieldByName("Codigo")->AsFloat();
  RunDataAction([&] { EscribeCuadro(cuadro_, filas, codigo); });
  aviso_->setVisible(false);
}

// Empties only the plan in memory. The stored rows stay as they are until the good is saved, so
// leaving without saving keeps the old plan.
void TFormEditBienes::BorraCuadro() {
  RunDataAction([this] { ::quarix::app::BorraCuadro(cuadro_); });
}

void TFormEditBienes::CargaAmortizaciones() {
  RunDataAction([this] { ::quarix::app::CargaAmortizaciones(almacen_, cuadro_); });
}

// Unlike the methods above, this one does not wrap the call in RunDataAction: an error has to
// reach GrabarBien, which then undoes the good as well.
void TFormEditBienes::GrabaAmortizaciones(double codigo) {
  ::quarix::app::GrabaAmortizaciones(almacen_, cuadro_, codigo);
}

// Checks the record, stores the good and its plan in one transaction and closes the form. If a
// check or the transaction fails, the form stays open with what the user typed.
void TFormEditBienes::GrabarBien() {
  TQuarixTable& b = DM->Bienes;
  if (Editando(b) && !RunDataAction([&b] { b.UpdateRecord(); })) return;
  if (b.FieldByName("Descripcion")->AsString().empty())
    return Falla(QStringLiteral("Por favor, introduzca la descripción del bien."), descripcion_);
  if (FechaVacia(Fecha())) return Falla(QString(), fecha_);
  if (Centimos(b.FieldByName("Base")->AsFloat(), DM->MonedaEjercicio) <= 0)
    return Falla(QStringLiteral("Por favor, introduzca la base imponible."), base_);
  if (b.FieldByName("TipoBien")->IsNull())
    return Falla(QStringLiteral("Por favor, introduzca el tipo de bien."), tipoBien_);
  // A good may be stored without a plan, but only after the user confirms it. Otherwise the form
  // turns to the plan page, with the focus on the button that generates it.
  if (cuadro_.IsEmpty() &&
      MessageDlg(kAtencion,
                 QStringLiteral("No ha generado el Cuadro de Amortización. ¿Confirma que desea "
                                "grabar los datos?"),
                 TMsgDlgType::mtWarning, mbOKCancel, this) != mrOk) {
    paginas_->setCurrentIndex(1);
    generar_->setFocus();
    return;
  }

  // What the user typed, to put back when the transaction is undone.
  const bool insertando = b.State() == db::dsInsert;
  const double codigoAntes = insertando ? 0 : b.FieldByName("Codigo")->AsFloat();
  std::vector<std::pair<std::string, db::Variant>> valores;
  for (int i = 0; i < b.FieldCount(); ++i) {
    db::TField* f = b.Fields()[i];
    // Calculated and lookup fields take no values, and an autoincrement one is numbered by the
    // engine, so only the other stored fields are kept for the recovery.
    if (f->FieldKind() == db::fkData && f->DataType() != db::ftAutoInc)
      valores.emplace_back(f->FieldName(), f->AsVariant());
  }
  TQuarixDatabaseExt& base = DM->DBEmpresa;
  const bool hecho = RunDataAction([&] {
    base.StartTransaction();
    try {
      // The good is posted first and its code read afterwards, so the plan rows get the code the
      // record really has, even if it was given during the post.
      if (Editando(b)) b.Post();
      GrabaAmortizaciones(b.FieldByName("Codigo")->AsFloat());
      base.Commit();
    } catch (...) {
      base.Rollback();
      // If Post itself failed, the record is still being edited and holds the typed values.
      // Otherwise the post went through and was then undone, so the editing state has to be built
      // again.
      if (!Editando(b)) {
        cargando_ = true;
        if (insertando) {
          // The rollback has removed the new good, so a fresh record takes its place. An existing
          // good is found again by the code it had before.
          b.Append();
        } else {
          b.Refresh();
          b.Locate("Codigo", db::Variant(codigoAntes), 0);
          b.Edit();
        }
        for (const auto& [nombre, valor] : valores) b.FieldByName(nombre)->SetAsVariant(valor);
        cargando_ = false;
      }
      // Drops the view of plan rows that the rollback has undone.
      almacen_.Refresh();
      // Thrown again so that RunDataAction reports the failure and hecho is false, which keeps the
      // form open.
      throw;
    }
  });
  if (!hecho) return;
  // Set before the modal result, because CloseQuery accepts mrOk only when this flag says that the
  // good was stored.
  grabado_ = true;
  SetModalResult(mrOk);
}

// Lets a saved form close at once. In any other case an mrOk is turned into mrCancel, so the
// caller is not told of a save that did not happen, and the base class decides whether the form
// may close.
bool TFormEditBienes::CloseQuery() {
  if (grabado_ && ModalResult() == mrOk) return true;
  // A close that is not "Grabar" never stores the good.
  if (ModalResult() == mrOk) SetModalResult(mrCancel);
  return TFormEdicion::CloseQuery();
}

// Goes through Close and not through a modal result, so that CloseQuery gets its say before the
// form disappears.
void TFormEditBienes::Salir() { Close(); }

}  // namespace quarix::app
