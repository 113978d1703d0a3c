#include "app/taxes/mod303/dlg_mod303.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/common/presentacion_aeat.h"
#include "app/taxes/mod303/ajustes_mod303.h"
#include "app/taxes/mod303/facsimil_mod303.h"
#include "app/taxes/mod303/registro_mod303.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/message_box.h"
#include "tools/files/form_copy.h"

namespace quarix::app {

namespace {

const char* const kTrimestres[] = {"Primer Trimestre.", "Segundo Trimestre.", "Tercer Trimestre.",
                                   "Cuarto Trimestre."};

void Atencion(QWidget* padre, const QString& texto, TMsgDlgType tipo) {
  MessageDlg(QStringLiteral("Atención:"), texto, tipo, mbOK, padre);
}

// The work file copied to `destino` without the copy window; false after
// the copy's message.
bool CopiaTrabajo(const std::string& destino, QWidget* padre) {
  try {
    TFormCopy copia(padre);
    copia.CopyFichero(QString::fromStdString(FicheroTrabajoAEAT()), QString::fromStdString(destino),
                      false);
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK,
               padre);
    return false;
  }
  return true;
}

}  // namespace

TDlgMod303::TDlgMod303(QWidget* parent)
    : TForm(QStringLiteral("TDlgMod303"), QStringLiteral("DlgMod303"), parent),
      Calculo(DM->MonedaEjercicio),
      Report300(std::make_unique<quintaral::report::TReport>()) {
  SetCaption(QStringLiteral("Modelo 303. Impuesto sobre el Valor Añadido"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Modelo 303 (I.V.A. Trimestral)"), 11));

  auto* form = new QFormLayout;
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
  CheckBoxAEAT->setToolTip(
      QStringLiteral("Imprime el modelo oficial de la A.E.A.T.\nPresentable directamente en la "
                     "AEAT y Entidades Colaboradoras.\nGenera el fichero para enviar "
                     "telemáticamente."));
  form->addRow(QString(), CheckBoxAEAT);
  LabelFecha = new QLabel(QStringLiteral("Fecha presentación:"), this);
  LabelFecha->setObjectName(QStringLiteral("LabelFecha"));
  EditFecha = new TDatePicker(this);
  EditFecha->setObjectName(QStringLiteral("EditFecha"));
  form->addRow(LabelFecha, EditFecha);
  lay->addLayout(form);

  auto* botones = new QHBoxLayout;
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

  Diario.SetDatabaseName(DM->RutaEmpresa);
  Diario.SetTableName("Diario");
  Diario.Open();
  Diario.SetIndexName("Fecha");

  // Opening the dialog empties the work file left by any earlier return.
  MuestraResultadoAEAT(TEscritorAEAT(FicheroTrabajoAEAT()).Escribe([](TEscritorAEAT&) {}), this);
  EditTrimestreChange();
  CheckBoxAEAT->setEnabled(DM->ExisteCarpetaAEAT);
  EditFecha->setEnabled(DM->ExisteCarpetaAEAT);
  CheckBoxAEATClick();
}

TDlgMod303::~TDlgMod303() = default;

int TDlgMod303::Ano() const { return std::stoi(DM->EjercicioActivo); }

void TDlgMod303::EditTrimestreChange() {
  const int q = EditTrimestre->value();
  if (q >= 1 && q <= 4) LabelTrimestre->setText(QString::fromUtf8(kTrimestres[q - 1]));
  EditFecha->SetDate(db::StrToDate(FinTrimestre(std::to_string(q))));
}

void TDlgMod303::CheckBoxAEATClick() {
  const bool oficial = CheckBoxAEAT->isChecked();
  LabelFecha->setVisible(oficial);
  EditFecha->setVisible(oficial);
  BtnGrabar->setEnabled(oficial);
}

bool TDlgMod303::CalculaDatos(int trimestre, bool registro) {
  Calculo.Moneda = DM->MonedaEjercicio;
  Calculo.CalculaDatos(Diario, trimestre);
  if (Calculo.SinActividad && Calculo.HayImportes())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Ha marcado la casilla SIN ACTIVIDAD y hay registros en el "
                              "trimestre seleccionado"),
               TMsgDlgType::mtWarning, mbOK, this);
  if (registro) {
    const TDateTime presentacion = EditFecha->Date();
    const TEmpresaMod303 empresa = EmpresaMod303(*DM);
    const int ano = Ano();
    const std::string nif = NIFDesarrollador();
    TEscritorAEAT escritor(FicheroTrabajoAEAT());
    return MuestraResultadoAEAT(escritor.Escribe([&](TEscritorAEAT& w) {
      if (DisenoMod303Anterior2014(ano))
        Genera303(w, Calculo, empresa, ano, presentacion);
      else
        Genera303_2014(w, Calculo, empresa, ano, nif);
    }),
                                this);
  }
  Report300 = std::make_unique<quintaral::report::TReport>();
  ConstruyeReport300(*Report300, &DM->ppEmpresas, Calculo, DM->EjercicioActivo, DM->FormatoImporte);
  return true;
}

