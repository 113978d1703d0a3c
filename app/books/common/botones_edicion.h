// The "Grabar" and "Salir" buttons at the foot of the books' editors,
// right-aligned, with the object names the shell and the tests look for.
#pragma once

#include <functional>

class QHBoxLayout;
class QWidget;

namespace quarix::app {

QHBoxLayout* BotonesGrabarSalir(QWidget* ventana, std::function<void()> grabar,
                                std::function<void()> salir);

}  // namespace quarix::app
