/*
 * Shows the register of investment goods directly over the shared tables of DM: a grid of goods,
 * the details of the current one and its plan rows in a yearly and a quarterly grid. The window
 * keeps no data of its own, so the filters and display formats it sets act on the shared tables
 * and fields. Adding and editing go through TFormEditBienes, deleting through BorraBien and
 * printing through a dialog created by name. Some labels are not bound to a field; MuestraDetalles
 * fills them and is called after the actions that may change the current good.
 */
#include "app/books/bienes/form_bienes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "app/books/bienes/form_aviso.h"
#include "app/books/bienes/form_edit_bienes.h"
#include "app/books/bienes/plan_bien.h"
#include "app/common/dlg_listado.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoBienes = 6;
const QString kTitulo = QStringLiteral("Bienes de Inversión y Amortizaciones");
const char* const kFiltroBajas = "FechaBaja IS Null";

// The object name is made from the field, so Base gives DBTextBase. The control follows the
// current record by itself through the shared data source.
TDBText* Dato(QWidget* padre, const char* campo) {
  auto* t = new TDBText(padre);
  t->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(campo));
  t->SetDataSource(&DM->DS_Bienes);
  t->SetDataField(QString::fromLatin1(campo));
  return t;
}

std::vector<TGridColumn> ColumnasAnuales() {
  return {{QStringLiteral("Ano"), 6, QStringLiteral("Año"), true},
          {QStringLiteral("Dias"), 6, QStringLiteral("Días"), true},
          {QStringLiteral("Porcentaje"), 8, QStringLiteral("% Am."), true},
          {QStringLiteral("Importe"), 14, QStringLiteral("Importe"), true},
          {QStringLiteral("Acumulado"), 14, QStringLiteral("Acumulado"), true}};
}

std::vector<TGridColumn> ColumnasTrimestrales() {
  return {{QStringLiteral("Ano"), 6, QStringLiteral("Año"), true},
          {QStringLiteral("A1T"), 12, QStringLiteral("1 Trimestre"), true},
          {QStringLiteral("A2T"), 12, QStringLiteral("2 Trimestre"), true},
          {QStringLiteral("A3T"), 12, QStringLiteral("3 Trimestre"), true},
          {QStringLiteral("A4T"), 12, QStringLiteral("4 Trimestre"), true}};
}

}  // namespace

