// The run window: repairs or upgrades, one after the other, every "*.dat"
// table file of the chosen folder (and its sub-folders when asked), each
// opened exclusively, with the engine's messages as a running report, the
// progress of the table being repaired, a summary of files and failures,
// and the report saved as a text file on request.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/form.h"
#include "tools/files/hah_find_files.h"

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace quarix {

namespace db {
class TComponent;
}
class TGradientPanel;
class TQuarixSession;
class TQuarixTable;

class TDBRepairForm : public TForm {
  Q_OBJECT

 public:
  explicit TDBRepairForm(QWidget* parent = nullptr);
  ~TDBRepairForm() override;

  // The folder and the sub-folder choice of the start window.
  void SetDirectorio(const QString& folder) { directorio_ = folder; }
  const QString& Directorio() const { return directorio_; }
  void SetSubdirectorios(bool value) { subdirectorios_ = value; }
  bool Subdirectorios() const { return subdirectorios_; }

  // False repair, true upgrade.
  void EstableceModo(bool actualizacion);
  bool Actualizacion() const { return actualizacion_; }
  void AnadeLinea(const QString& text);

  void StartActionExecute();
  void ProcesaFicheros();
  void QuarixTableRepairProgress(db::TComponent* sender, const std::string& step,
                                 std::uint16_t percentDone);
  void QuarixTableRepairLog(db::TComponent* sender, const std::string& logMessage);
  void EndActionExecute();

  std::int32_t FicherosProcesados() const { return procesados_; }
  std::int32_t FicherosErroneos() const { return errores_; }
  std::int32_t FicherosEnUso() const { return enUso_; }
  QStringList Informe() const;

  QListWidget* ReportListBox() const { return reportListBox_; }
  QProgressBar* ProgressBar() const { return progressBar_; }
  QAction* StartAction() const { return startAction_; }
  QAction* EndAction() const { return endAction_; }
  TQuarixTable& QuarixTable() const { return *quarixTable_; }
  ThahFindFiles& Ficheros() { return ficheros_; }

 private:
  void FormCreate();
  void OfreceGrabarInforme();

  QLabel* labelTitulo_ = nullptr;
  TGradientPanel* draw3D2_ = nullptr;
  QListWidget* reportListBox_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* endButton_ = nullptr;
  QAction* startAction_ = nullptr;
  QAction* endAction_ = nullptr;
  // The table's own session keeps no folder open once its tables are done,
  // however many folders a tree holds; it outlives the table.
  std::unique_ptr<TQuarixSession> session_;
  std::unique_ptr<TQuarixTable> quarixTable_;
  ThahFindFiles ficheros_;

  QString directorio_;
  bool subdirectorios_ = true;
  bool actualizacion_ = false;
  std::int32_t procesados_ = 0;
  std::int32_t errores_ = 0;
  std::int32_t enUso_ = 0;
};

}  // namespace quarix
