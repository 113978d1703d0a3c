/*
 * Edits one row of DM->Diario through bound controls. Most handlers end in Calcula, which reads
 * the row into a TValoresApunte, recomputes it, writes it back and updates the labels. The
 * constructor builds the window, but showEvent completes the setup because the add mode and the
 * kind are set in between. GrabarFactura checks the row and keeps a copy of its key figures;
 * CloseQuery or TrasAnadirOtro later passes them on to NotificaApunte. DM->ClasesIVa is shared
 * with the rest of the program, so the filter put on it here is removed on closing.
 */
#include "app/books/facturas/form_edit_facturas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/books/common/alta_clientes.h"
#include "app/books/facturas/calculo_factura.h"
#include "app/common/cabecera_ventana.h"
#include "app/common/ventanas_registradas.h"
#include "app/data/centimos.h"
#include "app/data/fecha_propuesta.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/amount_text.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_dialog.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

constexpr int kIconoDiario = 1;
// Indexed by the item of radioTipo_: 0 stores I, 1 stores G and 2 stores B. The captions of the
// group and the titles in CambiaTipo keep the same order.
const char* const kTiposRow[] = {"I", "G", "B"};

// Names a numbered field: Base and 2 give Base2.
std::string N(const char* campo, int n) { return campo + std::to_string(n); }

TQuarixTable& D() { return DM->Diario; }

// A null field reads as 0, so that the amounts can be compared without a test for null at each
// place.
double Real(const char* campo) {
  const db::TField* f = D().FieldByName(campo);
  return f->IsNull() ? 0.0 : f->AsFloat();
}

// Waits for the release of the mouse button that is down and runs its action
// once the release has reached its widget.
class TEsperaSoltar : public QObject {
 public:
  // The form is the parent, so a waiter whose release does not come is destroyed with it.
  TEsperaSoltar(QObject* contexto, std::function<void()> accion)
      : QObject(contexto), accion_(std::move(accion)) {
    // Installed on the application because the release may go to any widget, not just to the one
    // that lost the focus.
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* evento) override {
    if (evento->type() == QEvent::MouseButtonRelease) {
      qApp->removeEventFilter(this);
      // The zero timer lets the release be delivered first. With the parent as its context, the
      // action is dropped if the form is destroyed in the meantime.
      QTimer::singleShot(0, parent(), accion_);
      deleteLater();
    }
    // The event is passed on, so the button under the mouse still gets its click.
    return false;
  }

 private:
  std::function<void()> accion_;
};

// A field left by a mouse press on a button must not move that button before
// the release: the release would fall outside it and the click be lost.
void TrasSoltarRaton(QObject* contexto, std::function<void()> accion) {
  // With no button down, as when the field is left with the Tab key, there is no click to protect
  // and the action runs at once.
  if (QGuiApplication::mouseButtons() == Qt::NoButton)
    accion();
  else
    new TEsperaSoltar(contexto, std::move(accion));
}

}  // namespace

TFormEditFacturas::TFormEditFacturas(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditFacturas"), QStringLiteral("FormEditFacturas"),
                   &DM->Diario, padre) {
  SetCaption(QStringLiteral("Libro de Ingresos, Gastos y Facturas"));
  SetHelpContext(170);
  // The tables are opened and tied to their sources first, because the lookups created below list
  // from them.
  AbreListas();

  auto* lay = new QVBoxLayout(this);
  QWidget* cabecera =
      CreaCabecera(this, QStringLiteral("Libro de Ingresos y Gastos    - GASTOS -"), kIconoDiario);
  // CambiaTipo rewrites this title for each kind. The label is found by its object name, so that
  // name must stay as CreaCabecera gives it.
  titulo_ = cabecera->findChild<QLabel*>(QStringLiteral("LabelTitulo"));
  lay->addWidget(cabecera);

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl"));
  CreaPaginaEntrada();
  CreaPaginaVencimientos();
  lay->addWidget(paginas_, 1);
  CreaBotones(lay);
  ConectaControles();

  // The row as it was, for the notices of a change.
  clienteAnterior_ = D().FieldByName("Cliente")->AsString();
  fechaAnterior_ = D().FieldByName("Fecha")->IsNull() ? 0 : D().FieldByName("Fecha")->AsDateTime();
  // Kept because CloseQuery has to report the old total with its sign changed, and by then the row
  // holds the new one.
  totalAnterior_ = Real("Total");
  esFacturaActual_ = D().FieldByName("EsFactura")->AsBoolean();
  // The activity can be chosen when the company has a second one; otherwise its label and combo
  // stay hidden.
  const bool segunda = DM->HayActividad[2];
  etiquetaActividad_->setVisible(segunda);
  comboActividad_->setVisible(segunda);
  paginas_->setCurrentIndex(0);
  adjustSize();
  // Both heights are fixed here, while the VAT panel still counts in the layout. AplicaLayout
  // switches between them when the panel is shown or hidden.
  alturaCompleta_ = sizeHint().height();
  alturaReducida_ = alturaCompleta_ - panelIVA_->sizeHint().height();
}

void TFormEditFacturas::AbreListas() {
  // The classes combo lists every book's classes until the kind picks one.
  RunDataAction([] { DM->ClasesIVa.SetFilteredProperty(false); });
  // Two cursors on the same table: FiltraTipo narrows dataSetClientes_ to clients or suppliers for
  // the combo, while clientes_ stays unfiltered for SalidaCliente to find a code and read its
  // defaults.
  for (TQuarixTable* t : {&clientes_, &dataSetClientes_}) {
    t->SetDatabaseName(DM->RutaEmpresa);
    t->SetTableName("CLIENTES");
  }
  conceptos_.SetDatabaseName(DM->RutaEmpresa);
  conceptos_.SetTableName("Conceptos");
  dsClientes_.SetDataSet(&clientes_);
  dsDataSetClientes_.SetDataSet(&dataSetClientes_);
  dsConceptos_.SetDataSet(&conceptos_);
  RunDataAction([this] {
    clientes_.Open();
    clientes_.SetIndexFieldNames("NOMBRE");
    dataSetClientes_.Open();
    dataSetClientes_.SetIndexFieldNames("NOMBRE");
    conceptos_.Open();
  });
}

// Amounts are aligned to the right and get this form's event filter, so that leaving one
// recomputes the row. An edit of another sort that needs checking on leaving, like the invoice
// number, must install the filter itself.
TDBEdit* TFormEditFacturas::CreaEdit(QWidget* padre, const QString& nombre,
                                     const std::string& campo, bool importe) {
  auto* e = new TDBEdit(padre);
  e->setObjectName(nombre);
  e->SetDataSource(&DM->DS_Diario);
  e->SetDataField(QString::fromStdString(campo));
  if (importe) {
    e->setAlignment(Qt::AlignRight);
    e->setMaximumWidth(110);
    e->installEventFilter(this);
  }
  return e;
}

TDBLookupCombo* TFormEditFacturas::CreaLookup(QWidget* padre, const char* nombre,
                                              db::TDataSource* lista, const char* clave,
                                              const char* columnas, std::vector<int> anchos,
                                              const char* campo) {
  auto* l = new TDBLookupCombo(padre);
  l->setObjectName(QString::fromLatin1(nombre));
  l->SetListSource(lista);
  l->SetKeyField(QString::fromLatin1(clave));
  l->SetListFields(QString::fromLatin1(columnas), anchos);
  l->SetDataSource(&DM->DS_Diario);
  l->SetDataField(QString::fromLatin1(campo));
  // The filter lets eventFilter run the exit routine of a combo when it loses the focus, besides
  // the KeyChosen signal.
  l->installEventFilter(this);
  return l;
}

void TFormEditFacturas::CreaPaginaEntrada() {
  auto* entrada = new QWidget(paginas_);
  entrada->setObjectName(QStringLiteral("TabEntrada"));
  auto* layEntrada = new QVBoxLayout(entrada);
  CreaFilaTipo(entrada, layEntrada);
  CreaDatosFila(entrada, layEntrada);
  CreaPanelIVA(entrada, layEntrada);
  layEntrada->addStretch(1);
  paginas_->addTab(entrada, QStringLiteral(" &Entrada Datos "));
}

