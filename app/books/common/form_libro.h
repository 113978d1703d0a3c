// The browser window of the books: an MDI child opened once, with the
// header band of its title and icon, a body for its pages and grids, and a
// navigator whose "Añadir", "Modificar" and "Eliminar" run the window's own
// handlers (the navigator's built-in insert, edit and delete never run).
// "Modificar" on an empty table says so instead; a double click on a
// read-only grid is "Modificar".
#pragma once

#include <QString>

#include "platform/db/dataset.h"
#include "platform/ui/form.h"

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quarix {
class TDBGrid;
class TDBNavigator;
class TGradientPanel;
}  // namespace quarix

namespace quarix::app {

class TFormLibro : public TForm {
  Q_OBJECT

 public:
  TFormLibro(const QString& clase, const QString& nombre, const QString& titulo, int icono,
             QWidget* padre = nullptr);

  TGradientPanel* Cabecera() const { return cabecera_; }
  // Widgets added here stand in the header, right of the title.
  QHBoxLayout* CabeceraDerecha();
  QVBoxLayout* Cuerpo() const { return cuerpo_; }
  TDBNavigator* Navegador() const { return navegador_; }

  // The table that "Modificar" checks for rows.
  virtual db::TDataSet* TablaPrincipal() const = 0;

  // The navigator's buttons, as the user presses them.
  void BtnAnadir() { Anadir(); }
  void BtnModificar();
  void BtnEliminar() { Eliminar(); }

  // Adds "Imprimir" and "Salir" at the end of the navigator; a window calls
  // it after its own extra buttons.
  void AnadeImprimirSalir();
  // Adds "Salir" alone, for a window that prints nothing itself.
  void AnadeSalir();
  // A read-only grid whose double click is "Modificar".
  void ConectaRejilla(TDBGrid* rejilla);

 protected:
  virtual void Anadir() = 0;
  virtual void Modificar() = 0;
  virtual void Eliminar() = 0;
  virtual void Imprimir() {}

 private:
  TGradientPanel* cabecera_;
  QHBoxLayout* cabeceraDerecha_ = nullptr;
  QVBoxLayout* cuerpo_;
  TDBNavigator* navegador_;
};

}  // namespace quarix::app
