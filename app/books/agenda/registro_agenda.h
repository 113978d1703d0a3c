#pragma once

namespace quarix::app {

// The agenda, its editor, its reminder and its listing, by class name.
void RegistraVentanasAgenda();

}  // namespace quarix::app