TFormBienes::TFormBienes(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormBienes"), QStringLiteral("FormBienes"), kTitulo, kIconoBienes,
                 padre) {
  SetCaption(kTitulo);
  TQuarixTable& a = DM->Amortizaciones;
  // FindField and its test let a missing field pass without an error. The format belongs to the
  // shared field, so it also shows in other controls bound to it.
  for (const char* n : {"Importe", "Acumulado", "A1T", "A2T", "A3T", "A4T"})
    if (db::TField* f = a.FindField(n)) f->SetDisplayFormat(DM->FormatoImporte);
  if (db::TField* f = a.FindField("Porcentaje")) f->SetDisplayFormat("0.00");
  for (const char* n : {"Base", "CuotaIVA"})
    if (db::TField* f = DM->Bienes.FindField(n)) f->SetDisplayFormat(DM->FormatoImporte);

  rejilla_ = new TDBGrid(this);
  rejilla_->setObjectName(QStringLiteral("GridBienes"));
  rejilla_->SetDataSource(&DM->DS_Bienes);
  rejilla_->SetColumns({{QStringLiteral("Descripcion"), 30, QStringLiteral("Descripción"), true},
                        {QStringLiteral("Base"), 16, QStringLiteral("Base Imponible"), true},
                        {QStringLiteral("IVA"), 7, QStringLiteral(" % IVA"), true},
                        {QStringLiteral("CuotaIVA"), 12, QStringLiteral("Cuota IVA"), true},
                        {QStringLiteral("FechaInicio"), 13, QStringLiteral("Fecha Inicio"), true}});
  ConectaRejilla(rejilla_);

  // Details of the current good.
  auto* detalles = new QWidget(this);
  auto* fd = new QFormLayout(detalles);
  fd->addRow(QStringLiteral("Fecha Inicio:"), Dato(detalles, "FechaInicio"));
  // A plain label, because the record holds only the code of the kind; MuestraDetalles looks up
  // its text.
  tipoBien_ = new QLabel(detalles);
  tipoBien_->setObjectName(QStringLiteral("LabelTipoBien"));
  tipoBien_->setWordWrap(true);
  fd->addRow(QStringLiteral("Tipo de Bien:"), tipoBien_);
  auto fila = [detalles](const char* campo, const QString& unidad) {
    auto* l = new QHBoxLayout;
    l->addWidget(Dato(detalles, campo));
    l->addWidget(new QLabel(unidad, detalles));
    l->addStretch(1);
    return l;
  };
  fd->addRow(QStringLiteral("Período Máximo:"),
             fila("PeriodoAmortizacion", QStringLiteral("Años")));
  fd->addRow(QStringLiteral("Coeficiente Máximo:"),
             fila("CoeficienteAmortizacion", QStringLiteral("%")));
  metodo_ = new QLabel(detalles);
  metodo_->setObjectName(QStringLiteral("LabelMetodo"));
  fd->addRow(QStringLiteral(" Método de  Amortización "), metodo_);
  etiquetaValor_ = new QLabel(QStringLiteral("Porcentaje seleccionado:"), detalles);
  unidadValor_ = new QLabel(QStringLiteral("%"), detalles);
  auto* valor = new QHBoxLayout;
  valor->addWidget(Dato(detalles, "PorcentajeAmortizacion"));
  valor->addWidget(unidadValor_);
  valor->addStretch(1);
  fd->addRow(etiquetaValor_, valor);
  auto* baja = new QGroupBox(QStringLiteral(" Baja "), detalles);
  auto* fb = new QFormLayout(baja);
  fb->addRow(QStringLiteral("Fecha:"), Dato(baja, "FechaBaja"));
  fb->addRow(QStringLiteral("Motivo:"), Dato(baja, "Motivo"));
  fd->addRow(baja);

  auto* arriba = new QHBoxLayout;
  arriba->addWidget(rejilla_, 3);
  arriba->addWidget(detalles, 2);
  Cuerpo()->addLayout(arriba, 3);

  // "AMORTIZACIONES"
  auto* plan = new QGroupBox(QStringLiteral("AMORTIZACIONES"), this);
  auto* lp = new QVBoxLayout(plan);
  auto* opciones = new QHBoxLayout;
  soloEjercicio_ = new QCheckBox(QStringLiteral("Mostrar sólo las amortizaciones del ejercicio"));
  soloEjercicio_->setObjectName(QStringLiteral("CheckEjercicio"));
  auto* verAnual = new QRadioButton(QStringLiteral(" Amortización anual "));
  verAnual->setObjectName(QStringLiteral("RadioAnual"));
  verTrimestral_ = new QRadioButton(QStringLiteral(" Amortizaciones trimestrales "));
  verTrimestral_->setObjectName(QStringLiteral("RadioTrimestral"));
  verAnual->setChecked(true);
  opciones->addWidget(soloEjercicio_);
  opciones->addStretch(1);
  opciones->addWidget(verAnual);
  opciones->addWidget(verTrimestral_);
  lp->addLayout(opciones);
  rejillas_ = new QStackedWidget(plan);
  anual_ = new TDBGrid;
  anual_->setObjectName(QStringLiteral("GridAnual"));
  anual_->SetDataSource(&DM->DS_Amortizaciones);
  anual_->SetReadOnly(true);
  anual_->SetColumns(ColumnasAnuales());
  trimestral_ = new TDBGrid;
  trimestral_->setObjectName(QStringLiteral("GridTrimestral"));
  trimestral_->SetDataSource(&DM->DS_Amortizaciones);
  trimestral_->SetReadOnly(true);
  trimestral_->SetColumns(ColumnasTrimestrales());
  rejillas_->addWidget(anual_);
  rejillas_->addWidget(trimestral_);
  lp->addWidget(rejillas_);
  Cuerpo()->addWidget(plan, 2);

  bajas_ = new QCheckBox(QStringLiteral("Mostrar bienes dados de baja"), this);
  bajas_->setObjectName(QStringLiteral("CheckBajas"));
  // Ticked before its signal is connected below, so building the window does not run FiltraBajas.
  bajas_->setChecked(true);
  Cuerpo()->addWidget(bajas_);

  Navegador()->SetDataSource(&DM->DS_Bienes);
  AnadeImprimirSalir();

  // One connection serves both buttons. They share a parent, so choosing the yearly one unticks
  // this one and sends toggled(false). The numbers are the order in which the grids were added to
  // the stack: 0 yearly, 1 quarterly.
  connect(verTrimestral_, &QRadioButton::toggled, this,
          [this](bool t) { rejillas_->setCurrentIndex(t ? 1 : 0); });
  connect(bajas_, &QCheckBox::toggled, this, [this] { FiltraBajas(); });
  connect(soloEjercicio_, &QCheckBox::toggled, this, [this] { FiltraEjercicio(); });
  connect(rejilla_, &TDBGrid::clicked, this, [this] { MuestraDetalles(); });

  // The tables are read again before the labels are filled, because refreshing and filtering may
  // change which good is current.
  RunDataAction([] {
    DM->Bienes.Refresh();
    DM->Amortizaciones.Refresh();
    DM->EstableceFiltroActividad(DM->Bienes);
  });
  MuestraDetalles();
}

