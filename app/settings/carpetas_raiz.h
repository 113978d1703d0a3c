// The six folders every data root holds, and the message that names the
// ones a folder lacks.
#pragma once

#include <QString>

namespace quarix::app {

// " Backup ", " General " ... for each missing folder, in the fixed order
// (names compared whatever their case); empty when none is missing.
QString CarpetasQueFaltan(const QString& ruta);

// "No se han encontrado las siguientes carpetas en la ruta indicada: " and
// the missing ones.
QString MensajeCarpetasQueFaltan(const QString& faltan);

}  // namespace quarix::app