// The kind and the activity.
void TFormEditFacturas::CreaFilaTipo(QWidget* entrada, QVBoxLayout* layEntrada) {
  auto* arriba = new QHBoxLayout;
  radioTipo_ = new TRadioGroup(entrada);
  radioTipo_->setObjectName(QStringLiteral("RadioTipo"));
  radioTipo_->setTitle(QStringLiteral(" Tipo de Operación "));
  radioTipo_->SetItems(
      {QStringLiteral("Ingreso"), QStringLiteral("Gasto"), QStringLiteral("Bienes de Inversión")});
  radioTipo_->SetColumns(3);
  arriba->addWidget(radioTipo_, 1);
  etiquetaActividad_ = new QLabel(QStringLiteral("Actividad:"), entrada);
  comboActividad_ = CreaLookup(entrada, "ComboActividad", &DM->DS_Actividades, "Codigo",
                               "Actividad", {30}, "Actividad");
  arriba->addWidget(etiquetaActividad_);
  arriba->addWidget(comboActividad_);
  layEntrada->addLayout(arriba);
}

// The row's heading fields.
void TFormEditFacturas::CreaDatosFila(QWidget* entrada, QVBoxLayout* layEntrada) {
  auto* datos = new QGridLayout;
  etiquetaConcepto_ = new QLabel(QStringLiteral("Tipo de Gasto:"), entrada);
  editTipo_ = CreaLookup(entrada, "EditTipo", &dsConceptos_, "Codigo", "Descripcion;Codigo;Tipo",
                         {30, 4, 3}, "TipoGasto");
  editTipo_->SetSearchCaption(QStringLiteral("Conceptos"));
  etiquetaCliente_ = new QLabel(QStringLiteral("Proveedor"), entrada);
  // The user picks a name and the row stores the CODIGO behind it. The list comes from the
  // filtered cursor, so it offers the clients or suppliers that match the kind.
  editProveedor_ = CreaLookup(entrada, "EditProveedor", &dsDataSetClientes_, "CODIGO",
                              "NOMBRE;NIF;COMERCIAL;TIPO;CODIGO", {30, 10, 20, 3, 6}, "Cliente");
  editProveedor_->on_add = [this] { AnadeCliente(); };
  editFecha_ = new TDBDateEdit(entrada);
  editFecha_->setObjectName(QStringLiteral("EditFecha"));
  editFecha_->SetDataSource(&DM->DS_Diario);
  editFecha_->SetDataField(QStringLiteral("Fecha"));
  editConcepto_ = CreaEdit(entrada, QStringLiteral("EditConcepto"), "Concepto", false);
  editConcepto_->SetCharCase(TEditCharCase::ecUpperCase);
  editConcepto_->setMinimumWidth(320);
  etiquetaFactura_ = new QLabel(QStringLiteral("Nº Factura:"), entrada);
  editFactura_ = CreaEdit(entrada, QStringLiteral("EditFactura"), "Factura", false);
  editFactura_->setMaximumWidth(160);
  // Leaving the number while adding runs the duplicate check in eventFilter.
  editFactura_->installEventFilter(this);
  etiquetaImporte_ = new QLabel(QStringLiteral("Importe"), entrada);
  editImporte_ = CreaEdit(entrada, QStringLiteral("EditImporte"), "Base1", true);
  datos->addWidget(etiquetaConcepto_, 0, 0);
  datos->addWidget(editTipo_, 0, 1);
  datos->addWidget(new QLabel(QStringLiteral("Fecha:"), entrada), 0, 2);
  datos->addWidget(editFecha_, 0, 3);
  datos->addWidget(etiquetaCliente_, 1, 0);
  datos->addWidget(editProveedor_, 1, 1);
  datos->addWidget(etiquetaFactura_, 1, 2);
  datos->addWidget(editFactura_, 1, 3);
  datos->addWidget(new QLabel(QStringLiteral("Concepto:"), entrada), 2, 0);
  datos->addWidget(editConcepto_, 2, 1, 1, 3);
  datos->addWidget(etiquetaImporte_, 3, 0);
  datos->addWidget(editImporte_, 3, 1, Qt::AlignLeft);
  // Outside the VAT panel: a row whose concept carries no VAT may still be
  // counted as an invoice.
  checkFactura_ = new TDBCheckBox(entrada);
  checkFactura_->setObjectName(QStringLiteral("CheckBoxFactura"));
  checkFactura_->setText(QStringLiteral("Considerar como &Factura"));
  checkFactura_->SetDataSource(&DM->DS_Diario);
  checkFactura_->SetDataField(QStringLiteral("EsFactura"));
  datos->addWidget(checkFactura_, 3, 2, 1, 2);
  datos->setColumnStretch(1, 1);
  layEntrada->addLayout(datos);
}

// The VAT panel: class, three lines, withholding and total.
void TFormEditFacturas::CreaPanelIVA(QWidget* entrada, QVBoxLayout* layEntrada) {
  panelIVA_ = new QGroupBox(entrada);
  panelIVA_->setObjectName(QStringLiteral("PanelIVA"));
  auto* rejilla = new QGridLayout(panelIVA_);
  rejilla->addWidget(new QLabel(QStringLiteral("Tipo de I.V.A."), panelIVA_), 0, 0);
  comboIVA_ = CreaLookup(panelIVA_, "ComboIVA", &DM->DS_ClasesIVA, "Codigo", "Descripcion", {45},
                         "ClasedeIVA");
  rejilla->addWidget(comboIVA_, 0, 1, 1, 4);
  labelIVA_ = new QLabel(panelIVA_);
  labelIVA_->setObjectName(QStringLiteral("LabelIVA"));
  rejilla->addWidget(labelIVA_, 0, 5, 1, 2);
  const char* const cabeceras[] = {"Base",   "% I.V.A.",   "Cuota I.V.A.",
                                   "% R.E.", "Cuota R.E.", "Deducible"};
  for (int c = 0; c < 6; ++c)
    rejilla->addWidget(new QLabel(QString::fromUtf8(cabeceras[c]), panelIVA_), 1, c + 1);
  for (int i = 0; i < 3; ++i) {
    const int n = i + 1;
    TLinea& l = lineas_[i];
    // The control names and field names carry the line number 1 to 3, while lineas_ counts from 0.
    l.base = CreaEdit(panelIVA_, QStringLiteral("EditBase%1").arg(n), N("Base", n), true);
    l.iva = CreaEdit(panelIVA_, QStringLiteral("EditIVA%1").arg(n), N("IVA", n), true);
    l.cuotaIVA =
        CreaEdit(panelIVA_, QStringLiteral("EditCuotaIVA%1").arg(n), N("CuotaIVA", n), true);
    l.re = CreaEdit(panelIVA_, QStringLiteral("EditRE%1").arg(n), N("RE", n), true);
    l.cuotaRE = CreaEdit(panelIVA_, QStringLiteral("EditCuotaRE%1").arg(n), N("CuotaRE", n), true);
    // The computed amounts are skipped by the tab key.
    l.cuotaIVA->setFocusPolicy(Qt::ClickFocus);
    l.cuotaRE->setFocusPolicy(Qt::ClickFocus);
    l.deducible = new TDBCheckBox(panelIVA_);
    l.deducible->setObjectName(QStringLiteral("Deducible%1").arg(n));
    l.deducible->SetDataSource(&DM->DS_Diario);
    l.deducible->SetDataField(QString::fromStdString(N("Deducible", n)));
    rejilla->addWidget(new QLabel(QStringLiteral("Línea %1").arg(n), panelIVA_), n + 1, 0);
    rejilla->addWidget(l.base, n + 1, 1);
    rejilla->addWidget(l.iva, n + 1, 2);
    rejilla->addWidget(l.cuotaIVA, n + 1, 3);
    rejilla->addWidget(l.re, n + 1, 4);
    rejilla->addWidget(l.cuotaRE, n + 1, 5);
    rejilla->addWidget(l.deducible, n + 1, 6);
  }
  rejilla->addWidget(new QLabel(QStringLiteral("% Retención"), panelIVA_), 5, 0);
  editRetencion_ = CreaEdit(panelIVA_, QStringLiteral("EditRetencion"), "Retencion", true);
  editCuotaRetencion_ =
      CreaEdit(panelIVA_, QStringLiteral("EditCuotaRetencion"), "CuotaRetencion", true);
  // The withheld amount comes out of the computation, so it can be neither typed in nor reached
  // with the keyboard.
  editCuotaRetencion_->SetReadOnlyControl(true);
  editCuotaRetencion_->setFocusPolicy(Qt::NoFocus);
  // This combo is not bound to the row. Its choice is written by the activated handler and its
  // index is set by hand in showEvent and wherever the kind is cleared.
  comboTipoRetencion_ = new QComboBox(panelIVA_);
  comboTipoRetencion_->setObjectName(QStringLiteral("ComboTipoRetencion"));
  comboTipoRetencion_->addItems(
      {QStringLiteral("Alquileres (Mod 115)"), QStringLiteral("Profesionales (Mod 110)")});
  // With no item selected the box shows that no kind has been chosen, instead of suggesting the
  // first one.
  comboTipoRetencion_->setCurrentIndex(-1);
  rejilla->addWidget(editRetencion_, 5, 1);
  rejilla->addWidget(editCuotaRetencion_, 5, 3);
  rejilla->addWidget(comboTipoRetencion_, 5, 4, 1, 3);
  rejilla->addWidget(new QLabel(QStringLiteral("TOTAL FRA:"), panelIVA_), 6, 4);
  editTotal_ = CreaEdit(panelIVA_, QStringLiteral("EditTotal"), "Total", true);
  rejilla->addWidget(editTotal_, 6, 5);
  checkRecc_ = new TDBCheckBox(panelIVA_);
  checkRecc_->setObjectName(QStringLiteral("CheckBoxRecc"));
  checkRecc_->setText(QStringLiteral("Rég. Especial Criterio de Caja"));
  checkRecc_->SetDataSource(&DM->DS_Diario);
  checkRecc_->SetDataField(QStringLiteral("Recc"));
  // Although the box is hidden the field is in use: showEvent, SalidaCliente and SalidaClaseIVA
  // write it.
  checkRecc_->setVisible(false);
  layEntrada->addWidget(panelIVA_);
}

