// The edit window of one company: its data bound to the data module's
// Empresas row and the checks of what was typed; the saving itself, with the
// rename of the company's folder when the name changes, is
// TGrabacionEmpresa's (grabacion_empresa.h).
#pragma once

#include <QString>
#include <map>
#include <vector>

#include "platform/ui/form.h"

class QVBoxLayout;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace quarix {
namespace db {
class TDataSource;
}
class TDBCheckBox;
class TDBLookupCombo;
class TDBEdit;
class TDBRadioGroup;
class TPageControl;
}  // namespace quarix

namespace quarix::app {

class TFormAltaEmpresas : public TForm {
  Q_OBJECT

 public:
  // `alta`: the row was appended; otherwise Empresas is put in edit state
  // here. The name can be changed only when the company is not the open one.
  TFormAltaEmpresas(bool alta, QWidget* parent = nullptr);
  ~TFormAltaEmpresas() override;

  TDBEdit* Campo(const QString& campo) const;
  // The drop-down lists of "Sigla" and "Código Administración".
  TDBLookupCombo* Siglas() const { return siglas_; }
  TDBLookupCombo* Administraciones() const { return admones_; }
  QLineEdit* Delegacion() const { return delegacion_; }
  QLineEdit* Administracion() const { return administracion_; }
  // A working-day box by its field ("Lunes", "Festivos3", ...).
  TDBCheckBox* Dia(const QString& campo) const;
  QLineEdit* IbanPagos() const { return ibanPagos_; }
  QLineEdit* IbanCobros() const { return ibanCobros_; }
  TPageControl* Paginas() const { return paginas_; }

  void BitBtnGrabarClick();
  void BitBtnSalirClick();
  // Leaving a bank account: true when it passes the check (its IBAN
  // prefix is then set).
  bool CuentaExit(bool pagos);

  // Leaving the fields (not towards "&Salir"); false keeps the focus there.
  void NIFExit();
  bool SiglaExit();
  bool AdmonExit();
  // Tabs "Actividad 2".."Actividad 5" follow the previous activity's code.
  void ActualizaActividades();
  QTabWidget* Actividades() const { return actividades_; }
  // "Buscar Logotipo" with the chosen file; false after "Formato gráfico no
  // reconocido" or a file that cannot be read.
  bool CargaLogotipo(const QString& fichero);
  void BuscarLogotipoClick();
  void BorrarLogotipoClick();

  // A company name that may name its folder under <root>/Empresas.
  static bool NombreValido(const QString& nombre);

 private:
  void CreaPaginaGenerales();
  void CreaPaginaFiscales();
  void CreaPaginaActividades();
  void CreaPaginaLogotipo();
  void CreaPaginaComentarios();
  void CreaBotones(QVBoxLayout* lay);
  bool Graba();
  TDBEdit* Edit(QWidget* pagina, QFormLayout* lay, const QString& etiqueta, const QString& campo,
                int longitud, bool mayusculas = true);
  void FiltroNIF(QWidget* pagina, QFormLayout* lay, const QString& campo);

  TDBLookupCombo* Lista(QWidget* pagina, QFormLayout* lay, const QString& campo,
                        db::TDataSource& lista, const QString& columnas,
                        const std::vector<int>& anchos);
  void MuestraAdministracion();

  bool alta_;
  TDBLookupCombo* siglas_ = nullptr;
  TDBLookupCombo* admones_ = nullptr;
  QLineEdit* delegacion_ = nullptr;
  QLineEdit* administracion_ = nullptr;
  std::map<QString, TDBCheckBox*> dias_;
  QString nombreAnterior_;
  TPageControl* paginas_;
  TDBRadioGroup* formaPago_ = nullptr;
  QLineEdit* ibanPagos_ = nullptr;
  QLineEdit* ibanCobros_ = nullptr;
  std::map<QString, TDBEdit*> campos_;
  bool grabado_ = false;
  bool SaleHaciaSalir() const;
  QTabWidget* actividades_ = nullptr;
  QPushButton* salir_ = nullptr;
};

}  // namespace quarix::app
