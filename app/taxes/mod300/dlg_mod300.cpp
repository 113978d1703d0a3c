#include "app/taxes/mod300/dlg_mod300.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_sistema.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/common/presentacion_aeat.h"
#include "app/taxes/mod300/facsimil_mod300.h"
#include "app/taxes/mod300/registro_mod300.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

const char* const kTrimestres[] = {"Primer Trimestre.", "Segundo Trimestre.", "Tercer Trimestre.",
                                   "Cuarto Trimestre."};

}  // namespace

TDlgMod300::TDlgMod300(QWidget* parent)
    : TForm(QStringLiteral("TDlgMod300"), QStringLiteral("DlgMod300"), parent),
      Calculo(DM->MonedaEjercicio),
      Report300(std::make_unique<quintaral::report::TReport>()) {
  SetCaption(QStringLiteral("Modelo 300. Impuesto sobre el Valor Añadido"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Modelo 300 (I.V.A. Trimestral)"), 11));

  auto* form = new QFormLayout;
  form->setContentsMargins(12, 8, 12, 8);
  ComboEjercicio = new QComboBox(this);
  ComboEjercicio->setObjectName(QStringLiteral("ComboEjercicio"));
  ComboEjercicio->addItem(QString::fromStdString(DM->EjercicioActivo));
  ComboEjercicio->setCurrentIndex(0);
  form->addRow(QStringLiteral("Ejercicio:"), ComboEjercicio);

  EditTrimestre = new QSpinBox(this);
  EditTrimestre->setObjectName(QStringLiteral("EditTrimestre"));
  EditTrimestre->setRange(1, 4);
  EditTrimestre->setValue(1);
  EditTrimestre->setMaximumWidth(60);
  LabelTrimestre = new QLabel(this);
  LabelTrimestre->setObjectName(QStringLiteral("LabelTrimestre"));
  auto* fila = new QHBoxLayout;
  fila->addWidget(EditTrimestre);
  fila->addWidget(LabelTrimestre, 1);
  form->addRow(QStringLiteral("Trimestre:"), fila);

  CheckBoxAEAT = new QCheckBox(QStringLiteral("Imprimir Modelo Oficial A.E.A.T."), this);
  CheckBoxAEAT->setObjectName(QStringLiteral("CheckBoxAEAT"));
  form->addRow(QString(), CheckBoxAEAT);
  LabelFecha = new QLabel(QStringLiteral("Fecha presentación:"), this);
  LabelFecha->setObjectName(QStringLiteral("LabelFecha"));
  EditFecha = new TDatePicker(this);
  EditFecha->setObjectName(QStringLiteral("EditFecha"));
  form->addRow(LabelFecha, EditFecha);
  lay->addLayout(form);

  auto* botones = new QHBoxLayout;
  botones->setContentsMargins(12, 0, 12, 0);
  botones->addStretch();
  BtnImprimir = new QPushButton(QIcon(BitmapImprimir()), QStringLiteral("Imprimir"), this);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnGrabar = new QPushButton(QIcon(BitmapGrabar()), QStringLiteral("Grabar"), this);
  BtnGrabar->setObjectName(QStringLiteral("BtnGrabar"));
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  for (QPushButton* b : {BtnImprimir, BtnGrabar, BtnCancelar}) botones->addWidget(b);
  lay->addLayout(botones);

  connect(EditTrimestre, &QSpinBox::valueChanged, this, [this] { EditTrimestreChange(); });
  connect(CheckBoxAEAT, &QCheckBox::toggled, this, [this] { CheckBoxAEATClick(); });
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { BtnImprimirClick(); });
  connect(BtnGrabar, &QPushButton::clicked, this, [this] { BtnGrabarClick(); });
  SetButtonModalResult(BtnCancelar, this, mrCancel);

  EditTrimestreChange();
  CheckBoxAEAT->setEnabled(DM->ExisteCarpetaAEAT);
  EditFecha->setEnabled(DM->ExisteCarpetaAEAT);
  CheckBoxAEATClick();
}

TDlgMod300::~TDlgMod300() = default;

int TDlgMod300::Ano() const { return std::stoi(DM->EjercicioActivo); }

void TDlgMod300::EditTrimestreChange() {
  const int q = EditTrimestre->value();
  if (q < 1 || q > 4) return;
  LabelTrimestre->setText(QString::fromUtf8(kTrimestres[q - 1]));
  EditFecha->SetDate(db::StrToDate(FinTrimestre(std::to_string(q))));
}

void TDlgMod300::CheckBoxAEATClick() {
  const bool oficial = CheckBoxAEAT->isChecked();
  LabelFecha->setVisible(oficial);
  EditFecha->setVisible(oficial);
}

void TDlgMod300::AvisaTipos(bool registro) {
  const QString sinFichero =
      registro ? QStringLiteral(" No se genera el modelo oficial: corrija los tipos del trimestre.")
               : QString();
  if (Calculo.MasDeTresIVA())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Error: Existen más de tres tipos distintos de IVA REPERCUTIDO y el "
                              "impreso sólo puede recoger tres tipos.") +
                   sinFichero,
               TMsgDlgType::mtError, mbOK, this);
  if (Calculo.MasDeTresRecargo())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Error: Existen más de tres tipos de RECARGO DE EQUIVALENCIA "
                              "REPERCUTIDO y el impreso sólo puede recoger tres tipos.") +
                   sinFichero,
               TMsgDlgType::mtError, mbOK, this);
}

