// The main window: the MDI parent with the menus and the side bar that open
// every window of the program, the activity boxes, the status panel, the
// start-up checks of the data root and the automatic processes that run once
// after start.
#pragma once

#include <QPointer>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "app/common/ventanas_registradas.h"
#include "app/data/tdm.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/mdi.h"

class QCheckBox;
class QLabel;
class QTimer;
class QFrame;

namespace quarix {
class TLed;
class TOutlookBar;
class TClock;
}  // namespace quarix

namespace quarix::app {

struct TEntradaMenu;

inline constexpr const char* kVersionPrograma = "2014";
inline constexpr int kVersionFicherosActual = 2017;

class TFormPrincipal : public TMdiParentForm, public IVentanaDatos, public IAltaClientes {
  Q_OBJECT

 public:
  explicit TFormPrincipal(QWidget* parent = nullptr);
  ~TFormPrincipal() override;

  // The start-up checks on the folder the program was started in. False
  // when the user declined to configure a data root: the program ends then
  // without showing the window. On success the data root is the current
  // folder.
  bool FormCreate(const std::string& carpetaInicio);

  // Login, company selection and the start-up timer; run by the first show.
  void FormShow();
  // True once the program was told to end (failed login); the window closes
  // without asking.
  bool Finalizado() const { return finalizado_; }
  // Ends the program without the exit question (the web update's updater
  // takes over).
  void Termina();

  bool CompruebaRuta(const std::string& ruta);
  // Leading digits of [VERSION] "VersionFicheros" of the current folder's
  // QUINTARAL.INI (0 when none); offers the schema update below 2017.
  int RevisaFicheros();

  bool ExisteVentana(const QString& nombre);
  bool CierraVentanas();
  bool Disponible();
  bool NoDisponible();
  // False, after saying why, when the data cannot be written.
  bool Grabable();
  void MuestraTitulo();
  void UpdateMenu();
  void EnciendeLedDatos() override;
  void MuestraActividades(const std::array<bool, 6>& hay,
                          const std::array<std::string, 6>& nombres) override;
  void TimerDatosTimer();
  void CheckA1Click(int numero);
  void AplicaFiltrosVentanasActivas();
  void ButtonClientesClick() override;
  void Timer1Timer();
  void ProcesosAutomaticos();
  void RevisaAgenda();

  // Runs a menu item or side-bar entry by the item's component name, as a
  // click on it does.
  void Ejecuta(const QString& item);
  // Enables the items whose window class is registered; run again after
  // registering classes.
  void ActualizaEntradas();

  // The windows kept for the whole run (created at start when registered).
  void CreaVentanasFijas();

  const std::string& CarpetaInicio() const { return carpetaInicio_; }
  const std::string& RutaDatos() const { return rutaDatos_; }
  QString VersionPrograma() const { return QString::fromLatin1(kVersionPrograma); }
  QString VersionFicherosActual() const { return versionFicherosActual_; }

  // The folder of the system-wide QUINTARAL.INI copied to a start folder
  // that has none; tests point it elsewhere.
  static QString SetCarpetaIniSistema(const QString& carpeta);
  static QString CarpetaIniSistema();

  TOutlookBar* Bar() const { return bar_; }
  TLed* LedFiltro() const { return ledFiltro_; }
  TLed* LedDatos() const { return ledDatos_; }
  QLabel* LabelActividades() const { return labelActividades_; }
  QCheckBox* CheckA(int numero) const { return checks_[numero]; }
  QTimer* Timer1() const { return timer1_; }
  QTimer* TimerDatos() const { return timerDatos_; }

 protected:
  bool CloseQuery() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreaBarra();
  void CreaPanelEstado();
  void CreaMenus();
  bool PideRuta(const QString& pregunta, const QString& ficheroIni);
  bool MuestraDatos(const QString& ficheroIni);
  bool Guardas(const QString& guardas);
  void AvisaSoloLectura();
  void AbreEntrada(const TEntradaMenu& e);
  TForm* AbreMdi(const QString& clase, const QString& nombre);
  TModalResult AbreModal(const QString& clase, const std::function<void(TForm&)>& prepara = {});
  void SeleccionaEmpresa();
  void AbreBackup(const QString& modo);
  void SaldosPorConceptos();
  void Anade(const QString& clase, TQuarixTable* tabla, const std::function<void(TForm&)>& prepara);
  void Calculadora();
  void Organizacion();

  std::string carpetaInicio_;
  std::string rutaDatos_;
  QString versionFicherosActual_;
  bool finalizado_ = false;
  bool actualizacionAbortada_ = false;
  bool mostrado_ = false;
  TOutlookBar* bar_ = nullptr;
  std::array<QCheckBox*, 6> checks_{};
  QFrame* panelFiltro_ = nullptr;
  TLed* ledFiltro_ = nullptr;
  TLed* ledDatos_ = nullptr;
  QLabel* labelActividades_ = nullptr;
  TClock* reloj_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* timerDatos_ = nullptr;
  std::vector<QPointer<TForm>> fijas_;
  // Window-header icons and button glyphs that every window takes from here.
  TImageList largeImages_{QSize(32, 32)};
  TImageList barImages_{QSize(16, 16)};
};

}  // namespace quarix::app
