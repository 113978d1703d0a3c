/*
 * Shows the window that announces the schema update, runs it on the current folder and reports how
 * it ended. Aceptar does the work inside the click handler, with ActualizaFicheros calling back to
 * show each step. Success closes the window with mrOk; failure reveals Salir, which closes it with
 * mrAbort. Both set the modal result before Close, since the close query refuses while it is
 * mrNone.
 */
#include "app/upkeep/form_actualiza.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/upkeep/actualiza_ficheros.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

TFormActualiza::TFormActualiza(QWidget* parent)
    : TForm(QStringLiteral("TFormActualiza"), QStringLiteral("FormActualiza"), parent),
      raiz_(QDir::currentPath().toStdString()) {
  SetCaption(QStringLiteral("Actualización Estructura Ficheros"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* l = new QVBoxLayout(this);
  for (const char* t : {"Actualización Estructura Ficheros", "Atención:",
                        "El programa ha detectado que la versión de los ficheros es más",
                        "antigua que la versión del programa. ",
                        "El programa actualizará automáticamente la estructura de los ficheros.",
                        "Dependiendo de la cantidad de información que contenga su programa",
                        "este proceso puede ser largo. No lo interrumpa !"})
    l->addWidget(new QLabel(QString::fromUtf8(t), this));
  LabelAccion = new QLabel(this);
  LabelAccion->setObjectName("LabelAccion");
  l->addWidget(LabelAccion);
  auto* b = new QHBoxLayout;
  BtnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
  BtnAceptar->setObjectName("BtnAceptar");
  BtnAceptar->setDefault(true);
  BtnSalir = new QPushButton(QStringLiteral("Salir"), this);
  BtnSalir->setObjectName("BtnSalir");
  // Hidden until an update fails, so there is no way out of the window before or during the work.
  BtnSalir->setVisible(false);
  b->addStretch();
  b->addWidget(BtnAceptar);
  b->addWidget(BtnSalir);
  l->addLayout(b);
  connect(BtnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
  connect(BtnSalir, &QPushButton::clicked, this, [this] { Salir(); });
  // Only the buttons close it.
  on_close_query = [this] { return ModalResult() != mrNone; };
}

void TFormActualiza::Aceptar() {
  // Stays disabled after a failure too: the update cannot be repeated from this window, and Salir
  // is the one button left.
  BtnAceptar->setEnabled(false);
  std::vector<std::string> avisos;
  try {
    ActualizaFicheros(
        raiz_,
        [this](const std::string& t) {
          LabelAccion->setText(QString::fromStdString(t));
          LabelAccion->repaint();
          // The update runs in the interface thread, so the label needs this to be painted. User
          // input is held back, so no click or key can reach the window in the middle of a step.
          QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        &avisos);
  } catch (const std::exception& e) {
    // The warnings gathered so far are not shown on this path; the error takes their place.
    MessageDlg(QStringLiteral("Error"), ExceptionText(e), TMsgDlgType::mtError, mbOK);
    BtnSalir->setVisible(true);
    BtnSalir->setEnabled(true);
    return;
  }
  // Skipped companies do not make the update fail: each gets its own warning, then the success
  // message follows and the result is still mrOk.
  for (const auto& a : avisos)
    MessageDlg(QStringLiteral("Atención"), QString::fromStdString(a), TMsgDlgType::mtWarning, mbOK);
  MessageDlg(QStringLiteral("Atención"),
             QStringLiteral("Los ficheros han sido actualizados correctamente."),
             TMsgDlgType::mtInformation, mbOK);
  SetModalResult(mrOk);
  Close();
}

void TFormActualiza::Salir() {
  MessageDlg(
      QStringLiteral("Atención"),
      QStringLiteral("La actualización de ficheros no ha terminado. El programa finalizará."),
      TMsgDlgType::mtError, mbOK);
  // mrAbort tells the caller of the modal window that the files were not brought up to date.
  SetModalResult(mrAbort);
  Close();
}

void RegistraFormActualiza() {
  RegisterFormClass(QStringLiteral("TFormActualiza"),
                    [](QWidget* p) { return new TFormActualiza(p); });
}

}  // namespace quarix::app