TFormBienes::~TFormBienes() {
  // The shared components keep no filter of this window.
  if (!DM) return;
  RunDataAction([] {
    DM->Amortizaciones.SetFilteredProperty(false);
    DM->Amortizaciones.SetFilter("");
  });
}

db::TDataSet* TFormBienes::TablaPrincipal() const { return &DM->Bienes; }

// The labels are filled on each showing, since the shared table may have moved to another good
// while the window was hidden.
void TFormBienes::showEvent(QShowEvent* evento) {
  TFormLibro::showEvent(evento);
  rejillas_->setCurrentIndex(verTrimestral_->isChecked() ? 1 : 0);
  MuestraDetalles();
}

// With a closed or empty table the kind and the method stay blank, and the captions are those of a
// percentage because m starts as maCoeficiente.
void TFormBienes::MuestraDetalles() {
  TQuarixTable& b = DM->Bienes;
  QString tipo;
  QString metodo;
  int m = maCoeficiente;
  if (b.Active() && !b.IsEmpty()) {
    db::TField* t = b.FieldByName("TipoBien");
    if (!t->IsNull()) {
      // A code that is not in the table of kinds gives a null, and the label stays blank.
      const db::Variant v = DM->TiposAmortizacion.Lookup("Codigo", t->AsVariant(), "Elemento");
      if (!v.IsNull()) tipo = QString::fromStdString(v.AsString());
    }
    // Only the period and the free method are recognized by value; anything else is shown as the
    // coefficient method.
    m = b.FieldByName("TipoAmortizacion")->AsInteger();
    metodo = m == maPeriodo ? QStringLiteral("Por Período")
             : m == maLibre ? QStringLiteral("Libre")
                            : QStringLiteral("Por Coeficiente");
  }
  tipoBien_->setText(tipo);
  metodo_->setText(metodo);
  // PorcentajeAmortizacion holds a number of years under the period method and a percentage
  // otherwise. A stored 10 therefore reads as 10 años or as 10 %, and the caption and the unit
  // have to change together.
  etiquetaValor_->setText(m == maPeriodo ? QStringLiteral("Período seleccionado:")
                                         : QStringLiteral("Porcentaje seleccionado:"));
  unidadValor_->setText(m == maPeriodo ? QStringLiteral("años") : QStringLiteral("%"));
}

