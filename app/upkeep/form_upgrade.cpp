/*
 * Upgrades each *.DAT table found under a root folder, subfolders included, from a modal window.
 * ActualizaRaiz sets Ruta before showing the form, and the work starts only when the accept button
 * is pressed. The click handler then runs the search, upgrades the tables one after another on the
 * same thread and gathers the failures. These are shown together at the end, before the window
 * closes.
 */
#include "app/upkeep/form_upgrade.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "engine/components/quarix_table.h"
#include "platform/ui/application.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/message_box.h"
#include "tools/files/hah_find_files.h"

namespace quarix::app {

namespace fs = std::filesystem;

TFormUpgrade::TFormUpgrade(QWidget* parent)
    : TForm(QStringLiteral("TFormUpgrade"), QStringLiteral("FormUpgrade"), parent) {
  SetCaption(QStringLiteral("Actualización Versión Ficheros"));
  auto* lay = new QVBoxLayout(this);
  auto* titulo = new QLabel(QStringLiteral("Actualización Versión Ficheros"), this);
  titulo->setObjectName(QStringLiteral("LabelTitulo"));
  lay->addWidget(titulo);
  for (const char* linea :
       {"Atención:", "El programa ha detectado que la versión de los ficheros es antigua.",
        "El programa actualizará automáticamente la versión de los ficheros.",
        "Dependiendo de la cantidad de información que contenga su programa",
        "este proceso puede ser largo. No lo interrumpa !"})
    lay->addWidget(new QLabel(QString::fromUtf8(linea), this));
  progreso_ = new QProgressBar(this);
  progreso_->setObjectName(QStringLiteral("ProgressBar1"));
  progreso_->setRange(0, 100);
  lay->addWidget(progreso_);
  auto* aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
  aceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
  aceptar->setDefault(true);
  lay->addWidget(aceptar);
  connect(aceptar, &QPushButton::clicked, this, [this] { BitBtnAceptarClick(); });
}

void TFormUpgrade::BitBtnAceptarClick() {
  THourglass reloj;
  ThahFindFiles buscador;
  buscador.SetInSubFolders(true);
  buscador.SetFileMask({"*.DAT"});
  buscador.SetSorted(false);
  buscador.SetPath(Ruta.toStdString());
  // Cleared on each run, so that Fallidas and Revisadas speak of the last one alone.
  fallidas_.clear();
  revisadas_ = 0;
  for (const std::string& linea : std::vector<std::string>(buscador.Execute())) {
    const fs::path fichero(linea);
    std::error_code ec;
    // A folder whose name fits the mask, or a file gone since the search, is passed over and not
    // counted; with ec the test does not throw.
    if (!fs::is_regular_file(fichero, ec)) continue;
    ++revisadas_;
    // A table that cannot be upgraded is named at the end; the others go on.
    try {
      TQuarixTable tabla;
      tabla.SetTableName(fichero.string());
      // The bar follows the table in hand, not the whole run; handling messages here keeps the
      // window painted during a long upgrade.
      tabla.OnUpgradeProgress = [this](db::TComponent*, const std::string&, std::uint16_t p) {
        progreso_->setValue(p);
        TApplication::ProcessMessages();
      };
      tabla.UpgradeTable();
    } catch (const std::exception& e) {
      fallidas_ << QString::fromStdString(linea) + QStringLiteral(": ") + ExceptionText(e);
    }
  }
  // Filled by hand, since a run with no tables, or whose last one failed, would leave the bar
  // short.
  progreso_->setValue(100);
  if (!fallidas_.isEmpty())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No se han podido actualizar los siguientes ficheros:\n") +
                   fallidas_.join(QLatin1Char('\n')),
               TMsgDlgType::mtError, mbOK, this);
  // mrOk means that the run ended, even with failures; Fallidas tells which tables were left.
  SetModalResult(mrOk);
}

void TFormUpgrade::ActualizaRaiz(const std::string& raiz) {
  THourglass reloj;
  TFormUpgrade f;
  f.Ruta = QString::fromStdString(raiz);
  f.ShowModal();
}

}  // namespace quarix::app
