/*
 * Shows the start window, where the user picks a folder, chooses whether sub-folders count, and
 * starts a repair or an upgrade. The constructor builds the widgets from top to bottom and ends
 * with FormCreate, which fills in the current folder and the engine's version. Both start buttons
 * lead to EjecutaProceso, which hands the choices to a new TDBRepairForm and waits until it
 * closes. The tables themselves are treated by that form, not here.
 */
#include "repair/form1.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/components/quarix_table.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/controls/gradient_panel.h"
#include "repair/db_repair_form.h"
#include "repair/title_panel.h"

namespace quarix {

namespace {

QPushButton* Boton(QWidget* parent, const QString& name, const QString& caption,
                   const QString& hint) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  return button;
}

// The band along the bottom of the start window.
QLabel* Franja(QWidget* parent) {
  QPixmap p(600, 12);
  QPainter painter(&p);
  QLinearGradient g(0, 0, p.width(), 0);
  g.setColorAt(0, QColor(0, 0, 128));
  g.setColorAt(1, QColor(200, 30, 30));
  // A new QPixmap has undefined content, so the gradient has to cover its whole area. The label
  // then stretches the 600 by 12 picture to whatever size the layout gives it.
  painter.fillRect(p.rect(), g);
  auto* label = new QLabel(parent);
  label->setObjectName("Image2");
  label->setPixmap(p);
  label->setScaledContents(true);
  return label;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm("TForm1", "Form1", parent) {
  SetCaption(QStringLiteral("Reparación de Ficheros Belmarc"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  // palette() returns a read-only reference, so a copy is changed and set back.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  resize(560, 330);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const TPanelTitulo titulo = CreaPanelTitulo(this, QStringLiteral("Reparación de ficheros"), true);
  labelVersion_ = titulo.version;
  column->addWidget(titulo.panel);

  draw3D1_ = new TGradientPanel(this);
  draw3D1_->setObjectName("Draw3D1");
  draw3D1_->SetColors(QColor(255, 255, 255), QColor(214, 226, 247), QColor(102, 146, 217));
  draw3D1_->SetDirection(TGradientDirection::gdTopBottom);
  auto* inner = new QVBoxLayout(draw3D1_);
  auto* label3 = new QLabel(
      QStringLiteral("Seleccione la carpeta que contiene los archivos a reparar (Haga clic en la "
                     "carpeta...)"),
      draw3D1_);
  label3->setObjectName("Label3");
  label3->setWordWrap(true);
  inner->addWidget(label3);
  editDirectorio_ = new TFolderEdit(draw3D1_);
  editDirectorio_->setObjectName("EditDirectorio");
  inner->addWidget(editDirectorio_);
  checkBoxSubdirectorios_ = new QCheckBox(QStringLiteral("Incluir subdirectorios"), draw3D1_);
  checkBoxSubdirectorios_->setObjectName("CheckBoxSubdirectorios");
  // Ticked at the start, which agrees with the default of subdirectorios_ in TDBRepairForm.
  checkBoxSubdirectorios_->setChecked(true);
  inner->addWidget(checkBoxSubdirectorios_);
  auto* buttons = new QHBoxLayout;
  QPushButton* button1 =
      Boton(draw3D1_, "Button1", QStringLiteral("Iniciar Reparación"),
            QStringLiteral("Revisa y repara todos los ficheros Quarix incluidos en el directorio "
                           "seleccionado"));
  QPushButton* button2 =
      Boton(draw3D1_, "Button2", QStringLiteral("Iniciar Actualización"),
            QStringLiteral("Actualiza los ficheros a la última versión disponible de Quarix"));
  QPushButton* button4 =
      Boton(draw3D1_, "Button4", QStringLiteral("Salir"), QStringLiteral("Salir de la aplicación"));
  connect(button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  buttons->addWidget(button1);
  buttons->addWidget(button2);
  // The stretch takes up the spare width and keeps "Salir" at the right edge, away from the two
  // start buttons.
  buttons->addStretch(1);
  buttons->addWidget(button4);
  inner->addLayout(buttons);
  column->addWidget(draw3D1_, 1);
  column->addWidget(Franja(this));

  quarixTable1_ = std::make_unique<TQuarixTable>();
  quarixTable1_->SetName("QuarixTable1");

  // Must stay last: it writes to editDirectorio_ and labelVersion_ and asks quarixTable1_ for the
  // engine version, so all three have to be set.
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  // Proposes the folder the program was started in, so starting it from the data folder saves the
  // user the choice.
  editDirectorio_->SetText(QDir::currentPath());
  labelVersion_->setText(QStringLiteral("v. ") +
                         QString::fromStdString(quarixTable1_->EngineVersion()));
}

// Opens a run window for one job, with true for an upgrade and false for a repair. The mode,
// folder and sub-folder choice have to be set before ShowModal, which returns when the window is
// closed. The work begins when the user presses "Iniciar" there, not on opening.
void TForm1::EjecutaProceso(bool actualizacion) {
  // A new form for each job starts with zero counts and a fresh report. The unique_ptr destroys it
  // on return, and Qt then removes it from its parent's children, so it is not deleted twice.
  auto form = std::make_unique<TDBRepairForm>(this);
  form->EstableceModo(actualizacion);
  form->SetDirectorio(editDirectorio_->Text());
  form->SetSubdirectorios(checkBoxSubdirectorios_->isChecked());
  form->ShowModal();
}

void TForm1::Button1Click() { EjecutaProceso(false); }

void TForm1::Button2Click() { EjecutaProceso(true); }

void TForm1::Button4Click() { Close(); }

}  // namespace quarix