// The due dates.
void TFormEditFacturas::CreaPaginaVencimientos() {
  paginaVtos_ = new QWidget(paginas_);
  paginaVtos_->setObjectName(QStringLiteral("TabVencimientos"));
  auto* layVtos = new QHBoxLayout(paginaVtos_);
  radioVtos_ = new TRadioGroup(paginaVtos_);
  radioVtos_->setObjectName(QStringLiteral("RadioVtos"));
  radioVtos_->setTitle(QStringLiteral(" Tipo Vencimientos "));
  QStringList plazos;
  // The items are added in the order of TPlazos, which lets GeneraVencimientos cast the selected
  // index straight back to a term.
  for (int i = 0; i < kNumPlazos; ++i)
    plazos << QString::fromUtf8(TextoPlazos(static_cast<TPlazos>(i)));
  radioVtos_->SetItems(plazos);
  radioVtos_->SetItemIndex(0);
  auto* izquierda = new QVBoxLayout;
  izquierda->addWidget(radioVtos_);
  generar_ = new QPushButton(QStringLiteral("&Generar vencimientos"), paginaVtos_);
  generar_->setObjectName(QStringLiteral("BtnGenerar"));
  izquierda->addWidget(generar_);
  izquierda->addStretch(1);
  layVtos->addLayout(izquierda);
  auto* derecha = new QGridLayout;
  derecha->addWidget(new QLabel(QStringLiteral("Fecha"), paginaVtos_), 0, 1);
  derecha->addWidget(new QLabel(QStringLiteral("Importe"), paginaVtos_), 0, 2);
  for (int i = 0; i < 5; ++i) {
    const int n = i + 1;
    fechasVto_[i] = new TDBDateEdit(paginaVtos_);
    fechasVto_[i]->setObjectName(QStringLiteral("Fecha%1").arg(n));
    fechasVto_[i]->SetDataSource(&DM->DS_Diario);
    fechasVto_[i]->SetDataField(QStringLiteral("Fecha%1").arg(n));
    importesVto_[i] =
        CreaEdit(paginaVtos_, QStringLiteral("Importe%1").arg(n), N("Importe", n), true);
    derecha->addWidget(new QLabel(QStringLiteral("%1º").arg(n), paginaVtos_), n, 0);
    derecha->addWidget(fechasVto_[i], n, 1);
    derecha->addWidget(importesVto_[i], n, 2);
    // An amount typed by hand ends the generated plan. If the plan were kept, the next Calcula
    // would fill the slots again and overwrite what was typed.
    connect(importesVto_[i], &QLineEdit::textEdited, this, [this] {
      plazosGenerados_.reset();
      HabilitaVencimientos();
    });
    // A date changed by hand ends the plan for the same reason as an amount.
    connect(fechasVto_[i], &TDBDateEdit::DateEdited, this, [this] { plazosGenerados_.reset(); });
  }
  borrar_ = new QPushButton(QStringLiteral("&Borrar vencimientos"), paginaVtos_);
  borrar_->setObjectName(QStringLiteral("BtnBorrar"));
  derecha->addWidget(borrar_, 6, 1, 1, 2);
  totalVto_ = new QLabel(paginaVtos_);
  totalVto_->setObjectName(QStringLiteral("LabelTotalVto"));
  fechaVto_ = new QLabel(paginaVtos_);
  fechaVto_->setObjectName(QStringLiteral("LabelFechaVto"));
  derecha->addWidget(new QLabel(QStringLiteral("Importe Total Factura:"), paginaVtos_), 7, 0, 1, 2);
  derecha->addWidget(totalVto_, 7, 2);
  derecha->addWidget(new QLabel(QStringLiteral("Fecha Factura:"), paginaVtos_), 8, 0, 1, 2);
  derecha->addWidget(fechaVto_, 8, 2);
  derecha->setRowStretch(9, 1);
  layVtos->addLayout(derecha, 1);
  // The due dates fit in the height of the data page; they must not hold the
  // window up when it shrinks to the reduced height.
  paginaVtos_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  paginas_->addTab(paginaVtos_, QStringLiteral(" &Vencimientos "));
}

void TFormEditFacturas::CreaBotones(QVBoxLayout* lay) {
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  grabar_ = new QPushButton(QStringLiteral("&Grabar"), this);
  grabar_->setObjectName(QStringLiteral("BtnGrabar"));
  salir_ = new QPushButton(QStringLiteral("&Salir"), this);
  salir_->setObjectName(QStringLiteral("BtnSalir"));
  botones->addWidget(grabar_);
  botones->addWidget(salir_);
  lay->addLayout(botones);
}