bool TDlgMod300::CalculaDatos(int trimestre, bool registro) {
  Calculo.Moneda = DM->MonedaEjercicio;
  Calculo.CalculaDatos(DM->Diario, trimestre);
  AvisaTipos(registro);
  if (!registro) {
    Report300 = std::make_unique<quintaral::report::TReport>();
    ConstruyeFacsimilMod300(*Report300, &DM->ppEmpresas, Calculo, DM->EjercicioActivo,
                            DM->FormatoImporte);
    return true;
  }
  const std::string trabajo = FicheroTrabajoAEAT();
  // A record whose rate lines do not add up to its total is never handed
  // to the agency, nor is an earlier return's record left in its place.
  if (Calculo.MasDeTresIVA() || Calculo.MasDeTresRecargo()) {
    BorraFicheroTemporal(trabajo);
    return false;
  }
  const TDateTime presentacion = EditFecha->Date();
  const TEmpresaMod300 empresa = EmpresaMod300(*DM);
  const int ano = Ano();
  TEscritorAEAT escritor(trabajo);
  return MuestraResultadoAEAT(escritor.Escribe([&](TEscritorAEAT& w) {
    if (DisenoMod300_2008(ano))
      Genera300_2008(w, Calculo, empresa, ano, presentacion);
    else
      Genera300_2007(w, Calculo, empresa, ano, presentacion);
  }),
                              this);
}

void TDlgMod300::BtnImprimirClick() {
  const int q = EditTrimestre->value();
  const bool grabar = grabar_;
  grabar_ = false;
  if (q < 1 || q > 4) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Introduzca un trimestre correcto: 1,2,3 ó 4"),
               TMsgDlgType::mtInformation, mbOK, this);
    EditTrimestre->setFocus();
    return;
  }
  if (!CheckBoxAEAT->isChecked()) {
    CalculaDatos(q, false);
    PreparaInforme(*Report300, "Screen");
    quintaral::report::PrintReport(*Report300);
    SetModalResult(mrOk);
    return;
  }
  if (!FechaPresentacion(EditFecha, this)) return;
  if (!CompruebaNIFEmpresa(this)) return;
  // The compensation of an earlier use of the data dialog does not carry
  // into a new computation.
  Calculo.Compensacion = 0;
  // Nothing written: the dialog stays open with its messages shown.
  if (!CalculaDatos(q, true)) return;
  {
    TFormDatosAEAT datos(this);
    const int signo = Calculo.SignoResultado();
    datos.RadioFPago->setEnabled(signo > 0);
    datos.EditCCCPagos->setEnabled(signo > 0);
    datos.RadioNegativa->setEnabled(signo < 0 && q == 4);
    datos.EditCCCCobros->setEnabled(signo < 0);
    datos.ResultadoModelo = Calculo.Resultado;
    datos.TrimestreModelo = q;
    if (datos.ShowModal() == mrOk) {
      Calculo.Compensacion = datos.EditCompensar->Value().value_or(0);
      if (!CalculaDatos(q, true)) return;
      if (grabar) {
        // A copy that failed keeps the dialog open, its message shown.
        if (!GrabaAEAT()) return;
      } else {
        ImprimeModeloAEAT();
      }
    }
  }
  SetModalResult(mrOk);
}

void TDlgMod300::BtnGrabarClick() {
  grabar_ = true;
  BtnImprimirClick();
}

bool TDlgMod300::GrabaAEAT() {
  DM->ReposicionaEmpresaActiva();
  const std::string propuesto = DM->RutaEmpresa + "/Modelo300_" + DM->EjercicioActivo + "_" +
                                std::to_string(Calculo.Trimestre) + "T_" +
                                DM->Empresas.FieldByName("NIF")->AsString() + ".TXT";
  return GrabaPresentacionAEAT("300", propuesto, this);
}

}  // namespace quarix::app