void TDlgMod303::BtnImprimirClick() {
  const int q = EditTrimestre->value();
  if (q < 1 || q > 4) {
    Atencion(this, QStringLiteral("Introduzca un trimestre correcto: 1,2,3 ó 4"),
             TMsgDlgType::mtInformation);
    EditTrimestre->setFocus();
    return;
  }
  if (!CheckBoxAEAT->isChecked()) {
    CalculaDatos(q, false);
    PreparaInforme(*Report300, "Screen");
    quintaral::report::PrintReport(*Report300);
    SetModalResult(mrOk);
    Close();
    return;
  }
  if (!FechaPresentacion(EditFecha, this)) return;
  if (!CompruebaNIFEmpresa(this)) {
    grabar_ = false;
    return;
  }
  CalculaDatos(q, false);
  bool hecho = true;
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
      Calculo.SinActividad = datos.CheckBoxSinActividad->isChecked();
      // A record that could not be written, or a copy that failed, keeps
      // the dialog open with nothing confirmed.
      hecho = CalculaDatos(q, true) && (grabar_ ? GrabaAEAT() : httpImprimeAEAT());
    }
  }
  grabar_ = false;
  if (!hecho) return;
  SetModalResult(mrOk);
  Close();
}

void TDlgMod303::BtnGrabarClick() {
  grabar_ = true;
  BtnImprimirClick();
}

bool TDlgMod303::GrabaAEAT() {
  DM->ReposicionaEmpresaActiva();
  const std::string propuesto = CarpetaPresentacion() + "/Modelo303_" + DM->EjercicioActivo + "_" +
                                std::to_string(Calculo.Trimestre) + "T_" +
                                DM->Empresas.FieldByName("NIF")->AsString() + ".TXT";
  return GrabaPresentacionAEAT("303", propuesto, this);
}

bool TDlgMod303::httpImprimeAEAT() {
  DM->ReposicionaEmpresaActiva();
  const std::string copia = CarpetaPresentacion() + "/Modelo303_" + DM->EjercicioActivo + "_" +
                            DM->Empresas.FieldByName("NIF")->AsString() + ".TXT";
  if (!PreparaCarpetaDeFichero(copia)) return false;
  if (!CopiaTrabajo(copia, this)) return false;
  const QString direccion = QString::fromStdString(DireccionServicioWeb(HostServicioWeb(), copia));
  MessageDlg(QStringLiteral("Información:"), direccion, TMsgDlgType::mtInformation, mbOK, this);
  if (!OpenUrl(direccion))
    Atencion(this,
             QStringLiteral("No ha sido posible inicializar el navegador. Por favor, revise la "
                            "configuración de su sistema y vuelva a intentarlo."),
             TMsgDlgType::mtWarning);
  return true;
}

}  // namespace quarix::app
