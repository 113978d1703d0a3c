/*
 * Lays out the common frame of a book window and routes its commands to the virtual handlers of
 * the derived class. The navigator's insert, edit and delete are caught before they act, while its
 * movement buttons work as usual. Both the edit button and a double click on a connected grid pass
 * through BtnModificar, so the empty-table test guards them alike.
 */
#include "app/books/common/form_libro.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"

namespace quarix::app {

TFormLibro::TFormLibro(const QString& clase, const QString& nombre, const QString& titulo,
                       int icono, QWidget* padre)
    : TForm(clase, nombre, padre) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  cabecera_ = CreaCabecera(this, titulo, icono);
  lay->addWidget(cabecera_);
  navegador_ = new TDBNavigator(this);
  navegador_->setObjectName(QStringLiteral("Navegador"));
  navegador_->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                 TNavigateBtn::nbLast, TNavigateBtn::nbInsert,
                                 TNavigateBtn::nbDelete, TNavigateBtn::nbEdit});
  // Clearing `seguir` cancels the navigator's own action; without it the table would also be
  // changed directly behind the window's handler.
  navegador_->on_before_action = [this](TNavigateBtn boton, bool& seguir) {
    switch (boton) {
      case TNavigateBtn::nbInsert:
        seguir = false;
        BtnAnadir();
        break;
      case TNavigateBtn::nbEdit:
        seguir = false;
        BtnModificar();
        break;
      case TNavigateBtn::nbDelete:
        seguir = false;
        BtnEliminar();
        break;
      default:
        break;
    }
  };
  auto* fila = new QHBoxLayout;
  fila->addWidget(navegador_);
  fila->addStretch(1);
  lay->addLayout(fila);
  cuerpo_ = new QVBoxLayout;
  // The stretch gives the body all the height that the header and navigator leave.
  lay->addLayout(cuerpo_, 1);
}

// The layout is made on the first call and shared by later ones, so widgets line up in the order
// they are added.
QHBoxLayout* TFormLibro::CabeceraDerecha() {
  if (!cabeceraDerecha_) {
    cabeceraDerecha_ = new QHBoxLayout(cabecera_);
    cabeceraDerecha_->setContentsMargins(0, 2, 12, 2);
    // The title and the icon are placed by hand on the band; the layout
    // keeps clear of them.
    cabeceraDerecha_->addSpacing(cabecera_->minimumWidth());
    cabeceraDerecha_->addStretch(1);
  }
  return cabeceraDerecha_;
}

void TFormLibro::BtnModificar() {
  // The table is asked for at each press, since a pure virtual cannot be called from the
  // constructor.
  db::TDataSet* tabla = TablaPrincipal();
  if (!tabla || TablaVacia(*tabla)) return;
  Modificar();
}

void TFormLibro::AnadeImprimirSalir() {
  // Buttons are appended in call order, which is why the exit button is added last.
  navegador_->AddButton(QStringLiteral("BtnImprimir"), QStringLiteral("Imprimir"),
                        QStringLiteral("Imprimir"), [this] { Imprimir(); });
  AnadeSalir();
}

void TFormLibro::AnadeSalir() {
  navegador_->AddButton(QStringLiteral("BtnSalir"), QStringLiteral("Salir"),
                        QStringLiteral("Salir"), [this] { Close(); });
}

void TFormLibro::ConectaRejilla(TDBGrid* rejilla) {
  rejilla->SetReadOnly(true);
  connect(rejilla, &TDBGrid::doubleClicked, this, [this] { BtnModificar(); });
}

}  // namespace quarix::app
