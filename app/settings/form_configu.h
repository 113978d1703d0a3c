// The environment settings of the program, kept in the one Configu row.
#pragma once

#include <QColor>
#include <QString>
#include <memory>
#include <string>

#include "app/common/ventanas_registradas.h"
#include "platform/db/date_time.h"
#include "platform/ui/form.h"

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QVBoxLayout;
class QFrame;
class QPushButton;
class QSpinBox;
class QLabel;
class QTextBrowser;

namespace quarix {
class TCalcEdit;
class TDBGrid;
class TDBNavigator;
class TPageControl;
}  // namespace quarix

namespace quarix::app {

// Colours are stored as Windows RGB values: red in the low byte.
double ColorAValor(int rojo, int verde, int azul);
void ValorAColor(double valor, int& rojo, int& verde, int& azul);
// The holiday filter of one year: "Fecha>='2024-01-01' AND Fecha<='2024-12-31'".
std::string FiltroFiestas(int ano);
// The report printer for a stored choice: "Default" for none or the
// system's default entry.
std::string ImpresoraParaInformes(const std::string& impresora);

// The main window's status panel opens it on page 3, the network page with
// the data refresh.
class TFormConfigu : public TForm, public IVentanaConPaginas {
  Q_OBJECT

 public:
  explicit TFormConfigu(QWidget* parent = nullptr);
  ~TFormConfigu() override;

  void RellenaImpresoras();
  void RellenaComboAno();
  void CalendarioChange();
  void AnadeFestivo();
  // Asks the colour dialog for one of the four colours ("Fondo1", ...).
  void EligeColor(const char* campo);
  void RestauraColores();
  void Grabar();
  void Salir();
  bool CloseQuery() override;
  int Pagina() const;
  void SetPagina(int pagina) override;

  TPageControl* PageControl;
  TCalcEdit *EditDificil, *EditTributacion, *EditIva;
  QCheckBox* CheckSigno;
  QCalendarWidget* Calendario;
  QComboBox* ComboAno;
  TDBGrid* GridFiestas;
  TDBNavigator* NavFiestas;
  TPageControl* PaginasFiestas;  // " Calendario ", " Información "
  QTextBrowser* Informacion;
  QLabel *Muestra1, *Muestra2;
  QCheckBox* CheckAutoRefresh;
  QSpinBox* EditSegundos;
  QComboBox* ComboImpresora;
  QCheckBox* CheckAutoUpdate;
  QPushButton *BtnGrabar, *BtnSalir;

 private:
  void CreaPaginaGeneral();
  void CreaPaginaFestivos();
  void CreaPaginaPresentacion();
  void CreaPaginaRed();
  void CreaPaginaVarios();
  void CreaBotones(QVBoxLayout* raiz);
  void CargaConfiguracion();
  class TEnlaceFiestas;
  // A grid row with a date takes the calendar there.
  void FilaFiestas();
  void PintaMuestras();
  // What the window holds, to tell whether anything was changed since it
  // was loaded.
  QStringList Contenido() const;
  // The percentages as typed: false, with the message shown and the focus
  // on the field, for a text that is no amount or a rate outside 0-100.
  bool CompruebaPorcentajes();
  static QColor ColorDe(double valor);
  QStringList cargado_;
  std::unique_ptr<TEnlaceFiestas> enlaceFiestas_;
  bool filtrando_ = false;
  double fondo1_ = 0, color1_ = 0, fondo2_ = 0, color2_ = 0;
};

void RegistraFormConfigu();

}  // namespace quarix::app
