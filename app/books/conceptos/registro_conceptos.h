// Registers the windows of the concepts by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasConceptos();

}  // namespace quarix::app