void TFormEditFacturas::ConectaControles() {
  connect(grabar_, &QPushButton::clicked, this, [this] { GrabarFactura(); });
  connect(salir_, &QPushButton::clicked, this, [this] { Salir(); });
  connect(generar_, &QPushButton::clicked, this, [this] { GeneraVencimientos(); });
  connect(borrar_, &QPushButton::clicked, this, [this] { BorraVencimientos(); });
  // The two labels at the foot of the due dates page are not bound to fields, so they are
  // refreshed whenever the page changes.
  connect(paginas_, &QTabWidget::currentChanged, this, [this] {
    MuestraTotalVto(Real("Total"));
    fechaVto_->setText(editFecha_->Text());
  });
  // activated answers to a choice made by the user, so the setCurrentIndex calls elsewhere in the
  // form do not write to the row.
  connect(comboTipoRetencion_, &QComboBox::activated, this, [this](int i) {
    RunDataAction([&] {
      PonEnEdicion();
      D().FieldByName("TipoRetencion")->SetAsString(i == 0 ? "A" : i == 1 ? "P" : "");
    });
  });
  // Choosing an entry runs the same routine as leaving the combo, so the routine can run twice for
  // one choice and has to bear it; SalidaConcepto compares with conceptoVisto_ for that.
  connect(editTipo_, &TDBLookupCombo::KeyChosen, this, [this] { SalidaConcepto(); });
  connect(editProveedor_, &TDBLookupCombo::KeyChosen, this, [this] { SalidaCliente(); });
  connect(comboIVA_, &TDBLookupCombo::KeyChosen, this, [this] { SalidaClaseIVA(); });
  connect(editTotal_, &QLineEdit::textEdited, this, [this] { CalculaBases(); });
  // These are the amounts the user supplies. The quotas are left out because they are computed,
  // and the total because it works the other way round, through CalculaBases.
  std::vector<TDBEdit*> importes = {editImporte_, editRetencion_};
  for (const TLinea& l : lineas_) importes.insert(importes.end(), {l.base, l.iva, l.re});
  for (TDBEdit* e : importes)
    connect(e, &QLineEdit::textEdited, this, [this, e] { SigueTecleo(e); });
}

// Carries each key typed in an amount to the row and recomputes the rest, then restores the text
// and the cursor so that the user can go on typing. RevisaEstado comes last because a base that
// stops being 0 opens the next line.
void TFormEditFacturas::SigueTecleo(TDBEdit* e) {
  db::TField* campo = e->Field();
  if (!campo) return;
  const db::TAmountResult leido = db::ReadAmount(e->text().toStdString(), campo->AmountDecimals());
  // Half-typed or refused text ("1.234" on its way to "1.234,56") counts as
  // nothing until it reads: the figures behind it never show a number
  // taken from a prefix of it.
  const double valor = leido.ok ? leido.value : 0;
  const QString texto = e->text();
  const int cursor = e->cursorPosition();
  RunDataAction([&] {
    PonEnEdicion();
    // A field that already holds the value is left alone. An empty text or a null field is written
    // in any case, so the computation finds a number there.
    if (leido.empty || campo->IsNull() || campo->AsFloat() != valor) campo->SetAsFloat(valor);
  });
  Calcula();
  // Showing the computed row gave the edit its field's text; a text not yet
  // taken stays the edit's own, to be read or refused when it is left.
  e->setText(texto);
  e->setCursorPosition(cursor);
  if (!leido.ok) e->Link().Modified();
  RevisaEstado();
}

// Fills the slots again from the chosen term while a generated plan is in force, so the due
// amounts follow the total and the date. Without a plan the slots keep what they hold. The app
// prefix picks the free function over the method of the same name.
void TFormEditFacturas::SigueVencimientos(TValoresApunte& v) const {
  if (plazosGenerados_) app::GeneraVencimientos(v, *plazosGenerados_, Moneda());
}

void TFormEditFacturas::MuestraTotalVto(double total) {
  totalVto_->setText(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, total)));
}

TFormEditFacturas::~TFormEditFacturas() {
  // The shared lists outlive the window: its combos stop listening first.
  for (TDBLookupCombo* l : {editTipo_, editProveedor_, comboIVA_, comboActividad_})
    l->SetListSource(nullptr);
  dsClientes_.SetDataSet(nullptr);
  dsDataSetClientes_.SetDataSet(nullptr);
  dsConceptos_.SetDataSet(nullptr);
  RunDataAction([] {
    // DM is tested because the window may be destroyed after the data module. The filter is
    // removed here as well as in CloseQuery, for a window destroyed without being closed.
    if (DM) DM->ClasesIVa.SetFilteredProperty(false);
  });
}

bool TFormEditFacturas::Editando() const {
  const db::TDataSetState s = D().State();
  return s == db::dsEdit || s == db::dsInsert;
}

void TFormEditFacturas::PonEnEdicion() {
  // A row being inserted stays in that state; a row that is just being browsed is opened for
  // editing.
  if (!Editando()) D().Edit();
}

std::string TFormEditFacturas::Moneda() const { return DM->MonedaEjercicio; }

std::string TFormEditFacturas::Tipo() const {
  // Taken from the buttons and not from the field; with none selected the row counts as an
  // expense.
  const int i = radioTipo_->ItemIndex();
  return (i >= 0 && i < 3) ? kTiposRow[i] : "G";
}

// The pointer resting on the button counts as well as the focus, because a field being left by a
// press there must already know that the user is abandoning the row.
bool TFormEditFacturas::HaciaSalir() const {
  return QApplication::focusWidget() == salir_ || salir_->underMouse();
}

void TFormEditFacturas::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  // The caller sets Alta and the row's kind after creating the window.
  if (!Alta()) ConfiguraVentana();
  // The current proposal is passed as the default, so a date equal to it, or to today, gives way
  // to the proposal and a date set by the caller stays.
  if (Alta()) PonFechaPropuesta(FechaPropuesta());
  // Records the concept the row came with, so that leaving its field unchanged does not clear the
  // amounts in SalidaConcepto.
  conceptoVisto_ = D().FieldByName("TipoGasto")->AsString();
  const std::string tipo = D().FieldByName("Tipo")->AsString();
  radioTipo_->SetItemIndex(tipo == "I" ? kIngreso : tipo == "B" ? kBienes : kGasto);
  // showEvent can run more than once; without the disconnect the handler would be attached again
  // each time and run repeatedly for one change.
  disconnect(radioTipo_, &TRadioGroup::ItemIndexChanged, this, nullptr);
  connect(radioTipo_, &TRadioGroup::ItemIndexChanged, this, [this](int i) { CambiaTipo(i); });
  // Called directly because the index may have been set before the signal was connected, and the
  // titles, filters and amounts must match the kind in any case.
  CambiaTipo(radioTipo_->ItemIndex());
  disconnect(checkFactura_, &QCheckBox::clicked, this, nullptr);
  connect(checkFactura_, &QCheckBox::clicked, this, [this] { Calcula(); });
  // When the company works under this regime the row is marked without asking. A row already
  // marked is not touched, which avoids opening it for editing just for this.
  if (DM->CriterioCaja) {
    RunDataAction([] {
      if (D().FieldByName("Recc")->AsBoolean()) return;
      D().Edit();
      D().FieldByName("Recc")->SetAsBoolean(true);
    });
    checkRecc_->setEnabled(false);
  }
  // Read after CambiaTipo, which empties the field for the kinds that carry no withholding kind. A
  // is the first item and P the second; anything else selects none.
  const int tipoRet = [] {
    const std::string t = D().FieldByName("TipoRetencion")->AsString();
    return t == "A" ? 0 : t == "P" ? 1 : -1;
  }();
  comboTipoRetencion_->setCurrentIndex(tipoRet);
  RevisaEstado();
  // A slot opens once the one before it holds an amount.
  const TValoresApunte v = LeeApunte(D());
  // Here a slot may be closed as well as opened. HabilitaVencimientos, used while typing, does
  // nothing but open them.
  for (int i = 1; i < 5; ++i) {
    const bool abierto = VencimientoSiguienteHabilitado(v, i - 1, Moneda());
    fechasVto_[i]->setEnabled(abierto);
    importesVto_[i]->setEnabled(abierto);
  }
  if (comboActividad_->isVisible() && comboActividad_->isEnabled())
    comboActividad_->setFocus();
  else
    editTipo_->setFocus();
}

