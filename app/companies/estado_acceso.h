// The status line of the company windows: whether the program asks for the
// access code at start, as the settings hold it now.
#pragma once

class QHBoxLayout;
class QWidget;

namespace quarix::app {

inline constexpr const char* kAccesoProtegido = "Sistema de acceso a empresas protegido.";
inline constexpr const char* kAccesoLibre = "Sistema de acceso a empresas NO restringido";

// The indicator LedAcceso, lit while protection is on, and the text
// LabelAcceso that says the same.
QHBoxLayout* CreaEstadoAcceso(QWidget* parent);

}  // namespace quarix::app
