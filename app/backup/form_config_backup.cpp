/*
 * Edits the backup settings: how often the user is asked for a copy, the automatic copy with its
 * period, password and folder, and the years to include. The constructor builds three tabs, links
 * each period group to its spin box and ends in Carga, which fills the controls from DM->Configu.
 * Habilita greys out what the check boxes switch off. Grabar validates first, then writes Configu,
 * the ini entry and the year marks through GrabaTreeView; Salir closes without writing.
 */
#include "app/backup/form_config_backup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/backup/arbol_ejercicios.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace quarix::app {

namespace {

const QString kAtencion = QStringLiteral("Atención:");

void Aviso(const QString& texto) { MessageDlg(kAtencion, texto, TMsgDlgType::mtInformation, mbOK); }

// Keeps a radio group and a period spin in step both ways.
void Enlaza(TRadioGroup* grupo, QSpinBox* dias, const std::vector<int>& tabla) {
  // The table is captured by value, so the handler doesn't depend on the argument's life.
  // "Especial" sits at index tabla.size(), one past the last entry, so picking it leaves the days
  // as they are.
  QObject::connect(grupo, &TRadioGroup::ItemIndexChanged, dias, [=](int i) {
    if (i >= 0 && i < static_cast<int>(tabla.size())) dias->setValue(tabla[i]);
  });
  // Looks the days up in the table and falls back to "Especial". With the request periods, 30
  // gives item 3 and 45 gives item 7; with the four automatic periods, 45 gives item 4.
  QObject::connect(dias, qOverload<int>(&QSpinBox::valueChanged), grupo, [=](int v) {
    int item = static_cast<int>(tabla.size());  // "Especial"
    for (std::size_t i = 0; i < tabla.size(); ++i)
      if (tabla[i] == v) item = static_cast<int>(i);
    if (grupo->ItemIndex() != item) {
      // Changing the item here must not come back through the handler above, so the group's
      // signals are held while it moves.
      const QSignalBlocker b(grupo);
      grupo->SetItemIndex(item);
    }
  });
}

// Created without a parent; the page takes ownership once the row's layout is added to the page's
// layout. Zero can be typed here, and Grabar refuses it when the period is in use.
QSpinBox* Periodo(const char* nombre) {
  auto* s = new QSpinBox;
  s->setObjectName(nombre);
  s->setRange(0, 999);
  return s;
}

}  // namespace

// Days for each item of RadioPeriodo, by position: index 1, "Semanal", is 7. The list must stay
// one shorter than the items, since the last, "Especial", has no days of its own. Being static,
// the vector outlives its callers' references.
const std::vector<int>& DiasPeriodoSolicitud() {
  static const std::vector<int> d{1, 7, 15, 30, 90, 180, 360};
  return d;
}
// The same pairing for RadioAutomatica: four periods against five items, "Especial" being the
// fifth.
const std::vector<int>& DiasPeriodoAutomatica() {
  static const std::vector<int> d{1, 7, 15, 30};
  return d;
}

