// The folder where the returns propose to save their files for
// presentation. On Windows it was a fixed folder on the drive of the data;
// here it is a setting of the data root's configuration file, key
// CarpetaPresentacion of section [AEAT] in QUINTARAL.INI, by default
// $HOME/AEAT.
#pragma once

#include <string>

#include "app/taxes/common/presentacion_aeat.h"

namespace quarix::app {

// The configured folder, for the open data root (DM->RutaDatos).
std::string CarpetaPresentacion();
// The folder of that file name is created with its parents when missing;
// "No se ha podido crear la carpeta <folder>", as an error, when it cannot
// be.
TAvisoAEAT PreparaCarpetaDeFichero(const std::string& fichero);

}  // namespace quarix::app