// Adapts the window and the row to a kind. The order matters: the kind is stored first, then the
// lists are filtered by it and values that do not belong are dropped, and the row is computed at
// the end from what remains.
void TFormEditFacturas::CambiaTipo(int indice) {
  if (indice < 0 || indice > 2) return;
  const bool ingreso = indice == kIngreso;
  static const char* const titulos[] = {"Libro de Ingresos y Gastos    - INGRESOS -",
                                        "Libro de Ingresos y Gastos    - GASTOS -",
                                        "Libro de Ingresos y Gastos    - BIENES -"};
  titulo_->setText(QString::fromUtf8(titulos[indice]));
  // The header band places its title by hand: it takes the new width.
  titulo_->adjustSize();
  etiquetaCliente_->setText(ingreso ? QStringLiteral("Cliente") : QStringLiteral("Proveedor"));
  etiquetaConcepto_->setText(ingreso ? QStringLiteral("Tipo de Ingreso:")
                                     : QStringLiteral("Tipo de Gasto:"));
  for (int i = 0; i < 3; ++i) {
    lineas_[i].deducible->setVisible(!ingreso);
    lineas_[i].deducible->setEnabled(indice == kBienes || (indice == kGasto && i == 0));
  }
  RunDataAction([&] {
    PonEnEdicion();
    // Written when it differs, so choosing the kind the row already has does not touch the field.
    if (D().FieldByName("Tipo")->AsString() != kTiposRow[indice])
      D().FieldByName("Tipo")->SetAsString(kTiposRow[indice]);
  });
  // R is the book of issued invoices and S that of received ones, so income lists the classes of R
  // and the other two kinds those of S.
  FiltraComboIVA(ingreso ? "R" : "S");
  const bool conTipoRetencion = indice == kGasto;
  if (!conTipoRetencion) {
    comboTipoRetencion_->setCurrentIndex(-1);
    RunDataAction([] {
      // The combo is not bound, so emptying it on the screen would leave the old kind in the row.
      if (!D().FieldByName("TipoRetencion")->AsString().empty())
        D().FieldByName("TipoRetencion")->SetAsString("");
    });
  }
  comboTipoRetencion_->setVisible(conTipoRetencion);
  comboTipoRetencion_->setEnabled(conTipoRetencion);
  // Capital goods have the fixed concept BI. It is set before FiltraTipo, which clears a concept
  // that the filtered list does not contain.
  if (indice == kBienes) RunDataAction([] { D().FieldByName("TipoGasto")->SetAsString("BI"); });
  FiltraTipo();
  Calcula();
}

void TFormEditFacturas::FiltraComboIVA(const std::string& libro) {
  RunDataAction([&] {
    TQuarixTable& c = DM->ClasesIVa;
    // The filter is set on the shared table, so it affects whatever else reads the classes until
    // it is removed.
    c.SetFilter("TipoIVA=" + db::QuotedStr(libro));
    c.SetFilteredProperty(true);
    c.First();
    // A row that changes book cannot keep its class, so it takes the first one of the new book. A
    // row already in this book keeps its own, and an empty list changes nothing.
    if (Editando() && D().FieldByName("TipoIVA")->AsString() != libro && !c.IsEmpty())
      D().FieldByName("ClasedeIVA")->SetAsInteger(c.FieldByName("Codigo")->AsInteger());
  });
  comboIVA_->RefreshList();
}

void TFormEditFacturas::FiltraTipo() {
  const std::string tipo = Tipo();
  RunDataAction([&] {
    conceptos_.SetFilter("Tipo=" + db::QuotedStr(tipo));
    conceptos_.SetFilteredProperty(true);
    // C marks clients and P suppliers; capital goods use the suppliers, like expenses.
    dataSetClientes_.SetFilter(tipo == "I" ? "Tipo='C'" : "Tipo='P'");
    dataSetClientes_.SetFilteredProperty(true);
  });
  editTipo_->RefreshList();
  editProveedor_->RefreshList();
  editProveedor_->SetSearchCaption(tipo == "I" ? QStringLiteral("Localizar Clientes")
                                               : QStringLiteral("Localizar Proveedores"));
  RunDataAction([&] {
    const std::string concepto = D().FieldByName("TipoGasto")->AsString();
    // The list is filtered by now, so a code of another kind is not found and is removed. An
    // income row switched to expense loses its client this way, since the list holds suppliers.
    if (!concepto.empty() && !conceptos_.Locate("Codigo", db::Variant(concepto), 0))
      D().FieldByName("TipoGasto")->SetAsString("");
    const std::string cliente = D().FieldByName("Cliente")->AsString();
    if (!cliente.empty() && !dataSetClientes_.Locate("CODIGO", db::Variant(cliente), 0))
      D().FieldByName("Cliente")->SetAsString("");
  });
}

// Answers whether the row's concept carries VAT. An empty concept, or one the list does not hold,
// counts as carrying it, so the full layout is the default.
bool TFormEditFacturas::ConceptoConIVA() const {
  const std::string concepto = D().FieldByName("TipoGasto")->AsString();
  bool iva = true;
  RunDataAction([&] {
    // Locate moves the table's cursor, which a const method could not do without the cast.
    TQuarixTable& c = const_cast<TQuarixTable&>(conceptos_);
    if (!concepto.empty() && c.Locate("Codigo", db::Variant(concepto), 0))
      iva = c.FieldByName("IVA")->AsBoolean();
  });
  return iva;
}

void TFormEditFacturas::AplicaLayout(bool conIVA) {
  panelIVA_->setVisible(conIVA);
  etiquetaFactura_->setVisible(conIVA);
  editFactura_->setVisible(conIVA);
  etiquetaCliente_->setVisible(conIVA);
  editProveedor_->setVisible(conIVA);
  // Page 1 holds the due dates, which are hidden together with the VAT panel.
  paginas_->setTabVisible(1, conIVA);
  etiquetaImporte_->setVisible(!conIVA);
  editImporte_->setVisible(!conIVA);
  // Enabled as well as shown, because Estado demands a client when the field is both visible and
  // enabled.
  editProveedor_->setEnabled(conIVA);
  TrasSoltarRaton(this, [this, conIVA] {
    // The layout is brought up to date with what was just shown or hidden before the resize;
    // otherwise the minimum height of the hidden panel could still hold the window up.
    layout()->activate();
    resize(width(), conIVA ? alturaCompleta_ : alturaReducida_);
  });
}

void TFormEditFacturas::ConfiguraVentana() {
  // A row without a concept keeps the layout it has until one is chosen.
  if (D().FieldByName("TipoGasto")->AsString().empty()) return;
  AplicaLayout(ConceptoConIVA());
}

void TFormEditFacturas::SalidaConcepto() {
  // Nothing is done on the way to the exit button, since a layout change there would serve a row
  // about to be dropped.
  if (HaciaSalir() || D().FieldByName("TipoGasto")->AsString().empty()) return;
  const bool conIVA = ConceptoConIVA();
  AplicaLayout(conIVA);
  if (editTipo_->currentText().trimmed().isEmpty()) return;
  // Only a concept changed resets the amounts: leaving the field of a row
  // opened to be modified, with its concept as stored, must keep them.
  const std::string concepto = D().FieldByName("TipoGasto")->AsString();
  // Choosing the concept and then leaving the field brings two calls. The first stores the new
  // code in conceptoVisto_, so the second finds no change and keeps amounts typed in between.
  const bool cambiado = concepto != conceptoVisto_;
  conceptoVisto_ = concepto;
  if (cambiado) {
    RunDataAction([&] {
      PonEnEdicion();
      TValoresApunte v = LeeApunte(D());
      // A concept with VAT starts with the three lines deductible. One without it loses its VAT
      // data, and its base and total go back to 0.
      if (conIVA) {
        v.Deducible = {true, true, true};
      } else {
        LimpiaApunteSinIVA(v);
        v.Total = 0;
        v.Base[0] = 0;
      }
      EscribeApunte(D(), v);
    });
  }
  if (!conIVA) comboTipoRetencion_->setCurrentIndex(-1);
  RevisaEstado();
  Calcula();
}

