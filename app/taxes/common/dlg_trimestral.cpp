/*
 * Runs the dialog of a quarterly return from the click to the closing of the window, and holds the
 * message and copy helpers that go with it. Both buttons end in `Acepta`, which checks the quarter
 * and hands over to `AceptaTrimestre`; `grabar_` tells it whether the click came from "Grabar".
 * There the official box chooses between the preview and the official path, whose steps are the
 * model's virtual hooks. The free functions turn a notice into a message box and a yes or no, so
 * that a false answer stops the path.
 */
#include "app/taxes/common/dlg_trimestral.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_sistema.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "platform/db/field.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_order.h"
#include "tools/files/form_copy.h"

namespace quarix::app {

namespace {

constexpr int kIconoTrimestral = 11;

const char* const kTrimestres[] = {"Primer Trimestre.", "Segundo Trimestre.", "Tercer Trimestre.",
                                   "Cuarto Trimestre."};

// Takes the first day of the quarter, adds three months and steps back one day, so month lengths
// need no table. For `q` = 1 the month is 3 * 1 - 2 = 1: 1 January, then 1 April, then 31 March.
// For `q` = 4 it is 10, and the sum passes into the next year before the step back gives 31
// December.
TDateTime FinDeTrimestre(int ano, int q) {
  const QDate fin = QDate(ano, 3 * q - 2, 1).addMonths(3).addDays(-1);
  TDateTime fecha = TDatePicker::kEmptyDate;
  TryEncodeDate(fin.year(), fin.month(), fin.day(), fecha);
  return fecha;
}

}  // namespace

// No control exists yet after this constructor: the derived dialog must call `Construye`, or
// `CreaControles`, `CreaBotones` and `Conecta` in that order, before the window is used.
TDlgTrimestral::TDlgTrimestral(const QString& clase, const QString& nombre,
                               const std::string& modelo, QWidget* padre)
    : TForm(clase, nombre, padre), modelo_(modelo) {
  KeepTabOrderOnScreen(this);
}

TDlgTrimestral::~TDlgTrimestral() = default;

QPushButton* TDlgTrimestral::Construye(const TDiseno& diseno) {
  SetCaption(diseno.titulo);
  grabarSinOficial_ = diseno.grabarSinOficial;
  auto* lay = new QVBoxLayout(this);
  if (diseno.margenes) lay->setContentsMargins(0, 0, 0, 8);
  lay->addWidget(CreaCabecera(this, diseno.cabecera, kIconoTrimestral));

  auto* form = new QFormLayout;
  if (diseno.margenes) form->setContentsMargins(12, 8, 12, 8);
  CreaControles(this, this);
  EditTrimestre->setMaximumWidth(60);
  if (!diseno.ayudaOficial.isEmpty()) CheckBoxAEAT->setToolTip(diseno.ayudaOficial);
  auto* fila = new QHBoxLayout;
  fila->addWidget(EditTrimestre);
  fila->addWidget(LabelTrimestre, 1);
  form->addRow(QStringLiteral("Ejercicio:"), ComboEjercicio);
  form->addRow(QStringLiteral("Trimestre:"), fila);
  if (diseno.casillaAncha)
    form->addRow(CheckBoxAEAT);
  else
    form->addRow(QString(), CheckBoxAEAT);
  form->addRow(LabelFecha, EditFecha);
  lay->addLayout(form);

  auto* botones = new QHBoxLayout;
  if (diseno.margenes) botones->setContentsMargins(12, 0, 12, 0);
  QPushButton* imprimir =
      CreaBotones(this, botones, diseno.nombreImprimir, diseno.iconos, diseno.grabarPrimero);
  lay->addLayout(botones);
  // Comes last because `Conecta` runs the handlers at once, and these use the date, the label and
  // `BtnGrabar` made above.
  Conecta();
  return imprimir;
}

void TDlgTrimestral::CreaControles(QWidget* padreTrimestre, QWidget* padreOficial) {
  ComboEjercicio = new QComboBox(padreTrimestre);
  ComboEjercicio->setObjectName(QStringLiteral("ComboEjercicio"));
  // The open year is the single entry, so the box shows the year but offers no other to choose.
  ComboEjercicio->addItem(QString::fromStdString(DM->EjercicioActivo));
  ComboEjercicio->setCurrentIndex(0);
  EditTrimestre = new QSpinBox(padreTrimestre);
  EditTrimestre->setObjectName(QStringLiteral("EditTrimestre"));
  EditTrimestre->setRange(1, 4);
  // Set before `Conecta` ties the signal, so this value triggers no handler; `Conecta` calls it by
  // hand.
  EditTrimestre->setValue(1);
  LabelTrimestre = new QLabel(padreTrimestre);
  LabelTrimestre->setObjectName(QStringLiteral("LabelTrimestre"));
  CheckBoxAEAT = new QCheckBox(QStringLiteral("Imprimir Modelo Oficial A.E.A.T."), padreOficial);
  CheckBoxAEAT->setObjectName(QStringLiteral("CheckBoxAEAT"));
  LabelFecha = new QLabel(QStringLiteral("Fecha presentación:"), padreOficial);
  LabelFecha->setObjectName(QStringLiteral("LabelFecha"));
  EditFecha = new TDatePicker(padreOficial);
  EditFecha->setObjectName(QStringLiteral("EditFecha"));
}

QPushButton* TDlgTrimestral::CreaBotones(QWidget* padre, QHBoxLayout* fila,
                                         const QString& nombreImprimir, bool iconos,
                                         bool grabarPrimero) {
  // `glifo` is a function and not a pixmap, so the glyph is not even built when the window goes
  // without icons.
  const auto boton = [&](QPixmap (*glifo)(), const QString& texto, const QString& nombre) {
    auto* b = new QPushButton(iconos ? QIcon(glifo()) : QIcon(), texto, padre);
    b->setObjectName(nombre);
    return b;
  };
  const auto grabar = [&] {
    BtnGrabar = boton(BitmapGrabar, QStringLiteral("Grabar"), QStringLiteral("BtnGrabar"));
  };
  // `grabarPrimero` rules twice, here for the order of creation and below for the order in the
  // row. Both must agree, or tabbing would jump back and forth between the buttons.
  if (grabarPrimero) grabar();
  QPushButton* imprimir = boton(BitmapImprimir, QStringLiteral("Imprimir"), nombreImprimir);
  if (!grabarPrimero) grabar();
  BtnCancelar = boton(BitmapCerrar, QStringLiteral("Cancelar"), QStringLiteral("BtnCancelar"));
  fila->addStretch();
  fila->addWidget(grabarPrimero ? BtnGrabar : imprimir);
  fila->addWidget(grabarPrimero ? imprimir : BtnGrabar);
  fila->addWidget(BtnCancelar);
  // The print button is wired here because it is returned and not kept as a member; `Conecta`
  // wires the other two through theirs.
  connect(imprimir, &QPushButton::clicked, this, [this] { Acepta(); });
  return imprimir;
}

void TDlgTrimestral::Conecta() {
  connect(EditTrimestre, &QSpinBox::valueChanged, this, [this] { EditTrimestreChange(); });
  connect(CheckBoxAEAT, &QCheckBox::toggled, this, [this] { CheckBoxAEATClick(); });
  connect(BtnGrabar, &QPushButton::clicked, this, [this] { BtnGrabarClick(); });
  SetButtonModalResult(BtnCancelar, this, mrCancel);
  // The controls got their first values before the signals were tied, so both handlers are called
  // here to fill in the quarter's name and date and to set what the unticked box hides.
  EditTrimestreChange();
  // Without the agency's folder the box cannot be ticked, which leaves the user the path without
  // the official form.
  CheckBoxAEAT->setEnabled(DM->ExisteCarpetaAEAT);
  EditFecha->setEnabled(DM->ExisteCarpetaAEAT);
  CheckBoxAEATClick();
}

int TDlgTrimestral::Trimestre() const {
  const int q = EditTrimestre->value();
  // The spin box is limited to 1 to 4, so 0 is a guard for callers, which index `kTrimestres` with
  // `q - 1`.
  return q >= 1 && q <= 4 ? q : 0;
}

void TDlgTrimestral::EditTrimestreChange() {
  const int q = Trimestre();
  if (q == 0) return;
  LabelTrimestre->setText(QString::fromUtf8(kTrimestres[q - 1]));
  // A change of quarter replaces the date, including one the user has typed.
  EditFecha->SetDate(FinDeTrimestre(std::atoi(DM->EjercicioActivo.c_str()), q));
}

void TDlgTrimestral::CheckBoxAEATClick() {
  const bool oficial = CheckBoxAEAT->isChecked();
  LabelFecha->setVisible(oficial);
  EditFecha->setVisible(oficial);
  BtnGrabar->setEnabled(oficial || grabarSinOficial_);
}

// With model "303", year "2024" and quarter 2 the name is `carpeta` + "/Modelo303_2024_2T_" + NIF
// + ".TXT". The NIF is read from the current row of `Empresas`, so that row must be the open
// company's.
std::string TDlgTrimestral::NombreModelo(const std::string& carpeta, int trimestre) const {
  return carpeta + "/Modelo" + modelo_ + "_" + DM->EjercicioActivo + "_" +
         std::to_string(trimestre) + "T_" + DM->Empresas.FieldByName("NIF")->AsString() + ".TXT";
}

bool TDlgTrimestral::GrabaAEAT() {
  // `NombreModelo` takes the NIF from the current row of `Empresas`, so the row is put back before
  // the name is asked for.
  DM->ReposicionaEmpresaActiva();
  return GrabaPresentacionAEAT(modelo_, NombrePresentacion(), this);
}

bool TDlgTrimestral::PresentaRegistro() {
  ImprimeModeloAEAT();
  return true;
}

void TDlgTrimestral::Termina(TModalResult resultado) { SetModalResult(resultado); }

void TDlgTrimestral::BtnGrabarClick() {
  // Lasts for this one click: `Acepta` takes the flag and clears it before anything can return or
  // throw.
  grabar_ = true;
  Acepta();
}

void TDlgTrimestral::Acepta() {
  // Whatever ends this click, the next one asks afresh.
  const bool grabar = std::exchange(grabar_, false);
  const int q = Trimestre();
  if (q == 0) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Introduzca un trimestre correcto: 1,2,3 ó 4"),
               TMsgDlgType::mtInformation, mbOK, this);
    EditTrimestre->setFocus();
    return;
  }
  // A damaged book row stops the computation before anything is written:
  // the dialog stays open with the row named.
  try {
    AceptaTrimestre(q, grabar);
  } catch (const EImporteApunte& e) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromStdString(e.what()), TMsgDlgType::mtError,
               mbOK, this);
  }
}

