/*
 * Edits the security settings in DM->Configu: whether the program asks for a code and how often
 * codes are to be renewed. The constructor puts the record in edit mode, binds the controls to it
 * and only then connects the signals. Protection enables renewal, and renewal enables the period
 * and the days; period and days update each other under cambiando_. The edit stays open until
 * Grabar posts it, or Salir or the destructor cancels it.
 */
#include "app/access/form_seguridad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {
// Days for the first four options of RadioGroupPeriodo, in the same order, so a change to one list
// needs the same change in the other.
const int kDiasPeriodo[] = {30, 90, 180, 360};
// Position of the free option, and also the number of fixed periods that the loop in DiasChange
// runs over.
constexpr int kEspecial = 4;
}  // namespace

TFormSeguridad::TFormSeguridad(QWidget* parent)
    : TForm(QStringLiteral("TFormSeguridad"), QStringLiteral("FormSeguridad"), parent) {
  SetCaption(QStringLiteral("Seguridad"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Seguridad"), 28));
  paginas_ = new TPageControl(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  lay->addWidget(paginas_);

  QWidget* sistema = paginas_->AddPage(QStringLiteral("TabSistema"), QStringLiteral(" &Sistema "));
  auto* laySis = new QVBoxLayout(sistema);
  // A picture, not a character: few fonts carry a padlock glyph.
  candado_ = new QLabel(sistema);
  candado_->setObjectName(QStringLiteral("ImageCandado"));
  CargaIcono(28, candado_);
  laySis->addWidget(candado_);
  acceso_ = new TDBCheckBox(sistema);
  acceso_->setObjectName(QStringLiteral("DBCheckBoxAcceso"));
  acceso_->setText(QStringLiteral("Acceso al programa protegido con una Clave de Acceso"));
  laySis->addWidget(acceso_);
  explicacion_ = new QLabel(sistema);
  explicacion_->setObjectName(QStringLiteral("LabelExplicacion"));
  explicacion_->setWordWrap(true);
  laySis->addWidget(explicacion_);
  auto* modificar = new QPushButton(QStringLiteral(" Modificar mi Clave de Acceso"), sistema);
  modificar->setObjectName(QStringLiteral("BitBtnModificar"));
  laySis->addWidget(modificar);

  QWidget* claves =
      paginas_->AddPage(QStringLiteral("TabClaves"), QStringLiteral("Claves de Acceso "));
  auto* layCla = new QVBoxLayout(claves);
  layCla->addWidget(new QLabel(
      QStringLiteral("Opción disponible sólo si tiene el acceso al programa PROTEGIDO."), claves));
  renovar_ = new TDBCheckBox(claves);
  renovar_->setObjectName(QStringLiteral("DBCheckBoxRenovar"));
  renovar_->setText(QStringLiteral("Solicitar renovación periódicamente."));
  layCla->addWidget(renovar_);
  periodo_ = new TRadioGroup(claves);
  periodo_->setObjectName(QStringLiteral("RadioGroupPeriodo"));
  periodo_->setTitle(QStringLiteral(" Periodicidad renovación"));
  periodo_->SetItems({QStringLiteral("Mensual"), QStringLiteral("Trimestral"),
                      QStringLiteral("Semestral"), QStringLiteral("Anual"),
                      QStringLiteral("Especial")});
  layCla->addWidget(periodo_);
  auto* fila = new QHBoxLayout;
  fila->addWidget(new QLabel(QStringLiteral("Renovar cada"), claves));
  dias_ = new TDBEdit(claves);
  dias_->setObjectName(QStringLiteral("DBEditDias"));
  dias_->SetMaxLength(3);
  fila->addWidget(dias_);
  fila->addWidget(new QLabel(QStringLiteral("días."), claves));
  layCla->addLayout(fila);

  auto* botones = new QHBoxLayout;
  auto* grabar = new QPushButton(QStringLiteral("&Grabar"), this);
  grabar->setObjectName(QStringLiteral("BitBtnGrabar"));
  auto* salir = new QPushButton(QStringLiteral("&Salir"), this);
  salir->setObjectName(QStringLiteral("BitBtnSalir"));
  botones->addWidget(grabar);
  botones->addWidget(salir);
  lay->addLayout(botones);

  TQuarixTable& c = DM->Configu;
  c.Refresh();
  c.Edit();
  acceso_->SetDataSource(&DM->DS_Configu);
  acceso_->SetDataField(QStringLiteral("ACCESO"));
  renovar_->SetDataSource(&DM->DS_Configu);
  renovar_->SetDataField(QStringLiteral("RENOVAR"));
  dias_->SetDataSource(&DM->DS_Configu);
  dias_->SetDataField(QStringLiteral("DiasPassword"));

  // Connected after the fields are bound, so that binding the stored values does not run the
  // handlers; two of them are called by hand at the end.
  connect(acceso_, &QCheckBox::toggled, this, [this] { CheckAccesoClick(); });
  connect(renovar_, &QCheckBox::toggled, this, [this] { CheckRenovarClick(); });
  connect(periodo_, &TRadioGroup::ItemIndexChanged, this, [this](int i) { PeriodoClick(i); });
  connect(dias_, &QLineEdit::textChanged, this, [this] { DiasChange(); });
  connect(grabar, &QPushButton::clicked, this, [this] { BitBtnGrabarClick(); });
  connect(salir, &QPushButton::clicked, this, [this] { BitBtnSalirClick(); });
  connect(modificar, &QPushButton::clicked, this, [] {
    // The code change works on DM->Password, so it does not touch the edit pending here on
    // DM->Configu.
    std::unique_ptr<TForm> cambio(CreateForm(QStringLiteral("TFormCambioPassword")));
    if (cambio) cambio->ShowModal();
  });
  connect(paginas_, &QTabWidget::currentChanged, this,
          [this](int i) { SetHelpContext(i == 0 ? 350 : 337); });
  paginas_->setCurrentIndex(0);
  // Selecting a page that is already current emits no signal, so the context of the first page is
  // set directly.
  SetHelpContext(350);
  // These calls bring the enabled states, the explanation and the selected period into line with
  // the record; with 90 days stored, Trimestral is selected.
  CheckAccesoClick();
  DiasChange();
}

TFormSeguridad::~TFormSeguridad() {
  // Covers closing the window by other means than the two buttons: an edit still open is
  // cancelled, so half-made changes do not linger in DM->Configu.
  if (DM && DM->Configu.State() != db::dsBrowse && DM->Configu.Active()) DM->Configu.Cancel();
}

void TFormSeguridad::CheckAccesoClick() {
  const bool protegido = acceso_->isChecked();
  candado_->setVisible(protegido);
  explicacion_->setText(
      protegido ? QStringLiteral("Al iniciar el programa se solicitará la clave de acceso, y cada "
                                 "usuario accederá sólo a lo que permita su nivel.")
                : QStringLiteral("El programa no solicitará ninguna clave de acceso: cualquier "
                                 "persona con acceso al ordenador podrá ejecutarlo y acceder a "
                                 "los datos."));
  if (!protegido && renovar_->isChecked()) {
    // Turning protection off also turns renewal off, both in the record and in the box. FindField
    // is checked for null, so a table without RENOVAR is tolerated.
    if (db::TField* f = DM->Configu.FindField("RENOVAR")) f->SetAsVariant(db::Variant(false));
    renovar_->setChecked(false);
  }
  // The enabled state goes first because CheckRenovarClick reads it to decide on the period and
  // the days.
  renovar_->setEnabled(protegido);
  CheckRenovarClick();
}

void TFormSeguridad::CheckRenovarClick() {
  const bool activo = renovar_->isEnabled() && renovar_->isChecked();
  periodo_->setEnabled(activo);
  dias_->setEnabled(activo);
}

// The fixed periods fill in the days, so Trimestral (index 1) writes 90; Especial leaves the days
// as typed. The flag stops the setText below from coming back through DiasChange.
void TFormSeguridad::PeriodoClick(int indice) {
  if (cambiando_ || indice < 0 || indice >= kEspecial) return;
  cambiando_ = true;
  DM->Configu.FieldByName("DiasPassword")->SetAsVariant(db::Variant(kDiasPeriodo[indice]));
  dias_->setText(QString::number(kDiasPeriodo[indice]));
  cambiando_ = false;
}

void TFormSeguridad::DiasChange() {
  if (cambiando_) return;
  cambiando_ = true;
  const int dias = dias_->text().trimmed().toInt();
  // Especial stands unless a fixed period matches: 180 selects index 2, while 45 stays at 4. Empty
  // or non-numeric text was read as 0 and so stays at 4 too.
  int indice = kEspecial;
  for (int i = 0; i < kEspecial; ++i)
    if (kDiasPeriodo[i] == dias) indice = i;
  periodo_->SetItemIndex(indice);
  cambiando_ = false;
}

void TFormSeguridad::BitBtnGrabarClick() {
  TQuarixTable& c = DM->Configu;
  // The days typed may still be only in the field.
  const int dias = dias_->text().trimmed().toInt();
  c.FieldByName("DiasPassword")->SetAsVariant(db::Variant(dias));
  // An empty, zero or unreadable number of days with renewal on stops the save; the form turns to
  // the second page and the record stays in edit for another try.
  if (renovar_->isChecked() && dias == 0) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Debe introducir la periodicidad con la que se solicitará la "
                              "renovación de las claves de acceso"),
               TMsgDlgType::mtInformation, mbOK, this);
    paginas_->setCurrentIndex(1);
    dias_->setFocus();
    return;
  }
  c.Post();
  SetModalResult(mrOk);
}

void TFormSeguridad::BitBtnSalirClick() {
  DM->Configu.Cancel();
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
