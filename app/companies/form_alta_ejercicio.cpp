/*
 * Gathers the data of a new fiscal year and creates it through DM. Empresas must stand on the
 * right company when the window is built, since its name and level are copied then and used from
 * there on. A change of year resets the dates, and the import boxes follow their master box.
 * Acepta checks everything before the first write, and the window closes with mrOk only if it
 * succeeds.
 */
#include "app/companies/form_alta_ejercicio.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "app/companies/form_selec_emp.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

const QString kAtencion2 = QStringLiteral("Atención:");

// Called only for 1 January and 31 December, which exist in every year, so the answer of
// TryEncodeDate is not looked at.
TDateTime Dia(int ano, int mes, int dia) {
  TDateTime r = 0;
  TryEncodeDate(ano, mes, dia, r);
  return r;
}

}  // namespace

TFormAltaEjercicio::TFormAltaEjercicio(QWidget* parent)
    : TForm(QStringLiteral("TFormAltaEjercicio"), QStringLiteral("FormAltaEjercicio"), parent) {
  SetCaption(QStringLiteral("Nuevo Ejercicio"));
  TQuarixTable& e = DM->Empresas;
  empresa_ = QString::fromStdString(e.FieldByName("NOMBRE")->AsString());
  // A null level counts as 0, and FijaOrigen then accepts only a source of level 0.
  nivel_ = e.FieldByName("NIVEL")->IsNull() ? 0 : e.FieldByName("NIVEL")->AsInteger();
  auto* lay = new QVBoxLayout(this);
  auto* etiqueta = new QLabel(empresa_, this);
  etiqueta->setObjectName(QStringLiteral("LabelEmpresa"));
  lay->addWidget(etiqueta);
  auto* form = new QFormLayout;
  ano_ = new QSpinBox(this);
  ano_->setObjectName(QStringLiteral("SpinEditAno"));
  ano_->setRange(1000, 3000);
  form->addRow(QStringLiteral("Ejercicio a crear:"), ano_);
  inicio_ = new TDatePicker(this);
  inicio_->setObjectName(QStringLiteral("DateInicio"));
  // This pair only shows the limits of the year; the working scope is typed in the two pickers
  // below.
  inicio_->setEnabled(false);
  fin_ = new TDatePicker(this);
  fin_->setObjectName(QStringLiteral("DateFin"));
  fin_->setEnabled(false);
  auto* rango = new QHBoxLayout;
  rango->addWidget(inicio_);
  rango->addWidget(fin_);
  form->addRow(QStringLiteral(" Rango de fechas del ejercicio: "), rango);
  ambitoInicial_ = new TDatePicker(this);
  ambitoInicial_->setObjectName(QStringLiteral("DateAmbitoInicial"));
  ambitoFinal_ = new TDatePicker(this);
  ambitoFinal_->setObjectName(QStringLiteral("DateAmbitoFinal"));
  form->addRow(QStringLiteral("Fecha inicial:"), ambitoInicial_);
  form->addRow(QStringLiteral("Fecha final:"), ambitoFinal_);
  lay->addLayout(form);
  moneda_ = new TRadioGroup(this);
  moneda_->setObjectName(QStringLiteral("RadioGroupMoneda"));
  moneda_->setTitle(QStringLiteral(" Moneda ejercicio "));
  // The order matters: Acepta takes index 1 as pesetas.
  moneda_->SetItems({QStringLiteral("Euro "), QStringLiteral("Peseta")});
  moneda_->SetItemIndex(0);
  lay->addWidget(moneda_);
  recc_ = new QCheckBox(QStringLiteral("Régimen Especial  Criterio de Caja"), this);
  recc_->setObjectName(QStringLiteral("CheckBoxRecc"));
  lay->addWidget(recc_);
  importar_ = new QCheckBox(QStringLiteral("Importar datos desde otro ejercicio"), this);
  importar_->setObjectName(QStringLiteral("CheckBoxImportar"));
  lay->addWidget(importar_);
  auto* filaOrigen = new QHBoxLayout;
  seleccionar_ = new QPushButton(QStringLiteral(" &Seleccionar "), this);
  seleccionar_->setObjectName(QStringLiteral("BitBtnSeleccionar"));
  origen_ = new QLabel(this);
  origen_->setObjectName(QStringLiteral("LabelOrigen"));
  filaOrigen->addWidget(seleccionar_);
  filaOrigen->addWidget(origen_, 1);
  lay->addLayout(filaOrigen);
  // The order is tied to the flags Acepta passes to ImportaDatos; moving a name here without
  // moving its flag would import the wrong data.
  const char* const nombres[] = {"Clientes y Proveedores", "Bienes de Inversión y amortizaciones",
                                 "Existencias", "Conceptos para Ingresos y Gastos"};
  for (int i = 0; i < 4; ++i) {
    datos_[i] = new QCheckBox(QString::fromUtf8(nombres[i]), this);
    datos_[i]->setObjectName(QStringLiteral("CheckBoxDato%1").arg(i + 1));
    lay->addWidget(datos_[i]);
  }
  progreso_ = new QProgressBar(this);
  progreso_->setObjectName(QStringLiteral("ProgressBar1"));
  lay->addWidget(progreso_);
  auto* botones = new QHBoxLayout;
  auto* aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
  aceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
  cancelar_ = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar_->setObjectName(QStringLiteral("BitBtnCancelar"));
  botones->addWidget(aceptar);
  botones->addWidget(cancelar_);
  lay->addLayout(botones);

  // Lets the dates follow the year while it changes, from 1901 to 2999. The limits 1900 and 3000
  // get theirs when editing finishes, through AnoExit.
  connect(ano_, &QSpinBox::valueChanged, this, [this](int a) {
    if (a > 1900 && a < 3000) FijaRango(a);
  });
  connect(ano_, &QSpinBox::editingFinished, this, [this] { AnoExit(); });
  // clicked fires for the user's clicks and not for setChecked, which is why the constructor calls
  // ImportarClick itself.
  connect(importar_, &QCheckBox::clicked, this, [this] { ImportarClick(); });
  connect(seleccionar_, &QPushButton::clicked, this, [this] { SeleccionarClick(); });
  connect(aceptar, &QPushButton::clicked, this, [this] { BitBtnAceptarClick(); });
  // Only the cancel button closes the window directly; accepting has to pass through Acepta first.
  SetButtonModalResult(cancelar_, this, mrCancel);

  // The signals are already connected, but setValue emits none when the value does not change. The
  // calls that follow set the dates, the cash-basis box and the import controls in any case.
  ano_->setValue(AnoPropuesto());
  FijaRango(ano_->value());
  AnoExit();
  ImportarClick();
}