void TDlgTrimestral::AceptaTrimestre(int q, bool grabar) {
  if (!CheckBoxAEAT->isChecked()) {
    ImprimeBorrador(q);
    Termina(mrOk);
    return;
  }
  // The date and the NIF are checked before `PreparaOficial`, so a refusal costs no computation
  // and leaves the dialog open.
  const std::optional<TDateTime> fecha = FechaPresentacion(EditFecha, this);
  if (!fecha || !CompruebaNIFEmpresa(this)) return;
  if (!PreparaOficial(q)) return;
  {
    TFormDatosAEAT datos(this);
    AjustaDatosAEAT(datos);
    // The sign decides which payment fields can be used. With 1 they are `RadioFPago` and
    // `EditCCCPagos`; with -1 it is `EditCCCCobros`, joined by `RadioNegativa` in quarter 4; with
    // 0 all four are disabled. `PreparaOficial` must have run first, as it prepares the figures.
    const int signo = SignoResultado();
    datos.RadioFPago->setEnabled(signo > 0);
    datos.EditCCCPagos->setEnabled(signo > 0);
    datos.RadioNegativa->setEnabled(signo < 0 && q == 4);
    datos.EditCCCCobros->setEnabled(signo < 0);
    datos.ResultadoModelo = ResultadoModelo();
    datos.TrimestreModelo = q;
    // A record that could not be written, or a copy that failed, keeps the
    // dialog open with the reason shown and nothing confirmed.
    if (datos.ShowModal() == mrOk &&
        !(EscribeRegistro(datos, q, *fecha) && (grabar ? GrabaAEAT() : PresentaRegistro())))
      return;
  }
  // Reached after a completed path, and also when the data dialog closes with anything but `mrOk`;
  // in that case no record is written and nothing is copied.
  Termina(resultadoOficial_);
}

