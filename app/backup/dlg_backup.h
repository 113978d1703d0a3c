// The backup dialog: manual backup, restore (whole years or one entry),
// the tracking list of copies and the automatic copy, by mode.
#pragma once

#include <memory>

#include "app/backup/archivo_zip.h"
#include "app/common/ventanas_registradas.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace quarix {
class TPageControl;
}

namespace quarix::app {

class TArbolEjercicios;
class TCopiaRestaurar;

class TDlgBackup : public TForm, public IVentanaCopias {
  Q_OBJECT

 public:
  explicit TDlgBackup(QWidget* parent = nullptr);
  ~TDlgBackup() override;

  // "BACKUP", "RESTORE", "SEGUIMIENTO" or "AUTOMATICA", before showing.
  void SetModo(const QString& modo) override;
  QString Modo() const { return modo_; }

  bool TrabajoSolo();
  void InitVars();
  void CopiaAutomatica() override;

  // The buttons' reactions, callable by the main window and by tests.
  bool SalidaNombre();
  void AceptarBackup();
  void AceptarClaveBackup();
  void SeleccionaCopia(const QString& ruta);
  void AceptarRestore();
  // Asks before a restore replaces years that exist; false when declined.
  bool ConfirmaSustitucion();
  void AceptarClaveRestore();
  void AbreAvanzadas();
  void RestauraAvanzada();
  void RefrescaSeguimiento();
  void BorraSeguimiento();
  void BorradoMasivo();
  void RestaurarSeguimiento();

  TPageControl* PageControl;
  // Backup page.
  TArbolEjercicios* TreeBackup;
  QLineEdit *EditCarpeta, *EditNombre;
  QCheckBox* CheckEncriptar;
  QComboBox* ComboCompresion;
  QLabel* LabelEjerciciosBackup;
  QPushButton* BtnAceptarBackup;
  QLineEdit* EditClaveBackup;
  // Progress page.
  QLabel *LabelOperacion, *LabelProceso, *LabelFichero;
  QFrame* PanelFichero;
  QLabel* PanelCopiando;  // "Copiando ficheros"
  QProgressBar* Progreso;
  // The archive's progress: at 100 the bar starts again, and the fourth
  // time the file panel gives way to "Copiando ficheros".
  void ProgresoArchivo(int porcentaje);
  QPushButton* BtnCancelar;
  // Restore page.
  QLineEdit* EditFichero;
  TArbolEjercicios* TreeRestore;
  QLabel *LabelEncriptada, *LabelEjerciciosRestore;
  QPushButton* BtnAceptarRestore;
  QLineEdit* EditClaveRestore;
  // Advanced restore page.
  QTableWidget* ListaEntradas;
  QPushButton* BtnRestaurarEntrada;
  // Tracking page.
  QTableWidget* GridCopias;
  QListWidget* ListaDetalle;
  QLabel *LabelRuta, *LabelUsuario, *LabelTipo;
  QPushButton* BtnRestaurarSeguimiento;

 private:
  void CreaPaginaCopia();
  void CreaPaginaClaveCopia();
  void CreaPaginaProgreso();
  void CreaPaginaRestaurar();
  void CreaPaginaClaveRestaurar();
  void CreaPaginaSeguimiento();
  void CreaPaginaAvanzadas();
  void InitBackup(const std::string& ruta, const std::string& clave);
  void InitRestore(const std::string& clave);
  void Inicializa(const QString& operacion);
  TProgresoZip Progreso_();
  void ActualizaBotones();

  QString modo_;
  bool automatica_ = false;
  bool cancelado_ = false;
  int completados_ = 0;
  std::string rutaArchivo_;
  QString cargada_;  // the archive whose years the restore tree shows
  std::unique_ptr<TCopiaRestaurar> restaurar_;
};

// The window's class in the registry, for the main window.
void RegistraVentanasCopia();

}  // namespace quarix::app