// Proposes the year after the last one found: 2014 and 2015 give 2016. The last matching row wins,
// so this relies on EMPEJER listing a company's years in ascending order. A company without years
// gets the current one. The scan leaves Ejercicios at its end.
int TFormAltaEjercicio::AnoPropuesto() {
  TQuarixTable& j = DM->Ejercicios;
  j.SetIndexName("EMPEJER");
  const std::string empresa = empresa_.toStdString();
  int ultimo = 0;
  for (j.First(); !j.Eof(); j.Next())
    if (j.FieldByName("EMPRESA")->AsString() == empresa)
      ultimo = QString::fromStdString(j.FieldByName("EJERCICIO")->AsString()).toInt();
  if (ultimo > 0) return ultimo + 1;
  int a = 0, m = 0, d = 0;
  TryDecodeDate(Today(), a, m, d);
  return a;
}

// Sets the working scope along with the limits, so a scope typed earlier is replaced whenever this
// runs.
void TFormAltaEjercicio::FijaRango(int ano) {
  inicio_->SetDate(Dia(ano, 1, 1));
  fin_->SetDate(Dia(ano, 12, 31));
  ambitoInicial_->SetDate(Dia(ano, 1, 1));
  ambitoFinal_->SetDate(Dia(ano, 12, 31));
}