// Copies the defaults of the chosen client or supplier into the row. A code that is empty or not
// found leaves the row as it is.
void TFormEditFacturas::SalidaCliente() {
  if (HaciaSalir()) return;
  // By the chosen code: a client and a supplier may share a name.
  RunDataAction([&] {
    const std::string codigo = D().FieldByName("Cliente")->AsString();
    if (codigo.empty() || !clientes_.Locate("CODIGO", db::Variant(codigo), 0)) return;
    PonEnEdicion();
    // The default concept is used when the row has none, so a concept already chosen is kept; the
    // same goes for the description further down.
    if (editTipo_->currentText().isEmpty() && D().FieldByName("TipoGasto")->AsString().empty())
      D().FieldByName("TipoGasto")->SetAsString(clientes_.FieldByName("CDefecto")->AsString());
    // The class of the client replaces the one in the row, unless the client has none set.
    if (!clientes_.FieldByName("ClaseIVA")->IsNull())
      D().FieldByName("ClasedeIVA")->SetAsInteger(clientes_.FieldByName("ClaseIVA")->AsInteger());
    if (D().FieldByName("Concepto")->AsString().empty())
      D().FieldByName("Concepto")
          ->SetAsString(clientes_.FieldByName("ConceptoDefecto")->AsString());
    // The mark comes from either side: the company's own regime or that of the client or supplier.
    D().FieldByName("Recc")->SetAsBoolean(DM->CriterioCaja ||
                                          clientes_.FieldByName("Recc")->AsBoolean());
  });
}

void TFormEditFacturas::SalidaClaseIVA() {
  // A null class reads as 0.
  const int clase = static_cast<int>(Real("ClasedeIVA"));
  const std::string tipo = Tipo();
  RunDataAction([&] {
    PonEnEdicion();
    if (tipo == "I") {
      // On income, class 5 is the one that opens the RE columns. With another class they are
      // closed and set to 0, so that an amount left there does not count in the total.
      const bool recargo = clase == 5;
      for (TLinea& l : lineas_) {
        l.re->setEnabled(recargo);
        l.cuotaRE->setEnabled(recargo);
      }
      if (!recargo)
        for (int n = 1; n <= 3; ++n) {
          D().FieldByName(N("RE", n))->SetAsFloat(0);
          D().FieldByName(N("CuotaRE", n))->SetAsFloat(0);
        }
      D().FieldByName("Recc")->SetAsBoolean(recargo && DM->CriterioCaja);
    } else if (tipo == "G") {
      // On an expense, class 0 takes the company's setting and classes 1 and 2 remove the mark;
      // other classes leave it as it was. Capital goods pass through unchanged.
      if (clase == 0) D().FieldByName("Recc")->SetAsBoolean(DM->CriterioCaja);
      if (clase == 1 || clase == 2) D().FieldByName("Recc")->SetAsBoolean(false);
    }
  });
  Calcula();
}

void TFormEditFacturas::RevisaEstado() {
  auto habilita = [](const TLinea& l, bool si) {
    for (QWidget* w : {static_cast<QWidget*>(l.base), static_cast<QWidget*>(l.iva),
                       static_cast<QWidget*>(l.cuotaIVA), static_cast<QWidget*>(l.re),
                       static_cast<QWidget*>(l.cuotaRE), static_cast<QWidget*>(l.deducible)})
      w->setEnabled(si);
  };
  // Read what is typed, not only what reached the field.
  auto base = [this](TDBEdit* e, const char* campo) {
    double tecleado = 0;
    // The text counts while the edit has the focus and reads as a number; otherwise the field
    // decides.
    if (e->hasFocus() &&
        db::ReadAmountText(e->text().toStdString(), tecleado) == db::TAmountRead::arNumber)
      return !EsCero(tecleado, Moneda());
    return !EsCero(Real(campo), Moneda());
  };
  // Base1 has two editors, so the one on view is asked.
  const bool linea2 = base(panelIVA_->isVisible() ? lineas_[0].base : editImporte_, "Base1");
  habilita(lineas_[1], linea2);
  habilita(lineas_[2], linea2 && base(lineas_[1].base, "Base2"));
  // This comes after the lines are opened, because that step enables the deductible boxes too and
  // income has no use for them.
  if (Tipo() == "I")
    for (TLinea& l : lineas_) l.deducible->setEnabled(false);
}

void TFormEditFacturas::MuestraLibro(const TValoresApunte& v) {
  // Belonging to a book is what makes the row an invoice. Estado passes this on, and the checks
  // for number and VAT class depend on it.
  esFacturaActual_ = !v.TipoIVA.empty();
  if (v.TipoIVA == "R") {
    labelIVA_->setText(QStringLiteral("FRA. Emitida"));
    labelIVA_->setStyleSheet(QStringLiteral("color: green; font-weight: bold"));
  } else if (v.TipoIVA == "S") {
    labelIVA_->setText(QStringLiteral("FRA. Recibida"));
    labelIVA_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  } else {
    labelIVA_->clear();
  }
  const bool conRetencion = !EsCero(v.CuotaRetencion, Moneda());
  // isVisibleTo answers for the combo within this form, so the result is right even while the form
  // itself is not on the screen.
  comboTipoRetencion_->setEnabled(conRetencion && comboTipoRetencion_->isVisibleTo(this));
  comboTipoRetencion_->setFocusPolicy(conRetencion ? Qt::StrongFocus : Qt::NoFocus);
}

void TFormEditFacturas::Calcula() {
  RunDataAction([this] {
    PonEnEdicion();
    TValoresApunte v = LeeApunte(D());
    // The amounts come first: the book, the due dates and the labels below are all worked out from
    // the recomputed values.
    CalculaImportes(v, Moneda());
    v.TipoIVA =
        (EsFacturaApunte(v) || checkFactura_->isChecked()) ? (v.Tipo == "I" ? "R" : "S") : "";
    // With the panel hidden the class cannot be chosen by hand, so it is settled here, once the
    // book is known.
    if (!panelIVA_->isVisibleTo(this)) ClaseSinPanel(v);
    // After CalculaImportes, because the slots share out the new total, and before the row is
    // written, so that both are stored together.
    SigueVencimientos(v);
    EscribeApunte(D(), v);
    MuestraLibro(v);
    MuestraTotalVto(v.Total);
    const bool unaLinea = EsCero(v.IVA[1], Moneda()) && EsCero(v.RE[1], Moneda()) &&
                          EsCero(v.IVA[2], Moneda()) && EsCero(v.RE[2], Moneda());
    editTotal_->SetReadOnlyControl(!unaLinea);
    editTotal_->setFocusPolicy(unaLinea ? Qt::StrongFocus : Qt::NoFocus);
  });
}

// Runs from textEdited, once the key is in the field. No event loop is spun
// here nor in Calcula: they run inside the focus change of a mouse press, and
// a release handled before the press reaches its button loses the click.
void TFormEditFacturas::ClaseSinPanel(TValoresApunte& v) const {
  // A row without VAT counted as an invoice takes the first class of its
  // book, which the user cannot choose with the panel hidden; otherwise it
  // keeps the class of a row without VAT.
  if (v.TipoIVA.empty()) {
    v.ClasedeIVA = 0;
    return;
  }
  // Classes 0 to 4 belong to received invoices and 5 to 8 to issued ones. A class already in range
  // is kept; a received invoice with class 5 takes the first of its book.
  const bool delLibro = v.TipoIVA == "S" ? v.ClasedeIVA >= 0 && v.ClasedeIVA <= 4
                                         : v.ClasedeIVA >= 5 && v.ClasedeIVA <= 8;
  TQuarixTable& c = DM->ClasesIVa;
  if (delLibro || c.IsEmpty()) return;
  // CambiaTipo has filtered the table by book, so the first record is the first class of that
  // book.
  c.First();
  v.ClasedeIVA = c.FieldByName("Codigo")->AsInteger();
}

