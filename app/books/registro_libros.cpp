#include "app/books/registro_libros.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasLibros() {}

}  // namespace quarix::app