bool MuestraAvisoAEAT(const TAvisoAEAT& aviso, QWidget* parent) {
  // An empty text means there is nothing to tell: no box appears and `Hecho` alone carries the
  // answer.
  if (!aviso.Texto.empty()) {
    using TClase = TAvisoAEAT::TClase;
    const bool informa = aviso.Clase == TClase::Informacion;
    MessageDlg(informa ? QStringLiteral("Información:") : QStringLiteral("Atención:"),
               QString::fromStdString(aviso.Texto),
               informa                        ? TMsgDlgType::mtInformation
               : aviso.Clase == TClase::Aviso ? TMsgDlgType::mtWarning
                                              : TMsgDlgType::mtError,
               mbOK, parent);
  }
  return aviso.Hecho;
}

bool MuestraResultadoAEAT(const TResultadoAEAT& resultado, QWidget* parent) {
  return MuestraAvisoAEAT(AvisoResultadoAEAT(resultado), parent);
}

bool CompruebaNIFEmpresa(QWidget* parent) { return MuestraAvisoAEAT(AvisoNIFEmpresa(), parent); }

std::optional<TDateTime> FechaPresentacion(TDatePicker* fecha, QWidget* parent) {
  TDateTime valor = TDatePicker::kEmptyDate;
  const bool leida = fecha->TryDate(valor);
  // The notice judges both whether the text could be read and the value itself, so a readable date
  // can still be turned down. `valor` leaves this function once it has passed.
  if (MuestraAvisoAEAT(AvisoFechaPresentacion(leida, valor), parent)) return valor;
  fecha->setFocus();
  return std::nullopt;
}