void TFormAltaEjercicio::AnoExit() {
  const int a = ano_->value();
  if (a < 1900 || a > 3000) {
    MessageDlg(kAtencion2,
               QStringLiteral("Ejercicio incorrecto: introduzca un valor entre 1900 y 3000"),
               TMsgDlgType::mtInformation, mbOK, this);
    // Puts a valid proposal back before returning the focus, so the box is not left with the
    // refused year.
    ano_->setValue(AnoPropuesto());
    ano_->setFocus();
    return;
  }
  FijaRango(a);
  // The cash-basis scheme can be chosen from 2014 on. Going back to 2013 also clears the box, so
  // that no tick remains on a disabled control.
  recc_->setEnabled(a > 2013);
  if (a < 2014) recc_->setChecked(false);
}

// Switching the import on ticks all four kinds of data, which can then be unticked one by one.
// Switching it off unticks them and forgets the source, so it has to be selected again.
void TFormAltaEjercicio::ImportarClick() {
  const bool on = importar_->isChecked();
  seleccionar_->setEnabled(on);
  origen_->setEnabled(on);
  for (QCheckBox* c : datos_) {
    c->setEnabled(on);
    c->setChecked(on);
  }
  if (!on) {
    origenEmpresa_.clear();
    origenEjercicio_.clear();
    origenMoneda_.clear();
    origen_->clear();
  }
}

// Takes the source only if its level equals that of the company. A refusal returns before any
// assignment, so an earlier valid source stays in force.
void TFormAltaEjercicio::FijaOrigen(const QString& empresa, const QString& ejercicio, int nivel,
                                    const QString& moneda) {
  if (nivel != nivel_) {
    MessageDlg(kAtencion2,
               QStringLiteral("Los niveles de la empresa de origen y del nuevo ejercicio deben ser "
                              "iguales."),
               TMsgDlgType::mtInformation, mbOK, this);
    return;
  }
  origenEmpresa_ = empresa;
  origenEjercicio_ = ejercicio;
  origenMoneda_ = moneda;
  origen_->setText(empresa + QStringLiteral("  ") + ejercicio + QStringLiteral("  (") + moneda +
                   QStringLiteral(")  Nivel: ") + QString::number(nivel));
}

void TFormAltaEjercicio::SeleccionarClick() {
  THourglass reloj;
  TFormSelecEmp seleccion;
  // Closing without mrOk or with an empty company keeps the source as it was.
  if (seleccion.ShowModal() == mrOk && !seleccion.Empresa().isEmpty())
    FijaOrigen(seleccion.Empresa(), seleccion.Ejercicio(), seleccion.Nivel(), seleccion.Moneda());
  // The selection moved Empresas; the new year's company stays the one shown.
  DM->Empresas.Locate("NOMBRE", db::Variant(empresa_.toStdString()), 0);
}

void TFormAltaEjercicio::BitBtnAceptarClick() {
  if (Acepta()) SetModalResult(mrOk);
}

