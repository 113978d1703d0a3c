// The management of companies and fiscal years: the tree beside a read-only
// view of the selected company, and the buttons that add, change, delete,
// list and open them.
#pragma once

#include <QString>

#include "platform/ui/form.h"

class QHBoxLayout;
class QPushButton;

namespace quarix {
class TTreeView;
class TPageControl;
}  // namespace quarix

namespace quarix::app {

// "Añadir Ejercicio" with no company to add the year to.
inline constexpr const char* kSinEmpresaParaEjercicio =
    "No hay ninguna empresa seleccionada. Seleccione en la lista la empresa del nuevo ejercicio "
    "o, si aún no existe ninguna, créela antes con \"Añadir Empresa\".";

class TFormEmpresas : public TForm {
  Q_OBJECT

 public:
  explicit TFormEmpresas(QWidget* parent = nullptr);

  TTreeView* Arbol() const { return arbol_; }
  QPushButton* Boton(const char* nombre) const;
  TPageControl* Paginas() const { return paginas_; }

  void CargaArbol();
  bool Posiciona();
  void AnadirEmpresaClick();
  void AnadirEjercicioClick();
  void ModificarClick();
  void EliminarClick();
  void ListadoClick();
  void AbrirClick();

 private:
  QHBoxLayout* CreaBotones();
  void CreaPaginaGenerales();
  void CreaPaginaFiscales();
  void CreaPaginaActividades();
  void CreaPaginaLogotipo();
  void CreaPaginaComentarios();
  void EliminaEmpresa(const QString& empresa);
  void EliminaEjercicio(const QString& empresa, const QString& ejercicio);
  void CambioSeleccion();

  TTreeView* arbol_;
  TPageControl* paginas_;
  bool posicionando_ = false;
};

}  // namespace quarix::app