bool GrabaPresentacionAEAT(const std::string& modelo, const std::string& propuesto,
                           QWidget* parent) {
  const std::optional<std::string> nombre = PideNombreBOE(propuesto, parent);
  // Cancelling the name is an answer too: nothing is copied.
  if (!nombre) return true;
  return MuestraAvisoAEAT(
      CopiaPresentacionAEAT(modelo, *nombre,
                            [&](const std::string& origen, const std::string& destino) {
                              // The copy window has a parent, but the pointer owns it and deletes
                              // it as soon as the copy ends, instead of leaving it to live as long
                              // as the parent.
                              auto copia = std::make_unique<TFormCopy>(parent);
                              copia->CopyFichero(QString::fromStdString(origen),
                                                 QString::fromStdString(destino), false);
                            }),
      parent);
}

bool GrabaModeloAEAT(const std::function<void(TEscritorAEAT&)>& escribe, const std::string& modelo,
                     const std::string& propuesto, QWidget* parent) {
  // `Escribe` closes the file before the copy starts. After a success the writer holds no open
  // record, so its destructor leaves the work file in place.
  TEscritorAEAT escritor(FicheroTrabajoAEAT());
  if (!MuestraResultadoAEAT(escritor.Escribe(escribe), parent)) return false;
  return GrabaPresentacionAEAT(modelo, propuesto, parent);
}

}  // namespace quarix::app
