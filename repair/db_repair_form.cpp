/*
 * Runs a repair or an upgrade over the table files of one folder and writes what happens into a
 * list on the window. The caller sets the mode, folder and sub-folder choice first; "Iniciar" then
 * calls StartActionExecute, which has ProcesaFicheros find and treat the files one by one, adds
 * the totals and offers to save the list. While a file is being treated, the engine reports back
 * through the table's callbacks. The loop runs on the window's thread, so the list and the bar are
 * repainted explicitly.
 */
#include "repair/db_repair_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "engine/components/disk_files.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"
#include "platform/db/charset.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "repair/report_file.h"
#include "repair/title_panel.h"
#include "tools/files/texto_error.h"
#include "tools/files/traduccion_informe.h"

namespace quarix {

namespace {

const QString kLineaFinal(54, QLatin1Char('-'));

// The folder on disk that the typed name means, found whatever its letter
// case; empty when there is none.
std::string CarpetaExistente(const QString& typed) {
  // The typed text is trimmed and converted from UTF-8 to code page 1252 before SystemPath
  // resolves it. A path that leads to a plain file gives an empty result, just like a missing one.
  const std::string wanted = typed.trimmed().toStdString();
  if (wanted.empty()) return std::string();
  const std::string path = SystemPath(Utf8ToCp1252(wanted));
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return path;
}

// Ties a button to an action: a click triggers the action, and a later change of the action's
// enabled state is copied to the button. Code therefore switches the action and leaves the button
// alone. The caption is read once, here.
QPushButton* Boton(QWidget* parent, const QString& name, QAction* action) {
  auto* button = new QPushButton(action->text(), parent);
  button->setObjectName(name);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button,
                   [button, action] { button->setEnabled(action->isEnabled()); });
  return button;
}

}  // namespace

TDBRepairForm::TDBRepairForm(QWidget* parent) : TForm("TDBRepairForm", "DBRepairForm", parent) {
  // The title bar gets no close button, so the user leaves through endAction_, which a run keeps
  // disabled.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(600, 440);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const TPanelTitulo titulo = CreaPanelTitulo(this, QString(), false);
  labelTitulo_ = titulo.titulo;
  column->addWidget(titulo.panel);

  draw3D2_ = new TGradientPanel(this);
  draw3D2_->setObjectName("Draw3D2");
  draw3D2_->SetColors(QColor(255, 255, 255), QColor(214, 226, 247), QColor(102, 146, 217));
  draw3D2_->SetDirection(TGradientDirection::gdTopBottom);
  auto* inner = new QVBoxLayout(draw3D2_);
  reportListBox_ = new QListWidget(draw3D2_);
  reportListBox_->setObjectName("ReportListBox");
  inner->addWidget(reportListBox_);
  column->addWidget(draw3D2_, 1);

  startAction_ = new QAction(QStringLiteral("Iniciar"), this);
  startAction_->setObjectName("StartAction");
  endAction_ = new QAction(QStringLiteral("Salir"), this);
  endAction_->setObjectName("EndAction");
  // "Salir" is the window's cancel button: Esc presses it while it is enabled.
  endAction_->setShortcut(QKeySequence(Qt::Key_Escape));
  endAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(endAction_);
  connect(startAction_, &QAction::triggered, this, [this] { StartActionExecute(); });
  connect(endAction_, &QAction::triggered, this, [this] { EndActionExecute(); });

  auto* bottom = new QHBoxLayout;
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("ProgressBar");
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  bottom->addWidget(progressBar_, 1);
  startButton_ = Boton(this, "StartButton", startAction_);
  startButton_->setDefault(true);
  endButton_ = Boton(this, "EndButton", endAction_);
  bottom->addWidget(startButton_);
  bottom->addWidget(endButton_);
  bottom->setContentsMargins(8, 4, 8, 8);
  column->addLayout(bottom);

  session_ = std::make_unique<TQuarixSession>();
  // The automatic name must be switched on before SessionName() is read below, since the table is
  // tied to its session by that name.
  session_->SetAutoSessionName(true);
  session_->SetKeepConnections(false);
  quarixTable_ = std::make_unique<TQuarixTable>();
  quarixTable_->SetName("QuarixTable");
  quarixTable_->SetSessionName(session_->SessionName());
  quarixTable_->OnRepairProgress = [this](db::TComponent* sender, const std::string& step,
                                          std::uint16_t percent) {
    QuarixTableRepairProgress(sender, step, percent);
  };
  // One function serves both logs, so repair and upgrade messages pass through the same
  // translation into the report.
  const auto log = [this](db::TComponent* sender, const std::string& message) {
    QuarixTableRepairLog(sender, message);
  };
  quarixTable_->OnRepairLog = log;
  quarixTable_->OnUpgradeLog = log;

  ficheros_.SetFileMask({"*.dat"});
  ficheros_.SetSorted(false);

  // Comes last because EstableceModo writes to the list and the title label, which must exist by
  // then.
  FormCreate();
}