TFormConfigBackup::TFormConfigBackup(QWidget* parent)
    : TForm(QStringLiteral("TFormConfigBackup"), QStringLiteral("FormConfigBackup"), parent) {
  SetCaption(QStringLiteral("Configuración copias de seguridad"));
  SetHelpContext(67);
  auto* raiz = new QVBoxLayout(this);
  PageControl = new TPageControl(this);
  PageControl->setObjectName("PageControl");
  // Every tab in sight: a page reached only through scroll arrows is missed.
  PageControl->tabBar()->setUsesScrollButtons(false);
  raiz->addWidget(PageControl);

  // The page names are also keys: Grabar passes them to SetActivePage to bring up the tab of a
  // rejected field, so a rename has to be made in both places.
  QWidget* p1 = PageControl->AddPage("TabCopias", QStringLiteral(" &Copias de Seguridad "));
  auto* l1 = new QVBoxLayout(p1);
  CheckObligar = new QCheckBox(
      QStringLiteral("Solicitar al usuario la realización de copias de seguridad. "), p1);
  CheckObligar->setObjectName("CheckObligar");
  l1->addWidget(CheckObligar);
  RadioPeriodo = new TRadioGroup(p1);
  RadioPeriodo->setObjectName("RadioPeriodo");
  RadioPeriodo->setTitle(QStringLiteral(" Periodicidad de la solicitud "));
  RadioPeriodo->SetItems({"Diaria", "Semanal", "Quincenal", "Mensual", "Trimestral", "Semestral",
                          "Anual", "Especial"});
  l1->addWidget(RadioPeriodo);
  auto* f1 = new QHBoxLayout;
  EditDias = Periodo("EditDias");
  f1->addWidget(new QLabel(QStringLiteral("Periodicidad:")));
  f1->addWidget(EditDias);
  f1->addWidget(new QLabel(QStringLiteral("días.")));
  f1->addStretch(1);
  l1->addLayout(f1);

  QWidget* p2 = PageControl->AddPage("TabAutomaticas", QStringLiteral("Copias &Automáticas  "));
  auto* l2 = new QVBoxLayout(p2);
  CheckAutomatica = new QCheckBox(QStringLiteral("Copias de seguridad automáticas"), p2);
  CheckAutomatica->setObjectName("CheckAutomatica");
  l2->addWidget(CheckAutomatica);
  RadioAutomatica = new TRadioGroup(p2);
  RadioAutomatica->setObjectName("RadioAutomatica");
  RadioAutomatica->setTitle(QStringLiteral("Periodicidad copias  de seguridad automáticas "));
  RadioAutomatica->SetItems({"Diaria", "Semanal", "Quincenal", "Mensual", "Especial"});
  l2->addWidget(RadioAutomatica);
  auto* f2 = new QHBoxLayout;
  EditDiasAutomatica = Periodo("EditDiasAutomatica");
  f2->addWidget(new QLabel(QStringLiteral("Periodicidad:")));
  f2->addWidget(EditDiasAutomatica);
  f2->addWidget(new QLabel(QStringLiteral("días.")));
  f2->addStretch(1);
  l2->addLayout(f2);
  CheckEncriptar = new QCheckBox(QStringLiteral("Encriptar copia"), p2);
  CheckEncriptar->setObjectName("CheckEncriptar");
  l2->addWidget(CheckEncriptar);
  l2->addWidget(new QLabel(QStringLiteral("Clave encriptado:")));
  EditClave = new QLineEdit(p2);
  EditClave->setObjectName("EditClave");
  EditClave->setMaxLength(25);
  l2->addWidget(EditClave);
  l2->addWidget(new QLabel(QStringLiteral(" Unidad y Carpeta de Destino ")));
  EditRuta = new QLineEdit(p2);
  EditRuta->setObjectName("EditRuta");
  EditRuta->setMaxLength(100);
  auto* fr = new QHBoxLayout;
  fr->addWidget(EditRuta);
  auto* elige = new QToolButton(p2);
  elige->setObjectName("BtnRuta");
  elige->setText("...");
  connect(elige, &QToolButton::clicked, this, [this] {
    TFileDialogRequest r;
    r.kind = TFileDialogKind::fdFolder;
    r.caption = QStringLiteral("Seleccione la carpeta de destino");
    r.initial_dir = EditRuta->text();
    r.parent = this;
    // A cancelled dialog leaves the path alone. Setting the text from code doesn't emit
    // editingFinished, so this assignment doesn't itself start the folder check in SalidaRuta.
    if (auto c = FolderDialog(r)) EditRuta->setText(*c);
  });
  connect(CheckAutomatica, &QCheckBox::toggled, elige, &QWidget::setEnabled);
  fr->addWidget(elige);
  l2->addLayout(fr);

  QWidget* p3 =
      PageControl->AddPage("TabEmpresas", QStringLiteral("Empresas a incluir en las copias "));
  auto* l3 = new QVBoxLayout(p3);
  auto* barra = new QHBoxLayout;
  TreeView = new TArbolEjercicios(p3);
  TreeView->setObjectName("TreeView");
  TreeView->setToolTip(
      QStringLiteral("Marque los ejercicios que desea incluir en sus copias automáticas"));
  const std::pair<const char*, std::function<void()>> botones[] = {
      {"Expandir", [this] { TreeView->Expandir(true); }},
      {"Contraer", [this] { TreeView->Expandir(false); }},
      {"Marcar todos", [this] { TreeView->MarcarTodos(true); }},
      {"Desmarcar todos", [this] { TreeView->MarcarTodos(false); }},
  };
  for (const auto& [texto, accion] : botones) {
    auto* b = new QToolButton(p3);
    b->setText(QString::fromUtf8(texto));
    b->setObjectName(QString::fromUtf8(texto).remove(' '));
    connect(b, &QToolButton::clicked, this, accion);
    barra->addWidget(b);
  }
  l3->addLayout(barra);
  l3->addWidget(TreeView);

  auto* pie = new QHBoxLayout;
  BtnGrabar = new QPushButton(QStringLiteral("&Grabar"), this);
  BtnGrabar->setObjectName("BtnGrabar");
  BtnSalir = new QPushButton(QStringLiteral("&Salir"), this);
  BtnSalir->setObjectName("BtnSalir");
  pie->addStretch();
  pie->addWidget(BtnGrabar);
  pie->addWidget(BtnSalir);
  raiz->addLayout(pie);

  // Linked before Carga runs, so that the stored days pick the matching radio item.
  Enlaza(RadioPeriodo, EditDias, DiasPeriodoSolicitud());
  Enlaza(RadioAutomatica, EditDiasAutomatica, DiasPeriodoAutomatica());
  for (QCheckBox* c : {CheckObligar, CheckAutomatica, CheckEncriptar})
    connect(c, &QCheckBox::toggled, this, [this] { Habilita(); });
  connect(EditRuta, &QLineEdit::editingFinished, this, [this] {
    // Moving to the exit button also ends the edit. Without this test, a user leaving with an
    // empty or missing folder would be stopped by a message first.
    if (!BtnSalir->hasFocus()) SalidaRuta();
  });
  connect(BtnGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(BtnSalir, &QPushButton::clicked, this, [this] { Salir(); });
  // Comes last because it writes to the controls of all three tabs and counts on the connections
  // above.
  Carga();
}

// Loads the stored settings into the controls, after a Refresh so that the row is read anew. Null
// periods become 30 days for the request and 1 day for the automatic copy.
void TFormConfigBackup::Carga() {
  TQuarixTable& c = DM->Configu;
  c.Refresh();
  CheckObligar->setChecked(c.FieldByName("OBLIGAR")->AsBoolean());
  // Starts at "Mensual", the item of the 30-day default. The days set next move it through Enlaza
  // if they differ: a stored 7 selects "Semanal" and a stored 45 "Especial".
  RadioPeriodo->SetItemIndex(3);
  EditDias->setValue(
      c.FieldByName("DiasBackup")->IsNull() ? 30 : c.FieldByName("DiasBackup")->AsInteger());
  CheckAutomatica->setChecked(c.FieldByName("AUTOMATICA")->AsBoolean());
  // Same order as above, starting at "Diaria", which matches the default of 1 day.
  RadioAutomatica->SetItemIndex(0);
  EditDiasAutomatica->setValue(
      c.FieldByName("DiasAutomatica")->IsNull() ? 1 : c.FieldByName("DiasAutomatica")->AsInteger());
  CheckEncriptar->setChecked(c.FieldByName("ENCRIPTAR")->AsBoolean());
  EditClave->setText(QString::fromStdString(c.FieldByName("ClaveEncriptado")->AsString()));
  EditRuta->setText(QString::fromStdString(c.FieldByName("Ruta")->AsString()));
  CargaTreeView();
  PageControl->setCurrentIndex(0);
  // Needed even though the check boxes are connected: toggled is emitted only on a change, so
  // boxes loaded as unchecked would leave their fields enabled.
  Habilita();
}

// Only enables or disables. The values of disabled fields are kept, and Grabar stores them as
// well. The password needs both the automatic copy and encryption to be on.
void TFormConfigBackup::Habilita() {
  const bool obligar = CheckObligar->isChecked(), automatica = CheckAutomatica->isChecked();
  RadioPeriodo->setEnabled(obligar);
  EditDias->setEnabled(obligar);
  for (QWidget* w : std::initializer_list<QWidget*>{RadioAutomatica, EditDiasAutomatica,
                                                    CheckEncriptar, EditRuta})
    w->setEnabled(automatica);
  EditClave->setEnabled(automatica && CheckEncriptar->isChecked());
}

void TFormConfigBackup::CargaTreeView() {
  TreeView->CargaTablas(DM->Empresas, DM->Ejercicios, true);
}

// Copies the image index of each year node into the Backup field of its row in DM->Ejercicios. It
// moves the cursor of that shared table and doesn't put it back.
void TFormConfigBackup::GrabaTreeView() {
  TQuarixTable& ejercicios = DM->Ejercicios;
  for (int e = 0; e < TreeView->topLevelItemCount(); ++e) {
    const QTreeWidgetItem* empresa = TreeView->topLevelItem(e);
    const std::string nombre = empresa->text(0).toStdString();
    for (int a = 0; a < empresa->childCount(); ++a) {
      const int imagen = TTreeView::ImageIndex(empresa->child(a));
      // Only indexes 2 and 3 are stored; a node showing another image leaves its row untouched.
      if (imagen != 2 && imagen != 3) continue;
      // The year is the first four characters of the node's text, whatever follows them.
      const std::string ano = empresa->child(a)->text(0).left(4).toStdString();
      for (ejercicios.First(); !ejercicios.Eof(); ejercicios.Next()) {
        // Company and year must both match, since the same year can exist under several companies.
        if (ejercicios.FieldByName("EMPRESA")->AsString() != nombre ||
            ejercicios.FieldByName("EJERCICIO")->AsString() != ano)
          continue;
        db::TField* b = ejercicios.FieldByName("Backup");
        // Rows that already hold the value aren't written again. Null is tested apart, so that an
        // unset field gets its first value whatever AsInteger would return for it.
        if (b->IsNull() || b->AsInteger() != imagen) {
          ejercicios.Edit();
          b->SetAsVariant(imagen);
          ejercicios.Post();
        }
        break;
      }
    }
  }
}

// Returns true only if the folder exists or has just been created. In the other cases the focus
// goes back to the path field, after a message or a declined question.
bool TFormConfigBackup::SalidaRuta() {
  const QString ruta = EditRuta->text().trimmed();
  if (ruta.isEmpty()) {
    Aviso(QStringLiteral("Debe introducir la unidad de destino."));
    EditRuta->setFocus();
    return false;
  }
  std::string carpeta = ruta.toStdString();
  // Only this working copy is changed: "D:\Copias" is tested as "D:/Copias", while the field keeps
  // what the user typed and Grabar stores that.
  for (char& ch : carpeta)
    if (ch == '\\') ch = '/';
  std::error_code ec;
  // The error_code form returns false for a path that can't be examined instead of throwing, so
  // such a path goes on to the question below.
  if (fs::is_directory(carpeta, ec)) return true;
  if (MessageDlg(QStringLiteral("Confirmación"),
                 QStringLiteral("El directorio indicado no existe, ¿Desea crearlo?"),
                 TMsgDlgType::mtConfirmation, mbOKCancel) != mrOk) {
    EditRuta->setFocus();
    return false;
  }
  // Creates just the last level: for D:/Copias/Diaria, D:/Copias must already exist, otherwise the
  // error message appears.
  if (!fs::create_directory(carpeta, ec) || ec) {
    MessageDlg(kAtencion, QStringLiteral("No se ha podido crear el directorio ") + ruta + ".",
               TMsgDlgType::mtError, mbOK);
    EditRuta->setFocus();
    return false;
  }
  MessageDlg(QStringLiteral("Atención"),
             QStringLiteral("El directorio ha sido creado correctamente"),
             TMsgDlgType::mtInformation, mbOK);
  return true;
}

// Returns false at the first failed check, before Edit, so a rejected form has written nothing.
// The path is only tested for being empty; whether the folder exists is SalidaRuta's concern.
bool TFormConfigBackup::Grabar() {
  auto falla = [this](const char* pagina, QWidget* campo, const QString& texto) {
    // The tab is changed before the focus is set, because a field on a hidden page can't receive
    // it. The focus also waits until the notice has closed.
    PageControl->SetActivePage(pagina);
    Aviso(texto);
    campo->setFocus();
    return false;
  };
  const bool automatica = CheckAutomatica->isChecked();
  if (CheckEncriptar->isChecked() && EditClave->text().isEmpty())
    return falla("TabAutomaticas", EditClave,
                 QStringLiteral("Debe introducir una clave para encriptar la copia de seguridad."));
  // Zero days is refused only while the automatic copy is on; with it off, 0 can be stored. The
  // request period below follows the same rule with its own check box.
  if (automatica && EditDiasAutomatica->value() == 0)
    return falla("TabAutomaticas", EditDiasAutomatica,
                 QStringLiteral("Debe introducir la periodicidad de las copias."));
  if (automatica && EditRuta->text().trimmed().isEmpty())
    return falla("TabAutomaticas", EditRuta,
                 QStringLiteral("Debe introducir la unidad de destino."));
  if (CheckObligar->isChecked() && EditDias->value() == 0)
    return falla(
        "TabCopias", EditDias,
        QStringLiteral("Debe introducir la periodicidad con la que solicitar las copias de "
                       "seguridad."));
  TQuarixTable& c = DM->Configu;
  // The assignments must stay between Edit and Post, which saves them together as one change to
  // the row.
  c.Edit();
  c.FieldByName("OBLIGAR")->SetAsBoolean(CheckObligar->isChecked());
  c.FieldByName("DiasBackup")->SetAsVariant(EditDias->value());
  c.FieldByName("AUTOMATICA")->SetAsBoolean(automatica);
  c.FieldByName("DiasAutomatica")->SetAsVariant(EditDiasAutomatica->value());
  c.FieldByName("ENCRIPTAR")->SetAsBoolean(CheckEncriptar->isChecked());
  c.FieldByName("ClaveEncriptado")->SetAsString(EditClave->text().toStdString());
  c.FieldByName("Ruta")->SetAsString(EditRuta->text().trimmed().toStdString());
  c.Post();
  // The folder is kept in the ini as well as in Configu, trimmed the same way in both; a change to
  // one has to reach the other.
  GrabaIni("BACKUP", "RUTA:", EditRuta->text().trimmed().toStdString());
  GrabaTreeView();
  SetModalResult(mrOk);
  Close();
  return true;
}

// Nothing needs undoing here, because the controls reach the tables only through Grabar.
void TFormConfigBackup::Salir() {
  SetModalResult(mrCancel);
  Close();
}

}  // namespace quarix::app
