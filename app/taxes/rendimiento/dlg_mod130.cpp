#include "app/taxes/rendimiento/dlg_mod130.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "app/common/cabecera_ventana.h"
#include "app/common/cursor_espera.h"
#include "app/data/centimos.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_sistema.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/common/presentacion_aeat.h"
#include "app/taxes/rendimiento/dlg_80bis.h"
#include "app/taxes/rendimiento/facsimil_mod130.h"
#include "app/taxes/rendimiento/registro_mod130.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_dialog.h"

namespace quarix::app {

namespace {

constexpr int kIconoMod130 = 11;

TDateTime FinDeTrimestre(int ano, int q) {
  const QDate fin = QDate(ano, 3 * q - 2, 1).addMonths(3).addDays(-1);
  TDateTime fecha = TDatePicker::kEmptyDate;
  TryEncodeDate(fin.year(), fin.month(), fin.day(), fecha);
  return fecha;
}

}  // namespace

TDlgMod130::TDlgMod130(QWidget* padre)
    : TForm(QStringLiteral("TDlgMod130"), QStringLiteral("DlgMod130"), padre) {
  SetCaption(QStringLiteral("Modelo 130. Pago trimestral I.R.P.F."));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  lay->addWidget(
      CreaCabecera(this, QStringLiteral("Modelo 130. Pago Trimestral I.R.P.F."), kIconoMod130));
  auto* form = new QFormLayout;
  form->setContentsMargins(12, 8, 12, 8);
  ComboEjercicio = new QComboBox(this);
  ComboEjercicio->setObjectName(QStringLiteral("ComboEjercicio"));
  ComboEjercicio->addItem(QString::fromStdString(DM->EjercicioActivo));
  ComboEjercicio->setCurrentIndex(0);
  EditTrimestre = new QSpinBox(this);
  EditTrimestre->setObjectName(QStringLiteral("EditTrimestre"));
  EditTrimestre->setRange(1, 4);
  EditTrimestre->setValue(1);
  EditTrimestre->setMaximumWidth(60);
  LabelTrimestre = new QLabel(this);
  LabelTrimestre->setObjectName(QStringLiteral("LabelTrimestre"));
  auto* trimestre = new QHBoxLayout;
  trimestre->addWidget(EditTrimestre);
  trimestre->addWidget(LabelTrimestre, 1);
  CheckBoxAEAT = new QCheckBox(QStringLiteral("Imprimir Modelo Oficial A.E.A.T."), this);
  CheckBoxAEAT->setObjectName(QStringLiteral("CheckBoxAEAT"));
  LabelFecha = new QLabel(QStringLiteral("Fecha presentación:"), this);
  LabelFecha->setObjectName(QStringLiteral("LabelFecha"));
  EditFecha = new TDatePicker(this);
  EditFecha->setObjectName(QStringLiteral("EditFecha"));
  form->addRow(QStringLiteral("Ejercicio:"), ComboEjercicio);
  form->addRow(QStringLiteral("Trimestre:"), trimestre);
  form->addRow(CheckBoxAEAT);
  form->addRow(LabelFecha, EditFecha);
  lay->addLayout(form);
  auto* botones = new QHBoxLayout;
  botones->setContentsMargins(12, 0, 12, 0);
  BtnGrabar = new QPushButton(QStringLiteral("Grabar"), this);
  BtnGrabar->setObjectName(QStringLiteral("BtnGrabar"));
  BtnAceptar = new QPushButton(QStringLiteral("Imprimir"), this);
  BtnAceptar->setObjectName(QStringLiteral("BtnAceptar"));
  BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addStretch();
  botones->addWidget(BtnGrabar);
  botones->addWidget(BtnAceptar);
  botones->addWidget(BtnCancelar);
  lay->addLayout(botones);

  // The work file of an earlier return is not shown to the print program.
  BorraFicheroTemporal(FicheroTrabajoAEAT());
  CheckBoxAEAT->setEnabled(DM->ExisteCarpetaAEAT);
  EditFecha->setEnabled(DM->ExisteCarpetaAEAT);
  connect(EditTrimestre, &QSpinBox::valueChanged, this, [this] { EditTrimestreChange(); });
  connect(CheckBoxAEAT, &QCheckBox::toggled, this, [this] { CheckBoxAEATClick(); });
  connect(BtnAceptar, &QPushButton::clicked, this, [this] { BtnAceptarClick(); });
  connect(BtnGrabar, &QPushButton::clicked, this, [this] { BtnGrabarClick(); });
  connect(BtnCancelar, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  EditTrimestreChange();
  CheckBoxAEATClick();
  for (QString& i : importes_) i = QStringLiteral("0");
}

TDlgMod130::~TDlgMod130() = default;

int TDlgMod130::Trimestre() const {
  const int q = EditTrimestre->value();
  return q >= 1 && q <= 4 ? q : 0;
}

void TDlgMod130::EditTrimestreChange() {
  static const char* const textos[] = {"", "Primer Trimestre.", "Segundo Trimestre.",
                                       "Tercer Trimestre.", "Cuarto Trimestre."};
  const int q = Trimestre();
  if (q > 0) {
    LabelTrimestre->setText(QString::fromUtf8(textos[q]));
    EditFecha->SetDate(FinDeTrimestre(std::atoi(DM->EjercicioActivo.c_str()), q));
  }
}

void TDlgMod130::CheckBoxAEATClick() {
  const bool oficial = CheckBoxAEAT->isChecked();
  LabelFecha->setVisible(oficial);
  EditFecha->setVisible(oficial);
  BtnGrabar->setEnabled(oficial);
}

bool TDlgMod130::CalculaDatos(bool generaRegistro) {
  datos_.trimestre = Trimestre();
  datos_.fechaPresentacion = EditFecha->Date();
  CalculaDatosMod130(datos_, DM->EjercicioAbierto(), DM->Existencias);
  if (generaRegistro)
    return MuestraResultadoAEAT(GeneraRegistro130(datos_, FicheroTrabajoAEAT()), this);
  auto texto = [](double x) {
    return QString::fromStdString(db::FormatFloat(DM->FormatoImporte, x));
  };
  importes_[1] = texto(datos_.TotalIngresos);
  importes_[2] = texto(datos_.TotalGastos);
  importes_[3] = texto(datos_.RendimientoNeto);
  importes_[4] = texto(datos_.ImporteTributacion);
  importes_[6] = texto(datos_.Retenciones);
  importes_[7] = texto(datos_.Resultado);
  importes_[12] = texto(datos_.CuotaIngresar);
  Report130 = std::make_unique<quintaral::report::TReport>();
  ConstruyeFacsimilMod130(*Report130, &DM->ppEmpresas, importes_, LabelEjercicio, LabelPeriodo);
  return true;
}

void TDlgMod130::PideDatos80Bis() {
  const TDeduccion80Bis d =
      CalculaDeduccion80Bis(datos_.trimestre, datos_.RendimientoNeto, DM->MonedaEjercicio);
  TDlg80Bis dlg(this);
  dlg.Muestra(d.base, d.deduccion, QString::fromStdString(d.criterio));
  dlg.ShowModal();
  datos_.Deduccion80Bis = DM->Redondea(dlg.Deduccion());
}

std::string TDlgMod130::NombrePresentacion() const {
  return CarpetaPresentacion() + "/Modelo130_" + DM->EjercicioActivo + "_" +
         std::to_string(Trimestre()) + "T_" + DM->Empresas.FieldByName("NIF")->AsString() + ".TXT";
}

bool TDlgMod130::GrabaAEAT() { return GrabaPresentacionAEAT("130", NombrePresentacion(), this); }

void TDlgMod130::BtnGrabarClick() {
  grabar_ = true;
  BtnAceptarClick();
}

void TDlgMod130::BtnAceptarClick() {
  if (Trimestre() == 0) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Introduzca un trimestre correcto: 1,2,3 ó 4"),
               TMsgDlgType::mtInformation, mbOK, this);
    EditTrimestre->setFocus();
    grabar_ = false;
    return;
  }
  // Whatever ends this click, the next one asks afresh.
  const bool grabar = std::exchange(grabar_, false);
  datos_ = TDatosMod130{};
  if (!CheckBoxAEAT->isChecked()) {
    const std::string ano = DM->EjercicioActivo;
    LabelEjercicio = QStringLiteral(" %1 ").arg(QString::fromStdString(ano.substr(2, 2)));
    LabelPeriodo = QStringLiteral(" %1T ").arg(Trimestre());
    {
      TCursorEspera espera;
      CalculaDatos(false);
    }
    // The address block shows the open company, wherever the companies
    // window left the shared table.
    DM->ReposicionaEmpresaActiva();
    PreparaInforme(*Report130, "Screen");
    quintaral::report::PrintReport(*Report130);
    SetModalResult(mrOk);
    return;
  }
  if (!FechaPresentacion(EditFecha, this)) return;
  if (!CompruebaNIFEmpresa(this)) return;
  // A record that could not be written, or a copy that was refused, keeps
  // the dialog open with the reason shown and nothing confirmed.
  if (!CalculaDatos(true)) return;
  if (datos_.ano >= 2010) PideDatos80Bis();
  DM->ReposicionaEmpresaActiva();
  TFormDatosAEAT f(this);
  f.LabelDeducir->setText(QStringLiteral("Pagos fraccionados a deducir:"));
  const int signo = SignoImporte(datos_.Resultado, DM->MonedaEjercicio);
  f.RadioFPago->setEnabled(signo > 0);
  f.EditCCCPagos->setEnabled(signo > 0);
  f.RadioNegativa->setEnabled(signo < 0 && datos_.trimestre == 4);
  f.EditCCCCobros->setEnabled(signo < 0);
  f.ResultadoModelo = datos_.Resultado;
  f.TrimestreModelo = datos_.trimestre;
  if (f.ShowModal() == mrOk) {
    datos_.PagosAnteriores = std::fabs(f.EditCompensar->Value().value_or(0));
    datos_.NegativosAnteriores = std::fabs(f.EditNegativos->Value().value_or(0));
    if (!CalculaDatos(true)) return;
    if (grabar) {
      if (!GrabaAEAT()) return;
    } else {
      ImprimeModeloAEAT();
    }
  }
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
