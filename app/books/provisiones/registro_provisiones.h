#pragma once

namespace quarix::app {

// The book of provisions and outlays, its editors and its listing, by
// class name.
void RegistraVentanasProvisiones();

}  // namespace quarix::app