// To filter, the text is set before it is switched on; to show everything, the filter is switched
// off before its text is cleared. That way neither branch filters by an empty text. The activity
// filter is applied last in both cases.
void TFormBienes::FiltraBajas() {
  RunDataAction([this] {
    TQuarixTable& b = DM->Bienes;
    if (bajas_->isChecked()) {
      b.SetFilteredProperty(false);
      b.SetFilter("");
    } else {
      b.SetFilter(kFiltroBajas);
      b.SetFilteredProperty(true);
    }
    DM->EstableceFiltroActividad(b);
  });
  MuestraDetalles();
}

// The active year is kept as text and goes into the condition without quotes, as in Ano=2004,
// because Ano is compared as a number. Only the plan rows change, so the labels of the good need
// no update.
void TFormBienes::FiltraEjercicio() {
  RunDataAction([this] {
    TQuarixTable& a = DM->Amortizaciones;
    if (soloEjercicio_->isChecked()) {
      a.SetFilter("Ano=" + DM->EjercicioActivo);
      a.SetFilteredProperty(true);
    } else {
      a.SetFilteredProperty(false);
      a.SetFilter("");
    }
    if (a.Active()) a.Refresh();
  });
}

// Static, so that it can run without this window being open. The first block ends before the
// second starts, so the notice is destroyed before the editor is built.
void TFormBienes::AnadeBien(QWidget* padre) {
  {
    TFormAvisoBienes aviso(padre);
    aviso.ShowModal();
  }
  {
    TFormEditBienes editor(padre);
    editor.SetAlta(true);
    editor.ShowModal();
  }
  // The editor stores the plan through a table object of its own, so the shared one is read again
  // to show the new rows.
  RunDataAction([] { DM->Amortizaciones.Refresh(); });
}

void TFormBienes::Anadir() {
  AnadeBien(this);
  MuestraDetalles();
}

void TFormBienes::Modificar() {
  {
    TFormEditBienes editor(this);
    // Has to come before ShowModal: the editor decides between appending and editing when it is
    // first shown.
    editor.SetAlta(false);
    editor.ShowModal();
  }
  RunDataAction([] { DM->Amortizaciones.Refresh(); });
  MuestraDetalles();
}

void TFormBienes::Eliminar() {
  TQuarixTable& b = DM->Bienes;
  if (!b.Active() || b.IsEmpty()) return;
  const QString pregunta = QStringLiteral("¿Confirma la eliminación de este registro: ") +
                           QString::fromStdString(b.FieldByName("Descripcion")->AsString()) +
                           QStringLiteral("? ");
  if (MessageDlg(QStringLiteral("Confirmación"), pregunta, TMsgDlgType::mtConfirmation, mbOKCancel,
                 this) != mrOk)
    return;
  // BorraBien returns how many plan rows went with the good, and that number goes into the
  // message. After a failure the method ends here, without claiming a deletion.
  int borradas = 0;
  if (!RunDataAction([&] { borradas = BorraBien(b, DM->Amortizaciones); })) return;
  MessageDlg(QStringLiteral("Atención"),
             QStringLiteral("Se ha borrado el bien de inversión y ") + QString::number(borradas) +
                 QStringLiteral(" registros de sus correspondientes amortizaciones"),
             TMsgDlgType::mtInformation, mbOK, this);
  MuestraDetalles();
}

void TFormBienes::Imprimir() {
  TQuarixTable& b = DM->Bienes;
  if (!b.Active() || b.IsEmpty()) {
    AvisoFicheroVacio(this);
    return;
  }
  // The pointer deletes the dialog on leaving this method, although the dialog also has this
  // window as parent. Qt takes a deleted child off its parent's list, so it is not deleted twice.
  // An unregistered name would give no form, and nothing is printed.
  std::unique_ptr<TForm> listado(CreateForm(QStringLiteral("TDlgReportBienes"), this));
  if (!listado) return;
  // The listing moves through tables of its own; the shared ones keep still.
  DM->Bienes.DisableControls();
  DM->Amortizaciones.DisableControls();
  listado->ShowModal();
  // Each DisableControls needs its EnableControls, or the grids bound to the table would stop
  // following it after the dialog closes.
  DM->Amortizaciones.EnableControls();
  DM->Bienes.EnableControls();
}

}  // namespace quarix::app
