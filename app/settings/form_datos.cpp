/*
 * Lets the user pick the data folder and records it in an INI file. SetFicheroIni ties the window
 * to one INI and fills the box from it; the constructor already does so with a file in the current
 * directory, so a later call replaces both the file and the path shown. Saving checks the typed
 * folder in two steps and writes it to that same INI. A failed check or write returns early with
 * the window open, so mrOk is set only after the write.
 */
#include "app/settings/form_datos.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "app/settings/carpetas_raiz.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

// The root the program runs on when the INI names none: the one open now,
// else the INI's own folder when it holds a root's folders.
QString RaizPorDefecto(const QString& ficheroIni) {
  if (DM != nullptr && !DM->RutaDatos.empty()) return QString::fromStdString(DM->RutaDatos);
  // For /srv/datos/QUINTARAL.INI this tests /srv/datos. An empty answer from CarpetasQueFaltan
  // means that nothing is missing; with anything missing the result is empty and the box stays
  // blank.
  const QString carpeta = QFileInfo(ficheroIni).absolutePath();
  return CarpetasQueFaltan(carpeta).isEmpty() ? carpeta : QString();
}

}  // namespace

TFormDatos::TFormDatos(QWidget* parent)
    : TForm(QStringLiteral("TFormDatos"), QStringLiteral("FormDatos"), parent) {
  SetCaption(QStringLiteral("Configuración del Acceso a Datos"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Acceso a Datos"), 41));
  lay->addWidget(new QLabel(
      QStringLiteral("Seleccione la carpeta que contiene los datos de Quintaral"), this));
  ruta_ = new TPathEdit(TPathEdit::Kind::pkFolder, this);
  ruta_->setObjectName(QStringLiteral("EditRuta"));
  ruta_->SetDialogCaption(QStringLiteral("Carpeta de datos"));
  lay->addWidget(ruta_);
  auto* ayuda = new QTextEdit(this);
  ayuda->setObjectName(QStringLiteral("MemoAyuda"));
  ayuda->setReadOnly(true);
  ayuda->setPlainText(QStringLiteral(
      "Los datos pueden estar en este ordenador o en cualquier ordenador de la red local, en "
      "cualquier carpeta (por ejemplo /home/usuario/Datos).\n\nLa carpeta seleccionada debe "
      "contener las subcarpetas General, Empresa, Empresas, AEAT, Backup y Help.\n\nNo es "
      "necesario que la carpeta contenga el programa."));
  lay->addWidget(ayuda);
  auto* botones = new QHBoxLayout;
  auto* grabar = new QPushButton(QStringLiteral("Grabar"), this);
  grabar->setObjectName(QStringLiteral("BitBtnGrabar"));
  auto* salir = new QPushButton(QStringLiteral("Salir"), this);
  salir->setObjectName(QStringLiteral("BitBtnSalir"));
  botones->addWidget(grabar);
  botones->addWidget(salir);
  lay->addLayout(botones);
  connect(grabar, &QPushButton::clicked, this, [this] { BitBtnGrabarClick(); });
  SetButtonModalResult(salir, this, mrCancel);
  // Until the caller names another, the file the next start reads.
  SetFicheroIni(QDir::current().filePath(QStringLiteral("QUINTARAL.INI")));
}

// Each call overwrites the text in the box, so it has to come before the user types. The empty
// default of ReadString sends a missing key and a blank value to the same fallback, which is only
// displayed until the user saves.
void TFormDatos::SetFicheroIni(const QString& fichero) {
  ficheroIni_ = fichero;
  QString ruta =
      TIniFile(fichero).ReadString(QStringLiteral("FICHEROS"), QStringLiteral("RUTA:"), QString());
  // Without a root of its own in the INI the program works on a default
  // one: the box shows that folder rather than nothing.
  if (ruta.trimmed().isEmpty()) ruta = RaizPorDefecto(fichero);
  ruta_->SetText(ruta);
  ruta_->SetInitialDir(ruta_->Text());
}

void TFormDatos::BitBtnGrabarClick() {
  // The cleaned path is the one checked and stored: /srv/datos/../q/ becomes /srv/q. The messages
  // quote the text as typed.
  const QString ruta = QDir::cleanPath(ruta_->Text().trimmed());
  if (ruta_->Text().trimmed().isEmpty() || !QFileInfo(ruta).isDir()) {
    MessageDlg(QStringLiteral("Atención"),
               QStringLiteral("El directorio de datos ") + ruta_->Text().trimmed() +
                   QStringLiteral(" no existe."),
               TMsgDlgType::mtWarning, mbOK, this);
    ruta_->Edit()->setFocus();
    return;
  }
  // An existing folder is not enough: one that lacks any of the required subfolders is refused,
  // and the focus goes back to the box.
  const QString faltan = CarpetasQueFaltan(ruta);
  if (!faltan.isEmpty()) {
    MessageDlg(QStringLiteral("Atención"), MensajeCarpetasQueFaltan(faltan), TMsgDlgType::mtWarning,
               mbOK, this);
    ruta_->Edit()->setFocus();
    return;
  }
  try {
    // WriteString can throw EIniFileError; the return in the handler keeps the typed path on
    // screen for another try.
    TIniFile(ficheroIni_).WriteString(QStringLiteral("FICHEROS"), QStringLiteral("RUTA:"), ruta);
  } catch (const EIniFileError& e) {
    MessageDlg(QStringLiteral("Atención"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK,
               this);
    return;
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