TDBRepairForm::~TDBRepairForm() = default;

void TDBRepairForm::FormCreate() { EstableceModo(false); }

// Switches between repair and upgrade and starts the report afresh, so calling it discards the
// lines gathered so far. The constructor selects repair; a caller that wants an upgrade calls it
// again before the run.
void TDBRepairForm::EstableceModo(bool actualizacion) {
  actualizacion_ = actualizacion;
  reportListBox_->clear();
  if (actualizacion) {
    SetCaption(QStringLiteral("Actualización de Ficheros"));
    AnadeLinea(QStringLiteral("Pulse \"Iniciar\" para iniciar la actualización..."));
  } else {
    SetCaption(QStringLiteral("Reparación de Ficheros"));
    AnadeLinea(QStringLiteral("Pulse \"Iniciar\" para iniciar la reparación..."));
  }
  labelTitulo_->setText(Caption());
}

void TDBRepairForm::AnadeLinea(const QString& text) {
  reportListBox_->addItem(text);
  // Making the new line current scrolls it into view, so the list follows the run.
  reportListBox_->setCurrentRow(reportListBox_->count() - 1);
}

// The list widget is the one store of the report, so this returns exactly the lines on show, in
// order. Clearing the list, as a new run does, loses the earlier report.
QStringList TDBRepairForm::Informe() const {
  QStringList lines;
  for (int i = 0; i < reportListBox_->count(); ++i) lines << reportListBox_->item(i)->text();
  return lines;
}

// Does one whole run: locks "Salir", resets the report and the counters, treats the files, and
// writes the totals. "Salir" is disabled first so that the window cannot be left through it
// halfway, and is enabled again before the offer to save, by which time the totals are already in
// the list.
void TDBRepairForm::StartActionExecute() {
  endAction_->setEnabled(false);
  reportListBox_->clear();
  AnadeLinea(QStringLiteral("INICIO"));
  AnadeLinea(QString(10, QLatin1Char('-')));
  procesados_ = 0;
  errores_ = 0;
  enUso_ = 0;
  try {
    ProcesaFicheros();
  } catch (...) {
    // The loop catches every table's failure; this only keeps "Salir"
    // usable should anything else break the run.
    endAction_->setEnabled(true);
    throw;
  }
  AnadeLinea(QStringLiteral("P R O C E S O  F I N A L I Z A D O"));
  AnadeLinea(kLineaFinal);
  AnadeLinea(QStringLiteral("Total ficheros revisados: ") + QString::number(procesados_));
  AnadeLinea(QStringLiteral("Errores (posibles ficheros .Dat no Quarix): ") +
             QString::number(errores_));
  // Tables another program holds were not looked at: they are no fault of
  // the files, and the way forward is to close that program.
  if (enUso_ > 0)
    AnadeLinea(QStringLiteral("Tablas en uso por otro programa, sin revisar: ") +
               QString::number(enUso_) +
               QStringLiteral(". Cierre Quintaral y vuelva a ejecutar el proceso."));
  AnadeLinea(kLineaFinal);
  endAction_->setEnabled(true);
  OfreceGrabarInforme();
}