// Works the base back from the total while it is typed. With 121 and a VAT rate of 21 alone, the
// divisor is 1.21, the base 100 and the quota 21.
void TFormEditFacturas::CalculaBases() {
  double tecleado = 0;
  // A text that does not read as a number leaves the row as it was until the next key.
  if (db::ReadAmountText(editTotal_->text().toStdString(), tecleado) != db::TAmountRead::arNumber)
    return;
  RunDataAction([&] {
    PonEnEdicion();
    TValoresApunte v = LeeApunte(D());
    // No base follows from the total when the divisor is 0, and the row is not written.
    if (!app::CalculaBases(v, tecleado, Moneda())) return;
    v.TipoIVA =
        (EsFacturaApunte(v) || checkFactura_->isChecked()) ? (v.Tipo == "I" ? "R" : "S") : "";
    // The due dates follow the total the row will be saved with, which the
    // next computation takes from the base.
    TValoresApunte calculado = v;
    CalculaImportes(calculado, Moneda());
    // Dates, amounts and states are taken over from the copy together, so that the slots add up to
    // the total that will be saved. Without a plan the slots typed by hand stay.
    if (plazosGenerados_) {
      SigueVencimientos(calculado);
      v.FechaV = calculado.FechaV;
      v.Importe = calculado.Importe;
      v.Estado = calculado.Estado;
    }
    MuestraTotalVto(calculado.Total);
    // The typed total stays as typed until the next full computation.
    const int cursor = editTotal_->cursorPosition();
    const QString texto = editTotal_->text();
    // Writing the row makes the bound edit show its field again, which is why its text and cursor
    // were saved just before.
    EscribeApunte(D(), v);
    editTotal_->setText(texto);
    editTotal_->setCursorPosition(cursor);
    MuestraLibro(v);
  });
}

// Opens the slot after each one that holds an amount. It closes none, so emptying an amount while
// typing does not lock the slots after it.
void TFormEditFacturas::HabilitaVencimientos() {
  const TValoresApunte v = LeeApunte(D());
  for (int i = 0; i < 4; ++i) {
    if (!VencimientoSiguienteHabilitado(v, i, Moneda())) continue;
    fechasVto_[i + 1]->setEnabled(true);
    importesVto_[i + 1]->setEnabled(true);
  }
}

void TFormEditFacturas::GeneraVencimientos() {
  // From the total as typed so far, never from the one last computed.
  if (Editando() && !RunDataAction([] { D().UpdateRecord(); })) return;
  // This also forgets the current plan, so it has to come before the new one is recorded.
  BorraVencimientos();
  // With no term selected the index is -1, and the first term is used.
  plazosGenerados_ = static_cast<TPlazos>(std::max(0, radioVtos_->ItemIndex()));
  // Calcula fills the slots through SigueVencimientos; the plan just recorded is what makes it do
  // so.
  Calcula();
  // The slots can be opened once their amounts are in the row. Terms of 30 and 60 days fill two
  // slots and so open the third as well.
  HabilitaVencimientos();
}

void TFormEditFacturas::BorraVencimientos() {
  // The plan is forgotten first; otherwise the next Calcula would fill the slots that are being
  // emptied.
  plazosGenerados_.reset();
  RunDataAction([this] {
    PonEnEdicion();
    TValoresApunte v = LeeApunte(D());
    app::BorraVencimientos(v);
    EscribeApunte(D(), v);
  });
  // The first slot stays open so that due dates can be typed by hand from there.
  for (int i = 1; i < 5; ++i) {
    fechasVto_[i]->setEnabled(false);
    importesVto_[i]->setEnabled(false);
  }
}

void TFormEditFacturas::RevisaVencimientos() {
  RunDataAction([this] {
    PonEnEdicion();
    TValoresApunte v = LeeApunte(D());
    app::RevisaVencimientos(v, Moneda());
    EscribeApunte(D(), v);
  });
}

TEstadoFormFactura TFormEditFacturas::Estado() const {
  TEstadoFormFactura e;
  e.alta = Alta();
  // A field hidden by the layout without VAT counts as disabled, so its check is skipped.
  e.clienteHabilitado = editProveedor_->isVisibleTo(this) && editProveedor_->isEnabled();
  e.facturaHabilitada = editFactura_->isVisibleTo(this) && editFactura_->isEnabled();
  e.claseVacia = comboIVA_->currentText().isEmpty();
  e.panelIVA = panelIVA_->isVisibleTo(this);
  e.tipoRetencionVisible = comboTipoRetencion_->isVisibleTo(this);
  e.esFacturaActual = esFacturaActual_;
  e.textoConcepto = editTipo_->currentText().toStdString();
  return e;
}

// Finds the control for a failed check. The answer is null when there is no field to go to, so
// callers test it before setting the focus.
QWidget* TFormEditFacturas::Campo(TCampoFactura c) const {
  switch (c) {
    case TCampoFactura::Factura:
      return editFactura_;
    case TCampoFactura::Cliente:
      return editProveedor_;
    case TCampoFactura::Fecha:
      return editFecha_;
    case TCampoFactura::ClaseIVA:
      return comboIVA_;
    case TCampoFactura::Base1:
      return lineas_[0].base;
    case TCampoFactura::Importe:
      return editImporte_;
    case TCampoFactura::Concepto:
      return editTipo_;
    case TCampoFactura::TipoRetencion:
      return comboTipoRetencion_;
    case TCampoFactura::Ninguno:
      break;
  }
  return nullptr;
}

void TFormEditFacturas::GrabarFactura() {
  // An amount refused where it was typed saves nothing: the user is told
  // once and mends it there.
  if (TDBEdit* e = ImporteRechazado()) {
    // Clicked out of the edit, the edit has just said it.
    if (!e->RefusalShown())
      MessageDlg(QStringLiteral("Atención"), e->TypedRefusal(), TMsgDlgType::mtWarning, mbOK,
                 this);
    e->setFocus();
    return;
  }
  // What the focused control holds reaches the field first.
  if (Editando() && !RunDataAction([] { D().UpdateRecord(); })) return;
  TFalloFactura fallo = TFalloFactura::Ninguno;
  // The duplicate check runs before Calcula, so a repeated number is reported ahead of other
  // failures and before the row is recomputed.
  if (Alta()) fallo = CompruebaDuplicado(LeeApunte(D()));
  if (fallo == TFalloFactura::Ninguno) {
    // The checks look at the total and the withheld amount, which must be up to date with the last
    // text typed.
    Calcula();
    // The fields that a failure sends the focus to are on the first page, so it is brought to the
    // front before the checks.
    paginas_->setCurrentIndex(0);
    TEstadoFormFactura e = Estado();
    e.alta = false;  // the duplicate check has run
    fallo = CompruebaFactura(LeeApunte(D()), e, Moneda(),
                             [](TDateTime f) { return ValidaFechaEjercicio(true, true, f); });
  }
  if (fallo != TFalloFactura::Ninguno) {
    const TMensajeFactura m = MensajeFallo(fallo, Estado());
    // The date failure brings no text because its routine has already spoken; the focus still goes
    // to the date.
    if (!m.texto.isEmpty()) MessageDlg(m.titulo, m.texto, m.tipo, mbOK, this);
    if (QWidget* w = Campo(m.campo)) w->setFocus();
    return;
  }
  // Left until the checks have passed, so a rejected save does not alter the states of the slots.
  RevisaVencimientos();
  // If this step fails the modal result is not set and the window stays open with the row.
  if (!RunDataAction([this] { AntesDeGrabar(); })) return;
  SetModalResult(mrOk);
}

// Looks for an amount whose text its field refuses and answers with the first, or null. It covers
// the same edits whose typing SigueTecleo follows.
TDBEdit* TFormEditFacturas::ImporteRechazado() const {
  std::vector<TDBEdit*> importes = {editImporte_, editRetencion_};
  for (const TLinea& l : lineas_) importes.insert(importes.end(), {l.base, l.iva, l.re});
  for (TDBEdit* e : importes)
    if (!e->TypedRefusal().isEmpty()) return e;
  return nullptr;
}

void TFormEditFacturas::AntesDeGrabar() {
  // The figures are copied because, once the row is stored, the table may stand on another one
  // when they are reported.
  const TValoresApunte v = LeeApunte(D());
  clienteGrabado_ = v.Cliente;
  fechaGrabada_ = v.Fecha;
  totalGrabado_ = v.Total;
  tipoGrabado_ = radioTipo_->ItemIndex();
  // Adding a capital good also opens its own editor; modifying one does not.
  if (Alta() && v.Tipo == "B") RellenaDatosBien();
}