// Checks, creates the year, stores its scope and then imports. Each failed check returns false
// with nothing written, and the window stays open for correction.
bool TFormAltaEjercicio::Acepta() {
  // Returns false in every case, so a check can report, move the focus and leave in one statement.
  auto aviso = [this](const QString& texto, TMsgDlgType tipo, QWidget* foco) {
    MessageDlg(kAtencion2, texto, tipo, mbOK, this);
    if (foco) foco->setFocus();
    return false;
  };
  const int a = ano_->value();
  if (a < 1000 || a > 3000) {
    ano_->setValue(AnoPropuesto());
    return aviso(QStringLiteral("Ejercicio incorrecto: introduzca un valor entre 1000 y 3000"),
                 TMsgDlgType::mtInformation, ano_);
  }
  const TDateTime primero = Dia(a, 1, 1), ultimo = Dia(a, 12, 31);
  const TDateTime desde = ambitoInicial_->Date(), hasta = ambitoFinal_->Date();
  // The scope may be narrower than the year but not reach beyond it: for 2015, 1 March to 30 June
  // passes, while a start on 31 December 2014 is refused.
  if (desde < primero)
    return aviso(QStringLiteral("La fecha inicial del ámbito de trabajo no puede ser inferior a la "
                                "fecha inicial del ejercicio."),
                 TMsgDlgType::mtInformation, ambitoInicial_);
  if (hasta > ultimo)
    return aviso(QStringLiteral("La fecha final del ámbito de trabajo no puede ser superior a la "
                                "fecha final del ejercicio."),
                 TMsgDlgType::mtWarning, ambitoFinal_);
  // The outer limits hold by now; ValidaFechas judges the two dates against each other.
  if (!ValidaFechas(desde, hasta)) {
    ambitoInicial_->setFocus();
    return false;
  }
  const std::string empresa = empresa_.toStdString(), ano = std::to_string(a);
  TQuarixTable& j = DM->Ejercicios;
  j.SetIndexName("EMPEJER");
  // The key is the company name and the year as text, in that order, as EMPEJER is searched here
  // and again after the creation.
  if (j.FindKey({db::Variant(empresa), db::Variant(ano)}))
    return aviso(QStringLiteral("Este ejercicio ya existe para esta empresa."),
                 TMsgDlgType::mtInformation, ano_);
  // Any index but 1 counts as euro.
  const bool euro = moneda_->ItemIndex() != 1;
  if (importar_->isChecked()) {
    if (origenEmpresa_.isEmpty())
      return aviso(QStringLiteral("Debe seleccionar la empresa y ejercicio desde los que importar "
                                  "los datos"),
                   TMsgDlgType::mtInformation, cancelar_);
    // Amounts are not converted, so source and target must share the currency: a PTA source is
    // refused for a euro year and an EUR source for a peseta one.
    if ((origenMoneda_ == QLatin1String("PTA") && euro) ||
        (origenMoneda_ == QLatin1String("EUR") && !euro))
      return aviso(QStringLiteral("Para poder importar los datos de otra empresa/ejercicio, la "
                                  "moneda de origen y destino deben ser la misma "),
                   TMsgDlgType::mtInformation, cancelar_);
  }
  // Passes the limits of the full year, not the typed scope, which is written to the row
  // afterwards. The cash-basis flag counts only while its box is enabled, that is from 2014 on.
  if (!DM->CreaEjercicio(empresa, a, euro ? "EUR" : "PTA", primero, ultimo,
                         recc_->isEnabled() && recc_->isChecked()))
    return false;
  // The working scope typed here is the year's scope from the start.
  if (j.FindKey({db::Variant(empresa), db::Variant(ano)})) {
    // The row has to be in edit mode before its fields are set, and Post stores both dates
    // together.
    j.Edit();
    j.FieldByName("DiarioMinima")->SetAsDateTime(desde);
    j.FieldByName("DiarioMaxima")->SetAsDateTime(hasta);
    j.Post();
  }
  if (importar_->isChecked()) {
    // Comes last because the target is the folder of the year just created. Source and target are
    // both named by company and year: year 2016 of the company ends in "/Ejercicio2016" under its
    // folder.
    const std::string raiz = DM->RutaDatos + "/Empresas/";
    DM->ImportaDatos(
        raiz + origenEmpresa_.toStdString() + "/Ejercicio" + origenEjercicio_.toStdString(),
        raiz + empresa + "/Ejercicio" + ano, datos_[0]->isChecked(), datos_[1]->isChecked(),
        datos_[2]->isChecked(), datos_[3]->isChecked());
  }
  return true;
}

}  // namespace quarix::app