void TDBRepairForm::ProcesaFicheros() {
  std::vector<std::string> lista;
  const std::string carpeta = CarpetaExistente(directorio_);
  // A folder that does not exist gives an empty list: the finder would
  // otherwise search the folder it had before.
  if (!carpeta.empty()) {
    ficheros_.SetPath(carpeta);
    ficheros_.SetInSubFolders(subdirectorios_);
    lista = ficheros_.Execute();
  }
  for (const std::string& fichero : lista) {
    // The bar shows the progress of one table, not of the whole list, so it goes back to zero for
    // each file.
    progressBar_->setValue(0);
    const QString path = QString::fromStdString(fichero);
    AnadeLinea((actualizacion_ ? QStringLiteral("Actualizando ") : QStringLiteral("Examinando ")) +
               path + QStringLiteral("..."));
    // Counted before the attempt, so the total includes failures and tables in use. Ten files with
    // two failures and one table in use give 10, 2 and 1; the seven that went through are not
    // stated separately.
    ++procesados_;
    reportListBox_->repaint();
    // Each file has its own try block, so a table that fails adds a line to the report and the
    // loop goes on with the next one.
    try {
      quarixTable_->SetTableName(fichero);
      quarixTable_->SetExclusive(true);
      if (actualizacion_)
        quarixTable_->UpgradeTable();
      else
        quarixTable_->RepairTable(false);
    } catch (const std::exception& e) {
      // The summary counts it; the line says which table was left as it
      // was, and why.
      if (EsTablaEnUso(e))
        ++enUso_;
      else
        ++errores_;
      AnadeLinea(QStringLiteral("Error: ") +
                 TextoError(e, QString::fromStdString(carpeta), TLectorError::leRepara));
    } catch (...) {
      ++errores_;
      AnadeLinea(QStringLiteral("Error: error desconocido"));
    }
    // The empty line closes the block of each file, whether it succeeded or failed.
    AnadeLinea(QString());
  }
}

void TDBRepairForm::QuarixTableRepairProgress(db::TComponent*, const std::string&,
                                              std::uint16_t percentDone) {
  // Values are percentages for the 0 to 100 range set in the constructor; QProgressBar ignores a
  // value outside its range.
  progressBar_->setValue(percentDone);
  // Painted at once: the run keeps the window's thread until it ends.
  progressBar_->repaint();
}

void TDBRepairForm::QuarixTableRepairLog(db::TComponent*, const std::string& logMessage) {
  // Engine messages are translated before they enter the list, so a saved report holds the
  // translated text.
  AnadeLinea(TraduceLineaInforme(QString::fromStdString(logMessage)));
}

void TDBRepairForm::EndActionExecute() { Close(); }

// Asks whether to keep the report, then where. An answer other than Yes ends it, and so does a
// cancelled file dialog; neither shows a message. Once a destination is chosen, the user is told
// whether the writing worked.
void TDBRepairForm::OfreceGrabarInforme() {
  const QString pregunta =
      actualizacion_ ? QStringLiteral("Actualización finalizada. ¿Quiere guardar el informe?")
                     : QStringLiteral("Reparación finalizada. ¿Quiere grabar el informe?");
  if (MessageDlg(QStringLiteral("Confirmación"), pregunta, TMsgDlgType::mtConfirmation, mbYesNo,
                 this) != mrYes)
    return;
  TFileDialogRequest saveDialog;
  saveDialog.kind = TFileDialogKind::fdSave;
  // The folder repaired, where the user looks for what happened to it; the
  // home folder when that one cannot be written. Never the program's own
  // folder, which a user seldom may write.
  const std::string repaired = CarpetaExistente(directorio_);
  saveDialog.initial_dir = !repaired.empty() && ::access(repaired.c_str(), W_OK) == 0
                               ? QString::fromStdString(repaired)
                               : QDir::homePath();
  // A full path, so the dialog opens with both folder and name proposed: for a repair with the
  // home folder /home/ana it is /home/ana/REPARACION.LOG.
  saveDialog.file_name =
      saveDialog.initial_dir + "/" +
      (actualizacion_ ? QStringLiteral("ACTUALIZACION.LOG") : QStringLiteral("REPARACION.LOG"));
  saveDialog.default_suffix = QStringLiteral("log");
  saveDialog.parent = this;
  const std::optional<QString> destino = SaveFileDialog(saveDialog);
  if (!destino) return;
  // The report is read from the list at this moment, so the file includes the totals added at the
  // end of the run.
  if (GrabaInforme(Informe(), *destino))
    MessageDlg(QStringLiteral("Información"), QStringLiteral("Informe grabado."),
               TMsgDlgType::mtInformation, mbOK, this);
  else
    MessageDlg(QStringLiteral("Información"), QStringLiteral("No se puede grabar el informe."),
               TMsgDlgType::mtInformation, mbOK, this);
}

}  // namespace quarix
