#include "app/settings/form_ambito.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

QDateEdit* Fecha(const char* nombre, QWidget* padre) {
  auto* e = new QDateEdit(padre);
  e->setObjectName(nombre);
  e->setDisplayFormat("dd/MM/yyyy");
  e->setCalendarPopup(true);
  return e;
}

bool LocalizaAbierto(TQuarixTable& t) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("EMPRESA")->AsString() == DM->EmpresaActiva &&
        t.FieldByName("EJERCICIO")->AsString() == DM->EjercicioActivo)
      return true;
  return false;
}

}  // namespace

TFormAmbito::TFormAmbito(QWidget* parent)
    : TForm(QStringLiteral("TFormAmbito"), QStringLiteral("FormAmbito"), parent) {
  SetCaption(QStringLiteral("Ámbito de trabajo"));
  SetHelpContext(7);
  auto* l = new QVBoxLayout(this);
  auto* rango = new QGroupBox(QStringLiteral(" Rango de fechas del ejercicio: "), this);
  auto* lr = new QHBoxLayout(rango);
  EditFechaInicial = Fecha("EditFechaInicial", rango);
  EditFechaFinal = Fecha("EditFechaFinal", rango);
  lr->addWidget(EditFechaInicial);
  lr->addWidget(EditFechaFinal);
  EditFechaInicial->setEnabled(false);
  EditFechaFinal->setEnabled(false);
  l->addWidget(rango);
  auto* ambito = new QGroupBox(QStringLiteral(" Ámbito de trabajo "), this);
  auto* la = new QHBoxLayout(ambito);
  EditDiarioMinima = Fecha("EditDiarioMinima", ambito);
  EditDiarioMaxima = Fecha("EditDiarioMaxima", ambito);
  la->addWidget(EditDiarioMinima);
  la->addWidget(EditDiarioMaxima);
  l->addWidget(ambito);
  auto* b = new QHBoxLayout;
  BtnGrabar = new QPushButton(QStringLiteral("Grabar"), this);
  BtnGrabar->setObjectName("BtnGrabar");
  BtnSalir = new QPushButton(QStringLiteral("Salir"), this);
  BtnSalir->setObjectName("BtnSalir");
  b->addStretch();
  b->addWidget(BtnGrabar);
  b->addWidget(BtnSalir);
  l->addLayout(b);
  connect(BtnGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(BtnSalir, &QPushButton::clicked, this, [this] { Salir(); });

  TQuarixTable& e = DM->Ejercicios;
  e.Refresh();
  localizado_ = LocalizaAbierto(e);
  if (!localizado_) return;
  // Years made before the scope existed get the whole year, stored at once.
  const int ano = std::atoi(DM->EjercicioActivo.c_str());
  TDateTime enero = 0, diciembre = 0;
  TryEncodeDate(ano, 1, 1, enero);
  TryEncodeDate(ano, 12, 31, diciembre);
  const std::pair<const char*, TDateTime> campos[] = {{"FechaInicial", enero},
                                                      {"FechaFinal", diciembre},
                                                      {"DiarioMinima", enero},
                                                      {"DiarioMaxima", diciembre}};
  bool cambia = false;
  for (const auto& [c, v] : campos)
    if (e.FieldByName(c)->IsNull()) {
      if (!cambia) e.Edit();
      cambia = true;
      e.FieldByName(c)->SetAsDateTime(v);
    }
  if (cambia) e.Post();
  EditFechaInicial->setDate(AQDate(e.FieldByName("FechaInicial")->AsDateTime()));
  EditFechaFinal->setDate(AQDate(e.FieldByName("FechaFinal")->AsDateTime()));
  EditDiarioMinima->setDate(AQDate(e.FieldByName("DiarioMinima")->AsDateTime()));
  EditDiarioMaxima->setDate(AQDate(e.FieldByName("DiarioMaxima")->AsDateTime()));
  EditDiarioMinima->setFocus();
}

bool TFormAmbito::Grabar() {
  const QString atencion = QStringLiteral("Atención:");
  if (EditDiarioMinima->date() < EditFechaInicial->date()) {
    MessageDlg(atencion,
               QStringLiteral("La fecha inicial del ámbito de trabajo no puede ser inferior a la "
                              "fecha inicial del ejercicio."),
               TMsgDlgType::mtInformation, mbOK);
    EditDiarioMinima->setFocus();
    return false;
  }
  if (EditDiarioMaxima->date() > EditFechaFinal->date()) {
    MessageDlg(atencion,
               QStringLiteral("La fecha final del ámbito de trabajo no puede ser superior a la "
                              "fecha final del ejercicio."),
               TMsgDlgType::mtInformation, mbOK);
    EditDiarioMaxima->setFocus();
    return false;
  }
  const TDateTime desde = ADate(EditDiarioMinima->date()), hasta = ADate(EditDiarioMaxima->date());
  if (!ValidaFechas(desde, hasta)) {
    EditDiarioMinima->setFocus();
    return false;
  }
  TQuarixTable& e = DM->Ejercicios;
  if (localizado_ && LocalizaAbierto(e)) {
    e.Edit();
    e.FieldByName("DiarioMinima")->SetAsDateTime(desde);
    e.FieldByName("DiarioMaxima")->SetAsDateTime(hasta);
    e.Post();
  }
  DM->InicioAmbito = desde;
  DM->FinAmbito = hasta;
  SetModalResult(mrOk);
  Close();
  return true;
}

void TFormAmbito::Salir() {
  SetModalResult(mrCancel);
  Close();
}

void RegistraFormAmbito() {
  RegisterFormClass(QStringLiteral("TFormAmbito"), [](QWidget* p) { return new TFormAmbito(p); });
}

}  // namespace quarix::app