void TFormEditFacturas::RellenaDatosBien() {
  const TValoresApunte v = LeeApunte(D());
  // The notice is optional: if no such window can be created, the step is skipped and the editor
  // still opens.
  if (TForm* aviso = CreateForm(QStringLiteral("TFormAviso"), this)) {
    ExecuteModal(*aviso);
    delete aviso;
  }
  TForm* bienes = CreateForm(QStringLiteral("TFormEditBienes"), this);
  if (!bienes) return;
  // Through the editor's typed interface: a property set by name would be
  // lost without a word on an editor that does not declare it.
  if (auto* datos = dynamic_cast<IBienDesdeFactura*>(bienes))
    datos->DatosFactura(QString::fromStdString(v.Concepto), v.Fecha,
                        v.Base[0] + v.Base[1] + v.Base[2],
                        v.CuotaIVA[0] + v.CuotaIVA[1] + v.CuotaIVA[2]);
  // Set before the window runs, so that the editor is already in add mode when it is shown.
  bienes->setProperty(kPropAlta, true);
  ExecuteModal(*bienes);
  delete bienes;
}

void TFormEditFacturas::Notifica(const std::string& cliente, TDateTime fecha, double total) {
  // A row without a client has nobody to report for, so nothing is sent.
  if (!cliente.empty()) RunDataAction([&] { NotificaApunte(cliente, fecha, total); });
}

void TFormEditFacturas::PonFechaPropuesta(TDateTime porDefecto) {
  // Only over the shared component's default (today in older data
  // modules), never over a date set by the caller.
  RunDataAction([porDefecto] {
    db::TField* f = D().FieldByName("Fecha");
    // If the proposal was 10 March and is now 15 March, a row dated 10 March moves to the 15th,
    // while one the caller dated 2 February stays, unless that is today.
    if (!f->IsNull() && f->AsDateTime() != Today() && f->AsDateTime() != porDefecto) return;
    const TDateTime propuesta = FechaPropuesta();
    // The date is written when it would change, which spares the row a needless modification.
    if (f->IsNull() || propuesta != f->AsDateTime()) f->SetAsDateTime(propuesta);
  });
}

void TFormEditFacturas::TrasAnadirOtro() {
  // The plan belonged to the row just stored; kept, it would give due dates to the fresh one.
  plazosGenerados_.reset();
  // The saved copies are used because the table already stands on the fresh row.
  Notifica(clienteGrabado_, fechaGrabada_, totalGrabado_);
  // The fresh row took the proposal from before this row was stored.
  const TDateTime porDefecto = FechaPropuesta();
  TFechaPropuesta::Anota(fechaGrabada_);
  PonFechaPropuesta(porDefecto);
  conceptoVisto_ = D().FieldByName("TipoGasto")->AsString();
  // The fresh row keeps the kind of the one just stored.
  radioTipo_->SetItemIndex(tipoGrabado_);
  RunDataAction([this] { D().FieldByName("Tipo")->SetAsString(kTiposRow[tipoGrabado_]); });
  // Called directly because the buttons may not have moved, and the fresh row still needs its
  // kind, lists and amounts set up.
  CambiaTipo(tipoGrabado_);
  editTipo_->setFocus();
}

bool TFormEditFacturas::CloseQuery() {
  // This path is for a modified row; the notice for an added one is sent from TrasAnadirOtro.
  const bool grabando = ModalResult() == mrOk && !Alta();
  const bool cierra = TFormEdicion::CloseQuery();
  if (cierra && grabando) {
    // A change is reported as the old amount taken away and the new one added: from 100 to 150 it
    // sends -100 and then 150. A row moved to another client thus reports to both.
    Notifica(clienteAnterior_, fechaAnterior_, -totalAnterior_);
    Notifica(clienteGrabado_, fechaGrabada_, totalGrabado_);
  }
  if (cierra) RunDataAction([] { DM->ClasesIVa.SetFilteredProperty(false); });
  return cierra;
}

void TFormEditFacturas::Salir() { Close(); }

void TFormEditFacturas::AnadeCliente() {
  AbreAltaClientes();
  RunDataAction([this] {
    // Both cursors are refreshed: the combo lists from one, and SalidaCliente looks up the new
    // client's defaults in the other.
    clientes_.Refresh();
    dataSetClientes_.Refresh();
  });
  editProveedor_->RefreshList();
}

bool TFormEditFacturas::eventFilter(QObject* objeto, QEvent* evento) {
  // Once the row is stored or dropped (the window closing) a field left
  // has nothing to check: the table shows another row by then.
  // Leaving the form drops the row: an amount refused there has nothing
  // more to say, and its box would take the click on "Salir".
  if (evento->type() == QEvent::FocusOut && HaciaSalir())
    if (auto* importe = qobject_cast<TDBEdit*>(objeto);
        importe && !importe->TypedRefusal().isEmpty())
      return true;
  if (evento->type() != QEvent::FocusOut || HaciaSalir() || !Editando())
    return TFormEdicion::eventFilter(objeto, evento);
  // While an amount holds a text its field refuses, the row cannot take it:
  // that edit says so itself, once. Any field left meanwhile (the refusal's
  // own box takes the focus from the one the Tab reached) would post the row
  // and show the refusal again, or compute from what stood before.
  if (ImporteRechazado() != nullptr) return TFormEdicion::eventFilter(objeto, evento);
  if (objeto == editTipo_) {
    SalidaConcepto();
  } else if (objeto == editProveedor_) {
    SalidaCliente();
  } else if (objeto == comboIVA_) {
    SalidaClaseIVA();
  } else if (objeto == editFactura_ && Alta() && !editFactura_->text().trimmed().isEmpty()) {
    // The typed number is sent to the field first, since the duplicate check reads the row and not
    // the edit.
    RunDataAction([] { D().UpdateRecord(); });
    const TFalloFactura f = CompruebaDuplicado(LeeApunte(D()));
    if (f != TFalloFactura::Ninguno) {
      const TMensajeFactura m = MensajeFallo(f, Estado());
      MessageDlg(m.titulo, m.texto, m.tipo, mbOK, this);
      // The focus is still on its way to another control, so it is brought back once that change
      // is over.
      QTimer::singleShot(0, editFactura_, [this] { editFactura_->setFocus(); });
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      const TLinea& l = lineas_[i];
      // An edit belongs to at most one line, so the other turns of the loop do nothing.
      if (objeto != l.base && objeto != l.iva && objeto != l.re) continue;
      // The text must be in the field before Calcula reads the row; otherwise the result would lag
      // behind the edit.
      RunDataAction([] { D().UpdateRecord(); });
      Calcula();
      RevisaEstado();
      const std::string m = Moneda();
      const int n = i + 1;
      // A line with no VAT has nothing more to fill in, so the focus skips ahead to the
      // withholding. If it still carries an RE rate, it stops there instead.
      if (objeto == l.iva && EsCero(Real(N("IVA", n).c_str()), m)) {
        if (!EsCero(Real(N("RE", n).c_str()), m))
          l.re->setFocus();
        else
          editRetencion_->setFocus();
      } else if (objeto == l.re && n == 1 && EsCero(Real("RE1"), m) && EsCero(Real("IVA1"), m)) {
        // A first line with neither rate also ends the lines, as does a second line without a base
        // just below.
        editRetencion_->setFocus();
      } else if (objeto == l.base && n == 2 && EsCero(Real("Base2"), m)) {
        editRetencion_->setFocus();
      }
    }
    if (objeto == editRetencion_) {
      RunDataAction([] { D().UpdateRecord(); });
      Calcula();
      // A withheld amount needs its kind, so the focus goes to that combo when it is on view.
      // Without one, the kind is cleared both on the screen and in the row.
      if (!EsCero(Real("CuotaRetencion"), Moneda())) {
        if (comboTipoRetencion_->isVisible()) comboTipoRetencion_->setFocus();
      } else {
        comboTipoRetencion_->setCurrentIndex(-1);
        RunDataAction([] { D().FieldByName("TipoRetencion")->SetAsString(""); });
      }
    }
  }
  // The event goes on to the base class after these checks, so the control still handles losing
  // the focus.
  return TFormEdicion::eventFilter(objeto, evento);
}

}  // namespace quarix::app
